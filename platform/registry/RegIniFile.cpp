/*
 * Maps sections to subkeys and identifiers to their values: methods that touch a value resolve the
 * section with GetKey, make it current through a CurrentKeyScope and use the inherited value
 * calls. The scope restores the earlier key on return and on an exception, so the object stays on
 * its own key between calls. A missing section yields the default on reading and is created on
 * writing.
 */
#include "platform/registry/RegIniFile.h"

#include "platform/rtl/FormatSettings.h"

TRegIniFile::TRegIniFile(const QString& fileName, quint32 access)
    : TRegistry(access)
    , m_fileName(fileName)
{
    OpenKey(fileName, true);
}

QString TRegIniFile::ReadString(const QString& section, const QString& ident,
                                const QString& defaultValue)
{
    const std::optional<QStringList> key = GetKey(section);
    if (!key)
        return defaultValue;
    CurrentKeyScope scope(*this, *key);
    // The inherited ReadString returns empty text for a missing value as well; asking ValueExists
    // first lets a stored empty string come back as itself, not as the default.
    return ValueExists(ident) ? TRegistry::ReadString(ident) : defaultValue;
}

int TRegIniFile::ReadInteger(const QString& section, const QString& ident, int defaultValue)
{
    const std::optional<QStringList> key = GetKey(section);
    if (!key)
        return defaultValue;
    CurrentKeyScope scope(*this, *key);
    // The qualification is needed because the three-argument ReadString of this class hides the
    // inherited one.
    const QString text = TRegistry::ReadString(ident);
    return text.isEmpty() ? defaultValue : StrToInt(text);
}

bool TRegIniFile::ReadBool(const QString& section, const QString& ident, bool defaultValue)
{
    // Any number but 0 is true, so a stored "2" reads as true.
    return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

void TRegIniFile::WriteString(const QString& section, const QString& ident, const QString& value)
{
    // Leaves an existing section alone and raises ERegistryException when the key cannot be
    // created.
    CreateKey(section);
    const std::optional<QStringList> key = GetKey(section);
    if (!key)
        return;
    CurrentKeyScope scope(*this, *key);
    TRegistry::WriteString(ident, value);
}

void TRegIniFile::WriteInteger(const QString& section, const QString& ident, int value)
{
    // Stored as text, so it must be read back with the ReadInteger of this class; the inherited
    // one accepts only DWord data.
    WriteString(section, ident, IntToStr(value));
}

void TRegIniFile::WriteBool(const QString& section, const QString& ident, bool value)
{
    WriteString(section, ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TRegIniFile::ReadSection(const QString& section, QStringList& strings)
{
    const std::optional<QStringList> key = GetKey(section);
    if (!key)
        return;
    CurrentKeyScope scope(*this, *key);
    GetValueNames(strings);
}

void TRegIniFile::ReadSections(QStringList& strings)
{
    GetKeyNames(strings);
}

void TRegIniFile::EraseSection(const QString& section)
{
    TRegistry::DeleteKey(section);
}

void TRegIniFile::DeleteKey(const QString& section, const QString& ident)
{
    const std::optional<QStringList> key = GetKey(section);
    if (!key)
        return;
    CurrentKeyScope scope(*this, *key);
    DeleteValue(ident);
}
