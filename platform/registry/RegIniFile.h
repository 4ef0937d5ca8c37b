#pragma once
// The platform's registry ini file: a TRegistry opened on one key (the "file") whose
// subkeys are sections. Integers are kept as text, Booleans as "1" and "0".

#include "platform/registry/Registry.h"

class TRegIniFile : public TRegistry
{
public:
    /// Opens FileName below HKEY_CURRENT_USER, creating it when the access allows writing.
    explicit TRegIniFile(const QString& fileName, quint32 access = KEY_ALL_ACCESS);

    QString FileName() const { return m_fileName; }

    QString ReadString(const QString& section, const QString& ident, const QString& defaultValue);
    /// Default for a missing or empty value; raises EConvertError for text that is no number.
    int ReadInteger(const QString& section, const QString& ident, int defaultValue);
    bool ReadBool(const QString& section, const QString& ident, bool defaultValue);
    /// Create the section when missing.
    void WriteString(const QString& section, const QString& ident, const QString& value);
    void WriteInteger(const QString& section, const QString& ident, int value);
    void WriteBool(const QString& section, const QString& ident, bool value);

    /// The value names of Section; Strings stays as it is when the section is missing.
    void ReadSection(const QString& section, QStringList& strings);
    /// The sections (subkeys) of the current key.
    void ReadSections(QStringList& strings);
    void EraseSection(const QString& section);
    using TRegistry::DeleteKey;
    /// Deletes the value Ident of Section.
    void DeleteKey(const QString& section, const QString& ident);

private:
    QString m_fileName;
};
