// The import actions as a user drives them: Ctrl+O through the real "Import-Assistent",
// Ctrl+D and "SEPA-Datei importieren..." through the scripted open dialog, the error list
// after the import and its entries leaving with their corrected bookings.

#include "PaymentWindowFixture.h"

#include "ui/ErrorListForm.h"
#include "ui/ImportActions.h"
#include "ui/ImportWizardDialog.h"
#include "framework/Qev.UI.SpinEdit.h"
#include "framework/shell/QevControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>

namespace {

// Adds import helpers to the payment window. Answers for the wizard and the dialogs are queued
// first; the key press or trigger then runs the whole import and returns when its modal windows
// have closed, so results can be checked on the next line.
class ImportWindowTest : public PaymentWindowTest
{
protected:
    QString WriteFile(const QString& name, const QByteArray& bytes)
    {
        // The file is closed when the function returns, so its bytes are on disk before an import
        // opens it.
        const QString path = NewFolder("quelle") + '/' + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QString CopyTestData(const QString& relative, const QString& name)
    {
        QFile sample(TestDataPath(relative));
        EXPECT_TRUE(sample.open(QIODevice::ReadOnly));
        return WriteFile(name, sample.readAll());
    }

    /// The wizard: the file typed into its path edit, then Check, then OK.
    void ChooseInWizard(const QString& path, std::function<void(QWidget&)> check = {})
    {
        // Path and check are captured by value, because the script runs later, when the wizard
        // opens and this function has long returned.
        modals.Then([path, check](QWidget& widget) {
            ASSERT_NE(qobject_cast<TImportWizardDialog*>(&widget), nullptr) << widget.metaObject()->className();
            EXPECT_EQ(widget.windowTitle(), "Import-Assistent");
            auto* edit = widget.findChild<QLineEdit*>("edt_filepath");
            edit->setText(path);
            // setText doesn't emit editingFinished, so the signal is sent by hand to make the
            // wizard take up the path as if the user had left the field.
            emit edit->editingFinished();
            // Runs between taking up the path and OK, so it sees what the wizard proposes for the
            // file before anything is imported.
            if (check)
                check(widget);
            widget.findChild<QPushButton*>("btn_ok")->click();
        });
    }

    int Bookings(const QString& account)
    {
        // Reads the database rather than the grid, so it also counts bookings of accounts that
        // aren't on display.
        Command count(db, "SELECT COUNT(*) FROM Buchungen WHERE KontoID = :konto");
        count.Bind("konto", account);
        return count.QuerySingleValue().toInt();
    }

    TErrorList& Errors() { return form->Imports().GetErrorList().Errors(); }

    /// The scripted open dialog of payment files gives Files, the box ticked or not.
    void OpenPaymentFiles(const QStringList& files, bool intoCurrentAccount)
    {
        TDialogAnswer answer;
        answer.ModalResult = mrOk;
        answer.Files = files;
        answer.Checked1 = intoCurrentAccount;
        dialogs.Expect(TDialogKind::OpenDialog, "Datei auswählen", answer);
    }
};

TEST_F(ImportWindowTest, CtrlOImportsACsvWithItsColumnsProposedAndTheCorrectedBookingLeavesTheErrorList)
{
    // Anna's line is valid; Bernd's IBAN "DE00123" is far too short and must lead to an entry in
    // the error list.
    const QString csv = WriteFile("Zahlungen.csv", "Name;IBAN;BIC;Betrag;Verwendungszweck\n"
                                                   "Anna;DE89370400440532013000;COBADEFFXXX;12,50;Miete\n"
                                                   "Bernd;DE00123;COBADEFFXXX;7,00;Strom\n");
    Show();
    // Each box stands for a target field and names the file column proposed for it. cmb_column1
    // finds no counterpart in the five headings and stays on "Nicht importieren".
    ChooseInWizard(csv, [](QWidget& wizard) {
        const std::pair<const char*, const char*> proposed[] = {
            {"cmb_column0", "Name"}, {"cmb_column2", "IBAN"}, {"cmb_column3", "BIC"}, {"cmb_column4", "Betrag"},
            {"cmb_column8", "Verwendungszweck"}, {"cmb_column1", "Nicht importieren"}};
        for (const auto& [column, name] : proposed)
            EXPECT_EQ(wizard.findChild<QComboBox*>(column)->currentText(), name) << column;
    });
    QStringList listed;
    // Queued after the wizard because it opens second. Column 3 of the list holds the name, and
    // the list has to be closed here for the key press below to return.
    modals.Then([&listed](QWidget& widget) {
        auto* list = qobject_cast<TErrorListForm*>(&widget);
        ASSERT_NE(list, nullptr) << widget.metaObject()->className();
        for (int row = 0; row < list->List()->topLevelItemCount(); ++row)
            listed << list->List()->topLevelItem(row)->text(3);
        list->reject();
    });
    Press(Qt::Key_O);
    EXPECT_EQ(listed, QStringList({"Bernd"}));
    const QStringList rows = SidebarRows();
    // The faulty booking is imported as well, so that it can be corrected in the window; the error
    // list only points to it.
    ASSERT_EQ(rows.size(), 2) << rows.join('\n').toStdString();
    EXPECT_TRUE(rows.filter("Anna").size() == 1 && rows.filter("Bernd").size() == 1) << rows.join('\n').toStdString();

    // Bernd's booking put right in the entry form.
    auto* grid = form->findChild<QTableView*>("dbg_offenenav");
    // Takes the position among the sidebar rows as the grid's row. The assertion on the name
    // confirms that Bernd's booking really was loaded before anything is typed over it.
    const int bernd = rows.indexOf(rows.filter("Bernd").first());
    grid->setCurrentIndex(grid->model()->index(bernd, 0));
    ASSERT_EQ(form->findChild<QLineEdit*>("edt_empname")->text().toUpper(), "BERND");
    for (const auto& [name, text] : {std::pair{"edt_empkto", "DE02120300000000202051"}, std::pair{"edt_empblz", "BYLADEM1001"}}) {
        auto* edit = form->findChild<QLineEdit*>(name);
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    // Typing alone doesn't remove the entry; it goes when the corrected booking is saved with the
    // button.
    ASSERT_EQ(Errors().Count(), 1);
    form->findChild<QPushButton*>("btn_abschluss")->click();
    EXPECT_TRUE(Errors().IsEmpty());
}

TEST_F(ImportWindowTest, TheWizardTurnsOnlyTheToolBarsActionsOffAndGivesThemBack)
{
    Show();
    QAction* newBooking = form->Action("BuchungenNew");
    ASSERT_TRUE(newBooking->isEnabled());
    bool offWhileImporting = false;
    bool menusDrawnEnabled = false;
    // The states are recorded while the wizard is open, since they are restored once it closes.
    // The action must be off while the menu widget as a whole stays enabled.
    modals.Then([&](QWidget& widget) {
        offWhileImporting = !newBooking->isEnabled();
        menusDrawnEnabled = form->menuWidget()->isEnabled();
        qobject_cast<QDialog*>(&widget)->reject();
    });
    Press(Qt::Key_O);
    EXPECT_TRUE(offWhileImporting);
    EXPECT_TRUE(menusDrawnEnabled);
    EXPECT_TRUE(newBooking->isEnabled());
}

TEST_F(ImportWindowTest, AllLinesAreImportedUntilAnArrowTicksTheLineCount)
{
    Show();
    bool ticked = false;
    modals.Then([&ticked](QWidget& widget) {
        auto* lines = widget.findChild<TQEVSpinEdit*>("spn_importlines");
        ASSERT_NE(lines, nullptr);
        EXPECT_FALSE(lines->Checked());
        EXPECT_EQ(lines->focusPolicy(), Qt::NoFocus);
        // A single step must both tick the box and bring the value to 1; until then the count is
        // unticked and all lines are imported.
        lines->stepBy(1);
        ticked = lines->Checked() && lines->Value() == 1;
        qobject_cast<QDialog*>(&widget)->reject();
    });
    Press(Qt::Key_O);
    EXPECT_TRUE(ticked);
}

TEST_F(ImportWindowTest, ADtausFileChosenInTheWizardClosesItAndIsImported)
{
    const QString dtaus = CopyTestData("dtaus-samples/king_dtaus/king_LK_six_bookings.dta", "lastschriften.dta");
    Show();
    // No columns are checked or assigned here: for this kind of file, the path and OK are enough
    // to import its six bookings.
    ChooseInWizard(dtaus);
    Press(Qt::Key_O);
    EXPECT_EQ(Bookings("Privat"), 6);
    EXPECT_EQ(SidebarRows().size(), 6);
}

TEST_F(ImportWindowTest, TheWizardsDotsAskForTheSourceFileWithTheImportFilter)
{
    const QString dtaus = CopyTestData("dtaus-samples/king_dtaus/king_LK_six_bookings.dta", "gewaehlt.dta");
    TDialogAnswer chosen;
    chosen.ModalResult = mrOk;
    chosen.Files = QStringList{dtaus};
    // Answers the file dialog that the path edit's button opens from within the wizard.
    dialogs.Expect(TDialogKind::OpenDialog, "Datei wählen", chosen);
    Show();
    modals.Then([](QWidget& wizard) {
        auto* path = wizard.findChild<TQevPathEdit*>("edt_filepath");
        ASSERT_NE(path, nullptr);
        path->Button()->click();
        EXPECT_EQ(path->FileFilter(), "Alle Dateien (*.*)|*.*|Textdateien (*.txt)|*.txt|CSV-Dateien (*.csv)|*.csv|"
                                      "Excel-Dateien (*.xls,*.xlsx,*.xlsm)|*.xls;*.xlsx;*.xlsm|"
                                      "Access-Dateien (*.mdb,*.accdb)|*.mdb;*.accdb");
        wizard.findChild<QPushButton*>("btn_ok")->click();
    });
    Press(Qt::Key_O);
    const std::vector<TDialogRequest> requests = dialogs.Requests();
    ASSERT_FALSE(requests.empty());
    // 22 characters are just the first caption and its pattern, so this compares the entry that
    // leads the filter.
    EXPECT_EQ(requests.front().Filter.left(22), "Alle Dateien (*.*)|*.*");
    EXPECT_EQ(Bookings("Privat"), 6);
}

TEST_F(ImportWindowTest, CtrlDImportsSeveralFilesIntoTheCurrentAccountAndKeepsTheBox)
{
    const QString first = CopyTestData("dtaus-samples/king_dtaus/king_LK_six_bookings.dta", "eins.dta");
    const QString second = CopyTestData("dtaus-samples/king_dtaus/king_LK_six_bookings.dta", "zwei.dta");
    // Starts as the opposite of the box ticked in the dialog, so the true value expected below
    // must come from the answer.
    GlobalOptions().DTAImportIntoCurrentAccount = false;
    Show();
    OpenPaymentFiles({first, second}, true);
    Press(Qt::Key_D);
    // The same six bookings from two files, with neither copy left out as a duplicate.
    EXPECT_EQ(Bookings("Privat"), 12);
    EXPECT_TRUE(GlobalOptions().DTAImportIntoCurrentAccount);
    EXPECT_EQ(GlobalOptions().DTAImportFolder, QFileInfo(first).absolutePath() + '/');
}

TEST_F(ImportWindowTest, ASepaFileOfAnotherAccountCreatesThatAccountAndMakesItCurrent)
{
    const QString sepa = CopyTestData("sepa-samples/sepa_king/pain.001.003.03.xml", "ueberweisungen.xml");
    Show();
    // With the box not ticked, the bookings go to the account named in the file and none to
    // "Privat".
    OpenPaymentFiles({sepa}, false);
    form->Imports().Action("ActionImportXML")->trigger();
    EXPECT_EQ(GlobalOptions().KontoAktuell, "Debtor Name");
    EXPECT_EQ(Bookings("Debtor Name"), 2);
    EXPECT_EQ(Bookings("Privat"), 0);
    // Joins the two columns with a bar so that one single-value query can check both.
    Command account(db, "SELECT PAINVersionTransaction || '|' || HBCITyp FROM Kontos WHERE Konto = 'Debtor Name'");
    EXPECT_EQ(account.QuerySingleValue().toString(), "3|0");
    EXPECT_EQ(SidebarRows().size(), 2);
}

TEST_F(ImportWindowTest, TheMandateCheckBoxExplainsItselfInABalloon)
{
    GlobalOptions().DebitAsSEPADebit = true;
    const QString csv = WriteFile("a.csv", "Name;Betrag\nA;1\n");
    Show();
    modals.Then([csv](QWidget& wizard) {
        auto* box = wizard.findChild<QCheckBox*>("cb_multimandate");
        ASSERT_TRUE(box->isVisible());
        QEvent enter(QEvent::Enter);
        // The enter event is sent directly, so the balloon appears without moving the real mouse
        // pointer.
        QApplication::sendEvent(box, &enter);
        EXPECT_TRUE(QToolTip::isVisible());
        EXPECT_TRUE(QToolTip::text().contains("Hinweis"));
        EXPECT_TRUE(QToolTip::text().contains("werden Mehrfachmandate verwendet")) << QToolTip::text().toStdString();
        // The tool tip belongs to the whole application, so it is hidden before the wizard closes
        // and can't show up in a later test.
        QToolTip::hideText();
        qobject_cast<QDialog*>(&wizard)->reject();
    });
    Press(Qt::Key_O);
    EXPECT_EQ(Bookings("Privat"), 0);
}

TEST_F(ImportWindowTest, TheWizardOffersTemplatesAndKeepsTheOption)
{
    GlobalOptions().ImportAsTemplateType = 1;
    Show();
    modals.Then([](QWidget& wizard) {
        for (QRadioButton* radio : wizard.findChildren<QRadioButton*>()) {
            // Picks the choices by their text, so that other radio buttons in the wizard are left
            // alone.
            if (radio->text().contains("Buchungen") || radio->text().contains("Vorlagen")) {
                EXPECT_TRUE(radio->isEnabled()) << radio->text().toStdString();
                // Type 1 corresponds to "Buchungen &und Vorlagen": that button must be checked and
                // the other matching ones must not. The ampersand is part of the text.
                EXPECT_EQ(radio->isChecked(), radio->text() == "Buchungen &und Vorlagen") << radio->text().toStdString();
            }
        }
        qobject_cast<QDialog*>(&wizard)->reject();
    });
    Press(Qt::Key_O);
    EXPECT_EQ(GlobalOptions().ImportAsTemplateType, 1u);
}

} // namespace
