// "Einstellungen..." from the main window as a user opens it: what OK hands back to the
// window, the account overview printed into a PDF file, an incomplete account fixed on the
// way to a SEPA file, and "/SETTINGS" with a window.

#include "PaymentWindowFixture.h"

#include "core/FixtureBanking.h"

#include "framework/Qev.UI.SpinEdit.h"
#include "platform/mainthread/TerminationSignals.h"
#include "platform/printing/CurrentPrinter.h"
#include "support/ReportPdf.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QPrinter>
#include <QTimer>

#include <csignal>

namespace {

// Drives the settings dialog from the main window and checks the result in the options, the
// database and the form. A test queues its dialog steps in modals and the message boxes it expects
// in dialogs before it starts the action, because the action returns only once the dialog has
// closed. Checks placed after that call therefore see the finished state. Two derived fixtures put
// a simulated bank behind online banking and a PDF printer behind printing, and reuse the same
// helpers.
class SettingsWindowTest : public PaymentWindowTest
{
protected:
    // Leaves a command line without switches, so that /SETTINGS from one test does not open the
    // dialog in the next. The destructor does this even when an ASSERT ended the test early.
    ~SettingsWindowTest() override { SetCommandLine({QStringLiteral("velmo")}); }

    void OpenSettings() { form->Action("Einstellungen")->trigger(); }

    /// The settings' account list shows Name (as the user picks it).
    static void ChooseAccount(QWidget& dialog, const QString& name)
    {
        auto* list = dialog.findChild<QComboBox*>("cmb_einskto");
        // Only the end of the entry has to match, so text in front of the account name does not
        // matter. Without a match the index is -1.
        const int index = list->findText(name, Qt::MatchEndsWith);
        // A failed ASSERT leaves only this helper; the calling step goes on with the account that
        // was selected before.
        ASSERT_GE(index, 0) << name.toStdString();
        list->setCurrentIndex(index);
        // Qt sends activated only for a choice by the user, not for setCurrentIndex, so the signal
        // is emitted by hand to run what hangs on it.
        emit list->activated(index);
    }
    static void Ok(QWidget& dialog) { dialog.findChild<QPushButton*>("btn_ok")->click(); }

    // Counts the fields edt_vwz1 to edt_vwz14 that are on screen. isVisible is false for a child
    // of a hidden window, so the form must be shown first, or the result is 0.
    int VisiblePurposeLines() const
    {
        int shown = 0;
        for (int line = 1; line <= 14; ++line)
            shown += form->findChild<QLineEdit*>(QStringLiteral("edt_vwz%1").arg(line))->isVisible() ? 1 : 0;
        return shown;
    }
};

TEST_F(SettingsWindowTest, OkMakesTheAccountChosenInTheSettingsCurrent)
{
    // The booking belongs to an account that is not current at the start. The list is empty until
    // the switch, so the one row seen later can only come from it.
    AddBooking({{"KontoID", "Online"}, {"EmpfaengerName", "Nur Online"}});
    Show();
    ASSERT_TRUE(SidebarRows().isEmpty());
    modals.Then([](QWidget& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Einstellungen");
        ChooseAccount(dialog, "Online");
        Ok(dialog);
    });
    OpenSettings();
    EXPECT_EQ(GlobalOptions().KontoAktuell, "Online");
    EXPECT_EQ(host->AccountName(), "Online");
    ASSERT_EQ(SidebarRows().size(), 1);
    EXPECT_TRUE(SidebarRows().first().contains("NUR ONLINE", Qt::CaseInsensitive)) << SidebarRows().first().toStdString();
}

TEST_F(SettingsWindowTest, ARenamedCurrentAccountKeepsItsBookingsInTheList)
{
    const int anna = AddBooking({{"EmpfaengerName", "Anna"}});
    Show();
    ASSERT_EQ(SidebarRows().size(), 1);
    modals.Then([](QWidget& dialog) {
        auto* name = dialog.findChild<QLineEdit*>("edt_einsktoname");
        name->setFocus();
        // Selecting the old name first makes the typed keys replace it; otherwise they would be
        // added to it.
        name->selectAll();
        QTest::keyClicks(name, "Haushalt");
        Ok(dialog);
    });
    OpenSettings();
    EXPECT_EQ(GlobalOptions().KontoAktuell, "Haushalt");
    // Bookings refer to their account by its name, so a rename has to reach KontoID as well, or
    // the row would drop out of the list.
    EXPECT_EQ(Column(anna, "KontoID").toString(), "Haushalt");
    EXPECT_EQ(host->AccountName(), "Haushalt");
    EXPECT_EQ(SidebarRows().size(), 1) << "the list reads the renamed account";
}

TEST_F(SettingsWindowTest, FivePurposeLinesShowAtOnce)
{
    // Set before the window is built, and different from the 5 chosen later, so that the second
    // count proves a change in the open window.
    GlobalOptions().AnzVwz = 2;
    Show();
    ASSERT_EQ(VisiblePurposeLines(), 2);
    modals.Then([](QWidget& dialog) {
        dialog.findChild<TQEVSpinEdit*>("edt_einstanzvwz")->SetValue(5);
        Ok(dialog);
    });
    OpenSettings();
    EXPECT_EQ(GlobalOptions().AnzVwz, 5);
    EXPECT_EQ(VisiblePurposeLines(), 5);
}

TEST_F(SettingsWindowTest, AnAccountWithoutOwnerIsFixedInTheSettingsAndItsSepaFileWritten)
{
    // Done before Show, so that the window meets an account that lacks nothing but the owner's
    // name for this test.
    Command(db, "UPDATE Kontos SET Auftraggeber = '' WHERE Konto = 'Privat'").Exec();
    const int anna = AddBooking({{"EmpfaengerName", "Anna"}});
    Show();
    dialogs.Expect(TDialogKind::MessageDialog,
                   "Das ausgewählte Konto enthält ungültige oder fehlende Angaben:\r\nBitte geben Sie einen Inhabernamen "
                   "an.\r\nMöchten Sie Ihr Konto nun konfigurieren?",
                   mrYes);
    // Nothing in this test calls OpenSettings. The answer mrYes to the message above leads to the
    // dialog, and this step runs inside the calls below.
    modals.Then([](QWidget& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Einstellungen");
        auto* owner = dialog.findChild<QLineEdit*>("edt_einsname");
        owner->setFocus();
        // No selectAll is needed here, since the UPDATE above emptied the owner and the field
        // starts blank.
        QTest::keyClicks(owner, "Paula Privat");
        Ok(dialog);
    });
    ConfirmOpenBookings();
    Press(Qt::Key_W);

    const QByteArray xml = Read(GlobalOptions().DTAPath + "sepa.xml");
    ASSERT_FALSE(xml.isEmpty());
    EXPECT_EQ(SepaSchemaErrors(xml), "");
    // Taking out line breaks and spaces makes the check independent of the file's indentation. It
    // also joins the name: "PAULA PRIVAT" becomes "PAULAPRIVAT".
    EXPECT_TRUE(QByteArray(xml).replace('\n', "").replace(' ', "").contains("<Dbtr><Nm>PAULAPRIVAT</Nm>")) << xml.toStdString();
    EXPECT_FALSE(IsOpen(anna));
    // The name typed in mixed case is stored in capitals, the same spelling as in the file.
    EXPECT_EQ(TDatamod::QuerySingleValue(db, "SELECT Auftraggeber FROM Kontos WHERE Konto = 'Privat'").toString(),
              "PAULA PRIVAT");
}

TEST_F(SettingsWindowTest, SettingsSwitchWithAWindowOpensTheDialog)
{
    GlobalOptions().AnzVwz = 2;
    // The switch must be set before the form is created further down, and the step for the dialog
    // queued by then, because the dialog comes up without any action being triggered.
    SetCommandLine({QStringLiteral("velmo"), QStringLiteral("/SETTINGS")});
    QString title;
    modals.Then([&title](QWidget& dialog) {
        title = dialog.windowTitle();
        dialog.findChild<TQEVSpinEdit*>("edt_einstanzvwz")->SetValue(4);
        Ok(dialog);
    });
    // The host is made first because the form takes it by reference. The dialog has run by the
    // time show returns, so title is filled for the checks.
    host = std::make_unique<TMainDataHost>(services);
    form = TQEVForm::Create<TMainForm>(*host, services);
    form->show();
    EXPECT_EQ(title, "Einstellungen");
    EXPECT_EQ(GlobalOptions().AnzVwz, 4);
}

TEST_F(SettingsWindowTest, AbbrechenAfterADeletionKeepsTheAccountAndTheCurrentOne)
{
    AddBooking({{"KontoID", "Online"}, {"EmpfaengerName", "Nur Online"}});
    Show();
    dialogs.Expect(TDialogKind::MessageDialog, "Wollen Sie dieses Konto wirklich löschen?", mrYes);
    bool gone = false;
    modals.Then([&gone](QWidget& dialog) {
        ChooseAccount(dialog, "Online");
        dialog.findChild<QPushButton*>("btn_deleteAccount")->click();
        // findText gives -1 when no entry matches, so gone becomes true only if the list lost the
        // account while the dialog was still open.
        gone = dialog.findChild<QComboBox*>("cmb_einskto")->findText("Online", Qt::MatchEndsWith) < 0;
        dialog.findChild<QPushButton*>("btn_cancel")->click();
    });
    OpenSettings();
    EXPECT_TRUE(gone) << "the list showed the deletion";
    EXPECT_EQ(GlobalOptions().KontoAktuell, "Privat");
    EXPECT_EQ(host->AccountName(), "Privat");
    // A deletion in the dialog takes effect only with OK. After btn_cancel both the account and
    // its booking must still be in the database.
    EXPECT_EQ(TDatamod::QuerySingleValue(db, "SELECT count(*) FROM Kontos WHERE Konto = 'Online'").toInt(), 1);
    EXPECT_EQ(TDatamod::QuerySingleValue(db, "SELECT count(*) FROM Buchungen WHERE KontoID = 'Online'").toInt(), 1);
}

TEST_F(SettingsWindowTest, TheSettingsSwitchAsksInADialogAndASignalClosesItAsCancelled)
{
    AddBooking({{"KontoID", "Online"}});
    SetCommandLine({QStringLiteral("velmo"), QStringLiteral("/SETTINGS")});
    dialogs.Expect(TDialogKind::MessageDialog, "Wollen Sie dieses Konto wirklich löschen?", mrYes);
    bool gone = false;
    // This step leaves the dialog open on purpose. The timer raises SIGTERM 50 ms later from the
    // dialog's own event loop, so neither btn_ok nor btn_cancel is involved.
    modals.Then([&gone](QWidget& dialog) {
        ChooseAccount(dialog, "Online");
        dialog.findChild<QPushButton*>("btn_deleteAccount")->click();
        gone = dialog.findChild<QComboBox*>("cmb_einskto")->findText("Online", Qt::MatchEndsWith) < 0;
        // The signals are caught while the main window lives: nothing but the signal closes the dialog.
        QTimer::singleShot(50, [] { ::raise(SIGTERM); });
    });
    host = std::make_unique<TMainDataHost>(services);
    form = TQEVForm::Create<TMainForm>(*host, services);
    form->show();
    EXPECT_TRUE(Application().Terminated()) << "the program ends";
    // Keeps handling events for up to 5 seconds, since the window may close only after show has
    // returned.
    QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), 5000);
    // The received signal is kept outside the window, so it is cleared here; otherwise a later
    // test would still find it.
    TTerminationSignals::ClearReceived();
    // The program's end wrote the options, this test's database folder among them; the next
    // test starts without them.
    QFile::remove(GlobalOptions().FileName());
    EXPECT_TRUE(gone);
    ASSERT_EQ(dialogs.Requests().size(), 1u) << "asked in a dialog, never answered on standard error";
    EXPECT_EQ(TDatamod::QuerySingleValue(db, "SELECT count(*) FROM Kontos WHERE Konto = 'Online'").toInt(), 1);
    EXPECT_EQ(TDatamod::QuerySingleValue(db, "SELECT count(*) FROM Buchungen WHERE KontoID = 'Online'").toInt(), 1);
}

/// The program's own simulated test bank behind the online-banking layer.
class TestBankSettingsTest : public SettingsWindowTest
{
protected:
    SimulatedBank& TestBank()
    {
        // Goes from the banking interface to its implementation and on to the backend, where a
        // test can read what the bank executed. The outer cast is to a reference, so a backend of
        // another type throws std::bad_cast.
        return dynamic_cast<SimulatedBank&>(std::dynamic_pointer_cast<Banking>(testBank.Banking().GetBanking())->backend());
    }
    static void TypeInto(QWidget& dialog, const char* name, const QString& text)
    {
        auto* edit = dialog.findChild<QLineEdit*>(name);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        // The typed keys contain no Return and the field may keep the focus, so editingFinished is
        // emitted by hand. What depends on the field has then run before the next one is filled.
        emit edit->editingFinished();
    }

    // Lives as long as the test, so the contact made in the dialog is still there when the payment
    // is sent.
    FixtureBanking testBank;
};

TEST_F(TestBankSettingsTest, ASecondAccountAtTheTestBankIsTestedAndThenSendsOnline)
{
    Show();
    // mrNo declines the assistant, which leaves the new account's fields to be filled in one by
    // one below.
    dialogs.Expect(TDialogKind::MessageDialog, "Möchten Sie den Konto-Assistenten zum Anlegen eines neuen Kontos verwenden?",
                   mrNo);
    dialogs.Expect(TDialogKind::MessageDialog, "ist eingerichtet und mit der Bank synchronisiert.", mrOk);
    modals.Then([](QWidget& dialog) {
        dialog.findChild<QPushButton*>("btn_newAccount")->click();
        TypeInto(dialog, "edt_einsktoname", "Testbank");
        TypeInto(dialog, "edt_einsname", "Max Mustermann");
        TypeInto(dialog, "edt_einsKtoNr", "1234567890");
        TypeInto(dialog, "edt_einsblz", "70000997");
        // Nobody types the bank's name; it follows from the bank code entered just before.
        EXPECT_EQ(dialog.findChild<QLineEdit*>("edt_einsinst")->text(), "TESTBANK (SIMULIERT)");
        auto* type = dialog.findChild<QComboBox*>("dbl_hbcityp");
        type->setCurrentIndex(1);
        emit type->activated(1);
        // The user ID was not typed either. It equals the account number, which therefore has to
        // be entered before the access type is chosen.
        EXPECT_EQ(dialog.findChild<QLineEdit*>("edt_einsbenutzerkennung")->text(), "1234567890");
        EXPECT_EQ(type->currentText(), "HBCI+ (PIN/TAN)");
        EXPECT_TRUE(dialog.findChild<QPushButton*>("btn_test")->isEnabled());
        dialog.findChild<QPushButton*>("btn_test")->click();
        Ok(dialog);
    });
    OpenSettings();
    ASSERT_EQ(GlobalOptions().KontoAktuell, "Testbank");
    // Joins two columns so that one query checks both: "1|3" stands for HBCITyp 1 and
    // PAINVersionTransaction 3.
    EXPECT_EQ(TDatamod::QuerySingleValue(db, "SELECT HBCITyp || '|' || PAINVersionTransaction FROM Kontos WHERE Konto = 'Testbank'")
                  .toString(),
              "1|3");
    EXPECT_EQ(testBank.Banking().GetContacts()->count(), 1) << "the contact made and synchronised";

    const int anna = AddBooking({{"KontoID", "Testbank"}, {"EmpfaengerName", "Anna"}});
    // The booking was added while the window was already open, so the data is read again before
    // the open bookings are confirmed.
    host->BuchungenReopen();
    ConfirmOpenBookings();
    EnterPin("12345");
    dialogs.Expect(TDialogKind::TaskDialog, "Auftrag ausgeführt", mrOk);
    form->Payments().Action("ActionSendSEPA")->trigger();

    QByteArray sent;
    // The XML of all executed segments is joined, so the check does not depend on which segment
    // carries the payment.
    for (const ExecutedSegment& segment : TestBank().executedSegments())
        sent += segment.messageXml;
    EXPECT_TRUE(sent.contains("<Nm>ANNA</Nm>")) << sent.toStdString();
    EXPECT_EQ(Column(anna, "Ausfuehrungsart").toString(), "HBCI-Übertragung");
}

/// The account overview through the preview and Qt's print dialog into a PDF file.
class AccountOverviewPrintTest : public SettingsWindowTest
{
protected:
    // The order of these members matters: pdf is built from printDir, and the printer function
    // uses pdf. Destruction runs backwards, so the directory goes last.
    QTemporaryDir printDir;
    QString pdf = printDir.filePath("konten.pdf");
    // Whatever printer name is asked for, the program gets a PDF printer that writes to pdf, so no
    // real printer is needed.
    PrinterForGuard printers{[this](const QString&) {
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        return printer;
    }};
};

TEST_F(AccountOverviewPrintTest, TheOverviewNamesEveryAccount)
{
    Show();
    QString previewTitle;
    // The four steps follow the modal windows in the order they appear: settings, preview, print
    // dialog, and the settings again once printing is over.
    modals.Then([](QWidget& dialog) {
        // Later: the print opens modal windows of its own, which this step must not hold.
        QTimer::singleShot(0, dialog.findChild<QPushButton*>("btn_printAccounts"), &QPushButton::click);
    });
    // The print action is found by its visible text, which may be English or German depending on
    // the translation loaded.
    modals.Then([&previewTitle](QWidget& preview) {
        previewTitle = preview.windowTitle();
        for (QAction* action : preview.findChildren<QAction*>())
            if (action->text() == "Print" || action->text() == "Drucken")
                QTimer::singleShot(0, action, &QAction::trigger);
    });
    modals.Then([](QWidget& dialog) { static_cast<QDialog&>(dialog).accept(); });
    modals.Then([](QWidget& settings) { static_cast<QDialog&>(settings).reject(); });
    OpenSettings();

    EXPECT_EQ(previewTitle, "Druckvorschau");
    const QString text = PdfText(pdf);
    for (const char* name : {"Konto 1", "Privat", "Online", "HBCI deaktiviert"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(name))) << name << "\n" << text.toStdString();
}

} // namespace
