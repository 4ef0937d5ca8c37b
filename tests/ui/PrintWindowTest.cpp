// Printing from the window as a user does: Ctrl+L, Ctrl+P and Ctrl+S print through the
// preview and Qt's print dialog into a PDF file; "Datei erneut schreiben..." writes an
// earlier run's file again.

#include "PaymentWindowFixture.h"

#include "framework/Qev.UI.ListView.h"
#include "payments/QevDTA.h"
#include "platform/printing/CurrentPrinter.h"
#include "support/CaseName.h"
#include "support/ReportPdf.h"
#include "ui/PrintActions.h"

#include <QAction>
#include <QDialog>
#include <QListWidget>
#include <QPrinter>

namespace {

/// Printing from the window into a PDF file: every printer is a PDF printer writing Pdf,
/// and the preview prints through Qt's print dialog, as a user does.
class PrintWindowTest : public PaymentWindowTest
{
protected:
    /// The preview: its document kept, then printed through the print dialog.
    void PrintFromPreview()
    {
        modals.Then([this](QWidget& preview) {
            previewTitle = preview.windowTitle();
            // The print button of the preview has to be found by its visible text, which is
            // English or German depending on the translation in use.
            for (QAction* action : preview.findChildren<QAction*>()) {
                if (action->text() == "Print" || action->text() == "Drucken") {
                    // Later: the print dialog opens a modal loop of its own, which this step must not hold.
                    QTimer::singleShot(0, action, &QAction::trigger);
                    // Ends the step after the first match, so that the failure below is reached
                    // just when no print action was found.
                    return;
                }
            }
            // The preview is closed as well, because its modal loop would otherwise keep the key
            // press from returning.
            ADD_FAILURE() << "the preview has no print action";
            preview.close();
        });
        // At once, not queued: a poll in the same round would take the preview, still modal
        // until the dialog's loop returns, for a new window.
        modals.Then([](QWidget& dialog) { static_cast<QDialog&>(dialog).accept(); });
    }
    QString Printed() const { return PdfText(pdf); }

    // The order of these members matters. They are initialised from top to bottom, and pdf takes
    // its path from printDir. The folder is deleted together with the fixture.
    QTemporaryDir printDir;
    QString pdf = printDir.filePath("ausdruck.pdf");
    // Stands in for the lookup of a printer by name. The requested name is ignored: each call
    // makes a new QPrinter that writes to the same PDF path, which Printed() then reads.
    PrinterForGuard printers{[this](const QString&) {
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        return printer;
    }};
    // Filled by the step in PrintFromPreview, so it stays empty when no preview opens.
    QString previewTitle;
};

// Ctrl+L opens three windows in turn: the choice of a run, the preview and the print dialog. Their
// steps are queued in that order. The list ends with the sum 1.235,00, from 1234,50 and 0,50.
TEST_F(PrintWindowTest, CtrlLPrintsTheListOfAllOpenBookings)
{
    AddBooking({{"EmpfaengerName", "Anna"}, {"Betrag", 1234.5}});
    AddBooking({{"EmpfaengerName", "Bernd"}, {"Betrag", 0.5}});
    Show();
    QStringList runs;
    modals.Then([&](QWidget& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Auswahl des Speichervorgangs");
        auto* list = dialog.findChild<QListWidget*>("lsb_listdruck");
        // The entries are read before the click on OK closes the dialog. Nothing has been exported
        // yet, so the open bookings are the single choice.
        for (int row = 0; row < list->count(); ++row)
            runs << list->item(row)->text();
        dialog.findChild<QPushButton*>("btn_ok")->click();
    });
    PrintFromPreview();
    Press(Qt::Key_L);
    EXPECT_EQ(runs, QStringList{"Alle offenen Buchungen"});
    EXPECT_EQ(previewTitle, "Druckvorschau");
    const QString text = Printed();
    for (const char* expected : {"Buchungsliste", "Anna", "Bernd", "1.234,50", "1.235,00", "Paula Privat"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    EXPECT_EQ(SidebarRows().size(), 2) << "a list marks nothing";
}

// Uses PaymentWindowTest and not PrintWindowTest, whose guard would replace the program's own way
// of finding a printer. That way is what is tested here.
TEST_F(PaymentWindowTest, ThePdfFilePrinterWritesTheListIntoTheFileChosenInThePrintDialog)
{
    // The program's own printers, "PDF-Datei" chosen: no CUPS printer is ever used here.
    GlobalOptions().SetPrinterName("PDF-Datei");
    AddBooking({{"EmpfaengerName", "Anna"}, {"Betrag", 1234.5}});
    QTemporaryDir folder;
    const QString chosen = folder.filePath("Buchungsliste.pdf");
    QString offered;
    Show();
    modals.Then([](QWidget& dialog) { dialog.findChild<QPushButton*>("btn_ok")->click(); });
    // Like the preview step in PrintFromPreview, written out because that helper belongs to
    // PrintWindowTest. The print action is again started later, so that this step can return
    // first.
    modals.Then([](QWidget& preview) {
        for (QAction* action : preview.findChildren<QAction*>())
            if (action->text() == "Print" || action->text() == "Drucken")
                QTimer::singleShot(0, action, &QAction::trigger);
    });
    modals.Then([&](QWidget& dialog) {
        // The edit for the file is recognised by its content, a path ending in .pdf. If none is
        // found, offered stays empty and the check after the run fails.
        for (QLineEdit* edit : dialog.findChildren<QLineEdit*>()) {
            if (edit->text().endsWith(".pdf")) {
                offered = edit->text();
                edit->setText(chosen);
            }
        }
        static_cast<QDialog&>(dialog).accept();
    });
    Press(Qt::Key_L);
    EXPECT_TRUE(offered.endsWith("/Liste.pdf")) << offered.toStdString() << ": named after the template";
    // Reads the file under the new name. The text in it proves that the name typed into the print
    // dialog was used and not the offered one.
    const QString text = PdfText(chosen);
    EXPECT_TRUE(text.contains("Anna") && text.contains("1.234,50")) << text.toStdString();
}

// Printing a transfer form counts as carrying the booking out: it is marked as "Ausdruck" and
// leaves the list. This differs from the list of Ctrl+L, which leaves the bookings open.
TEST_F(PrintWindowTest, CtrlPPrintsTransferFormsAndThePrintedBookingsLeaveTheList)
{
    const int anna = AddBooking({{"EmpfaengerName", "Anna"}, {"EmpfaengerKtoNr", "532013000"}, {"EmpfaengerBLZ", "37040044"}});
    Show();
    ConfirmOpenBookings();
    // Queued after ConfirmOpenBookings, because the preview opens once the open-bookings dialog
    // has been answered.
    PrintFromPreview();
    Press(Qt::Key_P);
    EXPECT_EQ(shown.Caption, "Überweisungen drucken");
    EXPECT_TRUE(Printed().contains("Anna")) << Printed().toStdString();
    EXPECT_FALSE(IsOpen(anna));
    EXPECT_EQ(Column(anna, "Ausfuehrungsart").toString(), "Ausdruck");
    EXPECT_TRUE(SidebarRows().isEmpty());
}

// Marking must depend on the print and not on the preview. When the preview is closed there is no
// PDF file and the booking is still open.
TEST_F(PrintWindowTest, ClosingThePreviewPrintsAndMarksNothing)
{
    const int anna = AddBooking({{"EmpfaengerName", "Anna"}, {"EmpfaengerKtoNr", "532013000"}, {"EmpfaengerBLZ", "37040044"}});
    Show();
    ConfirmOpenBookings();
    modals.Then([](QWidget& preview) { preview.close(); });
    Press(Qt::Key_P);
    EXPECT_FALSE(QFile::exists(pdf));
    EXPECT_TRUE(IsOpen(anna));
    EXPECT_EQ(SidebarRows().size(), 1);
}

// When the current booking is a direct debit, the same key prints its mandate instead of transfer
// forms. No open-bookings dialog comes up, so the preview is the first window to answer. The
// mandate does not carry the debit out, which is why the booking stays open.
TEST_F(PrintWindowTest, CtrlPOnASepaDirectDebitPrintsItsMandate)
{
    GlobalOptions().DebitAsSEPADebit = true;
    const int debit = AddBooking({{"EmpfaengerName", "Dora"}, {"EmpfaengerKtoNr", "DE89370400440532013000"},
                                  {"EmpfaengerBLZ", "COBADEFFXXX"}, {"Lastschrift", 1}, {"Zahlungsschluessel", "05000"},
                                  {"SEPAMandateReference", "M-42"}, {"SEPAMandateDate", "2026-01-02 00:00:00"}});
    Show();
    PrintFromPreview();
    Press(Qt::Key_P);
    const QString text = Printed();
    for (const char* expected : {"SEPA-Lastschriftmandat", "Dora", "M-42", "DE89370400440532013000", "DE98ZZZ09999999999"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    EXPECT_TRUE(IsOpen(debit));
}

// With PrintDebtOrderImmediately set, completing the booking opens the preview of the mandate by
// itself. The test therefore queues the preview steps before the action and presses no print key.
TEST_F(PrintWindowTest, ClosingADirectDebitPrintsItsMandateAtOnceWhenAsked)
{
    GlobalOptions().DebitAsSEPADebit = true;
    GlobalOptions().PrintDebtOrderImmediately = true;
    AddBooking({{"EmpfaengerName", "Dora"}, {"EmpfaengerKtoNr", "DE89370400440532013000"}, {"EmpfaengerBLZ", "COBADEFFXXX"},
                {"Lastschrift", 1}, {"Zahlungsschluessel", "05000"}, {"SEPAMandateReference", "M-42"},
                {"SEPAMandateDate", "2026-01-02 00:00:00"}});
    Show();
    PrintFromPreview();
    form->Action("ABuchungAbschluss")->trigger();
    EXPECT_TRUE(Printed().contains("SEPA-Lastschriftmandat")) << Printed().toStdString();
}

// The accompanying sheet follows the DTAUS file once AnzZettel is 1. It must repeat the file's
// name and sum, the sum without a thousands point, unlike the list of Ctrl+L.
TEST_F(PrintWindowTest, CtrlSPrintsTheAccompanyingSheetWithTheFilesSums)
{
    UseBank();
    GlobalOptions().AnzZettel = 1;
    AddBooking({{"EmpfaengerName", "Anna"}, {"EmpfaengerKtoNr", "532013000"}, {"EmpfaengerBLZ", "37040044"}, {"Betrag", 1234.5}});
    Show();
    ConfirmOpenBookings();
    PrintFromPreview();
    Press(Qt::Key_S);
    const QString text = Printed();
    for (const char* expected : {"Begleitzettel", "1234,50", "Gutschriften", "DTAUS0.TXT", "532013000"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    // The check for 532013000 in the loop would also pass for a number filled up with a leading
    // zero, because the longer text contains the shorter one. This line rules that out.
    EXPECT_FALSE(text.contains("0532013000")) << "the sender's account number as the file's sheet text and the forms print it";
}

// The same actions are looked at twice, with a printer and without one, so the second look proves
// a change and not just a state the window began with.
TEST_F(PrintWindowTest, NoPrinterNoPrintActions)
{
    // A printer service with nothing to offer: its list of names is empty and no name can be
    // selected.
    class NoPrinters final : public ICurrentPrinter
    {
    public:
        QStringList PrinterNames() const override { return {}; }
        QString SelectedName() const override { return {}; }
        bool Select(const QString&) override { return false; }
        TPrinterOrientation Orientation() const override { return TPrinterOrientation::poPortrait; }
        void SetOrientation(TPrinterOrientation) override {}
    } none;
    AddBooking({{"EmpfaengerName", "Anna"}});
    Show();
    for (const char* name : {"DruckListe", "FilePrintSetup1"})
        EXPECT_TRUE(form->Prints().Action(name)->isEnabled()) << name;
    EXPECT_TRUE(form->Action("ActionPrinting")->isEnabled());
    // The guard is declared after none and so is destroyed before it, which means that the object
    // is still alive for as long as the guard refers to it.
    const CurrentPrinterGuard guard(none);
    // The actions do not follow the printer service at once; their state is worked out anew by
    // this call.
    form->UpdateActions();
    for (const char* name : {"DruckListe", "FilePrintSetup1"})
        EXPECT_FALSE(form->Prints().Action(name)->isEnabled()) << name;
    EXPECT_FALSE(form->Action("ActionPrinting")->isEnabled());
}

// The print dialog is replaced by a function that changes the printer and returns true, as if the
// user had confirmed. The PDF format must come back as the printer name "PDF-Datei", the page
// orientation as the option of the same meaning.
TEST_F(PrintWindowTest, PrinterSetUpMakesTheChosenPrinterCurrent)
{
    Show();
    PrintDialogGuard dialog([](QPrinter& printer, QWidget*) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setPageOrientation(QPageLayout::Landscape);
        return true;
    });
    form->Prints().Action("FilePrintSetup1")->trigger();
    EXPECT_EQ(GlobalOptions().PrinterName(), "PDF-Datei");
    EXPECT_EQ(GlobalOptions().PrinterOrientation(), TPrinterOrientation::poLandscape);
    // The orientation sits in the global options, so it is set back to portrait instead of being
    // left changed.
    GlobalOptions().SetPrinterOrientation(TPrinterOrientation::poPortrait);
}

/// A command that walks the open bookings (its checks, its dialog's dates, its print), and
/// what it shows first, which the user cancels.
struct WalkingCommandCase
{
    int key;            // with Ctrl; 0: the action
    const char* action; // "" for a key
    const char* window; // the modal window it opens, closed at once; "" for none
    const char* message; // a message of the dialog service, answered No or OK; "" for none
    const char* why;
};

void PrintTo(const WalkingCommandCase& c, std::ostream* os)
{
    *os << c.why;
}

// Built on PrintWindowTest because some of the commands print; its guard keeps them away from real
// printers.
class WalkingCommandTest : public PrintWindowTest, public ::testing::WithParamInterface<WalkingCommandCase>
{
};

// The commands step through the open bookings for their own purposes, while the window shows one
// of them. Whatever a command does before the user cancels it, the window must end on the booking
// where it stood, Carl, the third of five.
TEST_P(WalkingCommandTest, TheCurrentBookingStaysTheUsersOwn)
{
    const WalkingCommandCase& c = GetParam();
    GlobalOptions().DebitAsSEPADebit = true;
    AddBooking({{"EmpfaengerName", "Anna"}, {"EmpfaengerKtoNr", "532013000"}, {"EmpfaengerBLZ", "37040044"}});
    AddBooking({{"EmpfaengerName", "Bruno"}, {"EmpfaengerKtoNr", "DE89370400440532013000"}, {"EmpfaengerBLZ", "COBADEFFXXX"},
                {"Lastschrift", 1}, {"Zahlungsschluessel", "05000"}, {"SEPAMandateReference", "M-42"},
                {"SEPAMandateDate", "2026-01-02 00:00:00"}});
    // The bookings around Carl differ in kind and date: Bruno is a direct debit, and Dora is dated
    // ten days earlier. Carl himself has the latest date given here, so a command looking for the
    // earliest one has to leave him.
    const int carl = AddBooking({{"EmpfaengerName", "Carl"}, {"EmpfaengerKtoNr", "532013000"}, {"EmpfaengerBLZ", "37040044"},
                                 {"Datum", "2026-01-20 00:00:00"}});
    AddBooking({{"EmpfaengerName", "Dora"}, {"Datum", "2026-01-10 00:00:00"}});
    AddBooking({{"EmpfaengerName", "Emil"}});
    Show();
    form->Action("BuchungenNext")->trigger();
    form->Action("BuchungenNext")->trigger();
    const auto status = [this] { return form->findChild<QLabel*>("StatusPanel2")->text(); };
    // The starting point is checked first. If the two steps forward had led elsewhere, the
    // comparisons at the end would mean nothing.
    ASSERT_EQ(host->Bookings().FieldByName("ID").AsInteger(), carl);
    ASSERT_EQ(status(), "Buchung Nr. 3 von 5");
    QString opened;
    if (*c.window)
        modals.Then([&opened](QWidget& window) {
            opened = window.windowTitle();
            window.close();
        });
    if (*c.message)
        dialogs.Expect(TDialogKind::MessageDialog, QString::fromUtf8(c.message), mrNo);

    // A row names either a key or an action. The key is 0 in rows that name an action, and Press
    // is then left out.
    if (c.key)
        Press(c.key);
    else
        form->Action(c.action)->trigger();

    // Rows that expect a message have an empty window name. As opened then stays empty too, the
    // same line also checks that no window was opened through the queued step.
    EXPECT_EQ(opened, QString::fromUtf8(c.window));
    // The position is checked in three places, since they could come apart: the data set, the name
    // edit and the status bar. The name is compared in capitals so that its spelling in the edit
    // does not matter.
    EXPECT_EQ(host->Bookings().FieldByName("ID").AsInteger(), carl);
    EXPECT_EQ(form->findChild<QLineEdit*>("edt_empname")->text().toUpper(), "CARL");
    EXPECT_EQ(status(), "Buchung Nr. 3 von 5");
}

// In the first row a direct debit is open but not current: Ctrl+P must go by Carl, a transfer, and
// open the dialog for transfer forms.
const WalkingCommandCase kWalkingCommands[] = {
    {Qt::Key_P, "", "Überweisungen drucken", "", "transfer forms for a transfer, not the mandate of the open debit"},
    {Qt::Key_S, "", "DTAUS-Datei erstellen", "", "a DTAUS file"},
    {Qt::Key_W, "", "SEPA-Datei erstellen", "", "a SEPA file"},
    {Qt::Key_H, "", "", "nicht für die Nutzung von Online-Banking eingerichtet", "sending in DTAUS format"},
    {0, "ActionSendSEPA", "", "nicht für die Nutzung von Online-Banking eingerichtet", "sending in SEPA format"},
    {0, "ReSave", "", "Es sind keine Buchungen vorhanden", "writing a file again"},
    {Qt::Key_L, "", "Auswahl des Speichervorgangs", "", "the list of a run"},
};

INSTANTIATE_TEST_SUITE_P(Commands, WalkingCommandTest, ::testing::ValuesIn(kWalkingCommands), NamedByWhy());

/// Writes processed bookings of one run directly, as an earlier export left them.
class ReSaveTest : public PaymentWindowTest
{
protected:
    // Starts from a closed DTA-Datei booking of 10 January, 09:30:12, and lets the test's values
    // replace these. Two bookings added without an Erstelldatum therefore belong to the same run.
    int AddRunBooking(const QVariantMap& values)
    {
        QVariantMap run{{"Offen", 0}, {"Ausfuehrungsart", "DTA-Datei"}, {"Erstelldatum", "2026-01-10 09:30:12"},
                        {"EmpfaengerKtoNr", "532013000"}, {"EmpfaengerBLZ", "37040044"}};
        // insert overwrites a value already present under the same key, so what the test passes
        // wins over the defaults above.
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            run.insert(it.key(), it.value());
        return AddBooking(run);
    }
    /// Chooses the list entry whose caption contains Fragment.
    void ChooseRun(const QString& fragment)
    {
        // The step runs when the dialog opens, long after this method has returned, so fragment is
        // captured by value. The captions of all entries are collected before one is chosen.
        modals.Then([this, fragment](QWidget& dialog) {
            auto* list = dialog.findChild<QListWidget*>("lsb_listdruck");
            for (int row = 0; row < list->count(); ++row)
                runs << list->item(row)->text();
            const QList<QListWidgetItem*> found = list->findItems(fragment, Qt::MatchContains);
            ASSERT_FALSE(found.isEmpty()) << fragment.toStdString();
            // Several entries may contain the fragment; the first of them is taken. A test must
            // pass enough of the caption to tell its runs apart.
            list->setCurrentItem(found.first());
            dialog.findChild<QPushButton*>("btn_ok")->click();
        });
    }
    QStringList runs;
};

/// The payees of a DTAUS file, as the DTAUS reader reads them.
QStringList DtausPayees(const QString& path)
{
    // Reads the file back through the program's own import and collects the first argument of each
    // callback, the payee's name. The list is captured by reference, which is enough because the
    // import runs before this function returns.
    TQevDTA reader;
    QStringList names;
    const QFileInfo file(path);
    // The reader takes the folder and the file name separately, so the path is split first.
    reader.SetPath(file.absolutePath());
    reader.FileName = file.fileName();
    reader.OnExtendedDTAImport = [&names](const QString& name, qint64, qint64, double, const QString&, qint64, qint64,
                                          const QStringList&, bool, const QString&) { names << name; };
    // Comes after path, file name and callback are set, and before Import, which does the reading.
    reader.PrepareImport();
    reader.Import();
    return names;
}

// The two runs were written in the same minute, 28 seconds apart: transfers at 09:30:12 and a
// debit at 09:30:40. They can be told apart by the seconds alone, and the file written again must
// hold just the two transfers.
TEST_F(ReSaveTest, ATransferRunOfTheSameMinuteAsADebitRunIsWrittenWithoutTheDebits)
{
    GlobalOptions().AnzZettel = 0;
    AddRunBooking({{"EmpfaengerName", "Anna"}, {"Betrag", 10.0}});
    AddRunBooking({{"EmpfaengerName", "Bernd"}, {"Betrag", 20.0}});
    const int debit = AddRunBooking({{"EmpfaengerName", "Dora"}, {"Lastschrift", 1}, {"Zahlungsschluessel", "05000"},
                                     {"Erstelldatum", "2026-01-10 09:30:40"}});
    AddBooking({{"EmpfaengerName", "Offen"}});
    Show();
    ChooseRun("09:30:12");
    form->Payments().Action("ReSave")->trigger();
    // Two entries for three bookings: Anna and Bernd share one time and form one run. The newer
    // run stands first.
    EXPECT_EQ(runs, QStringList({"10.01.2026 09:30:40 (DTA-Datei)", "10.01.2026 09:30:12 (DTA-Datei)"}));
    QStringList payees = DtausPayees(GlobalOptions().DTAPath + "DTAUS0.TXT");
    // Sorted because the order of the payees in the file is not what this test is about.
    payees.sort();
    EXPECT_EQ(payees, QStringList({"ANNA", "BERND"}));
    // Writing another run again must not open this booking.
    EXPECT_EQ(Column(debit, "Offen").toInt(), 0);
    EXPECT_EQ(SidebarRows().size(), 1) << "the open booking is still listed";
}

// The booking carries an IBAN and the mark "SEPA-Datei", so the run must come out as a SEPA file
// under its usual name and not as DTAUS.
TEST_F(ReSaveTest, ASepaRunIsWrittenAgainAsAValidFile)
{
    AddRunBooking({{"EmpfaengerName", "Anna"}, {"EmpfaengerKtoNr", "DE89370400440532013000"}, {"EmpfaengerBLZ", "COBADEFFXXX"},
                   {"Ausfuehrungsart", "SEPA-Datei"}});
    Show();
    // The kind of file is part of the caption, and with a single run it is enough to find the
    // entry.
    ChooseRun("SEPA-Datei");
    form->Payments().Action("ReSave")->trigger();
    const QByteArray xml = Read(GlobalOptions().DTAPath + "sepa.xml");
    ASSERT_FALSE(xml.isEmpty());
    EXPECT_EQ(SepaSchemaErrors(xml), "");
    EXPECT_TRUE(xml.contains("<Nm>ANNA</Nm>")) << xml.toStdString();
}

// The one booking is still open, so there is no run to choose. The message takes the place of the
// dialog, and no ChooseRun is queued.
TEST_F(ReSaveTest, AnAccountThatNeverExportedSaysSo)
{
    AddBooking({{"EmpfaengerName", "Offen"}});
    dialogs.Expect(TDialogKind::MessageDialog,
                   "Es sind keine Buchungen vorhanden, die von diesem Konto aus als Datei exportiert wurden.", mrOk);
    Show();
    form->Payments().Action("ReSave")->trigger();
}

} // namespace
