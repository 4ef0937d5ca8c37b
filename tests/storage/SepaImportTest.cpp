/*
 * Tests the SEPA XML importer on a folder of sample files and on documents built here. CreditOrder
 * goes into CreditBlock and that into CreditTransfer; DirectDebit builds a whole debit file at
 * once. ImportXml writes such a document to disk, runs Prepare and then Import, and returns the
 * records, sums and error text. Fixtures meant to be valid are first checked against their schema,
 * while the broken ones go straight to the importer. Throughout, a refused file must not have
 * handed on a single record.
 */
#include "ImportTestSupport.h"

#include "payments/HBCIBanking.h"
#include "platform/banking/SepaMessage.h"
#include "platform/clock/Clock.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "support/XmlSchemaCheck.h"

#include <QDirIterator>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// The sample test compares these texts with the importer's whole message, so one changed character
// on either side fails it.
const QString kForeign = QStringLiteral("Es können nur SEPA-XML-Dateien mit deutschem Inititator-Konto importiert werden.");
const QString kUnknown = QStringLiteral("Unknown SEPA PAIN format");
const QString kNoSum = QStringLiteral("No Control Sum value found in SEPA XML file");

// An empty error means that the file is imported. The defaults of no records and no sum describe a
// refused file, so such an outcome needs only its message.
struct SampleOutcome
{
    QString error;
    int records = 0;
    double sum = 0.0;
};

// Every sample file's outcome; the files with a German initiator are imported.
SampleOutcome Expected(const QString& relative)
{
    // Keyed by the path below the samples folder. This exact match comes first, because several of
    // these names would also match the pattern for foreign files further down.
    static const QHash<QString, SampleOutcome> imported = {
        {"sepa_king/pain.001.001.03.xml", {{}, 2, 6655.86}}, {"sepa_king/pain.001.002.03.xml", {{}, 2, 6655.86}},
        {"sepa_king/pain.001.003.03.xml", {{}, 2, 6655.86}}, {"sepa_king/pain.008.002.02.xml", {{}, 2, 6655.86}},
        {"sepa_king/pain.008.003.02.xml", {{}, 2, 6655.86}}, {"sepa.js/sepajs_ct_pain.001.001.03.xml", {{}, 1, 50.23}},
        {"sepa.js/sepajs_example_dd_pain.008.001.02.xml", {{}, 2, 125.73}},
    };
    if (imported.contains(relative))
        return imported.value(relative);
    // File names in this folder write the version as eight digits without dots: "00100103" is
    // pain.001.001.03. The versions listed are recognised but their files lack a control sum; the
    // rest of the folder is unknown to the importer.
    if (relative.startsWith(QLatin1String("hbci4java/"))) {
        static const QStringList versions = {"00100102", "00100103", "00100202", "00100203", "00100303"};
        for (const QString& version : versions)
            if (relative.contains(version))
                return {kNoSum};
        return {kUnknown};
    }
    // Finds the names of files in a known version whose initiator account is not German.
    // "pain.008.001.03" fits the dotted part of the pattern too, but that version is unknown, so
    // it is excluded separately.
    static const QRegularExpression known(QStringLiteral("pain\\.00[18]\\.00\\d\\.0[123]|_0010010?3_|_0080010?2_|test_(currency|endtoendid|escaped|no_bic|non_batch|timestamps|domestic)"));
    return {known.match(relative).hasMatch() && !relative.contains(QLatin1String("008.001.03")) ? kForeign : kUnknown};
}

TEST(SepaImport, EverySampleFileGivesItsOutcome)
{
    QDirIterator files(TestDataPath(QStringLiteral("sepa-samples")), {QStringLiteral("*.xml")}, QDir::Files,
                       QDirIterator::Subdirectories);
    int checked = 0;
    while (files.hasNext()) {
        const QString path = files.next();
        // 13 is the length of "sepa-samples/", so what remains is a path such as
        // "sepa_king/pain.001.001.03.xml", the form in which Expected looks it up.
        const QString relative = path.mid(path.indexOf(QLatin1String("sepa-samples/")) + 13);
        TSEPAXMLImporter importer(nullptr, TTransactionType::ttTransaction, path);
        importer.SetImportFields(PlainFields(1));
        double amounts = 0.0;
        int records = 0;
        QString error;
        // Counts and adds up whatever is handed on, also when the import fails later. For a
        // refused file the count must still be 0.
        importer.OnTransaction = [&](TTransaction& record) {
            amounts += record.Amount;
            ++records;
        };
        // Only import errors are turned into an outcome. Any other exception leaves the test and
        // fails it.
        try {
            importer.Prepare();
            importer.Import();
        } catch (const EImportException& failure) {
            error = failure.Message();
        }
        const SampleOutcome expected = Expected(relative);
        EXPECT_EQ(error, expected.error) << relative.toStdString();
        EXPECT_EQ(records, expected.records) << relative.toStdString();
        // The sum is checked twice, as stated by the importer and as added up from the records, so
        // a lost or doubled booking cannot hide behind a correct control sum. The tolerance of
        // 0.001 is well below a cent and only absorbs rounding.
        if (expected.error.isEmpty()) {
            EXPECT_EQ(importer.TransactionCount(), expected.records) << relative.toStdString();
            EXPECT_NEAR(importer.ControlSum(), expected.sum, 0.001) << relative.toStdString();
            EXPECT_NEAR(amounts, expected.sum, 0.001) << relative.toStdString();
        }
        ++checked;
    }
    // If the samples folder were missing, the loop would not run once and the test would pass
    // without checking anything.
    EXPECT_GT(checked, 60);
}

TEST(SepaImport, DebitRecordsCarryTypeMandateAndCreditorIdentifier)
{
    TSEPAXMLImporter importer(nullptr, TTransactionType::ttTransaction,
                              TestDataPath(QStringLiteral("sepa-samples/sepa_king/pain.008.003.02.xml")));
    importer.SetImportFields(PlainFields(1));
    std::vector<QStringList> records;
    // The values are turned into text inside the callback, so nothing here depends on the record
    // after it returns. The positions matter below: 0 is the type, 1 the mandate and 2 its date.
    importer.OnTransaction = [&](TTransaction& record) {
        records.push_back({QString::number(int(record.TransactionType)), record.MandateReference,
                           record.MandateDate.ToDate().toString(Qt::ISODate), record.InitiatorAccount->CreditorID,
                           record.RecipientAccount->IBAN, record.Purposes.join(u'|')});
    };
    importer.Prepare();
    importer.Import();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0][0], QString::number(int(TTransactionType::ttDirectDebit)));
    EXPECT_FALSE(records[0][1].isEmpty());
    // An invalid date would give an empty text, so the prefix also proves that the mandate date
    // was read.
    EXPECT_TRUE(records[0][2].startsWith(QLatin1String("20")));
    EXPECT_EQ(importer.InitiatorAccount()->CreditorID, importer.CreditorIdentifier());
    EXPECT_EQ(importer.CreditorIdentifier(), QStringLiteral("DE00ZZZ00099999999"));
}

// ---- own fixtures ----
// Each fixture that stands for a real file passes its version's schema before it is imported, so
// that a test cannot pass on a document no bank would send.

QString SchemaErrors(const QByteArray& xml, const QString& version)
{
    // An empty result means that the document is valid, which is why callers compare with
    // QString(). The version is also the name of the schema file.
    return XmlSchemaErrors(xml, TestDataPath(QStringLiteral("xsd/%1.xsd").arg(version)));
}

// The 2008 German versions want a grouping code in the header.
QString Grouping(const QString& ns)
{
    return ns.startsWith(QLatin1String("urn:swift:")) ? QStringLiteral("<Grpg>MIXD</Grpg>") : QString();
}

// Counts opening tags only, as the slash keeps closing tags from matching. The stated counts come
// from here, so they agree with the orders unless a test changes them afterwards.
int OrderCount(const QString& xml)
{
    return int(xml.count(QLatin1String("<CdtTrfTxInf>")));
}

// The root is a parameter of its own because the old versions name it differently from their
// namespace. Without a group sum the header has no CtrlSum element at all, which is not the same
// as stating zero.
QByteArray CreditTransfer(const QString& ns, const QString& root, const QString& paymentBlocks, const QString& groupSum = {})
{
    // The first arg call fills %1 to %5 in one pass, so inserted text is not searched again. The
    // second replaces the lowest marker left, which is %6, the number of orders. The payment
    // blocks must therefore not contain a marker such as %1 themselves.
    return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<Document xmlns="%1"><%2><GrpHdr><MsgId>M1</MsgId><CreDtTm>2026-03-01T10:00:00</CreDtTm><NbOfTxs>%6</NbOfTxs>%4%5<InitgPty><Nm>Velmo</Nm></InitgPty></GrpHdr>%3</%2></Document>)")
        .arg(ns, root, paymentBlocks, groupSum.isEmpty() ? QString() : QStringLiteral("<CtrlSum>%1</CtrlSum>").arg(groupSum), Grouping(ns))
        .arg(OrderCount(paymentBlocks))
        .toUtf8();
}

// An empty sum leaves out the block's count and sum, which pain.001.002.02 does not know.
QString CreditBlock(const QString& sum, const QString& date, const QString& orders, const QString& debtorIban = QStringLiteral("DE87123456781234567890"))
{
    // The count is derived from the orders but the sum is taken as given, so a test can state a
    // wrong sum without touching anything else.
    const QString counts = sum.isEmpty() ? QString()
                                         : QStringLiteral("<NbOfTxs>%1</NbOfTxs><CtrlSum>%2</CtrlSum>").arg(OrderCount(orders)).arg(sum);
    return QStringLiteral(R"(<PmtInf><PmtInfId>P1</PmtInfId><PmtMtd>TRF</PmtMtd>%1<ReqdExctnDt>%2</ReqdExctnDt><Dbtr><Nm>Auftraggeber GmbH</Nm></Dbtr><DbtrAcct><Id><IBAN>%4</IBAN></Id></DbtrAcct><DbtrAgt><FinInstnId><BIC>XMPLDEM0XXX</BIC></FinInstnId></DbtrAgt><ChrgBr>SLEV</ChrgBr>%3</PmtInf>)")
        .arg(counts, date, orders, debtorIban);
}

// Amount and remittance go into the XML unescaped. Tests use this to place an entity such as
// "&zweck;" or an amount such as "NaN"; ordinary text must not contain "&" or "<". The creditor's
// name is fixed and appears again in the expected error messages.
QString CreditOrder(const QString& amount, const QString& remittance, const QString& purpose = {})
{
    return QStringLiteral(R"(<CdtTrfTxInf><PmtId><EndToEndId>E1</EndToEndId></PmtId><Amt><InstdAmt Ccy="EUR">%1</InstdAmt></Amt><CdtrAgt><FinInstnId><BIC>XMPLDEM0XXX</BIC></FinInstnId></CdtrAgt><Cdtr><Nm>Empfänger</Nm></Cdtr><CdtrAcct><Id><IBAN>DE02120300000000202051</IBAN></Id></CdtrAcct>%3<RmtInf><Ustrd>%2</Ustrd></RmtInf></CdtTrfTxInf>)")
        .arg(amount, remittance, purpose.isEmpty() ? QString() : QStringLiteral("<Purp><Cd>%1</Cd></Purp>").arg(purpose));
}

// Namespace and schema name must be changed together, or the fixtures would be checked against
// another version than the one they declare.
const QString kNs03 = QStringLiteral("urn:iso:std:iso:20022:tech:xsd:pain.001.002.03");
const QString kSchema03 = QStringLiteral("pain.001.002.03");

// What is left of an import after the importer is gone. An empty error means success, and the
// records are copies owned by this struct.
struct Imported
{
    QString error;
    std::vector<std::unique_ptr<TTransaction>> records;
    double controlSum = 0.0;
    QDate executionDate;
};

Imported ImportXml(const QByteArray& xml)
{
    const QString path = WriteTestFile(QStringLiteral("sepa.xml"), xml);
    TSEPAXMLImporter importer(nullptr, TTransactionType::ttTransaction, path);
    importer.SetImportFields(PlainFields(1));
    Imported result;
    importer.OnTransaction = [&](TTransaction& record) {
        // The importer passes its record by reference, so a copy is made for the time after the
        // callback. Abbuchungsauftrag is no constructor argument and has to be carried over
        // separately.
        auto copy = std::make_unique<TTransaction>(record.InitiatorAccount.get(), record.RecipientAccount.get(),
                                                   record.TransactionType, record.Amount, record.Purposes, record.Date);
        copy->Abbuchungsauftrag = record.Abbuchungsauftrag;
        result.records.push_back(std::move(copy));
    };
    // Records handed on before a failure stay in the result, so an empty list proves that the file
    // was refused before the first one.
    try {
        importer.Prepare();
        importer.Import();
    } catch (const EImportException& failure) {
        result.error = failure.Message();
    }
    result.controlSum = importer.ControlSum();
    result.executionDate = importer.ExecutionDate().ToDate();
    return result;
}

TEST(SepaImport, RemittanceIsCutIntoTrimmedLinesOf27)
{
    // The first 27 characters end in a blank, which trimming removes, leaving 26. The next 27 end
    // inside a word, "sch", and the last 6 are "oen!!!", 60 in all. The cut goes by length, not by
    // words.
    const QString remittance = QStringLiteral("Rechnung 4711 vom 1. Maerz Kundennummer 0815 Danke schoen!!!");
    ASSERT_EQ(remittance.size(), 60);
    // The two extra blanks at the end must neither show in the last line nor produce a fourth.
    const QByteArray xml = CreditTransfer(kNs03, "CstmrCdtTrfInitn", CreditBlock("0.01", "2026-03-05", CreditOrder("0.01", remittance + "  ")));
    ASSERT_EQ(SchemaErrors(xml, kSchema03), QString());
    const Imported result = ImportXml(xml);
    ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    ASSERT_EQ(result.records.size(), 1u);
    EXPECT_EQ(result.records[0]->Purposes,
              QStringList({"Rechnung 4711 vom 1. Maerz", "Kundennummer 0815 Danke sch", "oen!!!"}));
    EXPECT_EQ(result.records[0]->Amount, 0.01);
    EXPECT_EQ(result.controlSum, 0.01);
}

TEST(SepaImport, NoRequestedDateBecomesToday)
{
    // SEPA files use 1999-01-01 to say that no execution date is requested. Both the importer's
    // date and the record's must then be the current day.
    const QByteArray xml = CreditTransfer(kNs03, "CstmrCdtTrfInitn", CreditBlock("1.00", "1999-01-01", CreditOrder("1.00", "x")));
    ASSERT_EQ(SchemaErrors(xml, kSchema03), QString());
    const Imported result = ImportXml(xml);
    ASSERT_TRUE(result.error.isEmpty());
    EXPECT_EQ(result.executionDate, Clock::Today());
    EXPECT_EQ(result.records[0]->Date.ToDate(), Clock::Today());
}

TEST(SepaImport, SeveralPaymentBlocksTakeTheWholeFilesSum)
{
    // Neither block alone has the expected result: 10.00 and 2.50 make 12.50. With a header sum
    // and without one the outcome must be the same, so the importer has to add up the blocks when
    // the header is silent.
    const QString blocks = CreditBlock("10.00", "2026-03-05", CreditOrder("10.00", "a")) + CreditBlock("2.50", "2026-03-05", CreditOrder("2.50", "b"));
    const QByteArray withSum = CreditTransfer(kNs03, "CstmrCdtTrfInitn", blocks, "12.50");
    const QByteArray withoutSum = CreditTransfer(kNs03, "CstmrCdtTrfInitn", blocks);
    ASSERT_EQ(SchemaErrors(withSum, kSchema03), QString());
    ASSERT_EQ(SchemaErrors(withoutSum, kSchema03), QString());
    EXPECT_EQ(ImportXml(withSum).controlSum, 12.5);
    const Imported withoutHeaderSum = ImportXml(withoutSum);
    EXPECT_EQ(withoutHeaderSum.controlSum, 12.5);
    EXPECT_EQ(withoutHeaderSum.records.size(), 2u);
}

TEST(SepaImport, AnUnknownPurposeCodeRefusesTheFileBeforeAnyRecord)
{
    // The valid code comes first on purpose. If codes were only checked while records are handed
    // on, the first booking would already be out when the second is refused.
    const QString orders = CreditOrder("1.00", "a", "SALA") + CreditOrder("1.00", "b", "XXXX");
    const QByteArray xml = CreditTransfer(kNs03, "CstmrCdtTrfInitn", CreditBlock("2.00", "2026-03-05", orders));
    ASSERT_EQ(SchemaErrors(xml, kSchema03), QString()) << "the schema takes any four-letter code";
    const Imported result = ImportXml(xml);
    EXPECT_TRUE(result.error.contains(QLatin1String("XXXX"))) << result.error.toStdString();
    EXPECT_TRUE(result.records.empty());
}

TEST(SepaImport, TheOldGermanCreditVersionIsReadUnderItsOwnRoot)
{
    // The namespace says pain.001.002.02 but the root element is pain.001.001.02. The block states
    // no sum in this version, so the 3.00 in the header is the only one in the file.
    const QByteArray xml = CreditTransfer(QStringLiteral("urn:swift:xsd:$pain.001.002.02"), "pain.001.001.02",
                                          CreditBlock({}, "2026-03-05", CreditOrder("3.00", "x")), "3.00");
    ASSERT_EQ(SchemaErrors(xml, QStringLiteral("pain.001.002.02")), QString());
    const Imported result = ImportXml(xml);
    ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    EXPECT_EQ(result.controlSum, 3.0);
    EXPECT_EQ(result.records.size(), 1u);
}

TEST(SepaImport, MalformedFilesEndInTheGermanMessage)
{
    // Half of the document leaves elements open, so it is not well-formed XML. Only the start of
    // the message is compared.
    const QByteArray whole = CreditTransfer(kNs03, "CstmrCdtTrfInitn", CreditBlock("1.00", "2026-03-05", CreditOrder("1.00", "x")));
    const Imported cut = ImportXml(whole.left(whole.size() / 2));
    EXPECT_TRUE(cut.error.startsWith(QLatin1String("Die Datei '"))) << cut.error.toStdString();
    EXPECT_TRUE(cut.records.empty());
}

TEST(SepaImport, AnExternalEntityIsNotResolved)
{
    // The entity points to a file that really exists and can be read, so its text would turn up in
    // the purpose if the parser followed the reference.
    const QString secret = WriteTestFile(QStringLiteral("secret.txt"), "GEHEIM");
    QByteArray xml = CreditTransfer(kNs03, "CstmrCdtTrfInitn", CreditBlock("1.00", "2026-03-05", CreditOrder("1.00", "&xxe;")));
    // The declaration has to stand between the XML declaration and the root element. The closing
    // tag starts with "</" and is not matched, so it is inserted exactly once.
    xml.replace("<Document", ("<!DOCTYPE Document [<!ENTITY xxe SYSTEM \"file://" + secret + "\">]><Document").toUtf8());
    const Imported result = ImportXml(xml);
    // A refused file has no records and meets this condition as well; the refusal itself is
    // covered by the next test.
    for (const auto& record : result.records)
        EXPECT_FALSE(record->Purposes.join(QString()).contains(QLatin1String("GEHEIM")));
}

TEST(SepaImport, AFileWithADocumentTypeIsRefused)
{
    const struct
    {
        const char* why;
        QByteArray doctype;
        // Text of the remittance line. The last case uses plain text and no entity, so it shows
        // that the declaration alone is reason enough to refuse the file.
        const char* purpose;
    } cases[] = {
        {"internal entity in the purpose", "<!DOCTYPE Document [<!ENTITY zweck \"Rechnung 4711\">]>", "&zweck;"},
        {"external subset", "<!DOCTYPE Document SYSTEM \"pain.dtd\">", "&zweck;"},
        {"empty internal subset", "<!DOCTYPE Document []>", "Rechnung 4711"},
    };
    for (const auto& c : cases) {
        QByteArray xml = CreditTransfer(kNs03, "CstmrCdtTrfInitn", CreditBlock("1.00", "2026-03-05", CreditOrder("1.00", c.purpose)));
        xml.replace("<Document", c.doctype + "<Document");
        const Imported result = ImportXml(xml);
        EXPECT_TRUE(result.error.contains(QLatin1String("Dokumenttyp-Deklaration (DOCTYPE)"))) << c.why << ": "
                                                                                           << result.error.toStdString();
        EXPECT_TRUE(result.records.empty()) << c.why;
    }
}

TEST(SepaImport, AnAmountIsTakenToTheCentOrTheFileIsRefusedNamingTheBooking)
{
    const struct
    {
        const char* amount;
        // Stated in both block and header. In some refused cases, such as "NaN" with 1.00, it does
        // not fit the amount; the message must still be the one about the amount and not the one
        // about the control sum.
        const char* sum;
        double imported; // 0: refused
        // Taken from the order's own text, so the user sees the amount as written in the file.
        // "1.005" is refused and not rounded to 1.01, although the stated sum would fit that.
        const char* reason;
    } cases[] = {
        {"12.50", "12.50", 12.5, ""},
        {"999999999.99", "999999999.99", 999999999.99, ""},
        {" 7 ", "7", 7.0, ""},
        {"1000000000000000.00", "1000000000000000.00", 0, "Der Betrag \"1000000000000000.00\" ist größer als 999.999.999,99."},
        {"99999999999999999999.99", "1.00", 0, "Der Betrag \"99999999999999999999.99\" ist größer als 999.999.999,99."},
        {"-5.00", "-5.00", 0, "Der Betrag \"-5.00\" ist negativ."},
        {"0.00", "0.00", 0, "Der Betrag ist 0,00."},
        {"NaN", "1.00", 0, "Der Betrag \"NaN\" ist keine Zahl mit höchstens zwei Nachkommastellen."},
        {"1e3", "1000.00", 0, "Der Betrag \"1e3\" ist keine Zahl mit höchstens zwei Nachkommastellen."},
        {"1.005", "1.01", 0, "Der Betrag \"1.005\" ist keine Zahl mit höchstens zwei Nachkommastellen."},
    };
    for (const auto& c : cases) {
        const Imported result = ImportXml(
            CreditTransfer(kNs03, "CstmrCdtTrfInitn", CreditBlock(c.sum, "2026-03-05", CreditOrder(c.amount, "x")), c.sum));
        if (c.imported > 0) {
            EXPECT_EQ(result.error, QString()) << c.amount;
            ASSERT_EQ(result.records.size(), 1u) << c.amount;
            // Compared in whole cents, so that the binary representation of a value like
            // 999999999.99 does not matter.
            EXPECT_EQ(qRound64(result.records[0]->Amount * 100), qRound64(c.imported * 100)) << c.amount;
            continue;
        }
        EXPECT_TRUE(result.error.contains(QString::fromUtf8(c.reason))) << c.amount << ": " << result.error.toStdString();
        // Bookings are counted from one, and the name in brackets is the creditor that CreditOrder
        // writes.
        EXPECT_TRUE(result.error.contains(QStringLiteral("Buchung 1 (Empfänger): "))) << result.error.toStdString();
        EXPECT_TRUE(result.records.empty()) << c.amount;
    }
}

TEST(SepaImport, StatedCountsSumsAndDatesMustMatchTheOrders)
{
    const QString twoOrders = CreditOrder("10.00", "a") + CreditOrder("2.50", "b");
    // Only the block exists at this point, so the replacement cannot touch the header.
    // CreditTransfer then counts the orders itself and states the correct 2 there.
    const QString wrongBlockCount = CreditBlock("12.50", "2026-03-05", twoOrders).replace("<NbOfTxs>2</NbOfTxs>", "<NbOfTxs>3</NbOfTxs>");
    QByteArray wrongHeaderCount = CreditTransfer(kNs03, "CstmrCdtTrfInitn", CreditBlock("12.50", "2026-03-05", twoOrders));
    // Header and block both contain the same count element. The search text therefore starts at
    // GrpHdr, so that only the header's count becomes 1.
    wrongHeaderCount.replace("<GrpHdr><MsgId>M1</MsgId><CreDtTm>2026-03-01T10:00:00</CreDtTm><NbOfTxs>2</NbOfTxs>",
                             "<GrpHdr><MsgId>M1</MsgId><CreDtTm>2026-03-01T10:00:00</CreDtTm><NbOfTxs>1</NbOfTxs>");
    const QString sumMessage = QStringLiteral("Die Kontrollsumme der SEPA-Datei stimmt nicht mit den Buchungen überein");
    const QString countMessage = QStringLiteral("Die Anzahl der Buchungen der SEPA-Datei stimmt nicht mit den Buchungen überein");
    const struct
    {
        const char* why;
        QByteArray xml;
        // Part of the expected message, or empty for the case that must import. That case states
        // 12.5 in the header and 12.50 in the block, so sums have to be compared as numbers and
        // not as text.
        QString error;
    } cases[] = {
        {"block sum too small", CreditTransfer(kNs03, "CstmrCdtTrfInitn", CreditBlock("12.00", "2026-03-05", twoOrders)), sumMessage},
        {"header sum too large", CreditTransfer(kNs03, "CstmrCdtTrfInitn", CreditBlock("12.50", "2026-03-05", twoOrders), "13.50"),
         sumMessage},
        {"block count", CreditTransfer(kNs03, "CstmrCdtTrfInitn", wrongBlockCount), countMessage},
        {"header count", wrongHeaderCount, countMessage},
        {"31 February", CreditTransfer(kNs03, "CstmrCdtTrfInitn", CreditBlock("12.50", "2026-02-31", twoOrders)),
         QStringLiteral("das Ausführungsdatum der Datei ist kein gültiges Datum")},
        {"all in order", CreditTransfer(kNs03, "CstmrCdtTrfInitn", CreditBlock("12.50", "2026-03-05", twoOrders), "12.5"), {}},
    };
    for (const auto& c : cases) {
        const Imported result = ImportXml(c.xml);
        if (c.error.isEmpty()) {
            EXPECT_EQ(result.error, QString()) << c.why;
            EXPECT_EQ(result.records.size(), 2u) << c.why;
            continue;
        }
        EXPECT_TRUE(result.error.contains(c.error)) << c.why << ": " << result.error.toStdString();
        EXPECT_TRUE(result.records.empty()) << c.why;
    }
}

// Builds a file with one direct debit of 5.00, stated as count and sum in the header only. The old
// version identifies the creditor with OthrId and IdTp, the newer one with Othr and SchmeNm, so
// oldCreditorId has to fit the namespace for the schema check to pass.
QByteArray DirectDebit(const QString& ns, const QString& root, const QString& instrument, bool oldCreditorId)
{
    const QString creditorId = oldCreditorId
        ? QStringLiteral("<CdtrSchmeId><Id><PrvtId><OthrId><Id>DE98ZZZ09999999999</Id><IdTp>SEPA</IdTp></OthrId></PrvtId></Id></CdtrSchmeId>")
        : QStringLiteral("<CdtrSchmeId><Id><PrvtId><Othr><Id>DE98ZZZ09999999999</Id><SchmeNm><Prtry>SEPA</Prtry></SchmeNm></Othr></PrvtId></Id></CdtrSchmeId>");
    return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<Document xmlns="%1"><%2><GrpHdr><MsgId>M1</MsgId><CreDtTm>2026-03-01T10:00:00</CreDtTm><NbOfTxs>1</NbOfTxs><CtrlSum>5.00</CtrlSum>%5<InitgPty><Nm>Velmo</Nm></InitgPty></GrpHdr><PmtInf><PmtInfId>P1</PmtInfId><PmtMtd>DD</PmtMtd><PmtTpInf><SvcLvl><Cd>SEPA</Cd></SvcLvl><LclInstrm><Cd>%3</Cd></LclInstrm><SeqTp>OOFF</SeqTp></PmtTpInf><ReqdColltnDt>2026-03-05</ReqdColltnDt><Cdtr><Nm>Glaeubiger</Nm></Cdtr><CdtrAcct><Id><IBAN>DE87123456781234567890</IBAN></Id></CdtrAcct><CdtrAgt><FinInstnId><BIC>XMPLDEM0XXX</BIC></FinInstnId></CdtrAgt><DrctDbtTxInf><PmtId><EndToEndId>E1</EndToEndId></PmtId><InstdAmt Ccy="EUR">5.00</InstdAmt><DrctDbtTx><MndtRltdInf><MndtId>M-1</MndtId><DtOfSgntr>2025-12-24</DtOfSgntr></MndtRltdInf>%4</DrctDbtTx><DbtrAgt><FinInstnId><BIC>XMPLDEM0XXX</BIC></FinInstnId></DbtrAgt><Dbtr><Nm>Zahler</Nm></Dbtr><DbtrAcct><Id><IBAN>DE02120300000000202051</IBAN></Id></DbtrAcct><RmtInf><Ustrd>x</Ustrd></RmtInf></DrctDbtTxInf></PmtInf></%2></Document>)")
        .arg(ns, root, instrument, creditorId, Grouping(ns))
        .toUtf8();
}

TEST(SepaImport, BusinessDebitsAreSeenInBothDebitFamilies)
{
    struct Case
    {
        const char* why;
        QByteArray xml;
        // Expected in the record's Abbuchungsauftrag. The transaction type is ttDirectDebit for
        // business and core debits alike, so this flag is the only thing here that tells them
        // apart.
        bool b2b;
        QString schema; // "" where the fixture leaves the schema on purpose
    };
    // One namespace from each family. As with credit transfers, the older one has a root whose
    // name differs from its version: pain.008.001.01 under pain.008.002.01.
    const QString ns0802 = QStringLiteral("urn:iso:std:iso:20022:tech:xsd:pain.008.002.02");
    const QString ns0801 = QStringLiteral("urn:swift:xsd:$pain.008.002.01");
    const Case cases[] = {
        {"pain.008.002.02 B2B", DirectDebit(ns0802, "CstmrDrctDbtInitn", "B2B", false), true, "pain.008.002.02"},
        {"pain.008.002.02 CORE", DirectDebit(ns0802, "CstmrDrctDbtInitn", "CORE", false), false, "pain.008.002.02"},
        {"pain.008.002.01 B2B", DirectDebit(ns0801, "pain.008.001.01", "B2B", true), true, "pain.008.002.01"},
        {"pain.008.002.01 b2b, case ignored", DirectDebit(ns0801, "pain.008.001.01", "b2b", true), true, {}},
    };
    for (const Case& c : cases) {
        // The lower-case "b2b" is the case without a schema: the importer has to accept it as a
        // business debit although the fixture makes no claim to be valid.
        if (!c.schema.isEmpty()) {
            ASSERT_EQ(SchemaErrors(c.xml, c.schema), QString()) << c.why;
        }
        const Imported result = ImportXml(c.xml);
        ASSERT_TRUE(result.error.isEmpty()) << c.why << ": " << result.error.toStdString();
        ASSERT_EQ(result.records.size(), 1u) << c.why;
        EXPECT_EQ(result.records[0]->TransactionType, TTransactionType::ttDirectDebit) << c.why;
        EXPECT_EQ(result.records[0]->Abbuchungsauftrag, c.b2b) << c.why;
        EXPECT_EQ(result.controlSum, 5.0) << c.why;
    }
}

TEST(SepaImport, TheOnlineSendingReadsItsFilesThroughTheImporter)
{
    // Links the importer to the online sending and has to come before the segment is requested.
    RegisterSEPAImporterForSending();
    QString message;
    // Well-formed XML without a namespace or a known message inside. The importer's own text must
    // arrive unchanged in the message, together with a null segment, which shows that sending
    // reads the file through the importer.
    const QString path = WriteTestFile(QStringLiteral("unknown.xml"), "<Document><Nothing/></Document>");
    EXPECT_EQ(GetHBCIBanking().CreateSegmentSendSEPAFile(nullptr, nullptr, path, message), nullptr);
    EXPECT_EQ(message, kUnknown);
}

} // namespace
