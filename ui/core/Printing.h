#pragma once
// The main window's printing: one report object that every print loads its template into,
// the print itself through IReportOutput (the preview in the window, a PDF file in tests):
// the booking list of a save run, paper transfer forms (which execute their bookings as
// "Ausdruck"), the mandate or debit form of the current direct debit, and the accompanying
// sheet of a written DTAUS file. The dialogs come through IPrintDialogs. Main thread only.

#include "platform/report/Report.h"
#include "ui/core/AutomationServices.h"

#include <QString>

#include <functional>

class IMainDataHost;
class TListPrintSelection;
class TPaymentChecks;

/// Where a loaded report goes: shown, then printed on the named printer.
class IReportOutput
{
public:
    virtual ~IReportOutput() = default;
    /// True only when it was printed; false when the user cancelled or printing failed.
    virtual bool Print(Report& report, const QString& printerName, int copies) = 0;
};

/// The dialogs the print steps show.
class IPrintDialogs
{
public:
    virtual ~IPrintDialogs() = default;
    /// The runs of Selection (read by HasTransactions); on OK Target holds the chosen
    /// bookings. False when cancelled.
    virtual bool ChooseRun(TListPrintSelection& selection, DataSet& target) = 0;
    /// The open bookings to print transfer forms for ("Überweisungen drucken"), AllOpen in
    /// and out; on OK Print gets them while the dialog still holds them. False when cancelled.
    virtual bool ChooseTransfers(bool& allOpen, const std::function<void(DataSet& chosen)>& print) = 0;
};

/// What the window's print steps work on.
struct TPrintContext
{
    IMainDataHost& Data;
    /// Stores the form's booking; the data module that marks printed bookings.
    IAutomationHost& Automation;
    TPaymentChecks& Checks;
    IPrintDialogs& Dialogs;
    /// The entry form's check box "MultiMandate".
    std::function<bool()> MultiMandate;
};

class TPrinting final : public IAccompanyingSheetPrinter
{
public:
    explicit TPrinting(IReportOutput& output) : m_output(output) {}

    Report& frxReport() { return m_report; }

    /// Prints the loaded report on PrinterName, or on the option PrinterName when empty.
    bool PrintReport(const QString& PrinterName, int copies = 1);
    /// The sheet of the DTAUS file the manager has just written, as one job of `copies`.
    void PrintAccompanyingSheet(const TExportDTAManager& Manager, int copies) override;

    /// "Liste mit einer Kontenübersicht drucken": the accounts, each with its kind of online
    /// banking by name.
    void PrintAccountOverview(const DataSet& accounts, const QString& printerName);

    /// The text of the memo of that name on that page (0-based); nothing when there is none.
    static void SetMemoText(Report& report, int Page, const QString& Name, const QString& Text);
    /// The check box "MultiMandate" on the first page; nothing when there is none.
    static void SetMultiMandateMark(Report& report, bool Value);
    /// Whether the printer list holds a printer: the print actions are enabled only then.
    static bool PrintersAvailable();
    /// "Formular ausdrucken...": a printer and a current booking.
    static bool FormPrintingEnabled(bool hasCurrentBooking);

    /// "Buchungsliste drucken...": the bookings of one save run, or all open ones.
    void DruckListe(const TPrintContext& context);
    /// "Formular ausdrucken...": the current direct debit's form, else transfer forms.
    void ActionPrinting(const TPrintContext& context);
    /// The authorisation, debit-order or SEPA mandate form of the current direct debit;
    /// the booking stays open.
    void PrintDebitForm(const TPrintContext& context);
    /// Transfer forms of chosen open bookings; the printed ones are executed as "Ausdruck".
    void PrintTransferForms(const TPrintContext& context);

    /// The template of a debit form for the three options.
    static QString DebitFormTemplate(bool debitOrder, bool sepa, bool receiptPrinter);
    /// The template of the paper transfer form FormTyp.
    static QString TransferFormTemplate(int formTyp);

private:
    /// Loads the template the user's copy gives for File; false, after the error message,
    /// when it does not load.
    bool LoadTemplate(const QString& file);
    /// Shows the transfer forms' objects as the options DruckAtg, DruckInst, DruckBLZ and
    /// DruckDat say.
    void ShowSenderFields();

    IReportOutput& m_output;
    Report m_report;
};
