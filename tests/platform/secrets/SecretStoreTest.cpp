#include "platform/secrets/SecretStore.h"

#include "support/MemorySecretBackend.h"
#include "support/PrivateKeyring.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>

namespace {

TEST(SecretStoreTest, AKeptSecretIsFoundAgainAndWhereNoStoreKeepsItTheUserIsAskedOncePerRun)
{
    const struct
    {
        const char* why;
        bool storeAvailable;
        bool keptBefore;
        std::optional<QString> expected;
        int questions;
    } cases[] = {
        {"kept in the store", true, true, "geheim", 0},
        {"the store holds none: there is none", true, false, std::nullopt, 0},
        {"kept for this run without a store", false, true, "geheim", 0},
        {"without a store the user is asked, once", false, false, "getippt", 1},
    };
    for (const auto& c : cases) {
        MemorySecretBackend store(c.storeAvailable);
        int questions = 0;
        SecretStore::SetPrompt([&questions](const QString& label) {
            ++questions;
            EXPECT_EQ(label, "Datenquelle Lager");
            return std::optional<QString>("getippt");
        });
        if (c.keptBefore)
            EXPECT_EQ(SecretStore::Keep("odbc", "Datenquelle Lager", "geheim"), c.storeAvailable) << c.why;
        EXPECT_EQ(SecretStore::Ask("odbc", "Datenquelle Lager"), c.expected) << c.why;
        EXPECT_EQ(SecretStore::Ask("odbc", "Datenquelle Lager"), c.expected) << c.why;
        EXPECT_EQ(questions, c.questions) << c.why;
        EXPECT_EQ(store.Secrets().contains("odbc"), c.storeAvailable && c.keptBefore) << c.why;
    }
}

TEST(SecretStoreTest, AForgottenSecretIsGoneFromTheRunAndTheStore)
{
    MemorySecretBackend store;
    SecretStore::Keep("zip", "Zip", "geheim");
    SecretStore::Forget("zip");
    EXPECT_FALSE(store.Secrets().contains("zip"));
    EXPECT_EQ(SecretStore::Find("zip"), std::nullopt);
}

TEST(SecretStoreTest, WithoutASessionBusTheDesktopStoreIsUnavailable)
{
    // The test environment has no session bus: nothing may reach the user's own keyring.
    EXPECT_FALSE(DesktopSecretBackend()->Available());
    EXPECT_FALSE(SecretStore::Keep("k", "label", "geheim"));
    EXPECT_EQ(SecretStore::Find("k"), "geheim") << "kept for the run";
    SecretStore::SetBackend(nullptr);
}

TEST(SecretStoreTest, TheDesktopsKeyringKeepsTheSecretOutOfEveryFile)
{
    PrivateKeyring keyring;
    if (!keyring.Available())
        GTEST_SKIP() << "no secret service to test against: " << keyring.Reason().toStdString();
    ASSERT_TRUE(SecretStore::Keep("odbc-lager", "Datenquelle Lager", "Kennwort-7f3a9"));
    SecretStore::SetBackend(DesktopSecretBackend()); // a new run: nothing kept in memory
    EXPECT_EQ(SecretStore::Find("odbc-lager"), "Kennwort-7f3a9");
    EXPECT_EQ(FilesHolding(TestEnvironment::Root(), "Kennwort-7f3a9"), QStringList());
    SecretStore::Forget("odbc-lager");
    SecretStore::SetBackend(DesktopSecretBackend());
    EXPECT_EQ(SecretStore::Find("odbc-lager"), std::nullopt);
}

TEST(SecretStoreTest, TheProgramOutlivesTheBusOfTheKeyring)
{
    static std::atomic<int> terminations{0};
    const auto previous = std::signal(SIGTERM, [](int) { ++terminations; });
    const auto restore = qScopeGuard([previous] { std::signal(SIGTERM, previous); });
    {
        PrivateKeyring keyring;
        if (!keyring.Available())
            GTEST_SKIP() << "no secret service to test against: " << keyring.Reason().toStdString();
        ASSERT_TRUE(SecretStore::Keep("odbc-lager", "Datenquelle Lager", "Kennwort-7f3a9"));
    } // the session ends: its bus is gone
    // GLib tells of the closed bus from its main loop, which Qt's event loop runs.
    QDeadlineTimer settled(1000);
    while (terminations == 0 && !settled.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(terminations, 0);
}

} // namespace
