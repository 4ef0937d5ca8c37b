// German IBANs of the Bundesbank IBAN-rule cases: the bank data computes the standard
// IBAN only, refuses accounts that fail their bank's check method, and, with the extended
// bank-code file, refuses every bank whose IBAN rule is not 0000.

#include "platform/banking/BankData.h"
#include "platform/banking/IbanCheck.h"

#include "support/QtPrinters.h"
#include "support/TestDataCsv.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

namespace {

struct RuleCase
{
    QString test;
    QString account;
    QString blz;
    QString expectedIban;

    QString account10() const { return account.rightJustified(10, QLatin1Char('0')); }
    QString standardIban() const
    {
        return QStringLiteral("DE") + IbanCheck::checkDigits("DE", blz + account10()) + blz + account10();
    }
    QString key() const { return account + QLatin1Char('/') + blz; }
    /// "regel0005…" names rule 0005, version 00; a case without a rule number has none.
    QString ruleField() const
    {
        return test.startsWith(QStringLiteral("regel")) ? test.mid(5, 4) + QStringLiteral("00")
                                                         : QStringLiteral("000000");
    }
    std::string name() const { return (test + QLatin1Char(' ') + key()).toStdString(); }
};

std::vector<RuleCase> ruleCases()
{
    // test, account, blz, country, iban_input, expected_iban, expected_bic, expected_code
    std::vector<RuleCase> cases;
    for (const QStringList& row : TestDataCsvRows(QStringLiteral("iban/obantoo/obantoo_iban_rules_testcases.csv"))) {
        if (!row[1].isEmpty() && !row[2].isEmpty())
            cases.push_back({row[0], row[1], row[2], row[5]});
    }
    return cases;
}

// Accounts that fail their bank's check method, although the bank computes the standard
// IBAN for them under its rule: 0020 (two), 0026, 0027 and the check-method case A4.
const QSet<QString> kRefusedStandardIbans = {"3700246/10070000", "6723143/10070000",
                                             "55111/35060190", "3333/32060362",
                                             "11111/57020500"};

// The known limit: the bank's IBAN rule gives another IBAN or none, but without the rule
// data the standard IBAN comes out.
const QSet<QString> kStandardIbanAgainstBankRule = {
    "1234560864/72020700", "1234560678/72020700", "7325022/26580070", "231654/50080000",
    "43503/50080000", "998761700/12080000", "99021000/26580070", "4217386/50540028",
    "104414/23040022", "101337/23040022", "930125001/50040033", "30009963/51020000",
    "40033086/30020500", "50017409/20120200", "55036107/70220200", "70049754/10020200",
    "5000002096/50850049", "60624/40050000", "117/10070000", "1800/10070000",
    "56002/10070000", "752691/10070000", "5719083/10070000", "8007759/10070000",
    "3500022/10070000", "9000043/10070000", "94012341/76026000", "5073321010/76026000",
    "2600123456/51210800", "1410123456/51210800", "3200000012/76220073",
    "847321750/85020086", "1457032621/70020270", "847321750/72020070", "22222/70020270",
    "1457032621/60020290", "847321750/60020290", "1320815432/79020076",
    "847321750/79020076", "0000101105/21050000", "0000840132/21050000",
    "0000631879/21050000", "0000123456/20110700", "0062220000/62220000",
    "1234567890/62220000", "868/60651070", "12602/60651070", "1231234567/10120800",
    "0001991182/30060010", "130084981/28252760", "35000/55050000",
};

QString debianBankFile()
{
    const auto candidates = BankDataFile::candidates(BankData::kSystemFolder, QString());
    return candidates.empty() ? QString() : candidates.front().path;
}

// The installed file's records of the cases' banks, each with the rule of its case.
QByteArray extendedFileOfTheCases(const std::vector<RuleCase>& cases)
{
    QHash<QByteArray, QByteArray> ruleOfBlz;
    for (const RuleCase& c : cases) {
        if (!ruleOfBlz.contains(c.blz.toLatin1()))
            ruleOfBlz.insert(c.blz.toLatin1(), c.ruleField().toLatin1());
    }
    QFile file(debianBankFile());
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray extended;
    for (QByteArray record : file.readAll().split('\n')) {
        record = record.trimmed();
        const auto rule = ruleOfBlz.constFind(record.left(8));
        if (rule != ruleOfBlz.constEnd())
            extended += record.leftJustified(168, ' ') + *rule + "\r\n";
    }
    return extended;
}

// Returns how many cases got the standard IBAN that the bank computes too.
int expectStandardIbansAndRefusals(BankData& data, const std::vector<RuleCase>& cases,
                                   const std::function<bool(const RuleCase&)>& refusedByRule)
{
    int standard = 0;
    for (const RuleCase& c : cases) {
        const QString iban = data.generateIban("DE", c.blz, c.account10(), "", "");
        if (refusedByRule(c)) {
            EXPECT_EQ(iban, QString()) << c.name() << ": the bank has an IBAN rule";
        } else if (kStandardIbanAgainstBankRule.contains(c.key())) {
            EXPECT_NE(c.expectedIban, c.standardIban()) << c.name() << " is no limit case";
            EXPECT_EQ(iban, c.standardIban()) << c.name() << ": known limit";
        } else if (kRefusedStandardIbans.contains(c.key())) {
            EXPECT_EQ(c.expectedIban, c.standardIban()) << c.name();
            EXPECT_EQ(iban, QString()) << c.name() << ": the account fails its check method";
        } else if (c.expectedIban == c.standardIban()) {
            ++standard;
            EXPECT_EQ(iban, c.standardIban()) << c.name();
        } else {
            EXPECT_EQ(iban, QString()) << c.name() << ": no IBAN rather than a wrong one";
        }
    }
    return standard;
}

TEST(BankDataIbanRulesTest, WithThePublicFileGivesTheStandardIbanOrNone)
{
    const auto cases = ruleCases();
    ASSERT_EQ(cases.size(), 186u);
    BankData data(BankData::kSystemFolder, TestEnvironment::Root() + "/nouser", {});
    EXPECT_EQ(expectStandardIbansAndRefusals(data, cases, [](const RuleCase&) { return false; }),
              84);
}

TEST(BankDataIbanRulesTest, WithTheExtendedFileRefusesEveryBankWithARule)
{
    const auto cases = ruleCases();
    const QString userFolder = TestEnvironment::Root() + "/rules";
    QDir().mkpath(userFolder + "/bankdata");
    QFile extended(userFolder + "/bankdata/blz_20991231.txt");
    ASSERT_TRUE(extended.open(QIODevice::WriteOnly));
    extended.write(extendedFileOfTheCases(cases));
    extended.close();

    BankData data(BankData::kSystemFolder, userFolder, {});
    data.ensureLoaded();
    ASSERT_EQ(data.loadedFile(), extended.fileName());
    QHash<QString, QString> ruleOfBlz;
    for (const RuleCase& c : cases) {
        if (const auto entry = data.findByBlz(c.blz))
            ruleOfBlz.insert(c.blz, entry->ibanRule);
    }
    int refused = 0;
    const int standard = expectStandardIbansAndRefusals(data, cases, [&](const RuleCase& c) {
        const bool rule = !ruleOfBlz.value(c.blz, QStringLiteral("0000")).startsWith(QStringLiteral("0000"));
        refused += rule ? 1 : 0;
        return rule;
    });
    EXPECT_EQ(refused, 174);
    EXPECT_EQ(standard, 1) << "rule 0000 only";
}

} // namespace
