// libsecret's headers come before Qt's, whose "signals" macro they would trip over.
#include <libsecret/secret.h>

#include "platform/secrets/SecretStore.h"

#include <QFileInfo>
#include <QHash>

#include <mutex>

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
    bool Available() override
    {
        std::call_once(m_probed, [this] {
            if (!SessionBusReachable())
                return;
            GError* error = nullptr;
            SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
            m_available = service != nullptr && error == nullptr;
            if (service) {
                // GLib would end the whole program with SIGTERM when the bus goes away.
                g_dbus_connection_set_exit_on_close(g_dbus_proxy_get_connection(G_DBUS_PROXY(service)), FALSE);
                g_object_unref(service);
            }
            if (error)
                g_error_free(error);
        });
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
    static bool Done(GError*& error)
    {
        if (!error)
            return true;
        g_error_free(error);
        error = nullptr;
        return false;
    }

    std::once_flag m_probed;
    bool m_available = false;
};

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
    if (!state.backend)
        state.backend = DesktopSecretBackend();
    return state.backend;
}

} // namespace

std::shared_ptr<SecretBackend> DesktopSecretBackend()
{
    return std::make_shared<LibsecretBackend>();
}

bool SecretStore::Keep(const QString& key, const QString& label, const QString& secret)
{
    std::lock_guard lock(Shared().mutex);
    Shared().run.insert(key, secret);
    const auto backend = Backend();
    return backend->Available() && backend->Store(key, QStringLiteral("Velmo: ") + label, secret);
}

std::optional<QString> SecretStore::Find(const QString& key)
{
    std::lock_guard lock(Shared().mutex);
    if (Shared().run.contains(key))
        return Shared().run.value(key);
    const auto backend = Backend();
    if (!backend->Available())
        return std::nullopt;
    const std::optional<QString> stored = backend->Lookup(key);
    if (stored)
        Shared().run.insert(key, *stored);
    return stored;
}

void SecretStore::Forget(const QString& key)
{
    std::lock_guard lock(Shared().mutex);
    Shared().run.remove(key);
    const auto backend = Backend();
    if (backend->Available())
        backend->Clear(key);
}

std::optional<QString> SecretStore::Ask(const QString& key, const QString& label)
{
    if (const auto known = Find(key))
        return known;
    Prompt prompt;
    {
        std::lock_guard lock(Shared().mutex);
        if (Backend()->Available() || !Shared().prompt)
            return std::nullopt;
        prompt = Shared().prompt;
    }
    const QString answer = prompt(label).value_or(QString());
    std::lock_guard lock(Shared().mutex);
    Shared().run.insert(key, answer);
    return answer;
}

bool SecretStore::Persistent()
{
    std::lock_guard lock(Shared().mutex);
    return Backend()->Available();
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
