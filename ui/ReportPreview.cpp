/*
 * Shows a report in a modal print preview and renders its pages whenever the preview asks for
 * them; a report without pages is refused before a printer is set up.
 */
#include "ui/ReportPreview.h"

#include "platform/printing/CurrentPrinter.h"
#include "platform/report/ReportRenderer.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScreen>

bool TReportPreview::Print(Report& report, const QString& printerName, int copies)
{
    if (report.PageCount() == 0)
        return false;
    const std::unique_ptr<QPrinter> printer = PrinterFor(printerName);
    // A count of 0 or less becomes one copy.
    printer->setCopyCount(std::max(1, copies));
    // The document's name says which template printed it (the PDF's title).
    printer->setDocName(QFileInfo(report.FileName()).completeBaseName());
    OfferPdfFileName(*printer, printer->docName());
    QPrintPreviewDialog preview(printer.get(), m_parent);
    preview.setWindowTitle(QStringLiteral("Druckvorschau"));
    // Large enough to read a page without zooming first.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        preview.resize(screen->availableSize() * 0.8);
    // The preview asks for painting repeatedly, for the screen and for the printer. The report is
    // captured by reference, which holds because exec returns before Print does.
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                     [&report](QPrinter* target) { ReportRenderer::Render(report, *target); });
    return preview.exec() == QDialog::Accepted;
}
