/*
 * Walks and edits the key tree by name or by path. RegKey owns its subkeys through unique_ptr, so
 * a key keeps its address while siblings are added or removed; Find and Create descend one part at
 * a time, and an empty path yields the key itself.
 */
#include "platform/registry/RegistryTree.h"

RegKey* RegKey::FindKey(const QString& name)
{
    std::unique_ptr<RegKey>* key = m_keys.Find(name);
    return key ? key->get() : nullptr;
}

const RegKey* RegKey::FindKey(const QString& name) const
{
    const std::unique_ptr<RegKey>* key = m_keys.Find(name);
    return key ? key->get() : nullptr;
}

RegKey& RegKey::CreateKey(const QString& name)
{
    if (RegKey* existing = FindKey(name))
        return *existing;
    return *m_keys.Put(name, std::make_unique<RegKey>());
}

std::unique_ptr<RegKey> RegKey::TakeKey(const QString& name)
{
    auto taken = m_keys.Take(name);
    return taken ? std::move(taken->second) : nullptr;
}

std::unique_ptr<RegKey> RegKey::Clone() const
{
    auto copy = std::make_unique<RegKey>();
    for (const auto& [name, value] : Values())
        copy->SetValue(name, value);
    for (const auto& [name, key] : Keys())
        copy->AdoptKey(name, key->Clone());
    return copy;
}

void RegKey::AdoptKey(const QString& name, std::unique_ptr<RegKey> key)
{
    // Taking the old entry first makes Put append, so the replacement goes to the end with the new
    // spelling; Put alone would keep the old place and spelling.
    m_keys.Take(name);
    m_keys.Put(name, std::move(key));
}

RegKey* RegKey::Find(const QStringList& path)
{
    RegKey* key = this;
    for (const QString& part : path) {
        key = key->FindKey(part);
        if (!key)
            return nullptr;
    }
    return key;
}

const RegKey* RegKey::Find(const QStringList& path) const
{
    return const_cast<RegKey*>(this)->Find(path);
}

RegKey& RegKey::Create(const QStringList& path)
{
    RegKey* key = this;
    for (const QString& part : path)
        key = &key->CreateKey(part);
    return *key;
}

QStringList SplitRegPath(const QString& path)
{
    // "\A\\B" gives "A" and "B", as does "A\B\".
    return path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}
