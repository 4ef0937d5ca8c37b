#pragma once
// The platform's registry classes over the registry store (RegistryStore.h): TRegistry
// reads and writes the values of one current key below a root key. Writes to a read-only
// root, or through an object opened for reading only, fail with 5 (ERROR_ACCESS_DENIED).
//
// Key paths use "\"; a leading "\" starts at the root key, any other path is relative to
// the current key (or to the root key while none is open). Names ignore case.
//
// Throws ERegistryException ("Failed to set data for '%s'", ...) where the platform did.

#include "platform/registry/RegistryStore.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

VELMO_DECLARE_EXCEPTION(ERegistryException, Exception)

// Access rights; only the write bits matter here, the rest is kept for the callers' masks.
inline constexpr quint32 KEY_QUERY_VALUE = 0x0001;
inline constexpr quint32 KEY_SET_VALUE = 0x0002;
inline constexpr quint32 KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr quint32 KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr quint32 KEY_NOTIFY = 0x0010;
inline constexpr quint32 KEY_WOW64_64KEY = 0x0100;
inline constexpr quint32 KEY_WOW64_32KEY = 0x0200;
inline constexpr quint32 KEY_READ = 0x20019;
inline constexpr quint32 KEY_WRITE = 0x20006;
inline constexpr quint32 KEY_ALL_ACCESS = 0xF003F;

enum class TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

class TRegistry
{
public:
    explicit TRegistry(quint32 access = KEY_ALL_ACCESS);
    virtual ~TRegistry() = default;
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    HKEY RootKey() const { return m_rootKey; }
    /// Closes the current key when the root changes.
    void SetRootKey(HKEY rootKey);
    quint32 Access() const { return m_access; }
    void SetAccess(quint32 access) { m_access = access; }
    /// The current key's path below the root, as it was opened; "" when none is open.
    QString CurrentPath() const;
    bool HasCurrentKey() const { return m_currentKey.has_value(); }
    /// The Windows code of the last failed call, 0 after a successful one.
    int LastError() const { return m_lastError; }

    /// Remote registries do not exist here: false with 53 (ERROR_BAD_NETPATH).
    bool RegistryConnect(const QString& uncName);

    /// Makes Key current; with CanCreate (and write access) missing keys are created.
    bool OpenKey(const QString& key, bool canCreate);
    /// Makes Key current for reading only; later writes fail.
    bool OpenKeyReadOnly(const QString& key);
    void CloseKey();
    /// Creates Key (the current key stays); raises "Failed to create key %s" on failure.
    bool CreateKey(const QString& key);
    bool KeyExists(const QString& key);
    /// Deletes Key with every subkey and value.
    bool DeleteKey(const QString& key);
    /// Moves or copies OldName with its values and subkeys to NewName. Nothing happens when
    /// OldName is missing or NewName exists; raises "Failed to create key %s" when NewName
    /// cannot be made (read-only root, inside OldName, store error).
    void MoveKey(const QString& oldName, const QString& newName, bool deleteOld);

    bool ValueExists(const QString& name);
    bool DeleteValue(const QString& name);
    /// The names of the current key's values / subkeys in creation order; cleared first.
    void GetValueNames(QStringList& strings);
    void GetKeyNames(QStringList& strings);
    /// rdUnknown for a missing value and for 64-bit numbers.
    TRegDataType GetDataType(const QString& valueName);

    /// "" for a missing value; raises "Invalid data type for '%s'" for a non-text value.
    QString ReadString(const QString& name);
    /// Raises "Failed to get data for '%s'" when missing, "Invalid data type..." unless DWORD.
    int ReadInteger(const QString& name);
    bool ReadBool(const QString& name);
    /// The 8-byte double kept as binary data; raises like ReadInteger.
    double ReadFloat(const QString& name);
    TDateTime ReadDateTime(const QString& name);
    /// Empty for a missing value; raises "Invalid data type..." for a non-binary value.
    QByteArray ReadBinaryData(const QString& name);

    void WriteString(const QString& name, const QString& value);
    void WriteInteger(const QString& name, int value);
    void WriteBool(const QString& name, bool value);
    void WriteFloat(const QString& name, double value);
    void WriteDateTime(const QString& name, TDateTime value);
    void WriteBinaryData(const QString& name, const QByteArray& value);

protected:
    /// Key resolved against the current key or the root: its absolute parts.
    QStringList AbsolutePath(const QString& key) const;
    /// The absolute parts of Key when it exists.
    std::optional<QStringList> GetKey(const QString& key);

    /// Makes another key current for its lifetime, then restores the previous one.
    class CurrentKeyScope
    {
    public:
        CurrentKeyScope(TRegistry& registry, const QStringList& key);
        ~CurrentKeyScope();
        CurrentKeyScope(const CurrentKeyScope&) = delete;
        CurrentKeyScope& operator=(const CurrentKeyScope&) = delete;

    private:
        TRegistry& m_registry;
        std::optional<QStringList> m_previous;
    };

private:
    RegistryStore& Store() const;
    QStringList CurrentKeyPath() const;
    bool PathExists(const QStringList& path);
    bool CanWrite() const;
    bool SetResult(int code);
    /// Runs a change of the store when this object may write; 5 otherwise.
    int Change(const std::function<int(RegKey& root)>& apply);
    std::optional<RegValue> GetData(const QString& name);
    /// The value of the given type; raises for a missing value or another type.
    RegValue GetTypedData(const QString& name, RegValueType type);
    void PutData(const QString& name, RegValue value);

    HKEY m_rootKey = HKEY_CURRENT_USER;
    quint32 m_access;
    /// Absolute key names as the caller spelled them; without one, values live in the root.
    std::optional<QStringList> m_currentKey;
    int m_lastError = 0;
};
