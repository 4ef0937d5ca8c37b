#include "ui/main.h"

#include "framework/Qev.Actions.h"
#include "framework/ThreadPool.h"
#include "platform/registry/Registry.h"
#include "support/MainThreadWait.h"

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

} // namespace
