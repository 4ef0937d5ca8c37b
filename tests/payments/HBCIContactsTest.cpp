/*
 * Checks how THBCIBanking finds, creates, completes, synchronises and deletes contacts, picks
 * accounts and chooses segment versions, all against a bank simulated from a JSON fixture. Each
 * test gets its own temporary folder, in which the fixture class builds the adapter and then
 * places the bank-code file. Contacts come either from the adapter's own search or straight from
 * its banking component by name, and table rows compare the names or numbers found. Where a call
 * would ask the user something, a ScriptedDialogPresenter has to exist beforehand with the
 * expected text and answer. Changes to a contact last for the rest of the test, so the order of
 * calls inside a test matters.
 */
#include "payments/HBCIBanking.h"

#include "platform/banking/BankingUi.h"

#include "support/QtPrinters.h"
#include "support/ScriptedDialogPresenter.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

/// An adapter over a simulated bank of the fixture, with the small bank-code file.
class HBCIContactsTest : public ::testing::Test
{
protected:
    // The adapter is built in the initialiser list, before the bank-code file is in place; the
    // file is therefore there for calls made by the tests, not for the adapter's constructor.
    explicit HBCIContactsTest(const char* fixture = "payments/banking/contacts.json")
        : banking(m_dir.filePath("system"), m_dir.filePath("user"), FixturePath(fixture))
    {
        // QFile::copy creates no folders, so the target folder has to exist first.
        QDir().mkpath(m_dir.filePath("user/bankdata"));
        QFile::copy(FixturePath("platform/banking/bankdata/public168.txt"),
                    m_dir.filePath("user/bankdata/blz_20240902.txt"));
    }

    // Asks the component directly and so bypasses the adapter's search order, which lets a test
    // pick a contact without relying on getContact.
    std::shared_ptr<IContact> named(const QString& name)
    {
        return banking.GetBanking()->findContactByName(name);
    }
    QString nameOf(const std::shared_ptr<IContact>& contact) const
    {
        return contact ? contact->property("Contact") : QStringLiteral("<none>");
    }

    // Has to stay above the adapter: members are built in this order and destroyed in reverse, so
    // the folder exists before the adapter gets its paths and is deleted after the adapter is
    // gone.
    QTemporaryDir m_dir;
    THBCIBanking banking;
};

// The same set-up over a fixture whose component operations report errors, for the tests of how
// the adapter handles them.
class HBCIFailingContactsTest : public HBCIContactsTest
{
protected:
    HBCIFailingContactsTest() : HBCIContactsTest("payments/banking/failing.json") {}
};

TEST_F(HBCIContactsTest, FindsTheContactInTheSearchOrder)
{
    // Rows run from the strongest criterion to the weakest: bank code with user id, then name,
    // then account number. In the first row u2 leads to Firma B although the name given is Firma
    // A.
    const struct
    {
        const char *bankCode, *userId, *name, *accountNo, *expected, *why;
    } cases[] = {
        {"70000997", "u2", "Firma A", "", "Firma B", "bank code and user id come first; the second contact of the bank"},
        {"70000997", "u2", "LOHNKONTO", "", "Firma B", "a name of another bank does not beat bank code and user id"},
        {"70000997", "nobody", "LOHNKONTO", "", "Lohnkonto", "by name, case ignored, when bank code and user id find none"},
        {"70000997", "U2", "", "", "<none>", "the user id is compared exactly"},
        {"", "", "unbekannt", "0001234567", "Firma A", "the owner of the account with that number"},
        {"", "", "unbekannt", "999", "<none>", "nothing matches"},
    };
    // The false forbids creation, so a miss stays a miss and no row leaves a contact behind for
    // the next one.
    for (const auto& c : cases)
        EXPECT_EQ(nameOf(banking.getContact(c.bankCode, c.userId, c.name, c.accountNo, false, 0)),
                  QString::fromUtf8(c.expected))
            << c.why;
}

// With no bank code, no user id and an unknown name, the account number is the last criterion
// left. The error of that lookup has to end as null; if it escaped the adapter, the test would
// fail.
TEST_F(HBCIFailingContactsTest, AFailingOwnerLookupGivesNoContact)
{
    EXPECT_EQ(banking.getContact("", "", "unbekannt", "555", false, 0), nullptr);
}

// The expected value is the number as the account stores it, not as it was searched: 0001234567
// finds the account 1234567. In a German IBAN the eight digits after the check digits are the bank
// code and the last ten the account number, so DE69 7000 0997 0001 2345 67 names the same account.
TEST_F(HBCIContactsTest, MatchesAccountsByNumberOrIban)
{
    const auto contact = named("Firma A");
    const struct
    {
        const char *accountNo, *bankCode, *expected, *why;
    } cases[] = {
        {"0001234567", "70000997", "1234567", "leading zeros are ignored"},
        {"DE69700009970001234567", "", "1234567", "an IBAN matches the account's IBAN"},
        {"de69 7000 0997 0001 2345 67", "", "1234567", "in any case and with blanks"},
        {"DE23700009970009876543", "", "<none>", "a valid IBAN of no account matches nothing"},
        {"555", "99999999", "555", "a bank code of no account is dropped and the number searched alone"},
        {"555", "70000997", "555", "number and bank code"},
        {"556", "", "<none>", "no such number"},
    };
    for (const auto& c : cases) {
        const auto account = banking.GetContactAccount(contact, c.accountNo, c.bankCode);
        EXPECT_EQ(account ? account->number() : QStringLiteral("<none>"), QString::fromUtf8(c.expected)) << c.why;
    }
    // This lookup takes no contact. The owner name belongs to the account and differs from the
    // contact's name, Firma A.
    EXPECT_EQ(banking.GetAccount("1234567", "70000997")->ownerName(), QStringLiteral("Firma A GmbH"));
    EXPECT_EQ(banking.GetAccount("31337", ""), nullptr);
}

TEST_F(HBCIContactsTest, ComparesAccountNumbersWithoutLeadingZeros)
{
    // Zeros are dropped at the front alone: 000 and 0 both shrink to nothing and so equal the
    // empty number, while the trailing zero of 12345670 still counts. Letters compare without
    // regard to case.
    const struct
    {
        const char *first, *second;
        bool same;
    } cases[] = {
        {"0001234567", "1234567", true}, {"000", "0", true},   {"", "000", true},
        {"12ab", "12AB", true},          {"1234567", "12345670", false}, {"1", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(THBCIBanking::SameAccountNo(c.first, c.second), c.same) << c.first << " / " << c.second;
}

TEST_F(HBCIContactsTest, FindsTheGiroAccountByItsTypeText)
{
    // The account type is recognised by its text, so a type text other than plain giro has to
    // count as well.
    EXPECT_EQ(banking.GetGiroForContact(named("Giro"))->number(), QStringLiteral("4711"))
        << "KONTOKORRENTKONTO counts as giro";
    EXPECT_EQ(banking.GetGiroForContact(named("Ohne Giro")), nullptr);
}

TEST_F(HBCIContactsTest, ANewPinTanContactGetsItsBankDataOnlyWhenFilledAgain)
{
    // Type 1 makes a PIN/TAN contact. The fields checked next are those that creation itself sets.
    const auto contact = banking.CreateContact("70000997", "neu1", "Neues Konto", "", 1, false);
    ASSERT_NE(contact, nullptr);
    EXPECT_EQ(contact->property("UserID"), QStringLiteral("neu1"));
    EXPECT_EQ(contact->property("CountryCode"), QStringLiteral("280"));
    EXPECT_EQ(contact->property("Contact"), QStringLiteral("Neues Konto"));
    EXPECT_EQ(contact->property("SecurityProgID"), QStringLiteral("DataDesign.BACSecurityTAN"));
    EXPECT_EQ(contact->property("SecurityMediaType"), QStringLiteral("4"));
    // A null and an empty QString compare equal, so this holds whether the property is unset or
    // blank.
    EXPECT_EQ(contact->property("BankName"), QString()) << "the PIN/TAN type was set after the fields";

    // The second filling finds the PIN/TAN type already set, and now the bank's name, version and
    // address arrive.
    banking.EnsureContactData(contact, "Neues Konto", "neu1", "70000997");
    EXPECT_EQ(contact->property("BankName"), QStringLiteral("Testbank (simuliert)"));
    EXPECT_EQ(contact->property("HBCIVersion"), QStringLiteral("300"));
    EXPECT_EQ(contact->property("CommunicationsAddress"), QStringLiteral("https://127.0.0.1/pintan"));
    EXPECT_EQ(contact->property("CommunicationsService"), QStringLiteral("3"));
    EXPECT_EQ(contact->property("CommunicationsAddressSuffix"), QStringLiteral("64"));

    // A second adapter over the same two folders shares no memory with the first, so the bank name
    // it reads must have come from what was stored.
    THBCIBanking reopened(m_dir.filePath("system"), m_dir.filePath("user"),
                          FixturePath("payments/banking/contacts.json"));
    EXPECT_EQ(reopened.getContact("70000997", "neu1", "", "", false, 0)->property("BankName"),
              QStringLiteral("Testbank (simuliert)"))
        << "the contact was saved";
}

TEST_F(HBCIContactsTest, CreatesOnlyWhenAskedAndFindsAnExistingOneFirst)
{
    // The two calls differ in the creation flag alone; the first must return null without creating
    // anything.
    EXPECT_EQ(banking.getContact("70000997", "neu2", "Neu2", "", false, 1), nullptr);
    EXPECT_NE(banking.getContact("70000997", "neu2", "Neu2", "", true, 1), nullptr);
    // With the last argument true, the existing contact of this bank code and user id is returned,
    // and the name x is not used for a second one.
    EXPECT_EQ(nameOf(banking.CreateContact("70000997", "u1", "x", "", 1, true)), QStringLiteral("Firma A"));
    EXPECT_EQ(banking.CreateContact("37040044", "fremd", "Fremd", "", 1, false), nullptr)
        << "the simulated bank serves no other bank code";
}

TEST_F(HBCIFailingContactsTest, AFailingCreationDropsTheEntryOfBankAndUser)
{
    // Makes sure the entry exists beforehand; otherwise its absence after the failed creation
    // would prove nothing.
    EXPECT_TRUE(banking.GetBanking()->hasEntry("280", "70000997", "neu"));
    EXPECT_EQ(banking.CreateContact("70000997", "neu", "Neu", "", 1, false), nullptr);
    EXPECT_FALSE(banking.GetBanking()->hasEntry("280", "70000997", "neu"));
    EXPECT_TRUE(banking.GetBanking()->hasEntry("280", "70000997", "i1")) << "only that entry";
}

TEST_F(HBCIFailingContactsTest, TheComponentsDialogsShowTheirErrors)
{
    // The first text belongs to CreateContact with type 2, the second to RunContactsCPL. Both
    // consist of a fixed sentence, a line break and the component's own error.
    ScriptedDialogPresenter dialogs;
    dialogs.Expect(TDialogKind::MessageDialog,
                   "Fehler beim Aufruf des Dialoges zur HBCI-Konto-Einrichtung.\r\nAssistent nicht verfügbar", mrOk);
    dialogs.Expect(TDialogKind::MessageDialog,
                   "Fehler beim Aufruf des Dialoges zur erweiterten HBCI-Einrichtung.\r\nVerwaltung nicht verfügbar",
                   mrOk);
    EXPECT_EQ(banking.CreateContact("70000997", "w", "W", "", 2, false), nullptr) << "type 2 runs the wizard";
    // Gives no result to check, so the dialog is the sole sign that the error was handled.
    banking.RunContactsCPL();
}

TEST_F(HBCIContactsTest, TheWizardGivesNothingWhenTheUserCancels)
{
    // With no user interface registered the wizard has nobody to ask, which counts as cancelling.
    RegisterBankingUi(nullptr);
    EXPECT_EQ(banking.RunNewContactWizard(), nullptr);
}

TEST_F(HBCIContactsTest, DeletesTheContactAndClearsTheReference)
{
    // Not const, because DeleteContact takes the pointer by reference and sets it to null, so the
    // caller cannot go on using a deleted contact.
    auto contact = named("Firma B");
    banking.DeleteContact(contact);
    EXPECT_EQ(contact, nullptr);
    EXPECT_EQ(named("Firma B"), nullptr);
    // The pointer is null by now; deleting again has to do nothing.
    banking.DeleteContact(contact);
}

TEST_F(HBCIContactsTest, SynchronisesOnlyWhenNeededAndAllowed)
{
    // The second argument says whether the user may be asked. Without permission a contact in need
    // of synchronisation gives false and stays as it was, while one that needs none gives true at
    // once.
    const auto contact = named("Sync");
    EXPECT_FALSE(banking.EnsureContactSynchronized(contact, false));
    EXPECT_EQ(contact->property("NeedSynchronisation"), QStringLiteral("1")) << "nothing synchronised";
    EXPECT_TRUE(banking.EnsureContactSynchronized(named("Firma A"), false));
    {
        // The inner block ends this presenter before the next one is created. Its text is just the
        // end of the full question, so a part of the message is enough to match.
        ScriptedDialogPresenter dialogs;
        dialogs.Expect(TDialogKind::MessageDialog, "Do wish to do this now?", mrNo);
        EXPECT_FALSE(banking.EnsureContactSynchronized(contact, true));
    }
    ScriptedDialogPresenter dialogs;
    dialogs.Expect(TDialogKind::MessageDialog,
                   "Your current account requires syncronization with your bank in order to continue. "
                   "Do wish to do this now?",
                   mrYes);
    EXPECT_TRUE(banking.EnsureContactSynchronized(contact, true));
    EXPECT_EQ(contact->property("NeedSynchronisation"), QStringLiteral("0"));
    // The account is found without leading zeros but keeps the number as stored, with them.
    EXPECT_EQ(banking.GetContactAccount(contact, "1234568", "")->number(), QStringLiteral("0001234568"));
    EXPECT_FALSE(banking.SynchronizeContact(named("Gesperrt"))) << "the bank refuses";
}

TEST_F(HBCIContactsTest, GetSynchronizedContactNamesAnUnknownBank)
{
    ScriptedDialogPresenter dialogs;
    dialogs.Expect(TDialogKind::MessageDialog,
                   "Zu der angegebenen Bankleitzahl (12121212) konnte kein HBCI Datensatz gefunden werden.", mrOk);
    // A variable rather than a literal, since the call takes the number by reference and may
    // replace it.
    QString accountNo = "1";
    EXPECT_EQ(banking.GetSynchronizedContact("12121212", accountNo, "wer", "Niemand", true, 1), nullptr);
    EXPECT_EQ(banking.GetSynchronizedContact("70000997", accountNo, "", "Firma A", true, 1), nullptr)
        << "no user id, no contact";
}

TEST_F(HBCIContactsTest, GetSynchronizedContactOffersTheGiroAccount)
{
    // Account 999 does not exist, so the contact's giro account 4711 is offered: yes writes 4711
    // into the caller's variable, no leaves 999. The contact is returned either way.
    const struct
    {
        int answer;
        const char* accountNo;
    } cases[] = {{mrYes, "4711"}, {mrNo, "999"}};
    for (const auto& c : cases) {
        ScriptedDialogPresenter dialogs;
        dialogs.Expect(TDialogKind::MessageDialog,
                       "Das System ermittelte jedoch ein Girokonto mit der Kontonummer 4711. Möchten Sie diese übernehmen?",
                       c.answer);
        // Set again for each row, because a yes overwrites it.
        QString accountNo = "999";
        EXPECT_EQ(nameOf(banking.GetSynchronizedContact("70000997", accountNo, "g1", "Giro", true, 1)),
                  QStringLiteral("Giro"));
        EXPECT_EQ(accountNo, QString::fromUtf8(c.accountNo));
    }
    // The presenters of the loop are gone here, so this call has to manage without a question.
    QString accountNo = "999";
    EXPECT_EQ(nameOf(banking.GetSynchronizedContact("70000997", accountNo, "g1", "Giro", false, 1)),
              QStringLiteral("Giro"))
        << "without account creation nobody is asked";
    EXPECT_EQ(accountNo, QStringLiteral("999"));
}

// A missing account is reported to the user but is no reason to withhold the contact.
TEST_F(HBCIContactsTest, GetSynchronizedContactWithoutAnyAccountStillGivesTheContact)
{
    ScriptedDialogPresenter dialogs;
    dialogs.Expect(TDialogKind::MessageDialog,
                   "Es konnte für die angegebene Kontonummer kein Konto oder Girokonto gefunden werden. "
                   "\r\nBitte überprüfen Sie die Angaben.",
                   mrOk);
    QString accountNo = "999";
    EXPECT_EQ(nameOf(banking.GetSynchronizedContact("70000997", accountNo, "n1", "Ohne Giro", true, 1)),
              QStringLiteral("Ohne Giro"));
}

TEST_F(HBCIContactsTest, GetSynchronizedContactCreatesANewContact)
{
    ScriptedDialogPresenter dialogs;
    // The new contact has no account 42 and no giro account, hence the message.
    dialogs.Expect(TDialogKind::MessageDialog, "kein Konto oder Girokonto", mrOk);
    QString accountNo = "42";
    const auto contact = banking.GetSynchronizedContact("70000997", accountNo, "frisch", "Frisch", true, 1);
    ASSERT_NE(contact, nullptr);
    // Unlike a plain CreateContact, this path also fills in the bank data before it returns.
    EXPECT_EQ(contact->property("BankName"), QStringLiteral("Testbank (simuliert)"));
    EXPECT_EQ(banking.GetSynchronizedContact("70000997", accountNo, "andere", "Andere", false, 1), nullptr)
        << "not created without account creation";
}

TEST_F(HBCIContactsTest, TheAdaptorListsEveryPropertyInItsOrder)
{
    const auto contact = named("Sync");
    const THBCICustomerAdaptor adaptor(contact);
    EXPECT_TRUE(adaptor.GetNeedSynchronisation());
    EXPECT_EQ(adaptor.GetUserID(), QStringLiteral("s1"));
    const QString text = adaptor.ToString();
    EXPECT_TRUE(text.startsWith("Contact : Sync\r\nSecurityProgID : \r\nSecurityMediaID : \r\n")) << text.toStdString();
    // The property holds 1, but the list prints the flag as True; properties without a value keep
    // their line with nothing after the colon.
    EXPECT_TRUE(text.contains("\r\nHBCIVersion : \r\nNeedSynchronisation : True\r\nManualUPD : \r\n"));
    EXPECT_TRUE(text.endsWith("CanChangeKeys : \r\nCanUpgradeKeys : \r\n"));
    // Each property's line ends with a line break, the last one too, so 33 breaks stand for 33
    // properties.
    EXPECT_EQ(text.count("\r\n"), 33);
    // A null contact is accepted and reads as needing no synchronisation.
    EXPECT_FALSE(THBCICustomerAdaptor(nullptr).GetNeedSynchronisation());
}

TEST_F(HBCIContactsTest, TheOrderVersionComesFromTheAccountElseTheBanksParameters)
{
    // An account's allowance wins over the bank's parameters even when it is lower: HKSAL gives 6
    // with the account and 7 without. An order found in neither gives -1.
    const auto contact = named("Firma A");
    const auto account = banking.GetContactAccount(contact, "1234567", "");
    const struct
    {
        bool withAccount;
        const char* code;
        int version;
        const char* why;
    } cases[] = {
        {true, "HKSAL", 6, "the account allows version 6"},
        {false, "HKSAL", 7, "the bank offers HISALS 7"},
        {true, "HKCCS", 3, "no allowance: the highest of 9..1"},
        {false, "HKKAZ", 12, "above 9 only the any-version lookup finds it"},
        {false, "HKCCM", -1, "not offered"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(banking.DetermineTransactionSegmentVersion(contact, c.withAccount ? account : nullptr, c.code),
                  c.version)
            << c.why;
    EXPECT_TRUE(banking.SupportesTransactionSegment(contact, "HKCCS"));
    EXPECT_FALSE(banking.SupportesTransactionSegment(contact, "HKCCM"));
    // The segment takes the version determined above, 3 for HKCCS; where that would be -1, no
    // segment is made.
    const auto segment = banking.CreateTransactionSegment(contact, account, "HKCCS");
    ASSERT_NE(segment, nullptr);
    EXPECT_EQ(segment->code(), QStringLiteral("HKCCS"));
    EXPECT_EQ(segment->version(), 3);
    EXPECT_EQ(banking.CreateTransactionSegment(contact, account, "HKCCM"), nullptr);
}

TEST_F(HBCIContactsTest, CreatesAFreeAccountForTheContact)
{
    const auto contact = named("Firma A");
    const auto account = banking.CreateAccount(contact, "1234567", "70000997", "Platzhalter");
    EXPECT_EQ(account->owner(), contact);
    // The contact already has an account with this number, owned by Firma A GmbH; the placeholder
    // name shows that a separate object was made.
    EXPECT_EQ(account->ownerName(), QStringLiteral("Platzhalter"));
    EXPECT_EQ(account->number(), QStringLiteral("1234567"));
    EXPECT_EQ(account->bankCode(), QStringLiteral("70000997"));
}

TEST_F(HBCIContactsTest, TheGuardInstallsTheProcessWideAdapter)
{
    // Addresses are compared, since what matters is which adapter is installed; the guard has to
    // put the former one back when its block ends.
    THBCIBanking* before = &GetHBCIBanking();
    {
        THBCIBankingGuard guard(banking);
        EXPECT_EQ(&GetHBCIBanking(), &banking);
    }
    EXPECT_EQ(&GetHBCIBanking(), before);
}

} // namespace
