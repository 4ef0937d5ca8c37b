/*
 * Drives the TQevDTA writer to produce real payment files and compares their bytes. A run is
 * Start(), one Buchung() per payment, then Finish(); the tests then read the file back from Path()
 * + FileName. One parameterised test rebuilds sample files of other programs, while the
 * DTAWriterTest cases probe single fields, refusals, dialogs, the registry counter and failing
 * disks. A file is an A record of 128 bytes, C records padded to whole 128-byte blocks and an E
 * record of 128 bytes, so 128 + 79 means byte 79 of the first C record, counted from zero.
 */
#include "payments/QevDTA.h"

#include "framework/Qev.RegUtils.h"
#include "support/CaseName.h"
#include "support/ScriptedDialogPresenter.h"
#include "platform/clock/Clock.h"
#include "platform/registry/RegistryStore.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QPagedPaintDevice>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <functional>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Payment
{
    QString name;
    // Account numbers run to ten digits, such as 9876543210, which a 32-bit int cannot hold; an
    // eight-digit bank code would fit one.
    qint64 konto;
    qint64 blz;
    double amount;
    QStringList lines;
};

struct Sender
{
    QString name;
    int blz;
    qint64 konto;
};

// A sample file together with the input that should reproduce it. The bytes in patches are laid
// over the sample before the comparison, for fields where the other program departs from the
// format.
struct WriterVector
{
    // Not owned: the characters must stay valid until the parameterised tests have run, which is
    // why WriterVectors() keeps generated names in a static list.
    const char* file;
    QDate today;
    // Stays a null QDate where the sample was written without a requested date.
    QDate execution;
    bool debits;
    Sender sender;
    QList<Payment> payments;
    QList<QPair<int, QByteArray>> patches; // 1-based position in the expected file, bytes
};

// A file that cannot be opened is reported as a failure and gives an empty array. EXPECT is used
// because the ASSERT macros return void and cannot stand in a function with a result.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

QString OutputFolder()
{
    const QString folder = TestEnvironment::Root() + "/dta-out";
    QDir().mkpath(folder);
    return folder;
}

QByteArray Write(TQevDTA& dta, const QList<Payment>& payments)
{
    dta.SetPath(OutputFolder());
    dta.Start();
    // Copies each payment because Buchung() changes the purpose lines it is given, and the list
    // here is const.
    for (Payment payment : payments)
        dta.Buchung(payment.name, payment.konto, payment.blz, payment.amount, payment.lines);
    dta.Finish();
    return ReadAll(dta.Path() + dta.FileName);
}

// Each text has 24 or 25 characters, below the 27 at which Buchung() would split it, so the number
// of lines asked for is also the number written.
QStringList Lines(int count)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines << QStringLiteral("Verwendungszweck Zeile %1").arg(i);
    return lines;
}

// The first purpose line belongs to the fixed part of the C record and the others become
// extensions, hence extensions + 1 lines. The caller still has to fill in file and patches.
WriterVector PearExtensions(int extensions)
{
    return {"", QDate(2010, 8, 30), QDate(), false, {"Senders Name", 16050000, 350300767},
            {{"A Receivers Name", 3503007767, 16050000, 1234.56, Lines(extensions + 1)}}, {}};
}

std::vector<WriterVector> WriterVectors()
{
    const Sender pearSender{"Senders Name", 16050000, 3503007767};
    const QList<Payment> pearPayments = {{"Franz Mueller", 13579000, 33334444, 1234.56, {"Test-Verwendungszweck"}},
                                         {"Franz Mueller", 13579000, 33334444, 321.90, {"Test-Verwendungszweck"}}};
    // That writer puts the sender's bank code into C positions 6-13; the format has zeros there.
    const QList<QPair<int, QByteArray>> pearPatches = {{129 + 5, "00000000"}, {129 + 256 + 5, "00000000"}};
    const Sender king{"Gimme your Money AG", 37040044, 7828970037};
    const Payment kingPayment{"Peter & May GmbH", 2787777, 37040044, 220.25, {"Default verwendungszweck"}};
    // That writer right-aligns the sender's name in C 129-155; the format left-aligns it.
    const auto kingSenderName = [](int record) {
        // Gives the 1-based position of the second block of a C record, when each C record takes
        // two blocks: record 0 starts at 129 and its second block at 257, record 1 has it at 513.
        // The name is padded to the full 27 bytes so that the patch overwrites the whole field.
        return QPair<int, QByteArray>(129 + 128 * (1 + 2 * record),
                                      QByteArray("GIMME YOUR MONEY AG").leftJustified(27, ' '));
    };
    const Sender mikezter{"Auftraggeber", 12345678, 9876543210};
    const Payment mikezterPayment{"Kunde", 1234567890, 12345678, 100.00, {"Vielen Dank fuer Ihren Einkauf!"}};

    std::vector<WriterVector> vectors = {
        {"pear-Payment_DTA/testContent.dta", QDate(2010, 8, 30), QDate(), false, pearSender, pearPayments, pearPatches},
        {"pear-Payment_DTA/testSetExec_date.dta", QDate(2010, 8, 30), QDate(2010, 8, 31), false, pearSender,
         pearPayments, pearPatches},
        {"king_dtaus/king_LK_single_booking_default_text.dta", QDate(2013, 10, 30), QDate(2013, 10, 30), true, king,
         {kingPayment}, {kingSenderName(0)}},
        {"king_dtaus/king_GK_single_booking_text.dta", QDate(2013, 10, 30), QDate(2013, 10, 30), false, king,
         {{kingPayment.name, kingPayment.konto, kingPayment.blz, kingPayment.amount,
           {"SalesKing Monatsbeitrag 08/10 Freelancer Version"}}},
         {kingSenderName(0)}},
        {"king_dtaus/king_LK_long_text_extensions.dta", QDate(2013, 10, 30), QDate(2013, 10, 30), true, king,
         {{kingPayment.name, kingPayment.konto, kingPayment.blz, kingPayment.amount,
           {"Rgn R-3456-0102220 Monatsbeitrag 08/10 Freelancer Version Vielen Dank Ihre SalesKing GmbH"}}},
         {kingSenderName(0)}},
        {"mikezter_dtaus/mikezter_lastschrift_test_to_dta.dta", QDate(2011, 5, 23), QDate(2011, 5, 23), true,
         mikezter, {mikezterPayment}, {}},
        {"mikezter_dtaus/mikezter_gutschrift_test_to_dta.dta", QDate(2011, 5, 23), QDate(2011, 5, 23), false,
         mikezter, {mikezterPayment}, {}},
    };
    WriterVector six{"king_dtaus/king_LK_six_bookings.dta", QDate(2013, 10, 30), QDate(2013, 10, 30), true, king, {}, {}};
    // The sender's name is repeated in each C record, so six payments need six patches.
    for (int i = 0; i < 6; ++i) {
        six.payments << kingPayment;
        six.patches << kingSenderName(i);
    }
    vectors.push_back(six);
    for (int extensions : {0, 1, 2, 3, 13}) {
        WriterVector vector = PearExtensions(extensions);
        // Owns the generated file names. vector.file points into one of these arrays, and their
        // character data stays in place when the list grows, whereas a local array would be gone
        // before the tests run.
        static QList<QByteArray> names;
        names << QStringLiteral("pear-Payment_DTA/generated/testParserCExtensions_%1.fixture.dta").arg(extensions).toLatin1();
        vector.file = names.last().constData();
        // The generated samples hold a single payment, so the bank code field is patched in one C
        // record: 129 + 5 is its position 6.
        vector.patches = {{129 + 5, "00000000"}};
        vectors.push_back(vector);
    }
    return vectors;
}

class DTAWriterVectorTest : public ::testing::TestWithParam<WriterVector> {};

TEST_P(DTAWriterVectorTest, WritesTheReferenceFileByteForByte)
{
    const WriterVector& v = GetParam();
    // The clock has to show the day the sample was written before the writer runs, because the
    // file carries its creation date and the execution date is judged against today.
    ManualClock clock(QDateTime(v.today, QTime(12, 0)));
    ClockGuard guard(clock);
    QByteArray expected = ReadAll(TestDataPath(QStringLiteral("dtaus-samples/") + v.file));
    // Positions are 1-based, hence the - 1. Each patch replaces as many bytes as it brings, so the
    // positions of later patches do not shift.
    for (const auto& [position, bytes] : v.patches)
        expected.replace(position - 1, bytes.size(), bytes);

    TQevDTA dta;
    dta.SetAuftraggeberName(v.sender.name);
    dta.SetAuftraggeberBLZ(v.sender.blz);
    dta.SetAuftraggeberKontoNr(v.sender.konto);
    dta.SetAusfuehrungsdatum(v.execution);
    dta.SetLastschriften(v.debits);
    EXPECT_EQ(Write(dta, v.payments), expected);
}

// Googletest finds this overload through the namespace of WriterVector, so it must stay in the
// same namespace as the type.
void PrintTo(const WriterVector& v, std::ostream* os)
{
    *os << v.file;
}

INSTANTIATE_TEST_SUITE_P(OtherWriters, DTAWriterVectorTest, ::testing::ValuesIn(WriterVectors()), NamedByPrint());

class DTAWriterTest : public ::testing::Test
{
protected:
    DTAWriterTest()
    {
        dta.SetAuftraggeberName("Senders Name");
        dta.SetAuftraggeberBLZ(16050000);
        dta.SetAuftraggeberKontoNr(3503007767);
        dta.SetPath(OutputFolder());
    }

    // Takes the lines by value because Buchung() needs a list it may change. It does a whole run,
    // so it must not be called between a Start() and its Finish().
    QByteArray WriteOne(const QString& name, double amount, QStringList lines = {"Zweck"})
    {
        dta.Start();
        dta.Buchung(name, 13579000, 33334444, amount, lines);
        dta.Finish();
        return ReadAll(dta.Path() + dta.FileName);
    }

    // The order of these members matters: the guard needs the clock, and the writer is then
    // created after both and destroyed before them.
    ManualClock clock{QDateTime(QDate(2010, 8, 30), QTime(12, 0))};
    ClockGuard guard{clock};
    TQevDTA dta;
};

// A C record has 187 bytes with one purpose line and 29 more for each further line: 14 lines give
// 187 + 13 * 29 = 564. The length field holds this figure, while the file grows in whole blocks.
// Extensions do not cross a block border, so the 622 bytes of 16 lines take six blocks although
// five would have 640 bytes: 128 + 768 + 128 = 1024.
TEST_F(DTAWriterTest, RecordLengthsFollowThePurposeLineCount)
{
    const struct { int lines; const char* lengthField; int fileSize; } cases[] = {
        {1, "0187", 512}, {2, "0216", 512}, {3, "0245", 512}, {4, "0274", 640}, {14, "0564", 896}, {16, "0622", 1024}};
    // Validation refuses more than 14 lines, so it has to be off for the case with 16.
    dta.SetValidateData(false);
    for (const auto& c : cases) {
        const QByteArray file = WriteOne("Franz", 1, Lines(c.lines));
        EXPECT_EQ(file.size(), c.fileSize) << c.lines;
        EXPECT_EQ(file.mid(128, 4), QByteArray(c.lengthField)) << c.lines;
        // The E record must begin exactly 128 bytes before the end, which fails if a C record is
        // not padded to its block.
        EXPECT_EQ(file.mid(file.size() - 128, 5), QByteArray("0128E")) << c.lines;
    }
}

TEST_F(DTAWriterTest, CleansNamesInTheConventionTheFileNameSelects)
{
    // The name DTAUS0.TXT selects DIN 66003, where brackets, backslash and tilde stand for umlauts
    // and sharp s; ZAHLUNG.DTA selects a DOS code page with bytes such as 0x9A. Characters outside
    // the chosen set are dropped without a blank, so "1+1=2" becomes "1+12". The literal
    // "STRA\xE1" "E" is split because the hex escape would otherwise swallow the E.
    const struct { const char* fileName; const char* name; QByteArray expected; } cases[] = {
        {"DTAUS0.TXT", "Müller & Söhne", "M]LLER & S\\HNE"},
        {"ZAHLUNG.DTA", "Müller & Söhne", "M\x9ALLER & S\x99HNE"},
        {"DTAUS0.TXT", "Ärzte (Nord)", "[RZTE NORD"},
        {"DTAUS0.TXT", "Straße", "STRA~E"},
        {"ZAHLUNG.DTA", "Straße", "STRA\xE1" "E"},
        {"ZAHLUNG.DTA", "AŽž™B", "AB"},        // no byte of the other code page sneaks in
        {"DTAUS0.TXT", "A\\]~[B", "AB"},       // nor a DIN 66003 umlaut
        {"DTAUS0.TXT", "hello! 1+1=2", "HELLO 1+12"},
    };
    for (const auto& c : cases) {
        dta.FileName = QString::fromLatin1(c.fileName);
        EXPECT_EQ(dta.RemoveInvalidChars(QString::fromUtf8(c.name)), c.expected) << c.name;
    }
}

// Cutting comes after cleaning, so dropped characters use up no room: the last case loses four
// signs and still fills 27 bytes, ending inside the word after "DIE".
TEST_F(DTAWriterTest, TheNameFieldHoldsTheCleanedNameCutOrPaddedTo27Bytes)
{
    constexpr int kNameField = 128 + 93;
    const struct { const char* fileName; const char* name; QByteArray expected; } cases[] = {
        {"DTAUS0.TXT", "Müller & Söhne", "M]LLER & S\\HNE             "},
        {"ZAHLUNG.DTA", "Müller & Söhne", "M\x9ALLER & S\x99HNE             "},
        {"DTAUS0.TXT", "Straßenbau Müller und Söhne GmbH", "STRA~ENBAU M]LLER UND S\\HNE"},
        {"DTAUS0.TXT", "a!b?c (Dritte) Zeile, die überläuft", "ABC DRITTE ZEILE, DIE ]BERL"},
    };
    for (const auto& c : cases) {
        dta.FileName = QString::fromLatin1(c.fileName);
        const QByteArray file = WriteOne(QString::fromUtf8(c.name), 1);
        EXPECT_EQ(file.mid(kNameField, 27), c.expected) << c.name;
        // The eight bytes behind the name must stay blank even when the name is cut, which shows
        // that a long name does not run on.
        EXPECT_EQ(file.mid(kNameField + 27, 8), QByteArray(8, ' ')) << c.name;
    }
}

TEST_F(DTAWriterTest, AmountsBecomeCentsHalfAwayFromZero)
{
    // 0.125 is exact in binary and 12.5 cents goes up to 13. 1.005 is stored slightly too small
    // and gives 100.4999... cents, so plain rounding would yield 100 where 101 is wanted.
    // 99999999999 is the largest number the 11-byte amount field can take.
    const struct { double amount; qint64 cents; } cases[] = {
        {1234.5, 123450}, {0.125, 13}, {1.005, 101}, {0.1 + 0.2, 30}, {999999999.99, 99999999999}, {0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(TQevDTA::toCents(c.amount), c.cents) << c.amount;
    const QByteArray file = WriteOne("Franz", 1234.5);
    EXPECT_EQ(file.mid(128 + 79, 11), QByteArray("00000123450"));
    EXPECT_DOUBLE_EQ(dta.SumBetrag(), 1234.5);
}

// Today is 30 August 2010, so 14 September is exactly 15 days ahead and is kept. 19 September is
// 20 days ahead; the writer then falls back to today, both in its property and in the date field
// of the A record.
TEST_F(DTAWriterTest, KeepsAnExecutionDateUpTo15DaysAheadAndWarnsBeyond)
{
    dta.SetAusfuehrungsdatum(QDate(2010, 9, 14));
    WriteOne("Franz", 1);
    EXPECT_EQ(dta.Ausfuehrungsdatum(), QDate(2010, 9, 14));
    dta.SetAusfuehrungsdatum(QDate(2010, 9, 19));
    const QByteArray file = WriteOne("Franz", 1);
    EXPECT_EQ(dta.Ausfuehrungsdatum(), QDate(2010, 8, 30));
    EXPECT_EQ(file.mid(95, 8), QByteArray("30082010"));
}

TEST_F(DTAWriterTest, CustomKeysDecideTheRecordKindAndAreTrimmed)
{
    // A custom key outranks the debit flag: one beginning with 5 makes a credit file (GK), one
    // beginning with 0 a debit file (LK). " 51000" counts because it is trimmed to five
    // characters. "5100" does not, so the flag decides again and the standard debit key 05000 is
    // written.
    const struct { const char* key; bool debits; const char* kind; const char* written; } cases[] = {
        {"54003", true, "GK", "54003"},
        {"04000", false, "LK", "04000"},
        {" 51000", true, "GK", "51000"},
        {"5100", true, "LK", "05000"},   // not five characters: no custom key
    };
    for (const auto& c : cases) {
        dta.SetLastschriften(c.debits);
        dta.SetCustomZahlungsschluessel(QString::fromLatin1(c.key));
        const QByteArray file = WriteOne("Franz", 1);
        EXPECT_EQ(file.mid(5, 2), QByteArray(c.kind)) << c.key;
        EXPECT_EQ(file.mid(128 + 44, 5), QByteArray(c.written)) << c.key;
    }
}

// Switching the Abbuchungsauftrag on also switches debits on and changes the key from 05000 to
// 04000. Switching debits off clears it again, so the two flags cannot contradict each other.
TEST_F(DTAWriterTest, DebitFlagsAreCoupled)
{
    dta.SetAbbuchungsauftrag(true);
    EXPECT_TRUE(dta.Lastschriften());
    const QByteArray file = WriteOne("Franz", 1);
    EXPECT_EQ(file.mid(128 + 44, 5), QByteArray("04000"));
    dta.SetLastschriften(false);
    EXPECT_FALSE(dta.Abbuchungsauftrag());
}

TEST_F(DTAWriterTest, ValuesThatDoNotFitTheirFieldRaiseAndWriteNoFile)
{
    // The output folder is shared between tests, so this name must not be one that another test
    // writes, or the check for a missing file would fail.
    dta.FileName = "UNFIT.TXT";
    // Each case is just past its field. The amount 999999999.995 passes as a number below a
    // thousand million but rounds to 100000000000 cents, one digit more than the field has. A
    // record takes 16 lines, so 17 is the first count that fails.
    const struct { qint64 konto; qint64 blz; double amount; int lines; const char* why; } cases[] = {
        {12345678901, 33334444, 1, 1, "account above 10 digits"},
        {-5, 33334444, 1, 1, "negative account"},
        {13579000, 123456789, 1, 1, "bank code above 8 digits"},
        {13579000, 33334444, -0.01, 1, "negative amount"},
        {13579000, 33334444, 999999999.995, 1, "amount of 12 digits of cents"},
        {13579000, 33334444, 1, 17, "more lines than a record holds"},
    };
    for (bool showWarnings : {false}) {
        dta.SetShowWarnings(showWarnings);
        // These limits protect the record layout and therefore hold with validation switched off
        // as well.
        for (bool validate : {true, false}) {
            dta.SetValidateData(validate);
            for (const auto& c : cases) {
                // Start() is called again with no Finish() or Abandon() in between. The refused
                // payment must therefore have closed its run, otherwise Start() would raise here.
                dta.Start();
                QStringList lines = Lines(c.lines);
                EXPECT_THROW(dta.Buchung("Franz", c.konto, c.blz, c.amount, lines), EDTAException) << c.why;
                EXPECT_FALSE(QFile::exists(dta.Path() + dta.FileName)) << c.why;
            }
        }
    }
}

TEST_F(DTAWriterTest, APaymentWhoseRecordCannotBeWrittenLeavesNoTraceInTheFile)
{
    dta.Start();
    // Nine digits do not fit the sender's eight-byte bank code field. The payment itself is in
    // order, so the failure comes from writing the record, and unlike a refused payment it leaves
    // the run open for the next Buchung().
    dta.SetAuftraggeberBLZ(123456789);
    QStringList lines = {"Zweck"};
    EXPECT_THROW(dta.Buchung("Franz", 13579000, 33334444, 1, lines), EDTAException);
    dta.SetAuftraggeberBLZ(16050000);
    dta.Buchung("Erna", 13579000, 33334444, 2, lines);
    dta.Finish();
    const QByteArray file = ReadAll(dta.Path() + dta.FileName);
    // 128 + 256 + 128 = 512 bytes. A part of Franz's record left behind would make the file
    // longer, and the count and sum must not include him either.
    EXPECT_EQ(file.size(), 4 * 128) << "A, one C of two blocks, E";
    EXPECT_EQ(dta.Count(), 1);
    EXPECT_EQ(dta.SumBetrag(), 2.0);
    EXPECT_EQ(file.mid(128 + 93, 4), "ERNA");
}

// Neither switch is set here, so this also pins the defaults: checks are on, and a failed check
// raises instead of showing a box. 15 lines would fit the record, which takes 16, yet validation
// stops at 14.
TEST_F(DTAWriterTest, ValidationRaisesTheMessagesOfItsChecks)
{
    const struct { QString name; qint64 konto; qint64 blz; double amount; int lines; const char* message; } cases[] = {
        {"Franz", 13579000, 1234, 1, 1, "Die Bankleitzahl muss genau 8 Zeichen besitzen."},
        {"Franz", 9, 33334444, 1, 1, "Die Kontonummer muss zwischen 10 und 9999999999 liegen."},
        {"", 13579000, 33334444, 1, 1, "Der Buchungsempfänger muss angegeben werden."},
        {"Franz", 13579000, 33334444, 1e9, 1, "Der Betrag muss zwischen € 1 und € 999999999.99 liegen."},
        {"Franz", 13579000, 33334444, 1, 15, "Es sind nicht mehr als 14 Verwendungszwecke erlaubt."},
    };
    for (const auto& c : cases) {
        dta.Start();
        QStringList lines = Lines(c.lines);
        try {
            dta.Buchung(c.name, c.konto, c.blz, c.amount, lines);
            ADD_FAILURE() << c.message;
        } catch (const EDTAException& e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8(c.message));
        }
    }
}

TEST_F(DTAWriterTest, MisuseOfTheSequenceIsReported)
{
    QStringList lines{"x"};
    // Returns the message of the exception, or an empty string when the call went through, so a
    // missing exception shows up as a failed comparison.
    const auto messageOf = [](const std::function<void()>& call) {
        try {
            call();
        } catch (const EDTAException& e) {
            return e.Message();
        }
        return QString();
    };
    EXPECT_EQ(messageOf([&] { dta.Buchung("Franz", 13579000, 33334444, 1, lines); }),
              QStringLiteral("Es muss zunächst die Methode Start() aufgerufen werden."));
    EXPECT_EQ(messageOf([&] { dta.Finish(); }),
              QStringLiteral("Die Methode Start() wurde noch nicht aufgerufen oder Finish() wurde bereits aufgerufen."));
    // The two refused calls above must leave the writer ready for a normal Start(); the second
    // Start() is the one expected to fail.
    dta.Start();
    EXPECT_EQ(messageOf([&] { dta.Start(); }), QStringLiteral("Die Methode Start() wurde bereits aufgerufen."));
}

// The caller's own list is changed. Blank lines vanish, and a long line is trimmed first and then
// cut every 27 characters without regard to words, so "zerfaellt" is split after "ze" and the
// first piece keeps its closing blank.
TEST_F(DTAWriterTest, BuchungTidiesThePurposeLinesInPlace)
{
    QStringList lines{"  ", "Erste Zeile", ""};
    dta.Start();
    dta.Buchung("Franz", 13579000, 33334444, 1, lines);
    EXPECT_EQ(lines, QStringList{"Erste Zeile"});
    QStringList longLine{"  Eine sehr lange Zeile, die in Stuecke zu 27 Zeichen zerfaellt  "};
    dta.Buchung("Franz", 13579000, 33334444, 1, longLine);
    EXPECT_EQ(longLine, (QStringList{"Eine sehr lange Zeile, die ", "in Stuecke zu 27 Zeichen ze", "rfaellt"}));
}

TEST_F(DTAWriterTest, CentralBankFilesAreNumberedThroughTheRegistry)
{
    RegistryStore::SetRootFolder(TestEnvironment::Root() + "/registry-dta");
    dta.SetZentralbank(true);
    // The counter is raised before it is written, so 41 gives 0042. After 9999 it starts again at
    // 0, since the field has four digits, and text that is no number counts like a missing value.
    // The nullptr case must come first: it stores nothing and needs a registry without the value.
    const struct { const char* stored; const char* written; const char* storedAfter; } cases[] = {
        {nullptr, "0001", "1"}, {"41", "0042", "42"}, {"9999", "0000", "0"}, {"kaputt", "0001", "1"}};
    const QString key = QStringLiteral("Software\\Qev Software\\TQevDTA");
    for (const auto& c : cases) {
        if (c.stored)
            TRegUtils::WriteString(key, "Nummer", HKEY_CURRENT_USER, QString::fromLatin1(c.stored));
        const QByteArray file = WriteOne("Franz", 1);
        EXPECT_EQ(file.mid(56, 4), QByteArray(c.written)) << c.written;
        QString stored;
        TRegUtils::ReadString(key, "Nummer", stored);
        EXPECT_EQ(stored, QString::fromLatin1(c.storedAfter));
    }
    // The root folder is set on the class, not on an object, so the setting would otherwise carry
    // over to later tests.
    RegistryStore::SetRootFolder({});
}

TEST_F(DTAWriterTest, WarningsShowABoxAndTheValueIsWrittenWhenItFits)
{
    ScriptedDialogPresenter dialogs;
    // The boxes are scripted in the order they appear: the bank code is judged during Buchung(),
    // and the execution date, 32 days ahead, gets its box after that.
    dialogs.Expect(TDialogKind::MessageDialog, "Die Bankleitzahl muss genau 8 Zeichen besitzen.", mrOk);
    dialogs.Expect(TDialogKind::MessageDialog, "höchstens 15 Tage", mrOk);
    dta.SetShowWarnings(true);
    dta.SetAusfuehrungsdatum(QDate(2010, 10, 1));
    dta.Start();
    QStringList lines{"Zweck"};
    dta.Buchung("Franz", 13579000, 1234, 1, lines);
    dta.Finish();
    const QByteArray file = ReadAll(dta.Path() + dta.FileName);
    // With boxes switched on the short bank code is accepted after the warning and filled up with
    // zeros on the left.
    EXPECT_EQ(file.mid(128 + 13, 8), QByteArray("00001234"));
    const auto requests = dialogs.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Title, QStringLiteral("Warnung"));
    EXPECT_EQ(requests[0].DlgType, TMsgDlgType::mtWarning);
    EXPECT_EQ(requests[1].Title, QStringLiteral("Fehler"));
    EXPECT_EQ(requests[1].DlgType, TMsgDlgType::mtError);
}

// Eleven digits cannot be written whatever the user answers, so the box is followed by the
// exception, and its title is "Fehler" instead of "Warnung".
TEST_F(DTAWriterTest, UnfitValuesRaiseEvenAfterTheBox)
{
    ScriptedDialogPresenter dialogs;
    dialogs.Expect(TDialogKind::MessageDialog, "Die Kontonummer muss zwischen 10 und 9999999999 liegen.", mrOk);
    dta.SetShowWarnings(true);
    dta.FileName = "UNFIT2.TXT";
    dta.Start();
    QStringList lines{"Zweck"};
    EXPECT_THROW(dta.Buchung("Franz", 12345678901, 33334444, 1, lines), EDTAException);
    EXPECT_FALSE(QFile::exists(dta.Path() + dta.FileName));
    ASSERT_EQ(dialogs.Requests().size(), 1u);
    EXPECT_EQ(dialogs.Requests()[0].Title, QStringLiteral("Fehler"));
}

TEST_F(DTAWriterTest, APrinterThatCannotStartIsReported)
{
    ScriptedDialogPresenter dialogs;
    dialogs.Expect(TDialogKind::MessageDialog, "Es erfolgte kein Ausdruck. Möglicherweise liegt ein Druckerproblem vor.", mrOk);
    // An empty pointer stands for a printer that could not be set up. One cover sheet is requested
    // so that printing is tried, and the payment file must be written all the same.
    dta.PrinterProvider = [] { return std::unique_ptr<QPagedPaintDevice>(); };
    dta.SetAnzahlBegleitzettel(1);
    EXPECT_FALSE(WriteOne("Franz", 1).isEmpty());
}

TEST_F(DTAWriterTest, AFileThatCannotBeWrittenWholeLeavesTheOldOne)
{
    dta.FileName = "LIMITED.TXT";
    const QString path = dta.Path() + dta.FileName;
    {
        // The inner block closes the file, so its content is on the disk before the child process
        // starts.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old file");
    }
    // Root ignores permissions: a file-size limit in a child makes the write fail.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Going over the limit would by default kill the process with SIGXFSZ. Ignored, the signal
        // leaves a failed write, which the writer can report.
        signal(SIGXFSZ, SIG_IGN);
        // The file with 14 lines has 896 bytes, so it cannot be written within 500. The hard limit
        // is lowered too and applies to the whole process, hence the child.
        const rlimit limit{500, 500};
        setrlimit(RLIMIT_FSIZE, &limit);
        bool refused = false;
        try {
            WriteOne("Franz", 1, Lines(14));
        } catch (const EFCreateError&) {
            refused = true;
        }
        // Ends the child at once with its result as exit code, so that it neither returns into the
        // test runner nor runs the parent's cleanup.
        _exit(refused ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ReadAll(path), QByteArray("old file"));
}

// Without the central bank flag the four bytes that otherwise hold the running number are blanks,
// not zeros.
TEST_F(DTAWriterTest, FilesWithoutCentralBankCarryNoNumber)
{
    EXPECT_EQ(WriteOne("Franz", 1).mid(56, 4), QByteArray("    "));
}

} // namespace

TEST_F(DTAWriterTest, AFileOfMegabytesGoesToTheDiskAsThePaymentsComeAndStaysWholeOrAbsent)
{
    // 5,000 records of 256 bytes: beyond what is held in memory.
    constexpr int count = 5000;
    const QString folder = dta.Path();
    // Files of earlier tests lie in the same folder. It is emptied because the checks below
    // compare its complete content.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    // Hidden files are listed as well, so a temporary file shows up whatever its name looks like.
    const auto entries = [&] { return QDir(folder).entryList(QDir::Files | QDir::Hidden); };
    const auto writePayments = [&] {
        dta.Start();
        for (int i = 0; i < count; ++i) {
            QStringList lines{QStringLiteral("Rechnung %1").arg(i)};
            dta.Buchung(QStringLiteral("Kunde %1").arg(i), 1000000 + i, 33334444, 1.0 + i, lines);
        }
    };

    writePayments();
    EXPECT_EQ(entries().size(), 1) << "a temporary file beside the target, not yet the file";
    // Giving up a run must remove the temporary file and must not leave a target file either.
    dta.Abandon();
    EXPECT_EQ(entries(), QStringList());

    writePayments();
    dta.Finish();
    EXPECT_EQ(entries(), QStringList{dta.FileName});
    const QByteArray file = ReadAll(folder + dta.FileName);
    ASSERT_EQ(file.size(), 128 + count * 256 + 128);
    EXPECT_TRUE(file.startsWith("0128AGK"));
    // 4096 records of 256 bytes are exactly 1 MiB, so 4095 and 4096 lie on either side of that
    // amount of C data. A slip where parts of the file are joined would shift the later records.
    for (const int i : {0, 1, 4095, 4096, count - 1}) {
        const QByteArray record = file.mid(128 + i * 256, 256);
        EXPECT_EQ(record.mid(21, 10), QByteArray::number(1000000 + i).rightJustified(10, '0')) << i;
        EXPECT_EQ(record.mid(79, 11), QByteArray::number(100 + i * 100).rightJustified(11, '0')) << i;
        EXPECT_EQ(record.mid(93, 27).trimmed(), "KUNDE " + QByteArray::number(i)) << i;
        EXPECT_EQ(record.mid(155, 27).trimmed(), "RECHNUNG " + QByteArray::number(i)) << i;
    }
    const QByteArray eRecord = file.right(128);
    EXPECT_EQ(eRecord.left(5), "0128E");
    EXPECT_EQ(eRecord.mid(10, 7), QByteArray::number(count).rightJustified(7, '0'));
    // Payment i is 1 + i euros, so the sum is 5000 * 100 + 12497500 * 100 = 1250250000 cents. The
    // arithmetic is done in qint64 so that the product cannot overflow an int.
    const qint64 cents = qint64(count) * 100 + qint64(count) * (count - 1) / 2 * 100;
    EXPECT_EQ(eRecord.mid(64, 13), QByteArray::number(cents).rightJustified(13, '0'));
}
