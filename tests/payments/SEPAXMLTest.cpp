/*
 * Checks SEPA payment files from the cleaning of single texts up to finished pain documents. The
 * usual path is to make an account, add bookings and call Write(), whose result carries an error
 * text, the file's path and content, and the ids of bookings left out. A booking that fails a
 * check is skipped and listed while the others are still written; a problem with the account, the
 * deadline or the disk comes back as an error and leaves no file. Content is examined through the
 * regular expressions below, by loading the file as a SepaMessage, or with an XML reader.
 */
#include "payments/Velmo.SEPAXML.h"

#include "SepaWriterFixture.h"
#include "support/CaseName.h"

#include "payments/QevDTA.h"
#include "platform/banking/BankSegment.h"
#include "platform/banking/SepaMessage.h"
#include "platform/db/Transaction.h"
#include "platform/rtl/FileName.h"

#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Gives the text of the first element of that name, or an empty string if there is none. The text
// part excludes "<", so elements with children are passed over and the search goes on to one
// holding plain text. Entities stay as they are written in the file.
QString Element(const QByteArray& xml, const QString& name)
{
    const QRegularExpression element(QStringLiteral("<%1[^>]*>([^<]*)</%1>").arg(name));
    return element.match(QString::fromUtf8(xml)).captured(1);
}

// Works like Element() but collects the matches in document order, so tests can compare the values
// with the order of the bookings.
QStringList Elements(const QByteArray& xml, const QString& name)
{
    const QRegularExpression element(QStringLiteral("<%1[^>]*>([^<]*)</%1>").arg(name));
    QStringList values;
    for (auto it = element.globalMatch(QString::fromUtf8(xml)); it.hasNext();)
        values << it.next().captured(1);
    return values;
}

/// Runs Check in a child process and gives its exit code (-1 when it died).
int InChild(const std::function<int()>& check)
{
    const pid_t child = fork();
    // _exit() ends the child without returning into the test runner and without running exit
    // handlers or static destructors inherited from the parent.
    if (child == 0)
        _exit(check());
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// ---- cleaning ----

struct CleaningCase
{
    QString input;
    // Applies to the cleaned text, and also decides whether umlauts are spelled out.
    int maxLength;
    QString expected;
    const char* why;
};

// Cleaning first tries the long form: umlauts as two letters, sharp s as SS, & as +. If that
// exceeds the length, the short form with single letters and without & is used and then cut. "Öl
// Äpfel" would be ten characters spelled out, so with a limit of nine it becomes "OL APFEL". A
// dropped & leaves the blanks on both of its sides, hence the double blanks.
TEST(SepaCleaning, TextsBecomeTheSepaCharacterSetWithinTheirLength)
{
    const QString seventyWithUmlauts = QStringLiteral("Müller & Söhne ") + QString(55, u'X');
    const CleaningCase cases[] = {
        {QStringLiteral("Müller & Söhne GmbH"), 70, QStringLiteral("MUELLER + SOEHNE GMBH"), "umlauts as two letters, & as +"},
        {seventyWithUmlauts, 70, QStringLiteral("MULLER  SOHNE ") + QString(55, u'X'), "too long: single letters, & dropped"},
        {QStringLiteral("Straße"), 70, QStringLiteral("STRASSE"), "ß as SS, not lost to upper-casing"},
        {QStringLiteral("GROẞ & KLEIN"), 70, QStringLiteral("GROSS + KLEIN"), "the capital sharp s as SS too"},
        {QStringLiteral("Große Straße ") + QString(60, u'y'), 70, (QStringLiteral("GROSE STRASE ") + QString(60, u'Y')).left(70), "too long: ß as S, then cut"},
        {QStringLiteral("MÜLLER\tGMBH"), 70, QStringLiteral("MUELLER GMBH"), "a tab becomes a blank"},
        {QStringLiteral("Zeile 1\r\nZeile 2"), 140, QStringLiteral("ZEILE 1  ZEILE 2"), "line breaks become blanks"},
        {QString(80, u'a'), 70, QString(70, u'A'), "cut to the length"},
        {QStringLiteral("Preis 5€; Rabatt_10%"), 70, QStringLiteral("PREIS 5 RABATT10"), "characters outside the set are dropped"},
        {QStringLiteral("Kelvin \u212A"), 70, QStringLiteral("KELVIN "), "no character slips in by case folding"},
        {QStringLiteral("a-b,c:d?e'f(g)h+i.j/k"), 70, QStringLiteral("A-B,C:D?E'F(G)H+I.J/K"), "every allowed sign stays"},
        {QStringLiteral("Smith & Co ") + QString(60, u'z'), 70, QStringLiteral("SMITH  CO ") + QString(60, u'Z'),
         "too long without umlauts: & dropped as well"},
        {QStringLiteral("Smith & Co ") + QString(59, u'z'), 70, QStringLiteral("SMITH + CO ") + QString(59, u'Z'),
         "exactly the length: & as +"},
        {QStringLiteral("A\u00A0B\u2003C"), 70, QStringLiteral("A B C"), "white space beyond ASCII becomes a blank"},
        {QStringLiteral("\u0131nfo \u017Ftr."), 70, QStringLiteral("INFO STR."), "letters whose upper case is ASCII"},
        {QStringLiteral("Öl Äpfel"), 9, QStringLiteral("OL APFEL"), "spelled out one too long: single letters"},
    };
    for (const CleaningCase& c : cases)
        EXPECT_EQ(TSEPASingleTransaction::ReplaceOrRemoveInvalidChars(c.input, c.maxLength), c.expected) << c.why;
}

// ---- XML modifier ----

TEST(SepaXmlModifier, SetsTheElementAtAPathAndLeavesMissingPathsAlone)
{
    // The path has two matches for /Document/A/B, and just the first is changed. The paths to C
    // and to Other exist nowhere: nothing is created for them and no error is raised. The path
    // names no namespace although the document has a default one.
    TXMLModifier modifier("<?xml version=\"1.0\"?><Document xmlns=\"urn:x\"><A><B>1</B></A><A><B>2</B></A></Document>");
    modifier.SetValue(QStringLiteral("/Document/A/B"), QStringLiteral("7"));
    modifier.SetValue(QStringLiteral("Document/A/C"), QStringLiteral("8"));
    modifier.SetValue(QStringLiteral("/Other/A/B"), QStringLiteral("9"));

    const QString xml = TXMLModifier::RemoveXMLTag(modifier.XML());
    EXPECT_EQ(xml.trimmed(), QStringLiteral("<Document xmlns=\"urn:x\"><A><B>7</B></A><A><B>2</B></A></Document>"));
}

// ---- writing files ----

TEST_F(SepaWriterTest, ThreeTransfersParsedBackGiveTheWrittenCountsAndSum)
{
    auto account = MakeAccount();
    AddTransfer(QStringLiteral("Anna Alpha"), Iban(1), 10.0, Day(3));
    AddTransfer(QStringLiteral("Bernd Beta"), Iban(2), 20.5, Day(4));
    AddTransfer(QStringLiteral("Carla Gamma"), Iban(3), 0.99, Day(5));

    const Written file = Write(*account, false);

    ASSERT_TRUE(file.error.isEmpty()) << file.error.toStdString();
    const auto message = SepaMessage::loadFile(file.path);
    EXPECT_EQ(message->descriptor(), QStringLiteral("pain.001.002.03"));
    ASSERT_EQ(message->orders().size(), 3u);
    qint64 sum = 0;
    for (const auto& order : message->orders())
        sum += order->amount();
    // The loaded message counts in ten-thousandths of a euro, so 31.49 is 314900. The control sum
    // of the file is a decimal text, and the writer's own figure is in cents.
    EXPECT_EQ(sum, 314900);
    EXPECT_EQ(message->value(QStringLiteral("/CstmrCdtTrfInitn/GrpHdr/CtrlSum")), QStringLiteral("31.49"));
    EXPECT_EQ(message->value(QStringLiteral("/CstmrCdtTrfInitn/PmtInf/CtrlSum")), QStringLiteral("31.49"));
    EXPECT_EQ(message->value(QStringLiteral("/CstmrCdtTrfInitn/PmtInf/NbOfTxs")), QStringLiteral("3"));
    // The number of transactions stands twice in the file, in the group header and in the payment
    // block, and both must agree.
    EXPECT_EQ(Elements(file.xml, QStringLiteral("NbOfTxs")), (QStringList{"3", "3"}));
    EXPECT_EQ(file.orderCount, 3);
    EXPECT_EQ(file.controlSum, Currency::FromCents(3149));
}

TEST_F(SepaWriterTest, OrdersOfMegabytesGoThroughTheDiskAndComeBackInTheirOrder)
{
    // More orders than a spool holds in memory: they lie on the disk until the file is put
    // together, and nothing of them is left there afterwards.
    constexpr int count = 4000;
    auto account = MakeAccount();
    QList<int> ids;
    // Puts the thousands of inserts into one transaction instead of one each; it is committed
    // before Write() is called.
    Transaction adding(database.Db());
    for (int i = 0; i < count; ++i)
        ids << AddTransfer(QStringLiteral("Kunde %1").arg(i), Iban(1 + i % 7), 1.0 + i, Day(3));
    // A booking to be refused comes last, so the long run of good ones must still be reported
    // complete and in order beside it.
    const int refused = AddTransfer(QStringLiteral("Kein Konto"), QStringLiteral("DE00"), 5.0, Day(3));
    adding.Commit();

    const Written file = Write(*account, false);

    ASSERT_TRUE(file.error.isEmpty()) << file.error.toStdString();
    EXPECT_GT(file.xml.size(), 1 << 20);
    EXPECT_EQ(file.written, ids);
    EXPECT_EQ(file.invalid, QList<int>{refused});
    const auto message = SepaMessage::loadFile(file.path);
    ASSERT_EQ(message->orders().size(), size_t(count));
    // The IBANs repeat after seven bookings, so the name and the amount are what identify an
    // order. The samples come from the start, the middle and the end.
    for (const int i : {0, 1, 2500, count - 1}) {
        EXPECT_EQ(message->orders()[size_t(i)]->account()->ownerName(), QStringLiteral("KUNDE %1").arg(i)) << i;
        EXPECT_EQ(message->orders()[size_t(i)]->amount(), (1 + i) * 10000) << i;
    }
    // Booking i is 1 + i euros: 4000 + 4000 * 3999 / 2 = 8002000, written as "8002000.00".
    const QString sum = QStringLiteral("%1.00").arg(count + count * (count - 1) / 2);
    EXPECT_EQ(Elements(file.xml, QStringLiteral("NbOfTxs")), (QStringList{"4000", "4000"}));
    EXPECT_EQ(Elements(file.xml, QStringLiteral("CtrlSum")), (QStringList{sum, sum}));
    // The listing includes hidden files, so a temporary file left in the folder would make this
    // fail.
    EXPECT_EQ(QDir(output.path()).entryList(QDir::Files | QDir::Hidden), QStringList{ExtractFileName(file.path)});
}

TEST_F(SepaWriterTest, InvalidMiddleRowIsLeftOutAndListed)
{
    auto account = MakeAccount();
    AddTransfer(QStringLiteral("Anna Alpha"), Iban(1), 10.0, Day(6));
    // The check digits 00 make this IBAN invalid. The booking also has the earliest date of the
    // three, so it would pull the execution date forward if it were counted.
    const int broken = AddTransfer(QStringLiteral("Bernd Beta"), QStringLiteral("DE00100000000000000002"), 20.0, Day(2));
    AddTransfer(QStringLiteral("Carla Gamma"), Iban(3), 30.0, Day(4));

    const Written file = Write(*account, false);

    ASSERT_TRUE(file.error.isEmpty()) << file.error.toStdString();
    EXPECT_EQ(file.invalid, QList<int>{broken});
    EXPECT_EQ(Elements(file.xml, QStringLiteral("InstdAmt")), (QStringList{"10.00", "30.00"}));
    EXPECT_EQ(Element(file.xml, QStringLiteral("NbOfTxs")), QStringLiteral("2"));
    // The file has one date for its orders, the earliest among the bookings written: Day(4), not
    // the Day(2) of the refused one.
    EXPECT_EQ(file.executionDate, Day(4));
    EXPECT_EQ(Element(file.xml, QStringLiteral("ReqdExctnDt")), Day(4).toString(Qt::ISODate));
}

// When no booking passes, the writer reports an error instead of producing a document without
// orders.
TEST_F(SepaWriterTest, AllRowsInvalidWritesNoFile)
{
    auto account = MakeAccount();
    AddTransfer(QStringLiteral("Anna Alpha"), QStringLiteral("DE00100000000000000001"), 10.0, Day(3));
    AddTransfer(QStringLiteral("Bernd Beta"), QStringLiteral("DE00100000000000000002"), 20.0, Day(3));

    const Written file = Write(*account, false);

    EXPECT_EQ(file.error, QStringLiteral("Der Vorgang wurde abgebrochen, da keine gültigen Buchungen vorliegen."));
    EXPECT_FALSE(QFile::exists(file.path));
}

TEST_F(SepaWriterTest, PastTransferGetsNoRequestedDateFromTheWriter)
{
    auto account = MakeAccount();
    AddTransfer(QStringLiteral("Anna Alpha"), Iban(1), 10.0, Day(-3));

    const Written file = Write(*account, false);

    ASSERT_TRUE(file.error.isEmpty()) << file.error.toStdString();
    // A due date in the past is not passed on; 1999-01-01 is written in its place.
    EXPECT_EQ(Element(file.xml, QStringLiteral("ReqdExctnDt")), QStringLiteral("1999-01-01"));
}

TEST_F(SepaWriterTest, PainTwoTransfersUseTheOldGermanMessage)
{
    // PAINVersionTransaction 2 selects the older message, which has another namespace and is
    // tested here for transfers.
    auto account = MakeAccount({{"PAINVersionTransaction", 2}});
    AddTransfer(QStringLiteral("Anna Alpha"), Iban(1), 10.0, Day(3));
    AddTransfer(QStringLiteral("Bernd Beta"), Iban(2), 5.0, Day(3));

    const Written file = Write(*account, false);

    ASSERT_TRUE(file.error.isEmpty()) << file.error.toStdString();
    EXPECT_TRUE(file.xml.contains("urn:swift:xsd:$pain.001.002.02"));
    // Using value(0) gives an empty string when no element is found, so the comparison fails
    // without reading past the end of the list.
    EXPECT_EQ(Elements(file.xml, QStringLiteral("CtrlSum")).value(0), QStringLiteral("15.00"));
    const QString paymentInfoId = Element(file.xml, QStringLiteral("PmtInfId"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{8}-100000\\d{1,3}-20260115$")).match(paymentInfoId).hasMatch())
        << paymentInfoId.toStdString();
}

TEST_F(SepaWriterTest, SalaryRowCarriesItsPurposeCode)
{
    auto account = MakeAccount();
    AddTransfer(QStringLiteral("Anna Alpha"), Iban(1), 1500.0, Day(3), {{"Zahlungsschluessel", "53000"}});
    AddTransfer(QStringLiteral("Bernd Beta"), Iban(2), 40.0, Day(3), {{"Zahlungsschluessel", "54006"}});

    const Written file = Write(*account, false);

    ASSERT_TRUE(file.error.isEmpty()) << file.error.toStdString();
    // Cd is used for other codes in the file as well, so the list is narrowed to the two expected
    // here. Their order also shows that each code went to its own booking: 53000 gives SALA and
    // 54006 gives CBFF.
    EXPECT_EQ(Elements(file.xml, QStringLiteral("Cd")).filter(QRegularExpression("^(SALA|CBFF)$")), (QStringList{"SALA", "CBFF"}));
}

// The salary comes first on purpose: a purpose code kept from the previous booking would turn up
// in the second order and make the count two.
TEST_F(SepaWriterTest, ATransferAfterASalaryCarriesNoPurposeCode)
{
    auto account = MakeAccount();
    AddTransfer(QStringLiteral("Anna Alpha"), Iban(1), 1500.0, Day(3), {{"Zahlungsschluessel", "53000"}});
    AddTransfer(QStringLiteral("Bernd Beta"), Iban(2), 40.0, Day(3));

    const Written file = Write(*account, false);

    ASSERT_TRUE(file.error.isEmpty()) << file.error.toStdString();
    EXPECT_EQ(file.xml.count("<Purp>"), 1);
}

TEST_F(SepaWriterTest, AmountsAreRoundedToCentsAndSummedAsWritten)
{
    auto account = MakeAccount();
    AddTransfer(QStringLiteral("Anna Alpha"), Iban(1), 10.125, Day(3));
    AddTransfer(QStringLiteral("Bernd Beta"), Iban(2), 0.005, Day(3));

    const Written file = Write(*account, false);

    ASSERT_TRUE(file.error.isEmpty()) << file.error.toStdString();
    EXPECT_EQ(Elements(file.xml, QStringLiteral("InstdAmt")), (QStringList{"10.13", "0.01"}));
    EXPECT_EQ(Elements(file.xml, QStringLiteral("CtrlSum")), (QStringList{"10.14", "10.14"}));
}

// The purpose lines are joined with one blank between them and cleaned like names, so "März"
// becomes "MAERZ".
TEST_F(SepaWriterTest, PurposeLinesJoinUpperCasedWithBlanks)
{
    auto account = MakeAccount();
    AddTransfer(QStringLiteral("Anna Alpha"), Iban(1), 10.0, Day(3), {{"Vwz1", "Rechnung 4711"}, {"Vwz2", "vom März"}});

    const Written file = Write(*account, false);

    ASSERT_TRUE(file.error.isEmpty()) << file.error.toStdString();
    EXPECT_EQ(Element(file.xml, QStringLiteral("Ustrd")), QStringLiteral("RECHNUNG 4711 VOM MAERZ"));
}

struct RemittanceCase
{
    // Column names of the booking with their texts; columns not named here are left to
    // AddTransfer().
    QVariantMap lines;
    // One entry for each Ustrd element. An empty list means that the element must be missing, not
    // that it is empty.
    QStringList expected;
    const char* why;
};

class SepaRemittanceTest : public SepaWriterTest, public testing::WithParamInterface<RemittanceCase>
{
protected:
    /// The texts of every Ustrd element, as an XML reader sees them.
    static QStringList UstrdTexts(const QByteArray& xml)
    {
        QStringList texts;
        QXmlStreamReader reader(xml);
        // atEnd() is also true after a syntax error, so the loop stops on a broken file and the
        // check behind it reports the reason.
        while (!reader.atEnd())
            if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("Ustrd"))
                texts << reader.readElementText();
        EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
        return texts;
    }
};

// A space at the end of the joined text is removed, while blanks at its start or inside it are
// kept.
TEST_P(SepaRemittanceTest, TheRemittanceTextEndsWithoutBlanks)
{
    auto account = MakeAccount();
    AddTransfer(QStringLiteral("Anna Alpha"), Iban(1), 10.0, Day(3), GetParam().lines);

    const Written file = Write(*account, false);

    ASSERT_TRUE(file.error.isEmpty()) << file.error.toStdString();
    EXPECT_EQ(UstrdTexts(file.xml), GetParam().expected);
}

// The five lines Vwz1 to Vwz5 are joined with one blank each before the end is trimmed. In the
// third case the two blanks after "Rechnung" and the four joints up to Vwz5 make six blanks. A
// text that is empty after trimming gives no element.
INSTANTIATE_TEST_SUITE_P(
    Lines, SepaRemittanceTest,
    testing::Values(RemittanceCase{{{"Vwz1", "Rechnung eins"}}, {"RECHNUNG EINS"}, "four empty lines after the first"},
                    RemittanceCase{{{"Vwz1", "Rechnung"}, {"Vwz3", "eins"}}, {"RECHNUNG  EINS"}, "an empty line inside stays"},
                    RemittanceCase{{{"Vwz1", "Rechnung  "}, {"Vwz5", "eins  "}}, {"RECHNUNG      EINS"}, "blanks of the last line"},
                    RemittanceCase{{{"Vwz1", "  Rechnung"}}, {"  RECHNUNG"}, "leading blanks stay"},
                    RemittanceCase{{{"Vwz1", ""}}, {}, "no purpose at all gives no remittance element"}),
    NamedByWhy());

TEST_F(SepaWriterTest, OneRowAttachesTheSingleOrderSegmentAndSeveralTheBatchSegment)
{
    auto account = MakeAccount();
    AddTransfer(QStringLiteral("Anna Alpha"), Iban(1), 10.0, Day(3));
    // Declared ahead of the writers that hold its address, so it outlives both of them.
    QList<int> invalid;
    {
        TSEPAStreamFile writer(*account, bookings);
        writer.InvalidIDs = &invalid;
        writer.Start();
        // The segment is already chosen after Start(), before an order has been written, so the
        // writer must know the number of bookings by then. HKCCS is the FinTS segment for a single
        // transfer and HKCCM the one for a batch.
        EXPECT_EQ(writer.SEPAMessage()->attachedSegment()->code(), QStringLiteral("HKCCS"));
    }
    AddTransfer(QStringLiteral("Bernd Beta"), Iban(2), 10.0, Day(3));
    AddTransfer(QStringLiteral("Carla Gamma"), Iban(3), 10.0, Day(3));
    // The choice is made once per run. A new writer is needed to take in the bookings added since
    // the first one.
    TSEPAStreamFile writer(*account, bookings);
    writer.InvalidIDs = &invalid;
    writer.Start();
    EXPECT_EQ(writer.SEPAMessage()->attachedSegment()->code(), QStringLiteral("HKCCM"));
}

TEST_F(SepaWriterTest, CoreAndBusinessDebitsValidate)
{
    for (const bool b2b : {false, true}) {
        // Both rounds use the same database, so the debits of the first round must go or the
        // second file would hold four.
        RemoveBookings();
        auto account = MakeAccount();
        AddDebit(QStringLiteral("Anna Alpha"), Iban(1), 12.0, Day(5));
        AddDebit(QStringLiteral("Bernd Beta"), Iban(2), 8.0, Day(6));

        const Written file = Write(*account, true, b2b);

        ASSERT_TRUE(file.error.isEmpty()) << file.error.toStdString();
        EXPECT_TRUE(file.xml.contains("urn:iso:std:iso:20022:tech:xsd:pain.008.002.02"));
        // With debits due on Day(5) and Day(6) the earlier date applies to the whole collection.
        EXPECT_EQ(Element(file.xml, QStringLiteral("ReqdColltnDt")), Day(5).toString(Qt::ISODate));
        EXPECT_TRUE(file.xml.contains(b2b ? "<Cd>B2B</Cd>" : "<Cd>CORE</Cd>"));
        EXPECT_EQ(Elements(file.xml, QStringLiteral("Id")).count(QStringLiteral("DE98ZZZ09999999999")), 2);
    }
}

// A core debit needs two days of notice. Day(1), the 16.01.2026 of the message, is one day ahead,
// which is too late for a core debit but enough for a business debit.
TEST_F(SepaWriterTest, CoreDebitDueTomorrowIsRefusedAndBusinessDebitPasses)
{
    auto account = MakeAccount();
    AddDebit(QStringLiteral("Anna Alpha"), Iban(1), 12.0, Day(1));

    const Written core = Write(*account, true, false);
    EXPECT_EQ(core.error, QStringLiteral("Frist kann nicht eingehalten werden: SEPA Basis-Lastschriften müssen "
                                         "mindestens 2 Tag(e) vor Fälligkeit bei der Zahlstelle vorliegen. Früheste "
                                         "Lastschrift bisher ist fällig am 16.01.2026."));
    EXPECT_FALSE(QFile::exists(core.path));

    // The refused run must leave the booking as it was, since this second run writes the same one.
    const Written business = Write(*account, true, true);
    EXPECT_TRUE(business.error.isEmpty()) << business.error.toStdString();
}

TEST_F(SepaWriterTest, RejectedFirstRowDoesNotSetTheCollectionDate)
{
    auto account = MakeAccount();
    // This debit is past due and has an invalid IBAN. It must neither set the collection date nor
    // cause the error about the deadline, because it is not part of the file.
    const int rejected = AddDebit(QStringLiteral("Anna Alpha"), QStringLiteral("DE00100000000000000001"), 12.0, Day(-1));
    AddDebit(QStringLiteral("Bernd Beta"), Iban(2), 8.0, Day(6));
    // The earliest valid date comes last, so simply taking the first accepted booking would give
    // Day(6).
    AddDebit(QStringLiteral("Carla Gamma"), Iban(3), 8.0, Day(5));

    const Written file = Write(*account, true);

    ASSERT_TRUE(file.error.isEmpty()) << file.error.toStdString();
    EXPECT_EQ(file.invalid, QList<int>{rejected});
    EXPECT_EQ(Element(file.xml, QStringLiteral("ReqdColltnDt")), Day(5).toString(Qt::ISODate));
}

// Debits are refused on an account set to the older transfer version, and the message tells the
// user which setting to change.
TEST_F(SepaWriterTest, PainTwoAccountCannotWriteDebits)
{
    auto account = MakeAccount({{"PAINVersionTransaction", 2}});
    AddDebit(QStringLiteral("Anna Alpha"), Iban(1), 12.0, Day(5));

    EXPECT_EQ(Write(*account, true).error,
              QStringLiteral("Velmo unterstützt nur das Format pain.008.001.02 für SEPA-Lastschriften. Wählen Sie in "
                             "den Einstellungen eine andere PAIN-Version (pain.001.002.03) für dieses Konto aus."));
}

TEST_F(SepaWriterTest, DebitAccountNeedsAWholeCreditorId)
{
    AddDebit(QStringLiteral("Anna Alpha"), Iban(1), 12.0, Day(5));
    // An empty id has a message of its own. The other two show that the id has to match as a
    // whole: a wrong character at the end or in front of it makes it invalid, even if the rest
    // looks right.
    const struct
    {
        const char* creditorId;
        const char* message;
    } cases[] = {
        {"", "Im aktuellen Konto wurde keine SEPA-Gläubiger-Identifikationsnummer angegeben. Diese kann in den "
             "Einstellungen in der Registerkarte DTA/SEPA unter SEPA-Dateien für das jeweilige Konto angegeben werden."},
        {"DE98ZZZ0999999999ä", "Die eingegebene SEPA-Gläubiger-ID enthält Fehler."},
        {"xDE98ZZZ099999999", "Die eingegebene SEPA-Gläubiger-ID enthält Fehler."},
    };
    for (const auto& c : cases) {
        auto account = MakeAccount({{"SEPACreditorID", QString::fromUtf8(c.creditorId)}});
        EXPECT_EQ(Write(*account, true).error, QString::fromUtf8(c.message)) << c.creditorId;
    }
}

TEST_F(SepaWriterTest, RowsTheSchemaWouldRefuseAreLeftOut)
{
    auto account = MakeAccount();
    const QString frenchIban = QStringLiteral("FR7630006000011234567890189");
    QList<int> refused;
    // Shapes the booking check takes: the location code begins with 0 or 1, or ends with O.
    for (const char* bic : {"BNPAFR1PXXX", "BNPAFR0P", "BNPAFRPOXXX"})
        refused << AddDebit(QStringLiteral("Banque"), frenchIban, 5.0, Day(5), {{"EmpfaengerBLZ", bic}});
    // Cleaning drops the euro signs and leaves no name at all, which the schema would not take.
    refused << AddDebit(QStringLiteral("€€€"), Iban(2), 5.0, Day(5));
    // A debit without a mandate reference is left out as well, although its IBAN and amount are in
    // order.
    refused << AddDebit(QStringLiteral("Carla Gamma"), Iban(3), 5.0, Day(5), {{"SEPAMandateReference", ""}});
    AddDebit(QStringLiteral("Dora Delta"), Iban(4), 5.0, Day(5));
    // The counterpart to the refused codes above: the same IBAN passes once the location code is
    // 2P, so it was the BIC that kept the others out.
    AddDebit(QStringLiteral("Banque"), frenchIban, 5.0, Day(5), {{"EmpfaengerBLZ", "BNPAFR2P"}});

    const Written file = Write(*account, true);

    ASSERT_TRUE(file.error.isEmpty()) << file.error.toStdString();
    // The ids are compared as a list, so they must also be reported in the order of the bookings.
    EXPECT_EQ(file.invalid, refused);
    EXPECT_EQ(file.orderCount, 2);
}

TEST_F(SepaWriterTest, FolderInPlaceOfTheFileIsReportedAndNothingIsLeft)
{
    auto account = MakeAccount();
    AddTransfer(QStringLiteral("Anna Alpha"), Iban(1), 10.0, Day(3));
    // A folder with the name of the target file makes the write fail regardless of the user's
    // rights, which also works when the tests run as root.
    ASSERT_TRUE(QDir().mkpath(OutputPath()));

    const Written file = Write(*account, false);

    // The first part of the message depends on the system, so just the fixed advice at the end is
    // compared.
    EXPECT_TRUE(file.error.endsWith(QStringLiteral("\r\nBitte überprüfen Sie ihr Zielverzeichnis. Wählen Sie ggf. "
                                                   "eines in dem Sie Schreibrechte besitzen.")))
        << file.error.toStdString();
    // The listing asks for files alone, so the folder made above does not count, but a temporary
    // file would.
    EXPECT_EQ(QDir(output.path()).entryList(QDir::Files), QStringList());
}

TEST_F(SepaWriterTest, WriteStoppedByAFileSizeLimitLeavesNoFile)
{
    auto account = MakeAccount();
    for (int i = 1; i <= 5; ++i)
        AddTransfer(QStringLiteral("Kunde %1").arg(i), Iban(i), 10.0, Day(3));

    // The limit applies to the whole process and its hard part cannot be raised again without
    // privileges, so it is set in a child. The child answers 0 if the expected message came and 1
    // otherwise.
    const int result = InChild([&] {
        // Without this the signal would kill the child at the limit, and the writer would have no
        // failed write to report.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1024, 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        const Written file = Write(*account, false);
        // The file and the system's reason in German words.
        return file.error.startsWith(QStringLiteral("Die Datei \"%1\" konnte nicht geschrieben werden: Die Datei ist zu groß.")
                                         .arg(OutputPath()))
                   ? 0
                   : 1;
    });

    EXPECT_EQ(result, 0);
    // Checked in the parent, after the child has ended: what was written up to the limit must not
    // remain, not even under a temporary name.
    EXPECT_EQ(QDir(output.path()).entryList(QDir::Files), QStringList());
}

TEST_F(SepaWriterTest, MissingBankParametersAreReported)
{
    auto account = MakeAccount();
    AddTransfer(QStringLiteral("Anna Alpha"), Iban(1), 10.0, Day(3));
    // The account and the booking are made before the variable is changed, so it is Write() that
    // looks for the bank parameters in the empty folder.
    const QTemporaryDir emptyResources;
    qputenv("VELMO_RESOURCES_DIR", emptyResources.path().toUtf8());

    EXPECT_EQ(Write(*account, false).error,
              QStringLiteral("Die Datei schema.spa konnte nicht gefunden werden. Installieren Sie Velmo erneut."));
}

TEST_F(SepaWriterTest, AccountBoundToTheBankWritesWithTheBanksContactAndAccount)
{
    // The bank code, the user and the account number given here must agree with the account made
    // below, as these link the two.
    auto contact = banking.getContact(QStringLiteral("70000997"), QStringLiteral("kunde"), QStringLiteral("Konto 1"),
                                      QStringLiteral("1234567890"), true, 1);
    ASSERT_TRUE(contact);
    ASSERT_TRUE(banking.SynchronizeContact(contact));
    auto account = MakeAccount({{"BLZ", "70000997"}, {"Benutzerkennung", "kunde"}, {"HBCITyp", 1}});
    ASSERT_TRUE(account->IsSEPA());
    AddTransfer(QStringLiteral("Anna Alpha"), Iban(1), 10.0, Day(3));

    const Written file = Write(*account, false);

    ASSERT_TRUE(file.error.isEmpty()) << file.error.toStdString();
    // The IBAN is made of the bank code 70000997 and the account number 1234567890 behind the
    // country code and check digits, so it shows that the bank's account was used.
    EXPECT_TRUE(file.xml.contains("<IBAN>DE50700009971234567890</IBAN>"));
    EXPECT_TRUE(file.xml.contains("<BIC>VELMDEX1XXX</BIC>"));
}

TEST_F(SepaWriterTest, TheOrderingPartysNameIsCleanedWhetherTheAccountIsBoundOrNot)
{
    auto contact = banking.getContact(QStringLiteral("70000997"), QStringLiteral("kunde"), QStringLiteral("Konto 1"),
                                      QStringLiteral("1234567890"), true, 1);
    ASSERT_TRUE(contact);
    ASSERT_TRUE(banking.SynchronizeContact(contact));
    AddTransfer(QStringLiteral("Anna Alpha"), Iban(1), 10.0, Day(3));
    // 75 characters long. The short form without & has 74, so it is cut to 70 and ends in 56 X.
    const QString longName = QStringLiteral("Müller & Söhne ") + QString(60, u'x');
    // The account row keeps at most 27 characters of the name, so only a bank's account
    // holder can be longer than the file takes.
    const struct
    {
        QString holder;
        QString written;
        // True if the name also fits the account row, so that it can be tried without a bank
        // contact.
        bool rowToo;
        const char* why;
    } cases[] = {
        {QStringLiteral("Müller & Söhne GmbH"), QStringLiteral("MUELLER + SOEHNE GMBH"), true, "umlauts spelled out, & as +"},
        {longName, (QStringLiteral("MULLER  SOHNE ") + QString(60, u'X')).left(70), false,
         "too long: single letters, cut to 70"},
    };
    for (const auto& c : cases) {
        for (const bool bound : {false, true}) {
            // The long name cannot reach the file through the account row, so it is tried with the
            // bound account alone.
            if (!bound && !c.rowToo)
                continue;
            // The unbound account's number is not the test bank's, so no contact takes it.
            auto account = bound ? MakeAccount({{"BLZ", "70000997"}, {"Benutzerkennung", "kunde"}, {"HBCITyp", 1}})
                                 : MakeAccount({{"Auftraggeber", c.holder}, {"KontoNr", "987654321"}});
            // Makes sure the account is linked or not linked as intended; otherwise both rounds
            // could take the same way through the writer and still pass.
            ASSERT_EQ(account->GetHBCIAccount() != nullptr, bound);
            if (bound) {
                ASSERT_TRUE(account->IsSEPA());
                // Replaces the holder's name after the account is bound, so the file must show
                // this name and not the one the bank reported.
                account->GetHBCIAccount()->setOwnerName(c.holder);
            }

            const Written file = Write(*account, false);

            ASSERT_TRUE(file.error.isEmpty()) << file.error.toStdString();
            const QStringList names = Elements(file.xml, QStringLiteral("Nm"));
            // The file has one transfer and therefore three names: the initiating party, the
            // debtor and the payee. The size is asserted because the lines below read entries by
            // index.
            ASSERT_EQ(names.size(), 3) << file.xml.constData();
            EXPECT_EQ(names[0], c.written) << c.why << (bound ? ", bound: " : ", unbound: ") << "initiating party";
            EXPECT_EQ(names[1], c.written) << c.why << (bound ? ", bound: " : ", unbound: ") << "debtor";
            if (bound) {
                // Cleaning is meant for the file alone. If it changed the bank's account, the next
                // use of the account would see the altered name.
                EXPECT_EQ(account->GetHBCIAccount()->ownerName(), c.holder) << "the bank's account keeps its name";
            }
        }
    }
}
