#pragma once
// The main window's print actions: "Buchungsliste drucken..." (Ctrl+L), "Formular
// ausdrucken..." (Ctrl+P; the window's action, whose caption follows the payment type) and
// "Druckereinrichtung...". The steps are TPrinting's; this side brings the dialogs (the
// list selection and the open bookings in their print mode), the menu items and pictures,
// and the form printing that "Buchung abschließen" asks for. Main thread only.

#include "ui/core/Printing.h"

#include <QHash>
#include <QObject>

#include <functional>

class IMainDataHost;
class QAction;
class QWidget;
class TPaymentActions;
struct TMainWindowServices;

class TPrintActions final : public QObject, public IPrintDialogs
{
    Q_OBJECT

public:
    /// Actions: the window's; MultiMandate: its mandate check box.
    TPrintActions(QWidget& window, IMainDataHost& host, TPaymentActions& payments, TMainWindowServices& services,
                  const QHash<QString, QAction*>& actions, std::function<bool()> multiMandate);
    ~TPrintActions() override;

    QAction* Action(const QString& name) const { return m_actions.value(name); }
    void UpdateActions(bool hasCurrentBooking);

    void DruckListeExecute();
    void ActionPrintingExecute();
    /// Qt's print dialog over the current printer; OK makes its printer and orientation current.
    void FilePrintSetup1Execute();

    // IPrintDialogs
    bool ChooseRun(TListPrintSelection& selection, DataSet& target) override;
    bool ChooseTransfers(bool& allOpen, const std::function<void(DataSet& chosen)>& print) override;

private:
    TPrintContext Context();

    QWidget& m_window;
    IMainDataHost& m_host;
    TPaymentActions& m_payments;
    TMainWindowServices& m_services;
    const QHash<QString, QAction*>& m_actions;
    std::function<bool()> m_multiMandate;
};
