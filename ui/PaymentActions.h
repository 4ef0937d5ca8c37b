#pragma once
// The main window's actions that turn open bookings into something the bank receives:
// "DTA-Datei erstellen..." (Ctrl+S), "&SEPA-Datei erstellen..." (Ctrl+W), "Im DTA-Format
// senden..." (Ctrl+H), "Im SEPA-Format senden..." (no shortcut: Ctrl+B belongs to the
// bank-code search), "Saldo abfragen..." and "Datei erneut schreiben...". They check the
// account and the folder, let the user choose the bookings in TOffeneBuchungenForm (an
// earlier run in TListeDruckAuswahlDlg) and run TPaymentRuns. The same object runs the
// command line at the window's first show. Main thread only.

#include "ui/AutomationWidgets.h"
#include "ui/core/MainDataAutomationHost.h"
#include "ui/core/PaymentRuns.h"
#include "ui/core/ImportDrivers.h"

#include <QHash>
#include <QObject>

#include <functional>
#include <memory>

class IMainDataHost;
class QAction;
class QWidget;
class TOffeneBuchungenForm;

class TPaymentActions : public QObject
{
    Q_OBJECT

public:
    /// Actions: the window's, of which this side handles and enables its six.
    TPaymentActions(QWidget& window, IMainDataHost& host, const QHash<QString, QAction*>& actions);
    ~TPaymentActions() override;

    /// The window's part: storing the form's booking, the grid, the splash, the status bar.
    TMainDataAutomationHost& Host() { return m_automationHost; }
    TAutomationServices& Services() { return m_services.Services(); }
    TPaymentRuns& Runs() { return m_runs; }
    /// The window's printing, which also prints the accompanying sheet of its DTAUS files.
    TPrinting& Printing() { return m_services.Printing(); }

    QAction* Action(const QString& name) const { return m_actions.value(name); }
    void UpdateActions(bool hasCurrentBooking);

    void ASaveDTAExecute();
    void AHBCIExecute();
    void ActionSEPAFileExecute();
    void ActionSendSEPAExecute();
    void ASaldoExecute();
    /// "Datei erneut schreiben...": the DTAUS or SEPA file of an earlier run, written again.
    void ReSaveExecute();

    /// The command line's work; returns the exit status, Terminate tells whether to end.
    int RunCommandLine(const QStringList& parameters, bool& terminate);

private:
    /// The grid lets go of the bookings while a run works on them; afterwards the list
    /// shows only what is still open.
    class GridDetached
    {
    public:
        explicit GridDetached(TPaymentActions& actions);
        ~GridDetached();
        GridDetached(const GridDetached&) = delete;
        GridDetached& operator=(const GridDetached&) = delete;

    private:
        TPaymentActions& m_actions;
    };

    void ConnectActions();
    /// Before bookings are chosen for a file or a send: the question about sends a crash
    /// interrupted; what stays held is named in the status bar.
    void SettleUnfinishedSends();
    void ShowTransferDialog(bool send);
    std::unique_ptr<TOffeneBuchungenForm> NewDialog(const QString& caption, bool sepa);
    /// True when the bookings have a current row; else says that none is open.
    bool EnsureCurrentBooking();

    QWidget& m_window;
    IMainDataHost& m_host;
    TWindowAutomationServices m_services;
    TMainDataAutomationHost m_automationHost;
    TErrorList m_importErrors;
    TPaymentRuns m_runs;
    std::shared_ptr<TPinTanDialog> m_pinTan;
    const QHash<QString, QAction*>& m_actions;
};
