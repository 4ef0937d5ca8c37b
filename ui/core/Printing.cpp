#include "ui/core/Printing.h"

#include "VelmoVersion.h"
#include "framework/Qev.SystemUtils.h"
#include "payments/VelmoOptions.h"
#include "platform/printing/CurrentPrinter.h"
#include "platform/rtl/FileName.h"
#include "platform/rtl/FormatSettings.h"
#include "storage/Velmo.Export.h"

#include <cmath>

namespace {

const QString kDBConnector = QStringLiteral("frxDBConnector");
const QString kKontenConnector = QStringLiteral("frxKontenConnector");

} // namespace

bool TPrinting::PrintReport(const QString& PrinterName, int copies)
{
    const QString printer = PrinterName.isEmpty() ? GlobalOptions().PrinterName() : PrinterName;
    return m_output.Print(m_report, printer, copies);
}

void TPrinting::PrintAccompanyingSheet(const TExportDTAManager& Manager, int copies)
{
    if (copies <= 0)
        return;
    m_report.LoadFromFile(TGlobalOptions::GetTemplate(QStringLiteral("Begleitzettel.fr3")));
    m_report.BindDataSet(kDBConnector, Manager.AccountDataSet);
    m_report.BindDataSet(kKontenConnector, Manager.AccountDataSet);
    const QString fileName = TSystem::ExpandPathPlaceholders(GlobalOptions().GetDTAFilename());
    const TDateTime fileTime = Manager.GetFileDateTime();
    const TDateTime execution = Manager.Ausfuehrungsdatum();
    const bool executionAfterToday = std::floor(execution.Value) > std::floor(Date().Value);
    const std::pair<const char*, QString> memos[] = {
        {"MemoInfo", QStringLiteral("Erstellt mit Velmo ") + QStringLiteral(VELMO_PRODUCT_VERSION)},
        {"MemoTransactionType", Manager.Lastschriften ? QStringLiteral("Lastschriften")
                                                      : QStringLiteral("Gutschriften (Überweisungen)")},
        {"MemoFileName", fileName},
        {"MemoDiscNumber", Manager.GetDiscNumber()},
        {"MemoCreationDate", DateToStr(fileTime)},
        {"MemoExecDateData", executionAfterToday ? DateToStr(execution) : QString()},
        {"MemoTransactionCount", IntToStr(Manager.TransactionCount)},
        {"MemoControlSum", Format(QStringLiteral("%f"), {Manager.TotalAmount})},
        {"MemoBlzSum", IntToStr(Manager.SumBLZ)},
        {"MemoAccountSum", IntToStr(Manager.SumKontoNr)},
        {"MemoCreationTime", TimeToStr(fileTime)},
        {"MemoFullPath", IncludeTrailingPathDelimiter(Manager.TargetPath) + fileName},
    };
    for (const auto& [name, text] : memos)
        SetMemoText(m_report, 0, QLatin1String(name), text);
    PrintReport(QString(), copies);
}

void TPrinting::SetMemoText(Report& report, int Page, const QString& Name, const QString& Text)
{
    if (ReportObject* memo = report.FindObject(Page, Name); memo && memo->Kind == TReportObjectKind::Memo)
        memo->SetText(Text);
}

void TPrinting::SetMultiMandateMark(Report& report, bool Value)
{
    if (ReportObject* box = report.FindObject(0, QStringLiteral("MultiMandate"));
        box && box->Kind == TReportObjectKind::CheckBox)
        box->SetChecked(Value);
}

bool TPrinting::PrintersAvailable()
{
    return !CurrentPrinter().PrinterNames().isEmpty();
}
