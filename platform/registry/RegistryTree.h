#pragma once
// The registry's data in memory: keys holding typed values and subkeys. Names compare
// ignoring case and keep the spelling of their first writing; values and subkeys keep the
// order in which they were created, which is also their enumeration order.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

/// The kinds a value can have; the ordinal is the alternative held by RegValue::Data.
enum class RegValueType { String, DWord, QWord, Binary };

struct RegValue
{
    std::variant<QString, quint32, quint64, QByteArray> Data;

    RegValueType Type() const { return static_cast<RegValueType>(Data.index()); }
    bool operator==(const RegValue&) const = default;
};

/// Entries under names that compare ignoring case, in insertion order.
template <typename T>
class RegNamedList
{
public:
    T* Find(const QString& name)
    {
        const auto it = m_index.constFind(name.toCaseFolded());
        return it == m_index.constEnd() ? nullptr : &m_entries[*it].second;
    }
    const T* Find(const QString& name) const { return const_cast<RegNamedList*>(this)->Find(name); }

    /// The entry under name, added at the end with this spelling when missing.
    T& Put(const QString& name, T value)
    {
        if (T* existing = Find(name)) {
            *existing = std::move(value);
            return *existing;
        }
        m_index.insert(name.toCaseFolded(), m_entries.size());
        return m_entries.emplace_back(name, std::move(value)).second;
    }

    /// Removes and returns the entry; empty when there is none.
    std::optional<std::pair<QString, T>> Take(const QString& name)
    {
        const auto it = m_index.constFind(name.toCaseFolded());
        if (it == m_index.constEnd())
            return std::nullopt;
        auto taken = std::move(m_entries[*it]);
        m_entries.erase(m_entries.begin() + *it);
        Reindex();
        return taken;
    }

    QStringList Names() const
    {
        QStringList names;
        names.reserve(qsizetype(m_entries.size()));
        for (const auto& entry : m_entries)
            names.append(entry.first);
        return names;
    }

    const std::vector<std::pair<QString, T>>& Entries() const { return m_entries; }
    bool IsEmpty() const { return m_entries.empty(); }

private:
    void Reindex()
    {
        m_index.clear();
        for (size_t i = 0; i < m_entries.size(); ++i)
            m_index.insert(m_entries[i].first.toCaseFolded(), i);
    }

    std::vector<std::pair<QString, T>> m_entries;
    QHash<QString, size_t> m_index;
};

class RegKey
{
public:
    RegValue* FindValue(const QString& name) { return m_values.Find(name); }
    const RegValue* FindValue(const QString& name) const { return m_values.Find(name); }
    void SetValue(const QString& name, RegValue value) { m_values.Put(name, std::move(value)); }
    bool DeleteValue(const QString& name) { return m_values.Take(name).has_value(); }
    QStringList ValueNames() const { return m_values.Names(); }
    const std::vector<std::pair<QString, RegValue>>& Values() const { return m_values.Entries(); }

    RegKey* FindKey(const QString& name);
    const RegKey* FindKey(const QString& name) const;
    /// The subkey under name, created at the end when missing.
    RegKey& CreateKey(const QString& name);
    QStringList KeyNames() const { return m_keys.Names(); }
    const std::vector<std::pair<QString, std::unique_ptr<RegKey>>>& Keys() const { return m_keys.Entries(); }
    /// Removes the subkey with everything below it and returns it; null when there is none.
    std::unique_ptr<RegKey> TakeKey(const QString& name);
    /// A deep copy of this key with everything below it.
    std::unique_ptr<RegKey> Clone() const;
    /// Puts a whole subtree under name; an existing subkey of that name is replaced.
    void AdoptKey(const QString& name, std::unique_ptr<RegKey> key);

    /// The key at path below this one (each part one key name); null when a part is missing.
    RegKey* Find(const QStringList& path);
    const RegKey* Find(const QStringList& path) const;
    /// The key at path, creating every missing part.
    RegKey& Create(const QStringList& path);

private:
    RegNamedList<RegValue> m_values;
    RegNamedList<std::unique_ptr<RegKey>> m_keys;
};

/// Splits a key path at "\" into key names; a leading "\" and empty parts carry no name.
QStringList SplitRegPath(const QString& path);
