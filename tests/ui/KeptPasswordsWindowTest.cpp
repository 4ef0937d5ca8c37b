// The passwords a user lets Velmo keep, as the user gives them: an ODBC source's password in
// "Datenquelle auswählen" of the import wizard and the zip password in the settings. Neither
// may be found in any file of the home afterwards, with the desktop's keyring (a private
// gnome-keyring) or without one; the recent sources never show a password.

#include "PaymentWindowFixture.h"

#include "ui/ImportActions.h"
#include "ui/ImportWizardDialog.h"
#include "platform/secrets/SecretStore.h"
#include "support/PrivateKeyring.h"
#include "support/TestOdbc.h"

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QTimer>

namespace {

const QByteArray OdbcPassword = "Odbc-Kennwort-4711";
const QByteArray ZipPassword = "Zip-Kennwort-0815";

class KeptPasswordsWindowTest : public PaymentWindowTest
{
protected:
    void SetZipPasswordInTheSettings()
    {
        modals.Then([](QWidget& settings) {
            settings.findChild<QCheckBox*>("chk_einstdtazip")->setChecked(true);
            settings.findChild<QLineEdit*>("edt_einstzippw")->setText(QString::fromLatin1(ZipPassword));
            settings.findChild<QPushButton*>("btn_ok")->click();
        });
        form->Action("Einstellungen")->trigger();
        ActivateAgain();
    }

    /// Ctrl+O, the wizard's database source "Lager" with the login anna and the password.
    /// The script's timer does not fire inside its own step, so a dialog opened by a step's
    /// click would wait unanswered: the wizard's buttons are clicked from its event loop.
    void ImportFromOdbcSource()
    {
        modals.Then([](QWidget& wizard) {
            ASSERT_NE(qobject_cast<TImportWizardDialog*>(&wizard), nullptr) << wizard.metaObject()->className();
            wizard.findChild<QRadioButton*>("rdb_importdb")->click();
            QTimer::singleShot(0, wizard.findChild<QPushButton*>("btn_importdb"), &QPushButton::click);
        });
        modals.Then([](QWidget& source) {
            EXPECT_EQ(source.windowTitle(), "Datenquelle auswählen");
            source.findChild<QComboBox*>("DataSourceNames")->setCurrentText("Lager");
            source.findChild<QLineEdit*>("User")->setText("anna");
            source.findChild<QLineEdit*>("Password")->setText(QString::fromLatin1(OdbcPassword));
            source.findChild<QPushButton*>("Ok")->click();
            QWidget* wizard = source.parentWidget()->window();
            QTimer::singleShot(0, wizard, [wizard] {
                EXPECT_EQ(wizard->findChild<QComboBox*>("cmb_table")->currentText(), "Zahlungen");
                wizard->findChild<QPushButton*>("btn_ok")->click();
            });
        });
        Press(Qt::Key_O);
    }

    void UseOdbcSource()
    {
        const QString database = NewFolder("odbc") + "/lager.db";
        WriteSqliteDatabase(database, "CREATE TABLE Zahlungen (Name TEXT, IBAN TEXT, BIC TEXT, Betrag TEXT, Verwendungszweck TEXT);"
                                      "INSERT INTO Zahlungen VALUES ('Anna', 'DE89370400440532013000', 'COBADEFFXXX', '12,50', 'Miete');");
        UseTestOdbc({{"Lager", database}});
    }

    QStringList RecentHints() const
    {
        QStringList hints;
        for (const TRecentImport& entry : form->Imports().RecentImports())
            hints << entry.Caption + u' ' + entry.Hint;
        return hints;
    }
};

class KeptPasswordsInHomeTest : public KeptPasswordsWindowTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(KeptPasswordsInHomeTest, NoFileOfTheHomeHoldsTheOdbcOrTheZipPassword)
{
    std::optional<PrivateKeyring> keyring;
    if (GetParam()) {
        keyring.emplace();
        if (!keyring->Available())
            GTEST_SKIP() << "no secret service to test against: " << keyring->Reason().toStdString();
    }
    UseOdbcSource();
    Show();
    SetZipPasswordInTheSettings();
    ImportFromOdbcSource();
    const QString source = QStringLiteral("Provider=MSDASQL.1;Persist Security Info=True;User ID=anna;Data Source=Lager");
    EXPECT_EQ(Command(db, "SELECT Dateipfad FROM importspaltenschema").QuerySingleValue().toString(), source);
    EXPECT_EQ(RecentHints().filter(QString::fromLatin1(OdbcPassword)), QStringList());
    ASSERT_EQ(form->Imports().RecentImports().size(), 1u);
    GlobalOptions().Save();

    EXPECT_EQ(FilesHolding(TestEnvironment::Root(), OdbcPassword), QStringList());
    EXPECT_EQ(FilesHolding(TestEnvironment::Root(), ZipPassword), QStringList());
    if (keyring) {
        SecretStore::SetBackend(DesktopSecretBackend()); // what the next run finds
        EXPECT_EQ(SecretStore::Find(source), QString::fromLatin1(OdbcPassword));
        EXPECT_EQ(GlobalOptions().KnownZipPassword(), QString::fromLatin1(ZipPassword));
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, KeptPasswordsInHomeTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "WithTheDesktopsKeyring" : "WithoutASecretStore"; });

TEST_F(KeptPasswordsWindowTest, ASourceStoredWithItsPasswordLosesItAtTheStartAndTheRecentSourcesNeverShowIt)
{
    Command(db, "INSERT INTO importspaltenschema (Dateipfad, Tabelle) VALUES ('Provider=MSDASQL.1;Persist Security "
                "Info=True;User ID=anna;Password=" + QString::fromLatin1(OdbcPassword) + ";Data Source=Lager', 'Zahlungen')")
        .Exec();
    Show();
    const QStringList hints = RecentHints();
    ASSERT_EQ(hints.size(), 1);
    EXPECT_FALSE(hints.first().contains(QString::fromLatin1(OdbcPassword))) << hints.first().toStdString();
    EXPECT_TRUE(hints.first().contains("Lager")) << hints.first().toStdString();
    EXPECT_EQ(Command(db, "SELECT Dateipfad FROM importspaltenschema").QuerySingleValue().toString(),
              "Provider=MSDASQL.1;Persist Security Info=True;User ID=anna;Data Source=Lager");
    EXPECT_EQ(SecretStore::Find("Provider=MSDASQL.1;Persist Security Info=True;User ID=anna;Data Source=Lager"),
              QString::fromLatin1(OdbcPassword))
        << "kept for the run without a keyring";
}

} // namespace
