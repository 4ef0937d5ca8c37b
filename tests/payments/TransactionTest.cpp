/*
 * Checks how payment accounts and payments are recognised, converted and exchanged with booking
 * rows. The tests start with raw account text sorted into SEPA or national form, go on to deriving
 * one form from the other through a counting bank adapter, and then cover the text patterns,
 * purpose lines and mandate references. The last group binds payments to a live data set and
 * copies them in and out of its rows. Guards install the bank adapter and the clock for one scope,
 * whereas the mandate counter and the registered bookings data set outlast single calls, so tests
 * must cope with the former and reset the latter.
 */
#include "payments/Transaction.h"

#include "payments/VelmoOptions.h"
#include "platform/clock/Clock.h"
#include "platform/rtl/Exception.h"
#include "platform/db/DataSet.h"

#include "BookingsFixture.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// Holds check digits 89, bank code 37040044 and account 0532013000. The national pair 37040044 and
// 532013000 used below is the same account, so each form can be checked against the other.
const QString kIBAN = QStringLiteral("DE89370400440532013000");

// Classifying raw input

struct RawInputCase
{
    // The first two members are the input, the others the expected state after construction. Both
    // flags can be false while text fields are filled, because unfitting input is kept rather than
    // dropped.
    const char* account;
    const char* bank;
    bool sepa;
    bool national;
    const char* iban;
    const char* bic;
    const char* kontoNr;
    const char* blz;
    const char* why;
};

// Only construction is exercised, without a bank adapter. An account text shaped like an IBAN
// fills just the SEPA fields and one shaped like an account number just the national fields, even
// when the bank text does not fit and the flag stays false. Text of neither shape lands in both
// pairs, as "12" with 37040044 shows.
TEST(TransactionAccountTest, ClassifiesRawInputBySEPAOrNationalForm)
{
    const RawInputCase cases[] = {
        {"DE89370400440532013000", "COBADEFFXXX", true, false, "DE89370400440532013000", "COBADEFFXXX",
         "", "", "IBAN and BIC"},
        {"DE89370400440532013000", "", true, false, "DE89370400440532013000", "0", "", "",
         "an empty bank text becomes the placeholder"},
        {"DE89370400440532013000", "37040044", false, false, "DE89370400440532013000", "37040044",
         "", "", "an IBAN with a bank code fits neither form"},
        {"IBAN: DE89370400440532013000", "COBADEFF", true, false, "IBAN: DE89370400440532013000",
         "COBADEFF", "", "", "a label before the IBAN still matches"},
        {"IBAN: DE89 3704 0044 0532 0130 00", "COBADEFFXXX", false, false,
         "IBAN: DE89 3704 0044 0532 0130 00", "COBADEFFXXX", "IBAN: DE89 3704 0044 0532 0130 00",
         "COBADEFFXXX", "written in groups no run is IBAN-shaped: raw input"},
        {"532013000", "37040044", false, true, "", "", "532013000", "37040044", "account and bank code"},
        {"532013000", "", false, true, "", "", "532013000", "0", "national with the placeholder"},
        {"0532013000", "COBADEFFXXX", false, false, "", "", "0532013000", "COBADEFFXXX",
         "a BIC does not fit the national form"},
        {"12", "37040044", false, false, "12", "37040044", "12", "37040044",
         "two digits are no account number"},
        {"", "", false, false, "", "", "", "", "nothing given"},
    };
    for (const RawInputCase& c : cases) {
        // The tables hold UTF-8 literals, so they are decoded as such. Owner name and creditor
        // identifier are the same in each case, because they must pass through whatever the
        // classification says.
        TTransactionAccount account(QString::fromUtf8(c.account), QString::fromUtf8(c.bank),
                                    QStringLiteral("Max Muster"), QStringLiteral("DE98ZZZ09999999999"));
        SCOPED_TRACE(c.why);
        EXPECT_EQ(account.HasSEPAData, c.sepa);
        EXPECT_EQ(account.HasNationalData, c.national);
        EXPECT_EQ(account.IBAN, QString::fromUtf8(c.iban));
        EXPECT_EQ(account.BIC, QString::fromUtf8(c.bic));
        EXPECT_EQ(account.KontoNr, QString::fromUtf8(c.kontoNr));
        EXPECT_EQ(account.BLZ, QString::fromUtf8(c.blz));
        EXPECT_EQ(account.OwnerName, QStringLiteral("Max Muster"));
        EXPECT_EQ(account.CreditorID, QStringLiteral("DE98ZZZ09999999999"));
    }
}

// Deriving the other form

class TransactionAccountDerivationTest : public ::testing::Test
{
protected:
    // Declared before the guard so that it is still alive when the guard is released. A fresh
    // object per test also means that Calls starts anew.
    CountingBanking banking;
    TransactionBankingGuard guard{banking};
};

// The account is padded to ten digits behind the bank code: 532013000 becomes 0532013000, which
// gives the tail of the expected IBAN.
TEST_F(TransactionAccountDerivationTest, NationalDataAsksTheBankDataForIBANAndBIC)
{
    TTransactionAccount account(QStringLiteral("532013000"), QStringLiteral("37040044"), {}, {});
    EXPECT_EQ(account.GetIBAN(), kIBAN);
    EXPECT_EQ(account.GetBIC(), QStringLiteral("COBADEFFXXX"));
    EXPECT_TRUE(account.IsValidNational());
    EXPECT_TRUE(account.IsValidSEPA());
}

// Validity is decided per account, but the bank code's answer is stored in the map the caller
// passes along. Five accounts with two different bank codes therefore cost two calls. The negative
// answer for 87654321 is remembered too, and "12" fails although its bank code is known.
TEST_F(TransactionAccountDerivationTest, ARunAsksTheBankDataOncePerBankCodeAndGetsTheSameAnswers)
{
    const std::pair<const char*, const char*> accounts[] = {
        {"532013000", "37040044"}, {"1234567", "37040044"}, {"532013000", "87654321"},
        {"1234567", "87654321"},   {"12", "37040044"},
    };
    // Builds a new object for each check, so nothing but knownBLZs can carry an answer from one
    // account to the next.
    const auto account = [](const std::pair<const char*, const char*>& raw) {
        return TTransactionAccount(QString::fromLatin1(raw.first), QString::fromLatin1(raw.second), {}, {});
    };
    QHash<QString, bool> knownBLZs;
    std::vector<bool> remembered;
    for (const auto& raw : accounts)
        remembered.push_back(account(raw).IsValidNational(knownBLZs));
    // Must stand before the comparison loop, which uses the overload without a map and may ask the
    // bank data again.
    EXPECT_EQ(banking.Calls, 2);
    EXPECT_EQ(remembered, (std::vector<bool>{true, true, false, false, false}));
    for (size_t i = 0; i < std::size(accounts); ++i)
        EXPECT_EQ(remembered[i], account(accounts[i]).IsValidNational()) << accounts[i].first << " " << accounts[i].second;
}

// The eight digits after DE89 are the bank code and the last ten the account, whose leading zero
// is dropped: 0532013000 gives 532013000. The missing BIC stays at the placeholder "0" instead of
// being looked up.
TEST_F(TransactionAccountDerivationTest, AGermanIBANGivesBankCodeAndAccountWithoutAskingTheBankData)
{
    TTransactionAccount account(kIBAN, QString(), {}, {});
    EXPECT_EQ(account.GetBLZ(), QStringLiteral("37040044"));
    EXPECT_EQ(account.GetKontoNr(), QStringLiteral("532013000"));
    EXPECT_EQ(account.GetBIC(), QStringLiteral("0"));
    EXPECT_EQ(banking.Calls, 0);
}

// The cutting positions hold for German IBANs only, so a foreign one gives empty strings instead
// of wrong digits.
TEST_F(TransactionAccountDerivationTest, AForeignIBANDerivesNothing)
{
    TTransactionAccount account(QStringLiteral("AT611904300234573201"), QStringLiteral("BKAUATWW"), {}, {});
    EXPECT_EQ(account.GetBLZ(), QString());
    EXPECT_EQ(account.GetKontoNr(), QString());
    // Stands before the validity check, so it covers just the two derivations above.
    EXPECT_EQ(banking.Calls, 0);
    EXPECT_TRUE(account.IsValidSEPA()) << "only the IBAN counts abroad";
}

// NOPEDEFFXXX has the shape of a BIC, so it is the bank data that decides here. Compare the
// Austrian account above, which is valid without that knowledge.
TEST_F(TransactionAccountDerivationTest, AGermanIBANNeedsAKnownBICToBeValidSEPA)
{
    TTransactionAccount unknown(kIBAN, QStringLiteral("NOPEDEFFXXX"), {}, {});
    EXPECT_FALSE(unknown.IsValidSEPA());
    TTransactionAccount known(kIBAN, QStringLiteral("COBADEFFXXX"), {}, {});
    EXPECT_TRUE(known.IsValidSEPA());
}

TEST_F(TransactionAccountDerivationTest, AssignCopiesTheSourceInItsFormWithoutTheCreditorID)
{
    TTransactionAccount source(QStringLiteral("532013000"), QStringLiteral("37040044"),
                               QStringLiteral("Erika"), QStringLiteral("DE98ZZZ09999999999"));
    // Starts from an empty account, so each value found afterwards comes from Assign and the empty
    // creditor identifier shows that this one is left out.
    TTransactionAccount copy;
    copy.Assign(source);
    EXPECT_TRUE(copy.HasNationalData);
    EXPECT_EQ(copy.KontoNr, QStringLiteral("532013000"));
    EXPECT_EQ(copy.BLZ, QStringLiteral("37040044"));
    EXPECT_EQ(copy.OwnerName, QStringLiteral("Erika"));
    EXPECT_EQ(copy.CreditorID, QString());
}

TEST(TransactionTest, SplitsAGermanIBANIntoBankCodeAndAccount)
{
    QString blz;
    QString konto;
    EXPECT_TRUE(TTransaction::GetBLZandKontoFromIBAN(kIBAN, blz, konto));
    EXPECT_EQ(blz, QStringLiteral("37040044"));
    EXPECT_EQ(konto, QStringLiteral("532013000"));

    // konto still holds 532013000 from the call above, so the empty result shows that the output
    // is overwritten even when the function returns false. Callers must look at the return value
    // before using the pair.
    EXPECT_FALSE(TTransaction::GetBLZandKontoFromIBAN(QStringLiteral("DE02370400440000000000"), blz, konto));
    EXPECT_EQ(blz, QStringLiteral("37040044"));
    EXPECT_EQ(konto, QString()) << "an account of zeros only is empty";
}

// Patterns

struct PatternCase
{
    // Pointing at the function lets one table cover all patterns. Only functions that take a
    // single text fit, which is why the mandate reference check has a table of its own.
    bool (*matches)(const QString&);
    const char* text;
    bool expected;
    const char* why;
};

TEST(TransactionTest, PatternsRecogniseAccountData)
{
    // Two kinds of pattern are mixed here. Bank code and account number must fill the text, apart
    // from one line feed at the end, and accept ASCII digits only: eight with a first digit of 1
    // to 8, or three to ten. IBAN, BIC and creditor identifier match anywhere in the text, so a
    // hit does not mean that the text is nothing else.
    const PatternCase cases[] = {
        {TTransaction::MatchesBLZ, "37040044", true, "a bank code"},
        {TTransaction::MatchesBLZ, "07040044", false, "bank codes never start with 0"},
        {TTransaction::MatchesBLZ, "97040044", false, "nor with 9"},
        {TTransaction::MatchesBLZ, "3704004", false, "seven digits"},
        {TTransaction::MatchesBLZ, " 37040044", false, "anchored"},
        {TTransaction::MatchesKontoNr, "123", true, "three digits"},
        {TTransaction::MatchesKontoNr, "12345678901", false, "eleven digits"},
        // Anchored: "$" also matches before one line feed at the end.
        {TTransaction::MatchesBLZ, "10000000", true, "lowest first digit"},
        {TTransaction::MatchesBLZ, "89999999", true, "highest first digit"},
        {TTransaction::MatchesBLZ, "370400441", false, "nine digits"},
        {TTransaction::MatchesBLZ, "", false, "empty"},
        {TTransaction::MatchesBLZ, "37040044\n", true, "one line feed at the end"},
        {TTransaction::MatchesBLZ, "37040044\n\n", false, "two line feeds"},
        {TTransaction::MatchesBLZ, "37040044\r", false, "a carriage return"},
        {TTransaction::MatchesBLZ, "37040044\r\n", false, "a carriage return before the line feed"},
        {TTransaction::MatchesBLZ, "\n37040044", false, "a line feed before"},
        {TTransaction::MatchesBLZ, "37040044 ", false, "a blank after"},
        {TTransaction::MatchesBLZ, "3704O044", false, "a letter O"},
        {TTransaction::MatchesBLZ, "３7040044", false, "a full-width digit"},
        {TTransaction::MatchesBLZ, "3704004٤", false, "an Arabic-Indic digit"},
        {TTransaction::MatchesKontoNr, "12", false, "two digits"},
        {TTransaction::MatchesKontoNr, "0000000000", true, "ten zeros"},
        {TTransaction::MatchesKontoNr, "", false, "empty"},
        {TTransaction::MatchesKontoNr, "\n", false, "a line feed only"},
        {TTransaction::MatchesKontoNr, "532013000\n", true, "one line feed at the end"},
        {TTransaction::MatchesKontoNr, "1234567890\n", true, "ten digits and a line feed"},
        {TTransaction::MatchesKontoNr, "12345678901\n", false, "eleven digits and a line feed"},
        {TTransaction::MatchesKontoNr, "123\r", false, "a carriage return"},
        {TTransaction::MatchesKontoNr, "12\n3", false, "a line feed inside"},
        {TTransaction::MatchesKontoNr, "-123", false, "a sign"},
        {TTransaction::MatchesKontoNr, "１２３", false, "full-width digits"},
        {TTransaction::MatchesKontoNr, "DE89370400440532013000", false, "an IBAN"},
        {TTransaction::MatchesIBAN, "Konto DE89370400440532013000", true, "a match anywhere"},
        {TTransaction::MatchesGermanIBAN, "de89370400440532013000", true, "case ignored"},
        {TTransaction::MatchesGermanIBAN, "AT611904300234573201", false, "not German"},
        {TTransaction::MatchesBIC, "cobadeff", true, "eight characters, case ignored"},
        {TTransaction::MatchesBIC, "COBA1EFF", false, "a digit in the bank part"},
        {TTransaction::MatchesIBAN, "DE89370400A", false, "too short"},
        {TTransaction::MatchesIBAN, "DE89370400O40532013000", false, "a letter among the seven digits"},
        {TTransaction::MatchesIBAN, "Überweisung an DE89370400440532013000", true, "beyond ASCII as well"},
        {TTransaction::MatchesIBAN, "ÄÖ89370400440532013000", false, "umlauts are no letters of the pattern"},
        {TTransaction::MatchesBIC, "BIC: COBADEFFXXX", true, "a match anywhere"},
        {TTransaction::MatchesBIC, "COBADE1", false, "seven characters"},
        {TTransaction::MatchesBIC, "Bank München COBADEFF", true, "beyond ASCII as well"},
        {TTransaction::MatchesCreditorIdentifier, "DE98ZZZ09999999999", true, "a creditor identifier"},
        {TTransaction::MatchesCreditorIdentifier, "DE98ZZ", false, "too short"},
    };
    // EXPECT rather than ASSERT, so one failing row does not hide the rows after it.
    for (const PatternCase& c : cases)
        EXPECT_EQ(c.matches(QString::fromUtf8(c.text)), c.expected) << c.text << ": " << c.why;
}

// The containing check accepts a text as soon as some part fits, so it cannot validate input. The
// whole check also rejects blanks, umlauts and more than 35 characters: 36 letters contain a
// reference but are none.
TEST(TransactionTest, TellsAWholeMandateReferenceFromOneThatOnlyContainsOne)
{
    const struct
    {
        QString reference;
        bool contains;
        bool whole;
    } cases[] = {
        {QStringLiteral("ABC-123/45"), true, true},
        {QStringLiteral("ABC ä"), true, false},
        {QStringLiteral("REF 1"), true, false},
        {QString(36, QLatin1Char('A')), true, false},
        {QString(35, QLatin1Char('A')), true, true},
        {QStringLiteral("ää"), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TTransaction::MatchesCreditorMandateReference(c.reference, false), c.contains) << c.reference.toStdString();
        EXPECT_EQ(TTransaction::IsCreditorMandateReference(c.reference), c.whole) << c.reference.toStdString();
    }
}

// The blank in "DE98ZZZ0999999999 9" shows the difference: the 17 characters before it are enough
// for a match inside the text, yet the text as a whole is no identifier.
TEST(TransactionTest, ACreditorIdentifierCountsOnlyAsAWhole)
{
    // QString members instead of C strings, because the two length cases are built by repeating a
    // character.
    const struct
    {
        QString id;
        bool contains;
        bool whole;
    } cases[] = {
        {QStringLiteral("DE98ZZZ09999999999"), true, true},
        {QStringLiteral("DE98ZZZ09999999999ä"), true, false},
        {QStringLiteral("xDE98ZZZ09999999999"), true, false},
        {QStringLiteral("DE98ZZZ0999999999 9"), true, false},
        {QStringLiteral("DE98"), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TTransaction::MatchesCreditorIdentifier(c.id), c.contains) << c.id.toStdString();
        EXPECT_EQ(TTransaction::IsCreditorIdentifier(c.id), c.whole) << c.id.toStdString();
    }
}

// The length is a minimum. Nine digits gain one zero, while eleven digits come back uncut although
// ten were asked for.
TEST(TransactionTest, AddsLeadingZeroesUpToTheLength)
{
    EXPECT_EQ(TTransaction::AddLeadingZeroes(QStringLiteral("532013000"), 10), QStringLiteral("0532013000"));
    EXPECT_EQ(TTransaction::AddLeadingZeroes(QStringLiteral("12345678901"), 10), QStringLiteral("12345678901"));
}

// Purpose lines

TEST(TransactionTest, ReArrangePurposesSplitsLongLinesKeepingEveryCharacter)
{
    // Made so that words end exactly at the limit: 27 characters, a blank, 27 characters, a blank
    // and the 4 of "GmbH" add up to 60.
    const QString sixty = QStringLiteral("Miete Juni 2024 Wohnung 3OG links, Hausverwaltung Meier GmbH");
    ASSERT_EQ(sixty.size(), 60);
    const QString exact = QString(27, QLatin1Char('x'));
    const QString oneMore = QString(27, QLatin1Char('y')) + QLatin1Char('z');

    // The list is rewritten in place and grows from three lines to six in the same order. The
    // blank at a cut disappears, a line of exactly 27 stays whole, and 28 characters without a
    // blank are cut inside the word, leaving "z" on a line of its own.
    QStringList lines{sixty, exact, oneMore};
    TTransaction::ReArrangePurposes(lines);
    EXPECT_EQ(lines, (QStringList{QStringLiteral("Miete Juni 2024 Wohnung 3OG"),
                                  QStringLiteral("links, Hausverwaltung Meier"), QStringLiteral("GmbH"),
                                  exact, QString(27, QLatin1Char('y')), QStringLiteral("z")}));
    for (const QString& line : lines)
        EXPECT_LE(line.size(), 27);
}

// Without a limit this text would become more than 700,000 lines. With 14 the work stops after 15:
// the short first line and 14 pieces of the huge one, so the third input line never appears.
// Callers can take a result longer than their limit as a sign of cut text.
TEST(TransactionTest, ReArrangePurposesSplitsAHugeFieldOnlyAsFarAsTheCallerUsesIt)
{
    QString huge;
    for (int word = 0; huge.size() < 20 * 1024 * 1024; ++word)
        huge += QStringLiteral("Posten %1 ").arg(word);
    QStringList lines{QStringLiteral("Erste Zeile"), huge, QStringLiteral("nie erreicht")};
    TTransaction::ReArrangePurposes(lines, 14);
    ASSERT_EQ(lines.size(), 15) << "one line more than used shows that the text was longer";
    EXPECT_EQ(lines[0], QStringLiteral("Erste Zeile"));
    // The first 27 characters are "Posten 0 Posten 1 Posten 2 ", so trimming leaves 26.
    EXPECT_EQ(lines[1], huge.left(27).trimmed());
    for (const QString& line : lines) {
        EXPECT_LE(line.size(), 27);
        EXPECT_EQ(line, line.trimmed());
    }

    // Blanks are removed on both sides of the comparison because those at the cuts are lost. The
    // other characters must all survive in order.
    QStringList whole{huge.left(27 * 1000)};
    TTransaction::ReArrangePurposes(whole);
    EXPECT_EQ(whole.join(QString()).remove(u' '), huge.left(27 * 1000).remove(u' ')) << "without a limit nothing is dropped";
}

// Mandate references

TEST(DirectDebitTest, MandateReferencesCarryIBANTimeAndAWrappingCounter)
{
    // The clock stands still, so the time part is the same in both references and only the counter
    // can tell them apart.
    ManualClock clock(QDateTime(QDate(2024, 3, 7), QTime(9, 5)));
    ClockGuard clockGuard(clock);
    TTransactionAccount account(kIBAN, QStringLiteral("COBADEFFXXX"), {}, {});

    const QString first = TDirectDebit::CreateSEPAMandateReference(account);
    const QString second = TDirectDebit::CreateSEPAMandateReference(account);
    EXPECT_EQ(first.size(), 35);
    EXPECT_TRUE(first.startsWith(QStringLiteral("370400440532013000/070320240905/"))) << first.toStdString();
    EXPECT_TRUE(TTransaction::MatchesCreditorMandateReference(first, true));
    EXPECT_TRUE(TTransaction::IsCreditorMandateReference(first));
    EXPECT_NE(first, second) << "two references in one minute differ in the counter";

    // The counter is shared by all calls in the process, so its value on entry depends on the
    // tests run before. It has 1000 values, so 999 appears within the loop's bound from wherever
    // it starts. After the wrap to 000 a reference can repeat within the same minute.
    QString reference = second;
    for (int i = 0; i < 1000 && !reference.endsWith(QStringLiteral("/999")); ++i)
        reference = TDirectDebit::CreateSEPAMandateReference(account);
    ASSERT_TRUE(reference.endsWith(QStringLiteral("/999")));
    EXPECT_TRUE(TDirectDebit::CreateSEPAMandateReference(account).endsWith(QStringLiteral("/000")));
}

// The first part is cut only from a real IBAN: "Barzahlung" fits neither form and appears in full.
// A default account contributes nothing, so the reference begins with the slash.
TEST(DirectDebitTest, AMandateReferenceWithoutIBANHasAnEmptyFirstPart)
{
    ManualClock clock(QDateTime(QDate(2024, 3, 7), QTime(9, 5)));
    ClockGuard clockGuard(clock);
    TTransactionAccount account(QStringLiteral("Barzahlung"), QString(), {}, {});
    EXPECT_TRUE(TDirectDebit::CreateSEPAMandateReference(account).startsWith(QStringLiteral("Barzahlung/")))
        << "raw input keeps its text as IBAN";
    TTransactionAccount none;
    EXPECT_TRUE(TDirectDebit::CreateSEPAMandateReference(none).startsWith(QStringLiteral("/070320240905/")));
}

// Records and booking rows

class TransactionRowTest : public BookingsTest {};

// The record reads the current row when it is created and again on each move. The third row has a
// name but neither account nor bank, and for such a row the previous account is kept rather than
// cleared.
TEST_F(TransactionRowTest, ABoundRecordFollowsTheRowsAndKeepsTheAccountOnAnEmptyRow)
{
    AddBooking({{"EmpfaengerKtoNr", kIBAN}, {"EmpfaengerBLZ", "COBADEFFXXX"}});
    AddBooking({{"EmpfaengerKtoNr", "532013000"}, {"EmpfaengerBLZ", "37040044"}});
    AddBooking({{"EmpfaengerName", "nur ein Name"}});
    bookings.First();

    TTransaction record(bookings, "EmpfaengerKtoNr", "EmpfaengerBLZ", "", "");
    EXPECT_EQ(record.RecipientAccount->IBAN, kIBAN);
    bookings.Next();
    EXPECT_TRUE(record.RecipientAccount->HasNationalData);
    EXPECT_EQ(record.RecipientAccount->KontoNr, QStringLiteral("532013000"));
    // Disabling controls silences what is attached for display; the record must go on following,
    // since code may walk the rows in this state.
    bookings.DisableControls();
    bookings.Next();
    EXPECT_EQ(record.RecipientAccount->KontoNr, QStringLiteral("532013000"))
        << "both recipient fields empty: the previous account stays";
    // Needed to read the check above correctly: an unchanged account could also come from a record
    // that stopped following. Returning to the first row rules that out.
    bookings.First();
    EXPECT_EQ(record.RecipientAccount->IBAN, kIBAN) << "followed with controls disabled too";
    bookings.EnableControls();
}

TEST_F(TransactionRowTest, RecordsFreedInCreationOrderLeaveTheDatasetsOwnHandlerInPlace)
{
    AddBooking({{"EmpfaengerKtoNr", kIBAN}, {"EmpfaengerBLZ", "COBADEFFXXX"}});
    AddBooking({{"EmpfaengerKtoNr", "532013000"}, {"EmpfaengerBLZ", "37040044"}});
    int ownHandlerCalls = 0;
    QString accountSeenByOwnHandler;
    std::unique_ptr<TTransaction> first;
    // The handler can run before the first record exists and after it is freed, hence the null
    // test. IBAN and account number are joined because a row fills just one of them, so the text
    // tells which row was read.
    const auto ownHandler = [&](DataSet&) {
        ++ownHandlerCalls;
        if (first)
            accountSeenByOwnHandler = first->RecipientAccount->IBAN + first->RecipientAccount->KontoNr;
    };
    // Set before the records are created, so that they meet a data set whose handler slot is
    // already in use.
    bookings.AfterScroll = ownHandler;
    first = std::make_unique<TTransaction>(bookings, "EmpfaengerKtoNr", "EmpfaengerBLZ", "", "");
    auto second = std::make_unique<TTransaction>(bookings, "EmpfaengerKtoNr", "EmpfaengerBLZ", "", "");

    bookings.First();
    EXPECT_EQ(ownHandlerCalls, 1);
    EXPECT_EQ(accountSeenByOwnHandler, kIBAN) << "records re-read before the older handler runs";
    EXPECT_EQ(second->RecipientAccount->IBAN, kIBAN);

    // Oldest first, the order in which handlers that were chained through the slot would be
    // restored wrongly.
    first.reset();
    second.reset();
    // A record that swapped the single slot and put back what it found would leave the
    // first record's handler there, to be called on a freed record.
    EXPECT_NE(bookings.AfterScroll.target<decltype(ownHandler)>(), nullptr);
    bookings.Next();
    EXPECT_EQ(ownHandlerCalls, 2);
}

// Uses a data set of its own, because the fixture's lives on until the test is over. The record is
// freed after it and must notice that there is nothing left to unregister from; reaching the end
// without a crash is the whole check.
TEST_F(TransactionRowTest, ARecordOutlivingItsDatasetDoesNotTouchIt)
{
    auto dataSet = std::make_unique<DataSet>(database.Db());
    dataSet->SetCommandText(QStringLiteral("SELECT * FROM Buchungen"));
    dataSet->Open();
    auto record = std::make_unique<TTransaction>(*dataSet, "EmpfaengerKtoNr", "EmpfaengerBLZ", "", "");
    dataSet.reset();
    record.reset();
    SUCCEED();
}

TEST_F(TransactionRowTest, CopyFromDatasetTakesACreditTransferForAnUnreadableKey)
{
    AddBooking({{"EmpfaengerKtoNr", "532013000"}, {"EmpfaengerBLZ", "37040044"},
                {"EmpfaengerName", "Max Muster"}, {"Betrag", 12.5}, {"Zahlungsschluessel", "99999"},
                {"Vwz1", "Miete"}, {"Vwz3", "März"}, {"Abbuchungsauftrag", true},
                {"Datum", QDateTime(QDate(2024, 5, 2), QTime(15, 30))},
                {"SEPAMandateReference", "REF-1"}});
    // Starts as a salary without accounts or date, so the expected values can only come from the
    // row. The key 99999 belongs to no type and falls back to a plain transfer.
    TTransaction record(nullptr, nullptr, TTransactionType::ttSalary, 0, {}, TDateTime());
    record.CopyFromDataset(bookings);

    EXPECT_EQ(record.TransactionType, TTransactionType::ttTransaction);
    // There is one entry per purpose column, empty ones included, so index 2 stays tied to Vwz3
    // although Vwz2 is blank.
    EXPECT_EQ(record.Purposes.size(), 14);
    EXPECT_EQ(record.Purposes.at(0), QStringLiteral("Miete"));
    EXPECT_EQ(record.Purposes.at(1), QString());
    EXPECT_EQ(record.Purposes.at(2), QStringLiteral("März"));
    EXPECT_EQ(record.Amount, 12.5);
    EXPECT_EQ(record.Date.ToQDateTime(), QDateTime(QDate(2024, 5, 2), QTime(15, 30)));
    EXPECT_EQ(record.MandateReference, QStringLiteral("REF-1"));
    EXPECT_EQ(record.MandateDate.Value, 0.0) << "no mandate date";
    EXPECT_TRUE(record.Abbuchungsauftrag);
    EXPECT_TRUE(record.RecipientAccount->HasNationalData);
    EXPECT_EQ(record.RecipientAccount->OwnerName, QStringLiteral("Max Muster"));
}

// For a debit order the key column is left empty and Abbuchungsauftrag carries the information,
// while GetDTAKeyValueOf still gives 04000 for the record itself. Two purposes overwrite two
// columns, so the old text in Vwz3 remains.
TEST_F(TransactionRowTest, PasteIntoDatsetOfADebitWritesAnEmptyKeyAndKeepsFurtherPurposeColumns)
{
    AddBooking({{"Vwz1", "alt 1"}, {"Vwz2", "alt 2"}, {"Vwz3", "alt 3"}, {"Zahlungsschluessel", "51000"}});
    TTransactionAccount payer(kIBAN, QStringLiteral("COBADEFFXXX"), QStringLiteral("Zahler"), {});
    TTransaction record(nullptr, &payer, TTransactionType::ttDirectDebit, 42.1,
                        {QStringLiteral("neu 1"), QStringLiteral("neu 2")},
                        TDateTime::FromQDateTime(QDateTime(QDate(2024, 6, 1), QTime(8, 0))));
    record.Abbuchungsauftrag = true;
    record.MandateReference = QStringLiteral("M-7");

    // The caller opens the edit and posts it. Refresh then reads the row again, so the checks see
    // stored values and not the edit buffer.
    bookings.Edit();
    record.PasteIntoDatset(bookings, false);
    bookings.Post();
    bookings.Refresh();

    EXPECT_TRUE(bookings.FieldByName("Zahlungsschluessel").AsString().isEmpty());
    EXPECT_TRUE(bookings.FieldByName("Abbuchungsauftrag").AsBoolean());
    EXPECT_EQ(bookings.FieldByName("EmpfaengerKtoNr").AsString(), kIBAN);
    EXPECT_EQ(bookings.FieldByName("EmpfaengerBLZ").AsString(), QStringLiteral("COBADEFFXXX"));
    EXPECT_EQ(bookings.FieldByName("EmpfaengerName").AsString(), QStringLiteral("Zahler"));
    EXPECT_EQ(bookings.FieldByName("Betrag").AsFloat(), 42.1);
    EXPECT_EQ(bookings.FieldByName("Datum").AsDateTime(), QDateTime(QDate(2024, 6, 1), QTime(8, 0)));
    EXPECT_EQ(bookings.FieldByName("SEPAMandateReference").AsString(), QStringLiteral("M-7"));
    EXPECT_EQ(bookings.FieldByName("Vwz1").AsString(), QStringLiteral("neu 1"));
    EXPECT_EQ(bookings.FieldByName("Vwz2").AsString(), QStringLiteral("neu 2"));
    EXPECT_EQ(bookings.FieldByName("Vwz3").AsString(), QStringLiteral("alt 3"));
    EXPECT_EQ(TTransaction::GetDTAKeyValueOf(record), QStringLiteral("04000"))
        << "the payment's own key tells the debit order";
}

// With true only the account columns and the date are written. The date is the clock's day at
// midnight, 16:45 being cut off, and amount 99 and purpose "neu" never reach the row.
TEST_F(TransactionRowTest, PasteIntoDatsetOfAccountDataOnlyWritesThePayeeAndToday)
{
    ManualClock clock(QDateTime(QDate(2024, 7, 9), QTime(16, 45)));
    ClockGuard clockGuard(clock);
    AddBooking({{"Betrag", 5.0}, {"Vwz1", "bleibt"}});
    TTransactionAccount payee(QStringLiteral("532013000"), QStringLiteral("37040044"), QStringLiteral("Empf"), {});
    TTransaction record(nullptr, &payee, TTransactionType::ttTransaction, 99, {QStringLiteral("neu")}, TDateTime());

    bookings.Edit();
    record.PasteIntoDatset(bookings, true);
    EXPECT_EQ(bookings.FieldByName("EmpfaengerKtoNr").AsString(), QStringLiteral("532013000"));
    EXPECT_EQ(bookings.FieldByName("EmpfaengerBLZ").AsString(), QStringLiteral("37040044"));
    EXPECT_EQ(bookings.FieldByName("Datum").AsDateTime(), QDateTime(QDate(2024, 7, 9), QTime(0, 0)));
    EXPECT_EQ(bookings.FieldByName("Betrag").AsFloat(), 5.0);
    EXPECT_EQ(bookings.FieldByName("Vwz1").AsString(), QStringLiteral("bleibt"));
    bookings.Cancel();
}

// The function has no data set parameter and works on the one registered through
// SetBookingsDataSet. The row stays in edit state between the calls, so each call overwrites the
// previous one's values and Cancel at the end discards them.
TEST_F(TransactionRowTest, SetTransactiontypeWritesTheTypeIntoTheRegisteredBookingsRow)
{
    auto options = TQevGlobalOptions::Create<TGlobalOptions>();
    options->VorlageRestore = true;
    ManualClock clock(QDateTime(QDate(2013, 11, 4), QTime(10, 0)));
    ClockGuard clockGuard(clock);
    AddBooking({{"Zahlungsschluessel", "51000"}, {"Lastschrift", 0}});
    SetBookingsDataSet(&bookings);

    TTransaction::SetTransactiontype(TTransactionType::ttCBFF);
    EXPECT_EQ(bookings.State(), TDataSetState::dsEdit) << "put into edit state, not posted";
    EXPECT_EQ(bookings.FieldByName("Zahlungsschluessel").AsString(), QStringLiteral("54003"));
    EXPECT_EQ(bookings.FieldByName("Lastschrift").AsInteger(), 0);
    EXPECT_TRUE(bookings.FieldByName("Vorlage").AsBoolean());

    // The last digit of this key follows the year of the clock: 2013 gives 54003 and 2020 gives
    // 54000.
    clock.Set(QDateTime(QDate(2020, 2, 1), QTime(10, 0)));
    TTransaction::SetTransactiontype(TTransactionType::ttCBFF);
    EXPECT_EQ(bookings.FieldByName("Zahlungsschluessel").AsString(), QStringLiteral("54000"));

    // Vorlage follows this option on each call, so the flag set earlier is taken back. A direct
    // debit is marked by Lastschrift 1 and an empty key.
    options->VorlageRestore = false;
    TTransaction::SetTransactiontype(TTransactionType::ttDirectDebit);
    EXPECT_EQ(bookings.FieldByName("Zahlungsschluessel").AsString(), QString());
    EXPECT_EQ(bookings.FieldByName("Lastschrift").AsInteger(), 1);
    EXPECT_FALSE(bookings.FieldByName("Vorlage").AsBoolean());
    bookings.Cancel();

    // The registration is global and would otherwise point at the fixture's data set after its
    // end. Without one the call throws instead of doing nothing.
    SetBookingsDataSet(nullptr);
    EXPECT_THROW(TTransaction::SetTransactiontype(TTransactionType::ttSalary), EInvalidOperation);
}

} // namespace
