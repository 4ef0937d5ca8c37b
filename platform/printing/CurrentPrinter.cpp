/*
 * Keeps two replaceable defaults in function-local statics: the ICurrentPrinter that
 * CurrentPrinter() returns and the factory that PrinterFor() calls. Each guard puts its
 * replacement in on construction and the previous one back on destruction, so nested guards must
 * end in reverse order. PrinterFor applies the current printer's orientation after the factory has
 * run, so it also reaches printers from a replaced factory.
 */
#include "platform/printing/CurrentPrinter.h"

#include <QDir>
#include <QPrinter>
#include <QPrinterInfo>

namespace {
/// The system's printers through Qt; the default printer is selected at first.
class SystemPrinter final : public ICurrentPrinter
{
public:
    QStringList PrinterNames() const override
    {
        // The PDF entry is added last and does not depend on the system, so this list is never
        // empty.
        return QPrinterInfo::availablePrinterNames() << kPdfPrinterName;
    }

    QString SelectedName() const override
    {
        // Checked on each call, because a printer can disappear after Select. The system default
        // then takes over, or PDF without one; m_selected is kept, so the choice counts again once
        // the printer is back.
        if (!m_selected.isEmpty() && PrinterNames().contains(m_selected))
            return m_selected;
        const QString systemDefault = QPrinterInfo::defaultPrinterName();
        return systemDefault.isEmpty() ? kPdfPrinterName : systemDefault;
    }

    bool Select(const QString& name) override
    {
        if (!PrinterNames().contains(name))
            return false;
        m_selected = name;
        return true;
    }

    TPrinterOrientation Orientation() const override { return m_orientation; }
    void SetOrientation(TPrinterOrientation orientation) override { m_orientation = orientation; }

private:
    QString m_selected;
    TPrinterOrientation m_orientation = TPrinterOrientation::poPortrait;
};

std::unique_ptr<QPrinter> SystemPrinterFor(const QString& name)
{
    // Asks CurrentPrinter() rather than SystemPrinter, so an installed replacement decides what an
    // empty name means.
    const QString chosen = name.isEmpty() ? CurrentPrinter().SelectedName() : name;
    if (chosen == kPdfPrinterName || chosen.isEmpty()) {
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        return printer;
    }
    auto printer = std::make_unique<QPrinter>(QPrinterInfo::printerInfo(chosen), QPrinter::HighResolution);
    return printer;
}

PrinterForGuard::TPrinterFactory& InstalledFactory()
{
    static PrinterForGuard::TPrinterFactory factory = SystemPrinterFor;
    return factory;
}

// Hands out the pointer by reference so the guards can assign through it; null stands for the
// system's printers.
ICurrentPrinter*& InstalledPrinter()
{
    static ICurrentPrinter* installed = nullptr;
    return installed;
}
}

ICurrentPrinter& CurrentPrinter()
{
    static SystemPrinter system;
    ICurrentPrinter* installed = InstalledPrinter();
    return installed ? *installed : system;
}

CurrentPrinterGuard::CurrentPrinterGuard(ICurrentPrinter& printer)
    : m_previous(InstalledPrinter())
{
    // Only the address is kept, so the printer must outlive the guard.
    InstalledPrinter() = &printer;
}

CurrentPrinterGuard::~CurrentPrinterGuard()
{
    InstalledPrinter() = m_previous;
}

std::unique_ptr<QPrinter> PrinterFor(const QString& name)
{
    // The factory must return a printer, never null, as the result is used at once.
    std::unique_ptr<QPrinter> printer = InstalledFactory()(name);
    printer->setPageOrientation(CurrentPrinter().Orientation() == TPrinterOrientation::poLandscape
                                    ? QPageLayout::Landscape
                                    : QPageLayout::Portrait);
    return printer;
}

void OfferPdfFileName(QPrinter& printer, const QString& documentName)
{
    // A file name already set is kept. With the home folder /home/u, the document name "Report"
    // gives /home/u/Report.pdf.
    if (printer.outputFormat() == QPrinter::PdfFormat && printer.outputFileName().isEmpty())
        printer.setOutputFileName(QDir::home().filePath(documentName + QStringLiteral(".pdf")));
}

PrinterForGuard::PrinterForGuard(TPrinterFactory factory)
    : m_previous(std::exchange(InstalledFactory(), std::move(factory)))
{
}

PrinterForGuard::~PrinterForGuard()
{
    InstalledFactory() = std::move(m_previous);
}
