/*
 * Checks what EnsureFunctional does with bank data and contacts in different states of health.
 * Each test builds its folders under a temporary directory of its own, creates the adapter over
 * them and compares the answer, the reason and the files afterwards. Where the debug log matters,
 * logging is switched on before the call and the log is taken after it.
 */
#include "payments/HBCIBanking.h"

#include "framework/Qev.Debug.h"

#include "support/TestEnvironment.h"
#include "support/Unprivileged.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

class ComponentRepairTest : public ::testing::Test
{
protected:
    QString UserFolder() const { return m_dir.filePath("user"); }
    QString SystemFolder() const { return m_dir.filePath("system"); }
    QString BankingFolder() const { return UserFolder() + "/banking"; }
    QString Contacts() const { return BankingFolder() + "/contacts.json"; }
    void InstallBankFile() const
    {
        QDir().mkpath(UserFolder() + "/bankdata");
        // A failing ASSERT here leaves only this helper; the test that called it goes on.
        ASSERT_TRUE(QFile::copy(FixturePath("platform/banking/bankdata/public168.txt"),
                                UserFolder() + "/bankdata/blz_20240902.txt"));
    }
    static void Write(const QString& path, const QByteArray& text)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    static QByteArray Read(const QString& path)
    {
        QFile file(path);
        // A file that cannot be opened reads as empty, just like an empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static mode_t Mode(const QString& path)
    {
        struct stat info {};
        ::stat(QFile::encodeName(path).constData(), &info);
        // The mask drops the file type and keeps the permission bits. As the struct starts zeroed,
        // a path that stat cannot find gives 0.
        return info.st_mode & 07777;
    }

    /// What the check wrote to the debug log; the log is gone afterwards.
    static QString TakeDebugLog()
    {
        // The text has to be read before the file is removed.
        const QString log = QString::fromUtf8(Read(TDebug::GetLogFileName()));
        QFile::remove(TDebug::GetLogFileName());
        TDebug::Finalize();
        return log;
    }

    QTemporaryDir m_dir;
};

TEST_F(ComponentRepairTest, AWorkingBackEndIsLeftAsItIs)
{
    InstallBankFile();
    Write(Contacts(), "[]");
    // Kept beside the contents, because a rewrite with the same bytes would show only in the time.
    const QDateTime written = QFileInfo(Contacts()).lastModified();
    THBCIBanking banking(SystemFolder(), UserFolder());
    QString reason;
    EXPECT_TRUE(banking.EnsureFunctional(&reason));
    EXPECT_TRUE(reason.isEmpty());
    EXPECT_EQ(QFileInfo(Contacts()).lastModified(), written);
    EXPECT_EQ(Read(Contacts()), "[]");
}

TEST_F(ComponentRepairTest, WithoutBankDataItFailsAndNamesBothFolders)
{
    THBCIBanking banking(SystemFolder(), UserFolder());
    QString reason;
    TDebug::SetActive(true);
    EXPECT_FALSE(banking.EnsureFunctional(&reason));
    EXPECT_TRUE(reason.contains(SystemFolder())) << reason.toStdString();
    EXPECT_TRUE(reason.contains(UserFolder() + "/bankdata")) << reason.toStdString();
    EXPECT_TRUE(TakeDebugLog().contains("EnsureDDBACFunctional faulted with: " + reason));
}

TEST_F(ComponentRepairTest, ABankFileInstalledSinceTheFirstTryIsRead)
{
    // One adapter serves both tries, so a failure must not be remembered as the final answer.
    THBCIBanking banking(SystemFolder(), UserFolder());
    EXPECT_FALSE(banking.EnsureFunctional());
    InstallBankFile();
    EXPECT_TRUE(banking.EnsureFunctional());
}

TEST_F(ComponentRepairTest, ADamagedContactStoreIsReportedAndNeverRewritten)
{
    InstallBankFile();
    Write(Contacts(), "{ kaputt");
    THBCIBanking banking(SystemFolder(), UserFolder());
    QString reason;
    TDebug::SetActive(true);
    EXPECT_FALSE(banking.EnsureFunctional(&reason));
    EXPECT_TRUE(reason.contains(Contacts())) << reason.toStdString();
    // The damaged text must survive byte for byte; replacing it with an empty list would lose the
    // owner's contacts.
    EXPECT_EQ(Read(Contacts()), "{ kaputt");
    const QString log = TakeDebugLog();
    EXPECT_TRUE(log.contains("EnsureDDBACFunctional faulted with: ")) << log.toStdString();
    EXPECT_TRUE(log.contains(Contacts())) << log.toStdString();
}

TEST_F(ComponentRepairTest, TheOwnersRightsAreGivenBackToHisFolderAndContacts)
{
    InstallBankFile();
    OpenTestRootToOthers();
    // Qt's permission flags are hexadecimal, one digit each for owner, user, group and others;
    // 0x7777 lets everybody in and 0x6666 lets everybody read and write.
    QFile::setPermissions(m_dir.path(), QFileDevice::Permissions(0x7777));
    QFile::setPermissions(UserFolder(), QFileDevice::Permissions(0x7777));
    QFile::setPermissions(UserFolder() + "/bankdata", QFileDevice::Permissions(0x7777));
    QFile::setPermissions(UserFolder() + "/bankdata/blz_20240902.txt", QFileDevice::Permissions(0x6666));
    // The result tells which step failed: 1 the repair, 2 the folder's mode, 3 the file's mode, 4
    // the contents. Root would pass over the mode bits, so the locked files would hinder nothing.
    const int result = RunUnprivileged([&] {
        Write(Contacts(), "[]");
        ::chmod(QFile::encodeName(Contacts()).constData(), 0200);
        ::chmod(QFile::encodeName(BankingFolder()).constData(), 0500);
        // By now the contacts cannot be read (0200) and their folder takes no new file (0500).
        // They had to be written before the folder was locked.
        THBCIBanking banking(SystemFolder(), UserFolder());
        if (!banking.EnsureFunctional())
            return 1;
        if (Mode(BankingFolder()) != 0700)
            return 2;
        if (Mode(Contacts()) != 0600)
            return 3;
        return Read(Contacts()) == "[]" ? 0 : 4;
    });
    EXPECT_EQ(result, 0);
}

} // namespace
