/*
 * Drives the data source dialog through its named child widgets and checks the connection string
 * it builds from them. The first test goes from a listed source and login to that string, then to
 * the secret store on confirming, and back into a second dialog. The second takes the free-text
 * path and feeds the result to a fresh dialog. UseTestOdbc has to run before a dialog is
 * constructed, because the names are expected right afterwards.
 */
#include "ui/DataSourceDialog.h"

#include "support/MemorySecretBackend.h"
#include "support/TestEnvironment.h"
#include "support/TestOdbc.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

namespace {

// Looks the widget up by object name and type. ASSERT_NE cannot stand here, as it returns without
// a value, so a miss is recorded and the test runs on.
template <typename T>
T* Child(const QDialog& dialog, const char* name)
{
    T* child = dialog.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

TEST(DataSourceDialogTest, ADataSourceOfTheListWithItsLoginBecomesTheConnectionString)
{
    MemorySecretBackend keyring;
    UseTestOdbc({{"Buchhaltung", TestEnvironment::Root() + "/b.db"}}, {{"Lager", TestEnvironment::Root() + "/l.db"}});
    TDataSourceDialog dialog;
    QComboBox* names = Child<QComboBox>(dialog, "DataSourceNames");
    // Fatal, because index 1 is used below; the two entries are one from each list given to
    // UseTestOdbc.
    ASSERT_EQ(names->count(), 2);
    EXPECT_EQ(names->itemText(0), "Buchhaltung");
    EXPECT_EQ(names->itemText(1), "Lager");
    EXPECT_TRUE(Child<QPushButton>(dialog, "Ok")->isEnabled());
    EXPECT_EQ(dialog.ConnectionString(), "Provider=MSDASQL.1;Persist Security Info=True;Data Source=Buchhaltung");
    names->setCurrentIndex(1);
    Child<QLineEdit>(dialog, "User")->setText("anna");
    Child<QLineEdit>(dialog, "Password")->setText("geheim");
    const QString chosen = "Provider=MSDASQL.1;Persist Security Info=True;User ID=anna;Data Source=Lager";
    EXPECT_EQ(dialog.ConnectionString(), chosen) << "the password never goes into the connection string";
    Child<QCheckBox>(dialog, "PersistSecurityInfo")->setChecked(false);
    EXPECT_EQ(dialog.ConnectionString(), "Provider=MSDASQL.1;Persist Security Info=False;User ID=anna;Data Source=Lager");
    dialog.accept();
    EXPECT_TRUE(keyring.Secrets().isEmpty()) << "a password that may not be kept is not kept";

    // The flag is part of the string, so ticking it again brings back exactly the text in chosen,
    // the key looked up in the store.
    Child<QCheckBox>(dialog, "PersistSecurityInfo")->setChecked(true);
    Child<QPushButton>(dialog, "Ok")->click();
    EXPECT_EQ(keyring.Secrets().value(chosen), "geheim") << "kept in the secret store when confirmed";
    keyring.NewRun();
    TDataSourceDialog again;
    // The string carries no password, so the field has to be filled from what was kept under it.
    again.SetConnectionString(chosen);
    EXPECT_EQ(Child<QLineEdit>(again, "Password")->text(), "geheim") << "shown again, masked";
    EXPECT_EQ(Child<QLineEdit>(again, "Password")->echoMode(), QLineEdit::Password);
}

TEST(DataSourceDialogTest, WithoutDataSourcesAConnectionTextIsTakenAndShownAgain)
{
    UseTestOdbc();
    TDataSourceDialog dialog;
    QPushButton* ok = Child<QPushButton>(dialog, "Ok");
    EXPECT_TRUE(Child<QRadioButton>(dialog, "ByText")->isChecked());
    EXPECT_FALSE(ok->isEnabled()) << "nothing chosen yet";
    QLineEdit* text = Child<QLineEdit>(dialog, "ConnectionText");
    text->setText("DRIVER={SQLite3};Database=/pfad/daten.db");
    // setText does not emit textEdited, which Qt reserves for typing, so the signal is raised by
    // hand.
    emit text->textEdited(text->text());
    EXPECT_TRUE(ok->isEnabled());
    const QString chosen = dialog.ConnectionString();
    // The text contains a semicolon itself, so it is quoted to remain one value.
    EXPECT_EQ(chosen, "Provider=MSDASQL.1;Persist Security Info=True;Extended Properties=\"DRIVER={SQLite3};Database=/pfad/daten.db\"");

    TDataSourceDialog again;
    again.SetConnectionString(chosen);
    EXPECT_EQ(again.ConnectionString(), chosen);
    TDataSourceDialog named;
    named.SetConnectionString("Provider=MSDASQL.1;Persist Security Info=False;User ID=bob;Data Source=Fremd");
    EXPECT_EQ(Child<QComboBox>(named, "DataSourceNames")->currentText(), "Fremd") << "a source no longer listed stays";
    EXPECT_FALSE(Child<QCheckBox>(named, "PersistSecurityInfo")->isChecked());
    EXPECT_EQ(named.ConnectionString(), "Provider=MSDASQL.1;Persist Security Info=False;User ID=bob;Data Source=Fremd");
}

} // namespace
