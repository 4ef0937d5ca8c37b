/*
 * Drives TFileOperation::Execute over real file trees for copy, move, delete, exec and compress.
 * Each test builds its tree, calls Run once or more, and then compares the returned code with what
 * is left on disk, often also with the log and the error map. A result of 0 means success;
 * otherwise it is an error code, and the map holds the code under the full path of the source that
 * failed. Where a question is expected, a scripted presenter supplies the answer and has to be set
 * up before Run.
 */
#include "framework/Qev.PathUtils.h"
#include "framework/shell/Qev.FileOperations.h"
#include "platform/rtl/ErrorCodes.h"
#include "support/ScriptedDialogPresenter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "FileTreeTest.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using Flag = TFileOperationFlag;
using Type = TFileOperationType;

class FileOperationKindsTest : public FileTreeTest
{
protected:
    // Sources are given relative to the test folder and go through List, while the destination is
    // passed on unchanged, so callers build it with Path. The log goes to run.log in the test
    // folder, where LogText finds it afterwards.
    int Run(const QStringList& sources, const QString& destination, TFileOperationFlags flags, Type type,
            TFileOperationErrorMap* errors = nullptr)
    {
        const TQevFileOperationPathList list = List(sources);
        return TFileOperation::Execute(&list, destination, errors, 0, nullptr, Path("run.log"), {}, flags, type);
    }
    QString LogText() const { return QString::fromUtf8(Read(Path("run.log"))); }

};

TEST_F(FileOperationKindsTest, CopyingAFileOntoItselfFailsWith32AndLeavesIt)
{
    Write("a.txt", "a");
    // The destination is the folder that already holds a.txt, so source and target are the same
    // path. ERROR_SHARING_VIOLATION is the 32 of the test's name.
    EXPECT_EQ(Run({"a.txt"}, m_dir.path(), {Flag::fofNoConfirmations}, Type::foCopy), ERROR_SHARING_VIOLATION);
    EXPECT_TRUE(LogText().contains("Error: Source and Destination file are equal."));
    EXPECT_EQ(Read(Path("a.txt")), "a");
}

TEST_F(FileOperationKindsTest, CopyingThroughAHardLinkOntoTheSameFileFailsWith32)
{
    Write("a/x.txt", "x");
    QDir().mkpath(Path("b"));
    // Two different paths now name one file, so comparing paths would not reveal it. Opening the
    // target for writing would truncate the source as well, which the final content check would
    // show.
    ASSERT_EQ(::link(QFile::encodeName(Path("a/x.txt")).constData(), QFile::encodeName(Path("b/x.txt")).constData()), 0);
    TFileOperationErrorMap errors;
    EXPECT_EQ(Run({"a/x.txt"}, Path("b"), {Flag::fofNoConfirmations}, Type::foCopy, &errors), 32);
    EXPECT_EQ(errors.value(Path("a/x.txt")), 32);
    EXPECT_EQ(Read(Path("a/x.txt")), "x");
}

TEST_F(FileOperationKindsTest, AnExistingTargetStaysUnlessRenamedFirst)
{
    Write("src/a.txt", "new");
    Write("dst/a.txt", "old");
    // With confirmations off, an existing target is not silently overwritten; the copy fails and
    // the old content stays.
    EXPECT_EQ(Run({"src/a.txt"}, Path("dst"), {Flag::fofNoConfirmations}, Type::foCopy), ERROR_FILE_EXISTS);
    EXPECT_EQ(Read(Path("dst/a.txt")), "old");
    EXPECT_TRUE(LogText().contains(QStringLiteral("Error: A file \"%1\" already exists.").arg(Path("dst/a.txt"))));

    // Relies on the first run having left "old" in place. The existing file is renamed first, with
    // the suffix put before the extension (a.txt becomes a.bak0.txt), and the copy then takes the
    // free name.
    EXPECT_EQ(Run({"src/a.txt"}, Path("dst"), {Flag::fofNoConfirmations, Flag::fofRenameExisting}, Type::foCopy), 0);
    EXPECT_EQ(Read(Path("dst/a.bak0.txt")), "old");
    EXPECT_EQ(Read(Path("dst/a.txt")), "new");
}

TEST_F(FileOperationKindsTest, NoToAllKeepsThisAndEveryLaterTarget)
{
    Write("src/a.txt", "new");
    Write("src/b.txt", "new");
    Write("dst/a.txt", "old");
    Write("dst/b.txt", "old");
    ScriptedDialogPresenter dialogs;
    // Only one answer is scripted, for the question about a.txt. It has to cover b.txt too, so a
    // single request is recorded although both sources end up in the map with 80, which is
    // ERROR_FILE_EXISTS.
    dialogs.Expect(TDialogKind::MessageDialog, "Replace existing file?", mrNoToAll);
    TFileOperationErrorMap errors;
    EXPECT_EQ(Run({"src/a.txt", "src/b.txt"}, Path("dst"), {}, Type::foCopy, &errors), ERROR_FILE_EXISTS);
    EXPECT_EQ(dialogs.Requests().size(), 1u);
    EXPECT_EQ(errors, (TFileOperationErrorMap{{Path("src/a.txt"), 80}, {Path("src/b.txt"), 80}}));
    EXPECT_EQ(Read(Path("dst/a.txt")), "old");
    EXPECT_EQ(Read(Path("dst/b.txt")), "old");
}

TEST_F(FileOperationKindsTest, ALongTargetIsWrittenWhenNobodyIsAsked)
{
    // Fills the name up so that the full target path has exactly 260 characters: if Path("dst/")
    // takes 20, the name gets 240. The prefix has to be at least 5 long, because common Linux file
    // systems limit one name to 255 bytes.
    const QString name = QString(260 - Path("dst/").size(), u'n');
    Write("src/" + name, "long");
    // The length check is on, but fofNoConfirmations leaves nobody to ask, and the copy goes
    // ahead.
    EXPECT_EQ(Run({"src/" + name}, Path("dst"), {Flag::fofCheckLongPaths, Flag::fofNoConfirmations, Flag::fofCreateDestination},
                  Type::foCopy),
              0);
    EXPECT_EQ(Path("dst/" + name).size(), 260);
    EXPECT_EQ(Read(Path("dst/" + name)), "long");
}

TEST_F(FileOperationKindsTest, ALongTargetIsAskedAboutWithTheWindowsTexts)
{
    const QString name = QString(260 - Path("dst/").size(), u'n');
    Write("src/" + name, "long");
    ScriptedDialogPresenter dialogs;
    dialogs.Expect(TDialogKind::MessageDialog, "Copy the file anyway?", mrNo);
    // Without fofNoConfirmations, 260 characters are enough to raise the question. Answering No
    // skips the file and returns 206, the Windows code for a file name that is too long.
    EXPECT_EQ(Run({"src/" + name}, Path("dst"), {Flag::fofCheckLongPaths, Flag::fofCreateDestination}, Type::foCopy), 206);
    EXPECT_TRUE(dialogs.Requests().at(0).Text.contains(
        "The Windows Explorer cannot handle files with more than 260 characters correctly."));
    EXPECT_FALSE(Exists("dst/" + name));
}

TEST_F(FileOperationKindsTest, MovingAFolderWithItsStructureRecreatesItsPathBelowTheTarget)
{
    Write("t/src/a/one.txt", "1");
    Write("t/src/a/sub/two.txt", "2");
    EXPECT_EQ(Run({"t/src/a"}, Path("t/backup"),
                  {Flag::fofPreserveDirStructure, Flag::fofCreateDestination, Flag::fofNoConfirmations}, Type::foMove),
              0);
    // The source's path is rebuilt below the target, not just its last name: moving /tmp/x/t/src/a
    // to /tmp/x/t/backup puts one.txt under /tmp/x/t/backup/tmp/x/t/src/a.
    const QString below = Path("t/backup/") + RemoveDriveFromPath(Path("t/src/a"));
    EXPECT_EQ(Read(below + "/one.txt"), "1");
    EXPECT_EQ(Read(below + "/sub/two.txt"), "2");
    EXPECT_FALSE(Exists("t/src/a"));
    // Only the given folder is moved away; its parent stays even though it is now empty.
    EXPECT_TRUE(Exists("t/src"));
}

TEST_F(FileOperationKindsTest, MovingWithLinksLeavesASymbolicLinkAtTheOldPlace)
{
    Write("src/a.txt", "a");
    EXPECT_EQ(Run({"src/a.txt"}, Path("dst"), {Flag::fofCreateLinks, Flag::fofCreateDestination, Flag::fofSilent},
                  Type::foMove),
              0);
    const QFileInfo old(Path("src/a.txt"));
    EXPECT_TRUE(old.isSymLink());
    // Qt reports a link's target as an absolute path, so this holds whether the link stores a
    // relative or an absolute text.
    EXPECT_EQ(old.symLinkTarget(), Path("dst/a.txt"));
    EXPECT_EQ(Read(Path("dst/a.txt")), "a");
}

TEST_F(FileOperationKindsTest, ExecRunsTheProgramOnEachFileAndRemovesTheEmptiedFolder)
{
    Write("in put/a.txt");
    Write("in put/b.txt");
    Write("keep/other.txt");
    const QString script = Path("record.sh");
    // For exec the destination is the program to run. The script notes its argument count and
    // first argument, then deletes the file, which is what empties the folder for
    // fofDeleteEmptyFolders to remove. Only %1 is filled in by arg; the %s belongs to the shell's
    // printf.
    Write("record.sh", QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$#:$1\" >> '%1'\nrm -- \"$1\"\n")
                           .arg(Path("calls.txt"))
                           .toUtf8());
    // The owner's execute bit is needed for the script to be started as a program.
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(Run({"in put/a.txt", "in put/b.txt"}, script, {Flag::fofSilent, Flag::fofDeleteEmptyFolders}, Type::foExec),
              0);
    // The leading 1 shows that the path arrives as one argument in spite of its space; split at
    // the space, the count would be 2. The order of the lines also shows that the files are
    // handled in list order.
    EXPECT_EQ(QString::fromUtf8(Read(Path("calls.txt"))),
              QStringLiteral("1:%1\n1:%2\n").arg(Path("in put/a.txt"), Path("in put/b.txt")));
    EXPECT_FALSE(Exists("in put"));
    EXPECT_TRUE(Exists("keep/other.txt"));
    EXPECT_TRUE(LogText().contains("Empty directories deleted: 1"));
}

TEST_F(FileOperationKindsTest, CompressIsNotSupportedAndEveryFileFails)
{
    Write("a.txt");
    Write("b.txt");
    // The failure of a.txt does not end the run: b.txt is tried and logged too, and the summary
    // counts both.
    EXPECT_EQ(Run({"a.txt", "b.txt"}, {}, {Flag::fofSilent}, Type::foCompress), ERROR_NOT_SUPPORTED);
    const QString log = LogText();
    EXPECT_TRUE(log.contains(QStringLiteral("Error: Error while Compress file \"%1\"!").arg(Path("a.txt"))));
    EXPECT_TRUE(log.contains(QStringLiteral("Error: Error while Compress file \"%1\"!").arg(Path("b.txt"))));
    EXPECT_TRUE(log.contains("Affected Files: 0 | Failed Files: 2 | Invalid Files: 0"));
}

/// A tree with a linked folder that points out of it and a link that loops back into it.
class LinkedFolderTest : public FileOperationKindsTest
{
protected:
    void SetUp() override
    {
        Write("outside/keep.txt", "outside");
        Write("tree/a.txt", "a");
        Write("tree/d/b.txt", "b");
        // The link texts are relative to the folder that holds the link: ../outside leads from
        // tree to its sibling, and .. leads from tree/d back to tree.
        ASSERT_TRUE(QFile::link("../outside", Path("tree/linkdir")));
        ASSERT_TRUE(QFile::link("..", Path("tree/d/up")));
    }

    // Compares the stored link texts, not what they lead to. In copy/tree the text ../outside
    // would resolve to copy/outside, which does not exist, although the link was carried over
    // correctly.
    void ExpectLinksAsTheyWere(const QString& tree) const
    {
        EXPECT_EQ(Read(tree + "/a.txt"), "a");
        EXPECT_EQ(Read(tree + "/d/b.txt"), "b");
        for (const auto& [link, target] : {std::pair{"/linkdir", "../outside"}, std::pair{"/d/up", ".."}})
            EXPECT_EQ(LinkText(tree + link), target) << link;
    }

    /// The text a symbolic link holds; "" for anything else.
    static QByteArray LinkText(const QString& path)
    {
        char buffer[4096];
        // readlink adds no terminating zero, so the length is passed on explicitly. It returns -1
        // for a missing path or anything that is not a link, which becomes the empty result.
        const ssize_t length = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof(buffer));
        return length > 0 ? QByteArray(buffer, length) : QByteArray();
    }
};

TEST_F(LinkedFolderTest, CopyAndMoveTakeALinkedFolderAsTheLinkAndNeverEnterIt)
{
    // The copy has to come first, because the move takes the source tree away.
    for (const Type type : {Type::foCopy, Type::foMove}) {
        const QString target = type == Type::foCopy ? "copy" : "moved";
        EXPECT_EQ(Run({"tree"}, Path(target), {Flag::fofCreateDestination, Flag::fofSilent}, type), 0) << target.toStdString();
        ExpectLinksAsTheyWere(Path(target + "/tree"));
        EXPECT_EQ(Read(Path("outside/keep.txt")), "outside") << "the linked folder's files stay where they were";
    }
    EXPECT_FALSE(Exists("tree")) << "moved";
}

TEST_F(LinkedFolderTest, ALinkGivenAsTheSourceIsCopiedAndMovedAsTheLink)
{
    for (const Type type : {Type::foCopy, Type::foMove}) {
        const QString target = type == Type::foCopy ? "copy" : "moved";
        EXPECT_EQ(Run({"tree/linkdir"}, Path(target), {Flag::fofCreateDestination, Flag::fofSilent}, type), 0)
            << target.toStdString();
        EXPECT_EQ(LinkText(Path(target + "/linkdir")), "../outside") << target.toStdString();
        // Had the link been resolved to the folder's contents, keep.txt could turn up directly in
        // the target.
        EXPECT_FALSE(QFileInfo::exists(Path(target + "/keep.txt"))) << target.toStdString();
    }
    EXPECT_FALSE(QFileInfo(Path("tree/linkdir")).isSymLink()) << "moved";
    EXPECT_EQ(Read(Path("outside/keep.txt")), "outside");
}

TEST_F(LinkedFolderTest, DeleteRemovesTheLinkNotWhatItPointsTo)
{
    // Following linkdir while deleting would take outside/keep.txt along, so its survival shows
    // that only the link was removed.
    EXPECT_EQ(Run({"tree"}, {}, {Flag::fofSilent}, Type::foDelete), 0);
    EXPECT_FALSE(Exists("tree"));
    EXPECT_EQ(Read(Path("outside/keep.txt")), "outside");
}

TEST_F(FileOperationKindsTest, AFolderMovedToAMissingFolderNamesThatFolderOnce)
{
    Write("src/a.txt", "a");
    Write("src/b.txt", "b");
    QDir().mkpath(Path("dst"));
    TFileOperationErrorMap errors;
    // dst exists but dst/src does not, and without fofCreateDestination it is not created. The
    // move stops at the folder, so the map has one entry, for src, and none for the two files in
    // it.
    EXPECT_EQ(Run({"src"}, Path("dst"), {Flag::fofSilent}, Type::foMove, &errors), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(errors, (TFileOperationErrorMap{{Path("src"), ERROR_PATH_NOT_FOUND}}));
    const QString log = LogText();
    EXPECT_TRUE(log.contains(QStringLiteral("Error: Directory \"%1\" does not exist!").arg(Path("dst/src")))) << log.toStdString();
    // Looks for the quoted file path followed by an exclamation mark, the way error messages end,
    // so another mention of the path in the log would not match.
    EXPECT_FALSE(log.contains(Path("src/a.txt") + "\"!")) << "no error per file";
    EXPECT_EQ(Read(Path("src/a.txt")), "a");
}

} // namespace
