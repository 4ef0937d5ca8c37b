/*
 * Asks a server whether a newer program version exists and offers the download page if so. A check
 * started by the user goes from ExecuteTarget through CheckForUpdate to a helper thread, while a
 * local event loop keeps the window usable. The automatic check goes from a delayed work item to
 * StartCheckThreadIfDue, then to TCheckForUpdateThread and back through QueryFinished. Both paths
 * meet in AskServer and AskToDownload. Background work shares the m_alive flag with the action to
 * learn whether it still exists. The last check time and the user's opt-out live in the global
 * options, or in the registry when there are none.
 */
#include "framework/Qev.Actions.h"

#include "framework/Qev.CommandLine.h"
#include "framework/Qev.Deployment.h"
#include "framework/Qev.GlobalOptions.h"
#include "framework/Qev.LanguageModule.h"
#include "framework/Qev.Net.InternetUtils.h"
#include "framework/Qev.SystemUtils.h"
#include "framework/Qev.ThreadUtils.h"
#include "framework/Qev.UI.Dialogs.h"
#include "framework/Qev.WindowsEventLog.h"
#include "framework/QevWorkItems.h"
#include "platform/clock/Clock.h"
#include "platform/mainthread/MainThread.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/Application.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FormatSettings.h"

#include <QApplication>
#include <QEventLoop>
#include <QLocale>
#include <QPointer>
#include <QProgressDialog>
#include <QRegularExpression>

#include <thread>

namespace {

constexpr int TerminateTimeout = 3000;
// The check thread sleeps in slices of this length, so a request to terminate is noticed after one
// slice and not after the whole delay.
constexpr int SleepStep = 50;

QString UpdateServer()
{
    return TDeployment::Value(QStringLiteral("UpdateServer"));
}

QString DownloadServer()
{
    const QString server = TDeployment::Value(QStringLiteral("DownloadServer"));
    return server.isEmpty() ? UpdateServer() : server;
}

QString QueryAddress(const QString& server)
{
    return server + QStringLiteral("/functions/getCurrentVersion.php?article=") + QString::number(ArticleNumber());
}

QString StateKey()
{
    return QStringLiteral("SOFTWARE\\Qev Software\\") + Application().Title();
}

// Null when the program has no global options or these carry no update settings; ReadState and
// WriteState then turn to the registry.
TCheckForUpdateOptions* OptionsState()
{
    TQevGlobalOptions* options = TQevGlobalOptions::Instance();
    return options ? options->CheckForUpdateOptions() : nullptr;
}

// "4.21" names the version 4.2.1: the digit after the first "." is the minor version.
QString VersionText(const QString& answer)
{
    const qsizetype dot = answer.indexOf(u'.');
    // Text without a dot, or with at most one character after it, stays as it is: 4 and 4.2 pass
    // through unchanged.
    if (dot < 0 || dot + 2 >= answer.size())
        return answer;
    // For 4.21 the dot is at index 1, so the first three characters, a new dot and the rest give
    // 4.2.1. Likewise 4.213 becomes 4.2.13.
    return answer.left(dot + 2) + u'.' + answer.mid(dot + 2);
}

// Compares copies whose build and suffix are cleared, so an online version that differs only in
// those does not count as newer.
bool IsNewer(const TVersion& online, const TVersion& program)
{
    TVersion onlineRelease = online;
    TVersion programRelease = program;
    onlineRelease.Build = programRelease.Build = 0;
    onlineRelease.Suffix = programRelease.Suffix = QString();
    return programRelease.Lesser(&onlineRelease);
}

void ShowError(const QString& text)
{
    TDialog::ShowMessage(text, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
}

QString UnableToConnectText()
{
    return LoadResString("Unable to connect to the server.");
}

QString WithReason(const QString& text, const QString& reason)
{
    return reason.isEmpty() ? text : text + u'\n' + reason;
}

// The main window is shown and no modal window is open.
bool MainWindowReady()
{
    return Application().MainFormVisible() && !QApplication::activeModalWidget();
}

// The busy cursor while the main thread waits for the server.
class TBusyCursor
{
public:
    // Override cursors form a stack, so m_shown records whether this object pushed one and the
    // destructor pops only then. Off the main thread, or without a GUI application, nothing is
    // pushed.
    TBusyCursor() : m_shown(IsMainThread() && qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    {
        if (m_shown)
            QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    }
    ~TBusyCursor()
    {
        if (m_shown)
            QGuiApplication::restoreOverrideCursor();
    }
    // A copy would pop the cursor a second time.
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;

private:
    bool m_shown;
};

/// The check's state outlives a run that ends without saving its options (a signal, a
/// crash): the options are saved when it changes.
void SaveOptions()
{
    TQevGlobalOptions* options = TQevGlobalOptions::Instance();
    // Options without a file name have nowhere to be saved.
    if (!options || !options->HasFileName())
        return;
    try {
        options->Save();
    } catch (const Exception& error) {
        // A failed save is logged and goes no further, so the check that called this carries on.
        TWindowsEventLog::LogError(error.Message());
    }
}

/// Asks on a thread of its own while the window stays usable: its progress window is not
/// modal, and "Abbrechen" closes it at once and ends the request within a second. A run
/// that ends meanwhile cancels too. Without a window the caller's thread asks.
TUpdateAnswer AskServerWhileWaiting(const QString& query, const TVersion& programVersion)
{
    if (!IsMainThread() || !qobject_cast<QApplication*>(QCoreApplication::instance())) {
        const TBusyCursor busy;
        return TCheckForUpdateAction::AskServer(query, programVersion);
    }
    // The flag, the answer and the event loop are locals that the asking thread uses by reference,
    // so this function must not return before that thread has been joined.
    std::atomic<bool> cancelled{false};
    TUpdateAnswer answer;
    QEventLoop wait;
    QProgressDialog progress(QStringLiteral("Velmo fragt beim Update-Server nach einer neueren Version..."),
                             QStringLiteral("Abbrechen"), 0, 0, QApplication::activeWindow());
    progress.setObjectName(QStringLiteral("UpdateCheckProgress"));
    progress.setWindowTitle(Application().Title());
    progress.setWindowModality(Qt::NonModal);
    // Shows the window at once; by default QProgressDialog holds back for a few seconds.
    progress.setMinimumDuration(0);
    // Cancelling only sets the flag. The request sees it and ends, and the thread then stops the
    // event loop in the usual way.
    QObject::connect(&progress, &QProgressDialog::canceled, &wait, [&cancelled] { cancelled.store(true); });
    std::thread asking([&] {
        answer = TCheckForUpdateAction::AskServer(query, programVersion, &cancelled);
        // Queued, so that quit runs on the thread owning the loop. A server that answers before
        // exec has started loses nothing either: the call waits in the event queue until the loop
        // runs.
        QMetaObject::invokeMethod(&wait, &QEventLoop::quit, Qt::QueuedConnection);
    });
    progress.show();
    // Also ends when the program quits while the server is silent.
    wait.exec();
    // When the loop ended because the program is quitting, the request may still be running.
    // Setting the flag ends it, so that the join below does not have to wait for a silent server.
    cancelled.store(cancelled.load() || Application().Terminated() || QCoreApplication::closingDown());
    progress.hide();
    // After the join the answer can be read without a lock, as its only writer is gone.
    asking.join();
    // A cancelled check discards the answer even if one arrived in time.
    return cancelled.load() ? TUpdateAnswer{TUpdateAnswer::Cancelled, {}, {}} : answer;
}

} // namespace

TQevCustomAction::TQevCustomAction(QObject* parent) : QAction(parent)
{
    // The call is made when the action is triggered, long after construction, so it reaches the
    // ExecuteTarget of the derived class.
    connect(this, &QAction::triggered, this, [this] { ExecuteTarget(); });
}

TCheckForUpdateAction::TCheckForUpdateAction(QObject* parent, TCheckForUpdateTimes times)
    : TQevCustomAction(parent), m_times(std::move(times)), m_updateServer(UpdateServer())
{
    const std::unique_ptr<TVersion> fileVersion = TVersion::GetFileVersion();
    // A version given in the times replaces the one read from the program file.
    m_programVersion = m_times.ProgramVersion.isEmpty() ? *fileVersion : TVersion(m_times.ProgramVersion);
    setText(LoadResString("Check for &Update..."));
    setStatusTip(LoadResString("Checks if a newer version of this software is available"));
    setToolTip(statusTip());
    // Without a server every check could only fail: the entry stays disabled.
    setEnabled(!m_updateServer.isEmpty());
    if (isEnabled())
        ScheduleAutomaticCheck();
}

TCheckForUpdateAction::~TCheckForUpdateAction()
{
    // Cleared first, so that callbacks which reach the main thread from now on leave the action
    // alone.
    m_alive->store(false);
    if (m_delayedStart)
        m_delayedStart->Terminate();
    // Moving the pointer out leaves m_thread empty. Should the thread's OnTerminate run during the
    // wait, QueryFinished no longer takes it for the current one and asks nothing.
    std::shared_ptr<TThread> thread = std::move(m_thread);
    if (thread)
        TerminateThreadWithTimeout(thread, TerminateTimeout);
}

void TCheckForUpdateAction::ScheduleAutomaticCheck()
{
    // The worker holds its own share of the flag and its own copy of the times, so it can test and
    // wait without reading a member of an action that may be gone.
    const std::shared_ptr<std::atomic<bool>> alive = m_alive;
    const TCheckForUpdateTimes times = m_times;
    // Runs on a worker: it touches the action only on the main thread, and only while the
    // action lives (the destructor runs there too).
    auto start = std::make_shared<TDelayedProcedure>(m_times.StartDelay, true, [this, alive, times] {
        if (!TQevGlobalOptions::IsGuiAllowed() || FindCmdLineSwitch(QStringLiteral("RESTRICTED")))
            return;
        bool ready = false;
        // Polls until the main window is ready. With a timeout of 1000 and a step of 250 it looks
        // five times, at 0, 250, 500, 750 and 1000. The step must be above zero, or the timeout
        // would never be reached.
        for (int waited = 0; alive->load() && waited <= times.ReadyTimeout; waited += times.ReadyStep) {
            // The flag is tested again inside the call, because the action may have been destroyed
            // while the call was waiting for the main thread.
            Synchronize([&ready, &alive] { ready = alive->load() && MainWindowReady(); });
            if (ready || !alive->load())
                break;
            Clock::Sleep(times.ReadyStep);
        }
        // If the window never became ready, this run of the program makes no automatic check.
        if (ready)
            Synchronize([this, alive] {
                if (alive->load())
                    StartCheckThreadIfDue();
            });
    });
    start->SetOnTerminate([this, alive](TBasicWorkItem&) {
        if (alive->load())
            m_delayedStart.reset();
    });
    // Stored before the item enters the pool, so that the destructor can terminate it and its own
    // callback finds the pointer to clear.
    m_delayedStart = start;
    ProcessThreadPool().AddWorkItem(start);
}

void TCheckForUpdateAction::StartCheckThreadIfDue()
{
    ReadState();
    const TDateTime due = m_lastCheck + m_automaticCheckInterval;
    // The interval must have fully passed, and a query that is still running blocks a second one.
    if (!m_automaticCheck || m_deactivatedByUser || TDateTime(Now()) <= due || m_thread)
        return;
    // The time is taken when the query starts, not when it succeeds, so a failed query also waits
    // a full interval before the next one.
    m_lastCheck = Now();
    auto thread = std::make_shared<TCheckForUpdateThread>(QueryAddress(m_updateServer), m_programVersion,
                                                          m_times.QueryDelay);
    thread->OnTerminate = [this](TThread& sender) { QueryFinished(sender); };
    // The callback and the member are both set before Start: a thread that finishes quickly must
    // find its handler, and QueryFinished must recognise it as the current one.
    m_thread = thread;
    thread->Start();
    WriteState();
}

void TCheckForUpdateAction::QueryFinished(TThread& sender)
{
    const bool current = m_thread.get() == &sender;
    // Releasing the finished thread lets the next due check start.
    if (current)
        m_thread.reset();
    const QString newVersion = static_cast<TCheckForUpdateThread&>(sender).NewVersion();
    // AskServer has already put the new version into the options; this writes them to disk even
    // when no question follows.
    if (!newVersion.isEmpty())
        SaveOptions();
    // The user is only asked when the thread is still the current one and neither the action nor
    // the program is ending. Failures of the automatic check arrive here as an empty version and
    // stay silent.
    if (current && m_alive->load() && !Application().Terminated() && !newVersion.isEmpty())
        AskToDownload(newVersion);
}

void TCheckForUpdateAction::ExecuteTarget()
{
    if (m_updateServer.isEmpty())
        return;
    // Reads the user's choice afresh, because the dialogs preset their check box from it.
    ReadState();
    CheckForUpdate(false, true);
}

// Turns the server's reply into one kind of answer: first transport failures, then text that is
// not a number, then a malformed version, and last the comparison with the program. It uses no
// member of the action, so the helper thread, the check thread and a direct caller can all run it.
// Without a flag the request cannot be cancelled.
TUpdateAnswer TCheckForUpdateAction::AskServer(const QString& query, const TVersion& programVersion,
                                               const std::atomic<bool>* cancelled)
{
    const THttpText reply = HttpGet(query, true, 0, cancelled);
    switch (reply.Failure) {
    case THttpText::NoFailure:
        break;
    case THttpText::TimedOut:
        return {TUpdateAnswer::TimedOut, {}, reply.Reason};
    case THttpText::Cancelled:
        return {TUpdateAnswer::Cancelled, {}, {}};
    case THttpText::NoConnection:
    case THttpText::Failed:
        return {TUpdateAnswer::NoConnection, {}, reply.Reason};
    }
    const QString answer = reply.Text.trimmed();
    if (answer.isEmpty())
        return {TUpdateAnswer::NoConnection, {}, {}};
    bool isNumber = false;
    // The C locale fixes the dot as decimal sign whatever the user's language. The server has to
    // send the short form: 4.21 is a number, while 4.2.1 ends as NotANumber.
    const double number = QLocale::c().toDouble(answer, &isNumber);
    if (!isNumber) {
        TWindowsEventLog::LogError(LoadResString("Error while performing \"Check for Update\"") + QStringLiteral(":\n")
                                   + UnableToConnectText() + u'\n' + answer);
        return {TUpdateAnswer::NotANumber, {}, {}};
    }
    const QString version = VersionText(answer);
    // Catches what parses as a number but is no version, such as 1e5 or -4.21. One to four groups
    // of digits are accepted.
    static const QRegularExpression versionPattern(QStringLiteral("^\\d+(\\.\\d+){0,3}$"));
    if (!versionPattern.match(version).hasMatch())
        return {TUpdateAnswer::BadVersion, version, {}};
    if (!IsNewer(TVersion(version), programVersion))
        return {TUpdateAnswer::UpToDate, version, {}};
    // Stores the number as sent, 4.21, and not the version text 4.2.1.
    if (TCheckForUpdateOptions* state = OptionsState())
        state->SetLatestOnlineVersion(number);
    return {TUpdateAnswer::Newer, version, {}};
}

QString TCheckForUpdateAction::CheckForUpdate(bool automatic, bool showMessages)
{
    // The window stays usable while the server is asked: no second check meanwhile, and
    // an action closed with its window meanwhile shows nothing.
    const QPointer<TCheckForUpdateAction> alive(this);
    // The previous state is put back afterwards, so an action that was disabled before is not
    // enabled by the check.
    const bool wasEnabled = isEnabled();
    setEnabled(false);
    const TUpdateAnswer answer = AskServerWhileWaiting(QueryAddress(m_updateServer), m_programVersion);
    // The action was deleted while the event loop ran. Only locals may be used from here on, so
    // the result is returned without saving or showing anything.
    if (!alive)
        return answer.Kind == TUpdateAnswer::Newer ? answer.Version : QString();
    setEnabled(wasEnabled);
    const QString newVersion = answer.Kind == TUpdateAnswer::Newer ? answer.Version : QString();
    if (!newVersion.isEmpty())
        SaveOptions();
    if (!showMessages)
        return newVersion;
    // The automatic flag silences only the message that there is no update; errors and new
    // versions are shown either way. A cancelled check shows nothing.
    switch (answer.Kind) {
    case TUpdateAnswer::NoConnection:
        ShowError(WithReason(UnableToConnectText(), answer.Reason));
        break;
    case TUpdateAnswer::TimedOut:
        ShowError(WithReason(LoadResString("Timeout while checking for updates."), answer.Reason));
        break;
    case TUpdateAnswer::NotANumber:
        ShowError(UnableToConnectText() + u'\n'
                  + LoadResString("For more details please take a look in the system log (journalctl -t Velmo)."));
        break;
    case TUpdateAnswer::BadVersion:
        ShowError(LoadResString("A problem occurred while checking for updates.") + u'\n'
                  + Format(LoadResString("\"%s\" is not a valid version number."), {answer.Version}));
        break;
    case TUpdateAnswer::Newer:
        AskToDownload(newVersion);
        break;
    case TUpdateAnswer::UpToDate:
        if (!automatic)
            ShowNoUpdates();
        break;
    case TUpdateAnswer::Cancelled:
        break;
    }
    return newVersion;
}

void TCheckForUpdateAction::AskToDownload(const QString& newVersion)
{
    const QString text = Format(LoadResString("A newer version (V%s) of %s is now available."),
                                {newVersion, Application().Title()})
                       + u'\n' + LoadResString("Do you want to download the latest version?");
    // The check box for regular checks only appears when this action checks automatically at all;
    // otherwise a plain question is enough.
    const int answer = m_automaticCheck
                           ? AskWithRegularCheckBox(text, true)
                           : TDialog::ShowMessage(text, TMsgDlgType::mtConfirmation,
                                                  {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, TMsgDlgBtn::mbYes);
    if (answer == mrYes)
        OpenDownloadPage();
}

void TCheckForUpdateAction::ShowNoUpdates()
{
    const QString text = LoadResString("There are no updates available.") + u'\n'
                       + Format(LoadResString("You are already using the latest version of %s."), {Application().Title()});
    if (m_automaticCheck)
        AskWithRegularCheckBox(text, false);
    else
        TDialog::ShowMessage(text, TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
}

int TCheckForUpdateAction::AskWithRegularCheckBox(const QString& text, bool yesNo)
{
    // The box shows the opposite of the stored opt-out. The dialog changes this variable, and the
    // choice is saved whichever button closes it, so answering No to the download can still switch
    // the regular checks off.
    bool regularly = !m_deactivatedByUser;
    const TCommonButtons buttons = yesNo ? TCommonButtons{TTaskDialogCommonButton::cbYes, TTaskDialogCommonButton::cbNo}
                                         : TCommonButtons{TTaskDialogCommonButton::cbOK};
    const int answer = TDialog::ShowTaskDialog(text, TTaskDialogIcon::tiInformation, buttons, 0,
                                               LoadResString("&Check for updates regularly"), regularly, {}, yesNo);
    SetDeactivatedByUser(!regularly);
    return answer;
}

void TCheckForUpdateAction::OpenDownloadPage()
{
    const QString page = DownloadServer() + Format(QStringLiteral("/advert/?ad=12&ln=EN&pr=%d"), {ArticleNumber()});
    TExecute::ShellExecute(nullptr, QStringLiteral("open"), page, QString(), QString(), SW_SHOWNORMAL);
}

void TCheckForUpdateAction::ReadState()
{
    // The options store whether to check, the member and the registry whether the user opted out,
    // hence the negation here and in WriteState.
    if (TCheckForUpdateOptions* state = OptionsState()) {
        m_deactivatedByUser = !state->CheckForUpdatesAutomatically();
        m_lastCheck = state->LastAutomaticCheckForUpdate();
    } else {
        TRegistry registry(KEY_READ);
        registry.SetRootKey(HKEY_CURRENT_USER);
        const bool open = registry.OpenKeyReadOnly(StateKey());
        const QString deactivated = QStringLiteral("AutoCheckDeactivatedByUser");
        const QString last = QStringLiteral("LastAutoCheck");
        // Without the key or the value the check counts as switched off, so the registry path
        // starts no automatic query until a choice has been stored.
        m_deactivatedByUser = !open || !registry.ValueExists(deactivated) || registry.ReadBool(deactivated);
        // A missing time reads as now, which is never due.
        m_lastCheck = open && registry.ValueExists(last) ? registry.ReadDateTime(last) : Now();
    }
    // The first start ever: the first automatic check comes one interval later.
    if (m_lastCheck == 0.0) {
        m_lastCheck = Now();
        WriteState();
    }
}

void TCheckForUpdateAction::WriteState()
{
    // An action without automatic checks leaves the stored state untouched, even when a caller has
    // changed its members.
    if (!m_automaticCheck)
        return;
    if (TCheckForUpdateOptions* state = OptionsState()) {
        state->SetCheckForUpdatesAutomatically(!m_deactivatedByUser);
        state->SetLastAutomaticCheckForUpdate(m_lastCheck);
        SaveOptions();
        return;
    }
    try {
        TRegistry registry;
        registry.SetRootKey(HKEY_CURRENT_USER);
        if (!registry.OpenKey(StateKey(), true))
            return;
        registry.WriteBool(QStringLiteral("AutoCheckDeactivatedByUser"), m_deactivatedByUser);
        registry.WriteDateTime(QStringLiteral("LastAutoCheck"), m_lastCheck);
    } catch (const Exception&) {
        // The state is a convenience; a store that cannot be written changes nothing else.
    }
}

void TCheckForUpdateAction::SetDeactivatedByUser(bool value)
{
    m_deactivatedByUser = value;
    // Saved at once, so that the choice holds even if the program ends abnormally.
    WriteState();
}

// Takes its own query and version, so the running thread needs nothing from the action.
TCheckForUpdateThread::TCheckForUpdateThread(QString query, TVersion programVersion, int delay)
    : m_query(std::move(query)), m_programVersion(std::move(programVersion)), m_delay(delay)
{
}

void TCheckForUpdateThread::Execute()
{
    // A delay of 120 is slept as 50, 50 and 20; the last slice is cut so that the total is not
    // exceeded.
    for (int slept = 0; slept < m_delay && !Terminated(); slept += SleepStep)
        Clock::Sleep(std::min(SleepStep, m_delay - slept));
    // No request is started once the thread or the program has been told to stop.
    if (Terminated() || Application().Terminated())
        return;
    const TUpdateAnswer answer = TCheckForUpdateAction::AskServer(m_query, m_programVersion);
    // Every other outcome leaves m_newVersion empty, which QueryFinished reads as nothing to
    // report.
    if (answer.Kind == TUpdateAnswer::Newer)
        m_newVersion = answer.Version;
}
