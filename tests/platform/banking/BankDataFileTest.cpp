/*
 * Pins down the two things BankDataFile offers: parse, which turns the bytes of a bank-code file
 * into entries or throws BankDataFileError, and candidates, which finds such files in two folders.
 * The parse tests feed it fixture files or records cut from them. The candidates tests work on
 * empty files in a temporary folder, so only file names and folders can decide the outcome.
 */
#include "platform/banking/BankDataFile.h"

#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A file that can't be opened is recorded as a failure and yields an empty array, so the calling
// test runs on and fails at its own checks too.
QByteArray fixture(const QString& name)
{
    QFile file(FixturePath(QStringLiteral("platform/banking/bankdata/") + name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

// The folder is made first because opening a QFile for writing doesn't create missing folders. The
// ASSERT leaves only this function, not the test that called it.
void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

TEST(BankDataFileTest, ReadsThePublicRecordsAsLatin1WithoutIbanRule)
{
    const auto entries = BankDataFile::parse(fixture(QStringLiteral("public168.txt")));
    ASSERT_EQ(entries.size(), 8u);
    const BankEntry& main = entries[4];
    EXPECT_EQ(main.blz, QStringLiteral("37040044"));
    EXPECT_TRUE(main.mainEntry);
    EXPECT_EQ(main.name, QStringLiteral("Commerzbank"));
    EXPECT_EQ(main.postCode, QStringLiteral("50447"));
    EXPECT_EQ(main.city, QStringLiteral("Köln"));
    EXPECT_EQ(main.shortName, QStringLiteral("Commerzbank Köln"));
    EXPECT_EQ(main.pan, QStringLiteral("24370"));
    EXPECT_EQ(main.bic, QStringLiteral("COBADEFFXXX"));
    EXPECT_EQ(main.checkMethod, QStringLiteral("13"));
    EXPECT_EQ(main.recordNumber, QStringLiteral("000005"));
    EXPECT_EQ(main.changeFlag, QStringLiteral("U"));
    EXPECT_FALSE(main.deletionFlagged);
    EXPECT_EQ(main.ibanRule, QString());
    EXPECT_FALSE(entries[5].mainEntry);
    EXPECT_EQ(entries[5].city, QStringLiteral("Bergisch Gladbach"));
    // The record flagged for deletion names its successor by bank code, here the one of
    // entries[4].
    EXPECT_TRUE(entries[3].deletionFlagged);
    EXPECT_EQ(entries[3].successor, QStringLiteral("37040044"));
}

TEST(BankDataFileTest, ReadsTheIbanRuleOfTheExtendedRecords)
{
    const auto entries = BankDataFile::parse(fixture(QStringLiteral("extended174.txt")));
    ASSERT_EQ(entries.size(), 8u);
    // These records are 174 characters long: the 168 of the public layout, then six for the IBAN
    // rule.
    EXPECT_EQ(entries[4].ibanRule, QStringLiteral("000500"));
    EXPECT_EQ(entries[0].ibanRule, QStringLiteral("000000"));
    EXPECT_EQ(entries[4].name, QStringLiteral("Commerzbank"));
}

TEST(BankDataFileTest, RefusesWhatIsNoBankCodeFile)
{
    const QByteArray record = fixture(QStringLiteral("public168.txt")).left(168);
    // Each case breaks one rule on otherwise good input: 167 characters instead of 168, a record
    // of 168 followed by one of 174, or the character after the eight-digit bank code replaced by
    // 3.
    const struct
    {
        QByteArray content;
        const char* why;
    } cases[] = {
        {{}, "no records"},
        {record.left(167) + "\r\n", "record one character short"},
        {record + "\r\n" + record + "XXXXXX\r\n", "record lengths differ"},
        {fixture(QStringLiteral("corrupt.txt")), "a letter in the bank code"},
        {record.left(8) + "3" + record.mid(9) + "\r\n", "feature neither 1 nor 2"},
    };
    for (const auto& c : cases)
        EXPECT_THROW(BankDataFile::parse(c.content), BankDataFileError) << c.why;
}

TEST(BankDataFileTest, AcceptsLineFeedsAndAMissingLastLineEnd)
{
    const QByteArray record = fixture(QStringLiteral("public168.txt")).left(168);
    // 168 + 1 + 168 characters with a bare line feed between the records and nothing after the
    // last still make two entries.
    EXPECT_EQ(BankDataFile::parse(record + "\n" + record).size(), 2u);
}

TEST(BankDataFileTest, CandidatesComeNewestFirstAndTheUsersFileFirstOnEqualDates)
{
    QTemporaryDir dir;
    const QString system = dir.filePath(QStringLiteral("system"));
    const QString user = dir.filePath(QStringLiteral("user"));
    // Only four of the seven names qualify. 20241399 has month 13 and day 99, "latest" is no date,
    // and bankdata_20250101.txt lacks the blz_ prefix, though its date would be the newest.
    for (const QString& path : {system + "/blz_20200420.txt", system + "/blz_20240902.txt",
                                user + "/blz_20240902.txt", user + "/blz_20230101.txt",
                                user + "/blz_20241399.txt", user + "/blz_latest.txt",
                                user + "/bankdata_20250101.txt"})
        touch(path);

    QStringList order;
    // The temporary folder's name differs from run to run, so paths are compared relative to it.
    for (const auto& candidate : BankDataFile::candidates(system, user))
        order << QDir(dir.path()).relativeFilePath(candidate.path);
    EXPECT_EQ(order, (QStringList{"user/blz_20240902.txt", "system/blz_20240902.txt",
                                  "user/blz_20230101.txt", "system/blz_20200420.txt"}));
}

TEST(BankDataFileTest, MissingFoldersGiveNoCandidates)
{
    // Neither a folder that doesn't exist nor an empty folder name is an error.
    EXPECT_TRUE(BankDataFile::candidates(TestEnvironment::Root() + "/none", QString()).empty());
}

} // namespace
