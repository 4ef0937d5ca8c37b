/*
 * Carries out the steps that a command line asks for, without further input where possible, and
 * turns the result into an exit code. Run parses the line, lets RunSteps check the combination,
 * select the account, import and then write or send, and afterwards always disconnects the
 * database and ends the application. The steps share the target folder, the list of folders made
 * on the way and the failure flag, and depend on the current row of the accounts dataset. Most
 * steps report a failure only by an error message, which the watch in Run notices. An empty line
 * does nothing and leaves the program to its window.
 */
#include "ui/core/AutomationRunner.h"

#include "framework/Qev.CommandLine.h"
#include "framework/Qev.FileUtils.h"
#include "framework/Qev.GlobalOptions.h"
#include "framework/Qev.UI.FileFilters.h"
#include "framework/Qev.WindowsEventLog.h"
#include "payments/VelmoOptions.h"
#include "platform/mainthread/TerminationSignals.h"
#include "platform/db/DbError.h"
#include "platform/rtl/Application.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileName.h"
#include "storage/DataModule.h"
#include "storage/Velmo.Import.h"
#include "ui/core/CommandLineItems.h"
#include "ui/core/ErrorMessageWatch.h"
#include "ui/core/OpenBookingsSelection.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace {

// The switches as the parser compares them, without the slash; Slashed puts it back for messages.
const QString kNoGui = QStringLiteral("NOGUI");
const QString kClearHistory = QStringLiteral("CLEARHISTORY");
const QString kSettings = QStringLiteral("SETTINGS");
const QString kKonto = QStringLiteral("KONTO");
const QString kKontostand = QStringLiteral("KONTOSTAND");
const QString kDta = QStringLiteral("DTA");
const QString kImport = QStringLiteral("IMPORT");
const QString kWrite = QStringLiteral("WRITE");
const QString kWriteSepa = QStringLiteral("WRITESEPA");
const QString kWriteHbci = QStringLiteral("WRITEHBCI");

// Besides informing the user this decides the exit code: most steps do not set m_failed but rely
// on the watch in Run seeing an error message.
void ShowError(const QString& text)
{
    TDialog::ShowMessage(text, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
}

QString Slashed(const QString& name)
{
    return u'/' + name;
}

void ShowCombinationError(const QString& name, const QString& other)
{
    ShowError(QStringLiteral("Der Parameter %1 kann nicht mit dem Parameter %2 kombiniert verwendet werden.")
                  .arg(Slashed(name), Slashed(other)));
}

/// The first of Names on the line; "" when none is.
QString FirstPresent(const TCommandLineItems& items, std::initializer_list<QString> names)
{
    // The order of names decides, not the order on the command line: with the list in the balance
    // check, a line holding /WRITE and /IMPORT gives IMPORT.
    for (const QString& name : names)
        if (items.Has(name))
            return name;
    return {};
}

/// The online-banking component's English answers that reach the user, in German.
QString GermanBankingText(const QString& text)
{
    if (IsAbortedDialogText(text))
        return QStringLiteral("Die Abfrage wurde abgebrochen.");
    // Compared as a whole, so a text that differs in a single character goes through untranslated.
    if (text == QStringLiteral("A synchronization of your online banking might solve this problem."))
        return QStringLiteral("Eine Synchronisierung des Online-Bankings könnte das Problem beheben.");
    return text;
}

/// An exception that left a step: the event log and standard error.
void ReportException(const QString& text)
{
    // Shows no message box, so Run keeps a flag of its own for exceptions.
    TWindowsEventLog::LogError(text);
    const QByteArray bytes = (QStringLiteral("Fehler: ") + text + u'\n').toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

/// The folders of Path that do not exist yet, outermost first.
QStringList MissingFolders(const QString& path)
{
    // By the text alone: QFileInfo gives no parent of a path longer than the system takes.
    QStringList missing;
    // Walks up from the full path until a folder exists. With only /a present, "/a/b/c" gives
    // "/a/b", "/a/b/c".
    for (QString folder = QDir::cleanPath(QFileInfo(path).absoluteFilePath()); !folder.isEmpty() && !QFileInfo::exists(folder);
         folder = ExtractFileDir(folder))
        missing.prepend(folder);
    return missing;
}

/// Puts an option back when the scope ends, also after an exception.
template <class T>
class OptionRestore
{
public:
    // Keeps a reference to the option, which must outlive this object, and a copy of the value at
    // this moment. It must therefore be created before the option is changed.
    explicit OptionRestore(T& option) : m_option(option), m_saved(option) {}
    ~OptionRestore() { m_option = m_saved; }
    // A second copy would write the old value back at a time of its own.
    OptionRestore(const OptionRestore&) = delete;
    OptionRestore& operator=(const OptionRestore&) = delete;

private:
    T& m_option;
    T m_saved;
};

}

// Only references are kept; host, services and work must outlive the runner.
TAutomationRunner::TAutomationRunner(IAutomationHost& host, TAutomationServices& services, IAutomationWork& work)
    : m_host(host), m_services(services), m_work(work)
{
}

int TAutomationRunner::Run(const QStringList& parameters)
{
    // Created before any step, so that messages from the start on are noticed.
    TErrorMessageWatch watch;
    TCommandLineParser::HandleStartupSwitches();
    const TCommandLineItems items(parameters);
    m_terminate = !items.IsEmpty();
    // Leaves before Finish: the database stays connected and the application is not terminated.
    if (!m_terminate)
        return asSuccess;
    // The folder for written files unless /WRITE or /WRITESEPA names another.
    m_targetFolder = GlobalOptions().DTAPath;
    bool exception = false;
    // A DbError ends as an ordinary failure through its message, the other two kinds as
    // asException. All three are stopped here so that Finish still runs.
    try {
        RunSteps(items);
    } catch (const DbError& error) {
        // A database that stays locked, is full or read-only is a reported failure.
        ShowError(TDatamod::ErrorText(error));
    } catch (const Exception& error) {
        exception = true;
        ReportException(error.Message());
    } catch (const std::exception& error) {
        exception = true;
        ReportException(QString::fromLocal8Bit(error.what()));
    }
    Finish();
    // Read only after Finish, so an error message shown while finishing counts as well.
    const bool failed = m_failed || watch.ErrorIssued();
    if (exception || failed)
        RemoveCreatedFolders();
    // An exception outranks a failure when both happened.
    if (exception)
        return asException;
    return failed ? asFailure : asSuccess;
}

void TAutomationRunner::RunSteps(const TCommandLineItems& items)
{
    // The order counts: nothing is touched before the combination is accepted, and the account is
    // switched before imports and writes, which use the account's default kind. Each condition
    // runs only if those before it passed.
    if (!CheckCombinations(items) || !SelectAccount(items) || Interrupted())
        return;
    // Ends the line here. CheckCombinations has already refused the switches that would follow.
    if (items.Has(kKontostand)) {
        QueryBalance(items);
        return;
    }
    if (!ImportDTAFile(items) || Interrupted() || !ImportFile(items) || Interrupted())
        return;
    // /WRITE and /WRITESEPA may stand on one line. A folder given to /WRITE stays in
    // m_targetFolder, so /WRITESEPA without a folder of its own writes there too.
    if (items.Has(kWrite)) {
        if (!TakeTargetFolder(items, kWrite))
            return;
        WriteDTA(items);
        if (Interrupted())
            return;
    }
    if (items.Has(kWriteSepa)) {
        if (!TakeTargetFolder(items, kWriteSepa))
            return;
        WriteSEPA(items);
        if (Interrupted())
            return;
    }
    // The last step; no check for a signal follows since nothing is left to skip.
    if (items.Has(kWriteHbci))
        SendViaHBCI(items);
}

// Shows a message each time a signal is found, so callers must stop at once on true, or the user
// would see it again at the next check. It is asked between steps only; a running step is not
// broken off here.
bool TAutomationRunner::Interrupted()
{
    const int signal = TTerminationSignals::Received();
    if (signal == 0)
        return false;
    ShowError(QStringLiteral("Velmo wurde beendet (Signal %1); die übrigen Schritte der Befehlszeile wurden nicht "
                             "ausgeführt.")
                  .arg(signal));
    return true;
}

// False means only that no step may run. It is also the result when /SETTINGS stands alone and the
// settings were opened, and since no error is shown then, that run can still end as a success.
bool TAutomationRunner::CheckCombinations(const TCommandLineItems& items)
{
    // "-NOGUI" alone is the framework's switch, which ends the run without this report.
    for (const QString& alone : {kNoGui, kClearHistory})
        if (items.IsOnly(alone) && items.Items().constFirst().startsWith(u'/')) {
            ShowError(QStringLiteral("%1 kann nicht ohne weitere Parameter verwendet werden.").arg(Slashed(alone)));
            return false;
        }
    const bool noGui = items.Has(kNoGui);
    // Tested separately because /NOGUI goes together with the other writing switches.
    if (noGui && items.Has(kWriteHbci)) {
        ShowCombinationError(kWriteHbci, kNoGui);
        return false;
    }
    // A switch that ends the run by itself would leave the rest of the line undone.
    const QString afterBalance = FirstPresent(items, {kDta, kImport, kWrite, kWriteSepa, kWriteHbci, kClearHistory});
    if (items.Has(kKontostand) && !afterBalance.isEmpty()) {
        ShowCombinationError(afterBalance, kKontostand);
        return false;
    }
    if (!items.Has(kSettings))
        return true;
    // /SETTINGS tolerates none of these. "/SETTINGS /KONTO X" is refused with a message naming
    // SETTINGS and KONTO, and the settings stay closed.
    const QString afterSettings =
        FirstPresent(items, {kNoGui, kKonto, kKontostand, kDta, kImport, kWrite, kWriteSepa, kWriteHbci, kClearHistory});
    if (afterSettings.isEmpty())
        m_host.OpenSettings();
    else
        ShowCombinationError(kSettings, afterSettings);
    return false;
}

// Without /KONTO the current account stays. With it, a missing or unknown name stops the whole
// line instead of falling back to the current account.
bool TAutomationRunner::SelectAccount(const TCommandLineItems& items)
{
    if (!items.Has(kKonto))
        return true;
    const QString name = items.Argument(kKonto);
    if (name.isEmpty()) {
        // Run on, the line would work on whichever account happens to be current.
        ShowError(QStringLiteral("Nach /KONTO fehlt der Name des Kontos; es wurde nichts ausgeführt."));
        return false;
    }
    DataSet& accounts = m_host.Data().BetterADODataSetEinst();
    // Besides testing for the name this moves the dataset's current row, from which the row's own
    // spelling is read next.
    if (!accounts.Locate(QStringLiteral("Konto"), name, {TLocateOption::loCaseInsensitive})) {
        ShowError(QStringLiteral("Das Konto \"%1\" wurde nicht gefunden.").arg(name));
        return false;
    }
    // The row's own spelling, and its bookings: a later write must not send the previous
    // account's bookings under this account's name.
    m_host.SwitchAccount(accounts.FieldByName(QStringLiteral("Konto")).AsString());
    return true;
}

void TAutomationRunner::QueryBalance(const TCommandLineItems& items)
{
    const QString pin = items.Argument(kKontostand);
    const bool gui = TQevGlobalOptions::IsGuiAllowed();
    if (!gui && pin.isEmpty()) {
        // The bank would ask for the PIN, and without a window nobody can answer.
        ShowError(QStringLiteral("Für den Kontostand braucht die Bank die PIN, und ohne Fenster kann Velmo nicht "
                                 "danach fragen. Geben Sie die PIN nach /KONTOSTAND an: velmo /KONTO <Konto> "
                                 "/KONTOSTAND <PIN> /NOGUI"));
        return;
    }
    TPaymentChecks checks(m_host, m_services);
    const TBalanceAnswer answer = m_work.QueryBalance(pin);
    if (answer.Outcome == TBalanceOutcome::Success) {
        // Title and text are joined by a Windows line break.
        m_services.Clipboard.SetText(checks.BalanceTitle() + QStringLiteral("\r\n") + answer.Text);
        return;
    }
    // With a window the user cancelled the PIN.
    if (answer.Outcome == TBalanceOutcome::Aborted && gui)
        return;
    // Set by hand because with a window the error goes only to the clipboard, where the watch in
    // Run would not notice it.
    m_failed = true;
    const QString error = checks.BalanceErrorText(GermanBankingText(answer.Text));
    // Without a window only the balance goes to standard output; the error goes where all
    // errors go.
    if (gui)
        m_services.Clipboard.SetText(error);
    else
        ShowError(error);
}

/// Why File cannot be read as a file to import; "" when it can. Missing is the text for a
/// file that does not exist. A pipe or a device is never opened: reading it could wait
/// for ever.
QString TAutomationRunner::UnreadableImportFile(const QString& file, const QString& missing)
{
    // QFileInfo follows links, so a link to an ordinary file is accepted.
    const QFileInfo info(file);
    if (info.isFile())
        return {};
    if (info.isDir())
        return QStringLiteral("\"%1\" ist ein Ordner, keine Datei, und kann nicht importiert werden.").arg(file);
    // A link whose target is gone does not "exist" but is still a link; without the second test it
    // would be reported as a missing file.
    if (info.exists() || info.isSymLink())
        return QStringLiteral("\"%1\" ist keine gewöhnliche Datei (sondern eine Pipe, ein Gerät oder ein Verweis "
                              "ins Leere) und kann nicht importiert werden.")
            .arg(file);
    return missing;
}

bool TAutomationRunner::ImportDTAFile(const TCommandLineItems& items)
{
    const QString file = items.Argument(kDta);
    // /DTA without a file name is treated like no /DTA at all; the line goes on.
    if (file.isEmpty())
        return true;
    const QString refusal =
        UnreadableImportFile(file, QStringLiteral("Die %1-Datei \"%2\" existiert nicht.").arg(kDta, file));
    if (!refusal.isEmpty()) {
        ShowError(refusal);
        return false;
    }
    m_work.ImportDTA(ExtractFilePath(file), {file});
    return true;
}

bool TAutomationRunner::ImportFile(const TCommandLineItems& items)
{
    if (!items.Has(kImport))
        return true;
    const QString file = items.Argument(kImport);
    // /IMPORT without a file name skips this check, becomes ffUndefined below and ends in the last
    // message with an empty name, so unlike /DTA it stops the line.
    const QString refusal =
        file.isEmpty() ? QString()
                       : UnreadableImportFile(file, QStringLiteral("Die zu importierende Datei \"%1\" wurde nicht "
                                                                   "gefunden.").arg(file));
    if (!refusal.isEmpty()) {
        ShowError(refusal);
        return false;
    }
    const TFileFilters kind = file.isEmpty() ? TFileFilters::ffUndefined : TImportFile::GetFileType(file);
    switch (kind) {
    case TFileFilters::ffText:
    case TFileFilters::ffXml:
        // The account's default kind is read at this moment, after /KONTO has switched the
        // account. The last argument is true only for text and XML files on a line without /KONTO.
        m_work.Import(file, TTransactionType(AccountDefaultType()), !items.Has(kKonto));
        return true;
    case TFileFilters::ffCsv:
    case TFileFilters::ffExcel:
    case TFileFilters::ffAccess:
        m_work.Import(file, TTransactionType(AccountDefaultType()), false);
        return true;
    default:
        break;
    }
    ShowError(QStringLiteral("Die zu importierende Datei \"%1\" weist keine unterstützte Dateiendung auf und kann "
                             "nicht importiert werden.")
                  .arg(file));
    return false;
}

bool TAutomationRunner::TakeTargetFolder(const TCommandLineItems& items, const QString& name)
{
    const QString folder = items.Argument(name);
    if (folder.isEmpty())
        return true;
    // Noted before the folders are made, since afterwards they would all exist. If making them
    // fails halfway, those already made are on the list too.
    m_createdFolders += MissingFolders(folder);
    if (!TDirectory::Force(folder)) {
        ShowError(QStringLiteral("Das Zielverzeichnis \"%1\" konnte nicht erstellt werden.").arg(folder));
        return false;
    }
    m_targetFolder = folder;
    return true;
}

// True lets the export run, also when nothing at all is open, because its own "no open bookings"
// is correct then. False comes only with a message, when just the other kind has open bookings.
bool TAutomationRunner::DTAKindIsOpen()
{
    // A DTAUS file of this line holds the account's default kind only; the export's "no
    // open bookings" would be untrue while bookings of the other kind are open.
    const bool debits = AccountDefaultType() == int(TTransactionType::ttDirectDebit);
    TOpenBookingsSelection selection(m_host.Data().ADOConnectionAccess());
    selection.SetDebit(debits);
    if (selection.FindsAny())
        return true;
    // The same selection is turned to the other kind and applied again before counting.
    selection.SetDebit(!debits);
    selection.ApplySelection();
    const int others = selection.Count();
    if (others == 0)
        return true;
    const QString wanted = debits ? QStringLiteral("Lastschriften") : QStringLiteral("Überweisungen");
    const QString open = debits ? QStringLiteral("Überweisung") : QStringLiteral("Lastschrift");
    // With direct debits as default and 3 open transfers the text reads "offen sind aber nur 3
    // Überweisungen"; with one it is "ist" and the singular. Both German words form their plural
    // with "en".
    ShowError(QStringLiteral("Keine offene Buchung passt in die DTAUS-Datei: /WRITE schreibt die %1 des Kontos, offen "
                             "%2 aber nur %3 %4. Es wurde keine Datei geschrieben; eine SEPA-Datei schreibt /WRITESEPA.")
                  .arg(wanted, others == 1 ? QStringLiteral("ist") : QStringLiteral("sind"))
                  .arg(others)
                  .arg(others == 1 ? open : open + QStringLiteral("en")));
    return false;
}

void TAutomationRunner::WriteDTA(const TCommandLineItems& items)
{
    if (!DTAKindIsOpen())
        return;
    TGlobalOptions& options = GlobalOptions();
    // Both options are global and would otherwise keep this run's values; they are put back when
    // the function ends, also if the export throws.
    const OptionRestore<int> sheets(options.AnzZettel);
    if (items.Has(kNoGui))
        options.AnzZettel = 0;
    const OptionRestore<QString> path(options.DTAPath);
    // The export is given no folder as an argument, so the target goes in through the global
    // option.
    options.DTAPath = m_targetFolder;
    m_work.WriteDTAFileUnattended(items.Has(kClearHistory));
}

// Needs no check of the booking kind like WriteDTA, whose file holds only the account's default
// kind.
void TAutomationRunner::WriteSEPA(const TCommandLineItems& items)
{
    TGlobalOptions& options = GlobalOptions();
    const OptionRestore<QString> path(options.DTAPath);
    options.DTAPath = m_targetFolder;
    m_work.ShowWriteSEPA(items.Has(kClearHistory));
}

// Sends only open bookings of the account's default kind. If there are none the message says so
// and nothing is sent.
void TAutomationRunner::SendViaHBCI(const TCommandLineItems& items)
{
    m_host.HideSplash();
    const bool debits = AccountDefaultType() == int(TTransactionType::ttDirectDebit);
    TOpenBookingsSelection selection(m_host.Data().ADOConnectionAccess());
    selection.SetDebit(debits);
    selection.ApplySelection();
    if (!selection.CanAccept()) {
        ShowError(QStringLiteral("Es sind derzeit keine Buchungen offen."));
        return;
    }
    // The selection is finished before its data is handed to the sending.
    selection.FinishSelection();
    m_host.SetGridActive(false);
    m_work.SendDTAViaHBCI(selection.Data(), debits, items.Argument(kWriteHbci), items.Has(kClearHistory));
    m_host.SetGridActive(true);
}

void TAutomationRunner::Finish()
{
    // The list is read again for the window; without one the program ends here.
    if (TQevGlobalOptions::IsGuiAllowed()) {
        // Reopening needs the connection and so comes before the disconnect. An Exception from it
        // is only reported, so that the disconnect and the end of the application still follow; it
        // does not set the failure flag.
        try {
            m_host.BuchungenReopen();
        } catch (const Exception& error) {
            ReportException(error.Message());
        }
    }
    m_host.DisconnectDatabase();
    Application().Terminate();
}

// Goes from the innermost folder outwards, as rmdir removes only empty folders: "/a/b/c" must go
// before "/a/b". A folder that already holds a written file therefore stays, and so do its
// parents.
void TAutomationRunner::RemoveCreatedFolders() const
{
    for (auto folder = m_createdFolders.crbegin(); folder != m_createdFolders.crend(); ++folder)
        QDir().rmdir(*folder);
}

// Reads the dataset's current row, so the answer depends on SelectAccount having run. A closed or
// empty dataset gives 0.
int TAutomationRunner::AccountDefaultType()
{
    DataSet& accounts = m_host.Data().BetterADODataSetEinst();
    return accounts.Active() && !accounts.IsEmpty() ? accounts.FieldByName(QStringLiteral("DefaultType")).AsInteger() : 0;
}
