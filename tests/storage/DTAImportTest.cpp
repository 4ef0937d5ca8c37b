/*
 * Checks how DTAUS payment files are recognised, imported and refused. Apart from the file type
 * test and the last one, the tests pass a sample, a patched copy or a freshly written file to
 * ImportDta, which runs Prepare and Import and gathers error text, control sum and handed-on
 * records in a DtaRun. Samples are only read; tests that need other bytes patch them in memory and
 * write a new test file.
 */
#include "ImportTestSupport.h"

#include "payments/QevDTA.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

QString Sample(const QString& relative)
{
    return TestDataPath(QStringLiteral("dtaus-samples/") + relative);
}

QByteArray SampleBytes(const QString& relative)
{
    QFile file(Sample(relative));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

struct FileTypeCase
{
    const char* why;
    QString name;
    QByteArray bytes;
    TFileFilters expected;
};

TEST(ImportFileType, DtausIsKnownByItsFirstFiveBytes)
{
    // Five rows share these bytes, so a different result among them can only come from the name:
    // ffCsv for .csv, ffText for the other four.
    const QByteArray king = SampleBytes(QStringLiteral("king_dtaus/king_LK_six_bookings.dta"));
    // The .accdb and .xlsx rows have no content, so the extension alone must decide them. For .dta
    // it is not enough: the tape format row stays ffUndefined.
    const FileTypeCase cases[] = {
        {"king file as .txt", "a.txt", king, TFileFilters::ffText},
        {"king file as .dta", "a.dta", king, TFileFilters::ffText},
        {"upper-case name", "DTAUS0.TXT", king, TFileFilters::ffText},
        {"a .csv is never DTAUS", "a.csv", king, TFileFilters::ffCsv},
        {"tape format", "t.dta", SampleBytes("jdtaus/dtaus_illegal_create_date_with_legal_transaction"), TFileFilters::ffUndefined},
        {"empty blocks", "e.txt", SampleBytes("jdtaus/empty_256"), TFileFilters::ffCsv},
        {"Access file", "x.mdb", "Standard Jet DB", TFileFilters::ffAccess},
        {"new Access file", "x.accdb", "", TFileFilters::ffAccess},
        {"no extension, no header", "noext", "hello", TFileFilters::ffUndefined},
        {"no extension, DTAUS header", "noext2", king, TFileFilters::ffText},
        {"a spreadsheet", "x.xlsx", "", TFileFilters::ffExcel},
    };
    for (const FileTypeCase& c : cases)
        EXPECT_EQ(TImportFile::GetFileType(WriteTestFile(c.name, c.bytes)), c.expected) << c.why;
}

struct DtaRecord
{
    QString name;
    double amount;
    TTransactionType type;
    bool debitOrder;
    QStringList purposes;
};

struct DtaRun
{
    QString error;
    std::vector<DtaRecord> records;
    double controlSum = 0.0;
    int count = 0;
};

// Runs a whole import and keeps an EImportException as text, so that a test can check message and
// records together. Records handed on before a failure stay in the result, which lets a test prove
// that there were none.
DtaRun ImportDta(const QString& path, TTransactionType defaultType = TTransactionType::ttTransaction)
{
    TDTAFileImporter importer(nullptr, defaultType, path);
    importer.SetImportFields(PlainFields(1));
    DtaRun run;
    importer.OnTransaction = [&](TTransaction& record) {
        run.records.push_back({record.RecipientAccount->OwnerName, record.Amount, record.TransactionType,
                               record.Abbuchungsauftrag, record.Purposes});
    };
    try {
        importer.Prepare();
        importer.Import();
    } catch (const EImportException& failure) {
        run.error = failure.Message();
    }
    run.controlSum = importer.ControlSum();
    run.count = importer.TransactionCount();
    return run;
}

struct SampleCase
{
    const char* file;
    int records;
    double sum;
};

TEST(DTAImport, ReadableSamplesGiveEveryRecord)
{
    const SampleCase cases[] = {
        {"pear-Payment_DTA/testParserBasicCredit.dta", 2, 1556.46},
        {"pear-Payment_DTA/testParserBasicDebit.dta", 2, 1556.46},
        {"king_dtaus/king_LK_six_bookings.dta", 6, 1321.50},
        {"jdtaus/dtaus0_valid_header_checksum_and_transaction_ext", 1, 777777777.77},
        {"pear-Payment_DTA/testParserInvalidERecord.dta", 1, 1234.56},
        {"mikezter_dtaus/mikezter_lastschrift_long_name_2ext.dta", 1, 123.99},
        {"pear-Payment_DTA/generated/testParserCExtensions_15.fixture.dta", 1, 1234.56},
    };
    for (const SampleCase& c : cases) {
        const DtaRun run = ImportDta(Sample(c.file));
        EXPECT_TRUE(run.error.isEmpty()) << c.file << ": " << run.error.toStdString();
        EXPECT_EQ(int(run.records.size()), c.records) << c.file;
        // The sum is a double, so it is compared with a tolerance well below one cent.
        EXPECT_NEAR(run.controlSum, c.sum, 0.001) << c.file;
    }
}

TEST(DTAImport, DinCharactersBecomeUmlauts)
{
    const DtaRun run = ImportDta(Sample("jdtaus/dtaus0_valid_header_checksum_and_transaction"));
    ASSERT_EQ(run.records.size(), 1u);
    EXPECT_TRUE((run.records[0].name + run.records[0].purposes.join(QString())).contains(QStringLiteral("ÄÖÜß")));
}

// Both files give ttDirectDebit and differ only in the flag: the sample must leave debitOrder
// false, while a file written with SetAbbuchungsauftrag(true) must come back with it true.
TEST(DTAImport, DebitKeysDecideTheDebitOrderFlag)
{
    const DtaRun plain = ImportDta(Sample("mikezter_dtaus/mikezter_lastschrift_test_to_dta.dta"));
    ASSERT_EQ(plain.records.size(), 1u);
    EXPECT_EQ(plain.records[0].type, TTransactionType::ttDirectDebit);
    EXPECT_FALSE(plain.records[0].debitOrder);

    TQevDTA writer;
    writer.SetAuftraggeberName(QStringLiteral("Velmo"));
    writer.SetAuftraggeberBLZ(37040044);
    writer.SetAuftraggeberKontoNr(532013000);
    writer.SetLastschriften(true);
    writer.SetAbbuchungsauftrag(true);
    QDir().mkpath(TestEnvironment::Root() + QStringLiteral("/dta"));
    writer.SetPath(TestEnvironment::Root() + QStringLiteral("/dta"));
    writer.FileName = QStringLiteral("DTAUS0.TXT");
    writer.Start();
    QStringList purposes{QStringLiteral("Beitrag")};
    writer.Buchung(QStringLiteral("Zahler"), 1234567890, 37040044, 12.5, purposes);
    writer.Finish();
    const DtaRun order = ImportDta(writer.Path() + writer.FileName);
    ASSERT_TRUE(order.error.isEmpty()) << order.error.toStdString();
    ASSERT_EQ(order.records.size(), 1u);
    EXPECT_EQ(order.records[0].type, TTransactionType::ttDirectDebit);
    EXPECT_TRUE(order.records[0].debitOrder);
}

TEST(DTAImport, AnUnknownKeyInACreditFileGivesTheDefaultType)
{
    QByteArray bytes = SampleBytes("pear-Payment_DTA/testParserBasicCredit.dta");
    // The key of the first C record sits at offset 44 of the record.
    const int key = 128 + 44;
    // Guards the offset: in a changed sample the patch would hit other bytes and the test would
    // prove nothing.
    ASSERT_EQ(bytes.mid(key, 5), "51000");
    // The new key is as long as the old one, so later records keep their places, and the amounts
    // still match the sum in the E record.
    bytes.replace(key, 5, "99000");
    const DtaRun run = ImportDta(WriteTestFile("unknownkey.dta", bytes));
    ASSERT_EQ(run.records.size(), 2u);
    EXPECT_EQ(run.records[0].type, TTransactionType::ttTransaction);
}

// ImportDta would keep a record passed to OnTransaction before the error, so an empty list shows
// that the importer found the fault before it handed on the first booking.
TEST(DTAImport, AFailingRecordLeavesNothingHandedOn)
{
    const char* files[] = {"pear-Payment_DTA/testParserWrongCType.dta", "pear-Payment_DTA/testParserCExtensions_16_Fail.dta",
                           "jdtaus/illegal_file_length", "jdtaus/illegal_file_length_2", "jdtaus/empty_256_3",
                           // The E record or a C record's length disagrees with the records: refused whole.
                           "pear-Payment_DTA/testParserInvalidRecordLengthC.dta",
                           "pear-Payment_DTA/testParserWrongCheckAccounts.dta", "pear-Payment_DTA/testParserWrongCLength.dta",
                           "pear-Payment_DTA/testParserWrongCheckCount.dta"};
    for (const char* file : files) {
        const DtaRun run = ImportDta(Sample(file));
        EXPECT_TRUE(run.error.contains(QLatin1String("DTA-Format"))) << file << ": " << run.error.toStdString();
        EXPECT_TRUE(run.records.empty()) << file;
    }
}

TEST(DTAImport, AnAmountNoPaymentCarriesRefusesTheFileNamingTheBooking)
{
    // The amount of the second C record (after a first one of two 128-byte parts).
    const QByteArray bytes = SampleBytes("pear-Payment_DTA/testParserBasicCredit.dta");
    // The A record takes 128 bytes and the first C record 256, so the second C record starts at
    // 384 and its amount at 384 + 79 = 463. The 11 digits count cents: 00000032190 is 321.90.
    const int amount = 128 + 256 + 79;
    ASSERT_EQ(bytes.mid(amount, 11), "00000032190");
    const struct
    {
        QByteArray field;
        QString error; // "" when imported
    } cases[] = {
        {"00000000001", {}},
        {"00000000000", QStringLiteral("Buchung 2 (FRANZ MUELLER): Der Betrag ist 0,00.")},
        {"-0000001000", QStringLiteral("Fehler beim Konvertieren des Betrages.")},
        {"00000000A10", QStringLiteral("Fehler beim Konvertieren des Betrages.")},
    };
    for (const auto& c : cases) {
        QByteArray patched = bytes;
        patched.replace(amount, 11, c.field);
        // The E record's sum follows a readable amount, so that only the amount is at stake.
        bool digits = false;
        // Field 00000000001 gives 123456 + 1 = 123457 cents, written as 0000000123457 at 640 + 64
        // = 704; the E record starts at 640, after the second C record. The negative field parses
        // as -1000 and the one with a letter does not parse, so both keep the old sum and must
        // fail on the amount itself.
        const qint64 cents = c.field.toLongLong(&digits);
        if (digits && cents >= 0)
            patched.replace(640 + 64, 13, QByteArray::number(123456 + cents).rightJustified(13, '0'));
        const DtaRun run = ImportDta(WriteTestFile("betrag.dta", patched));
        EXPECT_TRUE(c.error.isEmpty() ? run.error.isEmpty() : run.error.contains(c.error))
            << c.field.constData() << ": " << run.error.toStdString();
        // A bad second booking must also hold back the good first one, hence 0 and not 1. The
        // assertion ends the test on a mismatch, because records[1] is read next.
        ASSERT_EQ(run.records.size(), c.error.isEmpty() ? 2u : 0u) << c.field.constData();
        if (c.error.isEmpty()) {
            EXPECT_DOUBLE_EQ(run.records[1].amount, 0.01);
        }
    }
}

TEST(DTAImport, ANonDtausFileIsRefusedAsPredictable)
{
    TDTAFileImporter importer(nullptr, TTransactionType::ttTransaction, WriteTestFile("plain.txt", "Name;Betrag\r\n"));
    importer.SetImportFields(PlainFields(1));
    // ImportDta would keep only the message and lose the exception's type, so the importer is used
    // directly. Prepare must already refuse the file, without a call of Import.
    EXPECT_THROW(importer.Prepare(), EImportPredictableException);
}

} // namespace
