/*
 * Zips files of a temporary folder through TFileOperation::Execute and checks the archive's
 * entries, the sources left on disk, the log and the returned code. A test writes its sources,
 * calls Zip with paths relative to that folder, and reads the outcome through Entries and LogText,
 * which open archive and log anew at each call. Zip names the same archive every time, so a second
 * call in a test meets what the first one left. Some tests step into a running operation through
 * observers set outside the fixture, which TearDown therefore clears.
 */
#include "framework/Qev.PathUtils.h"
#include "framework/Qev.UI.ProgressBar.h"
#include "framework/Qev.ZipUtils.h"
#include "framework/shell/Qev.FileOperations.h"
#include "framework/shell/Qev.FileOperations_p.h"
#include "platform/rtl/ErrorCodes.h"
#include "support/Unprivileged.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QWidget>

#include "FileTreeTest.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zip.h>

namespace {

using Flag = TFileOperationFlag;
using Type = TFileOperationType;

class FileOperationZipTest : public FileTreeTest
{
protected:
    void TearDown() override
    {
        // One test's observer captures local variables by reference; left in place, it would be
        // called by a later zip after those variables are gone.
        FileOperations::SetZipProgressObserver({});
        TFileOperation::SetProgressDialogObserver({});
    }

    int Zip(const QStringList& sources, TFileOperationFlags flags, TFileOperationErrorMap* errors = nullptr)
    {
        TQevFileOperationPathList list;
        for (const QString& source : sources)
            list.Add(Path(source));
        // The archive is named without its extension, yet the tests read "archive.zip".
        // fofCreateDestination is added each time because "out" is usually missing at the first
        // call.
        return TFileOperation::Execute(&list, Path("out/archive"), errors, 0, nullptr, Path("zip.log"), {},
                                       flags + TFileOperationFlags{Flag::fofCreateDestination}, Type::foZip);
    }
    QMap<QString, quint64> Entries() const
    {
        // Keyed by name, so two entries of the same name would show as one.
        QMap<QString, quint64> entries;
        for (const TZipFileEntry& entry : ListZipFiles(Path("out/archive.zip")))
            entries.insert(entry.StoredName, entry.Size);
        return entries;
    }
    QString LogText() const
    {
        QFile file(Path("zip.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

};

TEST_F(FileOperationZipTest, AFolderIsZippedByFileNamesAndItsFilesAreDeleted)
{
    Write("tree/a.txt", "aaa");
    Write("tree/sub/b.txt", "bb");
    EXPECT_EQ(Zip({"tree"}, {Flag::fofSilent, Flag::fofDeleteEmptyFolders}), 0);
    // Without fofPreserveDirStructure only the file name is stored, so tree/sub/b.txt becomes
    // "b.txt".
    EXPECT_EQ(Entries(), (QMap<QString, quint64>{{"a.txt", 3}, {"b.txt", 2}}));
    EXPECT_FALSE(Exists("tree"));
    EXPECT_TRUE(LogText().contains(QStringLiteral("\"%1\"").arg(Path("tree/sub/b.txt"))));
    EXPECT_TRUE(LogText().contains("Affected Files: 2 | Failed Files: 0 | Invalid Files: 0"));
}

TEST_F(FileOperationZipTest, WithItsStructureEntriesKeepTheirPathsBelowTheRoot)
{
    Write("tree/a.txt", "aaa");
    Write("tree/sub/b.txt", "bb");
    EXPECT_EQ(Zip({"tree"}, {Flag::fofSilent, Flag::fofPreserveDirStructure}), 0);
    // The stored names carry the full path of the source and not just the part below "tree".
    EXPECT_EQ(Entries(), (QMap<QString, quint64>{{RemoveDriveFromPath(Path("tree/a.txt")), 3},
                                                 {RemoveDriveFromPath(Path("tree/sub/b.txt")), 2}}));
    EXPECT_FALSE(Exists("tree/a.txt"));
    EXPECT_TRUE(Exists("tree/sub"));
}

TEST_F(FileOperationZipTest, AnEqualEntryOfAnExistingArchiveIsRenamedWithTheDate)
{
    Write("a.txt", "first");
    ASSERT_EQ(Zip({"a.txt"}, {Flag::fofSilent}), 0);
    // The first run deleted a.txt after zipping it, so it is written again. The lengths tell the
    // two entries apart: "first" has 5 bytes, "second!" has 7.
    Write("a.txt", "second!");
    ASSERT_EQ(Zip({"a.txt"}, {Flag::fofSilent, Flag::fofRenameExisting}), 0);
    const QMap<QString, quint64> entries = Entries();
    ASSERT_EQ(entries.size(), 2);
    // The new file gets the plain name; it is the older entry that is renamed.
    EXPECT_EQ(entries.value("a.txt"), 7u);
    const QString renamed = entries.firstKey() == "a.txt" ? entries.lastKey() : entries.firstKey();
    EXPECT_TRUE(QRegularExpression(R"(^a \(\d\d-\d\d-\d\d \d\d-\d\d-\d\d\)\.txt$)").match(renamed).hasMatch())
        << renamed.toStdString();
    EXPECT_EQ(entries.value(renamed), 5u);
}

TEST_F(FileOperationZipTest, CancellingTheProgressKeepsTheOldArchiveAndEverySource)
{
    Write("old.txt", "old");
    ASSERT_EQ(Zip({"old.txt"}, {Flag::fofSilent}), 0);
    const QByteArray before = [&] {
        QFile file(Path("out/archive.zip"));
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    Write("tree/a.txt", QByteArray(200000, 'a'));
    Write("tree/b.txt", QByteArray(200000, 'b'));
    // Closing the dialog's window stands for the user's cancel. The zip below leaves out fofSilent
    // so that there is a dialog to close.
    TFileOperation::SetProgressDialogObserver([](TWinProgressDialog& dialog) { dialog.Window()->close(); });
    EXPECT_EQ(Zip({"tree"}, {Flag::fofNoConfirmations}), ERROR_CANCELLED);
    QFile file(Path("out/archive.zip"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Compared byte for byte, so even a rewrite with the same entries would fail.
    EXPECT_EQ(file.readAll(), before);
    EXPECT_TRUE(Exists("tree/a.txt") && Exists("tree/b.txt"));
    EXPECT_TRUE(LogText().contains("User canceled operation"));
    EXPECT_TRUE(LogText().contains("File operation canceled by user at "));
}

TEST_F(FileOperationZipTest, AFileThatArrivesWhileTheArchiveIsWrittenSurvives)
{
    Write("tree/a.txt", QByteArray(100000, 'a'));
    bool written = false;
    // Adds a file to the source folder at the first progress call, when zipping is already under
    // way; the flag keeps later calls from writing it again.
    FileOperations::SetZipProgressObserver([&](int) {
        if (!written)
            Write("tree/late.txt", "late");
        written = true;
    });
    EXPECT_EQ(Zip({"tree"}, {Flag::fofSilent, Flag::fofDeleteEmptyFolders}), 0);
    // Had the observer not been called, the checks on late.txt would say nothing about a late
    // arrival.
    EXPECT_TRUE(written);
    EXPECT_EQ(Entries().keys(), QStringList{"a.txt"});
    EXPECT_FALSE(Exists("tree/a.txt"));
    // Although empty folders are to be deleted, "tree" stays because this file is still in it.
    EXPECT_TRUE(Exists("tree/late.txt"));
}

TEST_F(FileOperationZipTest, ASecondFileOfTheSameNameStaysAndFailsWith183)
{
    Write("one/a.txt", "1");
    Write("two/a.txt", "22");
    TFileOperationErrorMap errors;
    // Both sources would be stored as "a.txt". The first one given wins; the second is neither
    // stored nor deleted, and its error becomes the result.
    EXPECT_EQ(Zip({"one/a.txt", "two/a.txt"}, {Flag::fofSilent}, &errors), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(Entries(), (QMap<QString, quint64>{{"a.txt", 1}}));
    EXPECT_FALSE(Exists("one/a.txt"));
    EXPECT_TRUE(Exists("two/a.txt"));
    EXPECT_EQ(errors, (TFileOperationErrorMap{{Path("two/a.txt"), 183}}));
}

TEST_F(FileOperationZipTest, AnArchiveThatCannotBeWrittenDeletesNothing)
{
    Write("a.txt", "a");
    // "out" is made beforehand and set to 0555, so no archive can be created in it. The folder
    // above is 0777, so the unprivileged user could delete a.txt; its survival is thus the
    // engine's doing and not that of the permissions.
    QDir().mkpath(Path("out"));
    ::chmod(QFile::encodeName(Path("out")).constData(), 0555);
    ::chmod(QFile::encodeName(m_dir.path()).constData(), 0777);
    OpenTestRootToOthers();
    const int outcome = RunUnprivileged([&] {
        const int result = Zip({"a.txt"}, {Flag::fofSilent});
        // Each failure has its own bit: 1 for a wrong result, 2 for a lost source, 4 for an
        // archive that exists. An outcome of 3 would mean a wrong code and a deleted source.
        return (result == ERROR_ACCESS_DENIED ? 0 : 1) | (QFileInfo::exists(Path("a.txt")) ? 0 : 2)
            | (QFileInfo::exists(Path("out/archive.zip")) ? 4 : 0);
    });
    EXPECT_EQ(outcome, 0);
}

} // namespace
