/*
 * Works on a RegistryStore through a root key, an optional current key and access rights. Names
 * are resolved against the current key into a list of parts; reads go through Store().Query, and
 * writes through Store().Change once CanWrite agrees. Only paths are kept, not pointers into the
 * tree, so each call looks its key up again and copes with one deleted meanwhile. SetResult
 * records outcomes in m_lastError; writing a value raises ERegistryException on failure, while
 * opening or looking up a key just returns false.
 */
#include "platform/registry/Registry.h"

#include "platform/rtl/ErrorCodes.h"

#include <QtEndian>

#include <cstring>

namespace {

// Holding either right counts as write access; the two are not told apart.
constexpr quint32 kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY;

[[noreturn]] void RaiseRegistryError(const char* format, const QString& name)
{
    throw ERegistryException(QString::fromLatin1(format).arg(name));
}

// Compares whole parts without regard to case: Foo\Bar starts with foo, Foobar does not. A path
// also starts with itself and with the empty path.
bool StartsWithKey(const QStringList& path, const QStringList& prefix)
{
    if (path.size() < prefix.size())
        return false;
    for (qsizetype i = 0; i < prefix.size(); ++i)
        if (path[i].compare(prefix[i], Qt::CaseInsensitive) != 0)
            return false;
    return true;
}

}

TRegistry::TRegistry(quint32 access)
    : m_access(access)
{
}

void TRegistry::SetRootKey(HKEY rootKey)
{
    if (rootKey == m_rootKey)
        return;
    // The open path belongs to the old root; kept, it would address a key of the same name under
    // the new one.
    CloseKey();
    m_rootKey = rootKey;
}

QString TRegistry::CurrentPath() const
{
    return m_currentKey ? m_currentKey->join(QLatin1Char('\\')) : QString();
}

RegistryStore& TRegistry::Store() const
{
    return RegistryStore::Of(m_rootKey);
}

QStringList TRegistry::CurrentKeyPath() const
{
    // Without an open key the path is empty, so the root itself acts as the current key.
    return m_currentKey.value_or(QStringList());
}

bool TRegistry::CanWrite() const
{
    return (m_access & kWriteRights) != 0 && !Store().ReadOnly();
}

bool TRegistry::SetResult(int code)
{
    m_lastError = code;
    return code == ERROR_SUCCESS;
}

int TRegistry::Change(const std::function<int(RegKey&)>& apply)
{
    // A refused change comes back as a code, so each caller decides whether to raise or to return
    // false.
    return CanWrite() ? Store().Change(apply) : int(ERROR_ACCESS_DENIED);
}

QStringList TRegistry::AbsolutePath(const QString& key) const
{
    const QStringList parts = SplitRegPath(key);
    // A leading backslash starts at the root: with Software open, "App" means Software\App, but
    // "\App" means App directly below the root.
    if (key.startsWith(QLatin1Char('\\')))
        return parts;
    return CurrentKeyPath() + parts;
}

std::optional<QStringList> TRegistry::GetKey(const QString& key)
{
    const QStringList path = AbsolutePath(key);
    if (!PathExists(path))
        return std::nullopt;
    return path;
}

bool TRegistry::PathExists(const QStringList& path)
{
    return SetResult(Store().Query([&](const RegKey& root) {
        return root.Find(path) ? int(ERROR_SUCCESS) : int(ERROR_FILE_NOT_FOUND);
    }));
}

bool TRegistry::RegistryConnect(const QString& uncName)
{
    // Only the empty name, the local machine, is accepted; no connection is made.
    return SetResult(uncName.isEmpty() ? ERROR_SUCCESS : ERROR_BAD_NETPATH);
}

bool TRegistry::OpenKey(const QString& key, bool canCreate)
{
    const QStringList path = AbsolutePath(key);
    // As on Windows, asking for write access to a key one may not change fails.
    if ((m_access & kWriteRights) && Store().ReadOnly())
        return SetResult(ERROR_ACCESS_DENIED);
    bool opened = PathExists(path);
    // CanWrite is asked here because this goes to the store directly instead of through Change. If
    // it refuses, the not-found code from PathExists remains as the last error.
    if (!opened && canCreate && CanWrite())
        opened = SetResult(Store().Change([&](RegKey& root) {
            root.Create(path);
            return int(ERROR_SUCCESS);
        }));
    // After a failure the key that was open before stays current.
    if (opened)
        m_currentKey = path;
    return opened;
}

bool TRegistry::OpenKeyReadOnly(const QString& key)
{
    const QStringList path = AbsolutePath(key);
    if (!PathExists(path))
        return false;
    // Takes write access from the whole object, also for keys opened later. Set only on success,
    // so a failed attempt leaves the rights as they were.
    m_access = KEY_READ;
    m_currentKey = path;
    return true;
}

void TRegistry::CloseKey()
{
    m_currentKey.reset();
}

bool TRegistry::CreateKey(const QString& key)
{
    const QStringList path = AbsolutePath(key);
    // An existing key counts as created, but only with write access. Without it the call goes on
    // to Change, which refuses, and so raises even for an existing key.
    if (CanWrite() && PathExists(path))
        return true;
    const int result = Change([&](RegKey& root) {
        root.Create(path);
        return int(ERROR_SUCCESS);
    });
    if (!SetResult(result))
        RaiseRegistryError("Failed to create key %1", key);
    return true;
}

bool TRegistry::KeyExists(const QString& key)
{
    return PathExists(AbsolutePath(key));
}

bool TRegistry::DeleteKey(const QString& key)
{
    const QStringList path = AbsolutePath(key);
    // The root has no parent to be taken from, and path.last() below needs at least one part.
    if (path.isEmpty())
        return SetResult(ERROR_ACCESS_DENIED);
    return SetResult(Change([&](RegKey& root) {
        RegKey* parent = root.Find(path.mid(0, path.size() - 1));
        return parent && parent->TakeKey(path.last()) ? int(ERROR_SUCCESS)
                                                       : int(ERROR_FILE_NOT_FOUND);
    }));
}

void TRegistry::MoveKey(const QString& oldName, const QString& newName, bool deleteOld)
{
    // A missing source or an existing target is passed over without an exception; failures after
    // this point raise.
    if (!KeyExists(oldName) || KeyExists(newName))
        return;
    const QStringList source = AbsolutePath(oldName);
    const QStringList target = AbsolutePath(newName);
    // A key cannot hold a copy of itself.
    const int result = StartsWithKey(target, source) ? int(ERROR_INVALID_PARAMETER)
        : Change([&](RegKey& root) {
              // The source has at least one part here: an empty path is a prefix of every target
              // and was refused above.
              RegKey* sourceParent = root.Find(source.mid(0, source.size() - 1));
              RegKey* sourceKey = root.Find(source);
              // Tested again because the checks above ran in separate store calls, and the tree
              // may have changed since.
              if (!sourceKey || root.Find(target))
                  return int(ERROR_FILE_NOT_FOUND);
              // A move detaches the key itself, a copy clones it. Moving A\B to C\D takes B out of
              // A, creates C if needed and attaches the key there as D.
              std::unique_ptr<RegKey> moved =
                  deleteOld ? sourceParent->TakeKey(source.last()) : sourceKey->Clone();
              root.Create(target.mid(0, target.size() - 1)).AdoptKey(target.last(), std::move(moved));
              return int(ERROR_SUCCESS);
          });
    if (!SetResult(result))
        RaiseRegistryError("Failed to create key %1", newName);
}

bool TRegistry::ValueExists(const QString& name)
{
    return GetData(name).has_value();
}

bool TRegistry::DeleteValue(const QString& name)
{
    const QStringList path = CurrentKeyPath();
    // A missing key or value gives false and ERROR_FILE_NOT_FOUND, whereas PutData raises when it
    // fails.
    return SetResult(Change([&](RegKey& root) {
        RegKey* key = root.Find(path);
        return key && key->DeleteValue(name) ? int(ERROR_SUCCESS) : int(ERROR_FILE_NOT_FOUND);
    }));
}

void TRegistry::GetValueNames(QStringList& strings)
{
    const QStringList path = CurrentKeyPath();
    // Replaces what the list held; a key that no longer exists gives an empty list, and
    // m_lastError is not touched.
    strings = Store().Query([&](const RegKey& root) {
        const RegKey* key = root.Find(path);
        return key ? key->ValueNames() : QStringList();
    });
}

void TRegistry::GetKeyNames(QStringList& strings)
{
    const QStringList path = CurrentKeyPath();
    strings = Store().Query([&](const RegKey& root) {
        const RegKey* key = root.Find(path);
        return key ? key->KeyNames() : QStringList();
    });
}

TRegDataType TRegistry::GetDataType(const QString& valueName)
{
    const std::optional<RegValue> value = GetData(valueName);
    if (!value)
        return TRegDataType::rdUnknown;
    switch (value->Type()) {
    case RegValueType::String:
        return TRegDataType::rdString;
    case RegValueType::DWord:
        return TRegDataType::rdInteger;
    case RegValueType::Binary:
        return TRegDataType::rdBinary;
    // The store knows this type but TRegDataType has no match used here, so it reports rdUnknown,
    // just as a missing value does.
    case RegValueType::QWord:
        break;
    }
    return TRegDataType::rdUnknown;
}

std::optional<RegValue> TRegistry::GetData(const QString& name)
{
    const QStringList path = CurrentKeyPath();
    std::optional<RegValue> value = Store().Query([&](const RegKey& root) -> std::optional<RegValue> {
        const RegKey* key = root.Find(path);
        const RegValue* found = key ? key->FindValue(name) : nullptr;
        // Returns a copy, because found points into the tree, which may change once Query has
        // returned.
        return found ? std::optional<RegValue>(*found) : std::nullopt;
    });
    SetResult(value ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
    return value;
}

RegValue TRegistry::GetTypedData(const QString& name, RegValueType type)
{
    std::optional<RegValue> value = GetData(name);
    if (!value)
        RaiseRegistryError("Failed to get data for '%1'", name);
    // With the type checked here, callers can take that alternative with std::get.
    if (value->Type() != type)
        RaiseRegistryError("Invalid data type for '%1'", name);
    return std::move(*value);
}

void TRegistry::PutData(const QString& name, RegValue value)
{
    const QStringList path = CurrentKeyPath();
    const int result = Change([&](RegKey& root) {
        RegKey* key = root.Find(path);
        // Writing never creates the key: if it was deleted after being opened, the write raises.
        if (!key)
            return int(ERROR_FILE_NOT_FOUND);
        key->SetValue(name, std::move(value));
        return int(ERROR_SUCCESS);
    });
    if (!SetResult(result))
        RaiseRegistryError("Failed to set data for '%1'", name);
}

QString TRegistry::ReadString(const QString& name)
{
    const std::optional<RegValue> value = GetData(name);
    // A missing value reads as empty text, while one of another type raises. Only m_lastError
    // tells missing from stored but empty.
    if (!value)
        return {};
    if (value->Type() != RegValueType::String)
        RaiseRegistryError("Invalid data type for '%1'", name);
    return std::get<QString>(value->Data);
}

int TRegistry::ReadInteger(const QString& name)
{
    // DWord data is unsigned, and the cast brings negative numbers back: -1 is stored as
    // 0xFFFFFFFF and reads as -1.
    return int(std::get<quint32>(GetTypedData(name, RegValueType::DWord).Data));
}

bool TRegistry::ReadBool(const QString& name)
{
    return ReadInteger(name) != 0;
}

double TRegistry::ReadFloat(const QString& name)
{
    const QByteArray data = std::get<QByteArray>(GetTypedData(name, RegValueType::Binary).Data);
    // Other binary data can stand under the same name; without this check the eight-byte read
    // below could run past its end.
    if (data.size() != qsizetype(sizeof(double)))
        RaiseRegistryError("Invalid data type for '%1'", name);
    const quint64 bits = qFromLittleEndian<quint64>(data.constData());
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

TDateTime TRegistry::ReadDateTime(const QString& name)
{
    // Dates share the storage form of ReadFloat, eight bytes of binary data, so a missing or
    // wrongly sized value raises here too.
    return ReadFloat(name);
}

QByteArray TRegistry::ReadBinaryData(const QString& name)
{
    const std::optional<RegValue> value = GetData(name);
    if (!value)
        return {};
    if (value->Type() != RegValueType::Binary)
        RaiseRegistryError("Invalid data type for '%1'", name);
    return std::get<QByteArray>(value->Data);
}

void TRegistry::WriteString(const QString& name, const QString& value)
{
    PutData(name, RegValue{value});
}

void TRegistry::WriteInteger(const QString& name, int value)
{
    PutData(name, RegValue{quint32(value)});
}

void TRegistry::WriteBool(const QString& name, bool value)
{
    // Stored as DWord 1 or 0, unlike the text that TRegIniFile writes for its Booleans.
    WriteInteger(name, value ? 1 : 0);
}

void TRegistry::WriteFloat(const QString& name, double value)
{
    // The bits pass through an integer so that the byte order is fixed whatever the processor: 1.0
    // is stored as 00 00 00 00 00 00 F0 3F. ReadFloat reverses the same steps.
    quint64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    QByteArray data(sizeof bits, Qt::Uninitialized);
    qToLittleEndian(bits, data.data());
    PutData(name, RegValue{data});
}

void TRegistry::WriteDateTime(const QString& name, TDateTime value)
{
    WriteFloat(name, value);
}

void TRegistry::WriteBinaryData(const QString& name, const QByteArray& value)
{
    PutData(name, RegValue{value});
}

// Remembers the optional itself, so a state with no key open is restored as such. Nested scopes
// must end in reverse order, and none may outlive its registry.
TRegistry::CurrentKeyScope::CurrentKeyScope(TRegistry& registry, const QStringList& key)
    : m_registry(registry)
    , m_previous(registry.m_currentKey)
{
    // Set without checking that the key exists or touching m_lastError; callers pass a path they
    // got from GetKey.
    registry.m_currentKey = key;
}

TRegistry::CurrentKeyScope::~CurrentKeyScope()
{
    m_registry.m_currentKey = m_previous;
}
