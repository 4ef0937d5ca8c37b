/*
 * Reads and writes single registry values by path, and adds float and name-list access to the
 * ini-style registry class. Each TRegUtils call uses its own TRegistry: the path is split into key
 * and value name, OpenKeyFor sets access and root and opens the key, and then the value is read or
 * written. Reads turn a key that cannot be opened, or an ERegistryException while reading, into
 * the default. The TQevRegIniFile methods instead resolve a subkey of their own object and work
 * inside a CurrentKeyScope.
 */
#include "framework/Qev.RegUtils.h"

#include "framework/Qev.Exceptions.h"
#include "platform/rtl/FormatSettings.h"

#include <QtEndian>

namespace {

struct ValuePath
{
    QString key;
    QString name;
};

// "Software\App\Port" splits into "Software\App\" and "Port"; the key keeps its final backslash.
// Without a backslash the key is empty and the whole text is the name.
ValuePath SplitValuePath(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('\\'));
    return {path.left(slash + 1), path.mid(slash + 1)};
}

bool IsReading(TRegKeyOperation operation)
{
    return operation != TRegKeyOperation::rkoWriteString;
}

int IntegerOfBinary(QByteArray data)
{
    // Pads short data with zero bytes and cuts long data to four: the bytes 2C 01 read as 300, and
    // empty data as 0.
    data.resize(4, '\0');
    return qFromLittleEndian<qint32>(data.constData());
}

// Converts by the stored type instead of insisting on an integer.
int ReadIntegerOfAnyType(TRegistry& registry, const QString& name, int defaultValue)
{
    switch (registry.GetDataType(name)) {
    case TRegDataType::rdInteger:
        return registry.ReadInteger(name);
    case TRegDataType::rdString:
    case TRegDataType::rdExpandString: {
        const QString text = registry.ReadString(name);
        // Only an empty string gives defaultValue; text that is no number gives 0.
        return text.isEmpty() ? defaultValue : StrToIntDef(text, 0);
    }
    case TRegDataType::rdBinary:
        return IntegerOfBinary(registry.ReadBinaryData(name));
    case TRegDataType::rdUnknown:
        break;
    }
    // A value of some other type gives defaultValue, but a name that is absent from an existing
    // key gives 0.
    return registry.ValueExists(name) ? defaultValue : 0;
}

}

quint32 TRegUtils::OperationAccess(TRegKeyOperation operation)
{
    switch (operation) {
    case TRegKeyOperation::rkoValueExists:
    case TRegKeyOperation::rkoReadInteger:
    case TRegKeyOperation::rkoReadString:
        return KEY_READ;
    case TRegKeyOperation::rkoWriteString:
        return KEY_ALL_ACCESS;
    }
    // Reached only by a value outside the enumeration, as the switch covers each member and has no
    // default.
    throw EUnknownEnumException(QStringLiteral("TRegKeyOperation"), static_cast<int>(operation));
}

bool TRegUtils::OpenKeyFor(TRegistry& registry, TRegKeyOperation operation, const QString& key,
                           HKEY rootKey, const QString& uncName)
{
    // Access and root come first because connecting and opening rely on them. Reads ask for
    // KEY_READ only, so they also work on keys the user may not change.
    registry.SetAccess(OperationAccess(operation));
    registry.SetRootKey(rootKey);
    if (!uncName.isEmpty() && !registry.RegistryConnect(uncName))
        return false;
    // Reading never creates a key: existence is tested first, and false tells OpenKey not to
    // create.
    if (IsReading(operation))
        return registry.KeyExists(key) && registry.OpenKey(key, false);
    // Raises "Failed to create key" where the key cannot be made.
    registry.CreateKey(key);
    return registry.OpenKey(key, false);
}

bool TRegUtils::ValueExists(const QString& path, HKEY rootKey)
{
    const ValuePath split = SplitValuePath(path);
    TRegistry registry;
    if (!OpenKeyFor(registry, TRegKeyOperation::rkoValueExists, split.key, rootKey))
        return false;
    // A subkey of that name counts as well, so true does not promise a readable value.
    return registry.ValueExists(split.name) || registry.KeyExists(split.name);
}

int TRegUtils::ReadInteger(const QString& path, int defaultValue, HKEY rootKey)
{
    const ValuePath split = SplitValuePath(path);
    TRegistry registry;
    if (!OpenKeyFor(registry, TRegKeyOperation::rkoReadInteger, split.key, rootKey))
        return defaultValue;
    try {
        return ReadIntegerOfAnyType(registry, split.name, defaultValue);
    } catch (const ERegistryException&) {
        return defaultValue;
    }
}

bool TRegUtils::ReadBool(const QString& path, HKEY rootKey)
{
    // Exactly 1 is true; 2 or -1 is false. The string "1" counts too, since ReadInteger converts
    // it.
    return ReadInteger(path, 0, rootKey) == 1;
}

void TRegUtils::ReadString(const QString& path, const QString& valueName, QString& value,
                           const QString& uncName, HKEY rootKey, const QString& defaultValue)
{
    // With a valueName, path is the key alone; without one, the last part of path is the value
    // name.
    const ValuePath split = valueName.isEmpty() ? SplitValuePath(path) : ValuePath{path, valueName};
    // Set before opening, so that the early return leaves the caller with the default.
    value = defaultValue;
    TRegistry registry;
    if (!OpenKeyFor(registry, TRegKeyOperation::rkoReadString, split.key, rootKey, uncName))
        return;
    try {
        value = registry.ReadString(split.name);
    } catch (const ERegistryException&) {
        value = defaultValue;
    }
}

void TRegUtils::ReadString(const QString& path, HKEY rootKey, QString& value, const QString& uncName)
{
    ReadString(path, QString(), value, uncName, rootKey);
}

void TRegUtils::WriteString(const QString& path, const QString& valueName, HKEY rootKey,
                            const QString& value)
{
    const ValuePath split = valueName.isEmpty() ? SplitValuePath(path) : ValuePath{path, valueName};
    TRegistry registry;
    // OpenKeyFor creates a missing key for this operation, and raises when that fails.
    if (OpenKeyFor(registry, TRegKeyOperation::rkoWriteString, split.key, rootKey))
        registry.WriteString(split.name, value);
}

void TRegUtils::WriteString(const QString& path, const QString& value, HKEY rootKey)
{
    WriteString(path, QString(), rootKey, value);
}

double TQevRegIniFile::ReadFloat(const QString& key, const QString& name, double defaultValue)
{
    const std::optional<QStringList> subkey = GetKey(key);
    if (!subkey)
        return defaultValue;
    CurrentKeyScope scope(*this, *subkey);
    // The scope has to outlive this call, which works on the current key. The qualified name picks
    // TRegistry's version, which takes only the value name.
    return ValueExists(name) ? TRegistry::ReadFloat(name) : defaultValue;
}

void TQevRegIniFile::WriteFloat(const QString& key, const QString& name, double value)
{
    // Created first so that GetKey can find a key that did not exist yet.
    CreateKey(key);
    const std::optional<QStringList> subkey = GetKey(key);
    if (!subkey)
        return;
    CurrentKeyScope scope(*this, *subkey);
    TRegistry::WriteFloat(name, value);
}

// When the key is not found, the result is false and names is left untouched.
bool TQevRegIniFile::ReadValueNames(const QString& key, QStringList& names)
{
    const std::optional<QStringList> subkey = GetKey(key);
    if (!subkey)
        return false;
    CurrentKeyScope scope(*this, *subkey);
    GetValueNames(names);
    return true;
}
