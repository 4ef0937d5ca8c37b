/*
 * Drives the online banking setup of one account row against a simulated bank and checks the
 * stored fields, the number of contacts and the message boxes. The fixture rewrites the Privat row
 * before the data set is opened, and the settings page and the setup object then work on that same
 * data set. A test changes fields with Set, calls the setup object and reads the outcome back
 * through Get and Contacts. A message box is scripted before the call that raises it.
 */
#include "ui/core/OnlineBankingSetup.h"

#include "AutomationFixture.h"
#include "FixtureBanking.h"
#include "platform/banking/BankingModel.h"
#include "support/ScriptedBankingUi.h"
#include "ui/core/AccountSettings.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

/// Privat as the settings dialog's current row, moved to the simulated test bank.
class OnlineBankingSetupTest : public AutomationTest
{
protected:
    OnlineBankingSetupTest()
    {
        Exec("UPDATE Kontos SET KontoNr = '1234567890', BLZ = '70000997', Kreditinstitut = 'Testbank', "
             "Benutzerkennung = NULL WHERE Konto = 'Privat'",
             {});
        // Members are constructed before this body runs, so ui already exists when it is
        // registered.
        RegisterBankingUi(ui);
        ui->pin = QStringLiteral("12345");
        accounts.SetCommandText(QStringLiteral("SELECT * FROM Kontos"));
        accounts.Open();
        page.FillAccountList(true);
    }
    // A destructor's body runs before the members are destroyed, so the registration is cleared
    // while ui still exists.
    ~OnlineBankingSetupTest() override { RegisterBankingUi(nullptr); }

    void Set(const char* field, const QVariant& value)
    {
        // Edit is called from browse state alone, so several Set calls in a row gather in one
        // unsaved edit.
        if (accounts.State() == TDataSetState::dsBrowse)
            accounts.Edit();
        accounts.FieldByName(QLatin1String(field)).SetValue(value);
    }
    QString Get(const char* field) { return accounts.FieldByName(QLatin1String(field)).AsString(); }
    int Contacts() { return GetHBCIBanking().GetContacts()->count(); }
    /// PIN/TAN with user 12345, tested: a synchronised contact.
    void SetUpPinTan()
    {
        Set("HBCITyp", 1);
        Set("Benutzerkennung", "12345");
        dialogs.Expect(TDialogKind::MessageDialog, "ist eingerichtet und mit der Bank synchronisiert.", mrOk);
        setup.Test();
        // ASSERT_EQ leaves just this helper when it fails; the calling test goes on.
        ASSERT_EQ(Contacts(), 1);
    }

    std::shared_ptr<ScriptedBankingUi> ui = std::make_shared<ScriptedBankingUi>();
    FixtureBanking banking;
    DataSet accounts{Db()};
    TAccountSettings page{Db(), accounts};
    TOnlineBankingSetup setup{accounts, page};
};

TEST_F(OnlineBankingSetupTest, PinTanWithoutUserIdTakesTheAccountNumber)
{
    Set("HBCITyp", 1);
    // With Benutzerkennung still NULL from the fixture, the type change fills in the KontoNr
    // 1234567890 and creates the contact.
    setup.HBCITypeChanged();
    EXPECT_EQ(Get("Benutzerkennung"), "1234567890");
    EXPECT_EQ(Contacts(), 1);
}

TEST_F(OnlineBankingSetupTest, TestingMakesASynchronisedContactAndChoosesThePainVersion)
{
    Set("PAINVersionTransaction", 2);
    SetUpPinTan();
    EXPECT_EQ(accounts.State(), TDataSetState::dsBrowse) << "saved";
    // The 2 stored before the test has become 3, the version listed as recommended.
    EXPECT_EQ(Get("PAINVersionTransaction"), "3");
    TVelmoDatabaseSerializableAccount& account = setup.GetAccount();
    ASSERT_NE(account.GetHBCIContact(), nullptr);
    EXPECT_TRUE(account.IsSEPA());
    EXPECT_EQ(setup.PainVersions(), (QStringList{"PAIN.001.002.03 (empfohlen)", "PAIN.001.001.02"}));
}

TEST_F(OnlineBankingSetupTest, ATestTheBankRefusesToSynchroniseSaysSo)
{
    // The test bank with a user it refuses to synchronise.
    QFile shipped(THBCIBanking::kTestBankFixture);
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    QJsonObject bank = QJsonDocument::fromJson(shipped.readAll()).object();
    QJsonObject users = bank.value("users").toObject();
    users.insert("gesperrt", QJsonObject{{"synchronisation", "failure"}});
    bank.insert("users", users);
    QFile refusing(banking.Folder() + "/refusing.json");
    ASSERT_TRUE(refusing.open(QIODevice::WriteOnly));
    refusing.write(QJsonDocument(bank).toJson());
    // Closing flushes the JSON to disk before the next line hands the file to the simulated bank.
    refusing.close();
    FixtureBanking refusingBank(refusing.fileName());
    Set("HBCITyp", 1);
    Set("Benutzerkennung", "gesperrt");
    dialogs.Expect(TDialogKind::MessageDialog, "aber die Synchronisation mit der Bank ist fehlgeschlagen.", mrOk);
    setup.Test();
    EXPECT_EQ(dialogs.Requests().size(), 1u) << "and nothing says it worked";
}

TEST_F(OnlineBankingSetupTest, AnUnknownBankCodeStopsCreationAndTheTest)
{
    Set("BLZ", "88888888");
    Set("Benutzerkennung", "12345");
    Set("HBCITyp", 1);
    dialogs.Expect(TDialogKind::MessageDialog, "Zu der angegebenen Bankleitzahl/BIC (88888888) konnte kein HBCI Datensatz gefunden werden", mrOk);
    // Both the type change and the explicit test look up the bank code, so the message is expected
    // once for each call.
    setup.HBCITypeChanged();
    dialogs.Expect(TDialogKind::MessageDialog, "(88888888) konnte kein HBCI Datensatz gefunden werden", mrOk);
    setup.Test();
    EXPECT_EQ(Contacts(), 0);
    EXPECT_EQ(Get("HBCITyp"), "1") << "an edited row keeps the chosen type";
}

TEST_F(OnlineBankingSetupTest, ChipCardReplacesThePinTanContactAndACancelledWizardSwitchesOff)
{
    SetUpPinTan();
    Set("HBCITyp", 2);
    // An empty wizard stands for the cancelled one: the PIN/TAN contact is gone afterwards and the
    // type falls from 2 to 0.
    ui->wizard.reset();
    setup.HBCITypeChanged();
    EXPECT_EQ(Contacts(), 0);
    EXPECT_EQ(Get("HBCITyp"), "0");
}

TEST_F(OnlineBankingSetupTest, AccountInformationGoesToTheClipboardOnlyWithAContact)
{
    dialogs.Expect(TDialogKind::MessageDialog, "Kontoinformationen nicht verfügbar, da HBCI nicht eingerichtet.", mrOk);
    setup.CopyAccountInformation(clipboard);
    EXPECT_TRUE(clipboard.Texts.isEmpty());

    SetUpPinTan();
    dialogs.Expect(TDialogKind::MessageDialog, "Kontoinformationen wurden in die Zwischenablage kopiert.", mrOk);
    setup.DropAccount();
    setup.CopyAccountInformation(clipboard);
    // Stops the test before Texts[0] is read from an empty list.
    ASSERT_EQ(clipboard.Texts.size(), 1);
    EXPECT_TRUE(clipboard.Texts[0].startsWith("Kontoinformationen für Privat\r\n")) << clipboard.Texts[0].toStdString();
    EXPECT_TRUE(clipboard.Texts[0].contains("\r\n\r\nBankinformationen:\r\n"));
    EXPECT_TRUE(clipboard.Texts[0].contains("HISPAS"));
}

/// The test bank without its pain.001.00x.02 format.
QString BankWithoutPain02(const QString& folder)
{
    QFile shipped(THBCIBanking::kTestBankFixture);
    shipped.open(QIODevice::ReadOnly);
    QByteArray text = shipped.readAll();
    // The match includes the preceding comma, the line break and the indentation, so the remaining
    // JSON stays valid. It depends on the exact layout of the fixture file; text that doesn't
    // match is left as it is.
    text.replace(",\n          \"8\": \"urn:swift:xsd:$pain.001.002.02\"", "");
    const QString path = folder + "/nur03.json";
    // The destructor closes and flushes target on return, so the caller can read the file at once.
    QFile target(path);
    target.open(QIODevice::WriteOnly);
    target.write(text);
    return path;
}

TEST_F(OnlineBankingSetupTest, ChoosingAVersionTheBankDoesNotOfferStoresItAndWarns)
{
    // This bank has to be in place before SetUpPinTan, because the contact is synchronised with
    // it.
    FixtureBanking only03(BankWithoutPain02(banking.Folder()));
    SetUpPinTan();
    setup.DropAccount();
    EXPECT_EQ(setup.PainVersions(), (QStringList{"PAIN.001.002.03 (empfohlen)", "PAIN.001.001.02 (nicht unterstützt)"}));
    dialogs.Expect(TDialogKind::MessageDialog, "Diese PAIN-Version wird von Ihrem Konto nicht unterstützt. Wenden Sie sich an Ihre Bank.", mrOk);
    // The argument is a position in PainVersions, counted from 0: entry 1 is PAIN.001.001.02,
    // stored as version 2. The warning doesn't prevent the storing.
    setup.PainChosen(1);
    EXPECT_EQ(Get("PAINVersionTransaction"), "2");
}

} // namespace
