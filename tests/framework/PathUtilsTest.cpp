/*
 * Checks the path helpers, from joining and tidying text to unique and temporary names, data
 * folders and portable placeholders. Tests of pure text use tables whose last column says why a
 * case is there and is printed on failure. The others work in folders below the test root or
 * replace the clock and the environment for their duration. Paths follow POSIX rules: a backslash
 * is an ordinary character and case matters, except in the helpers for Windows forms.
 */
#include "framework/Qev.PathUtils.h"

#include "framework/Qev.Exceptions.h"
#include "framework/shell/Brivel.h"
#include "framework/shell/EnvironmentOverride.h"
#include "platform/clock/Clock.h"
#include "platform/rtl/Application.h"
#include "platform/rtl/FileName.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using SF = TQevShellFolder;

struct PathCase
{
    QString input;
    QString expected;
    const char* why;
};

struct PairCase
{
    QString first;
    QString second;
    QString expected;
    const char* why;
};

bool Touch(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

// Removes what an earlier run left, so a test starts with an empty folder and its counts and names
// come out the same.
QString FreshFolder(const QString& name)
{
    const QString folder = TestEnvironment::Root() + "/" + name;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    return folder;
}

// The second path is resolved against the first, and ".." cannot climb above the root: /data with
// ../../../x gives /x. If the first path is empty the result stays relative.
TEST(CombinePathTest, JoinsAndFoldsNeverAboveTheRoot)
{
    const PairCase cases[] = {
        {"/data", "a/b.txt", "/data/a/b.txt", "plain join"},
        {"/data/", "a/", "/data/a/", "a trailing delimiter stays"},
        {"/data", "/etc/x", "/etc/x", "an absolute path wins"},
        {"/data/in", "../out/./x", "/data/out/x", "\"..\" and \".\" folded"},
        {"/data", "../../../x", "/x", "\"..\" stops at the root"},
        {"/", "..", "/", "\"..\" of the root is the root"},
        {"/data//in", "x", "/data/in/x", "runs of delimiters are one"},
        {"/data", "", "/data", "an empty path gives the base"},
        {"", "a/../b", "b", "an empty base leaves a relative path"},
        {"/data", "a\\..\\b", "/data/a\\..\\b", "a backslash is part of a name"},
    };
    for (const PairCase& c : cases)
        EXPECT_EQ(CombinePath(c.first, c.second), c.expected) << c.why;
}

// The base is checked before the second path is looked at, so the absolute path that would win
// does not prevent the exception.
TEST(CombinePathTest, ARelativeBaseRaisesEvenForAnAbsolutePath)
{
    try {
        CombinePath("data/in", "/etc/x");
        FAIL() << "no exception";
    } catch (const EInvalidPathException& e) {
        EXPECT_EQ(e.Message(), "BasePath (data/in) may not be relative!");
    }
}

// A ".." removes the name before it, but one at the start of a relative path has nothing to remove
// and stays. In ../a/./b/.. the last part takes away b and leaves ../a.
TEST(CanonicalizePathTest, KeepsLeadingParentsOfARelativePath)
{
    EXPECT_EQ(CanonicalizePath("../a/./b/.."), "../a");
    EXPECT_EQ(CanonicalizePath("a/.."), "");
    EXPECT_EQ(ExpandPath("x/../y"), QDir::currentPath() + "/y");
}

// Forbidden characters are dropped and not replaced, so C:/x becomes C/x. Blanks go only next to a
// delimiter, and a double slash at the start is reduced as well.
TEST(MakeValidPathTest, DropsWhatNamesCannotHoldAndTidiesDelimiters)
{
    const PathCase cases[] = {
        {"/home/a/b.txt", "/home/a/b.txt", "already valid"},
        {"/a\tb\x01/c\x7f", "/ab/c", "control characters and DEL"},
        {"/a\"*:<>?|b", "/ab", "the forbidden characters, the colon too"},
        {"C:/x", "C/x", "no drive letters"},
        {"/a /  b / c", "/a/b/c", "blanks around delimiters"},
        {"//a///b//", "/a/b/", "runs of delimiters, also at the start"},
        {"/a\\b", "/a\\b", "a backslash is an ordinary character"},
        {"/a b/c d", "/a b/c d", "inner blanks stay"},
    };
    for (const PathCase& c : cases)
        EXPECT_EQ(MakeValidPath(c.input), c.expected) << c.why;
}

// The extension may come with or without its dot and is compared ignoring case. Dots at the end go
// first, so /a/report... gives /a/report.pdf and not a run of dots.
TEST(EnsureFileExtensionTest, AddsTheExtensionOnce)
{
    const PairCase cases[] = {
        {"/a/report", "pdf", "/a/report.pdf", "without dot"},
        {"/a/report", ".pdf", "/a/report.pdf", "with dot"},
        {"/a/report.PDF", "pdf", "/a/report.PDF", "already there, case ignored"},
        {"/a/report...", "pdf", "/a/report.pdf", "trailing dots removed"},
        {"/a/report.txt", "pdf", "/a/report.txt.pdf", "another extension stays"},
        {"/a/b.tar.gz", "tar.gz", "/a/b.tar.gz", "a double extension"},
        {"", "pdf", "", "empty stays empty"},
        {"/a/report", "", "/a/report", "no extension to ensure"},
    };
    for (const PairCase& c : cases)
        EXPECT_EQ(EnsureFileExtension(c.first, c.second), c.expected) << c.why;
}

// Only a dot in the last component starts an extension, so the one in /a.b is left alone.
// RemoveFileExt takes off the named extension and leaves any other.
TEST(FileExtTest, InsertsAndRemovesAroundTheExtension)
{
    EXPECT_EQ(InsertBeforeFileExt("/a.b/Velmo.config", "_1"), "/a.b/Velmo_1.config");
    EXPECT_EQ(InsertBeforeFileExt("/a/Velmo", "_1"), "/a/Velmo_1");
    EXPECT_EQ(InsertBeforeFileExt("/a/Velmo.config", ""), "/a/Velmo.config");
    EXPECT_EQ(PathWithoutExt("/a.b/c.txt"), "/a.b/c");
    EXPECT_EQ(RemoveFileExt("/a/c.TXT", "txt"), "/a/c");
    EXPECT_EQ(RemoveFileExt("/a/c.xml", ".txt"), "/a/c.xml");
    EXPECT_EQ(ParentFolder("/a/b/c.txt"), "/a/b");
    EXPECT_EQ(ParentFolder("/a/b/"), "/a/b");
    // The parent of a top-level name is the root itself, not an empty text.
    EXPECT_EQ(ParentFolder("/a"), "/");
}

// Whole components are compared: /a/bc starts with /a/b as text but lies beside it. A folder is
// not below itself, with or without the delimiter at the end.
TEST(IsSubPathTest, GoesByWholeComponentsAndExactCase)
{
    const struct
    {
        QString parent, path;
        bool expected;
        const char* why;
    } cases[] = {
        {"/a", "/a/b", true, "a child"},
        {"/a/", "/a/b/c/", true, "a grandchild, delimiters ignored"},
        {"/", "/a", true, "below the root"},
        {"/a/b", "/a/bc", false, "a sibling that starts with the name"},
        {"/a", "/a/", false, "a folder and itself"},
        {"/A", "/a/x", false, "names are case-sensitive"},
        {"/a/b", "/a", false, "the parent is not below the child"},
        {"", "/a", false, "empty parent"},
        {"/a", "", false, "empty path"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsSubPath(c.parent, c.path), c.expected) << c.why;
}

// These helpers look for drive letters and double backslashes in the text alone. The forms with
// forward slashes do not count, and two POSIX paths are never on the same drive, as neither has
// one.
TEST(WindowsFormsTest, TextTestsNeverMatchAPosixPath)
{
    EXPECT_TRUE(IsDriveRoot("C:\\"));
    EXPECT_FALSE(IsDriveRoot("/"));
    EXPECT_FALSE(IsDriveRoot("C:/"));
    EXPECT_EQ(ExtractServerName("\\\\srv\\share\\x"), "srv");
    EXPECT_EQ(ExtractServerName("//srv/share"), "");
    EXPECT_EQ(GetServerNameOfPath("/home/a"), "");
    EXPECT_TRUE(IsSameDrive("c:\\a", "C:\\b"));
    EXPECT_TRUE(IsSameDrive("\\\\srv\\share\\a", "\\\\SRV\\Share\\b"));
    EXPECT_FALSE(IsSameDrive("/a", "/b"));
    EXPECT_TRUE(HasLongPathPrefix("\\\\?\\C:\\x"));
    EXPECT_FALSE(HasLongPathPrefix("/x"));
}

// Share names, mapped drives and long path prefixes have no meaning here, so these functions
// return the path as it came, even at 300 characters. Queries for Windows folders give an empty
// text.
TEST(WindowsFormsTest, ConversionsGiveBackTheirInput)
{
    const QString path = "/home/anna/a.txt";
    EXPECT_EQ(LocalPathToAdminShare(path, true, "server"), path);
    EXPECT_EQ(AdminShareToLocalPath(path, true, true), path);
    EXPECT_EQ(ResolveMappedDrive(path), path);
    EXPECT_EQ(AddLongPathPrefix(QString(300, u'a'), true), QString(300, u'a'));
    EXPECT_EQ(RemoveLongPathPrefix("\\\\?\\x"), "\\\\?\\x");
    EXPECT_TRUE(IsLocalPath(path));
    EXPECT_FALSE(IsLocalPath("a.txt"));
    EXPECT_EQ(PathToSubPath("/a/b"), "a/b");
    EXPECT_EQ(PathToSubPath(""), "");
    EXPECT_EQ(RemoveDriveFromPath("/a/b"), "a/b");
    EXPECT_EQ(RemoveDriveFromPath("/"), "");
    EXPECT_EQ(RemoveDriveFromPath("a/b"), "");
    EXPECT_EQ(GetWindowsFolder(), "");
    EXPECT_EQ(GetDotNetFrameworkFolder(), "");
    EXPECT_EQ(GetCurrentDrive(), "");
    EXPECT_EQ(GetTempDirectory(), qEnvironmentVariable("TMPDIR") + "/");
}

// The result is 0 for an empty folder, 1 for one with content and 2 if it cannot be listed. A
// hidden file counts as content, and a plain file in place of a folder gives 2, like a missing
// one.
TEST(FolderTest, CheckFolderContentsTellsEmptyFullAndUnlistable)
{
    const QString folder = FreshFolder("contents");
    EXPECT_EQ(CheckFolderContents(folder), 0);
    ASSERT_TRUE(Touch(folder + "/.hidden"));
    EXPECT_EQ(CheckFolderContents(folder), 1);
    EXPECT_EQ(CheckFolderContents(folder + "/missing"), 2);
    EXPECT_EQ(CheckFolderContents(folder + "/.hidden"), 2);
    EXPECT_TRUE(PathIsDirectory(folder));
    EXPECT_FALSE(PathIsDirectory(folder + "/.hidden"));
}

// A free name is returned unchanged. Otherwise the number goes before the extension, starting at 2
// and skipping names in use: with a.txt and a (2).txt present the next is a (3).txt.
TEST(MakeUniqueFileNameTest, CountsUpFromTwo)
{
    const QString folder = FreshFolder("unique");
    EXPECT_EQ(MakeUniqueFileName(folder + "/a.txt"), folder + "/a.txt");
    ASSERT_TRUE(Touch(folder + "/a.txt"));
    EXPECT_EQ(MakeUniqueFileName(folder + "/a.txt"), folder + "/a (2).txt");
    ASSERT_TRUE(Touch(folder + "/a (2).txt"));
    EXPECT_EQ(MakeUniqueFileNameIn("a.txt", folder), folder + "/a (3).txt");
    ASSERT_TRUE(QDir().mkdir(folder + "/sub"));
    EXPECT_EQ(MakeUniqueFileName(folder + "/sub"), folder + "/sub (2)");
    // The link points to nothing, so a check that follows links would call the name free. It is
    // taken all the same.
    ASSERT_TRUE(QFile::link(folder + "/gone", folder + "/dangling"));
    EXPECT_EQ(MakeUniqueFileName(folder + "/dangling"), folder + "/dangling (2)");
}

// The existing name already fills the 255 bytes, so adding " (2)" would make 259 and no candidate
// can be created.
TEST(MakeUniqueFileNameTest, RaisesWhenNoFreeNameFits)
{
    const QString folder = FreshFolder("unique-long");
    const QString name = QString(251, u'x') + ".txt";   // 255 bytes, the longest name
    ASSERT_TRUE(Touch(folder + "/" + name));
    try {
        MakeUniqueFileName(folder + "/" + name);
        FAIL() << "no exception";
    } catch (const EInvalidPathException& e) {
        EXPECT_EQ(e.Message(), "Call of Windows API function shell32.PathMakeUniqueName() failed for path \""
                                   + folder + "/" + name + "\"");
    }
}

TEST(MakeTempFileNameTest, NamesKeepTheirFormAndCountWhenTheTickRepeats)
{
    // The clock stands still until Advance, so several calls see the same tick and have to be told
    // apart by a counter.
    ManualClock clock(QDateTime(QDate(2026, 1, 15), QTime(10, 0)), 987654321);
    ClockGuard guard(clock);
    // A name is made of a fixed prefix, the number of the calling thread and the tick.
    const QString stem = "qev_" + QString::number(::gettid()) + "987654321";
    EXPECT_EQ(ExtractFileName(MakeTempFileName("pdf")), stem + ".pdf");
    EXPECT_EQ(ExtractFileName(MakeTempFileName(".pdf")), stem + "_2.pdf");
    EXPECT_EQ(ExtractFileName(MakeTempFileName()), stem + "_3");
    // With a new tick the name is unique without a counter, so the suffix disappears.
    clock.Advance(1);
    EXPECT_EQ(ExtractFileName(MakeTempFileName()), "qev_" + QString::number(::gettid()) + "987654322");
    // Only a name is handed out; creating the file is left to the caller.
    EXPECT_FALSE(QFileInfo::exists(MakeTempFileName("xml")));
}

TEST(MakeTempFileNameTest, TwoThreadsNeverGetTheSameNameAndShareAPrivateFolder)
{
    constexpr int Count = 10000;
    std::vector<QString> first, second;
    const auto make = [](std::vector<QString>& names) {
        for (int i = 0; i < Count; ++i)
            names.push_back(MakeTempFileName(".xml"));
    };
    // The vectors go in through std::ref because std::thread copies its arguments; otherwise both
    // would stay empty here.
    std::thread a(make, std::ref(first));
    std::thread b(make, std::ref(second));
    a.join();
    b.join();

    QSet<QString> all;
    QSet<QString> folders;
    for (const auto* names : {&first, &second}) {
        for (const QString& name : *names) {
            all.insert(name);
            folders.insert(ExtractFilePath(name));
        }
    }
    // A set drops duplicates, so 20000 entries from two times 10000 calls prove that no name came
    // twice.
    EXPECT_EQ(all.size(), 2 * Count);
    ASSERT_EQ(folders.size(), 1);
    const QString folder = *folders.begin();
    EXPECT_EQ(ExtractFilePath(ExcludeTrailingPathDelimiter(folder)), GetTempFolderPath());
    struct stat status;
    // lstat does not follow a link, so a link to a folder would fail the check below.
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    // The mask includes the set-id and sticky bits, so the mode must be exactly 0700: the owner
    // has full access and nobody else has any.
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    EXPECT_EQ(status.st_uid, ::getuid());
}

// The child inherits the parent's state together with its exit handlers. If its exit removed the
// temporary folder, the parent would lose a folder it still uses.
TEST(MakeTempFileNameTest, AForkedChildLeavesTheFolderInPlace)
{
    const QString folder = ExtractFilePath(MakeTempFileName());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Makes the child use the folder itself before it exits.
        MakeTempFileName();
        std::exit(0);   // runs the exit handlers, as a forked helper would
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

// The text APPLICATION.TITLE stands for the application's title, which is also used when no name
// is given. With DDBAC and true the folder lies below /var/lib instead of the user's
// configuration. A special folder that does not exist here, such as SF_WINDOWS, gives an empty
// text.
TEST(DataFolderTest, LiesBelowQevSoftware)
{
    Application().SetTitle("Velmo");
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    const QString folder = GetUserDataFolder(SF::SF_APPDATA, "APPLICATION.TITLE", true);
    EXPECT_EQ(folder, config + "/Qev Software/Velmo/");
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(GetUserDataFolder(SF::SF_APPDATA, "Other"), config + "/Qev Software/Other/");
    EXPECT_EQ(GetUserDataFolder(SF::SF_WINDOWS), "");
    EXPECT_EQ(GetAppDataFolder(), config + "/Qev Software/Velmo/");
    EXPECT_EQ(GetAppDataFolder("DDBAC", true), "/var/lib/Qev Software/DDBAC/");
    EXPECT_EQ(GetDefaultAppDataFolder(), config + "/Qev Software/Velmo/");
}

class PortablePathTest : public ::testing::Test
{
protected:
    // Without the XDG variables the folders are derived from HOME, for example /home/anna/.config,
    // so one call moves them all to another user.
    void LiveAs(const QByteArray& home)
    {
        environment.Set("HOME", home);
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            environment.Unset(name);
    }

    EnvironmentOverride environment;
};

// Paths are stored under one home and expanded under another. Several special folders can contain
// a path, and the deepest one is used: a file in .config becomes %SF_APPDATA%, not
// %SF_PROFILE%/.config.
TEST_F(PortablePathTest, TheDeepestFolderWinsAndExpandsUnderAnotherHome)
{
    LiveAs("/home/anna");
    const PathCase cases[] = {
        {"/home/anna/.config/Qev Software/Velmo/Velmo.config",
         "%SF_APPDATA%/Qev Software/Velmo/Velmo.config", "the config folder lies inside HOME"},
        {"/home/anna/.local/share/velmo/velmo.db", "%SF_LOCAL_APPDATA%/velmo/velmo.db",
         "data folder, named by the later of two values"},
        {"/home/anna/Desktop/debug.log", "%SF_DESKTOPDIRECTORY%/debug.log", "desktop"},
        {"/home/anna/Exporte/DTAUS0.TXT", "%SF_PROFILE%/Exporte/DTAUS0.TXT", "home"},
        {"/home/anna", "%SF_PROFILE%", "the folder itself"},
        {"/home/anna2/x", "/home/anna2/x", "a sibling whose name starts with the home's"},
        {"/home/Anna/x", "/home/Anna/x", "names are case-sensitive"},
        {"/srv/export/a.xml", "/srv/export/a.xml", "outside every special folder"},
    };
    std::vector<QString> stored;
    for (const PathCase& c : cases) {
        stored.push_back(MakePathPortable(c.input));
        EXPECT_EQ(stored.back(), c.expected) << c.why;
    }

    LiveAs("/home/bert");
    for (size_t i = 0; i < stored.size(); ++i) {
        QString expected = cases[i].input;
        // Only a path stored with a placeholder moves to the new home. Replacing the text
        // everywhere would turn /home/anna2/x into /home/bert2/x, although it must come back
        // unchanged.
        if (cases[i].expected.startsWith(u'%'))
            expected.replace("/home/anna", "/home/bert");
        EXPECT_EQ(ExpandPortablePath(stored[i]), expected) << cases[i].why;
    }
}

// A known placeholder without a folder expands to nothing, so %SF_WINDOWS%/a becomes /a, while an
// unknown one stays in the text as it is.
TEST_F(PortablePathTest, PlaceholdersExpandIgnoringCase)
{
    LiveAs("/home/bert");
    EXPECT_EQ(ExpandPortablePath("%sf_appdata%/a"), "/home/bert/.config/a");
    EXPECT_EQ(ExpandPortablePath("%SF_WINDOWS%/a"), "/a");
    EXPECT_EQ(ExpandPortablePath("%SF_UNKNOWN%/a"), "%SF_UNKNOWN%/a");
}

} // namespace
