#include "ui/MainWindow.h"

#include "framework/Qev.Actions.h"
#include "framework/Qev.CommandLine.h"
#include "framework/ThreadPool.h"
#include "platform/registry/Registry.h"
#include "support/LocalHttpServer.h"
#include "support/MainThreadWait.h"
#include "support/ScriptedDialogPresenter.h"

#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include "WindowFixture.h"

namespace {

const QString DeploymentKey = QStringLiteral("Software\\Qev Software\\Velmo\\Deployment");

class UpdateCheckWindowTest : public WindowTest
{
protected:
    UpdateCheckWindowTest() { Application().SetTitle(QStringLiteral("Velmo")); }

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
    registry.WriteString(QStringLiteral("UpdateServer"), QStringLiteral("https://updates.invalid"));
    // No test asks a server beyond this computer.
    options->CheckForUpdateOptions()->SetCheckForUpdatesAutomatically(false);
    CreateForm();

    ASSERT_NE(UpdateAction(), nullptr);
    EXPECT_TRUE(UpdateAction()->isEnabled());
}

TEST_F(UpdateCheckWindowTest, TheWindowStaysResponsiveWhileTheServerTricklesAndTheCheckCanBeCancelled)
{
    LocalHttpServer server;
    LocalHttpServer::Response trickle;
    trickle.Body = "4.30";
    trickle.TrickleMs = 2000;
    server.Serve("/functions/getCurrentVersion.php?article=" + QByteArray::number(ArticleNumber()), trickle);
    TRegistry registry;
    registry.SetRootKey(HKEY_CURRENT_USER);
    ASSERT_TRUE(registry.OpenKey(DeploymentKey, true));
    registry.WriteString(QStringLiteral("UpdateServer"), server.Url(QString()));
    options->CheckForUpdateOptions()->SetCheckForUpdatesAutomatically(false);
    options->UseRibbonMenu = false;
    CreateForm();
    ScriptedDialogPresenter dialogs;

    bool cancelled = false;
    // Runs only when the window's thread keeps handling events during the check.
    QTimer::singleShot(300, form.get(), [&cancelled] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* progress = qobject_cast<QProgressDialog*>(window);
            if (progress && progress->isVisible() && progress->objectName() == "UpdateCheckProgress") {
                progress->findChild<QPushButton*>()->click();
                cancelled = true;
            }
        }
    });
    UpdateAction()->trigger();

    EXPECT_TRUE(cancelled) << "the check's progress with its cancel button was there while the server sent";
    EXPECT_TRUE(dialogs.Requests().empty()) << "a cancelled check says nothing";
    EXPECT_EQ(options->CheckForUpdateOptions()->LatestOnlineVersion(), -1);
}

} // namespace
