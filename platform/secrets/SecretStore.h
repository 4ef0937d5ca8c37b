#pragma once
// Passwords the user lets the program keep. They live in the desktop's secret store (the
// keyring of GNOME or KDE, reached through libsecret over the session bus), never in a file
// of the program, and each is also kept in memory for the run. Without a reachable store a
// password lasts for the run only: the user is asked for it once per run. Whether a store
// is reachable is looked at again while it is not, so a keyring started later is used.
// A call into the store may wait for the user to unlock the keyring: on the main thread it
// runs on a thread of its own while the window goes on drawing itself and running its
// timers (its input waits until the call returns). Tests put a
// backend of their own below the store (SetBackend); the desktop's needs a session bus.

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class SecretBackend
{
public:
    virtual ~SecretBackend() = default;
    virtual bool Available() = 0;
    /// False when the store refused the secret.
    virtual bool Store(const QString& key, const QString& label, const QString& secret) = 0;
    virtual std::optional<QString> Lookup(const QString& key) = 0;
    virtual void Clear(const QString& key) = 0;
};

/// The desktop's secret store through libsecret; unavailable without a session bus or
/// without a secret service on it.
std::shared_ptr<SecretBackend> DesktopSecretBackend();

class SecretStore
{
public:
    SecretStore() = delete;

    /// Asked with the label of the secret; nothing when the user cancels.
    using Prompt = std::function<std::optional<QString>(const QString& label)>;

    /// Keeps Secret under Key for the run and, where there is one, in the desktop's store;
    /// true when the desktop's store holds it.
    static bool Keep(const QString& key, const QString& label, const QString& secret);
    /// The secret kept under Key in this run or in the desktop's store.
    static std::optional<QString> Find(const QString& key);
    static void Forget(const QString& key);
    /// Find; when nothing is found, the prompt asks. An answer is kept (an empty one for the
    /// run only); a cancelled question keeps nothing and gives nothing, so the next call
    /// asks again.
    static std::optional<QString> Ask(const QString& key, const QString& label);
    /// Whether secrets outlast the run.
    static bool Persistent();

    static void SetPrompt(Prompt prompt);
    /// Nullptr: the desktop's store. Clears what the run kept.
    static void SetBackend(std::shared_ptr<SecretBackend> backend);
};
