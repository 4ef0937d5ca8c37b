/*
 * Runs TQevDTA's import over stored sample files and over files it has just written, and checks
 * the payments delivered, the header values and the exact German error texts. Read() points the
 * reader at a file, collects the payments through a callback and turns an EDTAException into text,
 * so a result can hold both an error and the payments delivered before it. Tests that need changed
 * bytes patch a valid file at fixed offsets in its 128-byte blocks and read it again. Tests that
 * look at a date falling back to today set the clock by hand.
 */
#include "payments/QevDTA.h"

#include "platform/clock/Clock.h"
#include "support/CaseName.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// The arguments of one OnExtendedDTAImport call. Read() fills it by position, so the fields must
// keep the callback's order. Account numbers need 64 bits: 3503007767 in the samples is above
// 2147483647.
struct ReadPayment
{
    QString name;
    qint64 konto = 0;
    qint64 blz = 0;
    double amount = 0;
    QString ownName;
    qint64 ownKonto = 0;
    qint64 ownBlz = 0;
    QStringList lines;
    bool debitOrder = false;
    QString key;
};

struct ReadResult
{
    QString error; // the EDTAException's message, "" when none
    QList<ReadPayment> payments;
};

ReadResult Read(TQevDTA& dta, const QString& path)
{
    ReadResult result;
    const QFileInfo file(path);
    dta.SetPath(file.absolutePath());
    dta.FileName = file.fileName();
    // The callback writes to the local result, so it is meant for the import of this call alone;
    // the next Read() on the same reader installs its own.
    dta.OnExtendedDTAImport = [&result](const QString& name, qint64 konto, qint64 blz, double amount,
                                        const QString& ownName, qint64 ownKonto, qint64 ownBlz,
                                        const QStringList& lines, bool debitOrder, const QString& key) {
        result.payments << ReadPayment{name, konto, blz, amount, ownName, ownKonto, ownBlz, lines, debitOrder, key};
    };
    try {
        // PrepareImport() comes before Import(). Only EDTAException becomes text here; an
        // exception of another type passes through and fails the test.
        dta.PrepareImport();
        dta.Import();
    } catch (const EDTAException& e) {
        result.error = e.Message();
    }
    return result;
}

// Uses a reader of its own that is gone on return, so tests that ask for header values such as
// FileDate() afterwards call Read() with their own reader instead.
ReadResult ReadSample(const QString& relative, bool validate = true)
{
    TQevDTA dta;
    dta.SetValidateData(validate);
    return Read(dta, TestDataPath("dtaus-samples/" + relative));
}

const QString kBankCode = QStringLiteral("Datei entspricht nicht dem DTA-Format.\r\nFehler beim Konvertieren einer Bankleitzahl.");
const QString kCHeader = QStringLiteral("Datei entspricht nicht dem DTA-Format.\r\nFehler beim Einlesen eines C-Datensatz-Headers");
const QString kStart = QStringLiteral("Dateianfang entspricht nicht dem DTA-Format.");
// Has to stand above kNoERecord and kExtensions, which are built from it: objects at namespace
// scope in one file are initialized in the order of their definition.
const QString kFormat = QStringLiteral("Datei entspricht nicht dem DTA-Format.\r\n");
const QString kNoERecord = kFormat + QStringLiteral("Der E-Satz fehlt am Dateiende: die Datei ist unvollständig oder beschädigt.");
const QString kExtensions = kFormat + QStringLiteral("Fehler beim Konvertieren der Erweiterungen-Anzahl.");

struct SampleCase
{
    const char* file;
    QString error;
    // Payments handed to the callback, counted even when the import ends in an error.
    int delivered;
};

// GoogleTest finds this function through the argument's namespace and shows a case as its file
// path instead of dumping the bytes of the struct.
void PrintTo(const SampleCase& c, std::ostream* os)
{
    *os << c.file;
}

class DTASampleTest : public ::testing::TestWithParam<SampleCase> {};

TEST_P(DTASampleTest, ReadsWithTheOutcomeOfTheFormat)
{
    // Some samples have no usable date and fall back to today, so the day is pinned.
    ManualClock clock(QDateTime(QDate(2026, 3, 2), QTime(9, 0)));
    ClockGuard guard(clock);
    const ReadResult result = ReadSample(QString::fromLatin1(GetParam().file));
    EXPECT_EQ(result.error, GetParam().error);
    EXPECT_EQ(result.payments.size(), GetParam().delivered);
}

// The delivered count shows when a check runs. A missing E record is found before any payment goes
// out (0), a wrong C record length when that record's turn comes (1 if it is the second), and a
// wrong count or sum in the E record after the payments were delivered (2). A C record has 187
// bytes plus 29 for each extension, so 15 extensions make 187 + 435 = 622 and a stated 0620 is
// refused. A header and E record with no payment between them are accepted.
INSTANTIATE_TEST_SUITE_P(Samples, DTASampleTest, ::testing::Values(
    SampleCase{"pear-Payment_DTA/testParserBasicCredit.dta", "", 2},
    SampleCase{"pear-Payment_DTA/testParserBasicDebit.dta", "", 2},
    SampleCase{"pear-Payment_DTA/testParser8BitString.dta", "", 2},
    SampleCase{"jdtaus/dtaus0_valid_header_checksum_and_transaction", "", 1},
    SampleCase{"jdtaus/dtaus0_valid_header_checksum_and_transaction_ext", "", 1},
    SampleCase{"jdtaus/dtaus0_valid_header_and_checksum", "", 0},
    SampleCase{"king_dtaus/king_LK_long_sender_name.dta", "", 1},
    SampleCase{"mikezter_dtaus/mikezter_lastschrift_long_name_2ext.dta", "", 1},
    SampleCase{"jdtaus/empty_256", kStart, 0},
    SampleCase{"jdtaus/dtaus0_missing_header_legal_transaction_and_checksum", kStart, 0},
    SampleCase{"jdtaus/dtaus0_legal_checksum_standalone", kStart, 0},
    SampleCase{"jdtaus/illegal_file_length_2", kBankCode, 0},
    SampleCase{"jdtaus/dtaus0_valid_header_checksum_illegal_format_transaction", kBankCode, 0},
    SampleCase{"jdtaus/dtaus0_illegal_format_header",
               "Datei entspricht nicht dem DTA-Format.\r\nFehler beim Konvertieren eines Datums.", 0},
    SampleCase{"jdtaus/dtaus0_legal_header_and_transaction_but_missing_checksum", kNoERecord, 0},
    SampleCase{"pear-Payment_DTA/testParserWrongLength.dta", kFormat + "Nach dem E-Satz folgen weitere Daten.", 0},
    SampleCase{"pear-Payment_DTA/testParserInvalidRecordLengthE.dta", kNoERecord, 0},
    SampleCase{"pear-Payment_DTA/testParserInvalidRecordLengthNonNumeric.dta", kNoERecord, 0},
    SampleCase{"pear-Payment_DTA/testParserWrongCType.dta", kCHeader, 1},
    SampleCase{"pear-Payment_DTA/testParserCExtensions_16_Fail.dta", kExtensions, 0},
    SampleCase{"pear-Payment_DTA/testParserSkipInvalidCRecord.dta", kBankCode, 0},
    // The E record's count and sums and each C record's length are checked; text keys are not.
    SampleCase{"pear-Payment_DTA/testParserWrongCheckCount.dta",
               kFormat + "Die Anzahl der C-Sätze im E-Satz (3) stimmt nicht mit den C-Sätzen der Datei überein (2).", 2},
    SampleCase{"pear-Payment_DTA/testParserWrongCheckAccounts.dta",
               kFormat + "Die Summe der Kontonummern im E-Satz (27159000) stimmt nicht mit den C-Sätzen der Datei überein "
                         "(27158000).", 2},
    SampleCase{"pear-Payment_DTA/testParserWrongCheckBLZs.dta",
               kFormat + "Die Summe der Bankleitzahlen im E-Satz (66668887) stimmt nicht mit den C-Sätzen der Datei "
                         "überein (66668888).", 2},
    SampleCase{"pear-Payment_DTA/testParserWrongCheckAmounts.dta",
               kFormat + "Die Summe der Beträge im E-Satz (556,46) stimmt nicht mit den C-Sätzen der Datei überein "
                         "(1.556,46).", 2},
    SampleCase{"pear-Payment_DTA/testParserInvalidERecord.dta", "", 1},
    SampleCase{"pear-Payment_DTA/testParserWrongCLength.dta",
               kFormat + "Die Satzlänge \"0188\" des C-Satzes 2 stimmt nicht mit seinem Inhalt überein (187 Bytes mit 0 "
                         "Erweiterungen).", 1},
    SampleCase{"pear-Payment_DTA/testParserInvalidRecordLengthC.dta",
               kFormat + "Die Satzlänge \"0620\" des C-Satzes 1 stimmt nicht mit seinem Inhalt überein (622 Bytes mit 15 "
                         "Erweiterungen).", 0},
    SampleCase{"jdtaus/dtaus0_illegal_create_date_with_legal_transaction", "", 1}), NamedByPrint());

TEST(DTAReaderTest, ReadsTheFieldsOfACreditFile)
{
    TQevDTA dta;
    const ReadResult result = Read(dta, TestDataPath("dtaus-samples/pear-Payment_DTA/testParserBasicCredit.dta"));
    ASSERT_EQ(result.payments.size(), 2);
    const ReadPayment& first = result.payments[0];
    EXPECT_EQ(first.name, QStringLiteral("FRANZ MUELLER"));
    EXPECT_EQ(first.konto, 13579000);
    EXPECT_EQ(first.blz, 33334444);
    EXPECT_DOUBLE_EQ(first.amount, 1234.56);
    EXPECT_EQ(first.ownName, QStringLiteral("SENDERS NAME"));
    EXPECT_EQ(first.ownBlz, 16050000);
    EXPECT_EQ(first.ownKonto, 3503007767);
    EXPECT_EQ(first.lines, QStringList{"TEST-VERWENDUNGSZWECK"});
    EXPECT_EQ(first.key, QStringLiteral("51000"));
    EXPECT_FALSE(first.debitOrder);
    // Unlike debitOrder, which comes with each payment, Lastschriften() speaks for the file as a
    // whole. The header values and totals stay on the reader after the import.
    EXPECT_FALSE(dta.Lastschriften());
    EXPECT_EQ(dta.AuftraggeberName(), QStringLiteral("SENDERS NAME"));
    EXPECT_EQ(dta.FileDate(), QDate(2010, 8, 30));
    EXPECT_EQ(dta.Count(), 2);
    EXPECT_DOUBLE_EQ(dta.SumBetrag(), 1556.46);
}

TEST(DTAReaderTest, ReadsDebitOrdersFromTheirKey)
{
    const ReadResult result = ReadSample("pear-Payment_DTA/testParserBasicDebit.dta");
    ASSERT_FALSE(result.payments.isEmpty());
    EXPECT_EQ(result.payments[0].key, QStringLiteral("04000"));
    // The flag goes with the key: 04000 sets it, while the 51000 of the credit file leaves it
    // false.
    EXPECT_TRUE(result.payments[0].debitOrder);
}

TEST(DTAReaderTest, DecodesBothUmlautConventionsAndDropsForeignCharactersOnlyWhileValidating)
{
    const ReadResult validated = ReadSample("pear-Payment_DTA/testParser8BitString.dta", true);
    ASSERT_EQ(validated.payments.size(), 2);
    EXPECT_EQ(validated.payments[0].name, QStringLiteral("FRANZ MÜLLER"));
    // This name differs from the AuftraggeberName() of the same file, which holds ë and ñ, so the
    // two are read from separate fields.
    EXPECT_EQ(validated.payments[0].ownName, QStringLiteral("SENDERS NAME"));
    TQevDTA lenient;
    lenient.SetValidateData(false);
    Read(lenient, TestDataPath("dtaus-samples/pear-Payment_DTA/testParser8BitString.dta"));
    EXPECT_EQ(lenient.AuftraggeberName(), QStringLiteral("SëNDERS ñAME"));
    // Validation is on by default: without a call to SetValidateData the ë and ñ are removed and
    // their neighbours close up, so SëNDERS ñAME becomes SNDERS AME.
    TQevDTA strict;
    Read(strict, TestDataPath("dtaus-samples/pear-Payment_DTA/testParser8BitString.dta"));
    EXPECT_EQ(strict.AuftraggeberName(), QStringLiteral("SNDERS AME"));
}

TEST(DTAReaderTest, ReadsDin66003UmlautsNulPaddedTrailerAndLargeAmounts)
{
    TQevDTA dta;
    const ReadResult result = Read(dta, TestDataPath("dtaus-samples/jdtaus/dtaus0_valid_header_checksum_and_transaction"));
    ASSERT_EQ(result.payments.size(), 1);
    // DIN 66003 puts umlauts and ß at the seven-bit codes that ASCII uses for brackets, braces,
    // backslash, bar and tilde, so they have to be decoded from plain ASCII bytes. The name fills
    // all 27 characters of its field.
    EXPECT_EQ(result.payments[0].name, QStringLiteral("ABCDEFGHIJKLMNOPQRSTUÄÖÜß$."));
    // This is 77777777777 cents, too many for a 32-bit integer.
    EXPECT_DOUBLE_EQ(result.payments[0].amount, 777777777.77);
    EXPECT_DOUBLE_EQ(dta.SumBetrag(), 777777777.77);
    EXPECT_EQ(dta.FileDate(), QDate(2003, 1, 1));
    EXPECT_EQ(dta.Ausfuehrungsdatum(), QDate(2003, 1, 15));
    EXPECT_TRUE(dta.Lastschriften());
}

TEST(DTAReaderTest, KeepsOnlyPurposeExtensionsOfFifteen)
{
    const ReadResult result = ReadSample("jdtaus/dtaus0_valid_header_checksum_and_transaction_ext");
    ASSERT_EQ(result.payments.size(), 1);
    // The record's own purpose field gives the first line and 13 of the 15 extensions give the
    // others; the remaining two carry no purpose text.
    EXPECT_EQ(result.payments[0].lines.size(), 14);
    EXPECT_EQ(result.payments[0].lines[1], QStringLiteral("2BCDEFGHIJKLMNOPQRSTUÄÖÜß$."));
}

TEST(DTAReaderTest, SecondNameLinesAddNoPurposeLines)
{
    const ReadResult king = ReadSample("king_dtaus/king_LK_long_sender_name.dta");
    ASSERT_EQ(king.payments.size(), 1);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    // Purpose lines come back as stored, cut at 27 characters even inside a date or word, and are
    // not joined again.
    EXPECT_EQ(king.payments[0].lines, (QStringList{"SALESKING MONATSBEITRAG 08/", "10 FREELANCER VERSION"}));
    const ReadResult mikezter = ReadSample("mikezter_dtaus/mikezter_lastschrift_long_name_2ext.dta");
    ASSERT_EQ(mikezter.payments.size(), 1);
    EXPECT_EQ(mikezter.payments[0].lines, (QStringList{"VIELEN DANK FUER IHREN EINK", "AUF"}));
    // Only the 27 characters of the name field are delivered; the continuation in an extension is
    // not appended.
    EXPECT_EQ(mikezter.payments[0].name, QStringLiteral("SEHR LAAAAAAANGER KUNDENNAM"));
}

TEST(DTAReaderTest, BlankOrZeroDatesGiveToday)
{
    ManualClock clock(QDateTime(QDate(2026, 3, 2), QTime(9, 0)));
    ClockGuard guard(clock);
    TQevDTA dta;
    Read(dta, TestDataPath("dtaus-samples/jdtaus/dtaus0_illegal_create_date_with_legal_transaction"));
    // Both dates take the clock's day instead of raising an error. That leniency has limits:
    // dtaus0_illegal_format_header in the sample table is refused because of its date.
    EXPECT_EQ(dta.FileDate(), QDate(2026, 3, 2));
    EXPECT_EQ(dta.Ausfuehrungsdatum(), QDate(2026, 3, 2));
}

TEST(DTAReaderTest, ReportsMissingAndUnreadableFiles)
{
    TQevDTA dta;
    EXPECT_EQ(Read(dta, TestEnvironment::Root() + "/nicht-da.txt").error,
              QStringLiteral("Der angegebene Dateiname existiert nicht."));
    // A folder where the file should be cannot be read, even by root.
    const QString folder = TestEnvironment::Root() + "/ordner.txt";
    QDir().mkpath(folder);
    // The folder passes the existence check and fails on opening, which gives a different message.
    // The reader is the one that has just refused a missing file, so a failed read must not block
    // the next.
    EXPECT_EQ(Read(dta, folder).error,
              QStringLiteral("Die gewählte Datei wird bereits von einem anderen Prozess verwendet."));
}

/// A writer of the file Name in the test root for the ordering party Party.
void AddressWriter(TQevDTA& writer, const QString& name, const QString& party)
{
    // Comes before Start() in the tests that use it. They later join Path() and FileName with
    // nothing in between, so they rely on Path() ending in a separator.
    writer.SetPath(TestEnvironment::Root());
    writer.FileName = name;
    writer.SetAuftraggeberName(party);
    writer.SetAuftraggeberBLZ(16050000);
    writer.SetAuftraggeberKontoNr(3503007767);
}

TEST(DTAReaderTest, EveryWrittenFileReadsBackToItsInputs)
{
    ManualClock clock(QDateTime(QDate(2010, 8, 30), QTime(12, 0)));
    ClockGuard guard(clock);
    TQevDTA writer;
    AddressWriter(writer, "ROUNDTRIP.DTA", "Müller GmbH");
    // With no call to SetLastschriften, this setting has to be enough for the file to read back as
    // debits with the key 04000.
    writer.SetAbbuchungsauftrag(true);
    writer.SetAusfuehrungsdatum(QDate(2010, 9, 1));
    writer.Start();
    QStringList none;
    QStringList fifteen;
    // Builds 14 lines: one fits in the record itself and 13 need extensions, the same number that
    // the jdtaus sample with 15 extensions delivers.
    for (int i = 1; i <= 14; ++i)
        fifteen << QStringLiteral("Zeile %1 für Straße").arg(i);
    // 0.125 is exact in binary, so it really tests the rounding of half a cent: it comes back as
    // 0.13, not 0.12.
    writer.Buchung("Jörg Weiß", 1234567890, 37040044, 0.125, none);
    // The amount is 99999999999 cents, which fills all 11 digits of the amount field.
    writer.Buchung("Anna", 99, 10010010, 999999999.99, fifteen);
    writer.Finish();

    TQevDTA reader;
    const ReadResult result = Read(reader, writer.Path() + writer.FileName);
    EXPECT_EQ(result.error, QString());
    ASSERT_EQ(result.payments.size(), 2);
    // Text comes back in upper case, ö as Ö, while ß stays one character and does not become SS.
    EXPECT_EQ(result.payments[0].name, QStringLiteral("JÖRG WEIß"));
    EXPECT_EQ(result.payments[0].konto, 1234567890);
    EXPECT_EQ(result.payments[0].blz, 37040044);
    EXPECT_DOUBLE_EQ(result.payments[0].amount, 0.13);
    EXPECT_TRUE(result.payments[0].lines.isEmpty());
    EXPECT_EQ(result.payments[0].key, QStringLiteral("04000"));
    EXPECT_TRUE(result.payments[0].debitOrder);
    EXPECT_DOUBLE_EQ(result.payments[1].amount, 999999999.99);
    ASSERT_EQ(result.payments[1].lines.size(), 14);
    EXPECT_EQ(result.payments[1].lines[13], QStringLiteral("ZEILE 14 FÜR STRAßE"));
    EXPECT_EQ(reader.AuftraggeberName(), QStringLiteral("MÜLLER GMBH"));
    EXPECT_EQ(reader.Ausfuehrungsdatum(), QDate(2010, 9, 1));
    EXPECT_TRUE(reader.Lastschriften());
    EXPECT_EQ(reader.Count(), 2);
    // The amounts read back, 0.13 and 999999999.99, add up to 1000000000.12. The writer has to
    // report the same total, not the 1000000000.115 that its raw inputs would give.
    EXPECT_DOUBLE_EQ(reader.SumBetrag(), writer.SumBetrag());
}

TEST(DTAReaderTest, CancelStopsAfterTheCurrentRecord)
{
    TQevDTA dta;
    dta.SetPath(TestDataPath("dtaus-samples/pear-Payment_DTA"));
    dta.FileName = "testParserBasicCredit.dta";
    int delivered = 0;
    // The sample holds two payments. Cancel() from inside the first callback keeps the second from
    // being delivered, and Import() then returns without an exception although the file was not
    // read to its end.
    dta.OnDTAImport = [&](const QString&, qint64, qint64, double, const QStringList&, bool, const QString&) {
        ++delivered;
        dta.Cancel();
    };
    dta.PrepareImport();
    dta.Import();
    EXPECT_EQ(delivered, 1);
}

} // namespace

namespace {

// A written file with one payment of 10,00 whose amount field (C record bytes 80 to 90) is
// replaced by Field.
ReadResult ReadWithAmountField(const QByteArray& field)
{
    TQevDTA writer;
    AddressWriter(writer, "ZIFFERN.DTA", "Firma");
    writer.Start();
    QStringList purpose{"Miete"};
    writer.Buchung("Anna", 1234567890, 37040044, 10.0, purpose);
    writer.Finish();
    const QString path = writer.Path() + writer.FileName;
    QFile file(path);
    file.open(QIODevice::ReadWrite);
    QByteArray bytes = file.readAll();
    // The A record takes the first 128 bytes, and byte 80 counted from one is offset 79, so the
    // field starts at offset 207.
    constexpr int kAmountAt = 128 + 79;
    // Confirms the offset before patching: 10.00 is stored as 1000 cents, padded with zeros to 11
    // digits.
    EXPECT_EQ(bytes.mid(kAmountAt, 11), "00000001000");
    // The new field has to be 11 bytes long as well, or everything after it would shift.
    bytes.replace(kAmountAt, 11, field);
    // readAll() left the position at the end, and writing from there would append a second copy
    // instead of replacing the first.
    file.seek(0);
    file.write(bytes);
    file.close();
    TQevDTA reader;
    return Read(reader, path);
}

TEST(DTAReaderTest, NumericFieldsTakeUnsignedDecimalDigitsOnly)
{
    const QString refused = QStringLiteral("Datei entspricht nicht dem DTA-Format.\r\nFehler beim Konvertieren des Betrages.");
    // The refused spellings include ones that a lenient number parser would take, such as a sign
    // or hexadecimal (0x3E8 is 1000). Leading blanks count as padding, but a field of blanks alone
    // is not read as zero. Both accepted rows still mean 10.00, so the total that Finish() wrote
    // to the E record keeps matching.
    const struct
    {
        QByteArray field;
        QString error;
        double amount;
    } cases[] = {
        {"00000001000", {}, 10.0},
        {"     001000", {}, 10.0},
        {"-0000001000", refused, 0},
        {"+0000001000", refused, 0},
        {"00000000A10", refused, 0},
        {"0x0000003E8", refused, 0},
        {"$0000003E80", refused, 0},
        {"0000001000 ", refused, 0},
        {"00000 01000", refused, 0},
        {"           ", refused, 0},
    };
    for (const auto& c : cases) {
        const ReadResult result = ReadWithAmountField(c.field);
        EXPECT_EQ(result.error, c.error) << c.field.constData();
        // Has to stop the test on a mismatch, because payments[0] is read next and the list may be
        // empty.
        ASSERT_EQ(result.payments.size(), c.error.isEmpty() ? 1 : 0) << c.field.constData();
        if (c.error.isEmpty()) {
            EXPECT_DOUBLE_EQ(result.payments[0].amount, c.amount) << c.field.constData();
        }
    }
}

} // namespace

namespace {

// A file that cannot be opened yields no bytes, which the caller's size check turns into a
// failure.
QByteArray SampleBytes(const QString& relative)
{
    QFile file(TestDataPath("dtaus-samples/" + relative));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

TEST(DTAReaderTest, AFileThatDisagreesWithItsOwnRecordsIsRefusedNamingTheField)
{
    // Two C records of two blocks each between the A record and the E record (bytes 640 on).
    const QByteArray sample = SampleBytes("pear-Payment_DTA/testParserBasicCredit.dta");
    // The offsets below rest on this size of six 128-byte blocks: A at 0, the C records at 128 and
    // 384, E at 640. A C record here has 187 bytes of content and is filled up to 256.
    ASSERT_EQ(sample.size(), 768);
    const QByteArray eRecord = sample.right(128);
    // Overwrites as many bytes as it is given in a fresh copy, so the length stays at 768 and the
    // cases do not affect one another.
    const auto replaced = [&sample](int at, const QByteArray& bytes) {
        return QByteArray(sample).replace(at, bytes.size(), bytes);
    };
    const QString format = QStringLiteral("Datei entspricht nicht dem DTA-Format.\r\n");
    const QString noERecord = format + "Der E-Satz fehlt am Dateiende: die Datei ist unvollständig oder beschädigt.";
    // left(512) drops the second block of C record 2 but still ends in an E record, so the file
    // passes the check of its end and fails inside the record. The 47 zeros cover the sums of
    // account numbers (17 digits), bank codes (17) and euros (13); the error names the amounts, so
    // these are compared first. After the E record a line break, the end-of-file mark or the two
    // together may follow, but not a blank.
    const struct
    {
        const char* why;
        QByteArray bytes;
        QString error;
    } cases[] = {
        {"intact", sample, {}},
        {"cut inside the E record", sample.left(700), noERecord},
        {"cut after the last C record", sample.left(640), noERecord},
        {"cut inside the second C record, the E record after it", sample.left(512) + eRecord,
         format + "Die Datei ist unvollständig: sie endet im C-Satz 2."},
        {"a C record longer than stated", replaced(128, "0100"),
         format + "Die Satzlänge \"0100\" des C-Satzes 1 stimmt nicht mit seinem Inhalt überein (187 Bytes mit 0 "
                  "Erweiterungen)."},
        {"a C record shorter than stated", replaced(384, "0999"),
         format + "Die Satzlänge \"0999\" des C-Satzes 2 stimmt nicht mit seinem Inhalt überein (187 Bytes mit 0 "
                  "Erweiterungen)."},
        {"a count of one", replaced(640 + 10, "0000001"),
         format + "Die Anzahl der C-Sätze im E-Satz (1) stimmt nicht mit den C-Sätzen der Datei überein (2)."},
        {"sums left at zero", replaced(640 + 30, QByteArray(47, '0')),
         format + "Die Summe der Beträge im E-Satz (0,00) stimmt nicht mit den C-Sätzen der Datei überein (1.556,46)."},
        {"a letter in the count", replaced(640 + 10, "00000X2"),
         format + "Im E-Satz ist die Anzahl der C-Sätze keine Zahl."},
        {"data after the E record", sample + eRecord, format + "Nach dem E-Satz folgen weitere Daten."},
        {"a line break after the E record", sample + "\r\n", {}},
        {"a Unix line break after the E record", sample + "\n", {}},
        {"the end-of-file mark after the E record", sample + "\x1a", {}},
        {"a line break and the end-of-file mark", sample + "\r\n\x1a", {}},
        {"a blank after the E record", sample + " ", format + "Nach dem E-Satz folgen weitere Daten."},
        {"a letter after the line break", sample + "\r\nx", format + "Nach dem E-Satz folgen weitere Daten."},
        {"a lower-case E record", replaced(640, "0128e"), {}},
    };
    const QString path = TestEnvironment::Root() + "/gepruefte.dta";
    for (const auto& c : cases) {
        QFile file(path);
        // The cases share one path and differ in length, so the file is emptied first; a tail left
        // from a longer case would count as data after the E record.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        file.close();
        TQevDTA reader;
        const auto result = Read(reader, path);
        EXPECT_EQ(result.error, c.error) << c.why;
        if (c.error.isEmpty())
            EXPECT_EQ(result.payments.size(), 2) << c.why;
    }
}

} // namespace
