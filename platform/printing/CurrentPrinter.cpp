#include "platform/printing/CurrentPrinter.h"

#include <QPrinterInfo>

namespace {
/// The system's printers through Qt; the default printer is selected at first.
class SystemPrinter final : public ICurrentPrinter
{
public:
    QStringList PrinterNames() const override { return QPrinterInfo::availablePrinterNames(); }

    QString SelectedName() const override
    {
        if (!m_selected.isEmpty() && PrinterNames().contains(m_selected))
            return m_selected;
        return QPrinterInfo::defaultPrinterName();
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
    InstalledPrinter() = &printer;
}

CurrentPrinterGuard::~CurrentPrinterGuard()
{
    InstalledPrinter() = m_previous;
}
