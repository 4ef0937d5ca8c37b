/*
 * Drives TFileOperation::Execute, with a single path or with a source list, and checks the
 * returned code, the files on disk, the log text, the error map and the dialogs that were asked
 * for. Scripted presenters answer the message dialogs, while a static observer counts progress
 * windows for the running test. The trash folder and the thread pools outlive one test, so the
 * fixture clears the first in SetUp and frees the others in TearDown. The last tests start this
 * program again as a child process, because they check how a process ends while its pools still
 * exist.
 */
#include "framework/Qev.Exceptions.h"
#include "framework/Qev.FileUtils.h"
#include "framework/Qev.UI.ProgressBar.h"
#include "framework/ThreadPool.h"
#include "framework/shell/Qev.FileOperations.h"
#include "platform/mainthread/MainThread.h"
#include "platform/rtl/ErrorCodes.h"
#include "platform/rtl/Exception.h"
#include "support/MainThreadWait.h"
#include "support/ScriptedDialogPresenter.h"
#include "support/Unprivileged.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "FileTreeTest.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <sys/stat.h>

namespace {

using Flag = TFileOperationFlag;
using Type = TFileOperationType;

/// Set for the child of the exit test: the folder it copies in.
constexpr const char* ExitChildFolder = "VELMO_EXIT_CHILD_FOLDER";

// XDG_DATA_HOME must be set before the tests run: unset, it reads as empty and the result is
// "/Trash", which the fixture and BlockedTrash remove with everything in it.
QString TrashFolder()
{
    return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash");
}

/// A file where the trash folder belongs: nothing can be moved to the trash.
class BlockedTrash
{
public:
    BlockedTrash()
    {
        // A folder at this path would make the open below fail, so it has to go first.
        QDir(TrashFolder()).removeRecursively();
        QFile file(TrashFolder());
        // WriteOnly creates the empty file; the handle closes at the end of the constructor, and
        // the file stays as the obstacle.
        file.open(QIODevice::WriteOnly);
    }
    // The file must go here, because the removeRecursively in SetUp works on folders and would
    // leave it in the way of the tests that follow.
    ~BlockedTrash() { QFile::remove(TrashFolder()); }
};

// Each test gets a new fixture object and with it a new temporary folder, but the observer, the
// trash and the pools belong to the whole process.
class FileOperationsEngineTest : public FileTreeTest
{
protected:
    void SetUp() override
    {
        // Without a temporary folder the paths of the tests would point elsewhere, so the test
        // stops before it touches anything.
        ASSERT_TRUE(m_dir.isValid());
        QDir(TrashFolder()).removeRecursively();
        // The observer is static and captures this fixture, so TearDown has to replace it before
        // the object dies.
        TFileOperation::SetProgressDialogObserver([this](TWinProgressDialog&) { ++m_progressDialogs; });
    }
    void TearDown() override
    {
        TFileOperation::SetProgressDialogObserver({});
        // The program frees the pools at the framework's end; a test frees them itself.
        TFileOperation::FreeFileOperationPool();
        FreeProcessThreadPool();
    }

    // Gives the log as lines: decoded as UTF-8, without the byte order mark U+FEFF, split at CR LF
    // and without empty lines. A line ended by LF alone would stay joined to the next one.
    QStringList LogLines(const QString& logFile) const
    {
        return QString::fromUtf8(Read(logFile)).remove(QChar(0xFEFF)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }

    int m_progressDialogs = 0;
};

TEST_F(FileOperationsEngineTest, SilentRecycleMovesTheFileToTheTrashWithoutAnyWindow)
{
    Write("old.mdb");
    ScriptedDialogPresenter dialogs;
    // With a single path the type comes before the flags; with a source list the flags come first
    // and the type last.
    EXPECT_EQ(TFileOperation::Execute(Path("old.mdb"), {}, Type::foDelete,
                                      {Flag::fofDeleteToRecycleBin, Flag::fofSilent}, {}, {}, nullptr),
              0);
    EXPECT_FALSE(Exists("old.mdb"));
    EXPECT_TRUE(QFileInfo::exists(TrashFolder() + "/files/old.mdb"));
    // The desktop trash keeps a .trashinfo file for each item with the path it came from.
    // Percent-encoding is used there, so the raw path matches only while it has no characters that
    // need it.
    EXPECT_TRUE(Read(TrashFolder() + "/info/old.mdb.trashinfo").contains(QFile::encodeName(Path("old.mdb"))));
    EXPECT_TRUE(dialogs.Requests().empty());
    EXPECT_EQ(m_progressDialogs, 0);
}

// For a silent recycle a source that is already gone counts as done: the result is 0 and the file
// is under "Affected". A copy counts a missing source as invalid, as the test of the silent runs
// shows.
TEST_F(FileOperationsEngineTest, SilentRecycleOfAMissingFileSucceedsAndCountsItAsAffected)
{
    const QString log = Path("log.txt");
    const TQevFileOperationPathList sources = List({"gone.mdb"});
    EXPECT_EQ(TFileOperation::Execute(&sources, {}, 0, nullptr, log, {},
                                      {Flag::fofDeleteToRecycleBin, Flag::fofSilent}, Type::foDelete),
              0);
    EXPECT_TRUE(LogLines(log).contains("Affected Files: 1 | Failed Files: 0 | Invalid Files: 0"));
}

// The list names a folder and also a file inside it. The file is covered by its folder, so the
// counter reads 1, not 2.
TEST_F(FileOperationsEngineTest, AFolderAndAFileInsideItAreHandledOnce)
{
    Write("tree/a.txt", "a");
    const QString log = Path("log.txt");
    const TQevFileOperationPathList sources = List({"tree", "tree/a.txt"});
    // The folder "copy" does not exist yet, which is why fofCreateDestination is set.
    EXPECT_EQ(TFileOperation::Execute(&sources, Path("copy"), 0, nullptr, log, {},
                                      {Flag::fofSilent, Flag::fofCreateDestination}, Type::foCopy),
              0);
    EXPECT_EQ(Read(Path("copy/tree/a.txt")), "a");
    // A second handling of a.txt as an entry of its own would have put it directly into "copy".
    EXPECT_FALSE(Exists("copy/a.txt"));
    EXPECT_TRUE(LogLines(log).contains("Affected Files: 1 | Failed Files: 0 | Invalid Files: 0"));
}

TEST_F(FileOperationsEngineTest, CopyWithoutDestinationTouchesNothing)
{
    Write("a.txt");
    // An empty destination ends the copy with 267, and the listing below shows that no file or
    // folder was made on the way.
    EXPECT_EQ(TFileOperation::Execute(Path("a.txt"), {}, Type::foCopy, {Flag::fofSilent}, {}, {}, nullptr), 267);
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"a.txt"});
}

// With no flags at all a delete is permanent and has to be confirmed. The question names the
// number of sources, here 3, and the answer No becomes ERROR_CANCELLED with all files still there.
TEST_F(FileOperationsEngineTest, PermanentDeleteOfSeveralItemsAsksAndNoCancels)
{
    Write("a.txt");
    Write("b.txt");
    Write("c.txt");
    ScriptedDialogPresenter dialogs;
    dialogs.Expect(TDialogKind::MessageDialog, "Are you sure you want to permanently delete these 3 items?", mrNo);
    const TQevFileOperationPathList sources = List({"a.txt", "b.txt", "c.txt"});
    EXPECT_EQ(TFileOperation::Execute(&sources, {}, 0, nullptr, {}, {}, {}, Type::foDelete), ERROR_CANCELLED);
    EXPECT_EQ(dialogs.Requests().at(0).Title, "Confirm Delete Operation");
    EXPECT_TRUE(Exists("a.txt") && Exists("b.txt") && Exists("c.txt"));
}

// Neither "logs" nor "logs/deep" exists, so the run has to make both before it can open the log.
// The frame is a start line, a heading, a line per file, a finish line and the counters.
TEST_F(FileOperationsEngineTest, TheLogFolderIsMadeAndTheLogHasItsFrame)
{
    Write("a.txt");
    Write("b.txt");
    const QString log = Path("logs/deep/run.log");
    const TQevFileOperationPathList sources = List({"a.txt", "b.txt"});
    EXPECT_EQ(TFileOperation::Execute(&sources, Path("out"), 0, nullptr, log, {},
                                      {Flag::fofSilent, Flag::fofCreateDestination}, Type::foCopy),
              0);
    const QStringList lines = LogLines(log);
    // The fixed positions read below must exist, so the test stops here when the log is too short.
    ASSERT_GE(lines.size(), 5);
    // Only the start of this line and of the finish line is compared, because the rest changes
    // from run to run.
    EXPECT_TRUE(lines.first().startsWith("Starting file operation at ")) << lines.first().toStdString();
    EXPECT_EQ(lines.at(1), QStringLiteral("Copying the following files to \"%1\"").arg(Path("out")));
    EXPECT_EQ(lines.at(2), QStringLiteral("\"%1\" => \"%2\"").arg(Path("a.txt"), Path("out/a.txt")));
    EXPECT_TRUE(lines.at(lines.size() - 2).startsWith("Finished file operation at "));
    EXPECT_EQ(lines.last(), "Affected Files: 2 | Failed Files: 0 | Invalid Files: 0");
}

// The log path is a folder and so cannot be opened for writing. Cancel ends the run with
// ERROR_CANCELLED before anything is copied; OK carries on and the copy succeeds. The question
// comes although fofNoConfirmations is set.
TEST_F(FileOperationsEngineTest, ALogThatCannotBeOpenedAsksWhetherToGoOn)
{
    Write("a.txt");
    QDir().mkpath(Path("log-is-a-folder"));
    {
        // The block ends the first presenter before the second run, so each run has its own record
        // of requests.
        ScriptedDialogPresenter dialogs;
        dialogs.Expect(TDialogKind::MessageDialog, "Error while creating log file", mrCancel);
        // In the form with a single path the log file is the sixth argument; with a source list it
        // follows the nullptr.
        EXPECT_EQ(TFileOperation::Execute(Path("a.txt"), Path("out"), Type::foCopy,
                                          {Flag::fofCreateDestination, Flag::fofNoConfirmations}, {},
                                          Path("log-is-a-folder"), nullptr),
                  ERROR_CANCELLED);
        EXPECT_TRUE(dialogs.Requests().at(0).Text.endsWith("Press \"Cancel\" to abort the operation."));
        EXPECT_FALSE(Exists("out/a.txt"));
    }
    ScriptedDialogPresenter dialogs;
    dialogs.Expect(TDialogKind::MessageDialog, "Error while creating log file", mrOk);
    EXPECT_EQ(TFileOperation::Execute(Path("a.txt"), Path("out"), Type::foCopy,
                                      {Flag::fofCreateDestination, Flag::fofNoConfirmations}, {},
                                      Path("log-is-a-folder"), nullptr),
              0);
    EXPECT_TRUE(Exists("out/a.txt"));
}

// A silent run does not stop at a bad entry: of three sources one is missing, one is copied and
// one cannot be read. They end up as one invalid, one affected and one failed file.
TEST_F(FileOperationsEngineTest, SilentRunsLogEveryErrorAndMapThemWithoutAnyWindow)
{
    Write("in/readable.txt");
    Write("in/secret.txt");
    ::chmod(QFile::encodeName(Path("in/secret.txt")).constData(), 0);
    // The unprivileged run writes its copies and the log here. The mode is set with chmod
    // afterwards because mkpath is subject to the umask.
    QDir().mkpath(Path("out"));
    ::chmod(QFile::encodeName(Path("out")).constData(), 0777);
    // QTemporaryDir gives rights to the owner alone, so the temporary folder itself is opened as
    // well by the chmod that follows.
    OpenTestRootToOthers();
    ::chmod(QFile::encodeName(m_dir.path()).constData(), 0777);
    const QString log = Path("out/run.log");
    // Root can read a file with mode 0, so secret.txt only fails when the run has no such rights.
    const int outcome = RunUnprivileged([&] {
        ScriptedDialogPresenter dialogs;
        TFileOperationErrorMap errors;
        const TQevFileOperationPathList sources = List({"in/missing.txt", "in/readable.txt", "in/secret.txt"});
        // The missing file comes first in the list, yet the result of the whole run is the
        // ERROR_ACCESS_DENIED of secret.txt.
        const int result = TFileOperation::Execute(&sources, Path("out"), &errors, 0, nullptr, log, {},
                                                   {Flag::fofSilent}, Type::foCopy);
        // The map is keyed by the full source path and holds failures only, so readable.txt must
        // have no entry.
        const bool mapped = errors == TFileOperationErrorMap{{Path("in/missing.txt"), 2}, {Path("in/secret.txt"), 5}};
        const QString text = QString::fromUtf8(Read(log));
        const bool logged = text.contains(QStringLiteral("Error: A file \"%1\" does not exist!").arg(Path("in/missing.txt")))
            && text.contains(QStringLiteral("Error: Error while Copying file \"%1\"!").arg(Path("in/secret.txt")))
            && text.contains("Affected Files: 1 | Failed Files: 1 | Invalid Files: 1");
        // All checks leave through one number, each with its own bit: 1 for the result, 2 for the
        // map, 4 for the log, 8 for a window that appeared. An outcome of 6 means that map and log
        // were both wrong.
        return (result == ERROR_ACCESS_DENIED ? 0 : 1) | (mapped ? 0 : 2) | (logged ? 0 : 4)
            | (dialogs.Requests().empty() && m_progressDialogs == 0 ? 0 : 8);
    });
    EXPECT_EQ(outcome, 0);
}

// Ignore holds for the rest of the run: gone2.txt is skipped without a second question. The run
// still reports ERROR_FILE_NOT_FOUND, so ignoring an error does not turn it into success.
TEST_F(FileOperationsEngineTest, IgnoreOnAMissingEntrySkipsTheNextWithoutAsking)
{
    ScriptedDialogPresenter dialogs;
    dialogs.Expect(TDialogKind::MessageDialog, "does not exist!", mrIgnore);
    const TQevFileOperationPathList sources = List({"gone1.txt", "gone2.txt"});
    QDir().mkpath(Path("out"));
    EXPECT_EQ(TFileOperation::Execute(&sources, Path("out"), 0, nullptr, {}, {}, {Flag::fofNoConfirmations},
                                      Type::foCopy),
              ERROR_FILE_NOT_FOUND);
    // front() needs an element, so a run without any question has to stop the test here.
    ASSERT_EQ(dialogs.Requests().size(), 1u);
    const TDialogRequest asked = dialogs.Requests().front();
    EXPECT_EQ(asked.Text, QStringLiteral("A file \"%1\" does not exist!").arg(Path("gone1.txt")));
    EXPECT_EQ(asked.Buttons, (TMsgDlgButtons{TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel, TMsgDlgBtn::mbIgnore}));
}

// The value 7 is forced in by a cast. The engine must raise an exception that names the number,
// and the catch block is there to compare that text.
TEST_F(FileOperationsEngineTest, AnUnknownTypeRaises)
{
    Write("a.txt");
    try {
        TFileOperation::Execute(Path("a.txt"), Path("out"), static_cast<Type>(7), {Flag::fofSilent}, {}, {}, nullptr);
        FAIL() << "no exception";
    } catch (const EUnknownEnumException& error) {
        EXPECT_EQ(error.Message(), "QEVFileOperation: Unknown operation type 7");
    }
}

// When the trash refuses an item and fofForce is set, the file is deleted for good after a Yes.
// Such a run counts as a full success: the result is 0 and the error map stays empty.
TEST_F(FileOperationsEngineTest, ForceDeletesForGoodWhatTheTrashRefusedAfterAsking)
{
    Write("a.txt");
    // Declared before the presenter and so destroyed after it; the trash is blocked for the whole
    // run.
    BlockedTrash blocked;
    ScriptedDialogPresenter dialogs;
    dialogs.Expect(TDialogKind::MessageDialog, "Some of the items could not be moved to the recycle bin.", mrYes);
    dialogs.Expect(TDialogKind::MessageDialog, "Papierkorb", mrYes);
    TFileOperationErrorMap errors;
    const TQevFileOperationPathList sources = List({"a.txt"});
    EXPECT_EQ(TFileOperation::Execute(&sources, {}, &errors, 0, nullptr, {}, {},
                                      {Flag::fofDeleteToRecycleBin, Flag::fofForce, Flag::fofNoErrors}, Type::foDelete),
              0);
    EXPECT_FALSE(Exists("a.txt"));
    EXPECT_TRUE(errors.isEmpty());
}

// Without fofForce a refused item has to survive: the run gives an error and the file is neither
// deleted nor moved elsewhere.
TEST_F(FileOperationsEngineTest, WithoutForceWhatTheTrashRefusedStaysAndFails)
{
    Write("a.txt");
    BlockedTrash blocked;
    // Qt puts such a file into "files" below the working folder; it must stay where it is.
    const QString misplaced = QDir::current().absoluteFilePath("files/a.txt");
    EXPECT_NE(TFileOperation::Execute(Path("a.txt"), {}, Type::foDelete, {Flag::fofDeleteToRecycleBin, Flag::fofSilent},
                                      {}, {}, nullptr),
              0);
    EXPECT_TRUE(Exists("a.txt"));
    // The same refusal is checked on the file function itself, without the engine around it.
    EXPECT_FALSE(TFile::DeleteToRecycleBin(Path("a.txt"), true, false));
    EXPECT_TRUE(Exists("a.txt"));
    EXPECT_FALSE(QFileInfo::exists(misplaced));
}

// Runs the same copy once plainly and once on threads and compares result, error map and log. Both
// runs read the same 200 sources but have their own target folder and log file.
TEST_F(FileOperationsEngineTest, MultithreadingGivesTheSameCountersErrorsAndLogLines)
{
    // The names are padded to three digits, f000.txt to f199.txt, while the content is the bare
    // number: f007.txt holds "7" and f123.txt holds "123".
    for (int index = 0; index < 200; ++index)
        Write(QStringLiteral("many/f%1.txt").arg(index, 3, 10, QChar('0')), QByteArray::number(index));
    const auto runOnce = [&](const QString& name, TFileOperationFlags extra, TFileOperationErrorMap& errors) {
        const QString target = Path(name);
        // A folder where one copy belongs: that file fails the same way on every run.
        QDir().mkpath(target + "/f007.txt/blocker");
        TQevFileOperationPathList sources;
        for (const QString& file : QDir(Path("many")).entryList(QDir::Files))
            sources.Add(Path("many/") + file);
        const QString log = Path(name + ".log");
        // fofReplaceExisting lets existing files be overwritten without a question, but the folder
        // at f007.txt still makes that one copy fail.
        const int result = TFileOperation::Execute(&sources, target, &errors, 0, nullptr, log, {},
                                                   TFileOperationFlags{Flag::fofSilent, Flag::fofReplaceExisting} + extra,
                                                   Type::foCopy);
        // Makes the two logs comparable: the start and finish lines, which contain " at ", are
        // left out, and the target folder, which differs between the runs, becomes a fixed word.
        QStringList lines;
        for (const QString& line : LogLines(log))
            if (!line.contains(" at "))
                lines << QString(line).replace(target, "<target>");
        // Threads may write their lines in another order than the plain run, so only the set of
        // lines is compared, not the sequence.
        lines.sort();
        return std::make_pair(result, lines);
    };
    TFileOperationErrorMap plainErrors;
    TFileOperationErrorMap threadedErrors;
    const auto plain = runOnce("plain", {}, plainErrors);
    const auto threaded = runOnce("threaded", {Flag::fofMultiThreading}, threadedErrors);
    // Makes sure that the comparison covers a failing run; two successes would say nothing about
    // how errors are collected.
    EXPECT_NE(plain.first, 0);
    EXPECT_EQ(threaded.first, plain.first);
    EXPECT_EQ(threaded.second, plain.second);
    // 200 sources less the blocked f007.txt give 199 affected files and 1 failed one.
    EXPECT_TRUE(plain.second.contains("Affected Files: 199 | Failed Files: 1 | Invalid Files: 0"));
    EXPECT_EQ(plainErrors.keys(), QStringList{Path("many/f007.txt")});
    EXPECT_EQ(threadedErrors, plainErrors);
    EXPECT_EQ(Read(Path("threaded/f123.txt")), "123");
}

/// Answers the replace question with Yes; at the first one a silent trash run of another
/// file runs to its end meanwhile.
class PresenterStartingAnotherRun final : public IDialogPresenter
{
public:
    explicit PresenterStartingAnotherRun(QString otherFile) : m_otherFile(std::move(otherFile)) {}
    // Called by the outer run when it has a question. The inner Execute runs here on the same call
    // stack, while the outer run is still waiting for its answer.
    TDialogAnswer Present(const TDialogRequest& request) override
    {
        // Recorded before the inner run starts, so the size is 1 only for the first question and
        // the inner run starts just once.
        Requests << request.Text;
        if (Requests.size() == 1)
            OtherResult = TFileOperation::Execute(m_otherFile, {}, TFileOperationType::foDelete,
                                                  {TFileOperationFlag::fofDeleteToRecycleBin, TFileOperationFlag::fofSilent},
                                                  {}, {}, nullptr);
        TDialogAnswer answer;
        answer.ModalResult = mrYes;
        return answer;
    }
    QStringList Requests;
    // Stays at -1 when no question came and the inner run never started, so the check for 0 also
    // proves that it ran.
    int OtherResult = -1;

private:
    QString m_otherFile;
    // Declared last, so it is built after the other members and destroyed before them; the
    // presenter it was given is complete for as long as the guard exists.
    TDialogPresenterGuard m_guard{*this};
};

// A silent run in the middle of another one must not pass its flags on. The outer copy meets two
// existing files and must ask about b.txt as well, although the inner run was silent and a.txt was
// answered with Yes.
TEST_F(FileOperationsEngineTest, ARunInBetweenDoesNotChangeTheAnswersOfAnother)
{
    Write("src/a.txt", "new a");
    Write("src/b.txt", "new b");
    Write("dst/a.txt", "old a");
    Write("dst/b.txt", "old b");
    Write("other.txt");
    PresenterStartingAnotherRun dialogs(Path("other.txt"));
    const TQevFileOperationPathList sources = List({"src/a.txt", "src/b.txt"});
    EXPECT_EQ(TFileOperation::Execute(&sources, Path("dst"), 0, nullptr, {}, {}, {}, Type::foCopy), 0);
    EXPECT_EQ(dialogs.OtherResult, 0);
    EXPECT_FALSE(Exists("other.txt"));
    // at(1) needs a second request. Fewer than two means that b.txt was handled without asking.
    ASSERT_EQ(dialogs.Requests.size(), 2);
    EXPECT_TRUE(dialogs.Requests.at(1).startsWith(QStringLiteral("A file \"%1\" already exists.").arg(Path("dst/b.txt"))));
    EXPECT_EQ(Read(Path("dst/a.txt")), "new a");
    EXPECT_EQ(Read(Path("dst/b.txt")), "new b");
}

TEST_F(FileOperationsEngineTest, RecycleWithMultithreadingRunsOnTheProcessPool)
{
    Write("a.txt");
    EXPECT_EQ(TFileOperation::Execute(Path("a.txt"), {}, Type::foDelete,
                                      {Flag::fofDeleteToRecycleBin, Flag::fofSilent, Flag::fofMultiThreading}, {}, {},
                                      nullptr),
              0);
    // Both conditions are needed: the file can be gone from its place while a pool thread is still
    // busy with the rest of the work.
    EXPECT_TRUE(RunMainThreadCallsUntil([&] { return !Exists("a.txt") && !ProcessThreadPool().WorkActive(); }));
    EXPECT_TRUE(QFileInfo::exists(TrashFolder() + "/files/a.txt"));
}

/// The children's halves of the tests below; they run only in the children those start.
TEST(FileOperationsExitChild, CopiesOnThreadsAndExitsWithoutFreeingThePool)
{
    const QString folder = qEnvironmentVariable(ExitChildFolder);
    // In an ordinary run of the suite the variable is not set and the test must skip, because the
    // std::exit below would end the whole test program.
    if (folder.isEmpty())
        GTEST_SKIP() << "the child of FileOperationsEngineTest.AProgramThatLeavesTheEnginesPoolToTheExitEndsCleanly";
    // The folder itself is copied, not only its content, so b.txt is expected at dst/src/b.txt.
    const int result = TFileOperation::Execute(folder + "/src", folder + "/dst", Type::foCopy,
                                               {Flag::fofSilent, Flag::fofCreateDestination, Flag::fofMultiThreading},
                                               {}, {}, nullptr);
    // Ends as a program does that never calls FreeFileOperationPool.
    std::exit(result == 0 && QFile::exists(folder + "/dst/src/b.txt") ? 0 : 3);
}

// The counterpart for the trash. It is a plain TEST without the fixture, whose SetUp and TearDown
// would clear the trash and free the pools.
TEST(FileOperationsExitChild, TrashesOnThreadsAndExitsWithoutFreeingThePools)
{
    const QString folder = qEnvironmentVariable(ExitChildFolder);
    if (folder.isEmpty())
        GTEST_SKIP() << "the child of FileOperationsEngineTest.AProgramThatLeavesTheProcessPoolToTheExitEndsCleanly";
    const int result = TFileOperation::Execute(folder + "/src", {}, Type::foDelete,
                                               {Flag::fofSilent, Flag::fofDeleteToRecycleBin, Flag::fofMultiThreading},
                                               {}, {}, nullptr);
    // Ends as a program does that leaves main without FinalizeFramework.
    std::exit(result == 0 && !QFile::exists(folder + "/src") ? 0 : 3);
}

/// Runs the child test Name in a fresh run of this program over Folder; it must end cleanly.
void RunExitChild(const QString& folder, const char* name)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child inherits everything else, including XDG_DATA_HOME, and so uses the same trash
    // folder.
    environment.insert(ExitChildFolder, folder);
    child.setProcessEnvironment(environment);
    // The filter must match a test name above exactly; by default a run that selects no test also
    // ends with 0.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=FileOperationsExitChild.") + QLatin1String(name)});
    // After 30 seconds the child counts as hanging. A failed assertion leaves only this helper,
    // and the QProcess destructor then kills the child.
    ASSERT_TRUE(child.waitForFinished(30000)) << "the child hangs";
    // Tells a crash while the process ends from a normal exit. Exit code 3 below means that the
    // child ended in order but its file operation went wrong.
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << child.readAllStandardError().toStdString();
    EXPECT_EQ(child.exitCode(), 0) << "the operation failed";
}

// The copy works on the pool of the engine, which the child never frees before it exits.
TEST_F(FileOperationsEngineTest, AProgramThatLeavesTheEnginesPoolToTheExitEndsCleanly)
{
    Write("src/a.txt", "a");
    Write("src/b.txt", "b");
    RunExitChild(m_dir.path(), "CopiesOnThreadsAndExitsWithoutFreeingThePool");
}

// Recycling on threads uses the process pool instead, so leaving that pool to the exit needs a
// child of its own.
TEST_F(FileOperationsEngineTest, AProgramThatLeavesTheProcessPoolToTheExitEndsCleanly)
{
    Write("src/a.txt", "a");
    RunExitChild(m_dir.path(), "TrashesOnThreadsAndExitsWithoutFreeingThePools");
}

} // namespace
