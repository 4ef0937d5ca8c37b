/*
 * Connects the window's print actions to TPrinting and supplies the dialogs it needs. A print
 * command builds a fresh TPrintContext that contains this object as IPrintDialogs; TPrinting then
 * calls back into ChooseRun or ChooseTransfers when the user has to choose. The constructor also
 * places a form printing service in the shared services, and the destructor replaces it.
 */
#include "ui/PrintActions.h"

#include "framework/Qev.UI.ListView.h"
#include "payments/VelmoOptions.h"
#include "platform/db/DataSet.h"
#include "platform/printing/CurrentPrinter.h"
#include "ui/ListPrintSelectionDialog.h"
#include "ui/OpenBookingsDialog.h"
#include "ui/PaymentActions.h"
#include "ui/core/DataHost.h"
#include "ui/core/MainWindowServices.h"

#include <QAction>
#include <QPrinter>

namespace {

/// "Buchung abschließen" prints the form of a direct debit at once through the window.
class TFormPrintingService final : public IFormPrinting
{
public:
    explicit TFormPrintingService(TPrintActions& actions) : m_actions(actions) {}
    bool Available() const override { return TPrinting::PrintersAvailable(); }
    void PrintCurrentForm() override { m_actions.ActionPrintingExecute(); }

private:
    TPrintActions& m_actions;
};

} // namespace

TPrintActions::TPrintActions(QWidget& window, IMainDataHost& host, TPaymentActions& payments,
                             TMainWindowServices& services, const QHash<QString, QAction*>& actions,
                             std::function<bool()> multiMandate)
    : QObject(&window), m_window(window), m_host(host), m_payments(payments), m_services(services), m_actions(actions),
      m_multiMandate(std::move(multiMandate))
{
    // The three actions must already be in the window's hash, because they are looked up here once
    // for the connections.
    connect(Action(QStringLiteral("DruckListe")), &QAction::triggered, this, &TPrintActions::DruckListeExecute);
    connect(Action(QStringLiteral("FilePrintSetup1")), &QAction::triggered, this, &TPrintActions::FilePrintSetup1Execute);
    connect(Action(QStringLiteral("ActionPrinting")), &QAction::triggered, this, &TPrintActions::ActionPrintingExecute);
    // The service keeps a reference to this object, which is why the destructor must put the plain
    // IFormPrinting in its place.
    m_services.Printing = std::make_unique<TFormPrintingService>(*this);
}

TPrintActions::~TPrintActions()
{
    // The services outlive the window.
    m_services.Printing = std::make_unique<IFormPrinting>();
}

// The list needs a printer and a database, the printer setup only a printer. For the form,
// TPrinting decides from the current booking.
void TPrintActions::UpdateActions(bool hasCurrentBooking)
{
    const bool printers = TPrinting::PrintersAvailable();
    Action(QStringLiteral("DruckListe"))->setEnabled(printers && m_host.Connected());
    Action(QStringLiteral("FilePrintSetup1"))->setEnabled(printers);
    Action(QStringLiteral("ActionPrinting"))->setEnabled(TPrinting::FormPrintingEnabled(hasCurrentBooking));
}

TPrintContext TPrintActions::Context()
{
    return {m_host, m_payments.Host(), m_payments.Runs().Checks(), *this, m_multiMandate};
}

void TPrintActions::DruckListeExecute()
{
    m_payments.Printing().DruckListe(Context());
}

void TPrintActions::ActionPrintingExecute()
{
    m_payments.Printing().ActionPrinting(Context());
}

void TPrintActions::FilePrintSetup1Execute()
{
    // The empty name stands for the current printer. Cancelling leaves the options untouched.
    const std::unique_ptr<QPrinter> printer = PrinterFor(QString());
    if (!ExecutePrintDialog(*printer, &m_window))
        return;
    TGlobalOptions& options = GlobalOptions();
    // PDF output is no system printer, so it is stored under a fixed name of its own.
    options.SetPrinterName(printer->outputFormat() == QPrinter::PdfFormat ? kPdfPrinterName : printer->printerName());
    options.SetPrinterOrientation(printer->pageLayout().orientation() == QPageLayout::Landscape
                                      ? TPrinterOrientation::poLandscape
                                      : TPrinterOrientation::poPortrait);
}

bool TPrintActions::ChooseRun(TListPrintSelection& selection, DataSet& target)
{
    TListeDruckAuswahlDlg dialog(selection, &m_window);
    return dialog.Execute(target);
}

// AllOpen is the preset and, after OK only, the user's choice. The print callback runs while the
// dialog still exists, because the rows belong to the dialog's selection; it must not keep the
// reference. True means that the dialog was accepted.
bool TPrintActions::ChooseTransfers(bool& allOpen, const std::function<void(DataSet& chosen)>& print)
{
    TOffeneBuchungenForm dialog(m_host.Database(), &m_window);
    dialog.setWindowTitle(QStringLiteral("Überweisungen drucken"));
    dialog.SetPrintFormsMode(true);
    dialog.AllOpen = allOpen;
    if (dialog.exec() != QDialog::Accepted)
        return false;
    allOpen = dialog.AllOpen;
    print(dialog.Data());
    return true;
}
