/*
 * Walks real temporary folders and a prepared mount table through the hierarchical enumerators and
 * compares the names, paths, sizes and errors they report. A folder or share enumerator starts
 * before its first entry, so Next() has to succeed before the getters describe anything, whereas
 * CreateForObject hands back one that already stands on its object. GetChildHierachicalEnumerator
 * leads one level down and gives null where descent is refused. The last test needs no files and
 * checks default column settings per view and media type.
 */
#include "framework/Qev.Exceptions.h"
#include "framework/shell/MountTableFixture.h"
#include "framework/shell/Qev.Enumerators.FileSystem.h"
#include "framework/shell/Qev.Enumerators.Network.h"
#include "framework/shell/Qev.SizeData.h"
#include "platform/rtl/ErrorCodes.h"
#include "support/QtPrinters.h"
#include "support/Unprivileged.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

using Option = THierarchicalEnumeratorOption;

// Runs the enumerator to its end, so each one is passed in only once. Directory order is not
// fixed, hence the sort; expected lists have to be written in sorted order.
QStringList Entries(IHierarchicalEnumerator& enumerator, bool fullPaths = false)
{
    QStringList names;
    while (enumerator.Next())
        names << (fullPaths ? enumerator.GetFullPath() : enumerator.GetObjectName());
    names.sort();
    return names;
}

class FileSystemEnumeratorTest : public ::testing::Test
{
protected:
    // Later checks rely on these contents: a.txt holds 5 bytes, and sub stays empty so that its
    // enumerator ends at once.
    void SetUp() override
    {
        m_folder = m_dir.path() + "/Folder";
        // Creates Folder and sub in one go, and has to precede the writes, because QFile does not
        // create missing parent folders.
        ASSERT_TRUE(QDir().mkpath(m_folder + "/sub"));
        Write(m_folder + "/a.txt", "12345");
        Write(m_folder + "/b.csv", "1");
    }

    // The assertion leaves only this helper when it fails; the calling test records the failure
    // and goes on. QFile closes on return, so the content is on disk for whoever reads next.
    static void Write(const QString& path, const QByteArray& content)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    static void Link(const QString& target, const QString& link)
    {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    }

    // Deletes the tree when the fixture is destroyed, so each test starts from a fresh one.
    QTemporaryDir m_dir;
    QString m_folder;
};

TEST_F(FileSystemEnumeratorTest, AFolderWithOrWithoutItsSlashGivesTheSameEntries)
{
    TFileSystemEnumerator plain(m_folder, {});
    TFileSystemEnumerator slashed(m_folder + "/", {});
    // The slashed variant must not yield a doubled slash, and the enumerated path ends in a slash
    // even if the caller gave none.
    const QStringList expected{m_folder + "/a.txt", m_folder + "/b.csv", m_folder + "/sub"};
    EXPECT_EQ(Entries(plain, true), expected);
    EXPECT_EQ(Entries(slashed, true), expected);
    EXPECT_EQ(plain.GetEnumeratedPath(), m_folder + "/");
}

TEST_F(FileSystemEnumeratorTest, OneObjectAndMasks)
{
    // The getters are valid here without a call to Next(), which returns false because there is no
    // second object.
    const auto object = TCustomFileSystemEnumerator::CreateForObject(m_folder + "/a.txt", {});
    EXPECT_EQ(object->GetObjectName(), "a.txt");
    EXPECT_EQ(object->GetFullPath(), m_folder + "/a.txt");
    EXPECT_EQ(object->GetEnumeratedPath(), m_folder + "/");
    EXPECT_EQ(object->GetSize(), 5);
    EXPECT_FALSE(object->IsFolder());
    EXPECT_FALSE(object->Next());

    TFileSystemEnumerator masked(m_folder + "/*.txt", {});
    EXPECT_EQ(Entries(masked), QStringList{"a.txt"});
    EXPECT_EQ(masked.GetEnumeratedPath(), m_folder + "/");
    TFileSystemEnumerator nothing(m_folder + "/*.pdf", {});
    EXPECT_FALSE(nothing.Next());
}

TEST_F(FileSystemEnumeratorTest, FoldersAreEnteredAndMissingOnesRaise)
{
    TFileSystemEnumerator enumerator(m_folder, {});
    // Stops with the enumerator standing on sub; the name is read only after Next() has succeeded.
    while (enumerator.Next() && enumerator.GetObjectName() != "sub") {}
    ASSERT_TRUE(enumerator.IsFolder());
    const IHierarchicalEnumeratorPtr child = enumerator.GetChildHierachicalEnumerator();
    ASSERT_TRUE(child);
    EXPECT_EQ(child->GetEnumeratedPath(), m_folder + "/sub/");
    EXPECT_FALSE(child->Next());

    // Construction succeeds for a missing folder and the error arrives with the first Next(). An
    // empty path is different: the constructor itself refuses it.
    TFileSystemEnumerator missing(m_folder + "/missing/", {});
    try {
        missing.Next();
        FAIL() << "no error";
    } catch (const EOSError& error) {
        EXPECT_EQ(error.ErrorCode(), ERROR_PATH_NOT_FOUND);
    }
    EXPECT_THROW(TFileSystemEnumerator("", {}), EInvalidArgumentValue);
}

TEST_F(FileSystemEnumeratorTest, LinksAreEnteredOnlyWhenFollowedAndNeverInACycle)
{
    MountTableFixture mounts;  // the tree lies in the tmpfs mounted on /tmp
    // Qt places temporary folders elsewhere if TMPDIR says so, and then the /tmp mount of the
    // fixture would not cover the tree.
    ASSERT_TRUE(m_folder.startsWith("/tmp/"));
    // Entering "up" would lead back into the folder being enumerated without end, so it yields no
    // child with either option set. "outside" leads to an unrelated folder and yields a child only
    // when links are followed.
    Link(m_folder, m_folder + "/up");
    Link("/usr", m_folder + "/outside");
    for (const bool follow : {false, true}) {
        const THierarchicalEnumeratorOptions options = follow ? THierarchicalEnumeratorOptions{Option::heoFollowLinks}
                                                              : THierarchicalEnumeratorOptions{};
        TFileSystemEnumerator enumerator(m_folder, options);
        while (enumerator.Next()) {
            if (enumerator.GetObjectName() == "up") {
                EXPECT_TRUE(enumerator.IsLink());
                EXPECT_FALSE(enumerator.GetChildHierachicalEnumerator()) << "cycle, follow " << follow;
            } else if (enumerator.GetObjectName() == "outside") {
                EXPECT_EQ(enumerator.GetChildHierachicalEnumerator() != nullptr, follow);
            }
        }
    }
}

TEST_F(FileSystemEnumeratorTest, SizeOnStorageIsTheAllocatedSize)
{
    const QString sparse = m_folder + "/sparse";
    const int fd = ::open(QFile::encodeName(sparse).constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // Extends the file to 16777216 bytes without writing data, which leaves a hole: the length is
    // 16 MiB while far less is allocated.
    ASSERT_EQ(::ftruncate(fd, 1 << 24), 0);
    ::close(fd);
    const auto onStorage = TCustomFileSystemEnumerator::CreateForObject(sparse, {Option::heoSizeOnStorage});
    EXPECT_LT(onStorage->GetSize(), 1 << 24);
    EXPECT_TRUE(onStorage->IsCompressed());
    // Without heoSizeOnStorage the logical length counts, so the size and both calculated totals
    // are the full 16777216 bytes.
    const auto plain = TCustomFileSystemEnumerator::CreateForObject(sparse, {Option::heoTrackHardLinksAndADS});
    EXPECT_EQ(plain->GetSize(), 1 << 24);
    EXPECT_EQ(plain->HardLinks(), 1u);
    TObjectSizeData size;
    plain->CalculateObjectSize(size, 4096);
    EXPECT_EQ(size.PlainSize, 1 << 24);
    EXPECT_EQ(size.CDSize, 1 << 24);
    EXPECT_FALSE(plain->ChangeCompression(false));
}

TEST_F(FileSystemEnumeratorTest, AnUnreadableFolderStaysUnreadableWithoutTheRightToBypassIt)
{
    const QString locked = m_folder + "/locked";
    ASSERT_TRUE(QDir().mkdir(locked));
    // Clears every permission bit, so only a process that may bypass file modes can list the
    // folder.
    ASSERT_TRUE(QFile::setPermissions(locked, {}));
    // QTemporaryDir is private to its owner. The folders above have to be opened to others, or the
    // refusal would come from a parent and say nothing about the locked folder.
    OpenTestRootToOthers();
    ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755);
    ::chmod(QFile::encodeName(m_folder).constData(), 0755);
    // The lambda reduces the outcome to a number: 0 if nothing was raised, otherwise the error
    // code.
    const int unprivileged = RunUnprivileged([&locked] {
        try {
            TFileSystemEnumerator enumerator(locked, {Option::heoUseBackupPrivilege});
            enumerator.Next();
            return 0;
        } catch (const EOSError& error) {
            return error.ErrorCode();
        }
    });
    EXPECT_EQ(unprivileged, ERROR_ACCESS_DENIED);
    // Root bypasses the mode bits, so the same folder lists as empty; for other users this half is
    // skipped.
    if (::geteuid() == 0) {
        TFileSystemEnumerator enumerator(locked, {Option::heoUseBackupPrivilege});
        EXPECT_FALSE(enumerator.Next());
    }
}

TEST(ShareEnumeratorTest, ListsTheMountedSharesOfAServer)
{
    MountTableFixture mounts;
    const IHierarchicalEnumeratorPtr shares = THierarchicalEnumeratorFactory::CreateForPath("//nas", {});
    QStringList names;
    QStringList paths;
    QStringList hidden;
    while (shares->Next()) {
        names << shares->GetObjectName();
        paths << shares->GetFullPath();
        if (shares->IsHidden())
            hidden << shares->GetObjectName();
    }
    // These lists are not sorted, so the order of the shares is checked too. The name is the
    // share's own, the full path is where it is mounted, and of the three only admin$ counts as
    // hidden.
    EXPECT_EQ(names, (QStringList{"daten", "admin$", "/export/home"}));
    EXPECT_EQ(paths, (QStringList{"/mnt/daten", "/mnt/admin", "/mnt/home"}));
    EXPECT_EQ(hidden, QStringList{"admin$"});

    // Backslashes and upper case name the same server as //nas does above.
    TShareEnumerator backslashed("\\\\NAS", {});
    ASSERT_TRUE(backslashed.Next());
    // Going down from a share changes the enumerator type: the child is a file system enumerator
    // on the mount point.
    const IHierarchicalEnumeratorPtr child = backslashed.GetChildHierachicalEnumerator();
    ASSERT_TRUE(dynamic_cast<TFileSystemEnumerator*>(child.get()));
    EXPECT_EQ(child->GetEnumeratedPath(), "/mnt/daten");
    try {
        TShareEnumerator("", {});
        FAIL() << "no error";
    } catch (const EArgumentNilException& error) {
        EXPECT_EQ(error.Message(), "TShareEnumerator.Create: Parameter \"aServerName\" must not be empty");
    }
}

TEST(EnumeratorFactoryTest, FileIdentifiersNameThePath)
{
    QTemporaryDir dir;
    const IHierarchicalEnumeratorPtr enumerator = THierarchicalEnumeratorFactory::CreateFor("file://" + dir.path(), {});
    ASSERT_TRUE(dynamic_cast<TFileSystemEnumerator*>(enumerator.get()));
    EXPECT_FALSE(enumerator->Next());
    EXPECT_EQ(enumerator->GetEnumeratedPath(), dir.path() + "/");
    EXPECT_FALSE(THierarchicalEnumeratorFactory::CreateFor("http://x", {}));
}

TEST(SizeDataTest, ColumnDefaults)
{
    using VT = TViewType;
    using M = TMediaType;
    // Visibility depends on the media type as well as the column: the name is shown on screen and
    // printer but not in Excel, where the full path is shown.
    EXPECT_TRUE(DefaultColumnVisible(VT::vt_Name, M::cmScreen));
    EXPECT_TRUE(DefaultColumnVisible(VT::vt_Name, M::cmPrinter));
    EXPECT_FALSE(DefaultColumnVisible(VT::vt_Name, M::cmExcel));
    EXPECT_TRUE(DefaultColumnVisible(VT::vt_FullPath, M::cmExcel));
    EXPECT_EQ(DefaultColumnWidth(VT::vt_Size, M::cmPrinter), 180);
    EXPECT_EQ(DefaultColumnWidth(VT::vt_Owner, M::cmPrinter), 260);
    EXPECT_EQ(DefaultColumnWidth(VT::vt_FullPath, M::cmScreen), 300);
    EXPECT_EQ(DefaultColumnAlignment(VT::vt_Percent), TColumnAlignment::taCenter);
    EXPECT_EQ(DefaultColumnAlignment(VT::vt_Owner), TColumnAlignment::taLeftJustify);
    EXPECT_EQ(DefaultColumnAlignment(VT::vt_Files), TColumnAlignment::taRightJustify);
    // A new column takes over the defaults of its view type, with one info per media type, so its
    // printer width is the same 180 as above.
    TColumn column(VT::vt_Size);
    EXPECT_EQ(column.Infos().Count(), MediaTypeCount);
    EXPECT_EQ(column.Infos().Info(M::cmPrinter).Width, 180);
    EXPECT_EQ(column.Alignment, TColumnAlignment::taRightJustify);
}

} // namespace
