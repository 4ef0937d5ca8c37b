/*
 * Exercises the static SecretStore calls against backends that live in memory, that block until
 * released, or that talk to a keyring on a session bus started for the test. Prompt, backend and
 * the secrets kept for the run belong to the process, not to an object, so what one test installs
 * or keeps can reach the next one. A secret can therefore be found in two places, the run's memory
 * and the backend, and the tests look into the backend or set a new one to tell these apart. Tests
 * that need a real secret service skip themselves where none can be started.
 */
#include "platform/secrets/SecretStore.h"

#include "support/MemorySecretBackend.h"
#include "support/PrivateKeyring.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QScopeGuard>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <vector>

namespace {

TEST(SecretStoreTest, AKeptSecretIsFoundAgainAndOtherwiseTheUserIsAskedUntilHeAnswers)
{
    // Each row scripts the user: answers holds his replies in order, and its length is also the
    // exact number of questions that two Ask calls may raise. std::nullopt is a cancelled
    // question, which differs from an empty string.
    const struct
    {
        const char* why;
        bool storeAvailable;
        bool keptBefore;
        std::vector<std::optional<QString>> answers;
        std::optional<QString> expected;
        // Whether the backend itself holds the key, as opposed to the run's memory.
        bool inStoreAfterwards;
    } cases[] = {
        {"kept in the store", true, true, {}, "geheim", true},
        {"the store holds none: the user is asked, once, and the store keeps it", true, false, {"getippt"}, "getippt", true},
        {"kept for this run without a store", false, true, {}, "geheim", false},
        {"without a store the user is asked, once", false, false, {"getippt"}, "getippt", false},
        {"an empty answer is an answer, kept for the run", false, false, {""}, "", false},
        {"a cancelled question keeps nothing: asked again", false, false, {std::nullopt, std::nullopt}, std::nullopt, false},
        {"a cancelled question keeps nothing, with a store too", true, false, {std::nullopt, std::nullopt}, std::nullopt,
         false},
    };
    for (const auto& c : cases) {
        // The new backend must also end what the previous row kept for the run: the third row
        // keeps "geheim" without a store, and the fourth expects a question for the same key.
        MemorySecretBackend store(c.storeAvailable);
        std::size_t questions = 0;
        // A surplus question gets a text that no row expects, so the comparison fails instead of
        // reading past the end of answers.
        SecretStore::SetPrompt([&questions, &c](const QString& label) {
            EXPECT_EQ(label, "Datenquelle Lager");
            return questions < c.answers.size() ? c.answers[questions++] : QString("zu oft gefragt");
        });
        // Keep reports whether the store took the secret. Without a store it gives false, although
        // the secret is still kept for the run.
        if (c.keptBefore)
            EXPECT_EQ(SecretStore::Keep("odbc", "Datenquelle Lager", "geheim"), c.storeAvailable) << c.why;
        // The second call shows what the first one remembered. After "getippt" it must answer
        // without a prompt, so questions stays at 1; after a cancelled question it must ask again,
        // so questions reaches 2.
        EXPECT_EQ(SecretStore::Ask("odbc", "Datenquelle Lager"), c.expected) << c.why;
        EXPECT_EQ(SecretStore::Ask("odbc", "Datenquelle Lager"), c.expected) << c.why;
        EXPECT_EQ(questions, c.answers.size()) << c.why;
        EXPECT_EQ(store.Secrets().contains("odbc"), c.inStoreAfterwards) << c.why;
    }
}

/// A keyring whose every answer waits until the test releases it, as an unlock prompt
/// waits for the user; at most 5 s, so a blocked test fails instead of hanging.
class WaitingKeyring final : public SecretBackend
{
public:
    bool Available() override { return Wait(); }
    bool Store(const QString&, const QString&, const QString&) override { return Wait(); }
    // After a timeout this gives no secret, so the comparison with "geheim" fails.
    std::optional<QString> Lookup(const QString&) override
    {
        return Wait() ? std::optional<QString>("geheim") : std::nullopt;
    }
    void Clear(const QString&) override { Wait(); }

    // Sets the flag under the mutex that the waiter checks it under, so the wake-up cannot be
    // missed. The flag stays set, and later calls return at once.
    void Release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    // Blocks the calling thread but gives up the mutex while it waits, so that Release can take
    // it. The result is the flag's final value: true once released, false if the time ran out
    // first.
    bool Wait()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(5), [this] { return m_released; });
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_released = false;
};

// Find is called on the main thread, which also has to run the timer. The keyring must therefore
// be asked on another thread while events go on here; otherwise the lookup times out and gives
// nothing.
TEST(SecretStoreTest, WhileTheKeyringWaitsForTheUserTheWindowsEventsGoOn)
{
    const auto keyring = std::make_shared<WaitingKeyring>();
    SecretStore::SetBackend(keyring);
    const auto restore = qScopeGuard([] { SecretStore::SetBackend(nullptr); });
    bool timerRan = false;
    // Only a main thread that goes on handling events runs the timer, which takes the
    // store's lock as well and then lets the keyring answer.
    QTimer::singleShot(50, [&timerRan, &keyring] {
        timerRan = true;
        // If Find held the store's lock while it waits, this call would block before Release is
        // reached.
        SecretStore::SetPrompt(nullptr);
        keyring->Release();
    });

    EXPECT_EQ(SecretStore::Find("odbc"), "geheim");

    EXPECT_TRUE(timerRan);
}

TEST(SecretStoreTest, AKeyringStartedAfterTheProgramIsUsed)
{
    // Made while there is no bus and set again below, so a backend that held on to its first
    // failure would fail this test.
    const auto desktop = DesktopSecretBackend();
    SecretStore::SetBackend(desktop);
    const auto restore = qScopeGuard([] { SecretStore::SetBackend(nullptr); });
    EXPECT_FALSE(SecretStore::Persistent()) << "no session bus yet";
    PrivateKeyring keyring;
    if (!keyring.Available())
        GTEST_SKIP() << "no secret service to test against: " << keyring.Reason().toStdString();
    SecretStore::SetBackend(desktop); // the run goes on with the backend that found none
    EXPECT_TRUE(SecretStore::Persistent());
    EXPECT_TRUE(SecretStore::Keep("odbc-lager", "Datenquelle Lager", "Kennwort-7f3a9"));
    SecretStore::Forget("odbc-lager");
}

TEST(SecretStoreTest, AForgottenSecretIsGoneFromTheRunAndTheStore)
{
    MemorySecretBackend store;
    SecretStore::Keep("zip", "Zip", "geheim");
    SecretStore::Forget("zip");
    // Keep left the secret in two places, so the backend and the run are checked separately.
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
    // Without the new backend, Find could answer from memory and would prove nothing about the
    // keyring.
    SecretStore::SetBackend(DesktopSecretBackend()); // a new run: nothing kept in memory
    EXPECT_EQ(SecretStore::Find("odbc-lager"), "Kennwort-7f3a9");
    // Searched before Forget, while the keyring still holds the secret.
    EXPECT_EQ(FilesHolding(TestEnvironment::Root(), "Kennwort-7f3a9"), QStringList());
    SecretStore::Forget("odbc-lager");
    SecretStore::SetBackend(DesktopSecretBackend());
    EXPECT_EQ(SecretStore::Find("odbc-lager"), std::nullopt);
}

TEST(SecretStoreTest, TheProgramOutlivesTheBusOfTheKeyring)
{
    // The handler has to be a lambda without captures to become a function pointer, so it can only
    // reach a static counter. It is atomic because the signal may arrive at any moment.
    static std::atomic<int> terminations{0};
    // GDBus can raise SIGTERM when its connection is closed. The default action would end the
    // whole test program; counting turns that into an ordinary failure.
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
    // That no signal comes can only be shown by waiting, so a passing run uses up the full second,
    // while the first signal ends the loop early.
    while (terminations == 0 && !settled.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(terminations, 0);
}

} // namespace
