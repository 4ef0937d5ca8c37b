/*
 * Fills the bank search list from two sources, the bank data file and the rows of table BLZ marked
 * Manual, and checks how they merge, how a text filters the list and how a card prefix finds a
 * bank. The search object works on the data set the fixture owns, so a test reads the effect of a
 * filter straight from that list. FillBankList has to run first in each test.
 */
#include "ui/core/BankCodeSearch.h"

#include "payments/HBCIBanking.h"
#include "platform/db/Command.h"
#include "platform/db/DataSet.h"

#include "support/FreshDatabase.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class BankCodeSearchTest : public ::testing::Test
{
protected:
    BankCodeSearchTest()
    {
        // QFile::copy does not create missing folders, so the path is made first. The members
        // exist before this body runs: banking is built before the file lies there and has to read
        // it later.
        QDir().mkpath(m_dir.filePath("user/bankdata"));
        QFile::copy(FixturePath("platform/banking/bankdata/search168.txt"),
                    m_dir.filePath("user/bankdata/blz_20240902.txt"));
        list.SetFieldDefs({{"BLZ", FieldKind::String, 8},
                           {"BIC", FieldKind::String, 11},
                           {"Name", FieldKind::String, 60},
                           {"PAN", FieldKind::String, 5}});
        list.CreateDataSet();
    }

    void AddManual(const QString& blz, const QString& name)
    {
        Command insert(db.Db(), "INSERT INTO BLZ (BLZ, BTX, Manual) VALUES (:blz, :btx, 1)");
        insert.Bind("blz", blz);
        insert.Bind("btx", name);
        insert.Exec();
    }

    // Walks the list itself, so rows hidden by a filter are left out, and goes back to the first
    // row because CurrentBLZ and CurrentBIC read the current one.
    QStringList ShownCodes()
    {
        QStringList codes;
        for (list.First(); !list.Eof(); list.Next())
            codes << list.FieldByName("BLZ").AsString();
        list.First();
        return codes;
    }

    QTemporaryDir m_dir;
    THBCIBanking banking{m_dir.filePath("system"), m_dir.filePath("user")};
    FreshDatabase db;
    DataSet list;
    // Declared last because it is given the list, the database and the banking object above.
    TBankCodeSearch search{list, db.Db(), banking};
};

TEST_F(BankCodeSearchTest, FillsTheBanksAndKeepsOnlyTheManualCodesTheBankDataDoesNotKnow)
{
    AddManual("37040044", "Meine Commerzbank");
    AddManual("99000000", "Hausbank Nord");
    search.FillBankList();

    Command count(db.Db(), "SELECT COUNT(*) FROM BLZ WHERE Manual = 1 AND BLZ = '37040044'");
    EXPECT_EQ(count.QuerySingleValue().toInt(), 0) << "the bank data knows that code now";
    ASSERT_TRUE(list.Locate("BLZ", "99000000"));
    EXPECT_EQ(list.FieldByName("Name").AsString(), QStringLiteral("Hausbank Nord"));
    ASSERT_TRUE(list.Locate("BLZ", "37040044"));
    EXPECT_EQ(list.FieldByName("Name").AsString(), QStringLiteral("Commerzbank"));
    EXPECT_EQ(list.RecordCount(), 10) << "eight banks of the file, the test bank, one manual code";

    search.FillBankList();
    EXPECT_EQ(list.RecordCount(), 10) << "built again, not added to";
    EXPECT_EQ(list.RecNo(), 1);
    EXPECT_EQ(search.CurrentBLZ(), QStringLiteral("10000000"));
    EXPECT_EQ(search.CurrentBIC(), QStringLiteral("MARKDEF1100"));
}

struct FilterCase
{
    QString text;
    QStringList codes;
};

TEST_F(BankCodeSearchTest, FiltersByBankCodeNameOrBic)
{
    search.FillBankList();
    // "4004" lies inside 37040044, so a match need not start the code. The two quote characters
    // must neither break the filter nor raise a message.
    const std::vector<FilterCase> cases = {
        {"10000000", {"10000000"}},
        {"1000", {"10000000"}},
        {"4004", {"37040044"}},
        {"spark", {"37050198"}},
        {"bäcker", {"66000000"}},
        {"MARKDEF1", {"10000000"}},
        {"abcddeff", {"12345678", "12345679"}},
        {"o'ne", {}},
        {"\"", {}},
        {"  Bundesbank ", {"10000000"}},
    };
    // No reset between the cases: each filter has to replace the one before.
    for (const FilterCase& c : cases) {
        EXPECT_EQ(search.ApplyBankFilter(c.text), QString()) << c.text.toStdString();
        EXPECT_EQ(ShownCodes(), c.codes) << c.text.toStdString();
    }
}

TEST_F(BankCodeSearchTest, AnEmptyTextIsRefusedAndLeavesTheFilter)
{
    search.FillBankList();
    ASSERT_EQ(search.ApplyBankFilter("spark"), QString());
    EXPECT_EQ(search.ApplyBankFilter("  "), QStringLiteral("Bitte geben Sie eine Bank/BLZ ein!"));
    EXPECT_EQ(ShownCodes(), QStringList{"37050198"});
    search.ResetBankFilter();
    // Eight banks of the file plus the test bank; no manual code was added here.
    EXPECT_EQ(list.RecordCount(), 9);
    EXPECT_EQ(search.CurrentBLZ(), QStringLiteral("10000000"));
}

TEST_F(BankCodeSearchTest, NoRowShownGivesNoBankCode)
{
    search.FillBankList();
    search.ApplyBankFilter("gibt es nicht");
    EXPECT_EQ(search.CurrentBLZ(), QString());
    EXPECT_EQ(search.CurrentBIC(), QString());
}

TEST_F(BankCodeSearchTest, FindsTheBankOfACardPrefix)
{
    search.FillBankList();
    search.ApplyBankFilter("Bundesbank");
    // Filled beforehand, so that the misses below can show that all three are emptied.
    QString blz = "x", name = "x", bic = "x";
    EXPECT_TRUE(search.GetBankDataForPAN("66000", blz, name, bic)) << "also outside the filter";
    EXPECT_EQ(blz, QStringLiteral("66000000"));
    EXPECT_EQ(name, QStringLiteral("BÄCKERBANK"));
    EXPECT_EQ(bic, QStringLiteral("BAECDEK1XXX"));

    for (const QString& unknown : {QStringLiteral("12345"), QString()}) {
        EXPECT_FALSE(search.GetBankDataForPAN(unknown, blz, name, bic)) << unknown.toStdString();
        EXPECT_EQ(blz, QString());
        EXPECT_EQ(name, QString());
        EXPECT_EQ(bic, QString());
    }
}

} // namespace
