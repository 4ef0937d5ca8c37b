#include "framework/Qev.GlobalOptions.h"

#include "framework/Qev.CommandLine.h"
#include "framework/Qev.Debug.h"
#include "framework/Qev.Exceptions.h"
#include "framework/Qev.PathUtils.h"
#include "framework/Qev.RTTIUtils.h"
#include "framework/Qev.StrUtils.h"
#include "framework/Qev.Version.h"
#include "framework/Qev.WindowsEventLog.h"
#include "framework/Qev.XMLUtils.h"
#include "platform/rtl/Application.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/FileName.h"
#include "platform/rtl/FormatSettings.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>

namespace {

const QString CollectionItemPrefix = QStringLiteral("CollectionItem");
const QString ListItemPrefix = QStringLiteral("Item");

/// Runs body inside a section that is already open and closes it, also when body raises.
template <typename Body>
void InOpenedSection(IOptionsReaderWriter& store, Body body)
{
    try {
        body();
    } catch (...) {
        store.CloseSection();
        throw;
    }
    store.CloseSection();
}

/// Runs body in section name, created when missing; an empty name is the current section.
template <typename Body>
void InSectionForWriting(IOptionsReaderWriter& store, const QString& name, Body body)
{
    if (name.isEmpty()) {
        body();
        return;
    }
    store.OpenSection(name, true);
    InOpenedSection(store, body);
}

/// Runs body in section name when it exists; an empty name is the current section.
template <typename Body>
void InSectionForReading(IOptionsReaderWriter& store, const QString& name, Body body)
{
    if (name.isEmpty()) {
        body();
        return;
    }
    if (store.OpenSection(name, false))
        InOpenedSection(store, body);
}

QString ClassNameOf(const QObject& object)
{
    return QString::fromLatin1(object.metaObject()->className());
}

double FloatOf(const QVariant& value)
{
    return value.metaType() == QMetaType::fromType<TDateTime>() ? value.value<TDateTime>().Value
                                                                 : value.toDouble();
}

QVariant FloatValue(const QMetaProperty& property, double value)
{
    return property.metaType() == QMetaType::fromType<TDateTime>() ? QVariant::fromValue(TDateTime(value))
                                                                    : QVariant(value);
}

/// An integer property as the design's 32-bit integer (a quint32 keeps its bits).
int IntegerOf(const QVariant& value)
{
    return value.metaType().id() == QMetaType::UInt ? int(value.toUInt()) : value.toInt();
}

QVariant IntegerValue(const QMetaProperty& property, int value)
{
    return property.metaType().id() == QMetaType::UInt ? QVariant(quint32(value)) : QVariant(value);
}

// --- writing ------------------------------------------------------------------------------

QString StoredString(const QObject& object, const QString& name, const QString& value)
{
    if (TRTTI::HasAttribute<TQEVPathAttribute>(object, name))
        return MakePathPortable(value);
    if (const auto encrypt = TRTTI::GetAttribute<TQEVEncryptAttribute>(object, name))
        return ScrambleOptionValue(ToCp1252(value), quint16(encrypt->Value()));
    return value;
}

void WriteProperty(QObject& object, const QMetaProperty& property, IOptionsReaderWriter& store)
{
    const QString name = QString::fromLatin1(property.name());
    const QVariant value = property.read(&object);
    switch (TRTTI::Kind(property)) {
    case TTypeKind::tkInteger:
        store.WriteInteger(name, IntegerOf(value));
        break;
    case TTypeKind::tkChar:
        store.WriteInteger(name, value.value<QChar>().unicode());
        break;
    case TTypeKind::tkSet:
        store.WriteInteger(name, int(TRTTI::SetToBits(value)));
        break;
    case TTypeKind::tkEnumeration:
        if (TRTTI::PropertyIsBoolen(property))
            store.WriteBool(name, value.toBool());
        else
            store.WriteInteger(name, value.toInt());
        break;
    case TTypeKind::tkFloat:
        store.WriteFloat(name, false, FloatOf(value));
        break;
    case TTypeKind::tkString:
        store.WriteString(name, StoredString(object, name, value.toString()));
        break;
    case TTypeKind::tkInt64:
        store.WriteString(name, IntToStr(value.toLongLong()));
        break;
    case TTypeKind::tkClass:
        store.OpenSection(name, true);
        InOpenedSection(store, [&] { WriteOptionsObject(TRTTI::ObjectOf(value), store); });
        break;
    case TTypeKind::tkUnknown:
        break;
    }
}

void WriteProperties(QObject& object, IOptionsReaderWriter& store)
{
    store.WriteClassName(ClassNameOf(object));
    for (const QMetaProperty& property : TRTTI::PublishedProperties(*object.metaObject())) {
        if (!property.isStored())
            continue;
        const QString name = QString::fromLatin1(property.name());
        if (TRTTI::HasAttribute<TQEVDeprecatedAttribute>(object, name))
            store.DeleteValue(name);
        else if (property.isReadable())
            WriteProperty(object, property, store);
    }
}

void WriteCollection(TCollection& collection, IOptionsReaderWriter& store, const QString& sectionName)
{
    InSectionForWriting(store, sectionName, [&] {
        store.EraseSection();
        store.WriteClassName(ClassNameOf(collection));
        for (int i = 0; i < collection.Count(); ++i) {
            store.OpenSection(CollectionItemPrefix + QString::number(i), true);
            InOpenedSection(store, [&] { WriteOptionsObject(collection.Items(i), store); });
        }
    });
}

void WriteList(const TList& list, IOptionsReaderWriter& store, const QString& sectionName)
{
    InSectionForWriting(store, sectionName, [&] {
        store.WriteClassName(ClassNameOf(list));
        store.EraseSection();
        for (int i = 0; i < list.Items().size(); ++i)
            store.WriteString(ListItemPrefix + QString::number(i), IntToStr(list.Items()[i]));
    });
    TDebug::Log(QStringLiteral("A TList has been writen by an IOptionsReaderWriter! This could cause "
                               "problems if the list does not contain simple values."));
}

bool IsPlainStringList(const TStrings& strings)
{
    return strings.metaObject() == &TStringList::staticMetaObject;
}

void WriteStringsObject(TStrings& strings, IOptionsReaderWriter& store, const QString& sectionName)
{
    InSectionForWriting(store, sectionName, [&] {
        store.WriteStrings(strings);
        if (!IsPlainStringList(strings))
            WritePublishedProperties(&strings, store);
    });
}

// --- reading ------------------------------------------------------------------------------

QString LoadedString(const QObject& object, const QString& name, const QString& current,
                     IOptionsReaderWriter& store)
{
    if (TRTTI::HasAttribute<TQEVPathAttribute>(object, name))
        return ExpandPortablePath(store.ReadString(name, current));
    if (const auto encrypt = TRTTI::GetAttribute<TQEVEncryptAttribute>(object, name)) {
        // The current value is the default in its stored form, so nothing stored keeps it.
        const quint16 seed = quint16(encrypt->Value());
        const QString stored = store.ReadString(name, ScrambleOptionValue(ToCp1252(current), seed));
        return FromCp1252(UnscrambleOptionValue(stored, seed));
    }
    return store.ReadString(name, current);
}

/// A nil class property gets an object of the class its section records; any failure
/// leaves it nil.
void ReadNilClassProperty(QObject& object, const QMetaProperty& property, IOptionsReaderWriter& store)
{
    const QString name = QString::fromLatin1(property.name());
    store.OpenSection(name, false);
    InOpenedSection(store, [&] {
        const QString className = store.ReadClassName();
        if (SameText(className, NoClassName))
            return;
        try {
            std::unique_ptr<QObject> created = FindClass(className).Create();
            ReadOptionsObject(created.get(), store);
            const QVariant value = TRTTI::ObjectValue(property, created.get());
            if (!value.isValid() || !property.write(&object, value))
                return;
            if (!created->parent())
                created->setParent(&object);
            created.release();
        } catch (const Exception&) {
            // The property stays nil.
        }
    });
}

void ReadClassProperty(QObject& object, const QMetaProperty& property, const QVariant& value,
                       IOptionsReaderWriter& store)
{
    const QString name = QString::fromLatin1(property.name());
    if (!store.SectionExists(name))
        return;
    if (QObject* current = TRTTI::ObjectOf(value))
        ReadOptionsObject(current, store, name);
    else if (property.isWritable())
        ReadNilClassProperty(object, property, store);
}

/// The value read for a property of a value kind, with the current value as default.
QVariant ReadValue(QObject& object, const QMetaProperty& property, const QVariant& current,
                   IOptionsReaderWriter& store)
{
    const QString name = QString::fromLatin1(property.name());
    switch (TRTTI::Kind(property)) {
    case TTypeKind::tkInteger:
        return IntegerValue(property, store.ReadInteger(name, IntegerOf(current)));
    case TTypeKind::tkChar:
        return QVariant::fromValue(QChar(char16_t(store.ReadInteger(name, current.value<QChar>().unicode()))));
    case TTypeKind::tkEnumeration:
        if (TRTTI::PropertyIsBoolen(property))
            return store.ReadBool(name, current.toBool());
        return store.ReadInteger(name, current.toInt());
    case TTypeKind::tkFloat:
        return FloatValue(property, store.ReadFloat(name, false, FloatOf(current)));
    case TTypeKind::tkString:
        return LoadedString(object, name, current.toString(), store);
    case TTypeKind::tkSet:
        return TRTTI::BitsToSet(property, quint32(store.ReadInteger(name, int(TRTTI::SetToBits(current)))));
    case TTypeKind::tkInt64:
        return store.ReadInt64(name, current.toLongLong());
    case TTypeKind::tkClass:
    case TTypeKind::tkUnknown:
        break;
    }
    return {};
}

void ReadProperties(QObject& object, IOptionsReaderWriter& store)
{
    for (const QMetaProperty& property : TRTTI::PublishedProperties(*object.metaObject())) {
        if (!property.isReadable())
            continue;
        const QVariant current = property.read(&object);
        const TTypeKind kind = TRTTI::Kind(property);
        if (kind == TTypeKind::tkClass)
            ReadClassProperty(object, property, current, store);
        else if (kind != TTypeKind::tkUnknown && property.isWritable())
            property.write(&object, ReadValue(object, property, current, store));
    }
}

/// Item i of a collection beyond its count: of the class its section records; nil when
/// that class is unknown, which ends the read.
TCollectionItem* AddCollectionItem(TCollection& collection, IOptionsReaderWriter& store)
{
    const QString className = store.ReadClassName();
    if (SameText(className, NoClassName))
        return collection.Add();
    try {
        std::unique_ptr<QObject> created = FindClass(className).Create();
        auto* item = qobject_cast<TCollectionItem*>(created.get());
        if (!item)
            return nullptr;
        created.release();
        return collection.Adopt(std::unique_ptr<TCollectionItem>(item));
    } catch (const EClassNotFound&) {
        return nullptr;
    }
}

void ReadCollection(TCollection& collection, IOptionsReaderWriter& store, const QString& sectionName)
{
    if (store.GetClearCollections())
        collection.Clear();
    InSectionForReading(store, sectionName, [&] {
        for (int i = 0;; ++i) {
            const QString itemSection = CollectionItemPrefix + QString::number(i);
            if (!store.SectionExists(itemSection))
                return;
            store.OpenSection(itemSection, false);
            bool stop = false;
            InOpenedSection(store, [&] {
                TCollectionItem* item = i < collection.Count() ? collection.Items(i)
                                                               : AddCollectionItem(collection, store);
                if (item)
                    ReadOptionsObject(item, store);
                stop = !item;
            });
            if (stop)
                return;
        }
    });
}

void ReadList(TList& list, IOptionsReaderWriter& store, const QString& sectionName)
{
    InSectionForReading(store, sectionName, [&] {
        if (!store.SectionExists(ListItemPrefix + u'0'))
            return;
        list.Items().clear();
        for (int i = 0;; ++i) {
            const QString text = store.ReadString(ListItemPrefix + QString::number(i), {});
            if (text.isEmpty())
                break;
            list.Items() << StrToInt64(text);
        }
        TDebug::Log(QStringLiteral("TList has been read to registry! This could cause problems if "
                                   "this is no TQevColorList."));
    });
}

void ReadStringsObject(TStrings& strings, IOptionsReaderWriter& store, const QString& sectionName)
{
    InSectionForReading(store, sectionName, [&] {
        store.ReadStrings(strings);
        if (!IsPlainStringList(strings))
            ReadPublishedProperties(&strings, store);
    });
}

// --- assigning ----------------------------------------------------------------------------

/// A class-valued property's object takes the source's: lists their entries, collections
/// their items, other objects their published properties.
void AssignObject(QObject& target, const QObject& source)
{
    auto* targetStrings = qobject_cast<TStrings*>(&target);
    auto* targetCollection = qobject_cast<TCollection*>(&target);
    if (const auto* strings = qobject_cast<const TStrings*>(&source); strings && targetStrings) {
        targetStrings->Strings() = strings->Strings();
    } else if (const auto* items = qobject_cast<const TCollection*>(&source); items && targetCollection) {
        targetCollection->Clear();
        for (int i = 0; i < items->Count(); ++i)
            AssignPublishedProperties(*targetCollection->Add(), *items->Items(i));
    } else {
        AssignPublishedProperties(target, source);
    }
}

void AssignProperty(QObject& target, const QMetaProperty& targetProperty, const QObject& source,
                    const QMetaProperty& sourceProperty)
{
    const QVariant value = sourceProperty.read(&source);
    switch (TRTTI::Kind(targetProperty)) {
    case TTypeKind::tkClass: {
        QObject* targetObject = TRTTI::ObjectOf(targetProperty.read(&target));
        const QObject* sourceObject = TRTTI::ObjectOf(value);
        if (targetObject && sourceObject)
            AssignObject(*targetObject, *sourceObject);
        break;
    }
    case TTypeKind::tkSet:
        if (targetProperty.isWritable())
            targetProperty.write(&target, TRTTI::BitsToSet(targetProperty, TRTTI::SetToBits(value)));
        break;
    case TTypeKind::tkUnknown:
        break;
    default:
        if (targetProperty.isWritable())
            targetProperty.write(&target, value);
        break;
    }
}

} // namespace

TQEVSerializableObject::TQEVSerializableObject(QObject* parent) : QObject(parent) {}

void TQEVSerializableObject::Save(IOptionsReaderWriter& store, const QString& sectionName)
{
    WritePublishedProperties(this, store, sectionName);
}

void TQEVSerializableObject::Load(IOptionsReaderWriter& store, const QString& sectionName)
{
    ReadPublishedProperties(this, store, sectionName);
}

void WritePublishedProperties(QObject* object, IOptionsReaderWriter& store, const QString& sectionName)
{
    if (object)
        InSectionForWriting(store, sectionName, [&] { WriteProperties(*object, store); });
}

void ReadPublishedProperties(QObject* object, IOptionsReaderWriter& store, const QString& sectionName)
{
    if (object)
        InSectionForReading(store, sectionName, [&] { ReadProperties(*object, store); });
}

void WriteOptionsObject(QObject* object, IOptionsReaderWriter& store, const QString& sectionName)
{
    if (!object)
        return;
    if (auto* collection = qobject_cast<TCollection*>(object))
        WriteCollection(*collection, store, sectionName);
    else if (auto* list = qobject_cast<TList*>(object))
        WriteList(*list, store, sectionName);
    else if (auto* strings = qobject_cast<TStrings*>(object))
        WriteStringsObject(*strings, store, sectionName);
    else if (auto* serializable = dynamic_cast<IQEVSerializable*>(object))
        serializable->Save(store, sectionName);
    else
        WritePublishedProperties(object, store, sectionName);
}

void ReadOptionsObject(QObject* object, IOptionsReaderWriter& store, const QString& sectionName)
{
    if (!object)
        return;
    if (auto* collection = qobject_cast<TCollection*>(object))
        ReadCollection(*collection, store, sectionName);
    else if (auto* list = qobject_cast<TList*>(object))
        ReadList(*list, store, sectionName);
    else if (auto* strings = qobject_cast<TStrings*>(object))
        ReadStringsObject(*strings, store, sectionName);
    else if (auto* serializable = dynamic_cast<IQEVSerializable*>(object))
        serializable->Load(store, sectionName);
    else
        ReadPublishedProperties(object, store, sectionName);
}

void AssignPublishedProperties(QObject& target, const QObject& source)
{
    bool matched = false;
    for (const QMetaProperty& property : TRTTI::PublishedProperties(*target.metaObject())) {
        const int sourceIndex = source.metaObject()->indexOfProperty(property.name());
        if (sourceIndex < 0)
            continue;
        matched = true;
        if (property.isReadable())
            AssignProperty(target, property, source, source.metaObject()->property(sourceIndex));
    }
    if (!matched)
        throw EInvalidArgumentValue(QStringLiteral("pSource"), ClassNameOf(source),
                                    QStringLiteral("Passed source did not match any properties of this object."));
}

QString GetObjectSectionName(const QObject& object)
{
    if (const auto* persistent = qobject_cast<const TPersistent*>(&object))
        return persistent->GetNamePath();
    return ClassNameOf(object);
}

// --- TCheckForUpdateOptions ---------------------------------------------------------------

TCheckForUpdateOptions::TCheckForUpdateOptions(QObject* parent) : TPersistent(parent) {}

bool TCheckForUpdateOptions::IsDefault() const
{
    return m_latestOnlineVersion == -1 && m_lastAutomaticCheckForUpdate.Value == 0
           && m_checkForUpdatesAutomatically;
}

// --- TQevGlobalOptions --------------------------------------------------------------------

namespace {

const QString CheckForUpdateSection = QStringLiteral("CheckForUpdateOptions");

QPointer<TQevGlobalOptions>& ProcessOptions()
{
    static QPointer<TQevGlobalOptions> instance;
    return instance;
}

} // namespace

void TQevGlobalOptionsDeleter::operator()(TQevGlobalOptions* options) const
{
    try {
        options->BeforeDestruction();
    } catch (const Exception& error) {
        TWindowsEventLog::LogError(QStringLiteral("The options could not be saved at the end: ")
                                       + error.ClassName() + QStringLiteral(": ") + error.Message(),
                                   EVENTLOG_ERROR_TYPE);
    }
    delete options;
}

TQevGlobalOptions::TQevGlobalOptions(QObject* owner) : TQevGlobalOptions(owner, false, {}, 0, false) {}

TQevGlobalOptions::TQevGlobalOptions(QObject* owner, bool useFile, const QString& fileName,
                                     int backupCount, bool autoLoad)
    : TComponent(owner), m_autoLoad(autoLoad), m_backupCount(backupCount), m_createDefaults(true)
{
    if (useFile)
        SetFileName(fileName);
    if (!ProcessOptions())
        ProcessOptions() = this;
}

TQevGlobalOptions::~TQevGlobalOptions() = default;

TQevGlobalOptions* TQevGlobalOptions::Instance()
{
    return ProcessOptions();
}

void TQevGlobalOptions::AfterConstruction()
{
    m_rootKey = HKEY_CURRENT_USER;
    m_regPath = DefaultRegPath();
    SetName(QStringLiteral("GlobalOptions"));
    m_indent = true;
    m_clearCollectionsOnRead = false;
    m_registryFallbackActive = false;
    m_store.reset();
    m_loadedVersion = -1;
    m_appVersion = -1;
    m_version = 2.0;
    m_onError = nullptr;
    if (m_createDefaults)
        InitializeDefaults();
    if (m_autoLoad)
        Load();
}

void TQevGlobalOptions::BeforeDestruction()
{
    if (FindCmdLineSwitch(QStringLiteral("SaveSettings")))
        Save();
    else if (m_modified)
        GetWriter().Flush(true);
    FinalizeDefaults();
}

void TQevGlobalOptions::Assign(const QObject& source)
{
    if (!qobject_cast<const TQevGlobalOptions*>(&source))
        throw EConvertError(Format(QStringLiteral("Cannot assign a %s to a %s"),
                                   {source.metaObject()->className(), metaObject()->className()}));
    AssignPublishedProperties(*this, source);
}

void TQevGlobalOptions::SetNoGui(bool value)
{
    m_noGui = value;
    if (value)
        HideApplicationForNoGui();
}

void TQevGlobalOptions::InitializeDefaults()
{
    if (!m_checkForUpdateOptions)
        m_checkForUpdateOptions = std::make_unique<TCheckForUpdateOptions>();
    m_checkForUpdateOptions->SetLatestOnlineVersion(-1);
    m_checkForUpdateOptions->SetLastAutomaticCheckForUpdate(0);
    m_checkForUpdateOptions->SetCheckForUpdatesAutomatically(true);
    SetNoGui(::NoGui());
}

void TQevGlobalOptions::FinalizeDefaults()
{
    m_checkForUpdateOptions.reset();
}

void TQevGlobalOptions::Load()
{
    IOptionsReaderWriter& store = GetReader();
    m_loadedVersion = store.ReadFloat(QStringLiteral("Version"), true, m_version);
    m_appVersion = store.ReadFloat(QStringLiteral("AppVersion"), true, m_appVersion);
    if (m_checkForUpdateOptions)
        ReadOptionsObject(m_checkForUpdateOptions.get(), store, CheckForUpdateSection);
    ReadPublishedProperties(this, store);
}

void TQevGlobalOptions::Save()
{
    IOptionsReaderWriter& store = GetWriter();
    store.ResetSection();
    store.WriteFloat(QStringLiteral("Version"), true, m_version);
    store.WriteFloat(QStringLiteral("AppVersion"), true, TVersion::GetFileVersionFloat());
    if (m_checkForUpdateOptions && !m_checkForUpdateOptions->IsDefault())
        WriteOptionsObject(m_checkForUpdateOptions.get(), store, CheckForUpdateSection);
    WritePublishedProperties(this, store);
    store.Flush(true);
    m_modified = false;
}

void TQevGlobalOptions::Reset()
{
    FinalizeDefaults();
    InitializeDefaults();
    if (HasFileName())
        DropStore();
}

void TQevGlobalOptions::Reload()
{
    DropStore();
    Load();
}

void TQevGlobalOptions::SetFileName(const QString& name)
{
    if (name == m_fileName)
        return;
    if (name.isEmpty() || name.contains(PathDelim) || QFileInfo::exists(name))
        m_fileName = name;
    else
        m_fileName = GetDefaultAppDataFolder() + name;
    DropStore();
}

void TQevGlobalOptions::SetRegPath(const QString& path)
{
    if (!SameText(path, m_regPath))
        DropStore();
    m_regPath = path;
}

void TQevGlobalOptions::SetRootKey(HKEY rootKey)
{
    if (rootKey != m_rootKey)
        DropStore();
    m_rootKey = rootKey;
}

std::shared_ptr<IOptionsReaderWriter> TQevGlobalOptions::CreateStore(bool forReading)
{
    std::shared_ptr<IOptionsReaderWriter> store;
    if (HasFileName() && (!forReading || QFileInfo::exists(m_fileName))) {
        auto file = std::make_shared<TXMLOptionsReaderWriter>(m_fileName, Name());
        file->SetBackupCount(m_backupCount);
        file->SetIndent(m_indent);
        store = file;
    } else {
        if (HasFileName())
            m_registryFallbackActive = true;
        auto registry = std::make_shared<TRegistryOptionsReaderWriter>(m_registryFallbackActive);
        registry->SetRootKey(m_rootKey);
        registry->SetRegPath(m_regPath);
        store = registry;
    }
    if (m_onError)
        store->SetOnError(m_onError);
    store->SetClearCollections(m_clearCollectionsOnRead);
    return store;
}

IOptionsReaderWriter& TQevGlobalOptions::GetReader()
{
    if (!m_store)
        m_store = CreateStore(true);
    return *m_store;
}

IOptionsReaderWriter& TQevGlobalOptions::GetWriter()
{
    if (m_registryFallbackActive) {
        DropStore();
        m_registryFallbackActive = false;
    }
    if (!m_store)
        m_store = CreateStore(false);
    return *m_store;
}

void TQevGlobalOptions::DropStore()
{
    m_store.reset();
}

int TQevGlobalOptions::ReadInteger(const QString& name, int defaultValue)
{
    return GetReader().ReadInteger(name, defaultValue);
}

void TQevGlobalOptions::WriteInteger(const QString& name, int value)
{
    GetWriter().WriteInteger(name, value);
    m_modified = true;
}

QPoint TQevGlobalOptions::ReadPoint(const QString& sectionName, const QPoint& defaultValue)
{
    IOptionsReaderWriter& store = GetReader();
    QPoint point = defaultValue;
    InSectionForReading(store, sectionName, [&] {
        point = QPoint(store.ReadInteger(QStringLiteral("X"), defaultValue.x()),
                       store.ReadInteger(QStringLiteral("Y"), defaultValue.y()));
    });
    return point;
}

void TQevGlobalOptions::WritePoint(const QString& sectionName, const QPoint& point)
{
    IOptionsReaderWriter& store = GetWriter();
    InSectionForWriting(store, sectionName, [&] {
        store.WriteInteger(QStringLiteral("X"), point.x());
        store.WriteInteger(QStringLiteral("Y"), point.y());
    });
    m_modified = true;
}

QRect TQevGlobalOptions::ReadRect(const QString& sectionName, const QRect& defaultValue)
{
    IOptionsReaderWriter& store = GetReader();
    QRect rect = defaultValue;
    InSectionForReading(store, sectionName, [&] {
        const int left = store.ReadInteger(QStringLiteral("Left"), defaultValue.x());
        const int top = store.ReadInteger(QStringLiteral("Top"), defaultValue.y());
        const int right = store.ReadInteger(QStringLiteral("Right"), defaultValue.x() + defaultValue.width());
        const int bottom = store.ReadInteger(QStringLiteral("Bottom"), defaultValue.y() + defaultValue.height());
        rect = QRect(left, top, right - left, bottom - top);
    });
    return rect;
}

void TQevGlobalOptions::WriteRect(const QString& sectionName, const QRect& rect)
{
    IOptionsReaderWriter& store = GetWriter();
    InSectionForWriting(store, sectionName, [&] {
        store.WriteInteger(QStringLiteral("Left"), rect.x());
        store.WriteInteger(QStringLiteral("Top"), rect.y());
        store.WriteInteger(QStringLiteral("Right"), rect.x() + rect.width());
        store.WriteInteger(QStringLiteral("Bottom"), rect.y() + rect.height());
    });
    m_modified = true;
}

void TQevGlobalOptions::WriteObject(QObject* object, const QString& sectionName, const QString& name)
{
    if (!object)
        return;
    IOptionsReaderWriter& store = GetWriter();
    const QString objectSection = name.isEmpty() ? GetObjectSectionName(*object) : name;
    InSectionForWriting(store, sectionName, [&] { WriteOptionsObject(object, store, objectSection); });
    m_modified = true;
}

void TQevGlobalOptions::SetOptionValue(const QString& propertyName, const QVariant& value)
{
    const int index = metaObject()->indexOfProperty(propertyName.toLatin1().constData());
    if (index < 0)
        throw EPropertyError(QStringLiteral("Property %1 does not exist").arg(propertyName));
    if (!metaObject()->property(index).write(this, value))
        throw EPropertyError(QStringLiteral("Invalid property value for %1").arg(propertyName));
}

bool TQevGlobalOptions::IsOutdated() const
{
    return m_checkForUpdateOptions
           && TVersion::GetFileVersionFloat() < m_checkForUpdateOptions->LatestOnlineVersion();
}

bool TQevGlobalOptions::IsGuiAllowed()
{
    if (::NoGui() || FindCmdLineSwitch(QStringLiteral("EMBEDDING")))
        return false;
    if (!QCoreApplication::instance())
        return true;
    if (!Application().ShowMainForm())
        return false;
    if (!Application().MainFormExists())
        return true;
    return Application().MainFormVisible();
}

QString TQevGlobalOptions::DefaultRegPath()
{
    return QStringLiteral("Software\\Qev Software\\") + Application().Title();
}

std::optional<TRegisteredClass> TQevGlobalOptions::FindClassOrNil(const QString& className)
{
    try {
        return FindClass(className);
    } catch (const EClassNotFound&) {
        return std::nullopt;
    }
}

// --- TRegistryOptionsReaderWriter ---------------------------------------------------------

namespace {

const QString ClassNameValue = QStringLiteral("ClassName");
const QString OlderStringListKey = QStringLiteral("TTntStringList");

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
    if (m_regPath.isEmpty())
        throw EInvalidOperation(QStringLiteral("TQvGlobalOptions.RegPath may not be empty."));
    const auto open = [&](const QString& path, bool canCreate) {
        const QString key = u'\\' + WithoutOuterBackslashes(path);
        return m_readOnly ? registry->OpenKeyReadOnly(key) : registry->OpenKey(key, canCreate);
    };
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
    QStringList parts{WithoutOuterBackslashes(m_regPath)};
    parts << m_section;
    if (!name.isEmpty())
        parts << name;
    return u'\\' + parts.join(u'\\');
}

bool TRegistryOptionsReaderWriter::OpenSectionKey()
{
    TRegistry& registry = Registry();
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
    if (name.contains(u'\\'))
        throw EInvalidArgumentValue(QStringLiteral("pSectionName"), name,
                                    QStringLiteral("The vlaue may not include a back slash \"\\\"."));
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
        if (!OpenSectionKey() || !Registry().ValueExists(name))
            return defaultValue;
        TRegistry& registry = Registry();
        if (registry.GetDataType(name) == TRegDataType::rdInteger)
            return T(registry.ReadInteger(name));
        text = registry.ReadString(name);
    } catch (const ERegistryException&) {
        return defaultValue;
    }
    try {
        return convert(text);
    } catch (const EConvertError& error) {
        if (m_onError)
            m_onError(*this, name, error);
        return defaultValue;
    }
}

bool TRegistryOptionsReaderWriter::ReadBool(const QString& name, bool defaultValue)
{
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
    const QString olderKey = u'\\' + (parent + QStringList{OlderStringListKey}).join(u'\\');
    for (const QString& key : {SectionKey(), olderKey}) {
        if (registry.OpenKeyReadOnly(key)) {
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
    return ReadString(ClassNameValue, NoClassName);
}

void TRegistryOptionsReaderWriter::LogReadError(const QString& name, const Exception& error)
{
    TWindowsEventLog::LogError(QStringLiteral("Error while reading settings form registry.") + u'\n'
                                   + error.Message() + u'\n' + QStringLiteral("Property name: ") + name,
                               EVENTLOG_ERROR_TYPE);
}
