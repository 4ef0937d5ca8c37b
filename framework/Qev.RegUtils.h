#pragma once
// Registry helpers over the platform's registry classes: TRegUtils reads or writes one value
// addressed by a single path text, TQevRegIniFile adds floating-point values and the value
// names of a key to the registry ini file.
//
// A value path is split at its last "\": the key is everything up to and including it, the
// value name the rest; with a separate value name the whole path is the key. Paths without a
// leading "\" are taken below the root key as well. Remote registries do not exist here:
// a computer name makes a read give its default. The 64-bit view of HKEY_CLASSES_ROOT has
// no meaning here.

#include "platform/registry/RegIniFile.h"
#include "platform/registry/Registry.h"

#include <QString>
#include <QStringList>

/// The kind of one registry operation: reading kinds open keys with KEY_READ, writing
/// kinds with KEY_ALL_ACCESS and create them.
enum class TRegKeyOperation { rkoValueExists, rkoReadInteger, rkoReadString, rkoWriteString };

/// Reading functions give their defaults on every registry error; writing functions raise
/// ERegistryException.
class TRegUtils
{
public:
    TRegUtils() = delete;

    /// False when the key does not exist; otherwise true when the key holds a value or a
    /// subkey of the given name (an empty name: the key itself).
    static bool ValueExists(const QString& path, HKEY rootKey = HKEY_CURRENT_USER);
    /// Default for a missing key; a DWORD as it is; text as a number (0 when it is none,
    /// Default when empty); binary data as the little-endian number of its first four
    /// bytes; 0 for a missing value.
    static int ReadInteger(const QString& path, int defaultValue, HKEY rootKey = HKEY_CURRENT_USER);
    /// Only 1 counts as true.
    static bool ReadBool(const QString& path, HKEY rootKey = HKEY_CURRENT_USER);
    /// Default for a missing key, "" for a missing value.
    static void ReadString(const QString& path, const QString& valueName, QString& value,
                           const QString& uncName = {}, HKEY rootKey = HKEY_CURRENT_USER,
                           const QString& defaultValue = {});
    static void ReadString(const QString& path, HKEY rootKey, QString& value,
                           const QString& uncName = {});
    /// Creates the key with every missing part and writes a string value.
    static void WriteString(const QString& path, const QString& valueName, HKEY rootKey,
                            const QString& value);
    static void WriteString(const QString& path, const QString& value,
                            HKEY rootKey = HKEY_CURRENT_USER);

    /// The access an operation opens keys with; raises EUnknownEnumException for a value
    /// outside TRegKeyOperation.
    static quint32 OperationAccess(TRegKeyOperation operation);

private:
    /// The shared steps of every operation: root key, remote computer, the key opened
    /// (created for writing kinds). False when a reading kind finds no key to read.
    static bool OpenKeyFor(TRegistry& registry, TRegKeyOperation operation, const QString& key,
                           HKEY rootKey, const QString& uncName = {});
};

class TQevRegIniFile : public TRegIniFile
{
public:
    using TRegIniFile::TRegIniFile;

    /// The value Name of the subkey Key, or Default when the key or value is missing.
    /// The current key is the same afterwards, also when reading raises.
    double ReadFloat(const QString& key, const QString& name, double defaultValue);
    /// Creates the subkey and writes the 8-byte double.
    void WriteFloat(const QString& key, const QString& name, double value);
    /// Clears Names and adds the names of the subkey's values in creation order; false,
    /// with Names untouched, when the subkey does not exist.
    bool ReadValueNames(const QString& key, QStringList& names);
};
