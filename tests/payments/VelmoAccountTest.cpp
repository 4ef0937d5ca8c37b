/*
 * Checks how an account row of table Kontos is read, validated, written back and matched with a
 * simulated bank. AddRow leaves the dataset on the new row; TVelmoAccount takes that row when
 * constructed, while the tests fill TVelmoDatabaseSerializableAccount through Reload or its
 * setters. Benutzerkennung, KontoNr and BLZ then lead to the bank's contact and account, which
 * supply IBAN, BIC and the supported PAIN formats. Serialize appends a row and Update changes an
 * existing one, so tests requery before they look at the stored values.
 */
#include "payments/Velmo.Account.h"

#include "payments/HBCIBanking.h"
#include "platform/db/DataSet.h"

#include "support/FreshDatabase.h"
#include "support/QtPrinters.h"
#include "support/ScriptedDialogPresenter.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace {

/// Table Kontos of a fresh database, and the process-wide adapter over a simulated bank
/// with the small bank-code file.
class VelmoAccountTest : public ::testing::Test
{
protected:
    // Runs after all members are built, so the bank-code file arrives only once banking exists;
    // banking cannot depend on it during construction.
    VelmoAccountTest()
    {
        // QFile::copy does not create folders, so the target path has to exist first.
        QDir().mkpath(m_dir.filePath("user/bankdata"));
        QFile::copy(FixturePath("platform/banking/bankdata/public168.txt"),
                    m_dir.filePath("user/bankdata/blz_20240902.txt"));
        // The order by Nr is what makes Last() land on the account added most recently.
        accounts.SetCommandText(QStringLiteral("SELECT * FROM Kontos ORDER BY Nr"));
        accounts.Open();
    }

    /// Appends a row (Konto "Geschäft", PAIN 3, no online banking unless given) and stays on it.
    void AddRow(const QVariantMap& values)
    {
        // Nr counts up from 1 with the rows. Konto must differ between rows of one test, because
        // the table refuses a second account of the same name; tests that loop number their names
        // for this reason.
        QVariantMap row{{"Nr", accounts.RecordCount() + 1}, {"Konto", "Geschäft"}, {"Auftraggeber", "Firma"},
                        {"KontoNr", "1234567"}, {"BLZ", "70000997"}, {"Kreditinstitut", "Testbank"},
                        {"HBCITyp", 0}, {"Benutzerkennung", ""}, {"DefaultType", 0},
                        {"PAINVersionTransaction", 3}};
        // Given values replace the defaults before anything is written, so each field is set just
        // once.
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            row.insert(it.key(), it.value());
        accounts.Append();
        for (auto it = row.constBegin(); it != row.constEnd(); ++it)
            accounts.FieldByName(it.key()).SetValue(it.value());
        accounts.Post();
    }

    // The order of the members matters. The folder must exist before banking takes its paths, the
    // guard needs banking, and the dataset needs the database. Destruction runs the other way, so
    // the dataset goes before its database and the folder goes last.
    QTemporaryDir m_dir;
    THBCIBanking banking{m_dir.filePath("system"), m_dir.filePath("user"),
                         FixturePath("payments/banking/accounts.json")};
    THBCIBankingGuard guard{banking};
    FreshDatabase database;
    DataSet accounts{database.Db()};
};

// The blanks around KontoNr and Benutzerkennung matter beyond the getters: contact and account are
// found only with the trimmed values.
TEST_F(VelmoAccountTest, ReadsTheRowTrimmedAndAnswersTheGetters)
{
    AddRow({{"Konto", " Geschäft "}, {"KontoNr", " 1234567"}, {"Benutzerkennung", "k1 "},
            {"SEPACreditorID", "DE98ZZZ09999999999"}, {"Address", " Hauptstr. 1 "}, {"HBCITyp", 1}});
    const TVelmoAccount account(accounts);
    EXPECT_EQ(account.GetKonto(), QStringLiteral("Geschäft"));
    EXPECT_EQ(account.GetKontoNr(), QStringLiteral("1234567"));
    EXPECT_EQ(account.GetBenutzerkennung(), QStringLiteral("k1"));
    EXPECT_EQ(account.GetAddress(), QStringLiteral("Hauptstr. 1"));
    EXPECT_EQ(account.GetSEPACreditorID(), QStringLiteral("DE98ZZZ09999999999"));
    EXPECT_TRUE(account.IsHBCI());
    EXPECT_TRUE(account.UsesPAIN00100203());
    ASSERT_NE(account.GetHBCIContact(), nullptr);
    EXPECT_EQ(account.GetHBCIContact()->property("Contact"), QStringLiteral("Hausbank"));
    EXPECT_TRUE(account.IsSEPA());
    // Contains the row's national data: after DE69 come the bank code 70000997 and the account
    // number 1234567, filled with zeros to ten digits.
    EXPECT_EQ(account.GetIBAN(), QStringLiteral("DE69700009970001234567"));
    EXPECT_EQ(account.GetBIC(), QStringLiteral("VELMDEX1XXX"));
}

// The bank knows this account, but without a BIC the pair counts as missing: both getters return
// an empty string, not just GetBIC.
TEST_F(VelmoAccountTest, AnIbanWithoutBicIsNotSepa)
{
    AddRow({{"KontoNr", "9876543"}, {"Benutzerkennung", "k2"}, {"HBCITyp", 1}});
    const TVelmoAccount account(accounts);
    ASSERT_NE(account.GetHBCIAccount(), nullptr);
    EXPECT_FALSE(account.IsSEPA());
    EXPECT_EQ(account.GetIBAN(), QString());
    EXPECT_EQ(account.GetBIC(), QString());
}

TEST_F(VelmoAccountTest, WithoutOnlineBankingEveryFormatIsSupportedAndTheVersionKept)
{
    AddRow({{"Konto", "Bar"}, {"KontoNr", "31337"}, {"PAINVersionTransaction", 2}});
    TVelmoDatabaseSerializableAccount account(&accounts);
    account.Reload();
    // 15 is 1 | 2 | 4 | 8, all four format bits. With no bank to restrict the choice,
    // SelectBestPAINVersion reports false and version 2 stays.
    EXPECT_EQ(account.GetSupportedPAINVersions(), 15);
    EXPECT_FALSE(account.SelectBestPAINVersion());
    EXPECT_FALSE(account.UsesPAIN00100203());
}

// The starting version is the opposite of the expected one for k1 and k3, so the result proves a
// change: k1 goes from 2 up to 3, and k3 from 3 down, as its bank lacks the newer format. k6
// starts at 2 and has no format to choose, so it stays there.
TEST_F(VelmoAccountTest, TheBanksSepaParametersChooseThePainVersion)
{
    const struct
    {
        const char *userId, *accountNo;
        int painBefore;
        // A set of bits, not a version number: 2 | 8 means two formats are supported, whereas
        // painBefore holds the number stored in the row.
        quint8 supported;
        bool uses03;
        const char* why;
    } cases[] = {
        {"k1", "1234567", 2, 2 | 8, true, "pain.001.001.03 inside a schema URN gives bit 2; element 14 is not read"},
        {"k3", "1111", 3, 1, false, "only the .02 transfer format"},
        {"k6", "2222", 2, 0, false, "no pain format named: nothing changes"},
    };
    int nr = 0;
    for (const auto& c : cases) {
        AddRow({{"Konto", QString("Konto %1").arg(++nr)}, {"KontoNr", c.accountNo}, {"Benutzerkennung", c.userId},
                {"HBCITyp", 1}, {"PAINVersionTransaction", c.painBefore}});
        TVelmoDatabaseSerializableAccount account(&accounts);
        // Takes over the row AddRow has just posted, on which the dataset still stands.
        account.Reload();
        EXPECT_EQ(account.GetSupportedPAINVersions(), c.supported) << c.why;
        account.SelectBestPAINVersion();
        EXPECT_EQ(account.UsesPAIN00100203(), c.uses03) << c.why;
    }
}

// Reading a row with version 4 succeeds; the range is checked only when the version is asked for.
TEST_F(VelmoAccountTest, AnUnknownPainVersionIsAnError)
{
    AddRow({{"PAINVersionTransaction", 4}});
    const TVelmoAccount account(accounts);
    EXPECT_THROW(account.UsesPAIN00100203(), ERangeError);
}

TEST_F(VelmoAccountTest, TheReadOnlyAccountRefusesTheSetters)
{
    AddRow({});
    TVelmoAccount account(accounts);
    EXPECT_THROW(account.SetKonto("x"), EAbstractError);
    EXPECT_THROW(account.SetIBAN("DE69700009970001234567"), EAbstractError);
    EXPECT_THROW(account.SetUsesPAIN00100203(true), EAbstractError);
    // The exception among these setters: the call is accepted but has no effect, so the name from
    // the row remains.
    EXPECT_NO_THROW(account.SetKreditinstitut("x"));
    EXPECT_EQ(account.GetKreditinstitut(), QStringLiteral("Testbank"));
    TVelmoDatabaseSerializableAccount serializable(&accounts);
    // Refused by the writable class as well, although its other setters work.
    EXPECT_THROW(serializable.SetSupportedPAINVersions(3), EAbstractError);
}

// The IBAN is cut by position. In DE89 37040044 0532013000 the eight characters after the check
// digits become BLZ, and the rest becomes KontoNr without its leading zero. The same eight
// positions of the AT number give 19043002.
TEST_F(VelmoAccountTest, TheSettersFillTheNationalDataFromIbanAndBic)
{
    TVelmoDatabaseSerializableAccount account(&accounts);
    account.SetIBAN("DE89370400440532013000");
    EXPECT_EQ(account.GetBLZ(), QStringLiteral("37040044"));
    EXPECT_EQ(account.GetKontoNr(), QStringLiteral("532013000"));
    account.SetIBAN("AT611904300234573201");
    EXPECT_EQ(account.GetBLZ(), QStringLiteral("19043002"));
    // Replaces the bank code taken from the IBAN, so of SetIBAN and SetBIC the later call decides
    // BLZ, provided the BIC is known.
    account.SetBIC("VELMDEX1XXX");
    EXPECT_EQ(account.GetBLZ(), QStringLiteral("70000997"));
    account.SetBIC("NOTABICX");
    EXPECT_EQ(account.GetBLZ(), QStringLiteral("70000997")) << "an unknown BIC leaves the bank code";
}

// The owner is checked first: the last case has no owner at the test bank, which would accept the
// account number, and still fails. Bank 70000997 is exempt from the account number check, so "abc"
// passes there.
TEST_F(VelmoAccountTest, ValidatesTheBasicData)
{
    const struct
    {
        const char *owner, *accountNo, *bankCode;
        bool valid;
        const char *error, *why;
    } cases[] = {
        {"", "532013000", "37040044", false, "Bitte geben Sie einen Inhabernamen an.", "no owner"},
        {"Firma", "532013000", "37040044", true, "", "known bank"},
        {"Firma", "532013000", "99999999", false, "Kontonummer und/oder Bankleitzahl sind inkorrekt.", "unknown bank"},
        {"Firma", "abc", "70000997", true, "", "the test bank takes any account number"},
        {"", "abc", "70000997", false, "Bitte geben Sie einen Inhabernamen an.", "but not without owner"},
    };
    int nr = 0;
    for (const auto& c : cases) {
        AddRow({{"Konto", QString("K%1").arg(++nr)}, {"Auftraggeber", c.owner}, {"KontoNr", c.accountNo},
                {"BLZ", c.bankCode}});
        QString error;
        EXPECT_EQ(TVelmoAccount::ValidateBasicAccountData(TVelmoAccount(accounts), error), c.valid) << c.why;
        // The text is compared only on failure; what a successful validation leaves in it is not
        // laid down here.
        if (!c.valid) {
            EXPECT_EQ(error, QString::fromUtf8(c.error)) << c.why;
        }
    }
}

// Owner, account number and bank code come from AddRow's defaults, so only creditor id, address
// and the check flag vary. With the flag off, both may be missing.
TEST_F(VelmoAccountTest, ValidatesTheDirectDebitData)
{
    // Compared character by character, so these texts and those of the validation have to be
    // changed together.
    const QString noId = "Sie haben in den Einstellungen \"SEPA-Lastschriften\" als Lastschriftverfahren ausgewählt. "
                         "Dies erfordert jedoch die Angabe einer SEPA-Glaübiger-ID.";
    const QString badId = "Die eingegebene SEPA-Gläubiger-ID enthält Fehler.";
    const QString noAddress = "Sie haben in den Einstellungen \"SEPA-Lastschriften\" als Lastschriftverfahren "
                              "ausgewählt. Dies erfordert jedoch die Angabe ihrer Addresse für das SEPA-Lastschriftmandat.";
    // The two malformed ids test the ends of the pattern: one has a letter in place of the last
    // digit, the other is a complete id with an x in front, which a search for a part would
    // accept.
    const struct
    {
        QString creditorId, address;
        bool check, valid;
        QString error;
        const char* why;
    } cases[] = {
        {"", "", false, true, "", "no direct-debit check"},
        {"", "Hauptstr. 1", true, false, noId, "no creditor id"},
        {"DE98ZZZ0999999999ä", "Hauptstr. 1", true, false, badId, "the whole id must match, not a part"},
        {"xDE98ZZZ09999999999", "Hauptstr. 1", true, false, badId, "nor may it start with another character"},
        {"DE98ZZZ09999999999", "", true, false, noAddress, "no address"},
        {"DE98ZZZ09999999999", "Hauptstr. 1", true, true, "", "complete"},
    };
    int nr = 0;
    for (const auto& c : cases) {
        AddRow({{"Konto", QString("K%1").arg(++nr)}, {"SEPACreditorID", c.creditorId}, {"Address", c.address}});
        QString error;
        EXPECT_EQ(TVelmoAccount::ValidateAccount(TVelmoAccount(accounts), error, c.check), c.valid) << c.why;
        if (!c.valid) {
            EXPECT_EQ(error, c.error) << c.why;
        }
    }
}

// Nothing is loaded first, so PAIN version 3, DefaultType 0 and a false ZentralBank are what
// Serialize writes for values nobody has set.
TEST_F(VelmoAccountTest, SerializeAppendsWithTheNextNumber)
{
    TVelmoDatabaseSerializableAccount account(&accounts);
    account.SetKonto("Neu");
    account.SetAuftraggeber("Neue Firma");
    account.SetKontoNr("532013000");
    account.SetBLZ("37040044");
    account.Serialize();
    // Fetches the rows again, so the checks see what the database stored.
    accounts.Requery();
    ASSERT_EQ(accounts.RecordCount(), 1);
    EXPECT_EQ(accounts.FieldByName("Nr").AsInteger(), 1) << "an empty table gives Nr 1";
    EXPECT_EQ(accounts.FieldByName("PAINVersionTransaction").AsInteger(), 3);
    EXPECT_EQ(accounts.FieldByName("DefaultType").AsInteger(), 0);
    EXPECT_FALSE(accounts.FieldByName("ZentralBank").AsBoolean());

    // The second Serialize on the same object appends another row instead of updating the first.
    // The new name is needed, as a repeated one would be refused.
    account.SetKonto("Zweites");
    account.Serialize();
    accounts.Requery();
    accounts.Last();
    EXPECT_EQ(accounts.FieldByName("Nr").AsInteger(), 2);
    EXPECT_EQ(accounts.FieldByName("Konto").AsString(), QStringLiteral("Zweites"));
}

// Serialize has to restore the state it found: a dataset closed before the call is closed after
// it, and the caller need not open it.
TEST_F(VelmoAccountTest, SerializeOpensAClosedDatasetOnlyForTheCall)
{
    accounts.Close();
    TVelmoDatabaseSerializableAccount account(&accounts);
    account.SetKonto("Neu");
    account.Serialize();
    EXPECT_FALSE(accounts.Active());
}

// Update leaves DefaultType and ZentralBank as stored, unlike Serialize, which writes 0 and false
// for a new row. Starting from 1 and true makes an overwrite visible.
TEST_F(VelmoAccountTest, UpdateKeepsThePaymentTypeAndRefusesARenamedAccount)
{
    AddRow({{"DefaultType", 1}, {"Zentralbank", true}});
    TVelmoDatabaseSerializableAccount account(&accounts);
    account.Reload();
    account.SetAuftraggeber("Neuer Inhaber");
    account.Update();
    accounts.Requery();
    EXPECT_EQ(accounts.FieldByName("Auftraggeber").AsString(), QStringLiteral("Neuer Inhaber"));
    EXPECT_EQ(accounts.FieldByName("DefaultType").AsInteger(), 1) << "a direct-debit account stays one";
    EXPECT_TRUE(accounts.FieldByName("ZentralBank").AsBoolean());

    // Update finds its row by the account name, so a changed name points to no row and ends in an
    // error; it does not rename the account.
    account.SetKonto("Umbenannt");
    // Caught by hand because the message matters too. ADD_FAILURE reports a missing exception and
    // still lets the state check below run.
    try {
        account.Update();
        ADD_FAILURE() << "no error";
    } catch (const ESerializeError& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Error on serializing to database: Account name not found!"));
    }
    // The failed search must not leave an edit open, or the next operation on the shared dataset
    // would start in the middle of it.
    EXPECT_EQ(accounts.State(), TDataSetState::dsBrowse);
}

// A second row named "Doppelt" is refused by the database, and the caller sees ESerializeError
// instead of the database's own exception.
TEST_F(VelmoAccountTest, DatabaseRefusalsBecomeSerializeErrors)
{
    AddRow({{"Konto", "Doppelt"}});
    TVelmoDatabaseSerializableAccount account(&accounts);
    account.SetKonto("Doppelt");
    try {
        account.Serialize();
        ADD_FAILURE() << "no error";
    } catch (const ESerializeError& error) {
        // Only the prefix is fixed; the rest of the message is left open.
        EXPECT_TRUE(error.Message().startsWith("Error on serializing to database: ")) << error.Message().toStdString();
    }
    EXPECT_EQ(accounts.State(), TDataSetState::dsBrowse) << "the refused row is not left half-written";
    EXPECT_EQ(accounts.RecordCount(), 1);

    // With no dataset there is nothing to write to, and both calls report that as EInvalidInsert,
    // not as the ESerializeError used for refused rows.
    TVelmoDatabaseSerializableAccount detached(nullptr);
    EXPECT_THROW(detached.Serialize(), EInvalidInsert);
    EXPECT_THROW(detached.Update(), EInvalidInsert);
}

// Contact k5 does not know number 999, so no account is bound at first. Synchronize offers the
// bank's number, and after mrYes it takes 5550001, binds the account and raises the PAIN version
// from 2 to 3.
TEST_F(VelmoAccountTest, SynchronizeTakesTheAccountNumberTheBankKnows)
{
    AddRow({{"Konto", "Korrektur"}, {"KontoNr", "999"}, {"Benutzerkennung", "k5"}, {"HBCITyp", 1},
            {"PAINVersionTransaction", 2}});
    TVelmoDatabaseSerializableAccount account(&accounts);
    account.Reload();
    EXPECT_EQ(account.GetHBCIAccount(), nullptr);
    // The answer has to be scripted before Synchronize runs, because the question comes up inside
    // that call. A part of the message is enough for Expect.
    ScriptedDialogPresenter dialogs;
    dialogs.Expect(TDialogKind::MessageDialog, "Girokonto mit der Kontonummer 5550001", mrYes);
    EXPECT_TRUE(account.Synchronize());
    EXPECT_EQ(account.GetKontoNr(), QStringLiteral("5550001"));
    ASSERT_NE(account.GetHBCIAccount(), nullptr);
    EXPECT_TRUE(account.UsesPAIN00100203()) << "the bank names pain.001.002.03";
}

// Two messages are expected, in this order: first that no data was found for the bank code, then
// that the synchronisation was abandoned. The false result tells the caller not to go on.
TEST_F(VelmoAccountTest, SynchronizeWithoutContactStopsWithAMessage)
{
    AddRow({{"Konto", "Fremd"}, {"KontoNr", "31337"}, {"BLZ", "12121212"}, {"Benutzerkennung", "wer"},
            {"HBCITyp", 1}});
    TVelmoAccount account(accounts);
    ScriptedDialogPresenter dialogs;
    dialogs.Expect(TDialogKind::MessageDialog, "(12121212) konnte kein HBCI Datensatz", mrOk);
    dialogs.Expect(TDialogKind::MessageDialog,
                   "Synchronisierung wurde nicht durchgeführt. Übertragung abgebrochen.\r\n"
                   "Bitte Synchronisieren Sie ihr HBCI-Konto.",
                   mrOk);
    EXPECT_FALSE(account.Synchronize());
    EXPECT_EQ(account.GetHBCIContact(), nullptr);
}

// A contact fetched before TestHBCI may be replaced by it, so callers have to fetch contact and
// account again afterwards. Here the account with number 8888 is bound again to the new contact.
TEST_F(VelmoAccountTest, TestHBCIRecreatesAContactThatNeedsSynchronisation)
{
    AddRow({{"Konto", "Sync nötig"}, {"KontoNr", "8888"}, {"Benutzerkennung", "k4"}, {"HBCITyp", 1}});
    TVelmoAccount account(accounts);
    const auto before = account.GetHBCIContact();
    ASSERT_NE(before, nullptr);
    account.TestHBCI();
    const auto after = account.GetHBCIContact();
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after, before) << "deleted and created again";
    EXPECT_EQ(after->property("NeedSynchronisation"), QStringLiteral("0"));
    EXPECT_EQ(after->property("SecurityMediaType"), QStringLiteral("4"));
    ASSERT_NE(account.GetHBCIAccount(), nullptr);
    EXPECT_EQ(account.GetHBCIAccount()->number(), QStringLiteral("8888"));
}

// TestHBCI returns nothing, so the message is the only report of failure. Unlike Synchronize in
// the same situation, it shows just this one message.
TEST_F(VelmoAccountTest, TestHBCINamesABankWithoutAnyData)
{
    AddRow({{"Konto", "Fremd"}, {"KontoNr", "31337"}, {"BLZ", "12121212"}, {"Kreditinstitut", ""},
            {"Benutzerkennung", "wer"},
            {"HBCITyp", 1}});
    TVelmoAccount account(accounts);
    ScriptedDialogPresenter dialogs;
    dialogs.Expect(TDialogKind::MessageDialog,
                   "Zu der angegebenen Bankleitzahl/BIC (12121212) konnte kein HBCI Datensatz gefunden werden. "
                   "Bitte überprüfen Sie Ihre Eingaben und wiederholen Sie den Vorgang.",
                   mrOk);
    account.TestHBCI();
    EXPECT_EQ(account.GetHBCIContact(), nullptr);
}

// Shows that the contact and account found through the row can be handed to the adapter as they
// are, with no further lookup.
TEST_F(VelmoAccountTest, TheBoundContactAndAccountSendTheAccountsFile)
{
    AddRow({{"Benutzerkennung", "k1"}, {"HBCITyp", 1}});
    const TVelmoAccount account(accounts);
    const QString path = m_dir.filePath("DTAUS0.TXT");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Seven characters and 121 blanks make 128 bytes, the length named by the leading 0128.
    file.write(QByteArray("0128AGK") + QByteArray(121, ' '));
    // Closing writes out the buffered bytes; SendDTA gets only the path and would otherwise meet
    // an incomplete file.
    file.close();
    QString message;
    // GetHBCIBanking returns the adapter that the fixture's guard has put in place, the same one
    // that supplied the contact and account.
    EXPECT_EQ(GetHBCIBanking().SendDTA(account.GetHBCIContact(), account.GetHBCIAccount(), path, message, "12345"),
              THBCIResult::hrSuccess);
    EXPECT_EQ(message, QStringLiteral("Nachricht entgegengenommen."));
}

} // namespace
