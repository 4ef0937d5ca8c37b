/*
 * Runs the update check against a local HTTP server and checks which dialogs, browser calls,
 * requests and event-log entries come out of it. The fixture writes the server's address into the
 * registry, where the action finds it, and replaces the clock and the shell opener. A new action
 * may start its automatic check by itself, so a test sets the date of the last check before it
 * creates one. Tests of the on-demand path set that date to now, which keeps the automatic check
 * out of the way; tests of the automatic path leave it 31 days back and run main-thread calls
 * until the background query has ended.
 */
#include "framework/Qev.Actions.h"

#include "framework/Qev.CommandLine.h"
#include "framework/Qev.GlobalOptions.h"
#include "framework/Qev.Net.InternetUtils.h"
#include "framework/Qev.SystemUtils.h"
#include "framework/Qev.UI.About.h"
#include "framework/ThreadPool.h"
#include "platform/clock/Clock.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/Application.h"
#include "support/CapturingEventLogSink.h"
#include "support/LocalHttpServer.h"
#include "support/MainThreadWait.h"
#include "support/QtPrinters.h"
#include "support/ScriptedDialogPresenter.h"
#include "support/TestEnvironment.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <optional>

namespace {

const QByteArray Query = "/functions/getCurrentVersion.php?article=4711";
const QString DeploymentKey = QStringLiteral("Software\\Qev Software\\Velmo\\Deployment");
const QByteArray ErrorPage = "<html><body>500 Internal Server Error</body></html>";

// Program version 4.2.1.7, the update server on 127.0.0.1, a visible main window, the
// manual clock, and every dialog, browser call and event-log entry recorded.
class CheckForUpdateTest : public ::testing::Test
{
protected:
    CheckForUpdateTest()
    {
        Application().SetTitle(QStringLiteral("Velmo"));
        Application().SetMainFormState(true, true);
        SetArticleNumber(4711);
        SetUpdateServer(QStringLiteral("http://127.0.0.1:%1").arg(m_server.Port()));
        // The lambda captures this, so the destructor has to put the previous opener back;
        // otherwise a later call would write into a destroyed fixture.
        m_previousOpener = TExecute::SetShellOpener([this](const TShellExecuteRequest& request) {
            m_opened << request.FileName;
            return 0;
        });
        // Thirty-one days is past the interval of 30 days, so an action created without changing
        // this date finds its automatic check due.
        m_options->CheckForUpdateOptions()->SetLastAutomaticCheckForUpdate(Now() - 31);
    }

    ~CheckForUpdateTest() override
    {
        // A decision still queued belongs to an action that is gone; let it end.
        EXPECT_TRUE(RunMainThreadCallsUntil([] { return !ProcessThreadPool().WorkActive(); }));
        // The pool goes after the wait above, and the opener and the registry value are put back
        // after that, so late work still meets the surroundings of the test. The wait uses EXPECT,
        // so this cleanup runs after a timeout too.
        FreeProcessThreadPool();
        TExecute::SetShellOpener(m_previousOpener);
        SetUpdateServer(std::nullopt);
        Application().SetMainFormState(false, false);
        Application().SetTitle(m_title);
    }

    // A nullopt removes the value, while a string is written even when it is empty. The test
    // without an update server depends on that difference.
    static void SetUpdateServer(const std::optional<QString>& server)
    {
        TRegistry registry;
        registry.SetRootKey(HKEY_CURRENT_USER);
        ASSERT_TRUE(registry.OpenKey(DeploymentKey, true));
        if (server)
            registry.WriteString(QStringLiteral("UpdateServer"), *server);
        else
            registry.DeleteValue(QStringLiteral("UpdateServer"));
    }

    // Short delays let the automatic start come to its decision quickly, and the fixed program
    // version keeps the comparisons independent of the version being built.
    std::unique_ptr<TCheckForUpdateAction> NewAction()
    {
        TCheckForUpdateTimes times;
        times.StartDelay = 10;
        times.QueryDelay = 10;
        times.ReadyStep = 10;
        times.ReadyTimeout = 100;
        times.ProgramVersion = QStringLiteral("4.2.1.7");
        return std::make_unique<TCheckForUpdateAction>(nullptr, times);
    }

    // The automatic start has decided, and a query it started has ended.
    static void WaitForAutomaticCheck(const TCheckForUpdateAction& action)
    {
        // Both conditions are needed: before the decision there is no thread yet, and after it the
        // query may still be running.
        ASSERT_TRUE(RunMainThreadCallsUntil([&action] { return !action.AutomaticStartPending() && !action.CheckThread(); }));
    }

    // Goes through m_options on each call, so it must not be used once a test has reset the
    // options.
    TCheckForUpdateOptions& State() { return *m_options->CheckForUpdateOptions(); }

    // An answer that leaves "Check for updates regularly" ticked.
    static TDialogAnswer Ticked(int modalResult)
    {
        TDialogAnswer answer;
        answer.ModalResult = modalResult;
        answer.VerificationChecked = true;
        return answer;
    }

    static QStringList Texts(const ScriptedDialogPresenter& dialogs)
    {
        QStringList texts;
        for (const TDialogRequest& request : dialogs.Requests())
            texts << request.Text;
        return texts;
    }

    ManualClock m_clock;
    // Declared after the clock it refers to, so it is destroyed first and the clock outlives its
    // use.
    ClockGuard m_clockGuard{m_clock};
    LocalHttpServer m_server;
    EventLogCapture m_eventLog;
    TOptionsPtr<TQevGlobalOptions> m_options = TQevGlobalOptions::Create<TQevGlobalOptions>();
    QStringList m_opened;

private:
    // Initialised before the constructor body runs, so it holds the title from before the change
    // to "Velmo".
    QString m_title = Application().Title();
    TShellOpener m_previousOpener;
};

TEST_F(CheckForUpdateTest, OnDemandUpToDate)
{
    m_server.Serve(Query, "4.21");
    ScriptedDialogPresenter dialogs;
    dialogs.Expect(TDialogKind::TaskDialog, "There are no updates available.", mrOk);
    // With the date at now the automatic check is not due, so the dialog and the request below
    // come from trigger().
    State().SetLastAutomaticCheckForUpdate(Now());
    auto action = NewAction();

    action->trigger();

    EXPECT_EQ(Texts(dialogs), QStringList{"There are no updates available.\nYou are already using the latest version of Velmo."});
    EXPECT_TRUE(dialogs.Requests().front().VerificationChecked);
    EXPECT_EQ(dialogs.Requests().front().VerificationText, "&Check for updates regularly");
    EXPECT_TRUE(m_opened.isEmpty());
    const LocalHttpServer::Request request = m_server.Requests().front();
    // The header asks caches on the way to check with the server first; a stored answer could hide
    // a new version.
    EXPECT_EQ(request.Headers.value("cache-control"), "no-cache");
}

TEST_F(CheckForUpdateTest, OnDemandNewerVersionOpensTheDownloadPage)
{
    m_server.Serve(Query, "4.30");
    ScriptedDialogPresenter dialogs;
    dialogs.Expect(TDialogKind::TaskDialog, "V4.3.0", mrYes);
    State().SetLastAutomaticCheckForUpdate(Now());
    auto action = NewAction();

    // The return value is the newer version in dotted form: "4.30" is read as major 4, minor 3,
    // release 0.
    EXPECT_EQ(action->CheckForUpdate(false, true), "4.3.0");

    EXPECT_EQ(Texts(dialogs), QStringList{"A newer version (V4.3.0) of Velmo is now available.\n"
                                          "Do you want to download the latest version?"});
    // Yes in the dialog opens a page on the update server itself, and pr carries the article
    // number set by the fixture.
    EXPECT_EQ(m_opened, QStringList{m_server.Url("/advert/?ad=12&ln=EN&pr=4711")});
    // This value is kept as a number, unlike the dotted text above: "4.30" becomes 4.3, hence the
    // comparison of doubles.
    EXPECT_DOUBLE_EQ(State().LatestOnlineVersion(), 4.3);
    // The about box is created after the check, so its label shows that the version seen was
    // stored. isHidden() asks for the label's own state and works without the form being on
    // screen.
    EXPECT_FALSE(TQevAboutBox().CreateForm()->OutdatedLabel->isHidden());
}

TEST_F(CheckForUpdateTest, TheDownloadPageLiesOnTheDownloadServerWhenOneIsSet)
{
    m_server.Serve(Query, "5.00");
    State().SetLastAutomaticCheckForUpdate(Now());
    TRegistry registry;
    registry.SetRootKey(HKEY_CURRENT_USER);
    ASSERT_TRUE(registry.OpenKey(DeploymentKey, true));
    // This value replaces only the server part of the address; path and parameters stay as in the
    // test before.
    registry.WriteString("DownloadServer", "https://downloads.example.org");
    ScriptedDialogPresenter dialogs;
    dialogs.Expect(TDialogKind::TaskDialog, "V5.0.0", mrYes);
    auto action = NewAction();

    action->CheckForUpdate(false, true);

    // Removed here because the fixture's destructor clears UpdateServer alone; left behind, the
    // value would change the page address expected by other tests.
    registry.DeleteValue("DownloadServer");
    EXPECT_EQ(m_opened, QStringList{"https://downloads.example.org/advert/?ad=12&ln=EN&pr=4711"});
}

TEST_F(CheckForUpdateTest, OnDemandFailures)
{
    const QString closed = QStringLiteral("http://127.0.0.1:%1").arg(LocalHttpServer::ClosedPort());
    const struct
    {
        QByteArray Answer;
        bool Closed;
        QString Message;
        int EventLogEntries;
    } cases[] = {
        {ErrorPage, false, "Unable to connect to the server.\nFor more details please take a look in the system log (journalctl -t Velmo).", 1},
        {"1e5", false, "A problem occurred while checking for updates.\n\"1e5\" is not a valid version number.", 0},
        {"4.", false, "A problem occurred while checking for updates.\n\"4.\" is not a valid version number.", 0},
        {"", true, "Unable to connect to the server.\nZu " + closed + QString::fromLatin1(Query)
                       + " konnte keine Verbindung hergestellt werden.", 0},
    };
    State().SetLastAutomaticCheckForUpdate(Now());
    for (const auto& c : cases) {
        // Every body goes out with status 500, yet the expected messages differ, so the body
        // decides: the HTML page counts as a failed connection and is logged, while "1e5" and "4."
        // are reported as bad version numbers without a log entry.
        m_server.Serve(Query, c.Answer, 500);
        // The address is not set back inside the loop, so the closed-port case has to stay last in
        // the table.
        if (c.Closed)
            SetUpdateServer(closed);
        // A new capture for each round keeps the entries of earlier cases out of the count.
        EventLogCapture eventLog;
        ScriptedDialogPresenter dialogs;
        dialogs.Expect(TDialogKind::MessageDialog, c.Message, mrOk);
        auto action = NewAction();

        EXPECT_EQ(action->CheckForUpdate(false, true), "");

        EXPECT_EQ(Texts(dialogs), QStringList{c.Message});
        // ASSERT, because front() below must not be called on an empty list.
        ASSERT_EQ(int(eventLog.Texts().size()), c.EventLogEntries);
        if (c.EventLogEntries > 0)
            EXPECT_EQ(eventLog.Texts().front(), "Error while performing \"Check for Update\":\n"
                                                "Unable to connect to the server.\n" + QString::fromLatin1(ErrorPage));
    }
}

TEST_F(CheckForUpdateTest, AServerThatTricklesOrNeverAnswersEndsInATimeoutThatNamesTheAddress)
{
    // The deadlines outlive the test, so the previous ones are kept and put back at the end.
    const TRequestDeadlines previous = SetRequestDeadlines({1000, 1000});
    LocalHttpServer::Response trickle;
    trickle.Body = "4.30";
    // The trickling server does send data, with 400 set against deadlines of 1000, and still has
    // to end in the same timeout as the silent one.
    trickle.TrickleMs = 400;
    LocalHttpServer::Response silent;
    silent.Silent = true;
    const QString message = "Timeout while checking for updates.\nDer Server von " + m_server.Url(QString::fromLatin1(Query))
                          + " hat nicht rechtzeitig geantwortet.";
    State().SetLastAutomaticCheckForUpdate(Now());
    for (const auto& response : {trickle, silent}) {
        m_server.Serve(Query, response);
        ScriptedDialogPresenter dialogs;
        dialogs.Expect(TDialogKind::MessageDialog, "Timeout", mrOk);
        auto action = NewAction();

        EXPECT_EQ(action->CheckForUpdate(false, true), "");

        EXPECT_EQ(Texts(dialogs), QStringList{message}) << response.Silent;
    }
    // No ASSERT stands above this line, so the deadlines are put back after a failed check as
    // well.
    SetRequestDeadlines(previous);
}

// The first digit after the point is the minor number and the remaining digits are the release. So
// "4.123" means 4.1.23 and is older than 4.2.1, while "4.22" means 4.2.2 and is newer. "4.2" has
// no release part and counts as up to date, and the blanks and line end around "5.00" are dropped.
TEST_F(CheckForUpdateTest, AnswersAreComparedOnMajorMinorAndRelease)
{
    const struct
    {
        QByteArray Answer;
        TUpdateAnswer::TKind Kind;
        QString Version;
    } cases[] = {
        {"4.21", TUpdateAnswer::UpToDate, "4.2.1"}, {"4.20", TUpdateAnswer::UpToDate, "4.2.0"},
        {"4.2", TUpdateAnswer::UpToDate, "4.2"},    {"4.123", TUpdateAnswer::UpToDate, "4.1.23"},
        {"4.22", TUpdateAnswer::Newer, "4.2.2"},    {" 5.00\r\n", TUpdateAnswer::Newer, "5.0.0"},
    };
    for (const auto& c : cases) {
        m_server.Serve(Query, c.Answer);
        // Asks the server directly, without an action, so neither dialogs nor the stored date play
        // a part.
        const TUpdateAnswer answer = TCheckForUpdateAction::AskServer(m_server.Url(QString::fromLatin1(Query)),
                                                                      TVersion("4.2.1.7"));
        EXPECT_EQ(answer.Kind, c.Kind) << c.Answer.constData();
        EXPECT_EQ(answer.Version, c.Version) << c.Answer.constData();
    }
}

TEST_F(CheckForUpdateTest, OnDemandWithoutAutomaticCheckAsksPlainly)
{
    m_server.Serve(Query, "4.30");
    ScriptedDialogPresenter dialogs;
    // With the automatic check off, a plain message dialog is expected in place of the task dialog
    // that carries the check box.
    dialogs.Expect(TDialogKind::MessageDialog, "V4.3.0", mrNo);
    State().SetLastAutomaticCheckForUpdate(Now());
    auto action = NewAction();
    action->SetAutomaticCheck(false);

    action->CheckForUpdate(false, true);

    EXPECT_TRUE(m_opened.isEmpty());
}

// The state of the box is taken over even when the dialog just reports that there is no update and
// is closed with OK.
TEST_F(CheckForUpdateTest, UntickingTheBoxSwitchesTheAutomaticCheckOff)
{
    m_server.Serve(Query, "4.21");
    ScriptedDialogPresenter dialogs;
    TDialogAnswer unticked;
    unticked.ModalResult = mrOk;
    unticked.VerificationChecked = false;
    dialogs.Expect(TDialogKind::TaskDialog, "There are no updates available.", unticked);
    State().SetLastAutomaticCheckForUpdate(Now());
    auto action = NewAction();

    action->trigger();

    EXPECT_FALSE(State().CheckForUpdatesAutomatically());
}

TEST_F(CheckForUpdateTest, Automatic)
{
    const struct
    {
        QByteArray Answer;
        int Status;
        QStringList Dialogs;
        int EventLogEntries;
    } cases[] = {
        {"4.21", 200, {}, 0},
        {"4.30", 200, {"A newer version (V4.3.0) of Velmo is now available.\nDo you want to download the latest version?"}, 0},
        {ErrorPage, 500, {}, 1},
    };
    for (const auto& c : cases) {
        m_server.Serve(Query, c.Answer, c.Status);
        // The server counts across the rounds, so each round looks at the difference.
        const int requestsBefore = m_server.RequestCount();
        EventLogCapture eventLog;
        ScriptedDialogPresenter dialogs;
        // Without an update or on a failure the automatic check stays quiet; the error page shows
        // up in the event log alone.
        if (!c.Dialogs.isEmpty())
            dialogs.Expect(TDialogKind::TaskDialog, "V4.3.0", Ticked(mrNo));
        // Each round moves the stored date forward, so it has to be set back before the next
        // action is created.
        const TDateTime due = Now() - 31;
        State().SetLastAutomaticCheckForUpdate(due);

        auto action = NewAction();
        WaitForAutomaticCheck(*action);

        EXPECT_EQ(m_server.RequestCount(), requestsBefore + 1) << c.Answer.constData();
        EXPECT_EQ(Texts(dialogs), c.Dialogs) << c.Answer.constData();
        EXPECT_EQ(int(eventLog.Texts().size()), c.EventLogEntries) << c.Answer.constData();
        // The date must have moved from 31 days ago to about now, whatever the answer was, the
        // failure included.
        EXPECT_GT(State().LastAutomaticCheckForUpdate(), due + 30);
    }
}

TEST_F(CheckForUpdateTest, AutomaticWithoutConnectionSaysNothing)
{
    SetUpdateServer(QStringLiteral("http://127.0.0.1:%1").arg(LocalHttpServer::ClosedPort()));
    ScriptedDialogPresenter dialogs;
    const TDateTime due = State().LastAutomaticCheckForUpdate();

    auto action = NewAction();
    WaitForAutomaticCheck(*action);

    // An attempt that reaches no server counts as a check too, so the next one is due an interval
    // later and not at the next start.
    EXPECT_GT(State().LastAutomaticCheckForUpdate(), due + 30);
    EXPECT_TRUE(dialogs.Requests().empty());
}

TEST_F(CheckForUpdateTest, FirstStartWaitsOneInterval)
{
    m_server.Serve(Query, "4.21");
    // Zero stands for no check so far: the first start stores the current date and sends no
    // request.
    State().SetLastAutomaticCheckForUpdate(0.0);
    constexpr qint64 Day = 86400000;
    const TDateTime start = Now();

    // The temporary action lives until the end of the full expression, so it is still there while
    // the helper waits on it.
    WaitForAutomaticCheck(*NewAction());
    EXPECT_GE(State().LastAutomaticCheckForUpdate(), start);
    EXPECT_LE(State().LastAutomaticCheckForUpdate(), Now());
    EXPECT_EQ(m_server.RequestCount(), 0);

    // One day is 86400000 ms, so this stops 60000 ms, one minute, short of 30 days, and no request
    // may go out.
    m_clock.Advance(30 * Day - 60000);
    WaitForAutomaticCheck(*NewAction());
    EXPECT_EQ(m_server.RequestCount(), 0);

    // Now 30 days, 23 hours and 59 minutes have passed since the first start: the check runs and
    // stores a new date.
    m_clock.Advance(Day);
    WaitForAutomaticCheck(*NewAction());
    EXPECT_EQ(m_server.RequestCount(), 1);

    // Counted from the check just made, 29 days are less than the interval, so the count stays at
    // 1.
    m_clock.Advance(29 * Day);
    WaitForAutomaticCheck(*NewAction());
    EXPECT_EQ(m_server.RequestCount(), 1);
}

TEST_F(CheckForUpdateTest, TheCheckStateIsInTheOptionsFileAsSoonAsItChanges)
{
    const QString file = TestEnvironment::Root() + QStringLiteral("/update-state.config");
    m_options->SetFileName(file);
    m_server.Serve(Query, "4.30");
    const TDateTime start = Now();
    // Reads the file through a second options object, so the values come from the disk and not
    // from m_options. No save is called in this test, so they must have been written along with
    // the change.
    const auto saved = [&file] {
        auto reader = TQevGlobalOptions::Create<TQevGlobalOptions>();
        reader->SetFileName(file);
        reader->Load();
        return std::pair{reader->CheckForUpdateOptions()->LastAutomaticCheckForUpdate(),
                         reader->CheckForUpdateOptions()->LatestOnlineVersion()};
    };

    State().SetLastAutomaticCheckForUpdate(0.0);
    WaitForAutomaticCheck(*NewAction());
    EXPECT_GE(saved().first, start) << "the first start's date";

    ScriptedDialogPresenter dialogs;
    dialogs.Expect(TDialogKind::TaskDialog, "V4.3.0", Ticked(mrNo));
    const TDateTime due = Now() - 31;
    State().SetLastAutomaticCheckForUpdate(due);
    WaitForAutomaticCheck(*NewAction());
    const auto [lastCheck, latest] = saved();
    EXPECT_GT(lastCheck, due + 30);
    EXPECT_DOUBLE_EQ(latest, 4.30) << "the newer version seen";
}

TEST_F(CheckForUpdateTest, NoAutomaticCheckWhenNotWanted)
{
    m_server.Serve(Query, "4.30");
    // Each situation has to hold back the check by itself. The fixture's date makes the check due,
    // otherwise a request count of 0 would prove nothing.
    const std::function<void()> situations[] = {
        [] { SetCommandLine({"velmo", "/NOGUI"}); },
        [] { SetCommandLine({"velmo", "/RESTRICTED"}); },
        [this] { State().SetCheckForUpdatesAutomatically(false); },
        [] { Application().SetMainFormState(true, false); },
    };
    for (const auto& situation : situations) {
        situation();
        WaitForAutomaticCheck(*NewAction());
        // All three settings go back after each round, so that a situation is not covered up by
        // the one before.
        SetCommandLine({"framework_tests"});
        State().SetCheckForUpdatesAutomatically(true);
        Application().SetMainFormState(true, true);
    }
    EXPECT_EQ(m_server.RequestCount(), 0);
}

TEST_F(CheckForUpdateTest, WithoutUpdateServerTheActionIsDisabledAndNeverAsks)
{
    SetUpdateServer(QString());
    m_server.Serve(Query, "4.30");

    auto action = NewAction();
    EXPECT_FALSE(action->isEnabled());
    // The check would be due by its date, so it is the empty server address that keeps the
    // automatic start from being scheduled.
    EXPECT_FALSE(action->AutomaticStartPending());
    action->trigger();
    // Called directly as well, because the guard has to hold for callers that do not go through
    // trigger().
    action->ExecuteTarget();

    EXPECT_EQ(m_server.RequestCount(), 0);
}

TEST_F(CheckForUpdateTest, DestroyingTheActionEndsASleepingQuery)
{
    m_server.Serve(Query, "4.30");
    TCheckForUpdateTimes times;
    times.StartDelay = 0;
    times.ReadyStep = 10;
    // Long enough for the query thread to be still waiting before its request when the action is
    // destroyed.
    times.QueryDelay = 600000;
    times.ProgramVersion = QStringLiteral("4.2.1.7");
    SystemClock systemClock;
    // Real time replaces the fixture's manual clock until the end of the test. The date below is
    // set again because Now() has changed its source.
    ClockGuard realTime(systemClock);
    State().SetLastAutomaticCheckForUpdate(Now() - 31);
    auto action = std::make_unique<TCheckForUpdateAction>(nullptr, times);
    ASSERT_TRUE(RunMainThreadCallsUntil([&action] { return action->CheckThread() != nullptr; }));
    // The shared pointer keeps the thread object alive after the action is gone, so that its state
    // can still be asked.
    const std::shared_ptr<TThread> thread = action->CheckThread();

    action.reset();

    // Checked right after reset() without waiting, so the action's destructor itself has to wake
    // the thread and wait for its end.
    EXPECT_TRUE(thread->Finished());
    EXPECT_EQ(m_server.RequestCount(), 0);
}

TEST_F(CheckForUpdateTest, StateWithoutOptionsLivesInTheRegistry)
{
    // Without the options object the action falls back to registry values, which are deleted first
    // so that the defaults are seen.
    m_options.reset();
    TRegistry registry;
    registry.SetRootKey(HKEY_CURRENT_USER);
    ASSERT_TRUE(registry.OpenKey("SOFTWARE\\Qev Software\\Velmo", true));
    registry.DeleteValue("AutoCheckDeactivatedByUser");
    registry.DeleteValue("LastAutoCheck");
    const TDateTime start = Now();
    auto action = NewAction();

    action->ReadState();
    // With no value stored, the automatic check counts as switched off by the user, and the last
    // check is set to the current time.
    EXPECT_TRUE(action->DeactivatedByUser());
    EXPECT_GE(action->LastCheck(), start);

    action->SetDeactivatedByUser(false);
    EXPECT_FALSE(registry.ReadBool("AutoCheckDeactivatedByUser"));
    EXPECT_DOUBLE_EQ(registry.ReadDateTime("LastAutoCheck"), action->LastCheck());
}

} // namespace
