/*
 * Drives the settings dialog against a small test database and checks what reaches the global
 * options. The dialogs are never run modally: a test builds one on the stack, sets its child
 * widgets by object name and calls accept() or reject() directly. A table-driven test covers
 * single options through both endings, while the other tests cover enabled states, account
 * validation, database-only mode and folder selection. The options object and the host come from
 * the base fixture, so values a dialog should start from must be set before it is constructed.
 */
#include "ui/einstellungen.h"

#include "framework/Qev.UI.SpinEdit.h"

#include "WindowFixture.h"
#include "core/FixtureBanking.h"
#include "support/ScriptedDialogPresenter.h"
#include "storage/DataModule.h"
#include "ui/core/AccountSettings.h"
#include "framework/shell/QevControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QMetaProperty>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

namespace {

/// The settings dialog over the small data host's database: "Konto 1", complete.
class EinstellungenFormTest : public WindowTest
{
protected:
    EinstellungenFormTest()
    {
        // The account row is completed before the host connects, so whatever the host reads on
        // connecting already has these values. accept() checks the account page, so the tests that
        // expect OK to succeed on a connected host rely on this row.
        Command(host.database.Db(), "UPDATE Kontos SET Auftraggeber = 'MAX MUSTERMANN', KontoNr = '532013000', "
                                    "Kreditinstitut = 'COMMERZBANK' WHERE Konto = 'Konto 1'")
            .Exec();
        host.ConnectToDatabase();
    }

    // A missing child is reported under its name, but the test goes on and gets the null pointer.
    // A caller that must stop there needs its own ASSERT, as FolderEditsAskTheFolderTree has.
    template <class T>
    T* Child(TEinstellungenForm& dialog, const char* name)
    {
        T* child = dialog.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }

    FixtureBanking fixtureBanking;
    // Expect() has to be called before the action that opens the message box or folder dialog,
    // because the answer is needed while that action is still running.
    ScriptedDialogPresenter dialogs;
};

// One option: change sets the widget in an open dialog, and written tells whether the options hold
// the new value. The text in why also becomes the test name, and the test compares it to pick its
// start values, so renaming a case can change how it runs.
struct OptionCase
{
    const char* why;
    std::function<void(TEinstellungenForm&)> change;
    std::function<bool(const TGlobalOptions&)> written;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the text instead of the
// raw bytes of the struct.
void PrintTo(const OptionCase& c, std::ostream* os)
{
    *os << c.why;
}

// Does the lookup of the fixture's Child() without the check, because the lambdas in the table
// below have no fixture object to call it on.
template <class T>
T* Find(TEinstellungenForm& dialog, const char* name)
{
    return dialog.findChild<T*>(QString::fromLatin1(name));
}

// A case is only useful if its new value differs from the start value, which the test asserts
// before it presses OK. The four debit kinds are two flags combined: buttons 2 and 3 set
// DebitAsSEPADebit, buttons 1 and 3 set LastschriftAlsAAuftrag, so button 2 gives true/false and
// button 0 gives false/false. The ZipPassword case fills a field that is disabled at that moment,
// which setText() allows.
const OptionCase kOptionCases[] = {
    {"DTAPath", [](auto& d) { Find<QLineEdit>(d, "edt_einstpfad")->setText("/daten/zahlungen"); },
     [](const auto& o) { return o.DTAPath == "/daten/zahlungen"; }},
    {"ZipDTA", [](auto& d) { Find<QCheckBox>(d, "chk_einstdtazip")->setChecked(true); }, [](const auto& o) { return o.ZipDTA; }},
    {"ZipPassword", [](auto& d) { Find<QLineEdit>(d, "edt_einstzippw")->setText("geheim"); },
     [](const auto& o) { return o.ZipPassword == "geheim"; }},
    {"ZipEncryption", [](auto& d) { Find<QRadioButton>(d, "rdb_pkzip")->setChecked(true); },
     [](const auto& o) { return o.ZipEncryption == 0; }},
    {"DTAFilename", [](auto& d) { Find<QLineEdit>(d, "edt_einsdtafilename")->setText("DTAUS1.TXT"); },
     [](const auto& o) { return o.DTAFilename == "DTAUS1.TXT"; }},
    {"AnzZettel", [](auto& d) { Find<TQEVSpinEdit>(d, "edt_einstanz")->SetValue(20); }, [](const auto& o) { return o.AnzZettel == 20; }},
    {"SEPAFileName", [](auto& d) { Find<QLineEdit>(d, "edt_sepafilename")->setText("ueberweisung.xml"); },
     [](const auto& o) { return o.SEPAFileName == "ueberweisung.xml"; }},
    {"AnzVwz", [](auto& d) { Find<TQEVSpinEdit>(d, "edt_einstanzvwz")->SetValue(5); }, [](const auto& o) { return o.AnzVwz == 5; }},
    {"DruckAtg", [](auto& d) { Find<QCheckBox>(d, "chk_einstauftg")->setChecked(false); }, [](const auto& o) { return !o.DruckAtg; }},
    {"DruckInst", [](auto& d) { Find<QCheckBox>(d, "chk_einstinst")->setChecked(false); }, [](const auto& o) { return !o.DruckInst; }},
    {"DruckBLZ", [](auto& d) { Find<QCheckBox>(d, "chk_einstblz")->setChecked(false); }, [](const auto& o) { return !o.DruckBLZ; }},
    {"DruckDat", [](auto& d) { Find<QCheckBox>(d, "chk_einstdatum")->setChecked(false); }, [](const auto& o) { return !o.DruckDat; }},
    {"FormTyp", [](auto& d) { Find<QComboBox>(d, "cmb_einstform")->setCurrentIndex(4); }, [](const auto& o) { return o.FormTyp == 4; }},
    {"DruckLeereBetraege", [](auto& d) { Find<QCheckBox>(d, "chk_leerebetraege")->setChecked(false); },
     [](const auto& o) { return !o.DruckLeereBetraege; }},
    {"UbwRandO", [](auto& d) { Find<TQEVSpinEdit>(d, "edt_einstubwrando")->SetValue(-150); }, [](const auto& o) { return o.UbwRandO == -150; }},
    {"UbwRandL", [](auto& d) { Find<TQEVSpinEdit>(d, "edt_einstubwrandl")->SetValue(150); }, [](const auto& o) { return o.UbwRandL == 150; }},
    {"BonDrucker", [](auto& d) { Find<QRadioButton>(d, "rdb_bon")->setChecked(true); }, [](const auto& o) { return o.BonDrucker; }},
    {"PrintDebtOrderImmediately", [](auto& d) { Find<QCheckBox>(d, "chk_printImmediately")->setChecked(true); },
     [](const auto& o) { return o.PrintDebtOrderImmediately; }},
    {"ShowHBCISuccessMessage", [](auto& d) { Find<QCheckBox>(d, "chk_hbciSuccess")->setChecked(false); },
     [](const auto& o) { return !o.ShowHBCISuccessMessage; }},
    {"debit kind: Einzugsermächtigung", [](auto& d) { Find<QRadioButton>(d, "rdb_debitKind0")->setChecked(true); },
     [](const auto& o) { return !o.DebitAsSEPADebit && !o.LastschriftAlsAAuftrag; }},
    {"debit kind: Abbuchungsauftrag", [](auto& d) { Find<QRadioButton>(d, "rdb_debitKind1")->setChecked(true); },
     [](const auto& o) { return !o.DebitAsSEPADebit && o.LastschriftAlsAAuftrag; }},
    {"debit kind: CORE", [](auto& d) { Find<QRadioButton>(d, "rdb_debitKind2")->setChecked(true); },
     [](const auto& o) { return o.DebitAsSEPADebit && !o.LastschriftAlsAAuftrag; }},
    {"debit kind: B2B", [](auto& d) { Find<QRadioButton>(d, "rdb_debitKind3")->setChecked(true); },
     [](const auto& o) { return o.DebitAsSEPADebit && o.LastschriftAlsAAuftrag; }},
};

class EinstellungenOptionTest : public EinstellungenFormTest, public ::testing::WithParamInterface<OptionCase> {};

// Takes a snapshot through Qt's property system, so a newly declared property is compared without
// a change here. A value that QVariant cannot turn into a string appears as empty text, and a
// change in it would go unnoticed. Passing both arguments to one arg() call keeps a "%1" inside a
// value from being replaced.
QStringList OptionValues(const TGlobalOptions& options)
{
    QStringList values;
    const QMetaObject* meta = options.metaObject();
    for (int index = 0; index < meta->propertyCount(); ++index)
        values << QStringLiteral("%1=%2").arg(QLatin1String(meta->property(index).name()),
                                              meta->property(index).read(&options).toString());
    return values;
}

TEST_P(EinstellungenOptionTest, OkWritesTheOptionAndCancelWritesNone)
{
    const OptionCase& c = GetParam();
    // A start that differs from the changed value.
    const bool startWithB2B = std::string(c.why) == "debit kind: Einzugsermächtigung";
    // The Einzugsermächtigung case expects both flags to be false, so it starts from true/true;
    // the other cases start from false/false.
    options->DebitAsSEPADebit = startWithB2B;
    options->LastschriftAlsAAuftrag = startWithB2B;
    options->DTAPath = "/vorher";
    // Taken after the start values are set, so that a difference can only come from the cancelled
    // dialog.
    const QStringList before = OptionValues(*options);
    {
        TEinstellungenForm dialog(host);
        c.change(dialog);
        dialog.reject();
    }
    EXPECT_EQ(OptionValues(*options), before) << "Abbrechen wrote options";
    ASSERT_FALSE(c.written(*options));
    {
        // The first dialog is already destroyed, so this one is built afresh from the untouched
        // options.
        TEinstellungenForm dialog(host);
        c.change(dialog);
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_TRUE(c.written(*options));
}

INSTANTIATE_TEST_SUITE_P(Options, EinstellungenOptionTest, ::testing::ValuesIn(kOptionCases),
                         [](const ::testing::TestParamInfo<OptionCase>& info) {
                             // Test names may hold only letters, digits and underscores. Decoding
                             // the UTF-8 first makes the umlaut a single character, so "debit
                             // kind: Einzugsermächtigung" becomes
                             // "debit_kind__Einzugserm_chtigung". Two texts that differ only in
                             // replaced characters would collide.
                             QString name = QString::fromUtf8(info.param.why);
                             name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QStringLiteral("_"));
                             return name.toStdString();
                         });

TEST_F(EinstellungenFormTest, TheZipPasswordFollowsTheZipBox)
{
    options->ZipDTA = false;
    TEinstellungenForm dialog(host);
    auto* zip = Child<QCheckBox>(dialog, "chk_einstdtazip");
    // The first false leaves an unchecked box as it is and emits no toggle, so that round checks
    // the state the dialog was built with. The next two check switching on and off again.
    for (const bool on : {false, true, false}) {
        zip->setChecked(on);
        for (const char* name : {"edt_einstzippw"})
            EXPECT_EQ(Child<QWidget>(dialog, name)->isEnabled(), on);
        EXPECT_EQ(Child<QWidget>(dialog, "rdb_pkzip")->isEnabled(), on);
        EXPECT_EQ(Child<QWidget>(dialog, "rdb_aes")->isEnabled(), on);
    }
    dialog.reject();
}

TEST_F(EinstellungenFormTest, TheAccountPageShowsTheCurrentAccountAndLaterFeaturesAreDisabled)
{
    TEinstellungenForm dialog(host);
    EXPECT_EQ(dialog.windowTitle(), "Einstellungen");
    EXPECT_EQ(Child<QComboBox>(dialog, "cmb_einskto")->currentText(), "Konto 1: Konto 1");
    EXPECT_EQ(Child<QLineEdit>(dialog, "edt_einsname")->text(), "MAX MUSTERMANN");
    EXPECT_FALSE(Child<QWidget>(dialog, "btn_deleteAccount")->isEnabled()) << "the only account";
    dialog.reject();
}

TEST_F(EinstellungenFormTest, TheMenuKindShowsTheOptionAndOkTellsWhetherItChanged)
{
    for (const bool ribbon : {true, false}) {
        for (const bool change : {false, true}) {
            options->UseRibbonMenu = ribbon;
            TEinstellungenForm dialog(host);
            auto* ribbonButton = Child<QRadioButton>(dialog, "rb_RibbonMenu");
            auto* classicButton = Child<QRadioButton>(dialog, "rb_ClassicMenu");
            EXPECT_TRUE(ribbonButton->isEnabled());
            EXPECT_EQ(ribbonButton->isChecked(), ribbon);
            EXPECT_EQ(classicButton->isChecked(), !ribbon);
            if (change)
                (ribbon ? classicButton : ribbonButton)->setChecked(true);
            dialog.accept();
            EXPECT_EQ(dialog.RibbonChanged(), change) << ribbon;
            // The inequality works as an exclusive or: starting with the ribbon (true) and
            // changing gives false, starting with the classic menu (false) and changing gives
            // true, and no change keeps the start value.
            EXPECT_EQ(options->UseRibbonMenu, ribbon != change);
        }
    }
}

TEST_F(EinstellungenFormTest, OkRefusesAnAccountPageThatDoesNotValidate)
{
    dialogs.Expect(TDialogKind::MessageDialog, "Bitte geben Sie einen Kontonamen an.", mrOk);
    TEinstellungenForm dialog(host);
    auto* name = Child<QLineEdit>(dialog, "edt_einsktoname");
    name->setFocus();
    // setText() emits textChanged but not textEdited, which is why the latter is invoked by hand
    // below.
    name->setText("Neues Konto");
    // The binder writes what the user typed when the dialog checks the page.
    QMetaObject::invokeMethod(name, "textEdited", Q_ARG(QString, "Neues Konto"));
    dialog.accept();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    dialog.reject();
    // Read from the table itself, after the dialog was refused and then cancelled, to show that
    // the typed name was not stored.
    EXPECT_EQ(TDatamod::QuerySingleValue(host.database.Db(), "SELECT Konto FROM Kontos").toString(), "Konto 1");
}

TEST_F(EinstellungenFormTest, DatabaseOnlyModeNamesTheFolderWithoutCheckingTheAccount)
{
    // Undoes the connection made by the fixture's constructor, so that OK has to succeed without
    // an open database.
    host.DisconnectDatabase();
    const QString folder = QDir::tempPath() + "/datenbank-hier";
    TEinstellungenForm dialog(host);
    dialog.SetDatabaseOnlyMode(true);
    auto* tabs = Child<QTabWidget>(dialog, "PageControl");
    EXPECT_FALSE(tabs->isTabVisible(0));
    // The button is found by its label; text() includes the "&" of the keyboard shortcut, so
    // moving the shortcut breaks this match.
    for (QRadioButton* choice : dialog.findChildren<QRadioButton*>())
        if (choice->text() == "Benutzerd&efiniertes Verzeichnis")
            choice->setChecked(true);
    Child<QLineEdit>(dialog, "edt_einstdbpfad")->setText(folder);

    dialog.accept();

    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(options->DBPath, folder);
}

TEST_F(EinstellungenFormTest, FolderEditsAskTheFolderTree)
{
    TEinstellungenForm dialog(host);
    auto* dtaPath = Child<TQevPathEdit>(dialog, "edt_einstpfad");
    ASSERT_NE(dtaPath, nullptr);
    TDialogAnswer chosen;
    chosen.ModalResult = mrOk;
    chosen.Files = QStringList{"/daten/zahlungen"};
    dialogs.Expect(TDialogKind::FolderDialog, "DTA-Pfad auswählen", chosen);
    QTest::mouseClick(dtaPath->Button(), Qt::LeftButton);
    EXPECT_EQ(dtaPath->Path(), "/daten/zahlungen");
    EXPECT_TRUE(Child<TQevPathEdit>(dialog, "edt_einstdbpfad")->FolderMode());
}

} // namespace
