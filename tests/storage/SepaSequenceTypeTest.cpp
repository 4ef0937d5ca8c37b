// Direct debits go to the bank in one payment block per sequence type: one-off debits
// (OOFF) first, then those under a mandate the mandate store knows as recurring (RCUR).
// The file passes the official and the German banks' schemas and the SEPA importer reads
// every debit back.

#include "ImportTestSupport.h"
#include "payments/SepaWriterFixture.h"

#include "platform/db/Command.h"
#include "storage/Velmo.Import.h"
#include "storage/Velmo.Import.TransactionFiles.h"

#include <QRegularExpression>

namespace {

// One payment block as the file spells it. Count and sum stay text, so that the tests also pin the
// notation, such as "30.50" with two decimals.
struct Block
{
    QString sequenceType;
    QString count;
    QString sum;
    QStringList mandates;
};

// Gives the first match only, and an empty string when the element is missing. The pattern takes
// neither attributes on the tag nor child elements inside it, so it suits plain leaf elements.
QString Text(const QString& xml, const QString& name)
{
    const QRegularExpression element(QStringLiteral("<%1>([^<]*)</%1>").arg(name));
    return element.match(xml).captured(1);
}

// Collects the matches in file order, which lets the tests compare the order of the mandates as
// well.
QStringList Texts(const QString& xml, const QString& name)
{
    const QRegularExpression element(QStringLiteral("<%1>([^<]*)</%1>").arg(name));
    QStringList values;
    for (auto it = element.globalMatch(xml); it.hasNext();)
        values << it.next().captured(1);
    return values;
}

/// Each payment block's sequence type, count, sum and mandates, in file order.
std::vector<Block> Blocks(const QByteArray& file)
{
    std::vector<Block> blocks;
    const QString xml = QString::fromUtf8(file);
    // The lazy match ends at the nearest closing tag; a greedy one would swallow everything from
    // the first block to the last. The dot has to match line breaks too, because a block may span
    // several lines.
    static const QRegularExpression paymentInfo(QStringLiteral("<PmtInf>(.*?)</PmtInf>"),
                                                QRegularExpression::DotMatchesEverythingOption);
    for (auto it = paymentInfo.globalMatch(xml); it.hasNext();) {
        const QString block = it.next().captured(1);
        // The head is what stands before the block's first debit, so that type, count and sum are
        // the block's own and nothing from a single debit is taken for them. Without any debit
        // indexOf gives -1, and left(-1) returns the whole block.
        const QString head = block.left(block.indexOf(QStringLiteral("<DrctDbtTxInf>")));
        // The mandates are searched in the whole block, since they belong to the debits behind the
        // head.
        blocks.push_back({Text(head, "SeqTp"), Text(head, "NbOfTxs"), Text(head, "CtrlSum"), Texts(block, "MndtId")});
    }
    return blocks;
}

class SepaSequenceTypeTest : public SepaWriterTest
{
protected:
    // Only the multi column differs between the mandates of these tests: true leads to RCUR, false
    // to OOFF. The dates are the same for each mandate.
    void AddMandate(const QString& iban, const QString& reference, bool recurring)
    {
        Command insert(database.Db(), QStringLiteral("INSERT INTO mandates (iban, mandate_ref, grant_date, expiry_date, "
                                                     "multi, creditor_id) VALUES (:iban, :ref, '2025-12-01 00:00:00', "
                                                     "'2028-12-01 00:00:00', :multi, :creditor)"));
        insert.Bind(QStringLiteral("iban"), iban);
        insert.Bind(QStringLiteral("ref"), reference);
        insert.Bind(QStringLiteral("multi"), recurring);
        insert.Bind(QStringLiteral("creditor"), QString::fromLatin1(kCreditorId));
        insert.Exec();
    }

    /// What the SEPA importer reads from the file: name and amount per debit, or its error.
    ImportOutcome Import(const QString& path, double& controlSum)
    {
        TSEPAXMLImporter importer(nullptr, TTransactionType::ttTransaction, path);
        importer.SetImportFields(PlainFields(1));
        const ImportOutcome outcome = RunImport(importer);
        // Taken after the run, once the importer has been through the file.
        controlSum = importer.ControlSum();
        return outcome;
    }
};

// Two debits fall into each block: 5.25 + 1.00 = 6.25 for OOFF and 10.00 + 20.50 = 30.50 for RCUR,
// together 36.75. The same bookings are written twice, first as CORE and then as B2B, with the
// same result expected but for that code.
TEST_F(SepaSequenceTypeTest, OneOffDebitsComeFirstThenTheRecurringOnesEachBlockCountedAndSummed)
{
    AddMandate(Iban(1), QStringLiteral("MANDAT-R1"), true);
    AddMandate(Iban(2), QStringLiteral("MANDAT-S"), false);
    AddMandate(Iban(3), QStringLiteral("MANDAT-R2"), true);
    // Rows mixed, so that the blocks do not merely follow the rows.
    AddDebit(QStringLiteral("Anna Alpha"), Iban(1), 10.0, Day(5), {{"SEPAMandateReference", "MANDAT-R1"}});
    AddDebit(QStringLiteral("Bernd Beta"), Iban(2), 5.25, Day(5), {{"SEPAMandateReference", "MANDAT-S"}});
    AddDebit(QStringLiteral("Carla Gamma"), Iban(3), 20.5, Day(6), {{"SEPAMandateReference", "MANDAT-R2"}});
    // No mandate row exists for this reference. The debit still has to be written, and it counts
    // as one-off.
    AddDebit(QStringLiteral("Dora Delta"), Iban(4), 1.0, Day(6), {{"SEPAMandateReference", "MANDAT-UNBEKANNT"}});

    for (const bool b2b : {false, true}) {
        auto account = MakeAccount();
        const Written file = Write(*account, true, b2b);

        ASSERT_TRUE(file.error.isEmpty()) << file.error.toStdString();
        const std::vector<Block> blocks = Blocks(file.xml);
        // ASSERT rather than EXPECT, because the lines below index blocks[0] and blocks[1].
        ASSERT_EQ(blocks.size(), 2u) << file.xml.constData();
        EXPECT_EQ(blocks[0].sequenceType, QStringLiteral("OOFF"));
        EXPECT_EQ(blocks[0].count, QStringLiteral("2"));
        EXPECT_EQ(blocks[0].sum, QStringLiteral("6.25"));
        // Within a block the debits keep the order in which they were added: Bernd before Dora,
        // Anna before Carla.
        EXPECT_EQ(blocks[0].mandates, (QStringList{"MANDAT-S", "MANDAT-UNBEKANNT"}));
        EXPECT_EQ(blocks[1].sequenceType, QStringLiteral("RCUR"));
        EXPECT_EQ(blocks[1].count, QStringLiteral("2"));
        EXPECT_EQ(blocks[1].sum, QStringLiteral("30.50"));
        EXPECT_EQ(blocks[1].mandates, (QStringList{"MANDAT-R1", "MANDAT-R2"}));
        // NbOfTxs occurs in the header and again in the blocks. Cutting at the end of the header
        // makes a missing header count show up as an empty string instead of picking up the first
        // block's 2.
        const QString header = Text(QString::fromUtf8(file.xml).section(QStringLiteral("</GrpHdr>"), 0, 0), "NbOfTxs");
        EXPECT_EQ(header, QStringLiteral("4"));
        // The first sum in the file must be the total. value(0) gives an empty string if there is
        // none, so the check fails without an index error.
        EXPECT_EQ(Texts(QString::fromUtf8(file.xml), "CtrlSum").value(0), QStringLiteral("36.75"));
        // Two matches mean one code for each block.
        EXPECT_EQ(QString::fromUtf8(file.xml).count(b2b ? QStringLiteral("<Cd>B2B</Cd>") : QStringLiteral("<Cd>CORE</Cd>")), 2);
        EXPECT_EQ(file.orderCount, 4);
        EXPECT_EQ(file.controlSum, Currency::FromCents(3675));
        EXPECT_EQ(file.executionDate, Day(5));
        // Both blocks carry Day(5), the earliest day among the debits, although Carla's and Dora's
        // were entered for Day(6).
        EXPECT_EQ(QString::fromUtf8(file.xml).count(QStringLiteral("<ReqdColltnDt>") + Day(5).toString(Qt::ISODate)), 2);
        EXPECT_EQ(SepaSchemaErrors(file.xml), QString()) << "official and German banks' schema";

        double controlSum = 0;
        const ImportOutcome read = Import(file.path, controlSum);
        ASSERT_TRUE(read.error.isEmpty()) << read.error.toStdString();
        // The rows come back in file order, one-off debits first, and with the names in capitals.
        EXPECT_EQ(read.rows, (std::vector<QStringList>{{"BERND BETA", "5.25"}, {"DORA DELTA", "1.00"},
                                                      {"ANNA ALPHA", "10.00"}, {"CARLA GAMMA", "20.50"}}));
        EXPECT_DOUBLE_EQ(controlSum, 36.75);
    }
}

// With debits of one kind only, the other block must be left out altogether, not written empty.
TEST_F(SepaSequenceTypeTest, DebitsOfOneKindMakeOneBlock)
{
    const struct
    {
        bool recurring;
        const char* sequenceType;
    } cases[] = {{false, "OOFF"}, {true, "RCUR"}};
    for (const auto& c : cases) {
        // Both cases run in one test on the same database. Without clearing mandates and bookings,
        // the second round would also find the first round's two debits and its one-off mandates.
        Command(database.Db(), QStringLiteral("DELETE FROM mandates")).Exec();
        RemoveBookings();
        AddMandate(Iban(1), QStringLiteral("MANDAT-1"), c.recurring);
        AddMandate(Iban(2), QStringLiteral("MANDAT-2"), c.recurring);
        AddDebit(QStringLiteral("Anna Alpha"), Iban(1), 12.0, Day(5), {{"SEPAMandateReference", "MANDAT-1"}});
        AddDebit(QStringLiteral("Bernd Beta"), Iban(2), 8.0, Day(5), {{"SEPAMandateReference", "MANDAT-2"}});
        auto account = MakeAccount();

        const Written file = Write(*account, true);

        ASSERT_TRUE(file.error.isEmpty()) << file.error.toStdString();
        const std::vector<Block> blocks = Blocks(file.xml);
        ASSERT_EQ(blocks.size(), 1u) << c.sequenceType;
        EXPECT_EQ(blocks[0].sequenceType, QString::fromLatin1(c.sequenceType));
        EXPECT_EQ(blocks[0].count, QStringLiteral("2"));
        // 12.00 + 8.00, written with both decimals although the sum is a whole number.
        EXPECT_EQ(blocks[0].sum, QStringLiteral("20.00"));
    }
}

} // namespace
