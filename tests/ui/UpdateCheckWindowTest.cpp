/*
 * Checks the main window's update entry: when it is enabled, and how a check behaves while the
 * server answers very slowly. The server address comes from the registry and is read by the
 * window, so tests write it before they create the form. A local server sends its answer byte by
 * byte, which keeps a check running long enough to use the menu, cancel it or let it time out. The
 * registry, the thread pool and the request deadlines outlast a window, so each is put back after
 * use.
 */
#include "ui/MainWindow.h"

#include "framework/Qev.Actions.h"
#include "framework/Qev.CommandLine.h"
#include "framework/Qev.Net.InternetUtils.h"
#include "framework/ThreadPool.h"
#include "platform/registry/Registry.h"
#include "support/LocalHttpServer.h"
#include "support/MainThreadWait.h"
#include "support/ScriptedDialogPresenter.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include "WindowFixture.h"

namespace {

const QString DeploymentKey = QStringLiteral("Software\\Qev Software\\Velmo\\Deployment");

class UpdateCheckWindowTest : public WindowTest
{
protected:
    UpdateCheckWindowTest() { Application().SetTitle(QStringLiteral("Velmo")); }

    // The order matters: the window goes first, then its background work is waited for, and only
    // an idle pool is freed. Removing the registry value last lets the next test start without an
    // update server.
    ~UpdateCheckWindowTest() override
    {
        form.reset();
        // The automatic check the window scheduled has ended with it.
        EXPECT_TRUE(RunMainThreadCallsUntil([] { return !ProcessThreadPool().WorkActive(); }));
        FreeProcessThreadPool();
        TRegistry registry;
        registry.SetRootKey(HKEY_CURRENT_USER);
        if (registry.OpenKey(DeploymentKey, false))
            registry.DeleteValue(QStringLiteral("UpdateServer"));
    }

    TCheckForUpdateAction* UpdateAction() const
    {
        return qobject_cast<TCheckForUpdateAction*>(form->Action(QStringLiteral("CheckForUpdateAction1")));
    }

    // Serves both as the path the local server answers and as part of the address expected in the
    // timeout message, so the two cannot differ.
    static QByteArray Query()
    {
        return "/functions/getCurrentVersion.php?article=" + QByteArray::number(ArticleNumber());
    }

    /// The window with the classic menus, no automatic check, and as its update server one on
    /// 127.0.0.1 that sends "4.30" one byte per Interval milliseconds.
    void ShowWindowWithTricklingServer(int interval)
    {
        LocalHttpServer::Response trickle;
        trickle.Body = "4.30";
        // "4.30" has four bytes and so at least three pauses between them: 6 seconds at an
        // interval of 2000, 1.2 seconds at 400.
        trickle.TrickleMs = interval;
        server.Serve(Query(), trickle);
        TRegistry registry;
        registry.SetRootKey(HKEY_CURRENT_USER);
        ASSERT_TRUE(registry.OpenKey(DeploymentKey, true));
        registry.WriteString(QStringLiteral("UpdateServer"), server.Url(QString()));
        // With the automatic check off, the only request is the one a test triggers itself.
        options->CheckForUpdateOptions()->SetCheckForUpdatesAutomatically(false);
        options->UseRibbonMenu = false;
        CreateForm();
    }

    /// The check's progress window while it is shown.
    static QProgressDialog* Progress()
    {
        // A progress window that still exists but is hidden does not count, so nullptr also means
        // that it was closed.
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* progress = qobject_cast<QProgressDialog*>(window);
            if (progress && progress->isVisible() && progress->objectName() == "UpdateCheckProgress")
                return progress;
        }
        return nullptr;
    }

    LocalHttpServer server;
};

TEST_F(UpdateCheckWindowTest, WithoutUpdateServerTheEntryIsDisabled)
{
    options->UseRibbonMenu = false;
    CreateForm();

    TCheckForUpdateAction* action = UpdateAction();
    ASSERT_NE(action, nullptr);
    EXPECT_FALSE(action->isEnabled());
    EXPECT_EQ(action->text(), "Auf &Update überprüfen...");
    EXPECT_EQ(action->statusTip(), "Prüft ob eine neuere Version dieser Software verfügbar ist");
}

TEST_F(UpdateCheckWindowTest, WithUpdateServerTheEntryIsEnabled)
{
    TRegistry registry;
    registry.SetRootKey(HKEY_CURRENT_USER);
    ASSERT_TRUE(registry.OpenKey(DeploymentKey, true));
    // Names under .invalid are reserved and never resolve; the entry needs only some address to be
    // enabled.
    registry.WriteString(QStringLiteral("UpdateServer"), QStringLiteral("https://updates.invalid"));
    // No test asks a server beyond this computer.
    options->CheckForUpdateOptions()->SetCheckForUpdatesAutomatically(false);
    CreateForm();

    ASSERT_NE(UpdateAction(), nullptr);
    EXPECT_TRUE(UpdateAction()->isEnabled());
}

TEST_F(UpdateCheckWindowTest, TheWindowTakesInputWhileTheServerTricklesAndTheCheckCanBeCancelled)
{
    ShowWindowWithTricklingServer(2000);
    ScriptedDialogPresenter dialogs;

    // All four flags start as false, so the test fails if the timer's function never runs or
    // leaves early at its ASSERT.
    bool noModalWindow = false;
    bool menuOpened = false;
    bool cancelled = false;
    bool progressGone = false;
    // Runs only when the window's thread keeps handling events during the check.
    QTimer::singleShot(300, form.get(), [&] {
        auto* bar = form->findChild<QMenuBar*>(QStringLiteral("MainMenu"));
        ASSERT_NE(bar, nullptr);
        noModalWindow = QApplication::activeModalWidget() == nullptr;
        QAction* first = bar->actions().value(0);
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(first).center());
        menuOpened = first->menu()->isVisible();
        // The menu is closed before the progress is touched, so that its popup does not get in the
        // way of the click on the button.
        first->menu()->close();
        if (QProgressDialog* progress = Progress()) {
            progress->findChild<QPushButton*>()->click();
            cancelled = true;
            // Read straight after the click, with no event loop in between, so a progress that
            // closed only later would be noticed.
            progressGone = Progress() == nullptr;
        }
    });
    // Returns only when the check is over, while events are still handled inside it; the flags are
    // final afterwards.
    UpdateAction()->trigger();

    EXPECT_TRUE(noModalWindow) << "nothing blocks the main window's input while the check waits";
    EXPECT_TRUE(menuOpened) << "the main window's menu answers a click while the check waits";
    EXPECT_TRUE(cancelled) << "the check's progress with its cancel button was there while the server sent";
    EXPECT_TRUE(progressGone) << "\"Abbrechen\" closes the progress at once";
    EXPECT_TRUE(dialogs.Requests().empty()) << "a cancelled check says nothing";
    // -1 shows that the part of the answer received before the cancel was not taken for a version.
    EXPECT_EQ(options->CheckForUpdateOptions()->LatestOnlineVersion(), -1);
    EXPECT_TRUE(UpdateAction()->isEnabled());
}

TEST_F(UpdateCheckWindowTest, AServerThatTricklesPastTheDeadlineIsATimeoutWithTheAddress)
{
    ShowWindowWithTricklingServer(400);
    // One pause of 400 ms stays below both limits of 1000, so it is the length of the whole answer
    // that runs into the deadline. The guard below restores the old limits even after a failed
    // ASSERT.
    const TRequestDeadlines previous = SetRequestDeadlines({1000, 1000});
    const auto restore = qScopeGuard([previous] { SetRequestDeadlines(previous); });
    ScriptedDialogPresenter dialogs;
    const QString address = server.Url(QString::fromLatin1(Query()));
    dialogs.Expect(TDialogKind::MessageDialog, address, mrOk);

    UpdateAction()->trigger();

    ASSERT_EQ(dialogs.Requests().size(), 1u);
    const QString text = dialogs.Requests().front().Text;
    EXPECT_TRUE(text.contains(QStringLiteral("Der Server von %1 hat nicht rechtzeitig geantwortet.").arg(address))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("keine Verbindung"))) << "the connection was made";
}

} // namespace
