/*
 * Drives TQevFileOperation through delete, copy, move and rename on real files in a temporary
 * folder and checks what is on disk afterwards, not just the result of Execute. A test sets
 * operation, options, sources and destination on the fixture's m_operation and then calls Execute;
 * settings not set again carry over to a second Execute in the same test. Where a question is due,
 * a ScriptedDialogPresenter is created first and told the expected text and the answer to give.
 * One test runs the operation without root's rights, gets only an int back and checks the files
 * itself.
 */
#include "framework/shell/QEVDialogs.h"
#include "platform/rtl/ErrorCodes.h"
#include "support/QtPrinters.h"
#include "support/ScriptedDialogPresenter.h"
#include "support/Unprivileged.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Op = TQevOperationType;
using Option = TQevShowOption;

class FileOperationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Write does not create folders, so both levels must be there before the first file.
        ASSERT_TRUE(QDir().mkpath(Path("tree/sub")));
        Write("tree/a.txt", "a");
        Write("tree/sub/b.txt", "b");
        Write("one.txt", "1");
        Write("two.txt", "2");
    }

    QString Path(const QString& relative) const { return m_dir.path() + "/" + relative; }
    void Write(const QString& relative, const QByteArray& content)
    {
        QFile file(Path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QByteArray Read(const QString& relative) const
    {
        QFile file(Path(relative));
        // A file that cannot be opened reads as empty, so a match with non-empty content also
        // shows that the file is there.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    bool Exists(const QString& relative) const { return QFileInfo::exists(Path(relative)); }

    QTemporaryDir m_dir;
    TQevFileOperation m_operation;
};

TEST_F(FileOperationTest, DeletingWithUndoMovesToTheTrash)
{
    m_operation.SetOperation(Op::otDelete);
    m_operation.SetOptions({Option::soAllowUndo, Option::soNoConfirmation, Option::soSilent});
    m_operation.SetSourceFiles({Path("one.txt")});
    EXPECT_TRUE(m_operation.Execute());
    EXPECT_FALSE(Exists("one.txt"));
    // XDG_DATA_HOME has to be set for the test run; unset, the path would shrink to "/Trash".
    const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + "/Trash";
    EXPECT_TRUE(QFileInfo::exists(trash + "/files/one.txt"));
    QFile info(trash + "/info/one.txt.trashinfo");
    ASSERT_TRUE(info.open(QIODevice::ReadOnly));
    // The plain match holds as long as the temporary path has no character that a trashinfo file
    // would percent-encode.
    EXPECT_TRUE(info.readAll().contains(QFile::encodeName(Path("one.txt"))));
}

TEST_F(FileOperationTest, DeletingForGoodAsksFirst)
{
    ScriptedDialogPresenter dialogs;
    dialogs.Expect(TDialogKind::MessageDialog, "Möchten Sie diese 2 Elemente wirklich endgültig löschen?", mrNo);
    m_operation.SetOperation(Op::otDelete);
    // Without soAllowUndo and soNoConfirmation the deletion is permanent and asks first; soSilent
    // does not suppress the question.
    m_operation.SetOptions({Option::soSilent});
    m_operation.SetSourceFiles({Path("one.txt"), Path("two.txt")});
    EXPECT_FALSE(m_operation.Execute());
    EXPECT_TRUE(m_operation.OperationAborted());
    EXPECT_EQ(m_operation.LastErrorCode(), unsigned(ERROR_CANCELLED));
    EXPECT_TRUE(Exists("one.txt"));
    EXPECT_TRUE(Exists("two.txt"));
}

TEST_F(FileOperationTest, CopiesFoldersAndRenamesOnCollision)
{
    // No operation is set here, so the test also pins copying as the default.
    m_operation.SetOptions({Option::soNoConfirmation, Option::soSilent});
    m_operation.SetSourceFiles({Path("tree")});
    m_operation.SetDestination(Path("copy"));
    EXPECT_TRUE(m_operation.Execute());
    EXPECT_EQ(Read("copy/tree/a.txt"), "a");
    EXPECT_EQ(Read("copy/tree/sub/b.txt"), "b");

    Write("copy/one.txt", "old");
    // The destination "copy" still holds from the first run. With soRenameCollision the file
    // already there keeps its name and the newcomer becomes "one (2).txt".
    m_operation.SetOptions({Option::soRenameCollision, Option::soSilent});
    m_operation.SetSourceFiles({Path("one.txt")});
    EXPECT_TRUE(m_operation.Execute());
    EXPECT_EQ(Read("copy/one.txt"), "old");
    EXPECT_EQ(Read("copy/one (2).txt"), "1");
}

TEST_F(FileOperationTest, MovingIntoAMissingFolderAsksToMakeIt)
{
    ScriptedDialogPresenter dialogs;
    dialogs.Expect(TDialogKind::MessageDialog, "Der Ordner \"" + Path("neu") + "\" ist nicht vorhanden", mrYes);
    m_operation.SetOperation(Op::otMove);
    m_operation.SetOptions({Option::soSilent});
    m_operation.SetSourceFiles({Path("one.txt")});
    m_operation.SetDestination(Path("neu"));
    EXPECT_TRUE(m_operation.Execute());
    EXPECT_FALSE(Exists("one.txt"));
    EXPECT_EQ(Read("neu/one.txt"), "1");
}

TEST_F(FileOperationTest, RenamesAndAsksBeforeReplacing)
{
    m_operation.SetOperation(Op::otRename);
    m_operation.SetOptions({Option::soSilent});
    m_operation.SetSourceFiles({Path("one.txt")});
    // For a rename the destination is the file's new full path, while the copy further down names
    // the folder to copy into.
    m_operation.SetDestination(Path("eins.txt"));
    EXPECT_TRUE(m_operation.Execute());
    EXPECT_EQ(Read("eins.txt"), "1");

    // Created only after the rename, which must get by without any scripted answer.
    ScriptedDialogPresenter dialogs;
    dialogs.Expect(TDialogKind::MessageDialog, "Die Datei \"" + Path("tree/two.txt") + "\" ist bereits vorhanden",
                   mrNo);
    Write("tree/two.txt", "kept");
    m_operation.SetOperation(Op::otCopy);
    m_operation.SetSourceFiles({Path("two.txt")});
    m_operation.SetDestination(Path("tree"));
    // Refusing to replace skips that one file and still counts as success, unlike refusing a
    // deletion, which aborts the operation with ERROR_CANCELLED.
    EXPECT_TRUE(m_operation.Execute());
    EXPECT_EQ(Read("tree/two.txt"), "kept");
}

TEST_F(FileOperationTest, AnUnreadableFileFailsWhileTheOthersAreCopied)
{
    // The unprivileged run has to reach the test folder and create "out" in it, so both are opened
    // to others.
    OpenTestRootToOthers();
    ::chmod(QFile::encodeName(m_dir.path()).constData(), 0777);
    Write("secret.txt", "s");
    ASSERT_TRUE(QFile::setPermissions(Path("secret.txt"), QFile::ReadOwner | QFile::WriteOwner));
    const QString source = m_dir.path();
    const int code = RunUnprivileged([source] {
        TQevFileOperation operation;
        operation.SetOptions({Option::soNoErrorUI, Option::soSilent, Option::soNoConfirmMkDir});
        // The unreadable file comes first, so the arrival of two.txt shows that one failure does
        // not stop the rest.
        operation.SetSourceFiles({source + "/secret.txt", source + "/two.txt"});
        operation.SetDestination(source + "/out");
        const bool ok = operation.Execute();
        // -2 marks a success that must not happen and cannot be mistaken for an error code.
        return ok ? -2 : int(operation.LastErrorCode());
    });
    EXPECT_EQ(code, ERROR_ACCESS_DENIED);
    EXPECT_EQ(Read("out/two.txt"), "2");
    EXPECT_FALSE(Exists("out/secret.txt"));
}

TEST_F(FileOperationTest, NothingToDoSucceeds)
{
    m_operation.SetOperation(Op::otDelete);
    EXPECT_TRUE(m_operation.Execute());
    EXPECT_EQ(m_operation.LastErrorCode(), 0u);
}

TEST_F(FileOperationTest, MasksWithFilesOnlySkipFolders)
{
    m_operation.SetOptions({Option::soFilesOnly, Option::soNoConfirmation, Option::soSilent});
    // The mask matches a.txt and the folder sub; soFilesOnly drops sub, and with it b.txt, so
    // a.txt alone lands in "flat".
    m_operation.SetSourceFiles({Path("tree/*")});
    m_operation.SetDestination(Path("flat"));
    EXPECT_TRUE(m_operation.Execute());
    EXPECT_EQ(QDir(Path("flat")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"a.txt"});
}

} // namespace
