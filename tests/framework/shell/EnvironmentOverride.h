/*
 * Set and Unset first record the variable's former state, then change it and reset the folder
 * cache; the destructor plays the records back.
 */
#pragma once
// Sets or removes environment variables for a test's lifetime, restores them afterwards,
// and makes the special folders read the environment anew on both occasions.

#include "framework/shell/QevItemIdList.h"

#include <QByteArray>

#include <optional>
#include <utility>
#include <vector>

class EnvironmentOverride
{
public:
    EnvironmentOverride() = default;
    EnvironmentOverride(const EnvironmentOverride&) = delete;
    EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

    ~EnvironmentOverride()
    {
        // Newest first matters when one variable is changed twice: going from A to B to C saves A,
        // then B, and only undoing B before A ends at A.
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second)
                qputenv(it->first.constData(), *it->second);
            else
                qunsetenv(it->first.constData());
        }
        ResetSpecialFolderCache();
    }

    void Set(const char* name, const QByteArray& value)
    {
        Save(name);
        qputenv(name, value);
        ResetSpecialFolderCache();
    }

    void Unset(const char* name)
    {
        Save(name);
        qunsetenv(name);
        ResetSpecialFolderCache();
    }

private:
    void Save(const char* name)
    {
        m_saved.emplace_back(name, qEnvironmentVariableIsSet(name)
                                       ? std::optional<QByteArray>(qgetenv(name))
                                       : std::nullopt);
    }

    // An empty optional means the variable did not exist, which differs from one set to an empty
    // value.
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> m_saved;
};
