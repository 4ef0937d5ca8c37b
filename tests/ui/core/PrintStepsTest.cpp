// The window's print steps without a window: the booking list, transfer forms and debit
// forms over a database made from the built template, the dialogs answered by a script
// and every print rendered into a PDF file whose text the tests read.

#include "ui/core/Printing.h"

#include "payments/QevDTA.h"
#include "payments/VelmoOptions.h"
#include "platform/clock/Clock.h"
#include "platform/db/Command.h"
#include "platform/db/Connection.h"
#include "platform/printing/CurrentPrinter.h"
#include "platform/rtl/Application.h"
#include "storage/Velmo.Export.h"
#include "storage/VelmoDBUtils.h"
#include "ui/core/ListPrintSelection.h"
#include "ui/core/MainDataAutomationHost.h"
#include "ui/core/MainDataHost.h"
#include "ui/core/OpenBookingsSelection.h"
#include "ui/core/PaymentChecks.h"
#include "ui/core/ProgramStart.h"

#include "FixtureBanking.h"

#include "support/BookingRows.h"
#include "support/CaseName.h"
#include "support/QtPrinters.h"
#include "support/ReportPdf.h"
#include "support/ScriptedDialogPresenter.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

/// Prints into PDF files and keeps what each job was.
class PdfOutput final : public IReportOutput
{
public:
    // Renders at once and keeps the extracted text, so tests can check a job after later ones have
    // been printed. The job is recorded before the answer is returned; a print that reports false
    // therefore still appears in Jobs.
    bool Print(Report& report, const QString& printerName, int copies) override
    {
        // Numbered from the jobs so far: the first file is job1.pdf, the next job2.pdf, so none
        // overwrites another.
        const QString path = m_dir.filePath(QStringLiteral("job%1.pdf").arg(Jobs.size() + 1));
        std::vector<ReportOverflow> overflows;
        RenderToPdf(report, path, &overflows);
        Jobs.push_back({QFileInfo(report.FileName()).fileName(), printerName, copies, PdfText(path), path, overflows});
        if (WhilePrinting)
            WhilePrinting();
        return Answer;
    }
    // Print fills this by position, so the order of the members must match the order there.
    // Template is the bare file name without its folder.
    struct Job
    {
        QString Template, Printer;
        int Copies;
        QString Text, Path;
        std::vector<ReportOverflow> Overflows;
    };
    std::vector<Job> Jobs;
    // False plays a cancelled print. Tests also use it to keep transfers open, so that the same
    // booking can be printed again with other options.
    bool Answer = true;
    std::function<void()> WhilePrinting;

private:
    // Removes its folder when destroyed, so a job's Path is valid only while this object lives.
    QTemporaryDir m_dir;
};

/// Answers the list selection and the open-bookings dialog as a user would.
class ScriptedPrintDialogs final : public IPrintDialogs
{
public:
    explicit ScriptedPrintDialogs(Connection& db) : m_db(db) {}

    // The captions are noted before the decision, so Shown tells what was offered even if the
    // dialog is then cancelled. A negative RunEntry cancels and leaves the target untouched;
    // otherwise it is the index of the chosen entry.
    bool ChooseRun(TListPrintSelection& selection, DataSet& target) override
    {
        for (const TListPrintSelection::Entry& entry : selection.Entries())
            Shown << entry.Caption;
        if (RunEntry < 0)
            return false;
        selection.Choose(RunEntry, OnlyFirstPurpose, target);
        return true;
    }
    // Counts the call before it can be refused. When accepted, it builds a forms selection from
    // the database, hands its data to the print callback and returns true whatever that callback
    // did. The selection is local, so its data must be used within the callback.
    bool ChooseTransfers(bool& allOpen, const std::function<void(DataSet&)>& print) override
    {
        ++TransferDialogs;
        if (!AcceptTransfers)
            return false;
        TOpenBookingsSelection selection(m_db);
        selection.SetPrintFormsMode(true);
        selection.ApplySelection();
        // As the dialog does on every OK: a booking printed swapped before may print unswapped now.
        selection.SetPrintOptions(Swap);
        selection.FinishSelection();
        allOpen = true;
        print(selection.Data());
        return true;
    }

    // The defaults play a user who takes the first entry and confirms everything; a test changes
    // just the answer it is about.
    int RunEntry = 0;
    bool OnlyFirstPurpose = false;
    bool AcceptTransfers = true;
    bool Swap = false;
    int TransferDialogs = 0;
    QStringList Shown;

private:
    Connection& m_db;
};

QString NewFolder(const QString& name)
{
    // The UUID keeps folders of the same name apart, so each test gets a database folder of its
    // own. In Id128 form it is 32 hex digits without braces or hyphens.
    const QString folder = TestEnvironment::Root() + u'/' + name + u'-' + QUuid::createUuid().toString(QUuid::Id128);
    QDir().mkpath(folder);
    return folder;
}

/// One fake printer list that tests may empty.
class FakePrinters final : public ICurrentPrinter
{
public:
    QStringList PrinterNames() const override { return Names; }
    // value(0) gives an empty string when a test has cleared the list, where plain indexing would
    // fail.
    QString SelectedName() const override { return Names.value(0); }
    bool Select(const QString&) override { return true; }
    TPrinterOrientation Orientation() const override { return TPrinterOrientation::poPortrait; }
    void SetOrientation(TPrinterOrientation) override {}
    QStringList Names{QStringLiteral("Büro")};
};

// Each test gets a new database with one account of known values and no bookings of its own yet.
// Tests add bookings, set options and dialog answers, call a print step with Context() and then
// look at the recorded jobs and the database.
class PrintStepsTest : public ::testing::Test
{
protected:
    PrintStepsTest()
    {
        // Needed before the first print: templates are looked up through this variable, as the
        // test of a missing template shows by pointing it to an empty folder.
        qputenv("VELMO_RESOURCES_DIR", QByteArray(VELMO_FIXTURES_DIR) + "/../../resources");
        TDatabaseUpdater::SetTemplateFolder(QFileInfo(QStringLiteral(VELMO_BUILT_TEMPLATE)).absolutePath());
        const QString folder = NewFolder(QStringLiteral("db"));
        EXPECT_TRUE(TDatabaseUpdater::CreateDatabaseFromTemplate(folder));
        TGlobalOptions& options = GlobalOptions();
        // ConnectToDatabase takes no path, so the folder has to be in the options before it is
        // called at the end.
        options.DBPath = folder;
        options.KontoAktuell = QStringLiteral("Privat");
        options.ShowAllBuchungen = true;
        // A separate connection writes the account and is closed again before the host connects,
        // so the host finds the row in place from the start.
        Connection setup;
        setup.Open(folder + QStringLiteral("/velmo.mdb"));
        Command(setup, QStringLiteral("INSERT INTO Kontos (Nr, Konto, Auftraggeber, KontoNr, BLZ, Kreditinstitut, HBCITyp, "
                                      "DefaultType, PAINVersionTransaction, SEPACreditorID, Address) VALUES (2, 'Privat', "
                                      "'Paula Privat', '0532013000', '37040044', 'Commerzbank', 0, 0, 3, "
                                      "'DE98ZZZ09999999999', 'Hauptstr. 1, 50667 Köln')"))
            .Exec();
        setup.Close();
        host.ConnectToDatabase();
    }
    // The template folder and the environment variable belong to the whole process and would
    // otherwise carry over into later tests.
    ~PrintStepsTest() override
    {
        TDatabaseUpdater::SetTemplateFolder({});
        qunsetenv("VELMO_RESOURCES_DIR");
    }

    /// An open credit transfer of Privat in national form unless Values say otherwise; its ID.
    int AddBooking(const QVariantMap& values)
    {
        // These defaults are what the expected texts in the tests refer to: 1234.5 is printed as
        // 1.234,50, and Vwz2 with "Kunde 4711" shows whether a second purpose line was printed.
        const QVariantMap row{{"KontoID", "Privat"},         {"EmpfaengerName", "Anna Alt"},
                              {"EmpfaengerKtoNr", "532013000"}, {"EmpfaengerBLZ", "37040044"},
                              {"Betrag", 1234.5},            {"Vwz1", "Rechnung 1"},
                              {"Vwz2", "Kunde 4711"},        {"Datum", "2026-01-15 00:00:00"},
                              {"Lastschrift", 0},            {"Zahlungsschluessel", "51000"},
                              {"Offen", 1}};
        const int id = InsertBooking(host.Database(), row, values);
        // The row was inserted directly into the database; reopening lets the host's own data set
        // see it.
        host.BuchungenReopen();
        return id;
    }
    // Reads from the database and not from the host's data set, so a mark counts only if it was
    // stored. The column name is put into the text because SQL parameters can stand for values,
    // not for names.
    QVariant Column(int id, const QString& column)
    {
        Command read(host.Database(), QStringLiteral("SELECT %1 FROM Buchungen WHERE ID = :id").arg(column));
        read.Bind(QStringLiteral("id"), id);
        return read.QuerySingleValue();
    }
    bool IsOpen(int id) { return Column(id, QStringLiteral("Offen")).toInt() == 1; }
    // Built anew for each call from references to the members. The check box is passed as a
    // function, so the value of multiMandate counts at the moment the print step asks for it.
    TPrintContext Context() { return {host, automation, checks, dialogs, [this] { return multiMandate; }}; }

    /// The program's options, before the data host reads them.
    struct MainOptions
    {
        // As the first data member this is built before the host and destroyed after it, so the
        // options exist for the host's whole life.
        MainOptions() { InitializeMain(); }
        ~MainOptions()
        {
            DiscardMainOptions();
            Application().Reset();
        }
    } mainOptions;
    // The same day as the default booking date, so results do not depend on when the tests are
    // run.
    ManualClock clock{QDateTime(QDate(2026, 1, 15), QTime(10, 0))};
    ClockGuard clockGuard{clock};
    ScriptedDialogPresenter messages;
    FakePrinters printers;
    CurrentPrinterGuard printerGuard{printers};
    TMainWindowServices windowServices;
    // From here on the order of declaration matters: the automation host needs this host, the
    // checks need the automation host and the services, and the services need clipboard, folders
    // and mailer.
    TMainDataHost host{windowServices};
    TMainDataAutomationHost automation{host};
    struct NoClipboard final : IClipboard
    {
        void SetText(const QString&) override {}
    } clipboard;
    TCancelledFolderChooser folders;
    TXdgEmailMailer mailer;
    TAutomationServices services{clipboard, folders, mailer};
    TPaymentChecks checks{automation, services};
    // Takes a reference to the connection object before the constructor body has connected it; by
    // the time a dialog uses it, it is open.
    ScriptedPrintDialogs dialogs{host.Database()};
    bool multiMandate = false;
    PdfOutput output;
    TPrinting printing{output};
};

TEST_F(PrintStepsTest, TheListOfAllOpenBookingsShowsNamesAmountsAndTheSum)
{
    AddBooking({});
    AddBooking({{"EmpfaengerName", "Bernd Bau"}, {"Betrag", 0.5}});
    // The sum is part of the check: 1.234,50 and 0,50 must give 1.235,00, and all three stand in
    // German notation in the text.
    printing.DruckListe(Context());
    ASSERT_EQ(output.Jobs.size(), 1u);
    // With no earlier runs in the new database there is one list to offer, and entry 0 is chosen.
    EXPECT_EQ(dialogs.Shown, QStringList{"Alle offenen Buchungen"});
    const QString& text = output.Jobs[0].Text;
    EXPECT_EQ(output.Jobs[0].Template, "Liste.fr3");
    for (const char* expected : {"Anna Alt", "Bernd Bau", "1.234,50", "0,50", "1.235,00", "Kunde 4711", "Paula Privat"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
}

TEST_F(PrintStepsTest, OnlyTheFirstPurposeLineWhenAsked)
{
    AddBooking({});
    dialogs.OnlyFirstPurpose = true;
    printing.DruckListe(Context());
    ASSERT_EQ(output.Jobs.size(), 1u);
    EXPECT_TRUE(output.Jobs[0].Text.contains("Rechnung 1"));
    EXPECT_FALSE(output.Jobs[0].Text.contains("Kunde 4711"));
}

TEST_F(PrintStepsTest, TheBookingBeingEditedIsStoredFirstEvenWhenTheSelectionIsCancelled)
{
    AddBooking({});
    int stored = 0;
    // Stands in for the window's saving step. It counts the calls and returns true, so printing
    // may go on; the silent flag must be set each time.
    automation.OnPostTransaction = [&](bool silent) {
        EXPECT_TRUE(silent);
        ++stored;
        return true;
    };
    // Cancels in the selection dialog. The count of 1 below shows that saving happens before the
    // dialog and not after its confirmation.
    dialogs.RunEntry = -1;
    printing.DruckListe(Context());
    EXPECT_EQ(stored, 1);
    EXPECT_TRUE(output.Jobs.empty());
}

TEST_F(PrintStepsTest, AnAccountWithoutBookingsSaysSo)
{
    // The fragment lets the script recognise the dialog; the full wording is compared afterwards.
    messages.Expect(TDialogKind::MessageDialog, "keine Buchungen", mrOk);
    printing.DruckListe(Context());
    ASSERT_EQ(messages.Requests().size(), 1u);
    EXPECT_EQ(messages.Requests()[0].Text, "Es sind noch keine Buchungen in diesem Konto vorhanden.");
    EXPECT_TRUE(output.Jobs.empty());
}

TEST_F(PrintStepsTest, PrintedTransferFormsAreExecutedAsPrintoutsAndForeignAccountsStayOpen)
{
    const int anna = AddBooking({});
    const int bernd = AddBooking({{"EmpfaengerName", "Bernd Bau"}, {"Betrag", 20.0}});
    // A French IBAN has no German account number and bank code to put on the form. The booking is
    // to be left out and stay open while the other two go into a single job.
    const int foreign = AddBooking({{"EmpfaengerName", "Claire Paris"}, {"EmpfaengerKtoNr", "FR1420041010050500013M02606"},
                                    {"EmpfaengerBLZ", "PSSTFRPPPAR"}});
    printing.ActionPrinting(Context());
    ASSERT_EQ(output.Jobs.size(), 1u);
    EXPECT_EQ(output.Jobs[0].Template, "ZweckformWiso.fr3") << "FormTyp 1";
    const QString& text = output.Jobs[0].Text;
    for (const char* expected : {"Anna Alt", "Bernd Bau", "532013000", "37040044", "1.234,50", "Paula Privat", "Commerzbank",
                                 "Rechnung 1", "Kunde 4711"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains("Claire"));
    for (int id : {anna, bernd}) {
        EXPECT_FALSE(IsOpen(id)) << id;
        EXPECT_EQ(Column(id, "Ausfuehrungsart").toString(), "Ausdruck") << id;
    }
    EXPECT_TRUE(IsOpen(foreign));
}

TEST_F(PrintStepsTest, AccountNumbersPrintInOneFormWhetherFromAnIBANOrStored)
{
    // Two spellings of one account number: inside an IBAN and stored with a leading zero. Both
    // must come out as 532013000.
    AddBooking({{"EmpfaengerName", "Iris Iban"}, {"EmpfaengerKtoNr", "DE89370400440532013000"}, {"EmpfaengerBLZ", "COBADEFFXXX"}});
    AddBooking({{"EmpfaengerName", "Nora Null"}, {"EmpfaengerKtoNr", "0532013000"}});
    GlobalOptions().FormTyp = 0;
    printing.ActionPrinting(Context());
    ASSERT_EQ(output.Jobs.size(), 1u);
    const QString& text = output.Jobs[0].Text;
    // This also rules out a printed IBAN, since DE89370400440532013000 ends with these ten digits.
    EXPECT_FALSE(text.contains("0532013000")) << text.toStdString();
    EXPECT_EQ(text.count("532013000"), 4) << "both payees and the sender twice";
}

TEST_F(PrintStepsTest, ASwappedFormPrintsTheSendersBankNamedByItsBankCode)
{
    // Swapped, the booking's payee is the form's sender: the bank of 10000000, the account's is 37040044.
    AddBooking({{"EmpfaengerName", "Anna Alt"}, {"EmpfaengerKtoNr", "4711"}, {"EmpfaengerBLZ", "10000000"}});
    dialogs.Swap = true;
    // The refused print leaves the booking open, so one booking serves the four forms in turn.
    output.Answer = false;
    // Type 2 is left out because it uses the same template as type 1.
    for (const int formTyp : {0, 1, 3, 4}) {
        GlobalOptions().FormTyp = formTyp;
        printing.PrintTransferForms(Context());
        ASSERT_FALSE(output.Jobs.empty());
        const QString& text = output.Jobs.back().Text;
        SCOPED_TRACE(output.Jobs.back().Template.toStdString() + "\n" + text.toStdString());
        EXPECT_TRUE(text.contains("Bundesbank")) << "the sender's bank";
    }
}

TEST_F(PrintStepsTest, TheFormTypeChoosesTheTemplate)
{
    AddBooking({});
    output.Answer = false;
    // Five form types share four templates, since 1 and 2 lead to the same file.
    const std::pair<int, const char*> forms[] = {
        {0, "Endlos.fr3"}, {1, "ZweckformWiso.fr3"}, {2, "ZweckformWiso.fr3"}, {3, "Quicken.fr3"}, {4, "Lexware.fr3"}};
    for (const auto& [formTyp, file] : forms) {
        GlobalOptions().FormTyp = formTyp;
        printing.ActionPrinting(Context());
        EXPECT_EQ(output.Jobs.back().Template, file) << formTyp;
    }
}

TEST_F(PrintStepsTest, WithoutDruckAtgTheSenderFieldsOfBothHalvesAreHidden)
{
    AddBooking({});
    GlobalOptions().DruckAtg = false;
    printing.ActionPrinting(Context());
    ASSERT_EQ(output.Jobs.size(), 1u);
    const QString& text = output.Jobs[0].Text;
    EXPECT_FALSE(text.contains("Paula Privat")) << text.toStdString();
    EXPECT_FALSE(text.contains("0532013000"));
    // The payee must still appear on both parts of the form, which shows that just the sender was
    // hidden and not a whole half.
    EXPECT_EQ(text.count("Anna Alt"), 2) << "both halves";
}

TEST_F(PrintStepsTest, ACancelledPrintOrDialogMarksNothing)
{
    const int anna = AddBooking({});
    output.Answer = false;
    // Two ways to break off: here the form is rendered but the printer reports failure, below the
    // dialog itself is refused. The second adds no job, so the count stays at 1 while the dialog
    // count reaches 2.
    printing.ActionPrinting(Context());
    EXPECT_EQ(output.Jobs.size(), 1u);
    dialogs.AcceptTransfers = false;
    printing.ActionPrinting(Context());
    EXPECT_EQ(output.Jobs.size(), 1u);
    EXPECT_EQ(dialogs.TransferDialogs, 2);
    EXPECT_TRUE(IsOpen(anna));
}

TEST_F(PrintStepsTest, AMissingTemplateSaysSoAndMarksNothing)
{
    const int anna = AddBooking({});
    QTemporaryDir empty;
    qputenv("VELMO_RESOURCES_DIR", empty.path().toUtf8());
    // With the variable pointing to an empty folder, a copy left at the path GetTemplate returns
    // could still be loaded, so it is deleted as well.
    QFile::remove(TGlobalOptions::GetTemplate(QStringLiteral("ZweckformWiso.fr3")));
    messages.Expect(TDialogKind::MessageDialog, "Vorlage", mrOk);
    printing.ActionPrinting(Context());
    EXPECT_TRUE(output.Jobs.empty());
    ASSERT_EQ(messages.Requests().size(), 1u);
    EXPECT_EQ(messages.Requests()[0].Text,
              "Die Vorlage konnte nicht korrekt geladen werden. Bitte installieren Sie die Anwendung erneut.");
    EXPECT_TRUE(IsOpen(anna));
}

// Three switches give eight combinations, each with a template of its own. Title is a text that
// must appear on the printed form.
struct DebitFormCase
{
    bool DebitOrder, Sepa, Receipt;
    const char* Template;
    const char* Title;
};

class DebitFormTest : public PrintStepsTest, public ::testing::WithParamInterface<DebitFormCase>
{
};

// ActionPrinting is called as for transfers; the current booking being a debit leads it to a
// mandate form instead. Exactly one job must result, from the template that the three switches
// select.
TEST_P(DebitFormTest, TheOptionsChooseTheFormAndTheBookingStaysOpen)
{
    const DebitFormCase& c = GetParam();
    TGlobalOptions& options = GlobalOptions();
    options.LastschriftAlsAAuftrag = c.DebitOrder;
    options.DebitAsSEPADebit = c.Sepa;
    options.BonDrucker = c.Receipt;
    options.BonDruckerName = QStringLiteral("Bon");
    multiMandate = true;
    const int debit = AddBooking({{"EmpfaengerName", "Dora Debit"}, {"Lastschrift", 1}, {"Zahlungsschluessel", "05000"},
                                  {"SEPAMandateReference", "M-77"}, {"SEPAMandateDate", "2026-01-02 00:00:00"}});
    printing.ActionPrinting(Context());
    ASSERT_EQ(output.Jobs.size(), 1u);
    const PdfOutput::Job& job = output.Jobs[0];
    EXPECT_EQ(job.Template, c.Template);
    // "Büro" comes from the fake printer list, where the first name counts as the default.
    EXPECT_EQ(job.Printer, c.Receipt ? "Bon" : "Büro") << "the receipt printer, else the default";
    EXPECT_TRUE(job.Text.contains(QString::fromUtf8(c.Title))) << job.Text.toStdString();
    EXPECT_TRUE(job.Text.contains("Dora Debit"));
    EXPECT_TRUE(job.Text.contains("Paula Privat"));
    if (c.Sepa) {
        EXPECT_TRUE(job.Text.contains("M-77"));
        EXPECT_TRUE(job.Text.contains("DE98ZZZ09999999999"));
        // The booking stores just 532013000 and 37040044, so the form has to work out the IBAN:
        // DE89, the bank code, then the account number padded to 0532013000.
        EXPECT_TRUE(job.Text.contains("DE89370400440532013000")) << "the IBAN";
        // The report stays loaded after printing, so the check mark can be read from the object
        // itself; it could not be found in the extracted text.
        EXPECT_TRUE(printing.frxReport().FindObject(QStringLiteral("MultiMandate"))->Checked);
    } else {
        EXPECT_TRUE(job.Text.contains("532013000"));
    }
    // A debit form asks for permission to collect and is no execution, so unlike a transfer form
    // it must not mark the booking.
    EXPECT_TRUE(IsOpen(debit));
}

// Covers the eight combinations of the three switches. The template names differ from one another,
// which gives each case a unique test name.
INSTANTIATE_TEST_SUITE_P(
    EightForms, DebitFormTest,
    ::testing::Values(DebitFormCase{false, true, true, "SepaMandatBasisBon.fr3", "SEPA-Lastschriftmandat"},
                      DebitFormCase{false, true, false, "SepaMandatBasis.fr3", "SEPA-Lastschriftmandat"},
                      DebitFormCase{false, false, true, "EinzugsermaechtigungBon.fr3", "Einzugsermächtigung"},
                      DebitFormCase{false, false, false, "Einzugsermaechtigung.fr3", "Einzugsermächtigung"},
                      DebitFormCase{true, true, true, "SepaMandatFirmenBon.fr3", "SEPA-Firmenlastschrift-Mandat"},
                      DebitFormCase{true, true, false, "SepaMandatFirmen.fr3", "SEPA-Firmenlastschrift-Mandat"},
                      DebitFormCase{true, false, true, "AbbuchungsauftragBon.fr3", "Abbuchungsauftrag"},
                      DebitFormCase{true, false, false, "Abbuchungsauftrag.fr3", "Abbuchungsauftrag"}),
                         [](const auto& info) { return CaseName(info.param.Template); });

TEST_F(PrintStepsTest, TheMultiMandateMarkFollowsTheCheckBox)
{
    GlobalOptions().DebitAsSEPADebit = true;
    AddBooking({{"Lastschrift", 1}, {"Zahlungsschluessel", "05000"}, {"SEPAMandateReference", "M-1"}});
    // True comes first, so the second pass also shows that a mark set for one print is cleared
    // again for the next.
    for (const bool recurring : {true, false}) {
        multiMandate = recurring;
        printing.ActionPrinting(Context());
        EXPECT_EQ(printing.frxReport().FindObject(QStringLiteral("MultiMandate"))->Checked, recurring);
    }
}

TEST_F(PrintStepsTest, ADebitFormNeedsAPrinterNamed)
{
    AddBooking({{"Lastschrift", 1}, {"Zahlungsschluessel", "05000"}});
    GlobalOptions().BonDrucker = true;
    GlobalOptions().BonDruckerName.clear();
    messages.Expect(TDialogKind::MessageDialog, "Bondrucker", mrOk);
    printing.ActionPrinting(Context());
    GlobalOptions().BonDrucker = false;
    // With the receipt printer switched off the default one is needed, and an empty list has none.
    // Both failures must end in their own message and without a job.
    printers.Names.clear();
    messages.Expect(TDialogKind::MessageDialog, "Standarddrucker", mrOk);
    printing.PrintDebitForm(Context());
    ASSERT_EQ(messages.Requests().size(), 2u);
    EXPECT_EQ(messages.Requests()[0].Text, "Es ist kein Bondrucker ausgewählt. Bitte überprüfen Sie die entsprechende Einstellung.");
    EXPECT_EQ(messages.Requests()[1].Text,
              "Es ist kein Standarddrucker ausgewählt. Bitte überprüfen Sie die entsprechende Einstellung.");
    EXPECT_TRUE(output.Jobs.empty());
}

TEST_F(PrintStepsTest, NoPrinterNoPrintActions)
{
    AddBooking({});
    // Forms can be printed when a printer exists and the caller's own condition holds. Either one
    // missing is enough to switch them off, as the calls below show.
    EXPECT_TRUE(TPrinting::PrintersAvailable());
    EXPECT_TRUE(TPrinting::FormPrintingEnabled(true));
    EXPECT_FALSE(TPrinting::FormPrintingEnabled(false));
    printers.Names.clear();
    EXPECT_FALSE(TPrinting::PrintersAvailable());
    EXPECT_FALSE(TPrinting::FormPrintingEnabled(true));
}

/// The longest values the printed fields hold, of wide letters.
const QString kLongestName = QStringLiteral("MAXIMILIANE WOLFGANG MÜLLER");
// 27 characters, as many as the longest name above.
const QString kLongestPurpose = QStringLiteral("WARENLIEFERUNG VOM 31.12.26");
// 34 characters, the greatest length an IBAN can have.
const QString kLongestIBAN = QStringLiteral("MT84MALT011000012345MTLCAST001SMMM");
constexpr double kLongestAmount = 999999999.99;
/// As long again, of the widest capitals and without a blank to break a line at.
const QString kWideName = QStringLiteral("MW").repeated(14).left(27);
// The wide name above is cut to the same 27: MW fourteen times gives 28 characters, less one.
const QString kWidePurpose = QString(27, u'W');
// Four characters and thirty more keep it at 34. It is made for its width on paper, not to be a
// valid IBAN.
const QString kWideIBAN = QStringLiteral("MT84") + QString(30, u'W');
/// A real bank's name as long as the bank data's names are (58 characters), with its codes
/// in the fixtures' bank-code file; and the account's own bank of wide capitals.
const QString kLongBankName = QStringLiteral("Sparkasse im Landkreis Neustadt a.d. Aisch - Bad Windsheim");
const QString kLongBankCode = QStringLiteral("76251020");
const QString kLongBankBIC = QStringLiteral("BYLADEM1NEA");
// 54 and 4 characters make 58, as long as the real bank name above.
const QString kWideBankName = QString(54, u'W') + QStringLiteral("BANK");

/// A printout's text without its blanks and line breaks, so a value wrapped onto a second
/// line of its field reads whole.
QString Squeezed(QString text)
{
    // The expected value must go through the same function, because its own blanks would otherwise
    // no longer match.
    text.remove(QRegularExpression(QStringLiteral("\\s+")));
    return text;
}

// Fills the account and the bookings with values as long or as wide as they can get, and switches
// on the optional fields, so that a template with too small a field gives itself away.
class LongestValuesTest : public PrintStepsTest
{
protected:
    LongestValuesTest()
    {
        // Nr 2 is the account inserted by the base fixture, whose constructor has already run and
        // connected the host.
        Command update(host.Database(), QStringLiteral("UPDATE Kontos SET Auftraggeber = :name, Kreditinstitut = :bank, "
                                                       "Address = :address WHERE Nr = 2"));
        update.Bind(QStringLiteral("name"), kWideName);
        update.Bind(QStringLiteral("bank"), kWideBankName);
        update.Bind(QStringLiteral("address"),
                    QStringLiteral("MAXIMILIANSTRASSE 1234, 12345 MUSTERSTADT, ").repeated(5).left(180));
        update.Exec();
        // The update went past the host's data set, so it is read again. Locate then returns to
        // Privat, since the print steps work with the current account.
        host.Accounts().Requery();
        host.Accounts().Locate(QStringLiteral("Konto"), QStringLiteral("Privat"));
        // The pattern has 43 characters, five times that is 215, cut to 180. The check makes sure
        // that the column kept the full length; a shortened address would make the test easier
        // than intended.
        EXPECT_EQ(host.Accounts().FieldByName(QStringLiteral("Address")).AsString().size(), 180);
        TGlobalOptions& options = GlobalOptions();
        options.DruckAtg = true;
        options.DruckInst = true;
        options.DruckBLZ = true;
        options.DruckDat = true;
        // Matches the fourteen purpose lines that Longest fills in.
        options.AnzVwz = 14;
        multiMandate = true;
    }

    /// Wide: the wide name and purpose lines, at the bank of the long name.
    QVariantMap Longest(bool debit, bool sepa, bool wide)
    {
        QVariantMap values{{"EmpfaengerName", wide ? kWideName : kLongestName}, {"Betrag", kLongestAmount},
                           {"SEPAMandateReference", QStringLiteral("000000000000000047/000000000012/001")},
                           {"SEPAMandateDate", "2026-12-31 00:00:00"}};
        // Fills Vwz1 to Vwz14 by building the column names from the line number.
        for (int line = 1; line <= 14; ++line)
            values.insert(QStringLiteral("Vwz%1").arg(line), wide ? kWidePurpose : kLongestPurpose);
        // The account number depends on both flags. The narrow national case sets no bank code and
        // so keeps the 37040044 that AddBooking supplies; the wide cases name the bank with the
        // long name, by BIC or by bank code.
        if (sepa)
            values.insert({{"EmpfaengerKtoNr", wide ? kWideIBAN : kLongestIBAN},
                           {"EmpfaengerBLZ", wide ? kLongBankBIC : QStringLiteral("COBADEFFXXX")}});
        else if (wide)
            values.insert({{"EmpfaengerKtoNr", "9999999999"}, {"EmpfaengerBLZ", kLongBankCode}});
        else
            values.insert({{"EmpfaengerKtoNr", "9999999999"}});
        if (debit)
            values.insert({{"Lastschrift", 1}, {"Zahlungsschluessel", "05000"}});
        return values;
    }

    // Sets the totals by hand instead of running an export, because real bookings would hardly
    // reach sums of this length.
    void PrintAccompanyingSheet()
    {
        TExportDTAManager manager{nullptr, QStringLiteral("DTA-Datei erstellen...")};
        manager.AccountDataSet = &host.Accounts();
        manager.DTA->SetAuftraggeberKontoNr(9999999999);
        manager.DTA->SetAuftraggeberBLZ(99999999);
        manager.TargetPath = TestEnvironment::Root();
        manager.TotalAmount = 99999999999.99;
        manager.TransactionCount = 9999999;
        manager.SumBLZ = 99999999999999999;
        manager.SumKontoNr = 99999999999999999;
        printing.PrintAccompanyingSheet(manager, 1);
    }

    void PrintAccountOverview()
    {
        // An own data set in memory, whose field widths fix the greatest length of each value: the
        // account name below has exactly 50 characters, the wide name 27 and the wide IBAN 34.
        DataSet accounts;
        accounts.SetFieldDefs({{"Konto", FieldKind::String, 50}, {"Auftraggeber", FieldKind::String, 27},
                               {"KontoNr", FieldKind::String, 34}, {"BLZ", FieldKind::String, 11},
                               {"Kreditinstitut", FieldKind::String, 58}, {"SEPACreditorID", FieldKind::String, 18},
                               {"HBCITyp", FieldKind::Integer, 0}});
        accounts.CreateDataSet();
        accounts.Append();
        const QVariantList values{QStringLiteral("GESCHÄFTSKONTO MAXIMILIANE WOLFGANG MÜLLER WWWWWWW"), kWideName,
                                  kWideIBAN, QStringLiteral("WWWWWWWWWWW"), kWideBankName, QString(18, u'W'), 2};
        // Values are assigned by position, so the list above must keep the order of the field
        // definitions.
        for (int field = 0; field < accounts.FieldCount(); ++field)
            accounts.Fields(field).SetValue(values[field]);
        accounts.Post();
        printing.PrintAccountOverview(accounts, QString());
    }

    // The bank-code file with the long bank name. As a member it is in place before this class's
    // constructor body runs.
    FixtureBanking banking{THBCIBanking::kTestBankFixture, QStringLiteral("longname168.txt")};
    // Filled in the test after its table of cases has been built, and read when a case is run.
    int nationalDebit = 0, sepaDebit = 0, wideNationalDebit = 0, wideSepaDebit = 0;
};

// Prints every template with the longest values and asks two things of each job: that the renderer
// reported no cut-off text, and that certain values can be found whole. The second catches a value
// that is missing altogether, which would not count as cut off.
TEST_F(LongestValuesTest, NoShippedTemplateCutsOffTheLongestValues)
{
    struct Case
    {
        QString Name;
        std::function<void()> Print;
        /// Values the printout holds whole, wherever its fields wrap them.
        QStringList Shows;
    };
    // The cases hold functions that run later, in this order. The full list must come before the
    // one with the first line, because that one sets OnlyFirstPurpose and does not take it back.
    std::vector<Case> cases{
        {"Buchungsliste, alle Zeilen", [&] { printing.DruckListe(Context()); }, {}},
        {"Buchungsliste, erste Zeile",
         [&] {
             dialogs.OnlyFirstPurpose = true;
             printing.DruckListe(Context());
         },
         {}},
        {"Begleitzettel", [&] { PrintAccompanyingSheet(); }, {kWideName, kWideBankName}},
        {"Konten-Übersicht", [&] { PrintAccountOverview(); }, {}},
    };
    // Four form types, each straight and swapped, make eight cases. Type 2 shares its template
    // with type 1 and would add nothing.
    for (const int formTyp : {0, 1, 3, 4})
        for (const bool swap : {false, true})
            cases.push_back({QStringLiteral("FormTyp %1%2").arg(formTyp).arg(swap ? QStringLiteral(" getauscht") : QString()),
                             [=, this] {
                                 // The loop variables are captured by value, since the loops are
                                 // long finished when this runs.
                                 GlobalOptions().FormTyp = formTyp;
                                 dialogs.Swap = swap;
                                 // Keeps the transfers open; otherwise the first of these cases
                                 // would mark them and leave the others nothing to print.
                                 output.Answer = false;
                                 printing.PrintTransferForms(Context());
                             },
                             // Swapped, the account's bank is named by the bank data.
                             swap ? QStringList{kWideName, kLongBankName}
                                  : QStringList{kWideName, kLongBankName, kWideBankName}});
    // The eight debit templates, each with long and with wide values, make sixteen cases.
    for (const bool debitOrder : {false, true})
        for (const bool sepa : {false, true})
            for (const bool receipt : {false, true})
                for (const bool wide : {false, true})
                    cases.push_back({TPrinting::DebitFormTemplate(debitOrder, sepa, receipt) + (wide ? " breit" : ""),
                                     [=, this] {
                                         GlobalOptions().LastschriftAlsAAuftrag = debitOrder;
                                         GlobalOptions().DebitAsSEPADebit = sepa;
                                         GlobalOptions().BonDrucker = receipt;
                                         GlobalOptions().BonDruckerName = QStringLiteral("Bon");
                                         // Read through the object at the time of printing, so it
                                         // sees the IDs assigned below and not the zeros from when
                                         // the table was built.
                                         const int id = wide ? (sepa ? wideSepaDebit : wideNationalDebit)
                                                             : (sepa ? sepaDebit : nationalDebit);
                                         // The debit form prints the current booking, so the
                                         // wanted one is made current first. It is called
                                         // directly, as the kind of booking is known here.
                                         host.Bookings().Locate(QStringLiteral("ID"), id);
                                         printing.PrintDebitForm(Context());
                                     },
                                     wide ? QStringList{kWideName, kLongBankName} : QStringList{kLongestName}});
    // The transfers go into the forms together and need no IDs. The debits are printed one at a
    // time, so theirs are kept.
    AddBooking(Longest(false, false, false));
    AddBooking(Longest(false, true, false));
    AddBooking(Longest(false, false, true));
    AddBooking(Longest(false, true, true));
    nationalDebit = AddBooking(Longest(true, false, false));
    sepaDebit = AddBooking(Longest(true, true, false));
    wideNationalDebit = AddBooking(Longest(true, false, true));
    wideSepaDebit = AddBooking(Longest(true, true, true));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name.toStdString());
        const size_t before = output.Jobs.size();
        c.Print();
        // Exactly one new job per case; without it, back() would return the previous case's job
        // and check the wrong template.
        ASSERT_EQ(output.Jobs.size(), before + 1);
        const PdfOutput::Job& job = output.Jobs.back();
        for (const ReportOverflow& overflow : job.Overflows)
            ADD_FAILURE() << job.Template.toStdString() << ": " << overflow.Object.toStdString() << " cuts off \""
                          << overflow.Text.toStdString() << "\"";
        // Both sides are compared without blanks, so a name wrapped onto a second line still
        // counts as whole.
        for (const QString& value : c.Shows)
            EXPECT_TRUE(Squeezed(job.Text).contains(Squeezed(value))) << value.toStdString();
    }
}

// Collects the file names from the same functions the print steps use and loads each from the
// resources folder, so a new or renamed template that was not added there is noticed.
TEST(PrintTemplatesTest, EveryTemplateThePrintsLoadIsShipped)
{
    QStringList named{QStringLiteral("Liste.fr3"), QStringLiteral("Begleitzettel.fr3")};
    for (int formTyp = 0; formTyp <= 4; ++formTyp)
        named << TPrinting::TransferFormTemplate(formTyp);
    for (const bool debitOrder : {false, true})
        for (const bool sepa : {false, true})
            for (const bool receipt : {false, true})
                named << TPrinting::DebitFormTemplate(debitOrder, sepa, receipt);
    // Form types 1 and 2 give the same name. Two fixed files, four different transfer forms and
    // eight debit forms make the 14 expected below.
    named.removeDuplicates();
    EXPECT_EQ(named.size(), 14);
    for (const QString& file : named) {
        Report report;
        EXPECT_TRUE(report.LoadFromFile(QStringLiteral(VELMO_FIXTURES_DIR "/../../resources/templates/") + file)) << file.toStdString();
    }
}

} // namespace
