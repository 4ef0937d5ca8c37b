// libsecret's headers come before Qt's, whose "signals" macro they would trip over.
#include <libsecret/secret.h>

#include "platform/secrets/SecretStore.h"

#include "platform/mainthread/MainThread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QHash>

#include <mutex>
#include <thread>

namespace {

const SecretSchema* VelmoSchema()
{
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "de.velmo.Password";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"key", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

/// Without a bus address GLib would try to launch a bus of its own.
bool SessionBusReachable()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

class LibsecretBackend final : public SecretBackend
{
public:
    /// A keyring found stays found; one that is missing is looked for again at each call,
    /// so a keyring started after the program is used.
    bool Available() override
    {
        std::lock_guard lock(m_probing);
        if (!m_available)
            m_available = Probe();
        return m_available;
    }

    bool Store(const QString& key, const QString& label, const QString& secret) override
    {
        GError* error = nullptr;
        const gboolean stored = secret_password_store_sync(
            VelmoSchema(), SECRET_COLLECTION_DEFAULT, label.toUtf8().constData(), secret.toUtf8().constData(),
            nullptr, &error, "key", key.toUtf8().constData(), nullptr);
        return Done(error) && stored;
    }

    std::optional<QString> Lookup(const QString& key) override
    {
        GError* error = nullptr;
        gchar* found = secret_password_lookup_sync(VelmoSchema(), nullptr, &error, "key", key.toUtf8().constData(), nullptr);
        std::optional<QString> result;
        if (found && Done(error))
            result = QString::fromUtf8(found);
        if (found)
            secret_password_free(found);
        else
            Done(error);
        return result;
    }

    void Clear(const QString& key) override
    {
        GError* error = nullptr;
        secret_password_clear_sync(VelmoSchema(), nullptr, &error, "key", key.toUtf8().constData(), nullptr);
        Done(error);
    }

private:
    static bool Probe()
    {
        if (!SessionBusReachable())
            return false;
        GError* error = nullptr;
        SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
        const bool available = service != nullptr && error == nullptr;
        if (service) {
            // GLib would end the whole program with SIGTERM when the bus goes away.
            g_dbus_connection_set_exit_on_close(g_dbus_proxy_get_connection(G_DBUS_PROXY(service)), FALSE);
            g_object_unref(service);
        }
        if (error)
            g_error_free(error);
        return available;
    }

    static bool Done(GError*& error)
    {
        if (!error)
            return true;
        g_error_free(error);
        error = nullptr;
        return false;
    }

    std::mutex m_probing;
    bool m_available = false;
};

/// The lock guards the run's secrets, the backend's pointer and the prompt, never a call
/// into the backend: a keyring may wait for the user to unlock it.
struct State
{
    std::mutex mutex;
    std::shared_ptr<SecretBackend> backend;
    QHash<QString, QString> run;
    SecretStore::Prompt prompt;
};

State& Shared()
{
    static State state;
    return state;
}

std::shared_ptr<SecretBackend> Backend()
{
    State& state = Shared();
    std::lock_guard lock(state.mutex);
    if (!state.backend)
        state.backend = DesktopSecretBackend();
    return state.backend;
}

std::optional<QString> RunSecret(const QString& key)
{
    std::lock_guard lock(Shared().mutex);
    const auto found = Shared().run.constFind(key);
    return found == Shared().run.cend() ? std::nullopt : std::optional(*found);
}

void KeepForRun(const QString& key, const QString& secret)
{
    std::lock_guard lock(Shared().mutex);
    Shared().run.insert(key, secret);
}

/// Runs Work on a thread of its own while the main thread goes on handling its events, so
/// that a keyring's unlock prompt never freezes the window; elsewhere Work runs at once.
/// The user's input waits meanwhile: the caller may be in the middle of an export, which
/// must not be started a second time. When the program ends meanwhile, Work is left to
/// finish alone and Abandoned is given.
template <class Result>
Result AwayFromTheWindow(std::function<Result()> work, Result abandoned)
{
    if (!IsMainThread() || !QCoreApplication::instance())
        return work();
    struct Job
    {
        std::function<Result()> work;
        Result result{};
        bool done = false;
        QEventLoop* loop = nullptr;
    };
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    QEventLoop wait;
    job->loop = &wait;
    std::thread([job] {
        Result result = job->work();
        Queue([job, result = std::move(result)]() mutable {
            job->result = std::move(result);
            job->done = true;
            if (job->loop)
                job->loop->quit();
        });
    }).detach();
    wait.exec(QEventLoop::ExcludeUserInputEvents);
    job->loop = nullptr;
    return job->done ? std::move(job->result) : abandoned;
}

} // namespace

std::shared_ptr<SecretBackend> DesktopSecretBackend()
{
    return std::make_shared<LibsecretBackend>();
}

bool SecretStore::Keep(const QString& key, const QString& label, const QString& secret)
{
    KeepForRun(key, secret);
    const auto backend = Backend();
    return AwayFromTheWindow<bool>(
        [backend, key, label, secret] {
            return backend->Available() && backend->Store(key, QStringLiteral("Velmo: ") + label, secret);
        },
        false);
}

std::optional<QString> SecretStore::Find(const QString& key)
{
    if (auto known = RunSecret(key))
        return known;
    const auto backend = Backend();
    const std::optional<QString> stored = AwayFromTheWindow<std::optional<QString>>(
        [backend, key] { return backend->Available() ? backend->Lookup(key) : std::nullopt; }, std::nullopt);
    if (stored)
        KeepForRun(key, *stored);
    return stored;
}

void SecretStore::Forget(const QString& key)
{
    {
        std::lock_guard lock(Shared().mutex);
        Shared().run.remove(key);
    }
    const auto backend = Backend();
    AwayFromTheWindow<bool>(
        [backend, key] {
            if (backend->Available())
                backend->Clear(key);
            return true;
        },
        false);
}

std::optional<QString> SecretStore::Ask(const QString& key, const QString& label)
{
    if (auto known = Find(key))
        return known;
    Prompt prompt;
    {
        std::lock_guard lock(Shared().mutex);
        prompt = Shared().prompt;
    }
    if (!prompt)
        return std::nullopt;
    const std::optional<QString> answer = prompt(label);
    if (!answer)
        return std::nullopt;
    if (answer->isEmpty())
        KeepForRun(key, *answer);
    else
        Keep(key, label, *answer);
    return answer;
}

bool SecretStore::Persistent()
{
    const auto backend = Backend();
    return AwayFromTheWindow<bool>([backend] { return backend->Available(); }, false);
}

void SecretStore::SetPrompt(Prompt prompt)
{
    std::lock_guard lock(Shared().mutex);
    Shared().prompt = std::move(prompt);
}

void SecretStore::SetBackend(std::shared_ptr<SecretBackend> backend)
{
    std::lock_guard lock(Shared().mutex);
    Shared().backend = std::move(backend);
    Shared().run.clear();
}
