#pragma once
// A secret store in memory below SecretStore, standing for the desktop's keyring (or for
// its absence), installed for the life of the object. Header-only.
//
//     MemorySecretBackend keyring;
//     SecretStore::Keep("k", "label", "geheim");
//     EXPECT_EQ(keyring.Secrets().value("k"), "geheim");

#include "platform/secrets/SecretStore.h"

#include <QHash>
#include <QStringList>

#include <memory>

class MemorySecretBackend
{
public:
    explicit MemorySecretBackend(bool available = true) : m_store(std::make_shared<Backend>(available))
    {
        SecretStore::SetBackend(m_store);
    }
    ~MemorySecretBackend()
    {
        SecretStore::SetBackend(nullptr);
        SecretStore::SetPrompt(nullptr);
    }
    MemorySecretBackend(const MemorySecretBackend&) = delete;
    MemorySecretBackend& operator=(const MemorySecretBackend&) = delete;

    /// What a new run sees: the store's secrets, nothing kept in memory.
    void NewRun() { SecretStore::SetBackend(m_store); }
    const QHash<QString, QString>& Secrets() const { return m_store->secrets; }
    /// The keys looked up, in order.
    const QStringList& Lookups() const { return m_store->lookups; }

private:
    struct Backend final : SecretBackend
    {
        explicit Backend(bool isAvailable) : available(isAvailable) {}
        bool Available() override { return available; }
        bool Store(const QString& key, const QString&, const QString& secret) override
        {
            secrets.insert(key, secret);
            return true;
        }
        std::optional<QString> Lookup(const QString& key) override
        {
            lookups << key;
            return secrets.contains(key) ? std::optional(secrets.value(key)) : std::nullopt;
        }
        void Clear(const QString& key) override { secrets.remove(key); }

        bool available;
        QHash<QString, QString> secrets;
        QStringList lookups;
    };

    std::shared_ptr<Backend> m_store;
};
