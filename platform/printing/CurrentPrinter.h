#pragma once
// The process-wide current printer, in place of the platform's printer object: the printer
// list, the selected printer and its orientation. The printing layer (Qt's printer list)
// keeps it; callers above reach it through ICurrentPrinter and need no printing library.
// Without printers the name is "" and the orientation portrait. Main thread only.

#include "platform/rtl/Exception.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QPrinter;

namespace Printing {
Q_NAMESPACE
enum class TPrinterOrientation { poPortrait, poLandscape };
Q_ENUM_NS(TPrinterOrientation)
}
using Printing::TPrinterOrientation;

/// A printer that cannot be used: none set up as the default, or one that refuses the job.
VELMO_DECLARE_EXCEPTION(EPrinter, Exception)

class ICurrentPrinter
{
public:
    virtual ~ICurrentPrinter() = default;
    virtual QStringList PrinterNames() const = 0;
    /// The selected printer; "" when there is none.
    virtual QString SelectedName() const = 0;
    /// Selects a listed printer; false, and nothing changes, for a name not listed.
    virtual bool Select(const QString& name) = 0;
    virtual TPrinterOrientation Orientation() const = 0;
    virtual void SetOrientation(TPrinterOrientation orientation) = 0;
};

/// Qt's own PDF output, listed beside the CUPS printers; it asks for a file name per job.
inline const QString kPdfPrinterName = QStringLiteral("PDF-Datei");

/// The printer to draw on for a listed name ("" for the selected one); a PDF printer
/// without a file name for "PDF-Datei".
std::unique_ptr<QPrinter> PrinterFor(const QString& name);

/// A PDF printer without a file gets DocumentName.pdf in the home folder, which the print
/// dialog offers; any other printer is left alone.
void OfferPdfFileName(QPrinter& printer, const QString& documentName);

/// Installs another source of printers for its lifetime (tests: PDF printers).
class PrinterForGuard
{
public:
    using TPrinterFactory = std::function<std::unique_ptr<QPrinter>(const QString& name)>;
    explicit PrinterForGuard(TPrinterFactory factory);
    ~PrinterForGuard();
    PrinterForGuard(const PrinterForGuard&) = delete;
    PrinterForGuard& operator=(const PrinterForGuard&) = delete;

private:
    TPrinterFactory m_previous;
};

/// The printer in force: the system's printers, unless CurrentPrinterGuard installed another.
ICurrentPrinter& CurrentPrinter();

/// Installs a printer for its lifetime and restores the previous one (tests).
class CurrentPrinterGuard
{
public:
    explicit CurrentPrinterGuard(ICurrentPrinter& printer);
    ~CurrentPrinterGuard();
    CurrentPrinterGuard(const CurrentPrinterGuard&) = delete;
    CurrentPrinterGuard& operator=(const CurrentPrinterGuard&) = delete;

private:
    ICurrentPrinter* m_previous;
};
