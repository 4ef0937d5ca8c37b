/*
 * Checks path helpers and file searches against a mount table fixture, literal path texts and real
 * files in a temporary folder. The checks on `/mnt` paths create the fixture before the first
 * question, while the pure text rules run on literals. The search tests build their entries on
 * disk first, then pass one `TFindData` through `FindFirstFile` and `FindNextFile`. The last test
 * follows one sorted path list through adding, looking up and deleting, with callbacks recording
 * what it reports.
 */
#include "framework/shell/Brivel.h"
#include "framework/shell/QevSelectionList.h"
#include "framework/shell/MountTableFixture.h"
#include "platform/rtl/ErrorCodes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

TEST(PathHelpersTest, RootsAreSlashAndMountPoints)
{
    MountTableFixture mounts;
    EXPECT_TRUE(IsDriveOrShareRoot("/"));
    EXPECT_TRUE(IsDriveOrShareRoot("/mnt/daten"));
    EXPECT_TRUE(IsDriveOrShareRoot("/mnt/daten/"));
    // A blank belongs to the mount point's name and must not cut it short.
    EXPECT_TRUE(IsDriveOrShareRoot("/mnt/mit Blank"));
    EXPECT_FALSE(IsDriveOrShareRoot("/tmp/x"));
    EXPECT_FALSE(IsDriveOrShareRoot(""));
}

TEST(PathHelpersTest, NetworkPathsLieOnNetworkFileSystems)
{
    MountTableFixture mounts;
    EXPECT_TRUE(IsNetworkPath("/mnt/daten/2026/lauf.xml"));
    EXPECT_TRUE(IsNetworkPath("/mnt/home/anna"));
    // This path lies below a mount point too, so being mounted is not enough to count as a network
    // path.
    EXPECT_FALSE(IsNetworkPath("/mnt/mit Blank/x"));
    EXPECT_FALSE(IsNetworkPath("/tmp/x"));
    EXPECT_FALSE(IsNetworkPath("/home/anna"));
    // UNC text counts as a network path by its form, without an entry under `/mnt`.
    EXPECT_TRUE(IsNetworkPath("\\\\server\\share"));
}

TEST(PathHelpersTest, WindowsTextTestsKeepTheirRules)
{
    // Each backslash is doubled in the literals, so the first row tests `\\server`. The two flags
    // are independent: a server with its closing separator is expected to pass both tests, the
    // long-path drive form neither.
    const struct
    {
        const char* path;
        bool unc;
        bool serverOnly;
        const char* why;
    } cases[] = {
        {"\\\\server", false, true, "a bare server"},
        {"\\\\server\\", true, true, "a server with its separator (the text rule)"},
        {"\\\\server\\share", true, false, "server and share"},
        {"\\\\?\\UNC\\server\\share", true, false, "the long-path UNC form"},
        {"\\\\?\\C:\\x", false, false, "the long-path drive form"},
        {"//nas", false, true, "the share enumerator's form"},
        {"//nas/daten", false, false, "a share below a server"},
        {"/home/anna", false, false, "a POSIX path"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsUNCPath(c.path), c.unc) << c.why;
        EXPECT_EQ(IsServerOnlyPath(c.path), c.serverOnly) << c.why;
    }
    EXPECT_TRUE(IsDriveLetterPath("c:\\x"));
    EXPECT_FALSE(IsDriveLetterPath("/c:/x"));
    EXPECT_FALSE(IsFullyQualifiedPath("/home/anna"));
    EXPECT_EQ(GetLongPathForm("/home/anna"), "/home/anna");
}

TEST(PathHelpersTest, TextComparisons)
{
    EXPECT_TRUE(SamePath("/a/b/", "/a/b"));
    // Path comparison respects case, whereas the prefix and extension checks further down ignore
    // it.
    EXPECT_FALSE(SamePath("/a/B", "/a/b"));
    EXPECT_TRUE(SamePath("/", "/"));
    EXPECT_TRUE(IsSubPathOf("/a/", "/a/b"));
    // A path is not below itself, and `/ab` is not below `/a` although the text begins the same
    // way.
    EXPECT_FALSE(IsSubPathOf("/a/", "/a"));
    EXPECT_FALSE(IsSubPathOf("/a", "/ab"));
    EXPECT_TRUE(StartsWithText("Velmo.XML", "velmo"));
    EXPECT_TRUE(HasFileExtension("/a/Lauf.XML", "xml"));
    EXPECT_TRUE(HasFileExtension("/a/Lauf.xml/", ".XML"));
    EXPECT_FALSE(HasFileExtension("/a/Lauf.xml", "xm"));
    // Positions count from 1 and 0 means not found. In `abcb` the search from 1 stops at the first
    // b, position 2, and the search from 3 passes over it and finds position 4.
    EXPECT_EQ(PosFrom("b", "abcb", 1), 2);
    EXPECT_EQ(PosFrom("b", "abcb", 3), 4);
    EXPECT_EQ(PosFrom("x", "abcb", 1), 0);
    EXPECT_TRUE(IsDotOrDotDot(".."));
    EXPECT_FALSE(IsDotOrDotDot("..."));
    EXPECT_TRUE(IsReparsePointAttribute(0x410));
    // Every bit is set here, so a plain bit test would answer yes; this value has to be turned
    // down separately.
    EXPECT_FALSE(IsReparsePointAttribute(0xFFFFFFFFu));
}

// Gives each test its own temporary folder, which goes away with the fixture object, so names such
// as `plain` cannot collide between tests.
class FindFileTest : public ::testing::Test
{
protected:
    QString Path(const QString& name) const { return m_dir.path() + "/" + name; }
    void Write(const QString& name, const QByteArray& content = "x")
    {
        QFile file(Path(name));
        // A failed assertion leaves this helper but not the calling test, which then runs on
        // without the file.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QTemporaryDir m_dir;
};

TEST_F(FindFileTest, DanglingLinksExistAndMissingFilesHaveNoSize)
{
    // The link's target does not exist, so the next check passes only if the link itself is looked
    // at instead of being followed.
    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(Path("dangling")).constData()), 0);
    EXPECT_TRUE(PathExists(Path("dangling")));
    EXPECT_FALSE(PathExists(Path("missing")));
    EXPECT_TRUE(PathExists(m_dir.path() + "/"));
    // A missing file gives -1, which keeps it distinct from an empty file of size 0.
    EXPECT_EQ(GetFileSizeByName(Path("missing")), -1);
    EXPECT_TRUE(IsDriveReady("/"));
}

TEST_F(FindFileTest, ASparseFileReportsItsWholeSize)
{
    // 5 * 1024 * 1024 * 1024 bytes, more than 32 bits can hold. A size cut to 32 bits would come
    // out as 1073741824.
    constexpr qint64 fiveGiB = 5368709120;
    const int fd = ::open(QFile::encodeName(Path("sparse")).constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // Extends the file without writing data, so a file system with sparse files leaves the range
    // unallocated. The later check on `AllocatedBytes` relies on that.
    ASSERT_EQ(::ftruncate(fd, fiveGiB), 0);
    ::close(fd);
    EXPECT_EQ(GetFileSizeByName(Path("sparse")), fiveGiB);
    TFindData data;
    ASSERT_TRUE(TQevSelectionList::FindFirstFile(Path("sparse"), data).IsValid());
    EXPECT_EQ(data.Attributes, FindAttributeSparse);
    EXPECT_LT(data.AllocatedBytes, fiveGiB);
}

TEST_F(FindFileTest, AttributesUseTheWindowsBits)
{
    ASSERT_TRUE(QDir().mkdir(Path("folder")));
    Write(".hidden");
    Write("readonly");
    ASSERT_TRUE(QFile::setPermissions(Path("readonly"), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    Write("plain");
    // Relative targets are resolved from the folder holding the link, so both links point to
    // entries made above.
    ASSERT_EQ(::symlink("folder", QFile::encodeName(Path("folderlink")).constData()), 0);
    ASSERT_EQ(::symlink("plain", QFile::encodeName(Path("filelink")).constData()), 0);
    const struct
    {
        const char* name;
        quint32 attributes;
    } cases[] = {
        {"folder", FindAttributeDirectory},
        {".hidden", FindAttributeHidden},
        {"readonly", FindAttributeReadOnly},
        {"folderlink", FindAttributeDirectory | FindAttributeReparsePoint},
        {"filelink", FindAttributeReparsePoint},
        {"plain", FindAttributeNormal},
    };
    for (const auto& c : cases) {
        TFindData data;
        ASSERT_TRUE(TQevSelectionList::FindFirstFile(Path(c.name), data).IsValid()) << c.name;
        // The whole value is compared, so an extra bit fails as well: a link to a folder has both
        // bits, and `FindAttributeNormal` stands alone.
        EXPECT_EQ(data.Attributes, c.attributes) << c.name;
        EXPECT_EQ(data.FileName, c.name);
    }
}

TEST_F(FindFileTest, MasksListMatchingEntriesIgnoringCase)
{
    Write("a.txt", "hello");
    Write("b.csv");
    TFindData data;
    TFindHandle handle = TQevSelectionList::FindFirstFile(Path("*.TXT"), data);
    ASSERT_TRUE(handle.IsValid());
    EXPECT_EQ(data.FileName, "a.txt");
    EXPECT_EQ(data.Size, 5);
    // The first call has already delivered `a.txt`; `b.csv` does not match, so the search ends
    // here.
    EXPECT_FALSE(TQevSelectionList::FindNextFile(handle, data));

    QStringList all;
    handle = TQevSelectionList::FindFirstFile(Path("*"), data);
    // `FindFirstFile` fills `data` itself, so the body stores the name before the loop step
    // fetches the next one. Advancing first would lose the first entry.
    for (bool found = handle.IsValid(); found; found = TQevSelectionList::FindNextFile(handle, data))
        all << data.FileName;
    // Directory order is not fixed, hence the sort before comparing.
    all.sort();
    EXPECT_EQ(all, (QStringList{".", "..", "a.txt", "b.csv"}));

    // An existing folder without a match and a missing folder both give an invalid handle. Only
    // the error code tells them apart, so it is read straight after each search.
    EXPECT_FALSE(TQevSelectionList::FindFirstFile(Path("*.pdf"), data).IsValid());
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(TQevSelectionList::FindFirstFile(Path("missing/*"), data).IsValid());
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(FindFileTest, FilesFoldersAndParents)
{
    Write("f");
    EXPECT_TRUE(TQevSelectionList::IsFile(Path("f")));
    EXPECT_FALSE(TQevSelectionList::IsFolder(Path("f")));
    EXPECT_TRUE(TQevSelectionList::IsFolder(m_dir.path()));
    EXPECT_FALSE(TQevSelectionList::IsFolder(""));
    // A closing slash on the input does not count as a level, and the parent comes back with its
    // own slash.
    EXPECT_EQ(TQevSelectionList::GetParentPathFromPath("/a/b/"), "/a/");
    EXPECT_EQ(TQevSelectionList::GetParentPathFromPath("/a/b"), "/a/");
}

TEST(PathListTest, KeepsSortedCaseSensitiveNormalisedPaths)
{
    MountTableFixture mounts;
    TQevPathList list;
    std::vector<std::pair<QString, int>> added;
    list.OnAdd = [&added](const QString& path, int index) { added.emplace_back(path, index); };
    EXPECT_EQ(list.Add("/tmp/a/"), 0);
    // Without its slash this is the same entry, so the count stays 1 and the old index is
    // returned.
    EXPECT_EQ(list.Add("/tmp/a"), 0);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list[0], "/tmp/a");
    EXPECT_EQ(added.size(), 2u);  // the second add names the entry again
    // Upper case sorts before lower case, so `/tmp/A` takes index 0 and moves `/tmp/a` to 1.
    EXPECT_EQ(list.Add("/tmp/A"), 0);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_FALSE(list.ContainsNetworkPath());
    list.Add("/mnt/daten");
    EXPECT_EQ(list.IndexOf("/mnt/daten/"), 0);
    EXPECT_TRUE(list.ContainsNetworkPath());
    // From here on a path must exist to be added; a refused one gives -1 instead of an index.
    list.SetCheckIfExists(true);
    EXPECT_EQ(list.Add("/surely/missing/path"), -1);

    QStringList removed;
    list.OnRemove = [&removed](const QString& path, int) { removed << path; };
    list.Delete(0);
    // Added without a closing slash, this entry is reported with one, while `/tmp/a/` lost its
    // slash above. Normalising is therefore more than stripping.
    EXPECT_EQ(removed, QStringList{"/mnt/daten/"});
}

} // namespace
