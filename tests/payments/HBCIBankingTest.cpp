/*
 * Checks the banking adapter from its bank-data lookups to contacts, balance and file transfer at
 * the simulated bank. Most tests use one adapter over a small bank file copied into a temporary
 * user folder; the load tests build their own to see what happens before that file or the test
 * bank's fixture exists. Data are loaded when a question first needs them, and a failed load is
 * tried again on the next call, so files may be put in place after the adapter is built.
 */
#include "payments/HBCIBanking.h"

#include "platform/banking/BankingComponentError.h"

#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

class HBCIBankingTest : public ::testing::Test
{
protected:
    // The adapter over the small bank-code fixture in the user's folder.
    void SetUp() override { installBankFile(); }

    // The adapter member already exists when SetUp calls this, which works because it reads the
    // file only when asked. QFile::copy does not overwrite, so a second call in the same folder
    // would fail.
    void installBankFile() const
    {
        QDir().mkpath(userFolder() + "/bankdata");
        ASSERT_TRUE(QFile::copy(FixturePath("platform/banking/bankdata/public168.txt"),
                                userFolder() + "/bankdata/blz_20240902.txt"));
    }
    QString userFolder() const { return m_dir.filePath("user"); }
    // This folder is never created, so the only bank file the adapter can find is the one in the
    // user's folder.
    QString noSystemFolder() const { return m_dir.filePath("system"); }

    QTemporaryDir m_dir;
    THBCIBanking banking{noSystemFolder(), userFolder()};
};

// Lets yes-or-no questions share one table with those that answer in text.
QString yesNo(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

TEST_F(HBCIBankingTest, AnswersTheBankDataQuestionsAsTheCallersExpect)
{
    // Each row asks one question and names its answer; an empty string stands for nothing found.
    // The lookups return an entry even for an unknown bank, so the rows can call its getters
    // without a check. The rows share one adapter, and since they only ask, their order does not
    // matter.
    const struct
    {
        std::function<QString(THBCIBanking&)> ask;
        const char* expected;
        const char* why;
    } cases[] = {
        {[](THBCIBanking& b) { return b.GetInfomationForBIC("ABCDDEFF")->GetBLZ(); }, "12345678",
         "an 8-character BIC finds the first bank whose BIC begins with it"},
        {[](THBCIBanking& b) { return b.GetInfomationForBIC("ABCDDEFF123")->GetBLZ(); }, "12345679",
         "an 11-character BIC matches exactly"},
        {[](THBCIBanking& b) { return b.GetInfomationForBIC("ABCDDEFF12")->GetBLZ(); }, "",
         "nor does a 10-character one begin one"},
        {[](THBCIBanking& b) { return yesNo(b.IsKnownBIC("COBADEFF")); }, "true",
         "the 8-character BIC of a bank with XXX"},
        {[](THBCIBanking& b) { return yesNo(b.IsKnownBIC("cobadeffxxx")); }, "true", "case ignored"},
        {[](THBCIBanking& b) { return yesNo(b.IsKnownBIC(" COBADEFFXXX ")); }, "true",
         "compared with the trimmed BIC"},
        {[](THBCIBanking& b) { return yesNo(b.IsKnownBIC("COBADEF")); }, "false", "seven characters"},
        {[](THBCIBanking& b) { return yesNo(b.IsKnownBIC("   ")); }, "false", "blanks only"},
        {[](THBCIBanking& b) { return yesNo(b.IsKnownBIC("COBA'DEF")); }, "false",
         "a quote is only a character"},
        {[](THBCIBanking& b) { return b.GetInfomationForBIC("COBADEFF']|//BANK['")->GetName(); }, "",
         "a quote cannot change the question"},
        {[](THBCIBanking& b) { return yesNo(b.IsKnownBLZ(" 37040044 ")); }, "true",
         "blanks around the bank code"},
        {[](THBCIBanking& b) { return yesNo(b.IsKnownBLZ("20050000")); }, "true",
         "flagged for deletion"},
        {[](THBCIBanking& b) { return yesNo(b.IsKnownBLZ("99999999")); }, "false", "unknown"},
        {[](THBCIBanking& b) { return b.GetBankName("COBADEFFXXX"); }, "Commerzbank",
         "a BIC's name, after the bank-code lookup gave none"},
        {[](THBCIBanking& b) { return b.GetBankName("37050198"); }, "Sparkasse KölnBonn",
         "a bank code's name"},
        {[](THBCIBanking& b) { return b.GetBankName("nothing"); }, "", "neither"},
        {[](THBCIBanking& b) { return b.FindBIC("DE89 3704 0044 0532 0130 00"); }, "COBADEFFXXX",
         "blanks removed from the IBAN"},
        {[](THBCIBanking& b) { return b.FindBIC("370 400 44"); }, "COBADEFFXXX",
         "blanks removed from the bank code"},
        {[](THBCIBanking& b) { return b.FindBIC("COBADEFFXXX"); }, "", "a BIC gives no BIC"},
        {[](THBCIBanking& b) { return b.GenerateIBAN("DE", "37040044", "0532013000", "", ""); },
         "DE89370400440532013000", "the standard IBAN"},
        {[](THBCIBanking& b) { return b.GenerateIBAN("DE", "37040044", "1234567890", "", ""); },
         "", "the account fails its check method"},
        {[](THBCIBanking& b) { return yesNo(b.IsIBANValid("DE89370400440532013000")); }, "true",
         "valid"},
        {[](THBCIBanking& b) { return yesNo(b.IsIBANValid("DE88370400440532013000")); }, "false",
         "wrong check digits"},
        {[](THBCIBanking& b) { return yesNo(b.IsIBANValid("")); }, "false", "empty"},
    };
    // The reason is printed on a failure, as all rows fail at this same line.
    for (const auto& c : cases)
        EXPECT_EQ(c.ask(banking), QString::fromUtf8(c.expected)) << c.why;
}

TEST_F(HBCIBankingTest, IsKnownBLZHandsOutTheBanksXml)
{
    // Starts with old text to show that every call replaces it. A code of eight digits that is
    // unknown gives an empty XML element, while one of seven digits gives no text at all.
    QString xml = QStringLiteral("stale");
    EXPECT_TRUE(banking.IsKnownBLZ("37040044", xml));
    EXPECT_TRUE(xml.startsWith("<BANK><BLZ>37040044</BLZ><NAME>Commerzbank</NAME>")) << xml.toStdString();
    EXPECT_FALSE(banking.IsKnownBLZ("99999999", xml));
    EXPECT_EQ(xml, QStringLiteral("<XML/>"));
    EXPECT_FALSE(banking.IsKnownBLZ("3704004", xml));
    EXPECT_EQ(xml, QString());
}

TEST_F(HBCIBankingTest, FindBICReportsWhetherItFoundOne)
{
    // The flag starts opposite to the expected result where a lookup takes place, so an adapter
    // that never sets it would fail. Empty text is tried with both values, because there the
    // caller's flag has to stay as it was.
    const struct
    {
        const char* text;
        bool goodBefore;
        const char* bic;
        bool goodAfter;
        const char* why;
    } cases[] = {
        {"37040044", false, "COBADEFFXXX", true, "found"},
        {"99999999", true, "", false, "unknown bank code"},
        {"55555555", true, "", false, "a bank without BIC"},
        {"", true, "", true, "empty text: flag untouched"},
        {"", false, "", false, "empty text: flag untouched"},
    };
    for (const auto& c : cases) {
        // A fresh copy for each row, since FindBIC changes it through the reference.
        bool good = c.goodBefore;
        EXPECT_EQ(banking.FindBIC(c.text, good), QString::fromUtf8(c.bic)) << c.why;
        EXPECT_EQ(good, c.goodAfter) << c.why;
    }
}

TEST_F(HBCIBankingTest, TheBankEntryShowsItsGettersLineByLine)
{
    const auto info = banking.GetInfomationForBLZ("37040044");
    // Getters without a value still print their label, so the number of lines stays the same for
    // every bank. There is no line break after the last one.
    EXPECT_EQ(info->ToString(),
              QStringLiteral("BLZ: 37040044\r\nNAME: Commerzbank\r\nBIC: COBADEFFXXX\r\nHBCI_IP: \r\n"
                             "HBCI_SFX: \r\nHBCI_VER: \r\nHBCI_USR: \r\nHBCI_ID: \r\nPTAN_URL: \r\n"
                             "PTAN_SFX: \r\nPTAN_VER: \r\nPTAN_USR: \r\nPTAN_ID: "));
    // An unknown code gives an entry with empty fields, not a null pointer.
    const auto unknown = banking.GetInfomationForBLZ("99999999");
    EXPECT_EQ(unknown->GetBLZ(), QString());
    EXPECT_EQ(unknown->GetName(), QString());
}

TEST_F(HBCIBankingTest, TheSimulatedBanksAccessDataReachTheGetters)
{
    BankEntry simulated;
    simulated.blz = QStringLiteral("70000997");
    simulated.name = QStringLiteral("Testbank (simuliert)");
    simulated.hbciAddress = QStringLiteral("127.0.0.1");
    simulated.hbciVersion = QStringLiteral("300");
    simulated.ptanUrl = QStringLiteral("https://127.0.0.1/pintan");
    simulated.ptanVersion = QStringLiteral("300");
    // The entry is added to the bank data the adapter itself searches, so GetBankInfo() must hand
    // out the live object; a change to a copy would never reach the lookup below.
    banking.GetBankInfo().addExtraEntry(simulated);
    const auto info = banking.GetInfomationForBLZ("70000997");
    EXPECT_EQ(info->GetHBCIIP(), simulated.hbciAddress);
    EXPECT_EQ(info->GetHBCIVER(), simulated.hbciVersion);
    EXPECT_EQ(info->GetPTANURL(), simulated.ptanUrl);
    EXPECT_EQ(info->GetPTANVER(), simulated.ptanVersion);
    // Fields that were not filled in above come out empty instead of taking over a neighbouring
    // value.
    EXPECT_EQ(info->GetPTANSFX(), QString());
    EXPECT_EQ(info->GetHBCIUSR(), QString());
}

TEST_F(HBCIBankingTest, ListsEveryBankForTheBankCodeSearch)
{
    const auto banks = banking.GetXMLBankInformation();
    // ASSERT, because the lines below index the list up to 7. The test bank comes after the banks
    // of the file, so it is the last of the eight.
    ASSERT_EQ(banks.size(), 8u) << "seven banks of the file and the test bank";
    EXPECT_EQ(banks[7].blz, QStringLiteral("70000997"));
    EXPECT_EQ(banks[0].blz, QStringLiteral("10000000"));
    EXPECT_EQ(banks[0].bic, QStringLiteral("MARKDEF1100"));
    EXPECT_EQ(banks[0].name, QStringLiteral("Bundesbank"));
    EXPECT_EQ(banks[0].city, QStringLiteral("Berlin"));
    EXPECT_EQ(banks[0].pan, QStringLiteral("20100"));
}

// One adapter is used throughout, to tell the questions that need the bank file from those that do
// not. The entry lookup throws, the others answer. Once the file is in place the same lookup
// succeeds, so the first failure must not be stored.
TEST(HBCIBankingLoadTest, WithoutBankDataFailsAndTriesAgainOnTheNextCall)
{
    QTemporaryDir dir;
    THBCIBanking banking(dir.filePath("system"), dir.filePath("user"));
    EXPECT_THROW(banking.GetInfomationForBLZ("37040044"), BankingComponentError);
    EXPECT_FALSE(banking.IsKnownBLZ("3704004")) << "a 7-digit code needs no bank data";
    // Starts as true because an unknown bank code would set it to false; staying true shows that a
    // failed load is not mistaken for an unknown bank.
    bool good = true;
    EXPECT_EQ(banking.FindBIC("37040044", good), QString());
    EXPECT_TRUE(good) << "a failing bank data leaves the flag";
    EXPECT_TRUE(banking.IsIBANValid("DE89370400440532013000")) << "the formal check needs no file";

    QDir().mkpath(dir.filePath("user/bankdata"));
    ASSERT_TRUE(QFile::copy(FixturePath("platform/banking/bankdata/public168.txt"),
                            dir.filePath("user/bankdata/blz_20240902.txt")));
    EXPECT_EQ(banking.GetInfomationForBLZ("37040044")->GetName(), QStringLiteral("Commerzbank"));
}

TEST(HBCIBankingLoadTest, TheProcessWideAdapterReadsTheInstalledFileAndKnowsTheTestBank)
{
    THBCIBanking& banking = GetHBCIBanking();
    // Compares addresses: both calls must give the same object, so every caller shares its loaded
    // data.
    EXPECT_EQ(&banking, &GetHBCIBanking());
    EXPECT_EQ(banking.GetBankName("37040044"), QStringLiteral("Commerzbank"));
    EXPECT_EQ(banking.FindBIC("DE89370400440532013000"), QStringLiteral("COBADEFFXXX"));
    EXPECT_EQ(banking.GetBankName("70000997"), QStringLiteral("Testbank (simuliert)"));
    EXPECT_TRUE(banking.GetBanking()->isUsable());
}

TEST_F(HBCIBankingTest, TheTestBankJoinsTheBankDataSoItsIbansGetABic)
{
    // The IBAN is made from the test bank's code and then taken apart again to find the BIC, so
    // both directions have to know the bank.
    const QString iban = banking.GenerateIBAN("DE", "70000997", "0000001234", "", "");
    EXPECT_TRUE(banking.IsIBANValid(iban)) << iban.toStdString();
    EXPECT_EQ(banking.FindBIC(iban), QStringLiteral("VELMDEX1XXX"));
    // Eight characters are enough, as VELMDEX1XXX begins with them.
    EXPECT_TRUE(banking.IsKnownBIC("VELMDEX1"));
    EXPECT_EQ(banking.GetInfomationForBLZ("70000997")->GetPTANVER(), QStringLiteral("300"));
}

TEST_F(HBCIBankingTest, KeepsOneBankingObjectAndGivesAFreshContactListEachTime)
{
    const auto first = banking.GetBanking();
    EXPECT_EQ(banking.GetBanking(), first);
    const auto contacts = banking.GetContacts();
    // The first list is still held here, so the new one cannot happen to get the same address. Two
    // lists, yet the same number of contacts in each.
    EXPECT_NE(banking.GetContacts(), contacts);
    EXPECT_EQ(contacts->count(), banking.GetContacts()->count());
    EXPECT_TRUE(first->isUsable());
}

TEST_F(HBCIBankingTest, TheTestBanksBalanceAnswerSaysItIsASimulationLikeEveryOtherAnswer)
{
    // The contact is created, then synchronised, and only then asked for its account; the balance
    // and the file transfer need both. The ASSERTs stop the test when an earlier step gives
    // nothing to go on with.
    const auto contact = banking.getContact(THBCIBanking::kTestBankCode, "kunde", "Privat", "1234567890", true,
                                            THBCIBanking::kPinTanSecurity);
    ASSERT_TRUE(contact);
    ASSERT_TRUE(banking.SynchronizeContact(contact));
    const auto account = banking.GetContactAccount(contact, "1234567890", THBCIBanking::kTestBankCode);
    const QString notice = QStringLiteral("SIMULATION – nicht an eine Bank übertragen");

    QString answer;
    EXPECT_TRUE(banking.GetAccountBalance(contact, account, answer, "12345"));
    // The notice stands in front of the amount, so a user cannot take the figure for a real
    // balance.
    EXPECT_EQ(answer, notice + QStringLiteral(": 1234,56 €"));

    const QString file = m_dir.filePath("DTAUS0.TXT");
    QFile dtaus(file);
    ASSERT_TRUE(dtaus.open(QIODevice::WriteOnly));
    // Seven characters and 121 blanks make 128 bytes, the length the record states in its first
    // four digits.
    dtaus.write(QByteArray("0128AGK") + QByteArray(121, ' '));
    // Closed before sending, so that the bytes are on disk when SendDTA opens the file by its
    // path.
    dtaus.close();
    EXPECT_EQ(banking.SendDTA(contact, account, file, answer, "12345"), THBCIResult::hrSuccess);
    // The same answer variable is used again, so this also shows that the balance text was
    // replaced.
    EXPECT_TRUE(answer.startsWith(notice)) << answer.toStdString();
}

TEST(HBCIBankingLoadTest, WithoutTheBanksFixtureFailsAndTriesAgainOnTheNextCall)
{
    QTemporaryDir dir;
    const QString fixture = dir.filePath("testbank.json");
    // Bank data come from the system folder here, so the only thing lacking is the fixture, whose
    // path is given as the third argument.
    THBCIBanking banking(BankData::kSystemFolder, dir.filePath("user"), fixture);
    EXPECT_THROW(banking.GetBanking(), BankingComponentError);
    // A failing fixture does not stop the bank lookups: the test bank is unknown, while the banks
    // of the file are still found.
    EXPECT_EQ(banking.GetBankName("70000997"), QString()) << "no test bank joined";
    EXPECT_EQ(banking.GetBankName("37040044"), QStringLiteral("Commerzbank"));
    EXPECT_THROW(banking.GetContacts(), BankingComponentError);

    // Copied from the program's own resources. The same adapter then has to read it and add the
    // test bank to bank data that were already loaded.
    ASSERT_TRUE(QFile::copy(":/banking/testbank.json", fixture));
    EXPECT_TRUE(banking.GetBanking()->isUsable());
    EXPECT_EQ(banking.GetBankName("70000997"), QStringLiteral("Testbank (simuliert)"));
}

// Unlike the entry lookup, GetBanking() does not throw without bank data. It returns an object
// that says so itself, and callers have to ask isUsable() before they rely on it.
TEST(HBCIBankingLoadTest, TheBankingObjectIsNotUsableWithoutBankData)
{
    QTemporaryDir dir;
    THBCIBanking banking(dir.filePath("system"), dir.filePath("user"));
    EXPECT_FALSE(banking.GetBanking()->isUsable());
}

} // namespace
