#pragma once
// Actions of the framework. TCheckForUpdateAction asks the update server (the deployment
// value "UpdateServer") for the newest version of the program and offers its download
// page. It works on demand (every outcome is shown) and by itself some seconds after the
// start, at most once per interval, silently unless a newer version exists. Without an
// update server the action is disabled and never asks.

#include "framework/Qev.Version.h"
#include "framework/ThreadPool.h"
#include "platform/rtl/DateTime.h"
#include "platform/thread/Thread.h"

#include <QAction>

#include <atomic>
#include <memory>

class TDelayedProcedure;

/// An action that runs ExecuteTarget when triggered.
class TQevCustomAction : public QAction
{
    Q_OBJECT

public:
    explicit TQevCustomAction(QObject* parent = nullptr);

    virtual void ExecuteTarget() = 0;
};

/// The waits of the automatic check, and the version it compares with. Tests shorten the
/// waits and name a version.
struct TCheckForUpdateTimes
{
    /// From construction to the decision whether a check is due.
    int StartDelay = 10000;
    /// From the decision to the query.
    int QueryDelay = 10000;
    /// How often, and how long, the decision waits for the main window to be ready.
    int ReadyStep = 1000;
    int ReadyTimeout = 30000;
    /// The program's version; "" for the program file's.
    QString ProgramVersion;
};

/// What the update server answered: no connection, no whole answer within the deadline, a
/// page that is no number, a number that names no version, or a version (Version, such as
/// "4.3.0") that is or is not newer; or the user cancelled the wait.
struct TUpdateAnswer
{
    enum TKind { NoConnection, TimedOut, NotANumber, BadVersion, UpToDate, Newer, Cancelled };
    TKind Kind = NoConnection;
    QString Version;
    /// Why there was no answer, in German with the address.
    QString Reason;
};

class TCheckForUpdateAction : public TQevCustomAction
{
    Q_OBJECT
    Q_PROPERTY(bool AutomaticCheck READ AutomaticCheck WRITE SetAutomaticCheck)
    Q_PROPERTY(int AutomaticCheckInterval READ AutomaticCheckInterval WRITE SetAutomaticCheckInterval)

public:
    /// Disabled without an update server; otherwise the automatic check is scheduled.
    explicit TCheckForUpdateAction(QObject* parent = nullptr, TCheckForUpdateTimes times = {});
    /// Stops the scheduled check and a running query (at most 3 s; then it is given up).
    ~TCheckForUpdateAction() override;

    bool AutomaticCheck() const { return m_automaticCheck; }
    void SetAutomaticCheck(bool value) { m_automaticCheck = value; }
    /// Days between automatic checks.
    int AutomaticCheckInterval() const { return m_automaticCheckInterval; }
    void SetAutomaticCheckInterval(int days) { m_automaticCheckInterval = days; }

    void ExecuteTarget() override;
    /// Queries the server and shows the outcome when ShowMessages (a missing update only
    /// when not Automatic). The newer version's text ("4.3.0"), else "".
    QString CheckForUpdate(bool automatic, bool showMessages);

    /// The state kept in the options (or, without options, in the registry).
    void ReadState();
    void WriteState();
    bool DeactivatedByUser() const { return m_deactivatedByUser; }
    void SetDeactivatedByUser(bool value);
    TDateTime LastCheck() const { return m_lastCheck; }

    /// The decision whether an automatic check is due, until it has run.
    bool AutomaticStartPending() const { return m_delayedStart != nullptr; }
    /// The query thread while one runs (its end clears it).
    const std::shared_ptr<TThread>& CheckThread() const { return m_thread; }

    /// Runs on any thread: asks the server at Query and compares its answer with
    /// ProgramVersion on major, minor and release. A page that is no number goes to the
    /// event log; a newer version becomes the options' LatestOnlineVersion. Setting
    /// Cancelled ends the query early.
    static TUpdateAnswer AskServer(const QString& query, const TVersion& programVersion,
                                   const std::atomic<bool>* cancelled = nullptr);

private:
    void ScheduleAutomaticCheck();
    void StartCheckThreadIfDue();
    void QueryFinished(TThread& sender);
    void AskToDownload(const QString& newVersion);
    void ShowNoUpdates();
    void OpenDownloadPage();
    /// Runs a task dialog with the "regularly" box and stores the box's state.
    int AskWithRegularCheckBox(const QString& text, bool yesNo);

    TCheckForUpdateTimes m_times;
    TVersion m_programVersion;
    QString m_updateServer;
    bool m_automaticCheck = true;
    int m_automaticCheckInterval = 30;
    bool m_deactivatedByUser = false;
    TDateTime m_lastCheck;
    std::shared_ptr<TDelayedProcedure> m_delayedStart;
    std::shared_ptr<TThread> m_thread;
    /// Cleared by the destructor; the scheduled decision tests it on the main thread.
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
};

/// Sleeps QueryDelay (leaving early when terminated), then asks the server silently.
class TCheckForUpdateThread : public TQevThread
{
public:
    TCheckForUpdateThread(QString query, TVersion programVersion, int delay);

    /// The newer version's text, "" when there is none.
    QString NewVersion() const { return m_newVersion; }

protected:
    void Execute() override;

private:
    QString m_query;
    TVersion m_programVersion;
    int m_delay;
    QString m_newVersion;
};
