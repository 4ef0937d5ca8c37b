/*
 * Exercises SEPA payment messages in both directions: built from accounts and orders, and loaded
 * from XML. For the building tests, BuildWithTwoOrders sets the descriptor first, then the
 * ordering account, then two orders filled by FillOrder; xml() renders the result, which is held
 * against schema files or text patterns. The loading tests start from sample files or inline
 * documents and read the values back by path. Amounts are integers in ten-thousandths of the
 * currency unit, so 1234500 is 123.45. The schema helpers return an empty string when a document
 * passes.
 */
#include "platform/banking/BankingComponentError.h"
#include "platform/banking/SepaMessage.h"

#include "support/CaseName.h"
#include "support/TestEnvironment.h"
#include "support/XmlSchemaCheck.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

std::shared_ptr<IAccount> MakeAccount(const QString& owner, const QString& iban, const QString& bic)
{
    AccountData data;
    data.ownerName = owner;
    data.iban = iban;
    data.bic = bic;
    return std::make_shared<Account>(data);
}

// One message version to build. The schema path and paymentTxCount are read by BuiltVersionTest
// only, so the other tests pass an empty path.
struct BuiltCase
{
    const char* descriptor;
    const char* schema;
    bool debit;
    // True when the payment block carries its own NbOfTxs besides the one in the group header.
    bool paymentTxCount;
};

// Fills one order with what its kind of payment needs. The paths are relative to the transaction
// element, unlike those of the message, which begin with the root name.
void FillOrder(SepaOrder& order, bool debit, qint64 amount, const QString& name, const QString& iban)
{
    order.setAccount(MakeAccount(name, iban, QStringLiteral("COBADEFFXXX")));
    order.setAmount(amount);
    order.setRemittanceText(QStringLiteral("RECHNUNG 4711 VOM 01.02."));
    if (debit) {
        // left(3) copes with short names: MUELLER gives MANDAT-MUE, an empty name just MANDAT-.
        order.setValue(QStringLiteral("/DrctDbtTx/MndtRltdInf/MndtId"), QStringLiteral("MANDAT-") + name.left(3));
        order.setValue(QStringLiteral("/DrctDbtTx/MndtRltdInf/DtOfSgntr"), QStringLiteral("2023-05-17"));
        order.setValue(QStringLiteral("/DrctDbtTx/MndtRltdInf/AmdmntInd"), QStringLiteral("false"));
        order.setValue(QStringLiteral("/DrctDbtTx/CdtrSchmeId/Id/PrvtId/Othr/Id"), QStringLiteral("DE98ZZZ09999999999"));
        order.setValue(QStringLiteral("/DrctDbtTx/CdtrSchmeId/Id/PrvtId/Othr/SchmeNm/Prtry"), QStringLiteral("SEPA"));
    } else {
        order.setValue(QStringLiteral("/Purp/Cd"), QStringLiteral("SALA"));
    }
}

std::shared_ptr<SepaMessage> BuildWithTwoOrders(const BuiltCase& built)
{
    auto message = SepaMessage::create();
    message->setDescriptor(QString::fromLatin1(built.descriptor));
    // Lower case and blanks are deliberate: BuiltVersionTest expects this IBAN in upper case
    // without blanks. The orders use other IBANs, so a match in the XML can only come from this
    // account.
    message->setOrderingAccount(MakeAccount(QStringLiteral("TESTFIRMA GMBH"), QStringLiteral("de89 3704 0044 0532 0130 00"), QStringLiteral("cobadeffxxx")));
    // The second amount, 99, is 0.0099 and has to be held as 0.01, which makes the total 123.45 +
    // 0.01 = 123.46. Neither order sets a sequence type, so debits keep the default OOFF and end
    // up in one payment block.
    FillOrder(*message->addOrder(), built.debit, 1234500, QStringLiteral("MUELLER"), QStringLiteral("DE02120300000000202051"));
    FillOrder(*message->addOrder(), built.debit, 99, QStringLiteral("SCHMIDT"), QStringLiteral("DE02500105170137075030"));
    return message;
}

class BuiltVersionTest : public ::testing::TestWithParam<BuiltCase> {};

TEST_P(BuiltVersionTest, TwoOrdersValidateAgainstTheOfficialSchema)
{
    const auto message = BuildWithTwoOrders(GetParam());
    const QByteArray xml = message->xml();
    EXPECT_EQ(XmlSchemaErrors(xml, TestDataPath(QString::fromLatin1(GetParam().schema))), QString()) << xml.constData();

    // The first path element depends on the version: debits and newer transfers have a descriptive
    // root, while the old transfer uses its descriptor as the element name.
    const QString root = GetParam().debit ? QStringLiteral("CstmrDrctDbtInitn")
        : QString::fromLatin1(GetParam().descriptor) == QLatin1String("pain.001.001.02") ? QStringLiteral("pain.001.001.02")
                                                                                       : QStringLiteral("CstmrCdtTrfInitn");
    // 123.45 and 0.0099 rounded to 0.01
    EXPECT_EQ(message->value(QLatin1Char('/') + root + QLatin1String("/GrpHdr/CtrlSum")), QStringLiteral("123.46"));
    EXPECT_EQ(xml.contains("<NbOfTxs>2</NbOfTxs>\n    </GrpHdr>") || xml.contains("<NbOfTxs>2</NbOfTxs>"), true);
    // One count comes from the group header and one from the single payment block. The old
    // transfer version has no count in the block, which leaves 1.
    EXPECT_EQ(xml.count("<NbOfTxs>"), GetParam().paymentTxCount ? 2 : 1);
    EXPECT_TRUE(xml.contains("<IBAN>DE89370400440532013000</IBAN>")) << "IBAN upper-case without blanks";
    EXPECT_TRUE(xml.contains("<BIC>COBADEFFXXX</BIC>"));
}

// The last case checks descriptor pain.001.001.02 against the schema file of pain.001.002.02; the
// loader likewise reports the 00100202 sample as pain.001.001.02, after its root element.
// GoogleTest allows only letters, digits and underscores in test names, so the dotted descriptor
// goes through CaseName.
INSTANTIATE_TEST_SUITE_P(SepaMessage, BuiltVersionTest,
                         ::testing::Values(BuiltCase{"pain.001.002.03", "xsd/pain.001.002.03.xsd", false, true},
                                           BuiltCase{"pain.008.002.02", "xsd/pain.008.002.02.xsd", true, true},
                                           BuiltCase{"pain.001.001.02", "xsd/pain.001.002.02.xsd", false, false}),
                         [](const auto& info) { return CaseName(info.param.descriptor); });

TEST(SepaMessage, DebitsMakeOnePaymentBlockPerSequenceTypeOneOffFirst)
{
    const struct
    {
        QStringList sequenceTypes;  // of the orders, in the order added
        const char* blocks;         // per block: type, count, sum
        const char* why;
    } cases[] = {
        {{"RCUR", "OOFF", "RCUR"}, "OOFF 1 0.01|RCUR 2 246.90", "mixed: the one-off block first, each counted and summed"},
        {{"RCUR", "RCUR"}, "RCUR 2 123.46", "only recurring debits: one block"},
        {{"OOFF", "OOFF"}, "OOFF 2 123.46", "only one-off debits: one block"},
    };
    for (const auto& c : cases) {
        // Starts with 123.45 and 0.01. The case with three types needs a third order, since the
        // loop below takes one type per order by index.
        auto message = BuildWithTwoOrders({"pain.008.002.02", "", true, true});
        if (c.sequenceTypes.size() == 3)
            FillOrder(*message->addOrder(), true, 1234500, QStringLiteral("MEIER"), QStringLiteral("DE02120300000000202051"));
        for (size_t i = 0; i < message->orders().size(); ++i)
            message->orders()[i]->setSequenceType(c.sequenceTypes[int(i)]);
        // In the mixed case the second order (0.0099, held as 0.01) is the one-off one.
        const QByteArray xml = message->xml();
        // No schema path is passed here; the check works from the document alone.
        EXPECT_EQ(SepaSchemaErrors(xml), QString()) << c.why << "\n" << xml.constData();
        QStringList blocks;
        // Captures count, sum and type of each block. The lazy quantifiers end a match at the
        // first SeqTp, so that two blocks are not swallowed as one, and the dot has to match line
        // breaks in case a text contains one.
        static const QRegularExpression block(
            QStringLiteral("<PmtInf>.*?<NbOfTxs>(\\d+)</NbOfTxs><CtrlSum>([^<]+)</CtrlSum>.*?<SeqTp>(\\w+)</SeqTp>"),
            QRegularExpression::DotMatchesEverythingOption);
        // The pattern expects CtrlSum directly after NbOfTxs, so the white space between the
        // indented elements has to go first.
        const QString compact = QString::fromUtf8(xml).replace(QRegularExpression(QStringLiteral(">\\s+<")), QStringLiteral("><"));
        for (auto it = block.globalMatch(compact); it.hasNext();) {
            const auto match = it.next();
            // Puts the type first to match the table, as in "RCUR 2 246.90", although it is
            // captured last.
            blocks << match.captured(3) + u' ' + match.captured(1) + u' ' + match.captured(2);
        }
        EXPECT_EQ(blocks.join(u'|'), QString::fromLatin1(c.blocks)) << c.why;
        // The group sum spans the blocks: 246.90 + 0.01 = 246.91 with three orders.
        EXPECT_EQ(message->value(QStringLiteral("/CstmrDrctDbtInitn/GrpHdr/CtrlSum")),
                  c.sequenceTypes.size() == 3 ? QStringLiteral("246.91") : QStringLiteral("123.46"))
            << c.why;
    }
}

TEST(SepaMessage, AnUnknownSequenceTypeIsRefused)
{
    auto message = SepaMessage::create();
    message->setDescriptor(QStringLiteral("pain.008.002.02"));
    auto order = message->addOrder();
    EXPECT_EQ(order->sequenceType(), QStringLiteral("OOFF"));
    for (const char* type : {"FRST", "RCUR", "FNAL", "OOFF"}) {
        order->setSequenceType(QString::fromLatin1(type));
        EXPECT_EQ(order->sequenceType(), QString::fromLatin1(type));
    }
    // The comparison is case-sensitive, and an empty type does not fall back to the default. A
    // refused value leaves the previous one in place, here OOFF from the last round of the loop.
    EXPECT_THROW(order->setSequenceType(QStringLiteral("rcur")), BankingComponentError);
    EXPECT_THROW(order->setSequenceType(QString()), BankingComponentError);
    EXPECT_EQ(order->sequenceType(), QStringLiteral("OOFF"));
}

TEST(SepaMessage, TheGermanBanksSchemaIsCheckedWhereOneExists)
{
    for (const char* descriptor : {"pain.001.002.03", "pain.008.002.02"}) {
        const bool debit = QByteArray(descriptor).startsWith("pain.008");
        auto message = BuildWithTwoOrders({descriptor, "", debit, true});
        EXPECT_EQ(GermanBankSchemaErrors(message->xml()), QString()) << descriptor;
        // Changing an order after the first rendering must show in the next one, because xml() is
        // called again on the same message.
        message->orders().front()->setCurrency(QStringLiteral("USD"));
        EXPECT_NE(GermanBankSchemaErrors(message->xml()), QString()) << descriptor << ": the German banks take euros only";
    }
    // The same currency that fails above passes here: without a schema for the version the check
    // reports nothing, so an empty result does not prove that one was applied.
    auto old = BuildWithTwoOrders({"pain.001.001.02", "", false, false});
    old->orders().front()->setCurrency(QStringLiteral("USD"));
    EXPECT_EQ(GermanBankSchemaErrors(old->xml()), QString()) << "no German banks' schema for the 2008 version";
}

// Counter-check for the tests that expect an empty error string: a debit held against the transfer
// schema must produce errors.
TEST(SepaMessage, SchemaCheckRejectsADocumentOfAnotherVersion)
{
    const auto debit = BuildWithTwoOrders({"pain.008.002.02", "", true, false});
    EXPECT_NE(XmlSchemaErrors(debit->xml(), TestDataPath(QStringLiteral("xsd/pain.001.002.03.xsd"))), QString());
}

TEST(SepaMessage, NewMessageCarriesTheDefaults)
{
    auto message = SepaMessage::create();
    EXPECT_EQ(message->descriptor(), QStringLiteral("pain.001.001.02"));
    EXPECT_EQ(message->executionDate(), QDate(1999, 1, 1));
    // The version is switched before the order is added, and from then on the debit paths apply.
    message->setDescriptor(QStringLiteral("pain.008.002.02"));
    auto order = message->addOrder();
    EXPECT_EQ(order->endToEndId(), QStringLiteral("NOTPROVIDED"));
    EXPECT_EQ(message->value(QStringLiteral("/CstmrDrctDbtInitn/PmtInf/PmtTpInf/LclInstrm/Cd")), QStringLiteral("CORE"));
    // The order has neither account nor amount at this point, and rendering must still work.
    const QString xml = QString::fromUtf8(message->xml());
    EXPECT_TRUE(xml.contains(QLatin1String("<SeqTp>OOFF</SeqTp>")));
    EXPECT_TRUE(xml.contains(QLatin1String("<ChrgBr>SLEV</ChrgBr>")));
    EXPECT_TRUE(xml.contains(QLatin1String("<SvcLvl>")));
    EXPECT_TRUE(xml.contains(QLatin1String("<ReqdColltnDt>1999-01-01</ReqdColltnDt>")));
    // captured(1) is empty when the pattern finds nothing, so the next check catches a missing
    // MsgId as well as an empty one. ISO 20022 limits the identifier to 35 characters.
    const auto msgId = QRegularExpression(QStringLiteral("<MsgId>([^<]*)</MsgId>")).match(xml).captured(1);
    EXPECT_FALSE(msgId.isEmpty());
    EXPECT_LE(msgId.size(), 35);
}

// setAmount rounds at once, so amount() already returns whole cents, that is multiples of 100.
// 12345 is 1.2345 and becomes 12300, 12350 is 1.235 and becomes 12400. The negative row tells the
// rule apart from rounding up, which would give -12300. The largest amount needs 64 bits.
TEST(SepaMessage, AmountsRoundToCentsHalfAwayFromZero)
{
    struct Row { qint64 set; qint64 held; const char* text; const char* why; };
    const Row rows[] = {
        {12345, 12300, "1.23", "below half a cent"},
        {12350, 12400, "1.24", "half a cent rounds up"},
        {-12350, -12400, "-1.24", "away from zero when negative"},
        {10000, 10000, "1.00", "two decimals always"},
        {9999999999900, 9999999999900, "999999999.99", "largest SEPA amount"},
    };
    auto message = SepaMessage::create();
    auto order = message->addOrder();
    for (const Row& row : rows) {
        order->setAmount(row.set);
        EXPECT_EQ(order->amount(), row.held) << row.why;
        EXPECT_EQ(SepaAmountText(order->amount()), QString::fromLatin1(row.text)) << row.why;
    }
}

TEST(SepaMessage, OrderXmlIsOneLineWithoutNamespaceForTheWritersPattern)
{
    for (const BuiltCase& built : {BuiltCase{"pain.001.002.03", "", false, true}, BuiltCase{"pain.008.002.02", "", true, false}}) {
        const auto message = BuildWithTwoOrders(built);
        const QString name = built.debit ? QStringLiteral("DrctDbtTxInf") : QStringLiteral("CdtTrfTxInf");
        // The second order is the one with 0.0099, hence the 0.01 expected below.
        const QString xml = message->orders().at(1)->xml();
        EXPECT_FALSE(xml.contains(QLatin1Char('\n')));
        EXPECT_FALSE(xml.contains(QLatin1String("xmlns")));
        // Without the dot-matches-everything option a line break inside the order would defeat the
        // pattern. The first group takes the attributes of the element, where a namespace
        // declaration would turn up; it has to be empty.
        const QRegularExpression pattern(QStringLiteral("^<%1([^>]*?)>(.*?)</%1>$").arg(name), QRegularExpression::CaseInsensitiveOption);
        const auto match = pattern.match(xml);
        ASSERT_TRUE(match.hasMatch()) << xml.toStdString();
        EXPECT_TRUE(match.captured(1).isEmpty());
        EXPECT_TRUE(match.captured(2).contains(QLatin1String("<IBAN>DE02500105170137075030</IBAN>")));
        EXPECT_TRUE(match.captured(2).contains(QLatin1String("Ccy=\"EUR\">0.01<")));
    }
}

// An order can be written in two ways: appendXml streams it by itself, xml() of the message
// renders it within the document. Both must give the same text, so a change to one writer has to
// be made in the other too.
TEST(SepaMessage, AnOrdersStreamedXmlIsTheElementOfTheRenderedDocument)
{
    // Covers markup characters, letters outside ASCII, a lone blank and a null string, which are
    // the places where escaping and empty elements could differ.
    const QString names[] = {QStringLiteral("A & B <C> \"D\" 'E'"), QStringLiteral("MÜLLER ß Ä €"), QStringLiteral(" "), QString()};
    for (const char* descriptor : {"pain.001.001.02", "pain.001.002.03", "pain.008.002.02"}) {
        auto message = SepaMessage::create();
        message->setDescriptor(QString::fromLatin1(descriptor));
        const bool debit = QByteArray(descriptor).startsWith("pain.008");
        for (const QString& name : names) {
            auto order = message->addOrder();
            FillOrder(*order, debit, 1050, name, QStringLiteral("DE02120300000000202051"));
            order->setRemittanceText(name);
            // The quote tests escaping inside an attribute, since the currency is written as
            // Ccy="...".
            order->setCurrency(QStringLiteral("E\"R"));
        }
        // A fifth order without an account or amount: both writers have to cope with a null
        // account.
        message->addOrder()->setAccount(nullptr);
        // The nodes collected below belong to this document, so it has to stay alive until the
        // last comparison.
        const XmlDocPtr doc = ParseXmlSafely(message->xml());
        std::vector<xmlNode*> rendered;
        // Takes the first child of the document element without naming it, because its name
        // changes with the version.
        for (xmlNode* block : ChildElements(ChildElements(xmlDocGetRootElement(doc.get()), {}).front(), QStringLiteral("PmtInf")))
            for (xmlNode* order : ChildElements(block, debit ? QStringLiteral("DrctDbtTxInf") : QStringLiteral("CdtTrfTxInf")))
                rendered.push_back(order);
        // Stops before the index loop, which uses one index for both lists. Pairing by index holds
        // because the orders all keep the default sequence type; mixed types would be regrouped
        // into blocks and come out in another order.
        ASSERT_EQ(rendered.size(), message->orders().size()) << descriptor;
        for (size_t i = 0; i < rendered.size(); ++i) {
            QByteArray streamed;
            message->orders()[i]->appendXml(streamed);
            EXPECT_EQ(QString::fromUtf8(streamed), OneLineElementXml(rendered[i])) << descriptor << " order " << i;
        }
    }
}

TEST(SepaMessage, EveryListedPathIsServedAndAnyOtherRaises)
{
    auto debit = SepaMessage::create();
    debit->setDescriptor(QStringLiteral("pain.008.002.02"));
    debit->setValue(QStringLiteral("/CstmrDrctDbtInitn/PmtInf/PmtTpInf/LclInstrm/Cd"), QStringLiteral("B2B"));
    debit->setValue(QStringLiteral("/CstmrDrctDbtInitn/PmtInf/PmtInfId"), QStringLiteral("PAY-1"));
    EXPECT_EQ(debit->value(QStringLiteral("/CstmrDrctDbtInitn/PmtInf/PmtTpInf/LclInstrm/Cd")), QStringLiteral("B2B"));
    EXPECT_EQ(debit->value(QStringLiteral("/CstmrDrctDbtInitn/PmtInf/PmtInfId")), QStringLiteral("PAY-1"));
    // A listed path that was never set reads as empty and does not raise.
    EXPECT_EQ(debit->value(QStringLiteral("/CstmrDrctDbtInitn/PmtInf/CdtrSchmeId/Id/PrvtId/Othr/Id")), QString());

    auto transfer = SepaMessage::create();
    transfer->setDescriptor(QStringLiteral("pain.001.002.03"));
    transfer->addOrder()->setAmount(50000);
    // Sum and count of the payment block are kept as set and not compared with the orders: the
    // block says 17.00 and 3, while the group header still adds up the one real order to 5.00.
    transfer->setValue(QStringLiteral("/CstmrCdtTrfInitn/PmtInf/CtrlSum"), QStringLiteral("17.00"));
    transfer->setValue(QStringLiteral("/CstmrCdtTrfInitn/PmtInf/NbOfTxs"), QStringLiteral("3"));
    EXPECT_EQ(transfer->value(QStringLiteral("/CstmrCdtTrfInitn/PmtInf/CtrlSum")), QStringLiteral("17.00"));
    EXPECT_EQ(transfer->value(QStringLiteral("/CstmrCdtTrfInitn/PmtInf/NbOfTxs")), QStringLiteral("3"));
    EXPECT_EQ(transfer->value(QStringLiteral("/CstmrCdtTrfInitn/GrpHdr/CtrlSum")), QStringLiteral("5.00"));
    EXPECT_EQ(transfer->value(QStringLiteral("/CstmrDrctDbtInitn/PmtInf/PmtTpInf/LclInstrm/Cd")), QString())
        << "another root reads as empty, as the importer asks every message for it";

    // No descriptor is set, so the paths follow the default version pain.001.001.02.
    auto old = SepaMessage::create();
    old->setValue(QStringLiteral("/pain.001.001.02/PmtInf/PmtInfId"), QStringLiteral("12345678-101112-20240101"));
    EXPECT_EQ(old->value(QStringLiteral("/pain.001.001.02/PmtInf/PmtInfId")), QStringLiteral("12345678-101112-20240101"));
    EXPECT_EQ(old->value(QStringLiteral("/pain.001.001.02/PmtInf/CtrlSum")), QString()) << "the schema has none";

    auto order = debit->addOrder();
    const QStringList orderPaths = {
        QStringLiteral("/Purp/Cd"), QStringLiteral("/DrctDbtTx/MndtRltdInf/MndtId"), QStringLiteral("/DrctDbtTx/MndtRltdInf/DtOfSgntr"),
        QStringLiteral("/DrctDbtTx/MndtRltdInf/AmdmntInd"), QStringLiteral("/DrctDbtTx/CdtrSchmeId/Id/PrvtId/Othr/Id"),
        QStringLiteral("/DrctDbtTx/CdtrSchmeId/Id/PrvtId/Othr/SchmeNm/Prtry")};
    for (const QString& path : orderPaths) {
        order->setValue(path, QStringLiteral("V") + QString::number(path.size()));
        EXPECT_EQ(order->value(path), QStringLiteral("V") + QString::number(path.size())) << path.toStdString();
    }
    // The current path ending in Othr/Id was filled in the loop above. The old OthrId path stays
    // empty, so the two are separate values and not aliases.
    EXPECT_EQ(order->value(QStringLiteral("/DrctDbtTx/CdtrSchmeId/Id/PrvtId/OthrId/Id")), QString());

    // Being present in the XML does not make an element readable by path: MsgId is rendered but
    // not served.
    EXPECT_THROW(debit->value(QStringLiteral("/CstmrDrctDbtInitn/GrpHdr/MsgId")), BankingComponentError);
    // The group sum is derived from the orders and can only be read.
    EXPECT_THROW(debit->setValue(QStringLiteral("/CstmrDrctDbtInitn/GrpHdr/CtrlSum"), QStringLiteral("1")), BankingComponentError);
    EXPECT_THROW(order->setValue(QStringLiteral("/DrctDbtTx/CdtrSchmeId/Id/PrvtId/OthrId/Id"), QStringLiteral("x")), BankingComponentError)
        << "the old path is read-only";
    // The remittance text has its own getter and setter and is not reachable by path.
    EXPECT_THROW(order->value(QStringLiteral("/RmtInf/Ustrd")), BankingComponentError);
    EXPECT_THROW(transfer->setValue(QStringLiteral("/CstmrDrctDbtInitn/PmtInf/PmtTpInf/LclInstrm/Cd"), QStringLiteral("B2B")), BankingComponentError)
        << "a debit path on a transfer would be lost";
    // This version can be loaded, as the sample tests show, but not chosen for a new message.
    EXPECT_THROW(debit->setDescriptor(QStringLiteral("pain.008.001.02")), BankingComponentError);
}

// ---- loading ----

struct Sample
{
    QString file;
    QString descriptor;
    // The matrix also lists this file as valid under DK-GBIC 3.0, so the round trip is checked
    // against that stricter schema too.
    bool dkGbicValid;
};

// Picks the samples from a tab-separated matrix with file, version and schema result in the first
// three columns. An unreadable matrix gives an empty list, which the caller's minimum of 25
// samples turns into a failure.
std::vector<Sample> SchemaValidSamples()
{
    static const QStringList wanted = {QStringLiteral("pain.001.001.03"), QStringLiteral("pain.001.002.03"), QStringLiteral("pain.001.003.03"),
                                       QStringLiteral("pain.008.001.02"), QStringLiteral("pain.008.002.02"), QStringLiteral("pain.008.003.02")};
    std::vector<Sample> samples;
    QFile matrix(TestDataPath(QStringLiteral("sepa-samples/validation_matrix.txt")));
    if (!matrix.open(QIODevice::ReadOnly))
        return samples;
    for (const QString& line : QString::fromUtf8(matrix.readAll()).split(QLatin1Char('\n'))) {
        const QStringList columns = line.split(QLatin1Char('\t'));
        // The column count has to be tested first, because the blank line after a final line break
        // splits into a single column and the other conditions index up to 2.
        if (columns.size() < 3 || !wanted.contains(columns[1]) || !columns[2].endsWith(QLatin1String(":OK")))
            continue;
        // mid(2) drops the two leading characters of the listed path, so that it can be appended
        // to the sample folder.
        samples.push_back({columns[0].mid(2), columns[1], line.contains(QLatin1String("DK-GBIC-3.0:OK"))});
    }
    return samples;
}

qint64 TenThousandths(const QString& decimal)
{
    // Rounds instead of truncating, because a decimal such as 125.73 has no exact double and the
    // product can land just below 1257300. An empty text would give 0, so callers test for that
    // first.
    return qRound64(decimal.toDouble() * 10000);
}

// Loads each sample, checks that the essential values were found, then changes the date and
// renders again. The result must still satisfy the schema of its own version, so setting the date
// may not disturb the rest of the document.
TEST(SepaMessage, ParsesEverySchemaValidSampleAndStillValidatesAfterANewDate)
{
    const auto samples = SchemaValidSamples();
    ASSERT_GE(samples.size(), 25u);
    for (const Sample& sample : samples) {
        SCOPED_TRACE(sample.file.toStdString());
        const auto message = SepaMessage::loadFile(TestDataPath(QStringLiteral("sepa-samples/") + sample.file));
        EXPECT_EQ(message->descriptor(), sample.descriptor);
        const bool debit = sample.descriptor.startsWith(QLatin1String("pain.008"));
        const QString root = debit ? QStringLiteral("/CstmrDrctDbtInitn") : QStringLiteral("/CstmrCdtTrfInitn");
        const QString groupSum = message->value(root + QLatin1String("/GrpHdr/CtrlSum"));
        qint64 sum = 0;
        for (const auto& order : message->orders()) {
            sum += order->amount();
            EXPECT_FALSE(order->account()->iban().isEmpty());
            EXPECT_EQ(order->currency().size(), 3);
            if (debit) {
                EXPECT_FALSE(order->value(QStringLiteral("/DrctDbtTx/MndtRltdInf/MndtId")).isEmpty());
            }
        }
        EXPECT_FALSE(message->orders().empty());
        // The control sum is optional in some versions; where the file has one, it must equal the
        // sum of the orders exactly.
        if (!groupSum.isEmpty()) {
            EXPECT_EQ(sum, TenThousandths(groupSum));
        }
        EXPECT_FALSE(message->orderingAccount()->iban().isEmpty());
        if (debit) {
            const QString creditorId = message->value(root + QLatin1String("/PmtInf/CdtrSchmeId/Id/PrvtId/Othr/Id"));
            const QString firstOrderId = message->orders().front()->value(QStringLiteral("/DrctDbtTx/CdtrSchmeId/Id/PrvtId/Othr/Id"));
            // The creditor identifier may stand in the payment block or in the single transaction,
            // so the check fails only when both places are empty.
            EXPECT_FALSE(creditorId.isEmpty() && firstOrderId.isEmpty());
        }

        message->setExecutionDate(QDate(2031, 12, 30));
        EXPECT_EQ(message->executionDate(), QDate(2031, 12, 30));
        const QByteArray xml = message->xml();
        EXPECT_EQ(XmlSchemaErrors(xml, TestDataPath(QStringLiteral("xsd/%1.xsd").arg(sample.descriptor))), QString());
        if (sample.dkGbicValid) {
            EXPECT_EQ(XmlSchemaErrors(xml, TestDataPath(QStringLiteral("xsd/dk-gbic/%1.GBIC_DK_3.0.xsd").arg(sample.descriptor))), QString());
        }
    }
}

TEST(SepaMessage, ReadsTheValuesOfAKnownDirectDebitFile)
{
    const auto message = SepaMessage::loadFile(TestDataPath(QStringLiteral("sepa-samples/sepa.js/sepajs_example_dd_pain.008.001.02.xml")));
    // Has to be an ASSERT, because at(1) further down would throw on a shorter list.
    ASSERT_EQ(message->orders().size(), 2u);
    EXPECT_EQ(message->value(QStringLiteral("/CstmrDrctDbtInitn/PmtInf/CtrlSum")), QStringLiteral("125.73"));
    EXPECT_EQ(message->value(QStringLiteral("/CstmrDrctDbtInitn/PmtInf/CdtrSchmeId/Id/PrvtId/Othr/Id")), QStringLiteral("DE98ZZZ09999999999"));
    EXPECT_EQ(message->value(QStringLiteral("/CstmrDrctDbtInitn/PmtInf/PmtTpInf/LclInstrm/Cd")), QStringLiteral("CORE"));
    EXPECT_EQ(message->executionDate(), QDate(2014, 2, 5));
    EXPECT_EQ(message->orderingAccount()->iban(), QStringLiteral("DE87123456781234567890"));
    EXPECT_EQ(message->orderingAccount()->bic(), QStringLiteral("XMPLDEM0XXX"));
    EXPECT_EQ(message->orderingAccount()->name1(), QStringLiteral("Example LLC"));
    const auto& second = *message->orders().at(1);
    // 755000 ten-thousandths are 75.50.
    EXPECT_EQ(second.amount(), 755000);
    EXPECT_EQ(second.account()->iban(), QStringLiteral("DE02500105170137075030"));
    EXPECT_EQ(second.account()->bic(), QStringLiteral("CUSTDEM0XXX"));
    EXPECT_EQ(second.account()->ownerName(), QStringLiteral("Another Customer"));
    EXPECT_EQ(second.remittanceText(), QStringLiteral("INVOICE 87"));
    EXPECT_EQ(second.value(QStringLiteral("/DrctDbtTx/MndtRltdInf/MndtId")), QStringLiteral("XMPL.CUST999.2014"));
    EXPECT_EQ(second.value(QStringLiteral("/DrctDbtTx/MndtRltdInf/DtOfSgntr")), QStringLiteral("2014-01-15"));
    EXPECT_EQ(second.value(QStringLiteral("/DrctDbtTx/MndtRltdInf/AmdmntInd")), QStringLiteral("true"));
    // Even for a loaded file the order text has no namespace declaration and no white space
    // between the first two tags.
    EXPECT_TRUE(second.xml().startsWith(QLatin1String("<DrctDbtTxInf><PmtId>")));
    // A loaded message is closed to new orders; only built ones can grow.
    EXPECT_THROW(message->addOrder(), BankingComponentError);
}

// Sends a built message through xml() and loadXml() and expects the normalised values back: the
// sum is 123.46 with 0.0099 already rounded, and the IBAN has lost its blanks and lower case.
TEST(SepaMessage, ABuiltMessageReadsBackThroughTheLoader)
{
    const auto built = BuildWithTwoOrders({"pain.001.001.02", "", false, false});
    built->setExecutionDate(QDate(2030, 3, 4));
    const auto loaded = SepaMessage::loadXml(built->xml());
    EXPECT_EQ(loaded->descriptor(), QStringLiteral("pain.001.001.02"));
    EXPECT_EQ(loaded->value(QStringLiteral("/pain.001.001.02/GrpHdr/CtrlSum")), QStringLiteral("123.46"));
    EXPECT_EQ(loaded->executionDate(), QDate(2030, 3, 4));
    ASSERT_EQ(loaded->orders().size(), 2u);
    EXPECT_EQ(loaded->orders().front()->value(QStringLiteral("/Purp/Cd")), QStringLiteral("SALA"));
    EXPECT_EQ(loaded->orderingAccount()->iban(), QStringLiteral("DE89370400440532013000"));
}

// The root element wins over the namespace when it names a version itself, as in the second row. A
// document without a recognisable version loads with an empty descriptor and does not raise, so
// callers have to look at the descriptor.
TEST(SepaMessage, DetectsTheVersionFromNamespaceOrRootName)
{
    struct Row { const char* file; const char* descriptor; const char* why; };
    const Row rows[] = {
        {"test-pain-parse-00100102.xml", "pain.001.001.02", "root-named old version"},
        {"test-pain-parse-00100202.xml", "pain.001.001.02", "German namespace, root names the descriptor"},
        {"test-pain-parse-00100103.xml", "pain.001.001.03", "ISO namespace"},
        {"test-pain-parse-00100203.xml", "pain.001.002.03", "German ISO namespace"},
        {"test-pain-parse-00100303.xml", "pain.001.003.03", "German ISO namespace, 2013"},
        {"test-pain-parse-00100109.xml", "pain.001.001.09", "a version the importer will refuse"},
        {"test-pain-parse-invalid.xml", "", "namespace without version"},
        {"test-pain-parse-none.xml", "", "no namespace"},
    };
    for (const Row& row : rows) {
        const auto message = SepaMessage::loadFile(TestDataPath(QStringLiteral("sepa-samples/hbci4java/") + QLatin1String(row.file)));
        EXPECT_EQ(message->descriptor(), QString::fromLatin1(row.descriptor)) << row.why;
        EXPECT_TRUE(message->orders().empty());
    }
}

TEST(SepaMessage, ReadsTheOldRootNamedDirectDebitWithItsCreditorIdentifier)
{
    // Namespace and root name disagree on purpose: pain.008.002.01 against pain.008.001.01. The
    // descriptor must follow the root.
    const QByteArray xml =
        "<Document xmlns=\"urn:swift:xsd:$pain.008.002.01\"><pain.008.001.01>"
        "<GrpHdr><NbOfTxs>1</NbOfTxs><CtrlSum>10.5</CtrlSum></GrpHdr>"
        "<PmtInf><ReqdColltnDt>1999-01-01</ReqdColltnDt><Cdtr><Nm>Verein</Nm></Cdtr>"
        "<CdtrAcct><Id><IBAN>DE89370400440532013000</IBAN></Id></CdtrAcct>"
        "<DrctDbtTxInf><InstdAmt Ccy=\"EUR\">10.5</InstdAmt><DrctDbtTx><MndtRltdInf><MndtId>M-1</MndtId>"
        "<DtOfSgntr>2009-11-01</DtOfSgntr></MndtRltdInf>"
        "<CdtrSchmeId><Id><PrvtId><OthrId><Id>DE98ZZZ09999999999</Id><IdTp>SEPA</IdTp></OthrId></PrvtId></Id></CdtrSchmeId>"
        "</DrctDbtTx><Dbtr><Nm>Mitglied</Nm></Dbtr><DbtrAcct><Id><IBAN>DE02500105170137075030</IBAN></Id></DbtrAcct>"
        "</DrctDbtTxInf></PmtInf></pain.008.001.01></Document>";
    const auto message = SepaMessage::loadXml(xml);
    EXPECT_EQ(message->descriptor(), QStringLiteral("pain.008.001.01"));
    EXPECT_EQ(message->value(QStringLiteral("/pain.008.001.01/PmtInf/CtrlSum")), QString());
    // A loaded sum comes back as written, "10.5" and not "10.50", whereas the sum of a built
    // message always has two decimals.
    EXPECT_EQ(message->value(QStringLiteral("/pain.008.001.01/GrpHdr/CtrlSum")), QStringLiteral("10.5"));
    EXPECT_EQ(message->executionDate(), QDate(1999, 1, 1));
    ASSERT_EQ(message->orders().size(), 1u);
    const auto& order = *message->orders().front();
    // 10.5 times 10000 gives 105000.
    EXPECT_EQ(order.amount(), 105000);
    // In this old version the identifier sits under OthrId, the path that new orders can read but
    // not set.
    EXPECT_EQ(order.value(QStringLiteral("/DrctDbtTx/CdtrSchmeId/Id/PrvtId/OthrId/Id")), QStringLiteral("DE98ZZZ09999999999"));
    EXPECT_EQ(order.value(QStringLiteral("/DrctDbtTx/MndtRltdInf/MndtId")), QStringLiteral("M-1"));
    EXPECT_EQ(order.account()->ownerName(), QStringLiteral("Mitglied"));
    EXPECT_EQ(message->orderingAccount()->iban(), QStringLiteral("DE89370400440532013000"));
}

TEST(SepaMessage, ExternalEntityIsNeitherExpandedNorRead)
{
    // The directory lies below the test root and is removed with its content when dir goes out of
    // scope.
    QTemporaryDir dir(QDir(TestEnvironment::Root()).filePath(QStringLiteral("xxe-XXXXXX")));
    const QString secret = dir.filePath(QStringLiteral("secret.txt"));
    QFile secretFile(secret);
    ASSERT_TRUE(secretFile.open(QIODevice::WriteOnly));
    // The file must really exist with known content, and close() writes it out before parsing.
    // Otherwise the test would pass simply because there was nothing to read.
    secretFile.write("GEHEIMNIS");
    secretFile.close();
    const QByteArray xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE Document [<!ENTITY xxe SYSTEM \"file://" + secret.toUtf8()
        + "\"><!ENTITY net SYSTEM \"http://192.0.2.1/x\">]>\n"
          "<Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:pain.001.001.03\"><CstmrCdtTrfInitn><GrpHdr><CtrlSum>&xxe;&net;</CtrlSum></GrpHdr>"
          "<PmtInf><Dbtr><Nm>&xxe;</Nm></Dbtr></PmtInf></CstmrCdtTrfInitn></Document>";
    const auto message = SepaMessage::loadXml(xml);
    EXPECT_EQ(message->descriptor(), QStringLiteral("pain.001.001.03"));
    // The element holds both the file and the network reference, and neither may leave text
    // behind. The document itself still loads, so entities are dropped rather than treated as an
    // error.
    EXPECT_EQ(message->value(QStringLiteral("/CstmrCdtTrfInitn/GrpHdr/CtrlSum")), QString());
    EXPECT_FALSE(message->orderingAccount()->ownerName().contains(QLatin1String("GEHEIMNIS")));
    // Rendering is checked as well, since an entity could also be expanded when the document is
    // written out again.
    EXPECT_FALSE(message->xml().contains("GEHEIMNIS"));
}

// Three different failures end in the same exception type: XML that is not well-formed,
// well-formed XML with a foreign root element, and a file that cannot be opened. Callers need only
// one handler.
TEST(SepaMessage, MalformedOrMissingFilesRaise)
{
    EXPECT_THROW(SepaMessage::loadXml("<Document><unclosed></Document>"), BankingComponentError);
    EXPECT_THROW(SepaMessage::loadXml("<Other/>"), BankingComponentError);
    EXPECT_THROW(SepaMessage::loadFile(QStringLiteral("/nonexistent/file.xml")), BankingComponentError);
}

} // namespace
