/*
 * Keeps options in the Windows registry, with one key per section below a root path. Opening and
 * closing sections just edits a list of names, and SectionKey joins that list to the path whenever
 * a key is needed. The registry object is created on first use and kept until the root key or path
 * changes. Read methods fall back to the caller's default when a value is missing or unreadable,
 * while write methods create the section's key and throw if that fails.
 */
#include "framework/Qev.GlobalOptions.h"

#include "framework/Qev.Exceptions.h"
#include "framework/Qev.WindowsEventLog.h"
#include "platform/rtl/FormatSettings.h"

namespace {

const QString ClassNameValue = QStringLiteral("ClassName");
const QString OlderStringListKey = QStringLiteral("TTntStringList");

// Strips the backslashes at both ends, so "\Software\App\" becomes "Software\App" and callers can
// add exactly one in front. A path of nothing but backslashes becomes empty.
QString WithoutOuterBackslashes(const QString& path)
{
    qsizetype start = 0;
    qsizetype end = path.size();
    while (start < end && path[start] == u'\\')
        ++start;
    while (end > start && path[end - 1] == u'\\')
        --end;
    return path.mid(start, end - start);
}

/// Path with its first "Software\" (ignoring case) followed by "Wow6432Node\".
QString Wow6432Path(const QString& path)
{
    const QString software = QStringLiteral("Software\\");
    // "Software\App" becomes "Software\Wow6432Node\App". A path without "Software\" gives an empty
    // result, which tells Registry() that there is no second place to try.
    const qsizetype at = path.indexOf(software, 0, Qt::CaseInsensitive);
    if (at < 0)
        return {};
    QString moved = path;
    moved.insert(at + software.size(), QStringLiteral("Wow6432Node\\"));
    return moved;
}

} // namespace

TRegistryOptionsReaderWriter::TRegistryOptionsReaderWriter(bool readOnly)
    : m_regPath(TQevGlobalOptions::DefaultRegPath()), m_readOnly(readOnly),
      m_onError([](IOptionsReaderWriter&, const QString& name, const Exception& error) {
          LogReadError(name, error);
      })
{
}

TRegistryOptionsReaderWriter::~TRegistryOptionsReaderWriter() = default;

void TRegistryOptionsReaderWriter::SetRootKey(HKEY rootKey)
{
    // The root key is handed to the registry object when that is created, so the open one must be
    // dropped for the change to take effect. The same goes for the access path in SetRegPath.
    m_rootKey = rootKey;
    CloseRegistry();
}

void TRegistryOptionsReaderWriter::SetRegPath(const QString& path)
{
    m_regPath = path;
    CloseRegistry();
}

void TRegistryOptionsReaderWriter::CloseRegistry()
{
    m_registry.reset();
}

TRegistry& TRegistryOptionsReaderWriter::Registry()
{
    if (m_registry)
        return *m_registry;
    auto registry = std::make_unique<TRegistry>(m_readOnly ? KEY_READ : KEY_ALL_ACCESS);
    registry->SetRootKey(m_rootKey);
    // The new object is still local here, so the exception leaves nothing cached and a later call,
    // after a path has been set, starts afresh.
    if (m_regPath.isEmpty())
        throw EInvalidOperation(QStringLiteral("TQvGlobalOptions.RegPath may not be empty."));
    const auto open = [&](const QString& path, bool canCreate) {
        const QString key = u'\\' + WithoutOuterBackslashes(path);
        return m_readOnly ? registry->OpenKeyReadOnly(key) : registry->OpenKey(key, canCreate);
    };
    // Existing keys come first: the path as given, then its Wow6432Node form. Creating the key
    // straight away would hide options stored under the second one. If that one opens, m_regPath
    // changes for good, so later section keys are built below it. When neither exists, the given
    // path is created unless the store is read-only.
    if (!open(m_regPath, false)) {
        const QString wow = Wow6432Path(m_regPath);
        if (!wow.isEmpty() && open(wow, false))
            m_regPath = wow;
        else
            open(m_regPath, !m_readOnly);
    }
    m_registry = std::move(registry);
    return *m_registry;
}

QString TRegistryOptionsReaderWriter::SectionKey(const QString& name) const
{
    // With path "\Software\App\", open sections A and B and name C, the result is
    // "\Software\App\A\B\C". An empty name gives the key of the current section.
    QStringList parts{WithoutOuterBackslashes(m_regPath)};
    parts << m_section;
    if (!name.isEmpty())
        parts << name;
    return u'\\' + parts.join(u'\\');
}

bool TRegistryOptionsReaderWriter::OpenSectionKey()
{
    TRegistry& registry = Registry();
    // Never creates the key, so reading or deleting in a missing section leaves the registry as it
    // was.
    return m_readOnly ? registry.OpenKeyReadOnly(SectionKey()) : registry.OpenKey(SectionKey(), false);
}

TRegistry& TRegistryOptionsReaderWriter::WritableSectionKey()
{
    TRegistry& registry = Registry();
    if (!registry.OpenKey(SectionKey(), true))
        throw ERegistryException(QStringLiteral("Failed to create key %1").arg(SectionKey()));
    return registry;
}

bool TRegistryOptionsReaderWriter::OpenSection(const QString& name, bool canCreate)
{
    // A backslash separates keys, so a name containing one would span several levels instead of
    // naming a single section.
    if (name.contains(u'\\'))
        throw EInvalidArgumentValue(QStringLiteral("pSectionName"), name,
                                    QStringLiteral("The vlaue may not include a back slash \"\\\"."));
    // On false the section list is unchanged, so the caller must not call CloseSection for it.
    // With canCreate the name is added unchecked, and the key comes into being with the first
    // write.
    if (!canCreate && !SectionExists(name))
        return false;
    m_section << name;
    return true;
}

void TRegistryOptionsReaderWriter::CloseSection()
{
    if (!m_section.isEmpty())
        m_section.removeLast();
}

void TRegistryOptionsReaderWriter::ResetSection()
{
    m_section.clear();
}

bool TRegistryOptionsReaderWriter::SectionExists(const QString& name)
{
    return Registry().KeyExists(SectionKey(name));
}

void TRegistryOptionsReaderWriter::EraseSection()
{
    // The section stays open in m_section, so the next write creates its key anew. With no section
    // open, this names the root path itself.
    Registry().DeleteKey(SectionKey());
}

void TRegistryOptionsReaderWriter::DeleteValue(const QString& name)
{
    if (OpenSectionKey())
        Registry().DeleteValue(name);
}

template <typename T, typename Convert>
T TRegistryOptionsReaderWriter::ReadConverted(const QString& name, T defaultValue, Convert convert)
{
    QString text;
    try {
        // The section's key has to be opened before each access, because the one registry object
        // serves all sections and may still be at another key.
        if (!OpenSectionKey() || !Registry().ValueExists(name))
            return defaultValue;
        TRegistry& registry = Registry();
        // Numeric data is taken as it is. The write methods here store integers as text, so their
        // values take the conversion below.
        if (registry.GetDataType(name) == TRegDataType::rdInteger)
            return T(registry.ReadInteger(name));
        text = registry.ReadString(name);
    } catch (const ERegistryException&) {
        return defaultValue;
    }
    try {
        return convert(text);
    } catch (const EConvertError& error) {
        // Text that does not convert, such as "abc" for an integer, is reported before the default
        // is used. Registry errors above give the default without a report.
        if (m_onError)
            m_onError(*this, name, error);
        return defaultValue;
    }
}

bool TRegistryOptionsReaderWriter::ReadBool(const QString& name, bool defaultValue)
{
    // Any number other than 0 counts as true, so a stored "2" reads as true.
    return ReadInteger(name, defaultValue ? 1 : 0) != 0;
}

int TRegistryOptionsReaderWriter::ReadInteger(const QString& name, int defaultValue)
{
    return ReadConverted(name, defaultValue, [](const QString& text) { return StrToInt(text); });
}

qint64 TRegistryOptionsReaderWriter::ReadInt64(const QString& name, qint64 defaultValue)
{
    return ReadConverted(name, defaultValue, [](const QString& text) { return StrToInt64(text); });
}

double TRegistryOptionsReaderWriter::ReadFloat(const QString& name, bool, double defaultValue)
{
    // Does not use ReadConverted, because WriteFloat stores through the registry's own float
    // format and not as text. The error handler is therefore not called here.
    try {
        if (!OpenSectionKey() || !Registry().ValueExists(name))
            return defaultValue;
        return Registry().ReadFloat(name);
    } catch (const ERegistryException&) {
        return defaultValue;
    }
}

QString TRegistryOptionsReaderWriter::ReadString(const QString& name, const QString& defaultValue)
{
    try {
        if (!OpenSectionKey() || !Registry().ValueExists(name))
            return defaultValue;
        return Registry().ReadString(name);
    } catch (const ERegistryException&) {
        return defaultValue;
    }
}

QString TRegistryOptionsReaderWriter::ReadWideString(const QString& name, const QString& defaultValue)
{
    return ReadString(name, defaultValue);
}

void TRegistryOptionsReaderWriter::ReadStrings(TStrings& strings)
{
    TRegistry& registry = Registry();
    QStringList parent{WithoutOuterBackslashes(m_regPath)};
    parent << m_section;
    parent.removeLast();
    // The older key is a sibling of the section: for sections A and B it is A\TTntStringList. It
    // is tried when the section's own key does not open; if neither does, the strings stay
    // unchanged.
    const QString olderKey = u'\\' + (parent + QStringList{OlderStringListKey}).join(u'\\');
    for (const QString& key : {SectionKey(), olderKey}) {
        if (registry.OpenKeyReadOnly(key)) {
            // The entries are the names of the values, not their data, matching WriteStrings.
            registry.GetValueNames(strings.Strings());
            return;
        }
    }
}

void TRegistryOptionsReaderWriter::WriteBool(const QString& name, bool value)
{
    WriteString(name, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TRegistryOptionsReaderWriter::WriteInteger(const QString& name, int value)
{
    WriteString(name, IntToStr(value));
}

void TRegistryOptionsReaderWriter::WriteInt64(const QString& name, qint64 value)
{
    WriteString(name, IntToStr(value));
}

void TRegistryOptionsReaderWriter::WriteFloat(const QString& name, bool, double value)
{
    WritableSectionKey().WriteFloat(name, value);
}

void TRegistryOptionsReaderWriter::WriteString(const QString& name, const QString& value)
{
    WritableSectionKey().WriteString(name, value);
}

void TRegistryOptionsReaderWriter::WriteWideString(const QString& name, const QString& value)
{
    WriteString(name, value);
}

void TRegistryOptionsReaderWriter::WriteStrings(const TStrings& strings)
{
    // Entries from an earlier save would otherwise remain among the new ones. The key must be
    // recreated afterwards, before the writes. Value names are unique within a key, so equal
    // entries end up as one.
    Registry().DeleteKey(SectionKey());
    TRegistry& registry = WritableSectionKey();
    for (const QString& entry : strings.Strings())
        registry.WriteString(entry, {});
}

void TRegistryOptionsReaderWriter::WriteClassName(const QString& className)
{
    WriteString(ClassNameValue, className);
}

QString TRegistryOptionsReaderWriter::ReadClassName()
{
    // NoClassName as the default lets callers tell a section without a recorded class from one
    // with a class to create.
    return ReadString(ClassNameValue, NoClassName);
}

void TRegistryOptionsReaderWriter::LogReadError(const QString& name, const Exception& error)
{
    TWindowsEventLog::LogError(QStringLiteral("Error while reading settings form registry.") + u'\n'
                                   + error.Message() + u'\n' + QStringLiteral("Property name: ") + name,
                               EVENTLOG_ERROR_TYPE);
}
