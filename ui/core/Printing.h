#pragma once
// The main window's printing: one report object that every print loads its template into,
// the print itself through IReportOutput (the preview in the window, a PDF file in tests),
// and the accompanying sheet of a written DTAUS file. Main thread only.

#include "platform/report/Report.h"
#include "ui/core/AutomationServices.h"

#include <QString>

/// Where a loaded report goes: shown, then printed on the named printer.
class IReportOutput
{
public:
    virtual ~IReportOutput() = default;
    /// True only when it was printed; false when the user cancelled or printing failed.
    virtual bool Print(Report& report, const QString& printerName, int copies) = 0;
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

    /// The text of the memo of that name on that page (0-based); nothing when there is none.
    static void SetMemoText(Report& report, int Page, const QString& Name, const QString& Text);
    /// The check box "MultiMandate" on the first page; nothing when there is none.
    static void SetMultiMandateMark(Report& report, bool Value);
    /// Whether the printer list holds a printer: the print actions are enabled only then.
    static bool PrintersAvailable();

private:
    IReportOutput& m_output;
    Report m_report;
};
