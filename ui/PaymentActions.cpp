/*
 * Carries out the payment commands of the main window and its command line. A file or send command
 * checks the account first, settles interrupted sends where new bookings are to be chosen, takes
 * the grid off the bookings, shows a modal dialog and passes the chosen rows to m_runs. Results go
 * to the status bar through m_automationHost. The user's choices are written back to the global
 * options only after OK, so a cancelled dialog changes no setting. The balance query needs no
 * bookings and takes a shorter way.
 */
#include "ui/PaymentActions.h"

#include "framework/Qev.SystemUtils.h"
#include "framework/Qev.UI.Dialogs.h"
#include "payments/VelmoOptions.h"
#include "platform/rtl/FileName.h"
#include "ui/core/DataHost.h"
#include "ui/core/InterruptedSends.h"
#include "ui/core/ListPrintSelection.h"
#include "ui/ListPrintSelectionDialog.h"
#include "ui/OpenBookingsDialog.h"

#include <QAction>
#include <QApplication>

namespace {

void ShowError(const QString& text)
{
    TDialog::ShowMessage(text, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
}

/// Hourglass for a scope.
class WaitCursor
{
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    // Override cursors form a stack in Qt, so nested scopes work as long as each set has one
    // restore. A copy would restore twice.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}

TPaymentActions::GridDetached::GridDetached(TPaymentActions& actions) : m_actions(actions)
{
    m_actions.m_automationHost.SetGridActive(false);
}

TPaymentActions::GridDetached::~GridDetached()
{
    // Requery before the grid is switched on again, so that it comes back to the fresh list. This
    // runs on each way out of the scope, also after a cancelled dialog.
    m_actions.m_host.DoBuchungsRequery();
    m_actions.m_automationHost.SetGridActive(true);
}

// m_runs is built from m_automationHost, the services and m_importErrors, so these must stay
// declared before it in the class: members are initialised in declaration order, whatever this
// list says. The hash of actions is kept by reference and must outlive this object.
TPaymentActions::TPaymentActions(QWidget& window, IMainDataHost& host, const QHash<QString, QAction*>& actions)
    : QObject(&window),
      m_window(window),
      m_host(host),
      m_services(&window),
      m_automationHost(host),
      m_runs(m_automationHost, m_services.Services(), m_importErrors),
      m_pinTan(std::make_shared<TPinTanDialog>(&window)),
      m_actions(actions)
{
    m_automationHost.Owner = &window;
    RegisterBankingUi(m_pinTan);
    ConnectActions();
}

TPaymentActions::~TPaymentActions()
{
    // Takes back the registration made in the constructor, since the dialog belongs to this
    // object's lifetime.
    RegisterBankingUi(nullptr);
}

void TPaymentActions::ConnectActions()
{
    const std::pair<const char*, void (TPaymentActions::*)()> handlers[] = {
        {"ASaveDTA", &TPaymentActions::ASaveDTAExecute},
        {"ActionSEPAFile", &TPaymentActions::ActionSEPAFileExecute},
        {"AHBCI", &TPaymentActions::AHBCIExecute},
        {"ActionSendSEPA", &TPaymentActions::ActionSendSEPAExecute},
        {"ASaldo", &TPaymentActions::ASaldoExecute},
        {"ReSave", &TPaymentActions::ReSaveExecute}};
    // The init capture copies the member pointer, because a structured binding can't be captured
    // portably by its bare name. With this object as context the connections end when it is
    // destroyed.
    for (const auto& [name, handler] : handlers)
        connect(Action(QString::fromLatin1(name)), &QAction::triggered, this, [this, handler = handler] { (this->*handler)(); });
}

// Connected is asked first, so the bookings are touched only with a database behind them. The SEPA
// commands call this after ValidateAccountForExport and before they convert the bookings.
bool TPaymentActions::EnsureCurrentBooking()
{
    if (m_host.Connected() && m_host.Bookings().Active() && !m_host.Bookings().IsEmpty())
        return true;
    // The booking on the form was empty and is gone: the command has nothing to work on.
    TDialog::ShowMessage(QStringLiteral("Es sind derzeit keine Buchungen offen."), TMsgDlgType::mtInformation,
                         {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
    return false;
}

// Four commands need a booking to work on. The balance query stays enabled and makes its checks
// when it runs; writing an earlier run again needs only the database, not an open booking.
void TPaymentActions::UpdateActions(bool hasCurrentBooking)
{
    for (const char* name : {"ASaveDTA", "ActionSEPAFile", "AHBCI", "ActionSendSEPA"})
        Action(QString::fromLatin1(name))->setEnabled(hasCurrentBooking);
    Action(QStringLiteral("ASaldo"))->setEnabled(true);
    Action(QStringLiteral("ReSave"))->setEnabled(m_host.Connected());
}

std::unique_ptr<TOffeneBuchungenForm> TPaymentActions::NewDialog(const QString& caption, bool sepa)
{
    auto dialog = std::make_unique<TOffeneBuchungenForm>(m_host.Database(), &m_window);
    if (sepa)
        dialog->SetSEPAMode(true);
    dialog->setWindowTitle(caption);
    dialog->AllOpen = GlobalOptions().ShowAllBuchungen;
    DataSet& bookings = m_host.Bookings();
    // The field is read only when there is a row; an empty list counts as no direct debit.
    dialog->CurrentBookingIsDebit = !bookings.IsEmpty() && bookings.FieldByName(QStringLiteral("Lastschrift")).AsInteger() == 1;
    // Passed as a function, so the date is looked up when the dialog asks for it and not while it
    // is being built.
    dialog->EarliestDate = [] { return Datamod()->GetEarliestTransactionDate().date(); };
    return dialog;
}

void TPaymentActions::SettleUnfinishedSends()
{
    const QString note = TInterruptedSends::HeldNote(TInterruptedSends::Resolve(m_automationHost.Data()));
    if (!note.isEmpty())
        m_automationHost.ShowStatus(note);
}

// Shared by both DTA commands: send true goes online, send false asks for a destination and writes
// a file. The callers have already validated the account.
void TPaymentActions::ShowTransferDialog(bool send)
{
    SettleUnfinishedSends();
    // Declared before the dialog and so destroyed after it: the grid returns only when the dialog
    // and its selection are gone.
    const GridDetached detached(*this);
    TGlobalOptions& options = GlobalOptions();
    const auto dialog = NewDialog(send ? QStringLiteral("DTA Buchungen übertragen") : QStringLiteral("DTAUS-Datei erstellen"), false);
    if (!send) {
        if (!m_runs.Checks().EnsureExportDirectory())
            return;
        // The placeholders are resolved before the path is shown, so the user sees the real file
        // name.
        dialog->SetDestination(TSystem::ExpandPathPlaceholders(IncludeTrailingPathDelimiter(options.DTAPath) + options.GetDTAFilename()));
    }
    if (dialog->exec() != QDialog::Accepted)
        return;
    options.ShowAllBuchungen = dialog->AllOpen;
    if (send) {
        const bool sent = m_runs.SendDTAViaHBCI(dialog->Data(), dialog->IsDebit(), {}, false);
        m_automationHost.ShowStatus(m_runs.WithHeldNote(sent ? QStringLiteral("Buchungen erfolgreich über HBCI übertragen")
                                                             : QStringLiteral("Fehler bei HBCI-Übertragung")));
        return;
    }
    // WriteDTAFile is given no path, so name and folder are stored in the options before it is
    // called.
    options.DTAFilename = dialog->DestinationFileName;
    options.DTAPath = dialog->DestinationFolder;
    const bool written = m_runs.WriteDTAFile(dialog->Data(), dialog->IsDebit());
    const QString archive = QStringLiteral(": %1").arg(m_runs.LastArchive());
    // The archive is named only when the file was written and zipping is on; a failure shows the
    // plain error text.
    m_automationHost.ShowStatus(m_runs.WithHeldNote(
        written ? QStringLiteral("Buchungen erfolgreich als DTAUS-Datei gespeichert") + (options.ZipDTA ? archive : QString())
                : QStringLiteral("Fehler beim Erstellen der DTAUS-Datei")));
}

void TPaymentActions::ASaveDTAExecute()
{
    if (m_runs.Checks().ValidateAccountForExport())
        ShowTransferDialog(false);
}

void TPaymentActions::AHBCIExecute()
{
    if (m_runs.Checks().ValidateAccountForExport() && m_runs.Checks().EnsureOnlineBankingAccount())
        ShowTransferDialog(true);
}

void TPaymentActions::ActionSEPAFileExecute()
{
    TPaymentChecks& checks = m_runs.Checks();
    // The order matters: the conversion works on the bookings, so it comes last, once the account
    // is valid and a current booking is certain.
    if (!checks.ValidateAccountForExport() || !EnsureCurrentBooking() || !checks.ConvertSpecialTransfersForSEPA(m_host.Bookings()))
        return;
    SettleUnfinishedSends();
    const GridDetached detached(*this);
    const auto dialog = NewDialog(QStringLiteral("SEPA-Datei erstellen"), true);
    if (!checks.EnsureExportDirectory())
        return;
    TGlobalOptions& options = GlobalOptions();
    // Unlike the DTAUS path, this one enters the dialog with its placeholders unresolved. They are
    // expanded after OK for the target alone; the options take name and folder from the dialog.
    dialog->SetDestination(IncludeTrailingPathDelimiter(options.DTAPath) + options.SEPAFileName);
    if (dialog->exec() != QDialog::Accepted)
        return;
    // Set after the dialog has closed, so the hourglass covers the writing and not the user's
    // choice.
    const WaitCursor wait;
    options.ShowAllBuchungen = dialog->AllOpen;
    options.SEPAFileName = dialog->DestinationFileName;
    options.DTAPath = dialog->DestinationFolder;
    const QString target = TSystem::ExpandPathPlaceholders(dialog->GetDestination());
    const bool written = m_runs.WriteSEPAFile(dialog->Data(), dialog->IsDebit(), target);
    // Zipped, only the archive stays.
    const QString file = options.ZipDTA ? m_runs.LastArchive() : target;
    m_automationHost.ShowStatus(m_runs.WithHeldNote(written ? QStringLiteral("Buchungen erfolgreich als SEPA-Datei gespeichert: %1").arg(file)
                                                            : QStringLiteral("Fehler beim Erstellen der SEPA-Datei")));
}

void TPaymentActions::ActionSendSEPAExecute()
{
    TPaymentChecks& checks = m_runs.Checks();
    if (!checks.ValidateAccountForExport() || !checks.EnsureOnlineBankingAccount() || !EnsureCurrentBooking()
        || !checks.ConvertSpecialTransfersForSEPA(m_host.Bookings()))
        return;
    // Before the choice: bookings marked as sent now are no longer offered.
    SettleUnfinishedSends();
    const GridDetached detached(*this);
    const auto dialog = NewDialog(QStringLiteral("SEPA Buchungen übertragen"), true);
    // SendSEPAViaHBCI gets no debit flag, in contrast to the DTA send, so the dialog must not
    // offer direct debits here.
    dialog->DisableDebits();
    if (dialog->exec() != QDialog::Accepted)
        return;
    const WaitCursor wait;
    GlobalOptions().ShowAllBuchungen = dialog->AllOpen;
    m_runs.SendSEPAViaHBCI(dialog->Data());
}

void TPaymentActions::ReSaveExecute()
{
    TPaymentChecks& checks = m_runs.Checks();
    if (!checks.ValidateAccountForExport() || !checks.EnsureExportDirectory())
        return;
    const GridDetached detached(*this);
    TListPrintSelection selection(m_host.Database(), GlobalOptions().KontoAktuell, true);
    // Asked before the dialog is built, so the user gets a message instead of an empty choice.
    if (!selection.HasTransactions(false)) {
        TDialog::ShowMessage(QStringLiteral("Es sind keine Buchungen vorhanden, die von diesem Konto aus als Datei exportiert wurden."),
                             TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
        return;
    }
    TListeDruckAuswahlDlg dialog(selection, &m_window);
    // Filled by the dialog and handed on by pointer, so it has to live until the file is written.
    DataSet run(m_host.Database());
    if (!dialog.Execute(run))
        return;
    // Format and debit flag come from the chosen run, not from the current settings: a SEPA run is
    // written as SEPA again.
    if (selection.IsSEPARun())
        m_runs.ShowWriteSEPA(false, &run, selection.ChosenIsDebit());
    else
        m_runs.WriteDTAFileUnattended(false, &run, selection.ChosenIsDebit());
}

void TPaymentActions::ASaldoExecute()
{
    TPaymentChecks& checks = m_runs.Checks();
    // The form's booking is stored first, even if the account check then ends the command.
    m_automationHost.PostTransaction(true);
    if (!checks.EnsureOnlineBankingAccount())
        return;
    TBalanceAnswer answer;
    {
        // The inner block ends the hourglass before a message box opens.
        const WaitCursor wait;
        answer = checks.QueryBalance();
    }
    // An aborted query ends without a message. There is no default branch, so a compiler that
    // checks switches can point out a newly added outcome.
    switch (answer.Outcome) {
    case TBalanceOutcome::Aborted:
        return;
    case TBalanceOutcome::NoContact:
        ShowError(answer.Text);
        return;
    case TBalanceOutcome::Success:
        TDialog::ShowMessageDialog(checks.BalanceTitle(), answer.Text, TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK},
                                   TMsgDlgBtn::mbOK);
        return;
    case TBalanceOutcome::Failure:
        ShowError(checks.BalanceErrorText(answer.Text));
        return;
    }
}

int TPaymentActions::RunCommandLine(const QStringList& parameters, bool& terminate)
{
    TAutomationRunner runner(m_automationHost, m_services.Services(), m_runs);
    const int status = runner.Run(parameters);
    // Read after Run, which decides whether the program is to end.
    terminate = runner.Terminate();
    return status;
}
