/*
 * Drives the settings dialog through its child widgets and checks what reaches the global options,
 * the account table and the template files. A test finds a widget by its object name, changes it,
 * ends the dialog with accept() or reject(), and then reads the options or queries the database.
 * Message boxes and file dialogs are answered from a script, so each expected dialog must be
 * queued before the action that opens it. The option tests run one table row at a time, and the
 * template tests keep a dialog open on the print tab.
 */
#include "ui/SettingsDialog.h"

#include "framework/Qev.UI.SpinEdit.h"

#include "WindowFixture.h"
#include "core/FixtureBanking.h"
#include "support/ScriptedDialogPresenter.h"
#include "storage/DataModule.h"
#include "ui/core/AccountSettings.h"
#include "framework/shell/QevControls.h"
#include "framework/Qev.SystemUtils.h"
#include "ui/core/TemplateSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFocusEvent>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolTip>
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
    // The account row is filled in before the host connects, so the connected host starts from the
    // completed account. Tests that end with accept() rely on this, since the dialog checks the
    // account page before it closes.
    EinstellungenFormTest()
    {
        Command(host.database.Db(), "UPDATE Kontos SET Auftraggeber = 'MAX MUSTERMANN', KontoNr = '532013000', "
                                    "Kreditinstitut = 'COMMERZBANK' WHERE Konto = 'Konto 1'")
            .Exec();
        host.ConnectToDatabase();
    }

    // A missing widget is reported under its name, but null is still returned, because EXPECT does
    // not stop the test. A caller that cannot go on without the widget has to assert it, as the
    // folder test does.
    template <class T>
    T* Child(TEinstellungenForm& dialog, const char* name)
    {
        T* child = dialog.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }

    static void WriteFile(const QString& path, const QByteArray& bytes)
    {
        // Opening a file for writing does not create its folders, so they are made first. The file
        // is closed and flushed when the function returns, and the dialog can then read the
        // complete content.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    FixtureBanking fixtureBanking;
    // Holds the queued answers for message boxes and for file and folder dialogs.
    ScriptedDialogPresenter dialogs;
    // Passed to the constructor of every dialog. As a member of the base fixture it also outlives
    // the dialog that TemplateTabTest keeps as a member.
    IBankCodeSearch bankSearch;
};

// One option and the widget that sets it. The change is applied to an open dialog, and written
// tells from the options whether it arrived: it must be false before OK and true afterwards.
struct OptionCase
{
    const char* why;
    std::function<void(TEinstellungenForm&)> change;
    std::function<bool(const TGlobalOptions&)> written;
};

// GoogleTest finds this overload by the argument's namespace and prints the row's name instead of
// the raw bytes of the struct.
void PrintTo(const OptionCase& c, std::ostream* os)
{
    *os << c.why;
}

// The counterpart of Child for the table below, whose lambdas have no fixture to call. Null is not
// reported here, so a wrong object name ends in a null access.
template <class T>
T* Find(TEinstellungenForm& dialog, const char* name)
{
    return dialog.findChild<T*>(QString::fromLatin1(name));
}

// Each change must lead away from the value the option starts with, which is why some boxes are
// checked and others unchecked. The four debit kinds are stored in two flags, DebitAsSEPADebit and
// LastschriftAlsAAuftrag: kind 0 is false/false, 1 is false/true, 2 is true/false and 3 is
// true/true. A new row needs a name that is still unique once its special characters are replaced.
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

// Takes a snapshot of every property the options declare to Qt's meta-object system, so a new
// property is covered without touching the test. The name stands beside each value, so that a
// failed comparison shows which option differs. Values are compared as text.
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
    // Einzugsermächtigung ends with both flags false, so it has to start with both true. The other
    // rows start with both false, which is not the target of any other debit kind: CORE, for
    // example, wants true/false.
    options->DebitAsSEPADebit = startWithB2B;
    options->LastschriftAlsAAuftrag = startWithB2B;
    options->DTAPath = "/vorher";
    const QStringList before = OptionValues(*options);
    {
        // The first dialog makes the change and is cancelled. Its scope ends before the second is
        // built, so the second one starts from the options and not from leftover widget state.
        TEinstellungenForm dialog(host, bankSearch);
        c.change(dialog);
        dialog.reject();
    }
    // The whole snapshot is compared, not just the option of this row, so a stray write to a
    // neighbouring property shows up too.
    EXPECT_EQ(OptionValues(*options), before) << "Abbrechen wrote options";
    // Guards the final check: if the option already had the target value, OK could write nothing
    // and the test would still pass.
    ASSERT_FALSE(c.written(*options));
    {
        TEinstellungenForm dialog(host, bankSearch);
        c.change(dialog);
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_TRUE(c.written(*options));
}

INSTANTIATE_TEST_SUITE_P(Options, EinstellungenOptionTest, ::testing::ValuesIn(kOptionCases),
                         [](const ::testing::TestParamInfo<OptionCase>& info) {
                             QString name = QString::fromUtf8(info.param.why);
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names. "debit kind: CORE" becomes "debit_kind__CORE", with one
                             // underscore each for the colon and the space after it.
                             name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QStringLiteral("_"));
                             return name.toStdString();
                         });

TEST_F(EinstellungenFormTest, TheZipPasswordFollowsTheZipBox)
{
    options->ZipDTA = false;
    TEinstellungenForm dialog(host, bankSearch);
    auto* zip = Child<QCheckBox>(dialog, "chk_einstdtazip");
    // The box starts unchecked, so the first round changes nothing and tests the state the dialog
    // opens with. The next two rounds test switching on and back off.
    for (const bool on : {false, true, false}) {
        zip->setChecked(on);
        for (const char* name : {"edt_einstzippw"})
            EXPECT_EQ(Child<QWidget>(dialog, name)->isEnabled(), on);
        EXPECT_EQ(Child<QWidget>(dialog, "rdb_pkzip")->isEnabled(), on);
        EXPECT_EQ(Child<QWidget>(dialog, "rdb_aes")->isEnabled(), on);
    }
    dialog.reject();
}

TEST_F(EinstellungenFormTest, TheAccountPageShowsTheCurrentAccountAndTheOnlyAccountCannotBeDeleted)
{
    TEinstellungenForm dialog(host, bankSearch);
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
            TEinstellungenForm dialog(host, bankSearch);
            auto* ribbonButton = Child<QRadioButton>(dialog, "rb_RibbonMenu");
            auto* classicButton = Child<QRadioButton>(dialog, "rb_ClassicMenu");
            EXPECT_TRUE(ribbonButton->isEnabled());
            EXPECT_EQ(ribbonButton->isChecked(), ribbon);
            EXPECT_EQ(classicButton->isChecked(), !ribbon);
            // The other button is checked, because unchecking the active one of an exclusive group
            // has no effect in Qt.
            if (change)
                (ribbon ? classicButton : ribbonButton)->setChecked(true);
            dialog.accept();
            EXPECT_EQ(dialog.RibbonChanged(), change) << ribbon;
            // The option flips only if the user changed it: ribbon true with a change gives false,
            // ribbon false with a change gives true, and without a change it stays as it was.
            EXPECT_EQ(options->UseRibbonMenu, ribbon != change);
        }
    }
}

TEST_F(EinstellungenFormTest, OkRefusesAnAccountPageThatDoesNotValidate)
{
    dialogs.Expect(TDialogKind::MessageDialog, "Bitte geben Sie einen Kontonamen an.", mrOk);
    TEinstellungenForm dialog(host, bankSearch);
    auto* name = Child<QLineEdit>(dialog, "edt_einsktoname");
    name->setFocus();
    // In Qt, setText emits textChanged but not textEdited, which is kept for input by the user.
    // That is why the signal is raised by hand below.
    name->setText("Neues Konto");
    // The binder writes what the user typed when the dialog checks the page.
    QMetaObject::invokeMethod(name, "textEdited", Q_ARG(QString, "Neues Konto"));
    dialog.accept();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    dialog.reject();
    // Read from the table and not from the widget: neither the refused OK nor the cancel may have
    // stored the typed name.
    EXPECT_EQ(TDatamod::QuerySingleValue(host.database.Db(), "SELECT Konto FROM Kontos").toString(), "Konto 1");
}

TEST_F(EinstellungenFormTest, DatabaseOnlyModeNamesTheFolderWithoutCheckingTheAccount)
{
    // Disconnected before the dialog is built, so it opens without a database, the situation this
    // mode is for.
    host.DisconnectDatabase();
    const QString folder = QDir::tempPath() + "/datenbank-hier";
    TEinstellungenForm dialog(host, bankSearch);
    dialog.SetDatabaseOnlyMode(true);
    auto* tabs = Child<QTabWidget>(dialog, "PageControl");
    EXPECT_FALSE(tabs->isTabVisible(0));
    // The button is found by its label. text() returns the label with its mnemonic marker, so the
    // ampersand belongs in the comparison.
    for (QRadioButton* choice : dialog.findChildren<QRadioButton*>())
        if (choice->text() == "Benutzerd&efiniertes Verzeichnis")
            choice->setChecked(true);
    Child<QLineEdit>(dialog, "edt_einstdbpfad")->setText(folder);

    dialog.accept();

    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The folder chosen by hand must arrive in the options exactly as typed.
    EXPECT_EQ(options->DBPath, folder);
}

TEST_F(EinstellungenFormTest, FolderEditsAskTheFolderTree)
{
    TEinstellungenForm dialog(host, bankSearch);
    auto* dtaPath = Child<TQevPathEdit>(dialog, "edt_einstpfad");
    ASSERT_NE(dtaPath, nullptr);
    TDialogAnswer chosen;
    chosen.ModalResult = mrOk;
    chosen.Files = QStringList{"/daten/zahlungen"};
    // The answer has to be queued before the click, since the click opens the folder dialog at
    // once and the scripted answer stands in for the user's choice.
    dialogs.Expect(TDialogKind::FolderDialog, "DTA-Pfad auswählen", chosen);
    QTest::mouseClick(dtaPath->Button(), Qt::LeftButton);
    EXPECT_EQ(dtaPath->Path(), "/daten/zahlungen");
    EXPECT_TRUE(Child<TQevPathEdit>(dialog, "edt_einstdbpfad")->FolderMode());
}

} // namespace

namespace {

TEST_F(EinstellungenFormTest, AnAmpersandTypedInTheAccountNameIsWrittenOut)
{
    TEinstellungenForm dialog(host, bankSearch);
    dialog.show();
    auto* name = Child<QLineEdit>(dialog, "edt_einsktoname");
    // Selecting the old name first makes the typed text replace it instead of being added to it.
    // Real key events are used because the ampersand is converted on input: "Meier & Co" must show
    // as "Meier und Co".
    name->selectAll();
    QTest::keyClicks(name, "Meier & Co");
    EXPECT_EQ(name->text(), "Meier und Co");

    dialog.accept();

    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The table holds a single account, so the query needs no condition. The current account in
    // the options has to follow the new name, or it would point to an account that no longer
    // exists.
    EXPECT_EQ(TDatamod::QuerySingleValue(host.database.Db(), "SELECT Konto FROM Kontos").toString(), "Meier und Co");
    EXPECT_EQ(options->KontoAktuell, "Meier und Co");
}

TEST_F(EinstellungenFormTest, IbanAndBicExplainThemselvesInBalloons)
{
    TEinstellungenForm dialog(host, bankSearch);
    dialog.show();
    for (const auto& [edit, title, text] : {std::tuple{"EditIBAN", "IBAN", "Die IBAN wird automatisch ermittelt"},
                                            std::tuple{"EditBIC", "BIC", "Der BIC wird automatisch ermittelt"}}) {
        QEvent enter(QEvent::Enter);
        // The event is delivered directly, so the balloon does not depend on where the mouse
        // pointer is. sendEvent returns only after the handler has run, and the tooltip can be
        // checked right away.
        QApplication::sendEvent(Child<QLineEdit>(dialog, edit), &enter);
        EXPECT_TRUE(QToolTip::isVisible()) << edit;
        EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("<b>%1</b>").arg(title))) << QToolTip::text().toStdString();
        EXPECT_TRUE(QToolTip::text().contains(text)) << QToolTip::text().toStdString();
        EXPECT_TRUE(QToolTip::text().contains("nachdem Sie ihr Konto für HBCI eingerichtet und synchronisiert haben."));
    }
    // The tooltip is global to the application, so it is hidden before other tests look at it.
    QToolTip::hideText();
    dialog.reject();
}

TEST_F(EinstellungenFormTest, EnteringTheUserIdLooksUpTheContactAndAFailedLookUpSwitchesOnlineBankingOff)
{
    // Type 1 is the one the box shows as "HBCI+ (PIN/TAN)". After the failed look-up, the type
    // stored at the end must be 0.
    Command(host.database.Db(), "UPDATE Kontos SET HBCITyp = 1, Benutzerkennung = 'MAX01' WHERE Konto = 'Konto 1'").Exec();
    TEinstellungenForm dialog(host, bankSearch);
    dialog.show();
    auto* type = Child<QComboBox>(dialog, "dbl_hbcityp");
    ASSERT_EQ(type->currentText(), "HBCI+ (PIN/TAN)");
    auto* userId = Child<QLineEdit>(dialog, "edt_einsbenutzerkennung");
    {
        // From here on the banking component cannot read its contacts.
        FixtureBanking broken;
        // The text is not valid JSON, so reading the contacts fails. The second banking fixture
        // lives only in this block.
        WriteFile(broken.Folder() + "/user/banking/contacts.json", "kaputt");
        // Sent straight to the field, because real focus would depend on the window being active
        // on the desktop.
        QFocusEvent entered(QEvent::FocusIn);
        QApplication::sendEvent(userId, &entered);
    }
    EXPECT_EQ(type->currentText(), "HBCI deaktiviert");
    EXPECT_FALSE(userId->isEnabled());

    // The look-up itself changes only what the dialog shows; OK then has to carry the switched-off
    // type into the table.
    dialog.accept();

    EXPECT_EQ(TDatamod::QuerySingleValue(host.database.Db(), "SELECT HBCITyp FROM Kontos").toInt(), 0);
}

/// The print tab over the shipped templates.
class TemplateTabTest : public EinstellungenFormTest
{
protected:
    // The dialog is a member and therefore already built when this body runs. The resource folder
    // is set before the switch to tab 3, the print tab, where the list of templates is taken.
    TemplateTabTest()
    {
        qputenv("VELMO_RESOURCES_DIR", QByteArray(VELMO_FIXTURES_DIR) + "/../../resources");
        Child<QTabWidget>(dialog, "PageControl")->setCurrentIndex(3);
        list = Child<QListWidget>(dialog, "lst_templates");
    }
    // The variable belongs to the whole process, so it is removed again for the tests that follow.
    ~TemplateTabTest() override { qunsetenv("VELMO_RESOURCES_DIR"); }

    void Select(const QString& name)
    {
        const QList<QListWidgetItem*> found = list->findItems(name, Qt::MatchExactly);
        // Exactly one entry must carry the name. The ASSERT leaves only this helper, and the
        // calling test continues with the old selection.
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        list->setCurrentItem(found.first());
    }
    static QByteArray Read(const QString& path)
    {
        // A file that cannot be opened reads as empty, just like an empty one. The import test
        // therefore asserts that its copy has content before comparing with it.
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The scripted equivalent of a user picking one file and pressing OK.
    static TDialogAnswer Chosen(const QString& file)
    {
        TDialogAnswer answer;
        answer.ModalResult = mrOk;
        answer.Files = QStringList{file};
        return answer;
    }
    void Click(const char* button) { Child<QPushButton>(dialog, button)->click(); }

    // The file behind the list entry "Buchungsliste". The name is appended directly, so the folder
    // has to end with a separator.
    QString UserCopy() const { return TTemplateSettings::GetUserTemplateFolder() + "Liste.fr3"; }

    TEinstellungenForm dialog{host, bankSearch};
    // Owned by the dialog and only borrowed here.
    QListWidget* list = nullptr;
    QTemporaryDir elsewhere;
};

TEST_F(TemplateTabTest, ResetIsOfferedOnlyForCatalogueTemplates)
{
    // The first entry is a prompt and not a template, so there is nothing to edit until another
    // one is selected.
    EXPECT_EQ(list->item(0)->text(), "- Bitte auswählen -");
    EXPECT_FALSE(Child<QPushButton>(dialog, "btn_editTemplate")->isEnabled());
    Select("Buchungsliste");
    EXPECT_TRUE(Child<QPushButton>(dialog, "btn_resetTemplate")->isEnabled());
    EXPECT_TRUE(Child<QPushButton>(dialog, "btn_editTemplate")->isEnabled());
}

TEST_F(TemplateTabTest, EditOpensTheUsersCopyInTheDesktopsProgram)
{
    std::vector<TShellExecuteRequest> opened;
    // Catches the request instead of starting a program. The lambda refers to the local vector, so
    // the previous opener is put back before the first ASSERT, which could leave the test early.
    const TShellOpener previous = TExecute::SetShellOpener([&opened](const TShellExecuteRequest& request) {
        opened.push_back(request);
        return 0;
    });
    Select("Buchungsliste");
    Click("btn_editTemplate");
    TExecute::SetShellOpener(previous);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].Verb, "open");
    EXPECT_EQ(opened[0].FileName, UserCopy());
}

TEST_F(TemplateTabTest, ExportWritesTheFileChosenWithItsExtension)
{
    // The chosen name has no extension, and the export must add it: "meine" becomes "meine.fr3".
    dialogs.Expect(TDialogKind::SaveDialog, "Vorlage exportieren", Chosen(elsewhere.filePath("meine")));
    Select("Buchungsliste");
    Click("btn_exportTemplate");
    EXPECT_EQ(Read(elsewhere.filePath("meine.fr3")), Read(UserCopy()));
}

TEST_F(TemplateTabTest, ImportingOverATemplateOfTheSameNameAsksFirst)
{
    // The user's copy is there before anything is clicked. Its bytes are the reference for both
    // the refused import and the reset.
    const QByteArray shipped = Read(UserCopy());
    ASSERT_FALSE(shipped.isEmpty());
    const QString source = elsewhere.filePath("Liste.fr3");
    WriteFile(source, "<TfrxReport/>");

    // Queued in the order in which they appear: first the file is picked, then the question about
    // overwriting is asked.
    dialogs.Expect(TDialogKind::OpenDialog, "Vorlage importieren", Chosen(source));
    dialogs.Expect(TDialogKind::MessageDialog,
                   "Es ist bereits eine Vorlage mit dem Namen \"Buchungsliste\" vorhanden. Möchten Sie diese überschreiben?",
                   mrNo);
    Click("btn_importTemplate");
    EXPECT_EQ(Read(UserCopy()), shipped) << "No keeps the template";

    dialogs.Expect(TDialogKind::OpenDialog, "Vorlage importieren", Chosen(source));
    // Only the end of the question is given this time, and the answer is Yes, so the same import
    // now replaces the file.
    dialogs.Expect(TDialogKind::MessageDialog, "Möchten Sie diese überschreiben?", mrYes);
    Click("btn_importTemplate");
    EXPECT_EQ(Read(UserCopy()), "<TfrxReport/>");

    dialogs.Expect(TDialogKind::MessageDialog, "Möchten Sie die Vorlage \"Buchungsliste\" wirklich zurücksetzen?", mrYes);
    Select("Buchungsliste");
    Click("btn_resetTemplate");
    // The reset must bring back the original bytes, not merely remove the imported ones.
    EXPECT_EQ(Read(UserCopy()), shipped);
}

} // namespace
