/*
 * Checks file, folder and drive operations on real files, mostly by their returned Windows error
 * codes and by what is left on the disk. Every fixture test gets its own temporary folder and a
 * drive-root test that matches nothing, so no path in it counts as a drive until a RootGuard says
 * so. Cases about access rights prepare owners and modes first and then act through
 * RunUnprivileged, because root passes permission checks. Moves between file systems have a
 * fixture of their own, which skips where no second file system is at hand. Usage errors such as
 * empty names are expected to raise instead of returning a code.
 */
#include "framework/Qev.FileUtils.h"

#include "framework/Qev.Exceptions.h"
#include "framework/Qev.UI.Dialogs.h"
#include "framework/Qev.UI.ProgressBar.h"
#include "platform/rtl/Application.h"
#include "platform/rtl/ErrorCodes.h"
#include "platform/rtl/Exception.h"
#include "support/ScriptedDialogPresenter.h"
#include "support/TestEnvironment.h"
#include "support/Unprivileged.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Creates missing parent folders, so a test can name a deep path at once. File and folders belong
// to the user running the tests until ChangeOwner hands them on.
void WriteFile(const QString& path, const QByteArray& contents)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// lstat looks at the link itself, so a link whose target is gone still counts as existing.
// Deletion tests need this to see that the link was really removed.
bool PathExists(const QString& path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

// Sets user and group to the same number and does not follow links. Giving a file to another user
// needs root.
void ChangeOwner(const QString& path, unsigned uid)
{
    ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), uid, uid), 0);
}

void ChangeMode(const QString& path, mode_t mode)
{
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

/// Declares one folder a drive root for the test's lifetime; nothing else is one.
class RootGuard
{
public:
    // The lambda holds its own copy of root, as it is called long after the constructor has
    // returned. Both paths are cleaned before comparing, so "/x/" and "/x" are the same root.
    explicit RootGuard(const QString& root)
        : m_previous(TDrive::SetRootTest([root](const QString& path) {
              return QDir::cleanPath(path) == QDir::cleanPath(root);
          }))
    {
    }
    // Puts back the test that was active before, so guards can be nested as long as they end in
    // reverse order. A guard in a test body ends before the fixture's own.
    ~RootGuard() { TDrive::SetRootTest(m_previous); }

private:
    TDrive::TRootTest m_previous;
};

class FileUtilsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        OpenTestRootToOthers();
        ASSERT_TRUE(m_dir.isValid());
        // QTemporaryDir creates its folder for the owner alone. Without this, the unprivileged
        // runs would already fail on entering it and say nothing about the file under test.
        ChangeMode(m_dir.path(), 0755);
        // The title appears in the note that a move leaves behind, and one test compares that
        // text.
        Application().SetTitle(QStringLiteral("Velmo"));
    }
    QString Path(const QString& relative) const { return m_dir.filePath(relative); }

    QTemporaryDir m_dir;
    // Set before each test body, so a temporary folder is never taken for a drive. Tests about
    // roots lay a second guard over it.
    RootGuard m_noRealRoots{QStringLiteral("/no root in these tests")};
};

// Backup

TEST_F(FileUtilsTest, BackupWithAllSlotsTakenDropsTheOldestAndCopiesToTheLast)
{
    WriteFile(Path("a.xml"), "current");
    for (int index = 0; index < 3; ++index)
        WriteFile(Path(QStringLiteral("a.bak%1.xml").arg(index)), QByteArray::number(index));

    // Slot 0 holds the oldest copy. With 0, 1, 2 in the three slots, "0" is dropped, "1" and "2"
    // move down one, and the current file is copied into slot 2. The file itself stays, as the
    // last check shows.
    EXPECT_EQ(TFile::Backup(Path("a.xml"), 3), 0);

    EXPECT_EQ(ReadFile(Path("a.bak0.xml")), "1");
    EXPECT_EQ(ReadFile(Path("a.bak1.xml")), "2");
    EXPECT_EQ(ReadFile(Path("a.bak2.xml")), "current");
    EXPECT_EQ(ReadFile(Path("a.xml")), "current");
}

TEST_F(FileUtilsTest, BackupFillsTheFirstFreeSlot)
{
    WriteFile(Path("a.xml"), "current");
    WriteFile(Path("a.bak0.xml"), "0");

    // While a slot is free nothing is shifted: slot 0 keeps its content and slot 1 is filled.
    EXPECT_EQ(TFile::Backup(Path("a.xml"), 3), 0);

    EXPECT_EQ(ReadFile(Path("a.bak0.xml")), "0");
    EXPECT_EQ(ReadFile(Path("a.bak1.xml")), "current");
    EXPECT_FALSE(PathExists(Path("a.bak2.xml")));
}

TEST_F(FileUtilsTest, BackupOfAMissingFileGives2AndCreatesNothing)
{
    // The missing source has to be noticed before any slot is touched, so the folder stays empty.
    EXPECT_EQ(TFile::Backup(Path("a.xml"), 3), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(QDir(m_dir.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

// Deleting files

TEST_F(FileUtilsTest, ForcedDeleteRemovesAReadOnlyFileInAReadOnlyFolder)
{
    const QString folder = Path("locked");
    WriteFile(folder + "/file.txt", "x");
    // The unprivileged user must own both, since only the owner or root may change a mode, and the
    // forced delete has to lift the write protection first.
    ChangeOwner(folder, UnprivilegedId);
    ChangeOwner(folder + "/file.txt", UnprivilegedId);
    ChangeMode(folder + "/file.txt", 0444);
    // On Linux, removing a file takes write permission on its folder, not on the file. This mode
    // is what really blocks the plain delete.
    ChangeMode(folder, 0555);

    const int result = RunUnprivileged([&] {
        int folders = 0;
        // The plain delete must be refused first; otherwise the forced one would prove nothing. A
        // result of 1 means that this step went wrong, anything else is the code of DeleteEx.
        if (TFile::Delete(folder + "/file.txt", false) != ERROR_ACCESS_DENIED)
            return 1;
        return TFile::DeleteEx(folder + "/file.txt", true, false, folders);
    });

    EXPECT_EQ(result, 0);
    EXPECT_FALSE(PathExists(folder + "/file.txt"));
}

TEST_F(FileUtilsTest, AMoveIntoAReadOnlyFolderLeavesItReadOnlyAlsoWhenItFails)
{
    const struct
    {
        const char* why;
        const char* target;
        bool moved;
    } cases[] = {
        {"the move works", "file.txt", true},
        {"a folder of that name is in the way", "taken", false},
    };
    for (const auto& c : cases) {
        const QString source = Path("mine/src/file.txt");
        const QString folder = Path("mine/dst");
        WriteFile(source, "x");
        // The subfolder "taken" is not empty, so in the second case the file can neither replace
        // it nor be renamed onto it.
        WriteFile(folder + "/taken/inside.txt", "y");
        for (const QString& path : {Path("mine"), Path("mine/src"), source, folder, folder + "/taken", folder + "/taken/inside.txt"})
            ChangeOwner(path, UnprivilegedId);
        // The move has to make the folder writable for a moment and then set the old mode again,
        // on success and on failure alike.
        ChangeMode(folder, 0555);

        const int result = RunUnprivileged([&] {
            int removed = 0;
            return TFile::MoveEx(source, folder + "/" + c.target, true, false, removed, false, TLinkType::ltNone,
                                 false, false, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED);
        });

        EXPECT_EQ(result == ERROR_SUCCESS, c.moved) << c.why << ": " << result;
        EXPECT_EQ(PathExists(folder + "/file.txt"), c.moved) << c.why;
        struct stat status {};
        ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &status), 0);
        // The mask drops the file type bits and keeps permissions plus set-id and sticky bits, so
        // a lost special bit would show too.
        EXPECT_EQ(status.st_mode & 07777, 0555u) << c.why;
        // The next round writes to the same paths, so the folder is opened and the whole tree
        // removed first.
        ChangeMode(folder, 0755);
        QDir(Path("mine")).removeRecursively();
    }
}

TEST_F(FileUtilsTest, ForcedDeleteOfAMissingFileGives2AndTouchesNothing)
{
    const QString folder = Path("kept");
    QDir().mkpath(folder);
    // Starts at -1 so that the 0 below proves that DeleteEx sets the counter even when it fails.
    int folders = -1;

    // Asks for the removal of empty folders too. The folder is empty, but it must stay, since no
    // file was deleted from it.
    EXPECT_EQ(TFile::DeleteEx(folder + "/missing.txt", true, true, folders), ERROR_FILE_NOT_FOUND);

    EXPECT_EQ(folders, 0);
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

TEST_F(FileUtilsTest, DeleteWithEmptyFoldersRemovesTheEmptiedParents)
{
    // Keeps the test folder from becoming empty; otherwise the climb could go on and remove it as
    // well.
    WriteFile(Path("keep.txt"), "x");
    WriteFile(Path("a/b/file.txt"), "x");
    int folders = 0;

    EXPECT_EQ(TFile::DeleteEx(Path("a/b/file.txt"), false, true, folders), 0);

    // Counts "b" and then "a", each empty once its only entry was gone.
    EXPECT_EQ(folders, 2);
    EXPECT_FALSE(PathExists(Path("a")));
    EXPECT_TRUE(PathExists(Path("keep.txt")));
}

TEST_F(FileUtilsTest, DeleteAfterRebootIsNotAvailable)
{
    WriteFile(Path("file.txt"), "x");
    // The refusal must leave the file in place, as no later deletion will follow.
    EXPECT_FALSE(TFile::DeleteAfterReboot(Path("file.txt")));
    EXPECT_TRUE(PathExists(Path("file.txt")));
}

TEST_F(FileUtilsTest, DeleteToRecycleBinPutsTheFileIntoTheUsersTrash)
{
    WriteFile(Path("old.txt"), "x");

    EXPECT_TRUE(TFile::DeleteToRecycleBin(Path("old.txt"), true, false));

    // The desktop trash keeps the file under "files" and a description of the same name under
    // "info". A file without its description could not be restored, so both are checked.
    const QString trash = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + "/Trash";
    EXPECT_FALSE(PathExists(Path("old.txt")));
    EXPECT_EQ(ReadFile(trash + "/files/old.txt"), "x");
    EXPECT_TRUE(PathExists(trash + "/info/old.txt.trashinfo"));
}

TEST_F(FileUtilsTest, DeleteToRecycleBinWithoutUndoDeletesAFolderForGood)
{
    WriteFile(Path("old/inner/file.txt"), "x");
    // The second argument asks for the possibility of undo. Without it, the folder goes with all
    // its contents.
    EXPECT_TRUE(TFile::DeleteToRecycleBin(Path("old"), false, false));
    EXPECT_FALSE(PathExists(Path("old")));
}

// Deleting folders

TEST_F(FileUtilsTest, FolderDeleteRemovesALinkButNeverWhatItPointsTo)
{
    WriteFile(Path("outside/precious.txt"), "x");
    WriteFile(Path("doomed/file.txt"), "x");
    // The link leads to a folder outside the doomed one. A deletion that followed it would empty
    // that folder, so links have to be removed as entries and not entered.
    ASSERT_EQ(TFile::CreateSymbolicLink(Path("doomed/link"), Path("outside"), true), 0);
    int folders = 0;

    EXPECT_EQ(TDirectory::DeleteEx(Path("doomed"), true, false, folders), 0);

    EXPECT_FALSE(PathExists(Path("doomed")));
    EXPECT_EQ(ReadFile(Path("outside/precious.txt")), "x");
}

TEST_F(FileUtilsTest, FolderDeleteOfALinkRemovesOnlyTheLink)
{
    WriteFile(Path("outside/precious.txt"), "x");
    ASSERT_EQ(TFile::CreateSymbolicLink(Path("link"), Path("outside"), true), 0);

    // Here the link is the path passed in, and even the forced delete must treat it as one entry.
    EXPECT_EQ(TDirectory::Delete(Path("link"), true), 0);

    EXPECT_FALSE(PathExists(Path("link")));
    EXPECT_EQ(ReadFile(Path("outside/precious.txt")), "x");
}

TEST_F(FileUtilsTest, FolderDeleteOfARootAsksAndNoKeepsEverything)
{
    WriteFile(Path("drive/file.txt"), "x");
    // Makes this folder count as a drive, which is what brings up the question before deleting.
    RootGuard root(Path("drive"));
    ScriptedDialogPresenter dialogs;
    dialogs.Expect(TDialogKind::MessageDialog, "Confirm Delete Operation", mrNo);
    int folders = 0;

    // Answering No gives ERROR_CANCELLED, so the caller can tell it from a failure.
    EXPECT_EQ(TDirectory::DeleteEx(Path("drive"), true, false, folders), ERROR_CANCELLED);

    EXPECT_TRUE(PathExists(Path("drive/file.txt")));
    const TDialogRequest question = dialogs.Requests().at(0);
    EXPECT_TRUE(question.Text.startsWith(
        QStringLiteral("You are trying to delete all content on drive \"%1\"!").arg(Path("drive"))));
    EXPECT_TRUE(question.Text.endsWith("Are you sure you want to proceed?"));
    EXPECT_EQ(question.DlgType, TMsgDlgType::mtConfirmation);
    // No is the default button, so pressing Enter by reflex deletes nothing.
    EXPECT_EQ(question.DefaultButton, TMsgDlgBtn::mbNo);
}

TEST_F(FileUtilsTest, FolderDeleteOfARootAnsweredYesEmptiesButKeepsTheRoot)
{
    WriteFile(Path("drive/sub/file.txt"), "x");
    RootGuard root(Path("drive"));
    ScriptedDialogPresenter dialogs;
    dialogs.Expect(TDialogKind::MessageDialog, "Confirm Delete Operation", mrYes);
    int folders = 0;

    // After Yes the contents go, but the folder itself has to stay, because a drive root cannot be
    // removed.
    EXPECT_EQ(TDirectory::DeleteEx(Path("drive"), true, false, folders), 0);

    EXPECT_TRUE(QFileInfo(Path("drive")).isDir());
    EXPECT_FALSE(PathExists(Path("drive/sub")));
}

TEST_F(FileUtilsTest, FolderDeleteResults)
{
    QDir().mkpath(Path("empty"));
    WriteFile(Path("parent/child/file.txt"), "x");
    WriteFile(Path("keep.txt"), "x");
    int folders = 0;

    EXPECT_EQ(TDirectory::DeleteEx(Path("empty"), false, false, folders), 0) << "an empty folder";
    EXPECT_FALSE(PathExists(Path("empty")));
    // A missing folder gives 3, while a missing file gives 2 in the file tests.
    EXPECT_EQ(TDirectory::DeleteEx(Path("missing"), false, false, folders), ERROR_PATH_NOT_FOUND)
        << "a missing folder";
    // "child" holds a file and still goes without force. Its parent is then empty and goes too,
    // making 2; keep.txt stops the climb there.
    EXPECT_EQ(TDirectory::DeleteEx(Path("parent/child"), false, true, folders), 0) << "with its emptied parent";
    EXPECT_EQ(folders, 2);
    EXPECT_FALSE(PathExists(Path("parent")));
}

TEST_F(FileUtilsTest, ForcedFolderDeleteRaisesForAFileThatCannotGo)
{
    const QString folder = Path("mine");
    WriteFile(folder + "/theirs/file.txt", "x");
    // Only the outer folder changes owner. "theirs" still belongs to the user running the tests,
    // so the unprivileged user can neither open it up nor remove its file.
    ChangeOwner(folder, UnprivilegedId);

    const int code = RunUnprivileged([&] {
        try {
            // This short form raises on failure where DeleteEx returns a code. The lambda turns
            // the exception into its error code, and 0 would mean that nothing was raised.
            TDirectory::Delete(folder, true);
        } catch (const EOSError& error) {
            return error.ErrorCode();
        }
        return 0;
    });

    EXPECT_EQ(code, ERROR_ACCESS_DENIED);
    EXPECT_TRUE(PathExists(folder + "/theirs/file.txt"));
}

// Reports a cancel from the very first question on, and ignores everything else, so an operation
// has to stop before its first step.
class CancelledProgress final : public IQevProgressControl
{
public:
    int GetMax() const override { return 0; }
    void SetMax(int) override {}
    void SetCaption(const QString&) override {}
    void StepIt() override {}
    void StepIt(int, const QString&, const QString&) override {}
    void StepBy(int) override {}
    void Show() override {}
    void Close() override {}
    bool IsCancelled() const override { return true; }
};

TEST_F(FileUtilsTest, CancelledFolderDeleteGives1223AndDeletesNothing)
{
    WriteFile(Path("folder/file.txt"), "x");
    CancelledProgress progress;
    int folders = 0;

    // The cancel must be asked for before the first deletion, or the file would already be gone.
    EXPECT_EQ(TDirectory::DeleteEx(Path("folder"), false, false, folders, &progress), ERROR_CANCELLED);
    EXPECT_TRUE(PathExists(Path("folder/file.txt")));
}

TEST_F(FileUtilsTest, DeleteIfEmptyClimbsUntilANonEmptyFolder)
{
    WriteFile(Path("grand/file.txt"), "x");
    QDir().mkpath(Path("grand/parent/child"));

    // Counts the folders removed, not the levels looked at: "child" and "parent" go, and "grand"
    // stops the climb because of its file.
    EXPECT_EQ(TDirectory::DeleteIfEmpty(Path("grand/parent/child"), true), 2);

    EXPECT_FALSE(PathExists(Path("grand/parent")));
    EXPECT_TRUE(PathExists(Path("grand/file.txt")));
    EXPECT_EQ(TDirectory::DeleteIfEmpty(Path("grand"), true), 0) << "not empty";
}

// Copy and move

TEST_F(FileUtilsTest, CopyWithAnEmptyNameRaises)
{
    // Empty names are a mistake in the calling code, so they raise, while troubles of the file
    // system come back as codes.
    try {
        TFile::Copy(Path("a"), QString(), false, false);
        FAIL() << "no exception";
    } catch (const EInvalidPathException& error) {
        EXPECT_EQ(error.Message(), "The parameters pFromFile and pToFile may not be empty.");
    }
}

TEST_F(FileUtilsTest, CopyFailIfExistsGives80AndLeavesTheTarget)
{
    WriteFile(Path("from.txt"), "new");
    WriteFile(Path("to.txt"), "old");

    // With the third argument set, an existing target gives 80 and is not written to. The count of
    // two below includes hidden files, so a half-made copy would be noticed.
    EXPECT_EQ(TFile::Copy(Path("from.txt"), Path("to.txt"), true, false), ERROR_FILE_EXISTS);

    EXPECT_EQ(ReadFile(Path("to.txt")), "old");
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "no temporary file left";
}

TEST_F(FileUtilsTest, CopyKeepsContentsModeAndModificationTime)
{
    WriteFile(Path("from.sh"), QByteArray(300000, 'x'));
    ChangeMode(Path("from.sh"), 0750);
    // Access and modification time differ on purpose: a copy that mixed them up would give
    // 1000000000 below.
    const timespec times[2] = {{1000000000, 0}, {1200000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(Path("from.sh")).constData(), times, 0), 0);

    EXPECT_EQ(TFile::Copy(Path("from.sh"), Path("to.sh"), false, true), 0);

    struct stat copy {};
    ASSERT_EQ(::stat(QFile::encodeName(Path("to.sh")).constData(), &copy), 0);
    EXPECT_EQ(ReadFile(Path("to.sh")).size(), 300000);
    EXPECT_EQ(copy.st_mode & 0777, 0750u);
    EXPECT_EQ(copy.st_mtim.tv_sec, 1200000000);
}

TEST_F(FileUtilsTest, CopyIntoAMissingFolderGives3)
{
    WriteFile(Path("from.txt"), "x");
    // Copy does not create the target folder, while MoveEx can be told to.
    EXPECT_EQ(TFile::Copy(Path("from.txt"), Path("missing/to.txt"), false, false), ERROR_PATH_NOT_FOUND);
}

TEST_F(FileUtilsTest, MoveNeverReplacesUnlessAsked)
{
    WriteFile(Path("a.txt"), "a");
    WriteFile(Path("b.txt"), "b");
    int folders = 0;

    // Linux rename replaces a target silently, so the refusal has to come from Move itself. Its
    // code is ERROR_ALREADY_EXISTS, not the ERROR_FILE_EXISTS that Copy gives.
    EXPECT_EQ(TFile::Move(Path("a.txt"), Path("b.txt")), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(ReadFile(Path("b.txt")), "b");
    EXPECT_EQ(TFile::MoveEx(Path("a.txt"), Path("b.txt"), false, false, folders, false, TLinkType::ltNone, false,
                            false, MOVEFILE_REPLACE_EXISTING),
              0);
    EXPECT_EQ(ReadFile(Path("b.txt")), "a");
}

TEST_F(FileUtilsTest, MoveCreatesTheTargetFolderAndRemovesEmptiedSources)
{
    WriteFile(Path("from/deep/a.txt"), "a");
    int folders = 0;

    // The target "to" stands in the test folder by the time the emptied sources are removed. The
    // climb therefore ends after "deep" and "from", which makes 2.
    EXPECT_EQ(TFile::MoveEx(Path("from/deep/a.txt"), Path("to/new/a.txt"), false, true, folders, true,
                            TLinkType::ltNone, false, false, 0),
              0);

    EXPECT_EQ(ReadFile(Path("to/new/a.txt")), "a");
    EXPECT_EQ(folders, 2);
    EXPECT_FALSE(PathExists(Path("from")));
}

class CrossFileSystemMoveTest : public FileUtilsTest
{
protected:
    void SetUp() override
    {
        // The base has to run first, as the comparison needs its folder. If source and target were
        // on one device, a plain rename would do and the copying path would never run.
        FileUtilsTest::SetUp();
        struct stat shm {};
        struct stat here {};
        if (::stat("/dev/shm", &shm) != 0 || ::stat(QFile::encodeName(m_dir.path()).constData(), &here) != 0
            || shm.st_dev == here.st_dev)
            GTEST_SKIP() << "/dev/shm is not another file system here";
        m_shm = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/velmo-test-XXXXXX"));
        ASSERT_TRUE(m_shm->isValid());
    }
    // A second temporary folder, removed with its contents when the test ends.
    std::unique_ptr<QTemporaryDir> m_shm;
};

TEST_F(CrossFileSystemMoveTest, MovesAFileByCopyingAndDeleting)
{
    const QString source = m_shm->filePath("payments.xml");
    WriteFile(source, "data");

    // A rename cannot cross file systems, so the data is copied and the source deleted only as a
    // second step.
    EXPECT_EQ(TFile::Move(source, Path("payments.xml")), 0);

    EXPECT_FALSE(PathExists(source));
    EXPECT_EQ(ReadFile(Path("payments.xml")), "data");
}

TEST_F(CrossFileSystemMoveTest, RefusesAFolderWith17)
{
    WriteFile(m_shm->filePath("folder/file.txt"), "x");

    // A single file is copied across, but a folder is refused with 17. The source must stay whole
    // and no partial target may appear.
    EXPECT_EQ(TFile::Move(m_shm->filePath("folder"), Path("folder")), ERROR_NOT_SAME_DEVICE);

    EXPECT_TRUE(PathExists(m_shm->filePath("folder/file.txt")));
    EXPECT_FALSE(PathExists(Path("folder")));
}

TEST_F(CrossFileSystemMoveTest, WritesANoteWhenTheLinkCannotBeMade)
{
    const QString source = m_shm->filePath("payments.xml");
    WriteFile(source, "data");
    int folders = 0;

    // Asks for a hard link at the old place, which cannot point into another file system. The move
    // itself is done by then, so the code tells of the link alone.
    const int result = TFile::MoveEx(source, Path("payments.xml"), false, false, folders, false,
                                     TLinkType::ltHardLink, false, false, 0);

    EXPECT_EQ(result, ERROR_NOT_SAME_DEVICE) << "no hard link across file systems";
    EXPECT_EQ(ReadFile(Path("payments.xml")), "data");
    // The note takes the old name plus ".txt". A byte order mark is removed before comparing, so
    // the test does not depend on whether one is written.
    EXPECT_EQ(QString::fromUtf8(ReadFile(source + ".txt")).remove(QChar(0xFEFF)),
              QStringLiteral("The file \"payments.xml\" has been moved by Velmo to \"%1\"").arg(Path("payments.xml")));
}

TEST_F(FileUtilsTest, MoveLeavesASymbolicLinkBehindWhenAsked)
{
    WriteFile(Path("a.txt"), "a");
    int folders = 0;

    EXPECT_EQ(TFile::MoveEx(Path("a.txt"), Path("b.txt"), false, false, folders, false, TLinkType::ltSymbolicLink,
                            false, false, 0),
              0);

    // The old name is now a link to the new one, so programs that still use the old path reach the
    // moved file.
    EXPECT_EQ(TFile::GetJunctionPointDestination(Path("a.txt"), false), Path("b.txt"));
    EXPECT_EQ(ReadFile(Path("a.txt")), "a");
}

TEST_F(FileUtilsTest, MoveWithEmptyNamesRaises)
{
    int folders = 0;
    try {
        TFile::MoveEx(QString(), Path("b"), false, false, folders, false, TLinkType::ltNone, false, false, 0);
        FAIL() << "no exception";
    } catch (const EInvalidPathException& error) {
        EXPECT_EQ(error.Message(), "The parameters aFileName and NewFileName may not be empty.");
    }
}

TEST_F(FileUtilsTest, StartsWithLooksAtTheFirstLine)
{
    WriteFile(Path("a.xml"), "<?xml version=\"1.0\"?>\r\n<Document/>");
    // The last argument switches case sensitivity on. "<Document" stands on the second line and is
    // not found.
    EXPECT_TRUE(TFile::StartsWith(Path("a.xml"), "<?XML", false));
    EXPECT_FALSE(TFile::StartsWith(Path("a.xml"), "<?XML", true));
    EXPECT_FALSE(TFile::StartsWith(Path("a.xml"), "<Document", false));
    // Every text starts with an empty prefix, so only the missing file can make this false.
    EXPECT_FALSE(TFile::StartsWith(Path("missing.xml"), "", false));
}

// Links

TEST_F(FileUtilsTest, ShortcutIsADesktopLinkThatReadsBack)
{
    WriteFile(Path("target dir/file.txt"), "x");

    // The folder "links" does not exist yet and is created. The name passed in gets the ending
    // ".desktop".
    EXPECT_EQ(TFile::CreateLink(Path("links/shortcut"), Path("target dir/file.txt"), false, TLinkType::ltShortCut), 0);

    const QString shortcut = Path("links/shortcut.desktop");
    EXPECT_TRUE(ReadFile(shortcut).contains("Type=Link\n"));
    // Shortcut files are resolved only if the second argument asks for it; otherwise the result is
    // empty. The space in the folder name checks that the path survives being written and read
    // back.
    EXPECT_EQ(TFile::GetJunctionPointDestination(shortcut, true), Path("target dir/file.txt"));
    EXPECT_EQ(TFile::GetJunctionPointDestination(shortcut, false), QString());
}

TEST_F(FileUtilsTest, RelativeSymbolicLinkReadsBackAsAbsolutePath)
{
    QDir().mkpath(Path("sub"));
    // The target is relative to the folder of the link, so from "sub" it leads to "target" beside
    // it. It does not exist, which shows that reading a link does not need its target.
    ASSERT_EQ(TFile::CreateSymbolicLink(Path("sub/link"), "../target", false), 0);
    EXPECT_EQ(TFile::GetJunctionPointDestination(Path("sub/link"), false), Path("target"));
    EXPECT_TRUE(TFile::IsReparsePoint(Path("sub/link")));
}

TEST_F(FileUtilsTest, LinkTypeNoneRaises)
{
    // None is no kind of link to create, so it raises instead of quietly doing nothing.
    EXPECT_THROW(TFile::CreateLink(Path("a"), Path("b"), false, TLinkType::ltNone), EUnknownEnumException);
}

TEST_F(FileUtilsTest, AutomaticLinkIsAHardLinkWherePossible)
{
    WriteFile(Path("a.txt"), "a");
    qint64 size = 0;
    // Starts as true so that the false below proves the call has set it.
    bool streams = true;

    EXPECT_EQ(TFile::CreateLink(Path("b.txt"), Path("a.txt"), true, TLinkType::ltAuto), 0);

    // Both names now lead to the same file, and asking through either gives 2.
    EXPECT_EQ(TFile::GetHardLinksAndAlternateDataStreams(Path("a.txt"), size, streams), 2);
    EXPECT_FALSE(streams);
}

// Access

TEST_F(FileUtilsTest, AccessTestsReportDenialForAnotherUsersFile)
{
    WriteFile(Path("root.txt"), "x");
    ChangeMode(Path("root.txt"), 0644);
    EXPECT_EQ(TFile::TestForDeletion(Path("root.txt")), 0);
    EXPECT_EQ(TFile::IsWriteable(Path("root.txt")), 0);

    // Each wrong answer adds its own number, so a result of 1, 2 or 3 tells which of the two tests
    // failed.
    const int result = RunUnprivileged([&] {
        return (TFile::TestForDeletion(Path("root.txt")) == ERROR_ACCESS_DENIED ? 0 : 1)
            + (TFile::IsWriteable(Path("root.txt")) == ERROR_ACCESS_DENIED ? 0 : 2);
    });
    // Without root the file belongs to the same user, so a denial cannot be expected. The checks
    // above have still run.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a file of another user";
    EXPECT_EQ(result, 0);
}

TEST_F(FileUtilsTest, ReadOnlyAttributeIsTheLackOfWriteBits)
{
    WriteFile(Path("a.txt"), "a");
    ChangeMode(Path("a.txt"), 0644);

    EXPECT_TRUE(TFile::AddAttribute(Path("a.txt"), FILE_ATTRIBUTE_READONLY));
    // False here means that nothing had to be changed, not that it failed. Callers must not treat
    // it as an error.
    EXPECT_FALSE(TFile::AddAttribute(Path("a.txt"), FILE_ATTRIBUTE_READONLY)) << "no change needed";
    EXPECT_EQ(QFileInfo(Path("a.txt")).permissions() & QFile::WriteOwner, 0);
    EXPECT_TRUE(TFile::RemoveReadOnlyAttribute(Path("a.txt")));
    EXPECT_NE(QFileInfo(Path("a.txt")).permissions() & QFile::WriteOwner, 0);
}

TEST_F(FileUtilsTest, WhatLinuxLacksAnswersNotSupported)
{
    WriteFile(Path("a.txt"), "a");
    quint32 attributes = FILE_ATTRIBUTE_READONLY;
    EXPECT_EQ(TFile::Compress(Path("a.txt"), false), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(TFile::Compress(Path("a.txt"), false, attributes), ERROR_NOT_SUPPORTED);
    // The refused call leaves the caller's attributes as they were.
    EXPECT_EQ(attributes, FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(TFile::GetDFSLinkDestination(Path("a.txt")), QString());
}

TEST_F(FileUtilsTest, OwnerIsTheAccountName)
{
    WriteFile(Path("a.txt"), "a");
    QString owner;
    EXPECT_EQ(TFile::GetOwner(Path("a.txt"), owner), 0);
    EXPECT_FALSE(owner.isEmpty());
    // This form returns the owner as text and puts the system's message there on failure, so its
    // result cannot be taken for an account name unchecked.
    EXPECT_EQ(TFile::GetOwner(Path("missing")), "The system cannot find the file specified.");
}

// Times

TEST_F(FileUtilsTest, SetTimeThenGetTimeGivesTheSameLastChange)
{
    WriteFile(Path("a.txt"), "a");
    const TQevFileTime written = TQevFileTime(0x12345670u, 0x01D9ABCDu);
    TQevFileTime read;

    // The set names the times to change. Only the last change is set, so only that one is read
    // back.
    ASSERT_TRUE(TFile::SetTime(Path("a.txt"), written, false, false, {TDateType::dtLastChange}));
    ASSERT_TRUE(TFile::GetTime(Path("a.txt"), read, TDateType::dtLastChange));

    EXPECT_FALSE(TQevFileTime::NotEqual(read, written));
    // dtNone names no time, so there is nothing to read and the answer is false.
    EXPECT_FALSE(TFile::GetTime(Path("a.txt"), read, TDateType::dtNone));
}

TEST_F(FileUtilsTest, SetTimeOfAMissingFile)
{
    EXPECT_FALSE(TFile::SetTime(Path("missing"), TQevFileTime(), false, false, {TDateType::dtLastChange}));
    // The third argument chooses between raising and returning false for the same failure.
    EXPECT_THROW(TFile::SetTime(Path("missing"), TQevFileTime(), true, false, {TDateType::dtLastChange}), EOSError);
}

TEST_F(FileUtilsTest, TouchCreatesAMissingFileAndItsFolder)
{
    // Creates the two missing folders as well, since the file could not be made without them.
    EXPECT_TRUE(TFile::Touch(Path("new/folder/file.txt"), false));
    EXPECT_TRUE(TFile::Exists(Path("new/folder/file.txt")));
}

// Folders

TEST_F(FileUtilsTest, ForceCreatesEveryLevelWithTheTemplatesMode)
{
    QDir().mkpath(Path("template"));
    ChangeMode(Path("template"), 0700);
    // Three names of 100 characters make a path of over 300, longer than the classic Windows limit
    // of 260, while each name stays within the 255 bytes Linux allows.
    const QString deep = Path(QString(100, u'x') + "/" + QString(100, u'y') + "/" + QString(100, u'z'));

    // The template gives its mode to what is created, so a folder below a private one does not
    // become readable for others.
    EXPECT_EQ(TDirectory::Force(deep, Path("template")), 0);

    EXPECT_TRUE(TDirectory::Exists(deep));
    EXPECT_EQ(QFileInfo(deep).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
    EXPECT_EQ(TDirectory::Force(deep, {}), 0) << "an existing folder";
    WriteFile(Path("file"), "x");
    // Something of that name exists, but it is a file, so the folder cannot be had.
    EXPECT_FALSE(TDirectory::Force(Path("file")));
}

TEST_F(FileUtilsTest, GetFilesMatchesMasksIgnoringCaseAndNeverFollowsFolderLinks)
{
    WriteFile(Path("list/A.TXT"), "x");
    WriteFile(Path("list/b.txt"), "x");
    WriteFile(Path("list/c.csv"), "x");
    WriteFile(Path("list/sub/d.txt"), "x");
    WriteFile(Path("outside/e.txt"), "x");
    ASSERT_EQ(TFile::CreateSymbolicLink(Path("list/link"), Path("outside"), true), 0);

    // The mask stands in the last part of the path and matches "A.TXT" too. The search goes into
    // "sub" and finds d.txt, but e.txt stays out as it lies behind the link. The second argument
    // chooses full paths, the third subfolders.
    EXPECT_EQ(*TDirectory::GetFiles(Path("list/*.txt"), false, true), QStringList({"A.TXT", "b.txt", "d.txt"}));
    EXPECT_EQ(*TDirectory::GetFiles(Path("list"), true, false),
              QStringList({Path("list/A.TXT"), Path("list/b.txt"), Path("list/c.csv")}));
    // A link to a folder is listed as a folder, though a search does not enter it.
    EXPECT_EQ(*TDirectory::GetFolders(Path("list"), false), QStringList({"link", "sub"}));
    EXPECT_EQ(TDirectory::GetFileCount(Path("list"), false), 5) << "four files and the link";
    // True counts folders as well, which adds "sub" to the five.
    EXPECT_EQ(TDirectory::GetFileCount(Path("list"), true), 6);
    // A missing folder gives an empty list and not a null pointer, so callers may use the result
    // at once.
    EXPECT_TRUE(TDirectory::GetFiles(Path("missing"), true, true)->isEmpty());
}

// Drives

TEST(DriveTest, TheRootIsARootAndATestFolderIsNot)
{
    // Uses plain tests without the fixture, because its guard would replace the real root test
    // that is checked here.
    EXPECT_TRUE(TDrive::IsRoot("/"));
    EXPECT_FALSE(TDrive::IsRoot(TestEnvironment::Root()));
}

TEST(DriveTest, InformationOfTheRootFileSystem)
{
    QString filesystem;
    QString label;
    quint32 flags = 0;
    EXPECT_TRUE(TDrive::GetInformation("/", filesystem, label, flags));
    EXPECT_FALSE(filesystem.isEmpty());
    EXPECT_NE(flags & 0x1, 0u);
    EXPECT_FALSE(TDrive::GetInformation("/no/such/folder", filesystem, label, flags));
    // The call before had filled the name, so an empty one shows that a failure clears the old
    // value.
    EXPECT_TRUE(filesystem.isEmpty());
}

} // namespace
