/*
 * Checks BankData from choosing a file to answering questions about banks, BICs, IBANs and
 * accounts. Most tests build it on temporary folders holding small fixture files, where the date
 * in a file's name ranks it and the fixture copied there decides what it says. A file is read on
 * the first question and kept until reload, so the order of installing files, asking and reloading
 * matters throughout. The last two tests ask the installed bank-code file instead.
 */
#include "platform/banking/BankData.h"

#include "platform/banking/BankingComponentError.h"

#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A system folder and a user data folder of their own, and the log lines written.
class BankFolders
{
public:
    // Only the path is given here; the folder doesn't exist until put() creates it, which lets a
    // test start without any bank file.
    QString system() const { return m_dir.filePath(QStringLiteral("system")); }
    QString user() const { return m_dir.filePath(QStringLiteral("user")); }
    // BankData is handed user() and looks in the bankdata folder below it by itself, so a user's
    // file must be put here to be found.
    QString userBankData() const { return user() + QStringLiteral("/bankdata"); }

    // Copies a fixture under a dated name, so the same content can play an older or a newer file.
    // An existing target is removed first because QFile::copy doesn't overwrite.
    void put(const QString& folder, const QString& name, const QString& fixture) const
    {
        QDir().mkpath(folder);
        const QString target = folder + QLatin1Char('/') + name;
        QFile::remove(target);
        ASSERT_TRUE(QFile::copy(FixturePath(QStringLiteral("platform/banking/bankdata/") + fixture), target));
    }

    // The callback holds a pointer to this object, so the BankFolders must outlive the BankData it
    // returns. Nothing is read yet, so files may still be put in place after this call.
    BankData bankData()
    {
        return BankData(system(), user(), [this](const QString& line) { log << line; });
    }

    QStringList log;

private:
    // Removes the folders and their files when the object is destroyed, so no test sees another's
    // files.
    QTemporaryDir m_dir;
};

class BankDataTest : public ::testing::Test
{
protected:
    // Each test of this fixture starts with one system file dated 2020-04-20 and without IBAN
    // rules. A user's file of the same or a later date takes precedence over it. If the copy
    // fails, GoogleTest doesn't run the test body.
    void SetUp() override
    {
        folders.put(folders.system(), QStringLiteral("blz_20200420.txt"), QStringLiteral("public168.txt"));
    }

    BankFolders folders;
};

// Joins name and bank code so that one comparison checks both, and gives a missing entry a text of
// its own, so it is never dereferenced.
QString nameOf(const std::optional<BankEntry>& entry)
{
    return entry ? entry->name + QLatin1Char(' ') + entry->blz : QStringLiteral("<none>");
}

TEST_F(BankDataTest, FindsTheMainEntryOfABankCodeAndKeepsOneFlaggedForDeletion)
{
    BankData data = folders.bankData();
    const struct
    {
        const char* blz;
        const char* found;
        const char* why;
    } cases[] = {
        {"37040044", "Commerzbank 37040044", "main entry, not the branch"},
        {"20050000", "Alte Bank 20050000", "flagged for deletion, still known"},
        {"99999999", "<none>", "unknown"},
        {" 37040044", "<none>", "a bank code is taken as it stands"},
        {"", "<none>", "empty"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nameOf(data.findByBlz(c.blz)), QString::fromUtf8(c.found)) << c.why;
    // Köln is the main entry's city; the fixture's one record that is no main entry lies in
    // Bergisch Gladbach.
    EXPECT_EQ(data.findByBlz("37040044")->city, QStringLiteral("Köln"));
}

TEST_F(BankDataTest, FindsABicByItsFirstEightCharactersOrExactly)
{
    BankData data = folders.bankData();
    // Eight characters match as a prefix and eleven as a whole; other lengths find nothing, even
    // COBADEFFXX, which COBADEFFXXX begins with. ABCDDEFF fits both ABCDDEFFXXX of 12345678 and
    // ABCDDEFF123 of 12345679. The second BIC sorts lower, but the first bank wins by its lower
    // bank code.
    const struct
    {
        const char* bic;
        const char* found;
        const char* why;
    } cases[] = {
        {"ABCDDEFF", "Alpha & Partner Bank 12345678", "prefix: the lower bank code, not the lower BIC"},
        {"ABCDDEFF123", "Beta Bank 12345679", "eleven characters match exactly"},
        {"abcddeffxxx", "Alpha & Partner Bank 12345678", "case ignored"},
        {"ABCDDEFF12", "<none>", "ten characters are no prefix"},
        {"COBADEFF", "Commerzbank 37040044", "the main entry's BIC"},
        {"COBADEFFXX", "<none>", "neither prefix nor whole"},
        {"COBA'DEF", "<none>", "a quote is only a character"},
        {"COBADEFFXXX' or '1'='1", "<none>", "no query language to break into"},
        {"", "<none>", "empty"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nameOf(data.findByBic(c.bic)), QString::fromUtf8(c.found)) << c.why;
}

TEST_F(BankDataTest, RendersAKnownBankAsXmlAndAnUnknownAsEmptyXml)
{
    BankData data = folders.bankData();
    EXPECT_EQ(data.xmlOfBlz("99999999"), QStringLiteral("<XML/>"));
    // The ampersand in the name must come out escaped. A bank neither flagged for deletion nor
    // given a PTAN address has no DELETED or PTAN element.
    EXPECT_EQ(data.xmlOfBlz("12345678"),
              QStringLiteral("<BANK><BLZ>12345678</BLZ><NAME>Alpha &amp; Partner Bank</NAME>"
                             "<SHORTNAME>Alpha Frankfurt</SHORTNAME><ZIP>60311</ZIP>"
                             "<CITY>Frankfurt am Main</CITY><BIC>ABCDDEFFXXX</BIC>"
                             "<METHOD>00</METHOD></BANK>"));
    EXPECT_TRUE(data.xmlOfBlz("20050000").contains(QStringLiteral("<DELETED>1</DELETED>")));
}

TEST_F(BankDataTest, ListsTheMainEntriesInBankCodeOrder)
{
    BankData data = folders.bankData();
    QStringList codes;
    for (const BankListEntry& bank : data.bankList())
        codes << bank.blz;
    // Seven codes from eight records, since the one that is no main entry is left out. A bank
    // flagged for deletion (20050000) and one without a BIC (55555555) stay listed.
    EXPECT_EQ(codes, (QStringList{"10000000", "12345678", "12345679", "20050000", "37040044",
                                  "37050198", "55555555"}));
    const BankListEntry commerzbank = data.bankList()[4];
    EXPECT_EQ(commerzbank.bic, QStringLiteral("COBADEFFXXX"));
    EXPECT_EQ(commerzbank.name, QStringLiteral("Commerzbank"));
    EXPECT_EQ(commerzbank.city, QStringLiteral("Köln"));
    EXPECT_EQ(commerzbank.pan, QStringLiteral("24370"));
}

TEST_F(BankDataTest, ReadsTheUsersNewerFile)
{
    folders.put(folders.userBankData(), QStringLiteral("blz_20240902.txt"), QStringLiteral("extended174.txt"));
    BankData data = folders.bankData();
    // Only the extended fixture carries IBAN rules, so a filled rule proves which file answered.
    EXPECT_EQ(data.findByBlz("37040044")->ibanRule, QStringLiteral("000500"));
    EXPECT_EQ(data.loadedFile(), folders.userBankData() + QStringLiteral("/blz_20240902.txt"));
    // Passing over the older system file is normal and leaves no log line.
    EXPECT_TRUE(folders.log.isEmpty());
}

TEST_F(BankDataTest, PrefersTheUsersFileOnEqualDates)
{
    folders.put(folders.userBankData(), QStringLiteral("blz_20200420.txt"), QStringLiteral("extended174.txt"));
    BankData data = folders.bankData();
    // Asking for the loaded file doesn't load one, so the name is empty until ensureLoaded() or a
    // first question.
    EXPECT_EQ(data.loadedFile(), QString());
    data.ensureLoaded();
    EXPECT_EQ(data.loadedFile(), folders.userBankData() + QStringLiteral("/blz_20200420.txt"));
}

TEST_F(BankDataTest, SkipsACorruptNewerFileWithALogLine)
{
    folders.put(folders.userBankData(), QStringLiteral("blz_20240902.txt"), QStringLiteral("corrupt.txt"));
    BankData data = folders.bankData();
    // The question is still answered, from the next older file, and the file that didn't parse
    // shows up only in the log.
    EXPECT_EQ(nameOf(data.findByBlz("37040044")), QStringLiteral("Commerzbank 37040044"));
    EXPECT_EQ(data.loadedFile(), folders.system() + QStringLiteral("/blz_20200420.txt"));
    ASSERT_EQ(folders.log.size(), 1);
    EXPECT_TRUE(folders.log[0].contains(folders.userBankData() + QStringLiteral("/blz_20240902.txt")))
        << folders.log[0].toStdString();
}

TEST(BankDataLoadTest, FailsWithoutAFileAndTriesAgainOnTheNextQuestion)
{
    BankFolders folders;
    BankData data = folders.bankData();
    // A failed load must not count as loaded: the same object looks through the folders again on
    // the next question and finds the file put there in between.
    EXPECT_THROW(data.findByBlz("37040044"), BankingComponentError);
    folders.put(folders.userBankData(), QStringLiteral("blz_20240902.txt"), QStringLiteral("public168.txt"));
    EXPECT_EQ(nameOf(data.findByBlz("37040044")), QStringLiteral("Commerzbank 37040044"));
}

TEST(BankDataLoadTest, FailsWhenNoFileParses)
{
    BankFolders folders;
    folders.put(folders.system(), QStringLiteral("blz_20200420.txt"), QStringLiteral("corrupt.txt"));
    BankData data = folders.bankData();
    // With no older file to fall back on, the load throws, and the file that didn't parse is
    // logged as well.
    EXPECT_THROW(data.ensureLoaded(), BankingComponentError);
    EXPECT_EQ(folders.log.size(), 1);
}

TEST_F(BankDataTest, ReloadReadsAFileInstalledMeanwhile)
{
    BankData data = folders.bankData();
    EXPECT_EQ(data.findByBlz("37040044")->ibanRule, QString());
    folders.put(folders.userBankData(), QStringLiteral("blz_20240902.txt"), QStringLiteral("extended174.txt"));
    // The newer file is already in place, but the data read by the first question stays in use
    // until reload() looks through the folders again.
    EXPECT_EQ(data.findByBlz("37040044")->ibanRule, QString()) << "loaded once";
    data.reload();
    EXPECT_EQ(data.findByBlz("37040044")->ibanRule, QStringLiteral("000500"));
}

TEST_F(BankDataTest, AnExtraBankJoinsTheDataUntilItIsRemoved)
{
    BankData data = folders.bankData();
    // The main entry flag isn't set here, yet the bank is found and listed like one from the file.
    BankEntry simulated;
    simulated.blz = QStringLiteral("70000997");
    simulated.name = QStringLiteral("Testbank");
    simulated.bic = QStringLiteral("TESTDEM1XXX");
    simulated.ptanUrl = QStringLiteral("https://127.0.0.1/pintan");
    EXPECT_EQ(data.bicOf("TESTDEM1"), QString());
    data.addExtraEntry(simulated);
    EXPECT_EQ(nameOf(data.findByBlz("70000997")), QStringLiteral("Testbank 70000997"));
    EXPECT_EQ(nameOf(data.findByBic("TESTDEM1")), QStringLiteral("Testbank 70000997"));
    EXPECT_EQ(data.bicOf("TESTDEM1"), QStringLiteral("TESTDEM1XXX"));
    EXPECT_TRUE(data.xmlOfBlz("70000997").contains(
        QStringLiteral("<PTAN><URL>https://127.0.0.1/pintan</URL></PTAN>")));
    // Seven main entries from the file and the added one.
    EXPECT_EQ(data.bankList().size(), 8u);
    // Extra entries don't come from the file, so they have to survive reading it anew.
    data.reload();
    bool good = false;
    EXPECT_EQ(data.findBic("70000997", good), QStringLiteral("TESTDEM1XXX"));
    EXPECT_TRUE(good);
    // Removal goes by bank code and must take the bank out of the search by BIC too.
    data.removeExtraEntry("70000997");
    EXPECT_EQ(nameOf(data.findByBlz("70000997")), QStringLiteral("<none>"));
    EXPECT_EQ(data.bicOf("TESTDEM1"), QString());
}

TEST_F(BankDataTest, GeneratesTheStandardGermanIbanOnlyForAnAccountTheBankCanHave)
{
    BankData data = folders.bankData();
    // The IBAN is DE, two check digits, the eight-digit bank code and the account padded to ten
    // digits. For 37040044 and 0532013000 the number followed by 131400 (D = 13, E = 14, then 00)
    // leaves 9 modulo 97, and 98 - 9 gives 89. "05320 3000" has ten characters, so it is the blank
    // that rules it out, not the length.
    const struct
    {
        const char* country;
        const char* blz;
        const char* account;
        const char* iban;
        const char* why;
    } cases[] = {
        {"DE", "37040044", "0532013000", "DE89370400440532013000", "method 13 passes"},
        {"DE", "37040044", "532013000", "DE89370400440532013000", "padded to ten digits"},
        {"de", "37040044", "0532013000", "DE89370400440532013000", "country case ignored"},
        {"DE", "20050000", "0000012345", "DE21200500000000012345", "flagged for deletion"},
        {"DE", "37040044", "1234567890", "", "method 13 fails"},
        {"AT", "37040044", "0532013000", "", "another country"},
        {"DE", "99999999", "0532013000", "", "unknown bank code"},
        {"DE", "37040044", "05320130000", "", "eleven digits"},
        {"DE", "37040044", "05320 3000", "", "not digits"},
        {"DE", "37040044", "", "", "no account"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(data.generateIban(c.country, c.blz, c.account, "", ""), QString::fromUtf8(c.iban)) << c.why;
}

TEST_F(BankDataTest, RefusesTheIbanOfABankWithARuleWhenTheFileCarriesRules)
{
    folders.put(folders.userBankData(), QStringLiteral("blz_20240902.txt"), QStringLiteral("extended174.txt"));
    BankData data = folders.bankData();
    // The same bank and account get an IBAN from the public file, which has no rule to refuse them
    // by. A rule of all zeros stands for the standard IBAN and refuses nothing.
    EXPECT_EQ(data.generateIban("DE", "37040044", "0532013000", "", ""), QString()) << "rule 000500";
    EXPECT_EQ(data.generateIban("DE", "10000000", "0000012345", "", ""),
              QStringLiteral("DE54100000000000012345")) << "rule 000000";
}

TEST_F(BankDataTest, FindsTheBicOfAGermanIbanOrABankCode)
{
    BankData data = folders.bankData();
    const struct
    {
        const char* text;
        const char* bic;
        const char* why;
    } cases[] = {
        {"DE89370400440532013000", "COBADEFFXXX", "IBAN characters 5-12"},
        {"de89 3704 0044 0532 0130 00", "COBADEFFXXX", "IBAN written with blanks"},
        {"37040044", "COBADEFFXXX", "a bank code"},
        {"12345679", "ABCDDEFF123", "another bank code"},
        {"DE88370400440532013000", "", "IBAN with wrong check digits"},
        {"AT611904300234573201", "", "a foreign IBAN"},
        {"3704004", "", "seven digits"},
        {"99999999", "", "unknown bank code"},
        {"55555555", "", "a bank without BIC"},
        {"COBADEFFXXX", "", "a BIC is no question here"},
    };
    for (const auto& c : cases) {
        // The flag starts as the opposite of what is expected, so a call that leaves it untouched
        // fails. For COBADEFFXXX it goes in false and must come back true; for an empty BIC it
        // goes in true and must come back false, even when the bank is known but has no BIC.
        bool good = !*c.bic;
        EXPECT_EQ(data.findBic(c.text, good), QString::fromUtf8(c.bic)) << c.why;
        EXPECT_EQ(good, *c.bic != 0) << c.why;
    }
}

TEST(BankDataDebianTest, AnswersFromTheInstalledBundesbankFile)
{
    // The user folder holds no bank file, so the answers can come only from the system folder,
    // which must have one installed.
    BankData data(BankData::kSystemFolder, TestEnvironment::Root() + "/nouser", {});
    EXPECT_EQ(data.findByBlz("37040044")->name, QStringLiteral("Commerzbank"));
    EXPECT_EQ(data.findByBlz("37040044")->bic, QStringLiteral("COBADEFFXXX"));
    EXPECT_TRUE(data.findByBic("COBADEFFXXX")->name.startsWith(QStringLiteral("Commerzbank")));
    bool good = false;
    EXPECT_EQ(data.findBic("DE89370400440532013000", good), QStringLiteral("COBADEFFXXX"));
    // A lower bound instead of an exact count, because the number of banks varies with the file
    // installed.
    EXPECT_GT(data.bankList().size(), 3000u);
}

TEST(BankDataDebianTest, ChecksAccountsByTheMethodOfTheRealRecord)
{
    BankData data(BankData::kSystemFolder, TestEnvironment::Root() + "/nouser", {});
    // The caller gives no check method; it comes from the record of the bank code. Without a
    // record the result is Failed, not MethodUnknown, which would leave the account not disproved.
    // The Postbank accounts differ only in the last digit, 2 against 3.
    const struct
    {
        const char* blz;
        const char* account;
        AccountCheckResult result;
        const char* why;
    } cases[] = {
        {"37040044", "0532013000", AccountCheckResult::Passed, "Commerzbank, method 13"},
        {"37040044", "1234567890", AccountCheckResult::Failed, "wrong check digit"},
        {"10010010", "0011112222", AccountCheckResult::Passed, "Postbank, method 24"},
        {"10010010", "0011112223", AccountCheckResult::Failed, "Postbank, wrong check digit"},
        {"99999999", "0532013000", AccountCheckResult::Failed, "unknown bank"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(data.checkAccount(c.blz, c.account), c.result) << c.why;
}

} // namespace
