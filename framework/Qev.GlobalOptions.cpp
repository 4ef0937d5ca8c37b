/*
 * Moves options between an object's properties and a store that is created on first use and then
 * serves both reads and writes. Setup and saving run in AfterConstruction and BeforeDestruction,
 * because virtual calls from a constructor or destructor would not reach a derived class. A new
 * file name, registry path or root key drops the store, and the next access builds one from the
 * current fields. The Write methods raise m_modified, which decides whether the end of the
 * object's life needs a flush.
 */
#include "framework/Qev.GlobalOptions.h"

#include "framework/Qev.CommandLine.h"
#include "framework/Qev.Exceptions.h"
#include "framework/Qev.GlobalOptions_p.h"
#include "framework/Qev.PathUtils.h"
#include "framework/Qev.RTTIUtils.h"
#include "framework/Qev.StrUtils.h"
#include "framework/Qev.Version.h"
#include "framework/Qev.WindowsEventLog.h"
#include "framework/Qev.XMLUtils.h"
#include "platform/rtl/Application.h"
#include "platform/rtl/FileName.h"
#include "platform/rtl/FormatSettings.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>

using GlobalOptionsParts::InSectionForReading;
using GlobalOptionsParts::InSectionForWriting;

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

// QPointer turns null when the instance is destroyed, so the next options constructed can take its
// place.
QPointer<TQevGlobalOptions>& ProcessOptions()
{
    static QPointer<TQevGlobalOptions> instance;
    return instance;
}

} // namespace

void TQevGlobalOptionsDeleter::operator()(TQevGlobalOptions* options) const
{
    // This must come before delete, while the derived class and its properties still exist. After
    // a failed save the error is logged and the object is freed all the same.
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

// Overwrites what setters stored earlier, though not the constructor's file name and backup count,
// so it has to run before the caller configures the object. The application title must be set by
// then, because it ends the registry path. Load comes last, as its store is built from these
// fields.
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

// A change made through a property or SetOptionValue does not raise m_modified; it is stored by
// Save, not by the flush. FinalizeDefaults has to wait, because Save still writes the update-check
// options.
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
    // An existing object is reused, so pointers from CheckForUpdateOptions() survive a repeated
    // call. Reset frees it first and does invalidate them.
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
    // The current values serve as defaults: without a stored "Version" the loaded version becomes
    // 2.0, not -1, while a missing "AppVersion" leaves m_appVersion unchanged.
    m_loadedVersion = store.ReadFloat(QStringLiteral("Version"), true, m_version);
    m_appVersion = store.ReadFloat(QStringLiteral("AppVersion"), true, m_appVersion);
    if (m_checkForUpdateOptions)
        ReadOptionsObject(m_checkForUpdateOptions.get(), store, CheckForUpdateSection);
    ReadPublishedProperties(this, store);
}

void TQevGlobalOptions::Save()
{
    IOptionsReaderWriter& store = GetWriter();
    // Starts at the top level, whatever section the store was left in.
    store.ResetSection();
    store.WriteFloat(QStringLiteral("Version"), true, m_version);
    store.WriteFloat(QStringLiteral("AppVersion"), true, TVersion::GetFileVersionFloat());
    if (m_checkForUpdateOptions && !m_checkForUpdateOptions->IsDefault())
        WriteOptionsObject(m_checkForUpdateOptions.get(), store, CheckForUpdateSection);
    WritePublishedProperties(this, store);
    store.Flush(true);
    // Reached after a successful flush; if an earlier step raises, m_modified keeps its value.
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
    // A bare "opts.xml" found in the current folder is used there; otherwise it goes to the data
    // folder, whose path is joined as it is and so must end with a delimiter. An empty name
    // selects the registry.
    if (name.isEmpty() || name.contains(PathDelim) || QFileInfo::exists(name))
        m_fileName = name;
    else
        m_fileName = GetDefaultAppDataFolder() + name;
    DropStore();
}

void TQevGlobalOptions::SetRegPath(const QString& path)
{
    // Registry key names ignore case, so a change of case alone keeps the open store.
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

// If the named file is missing, a read gets the registry and a write gets the XML store. The
// fallback flag is set before the registry store is built, because it is passed on as read-only.
// Indent, backup count and the other settings are copied here, so later changes reach the next
// store, not this one. Without a handler the store keeps its own.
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
    // The flag is cleared before CreateStore, which would otherwise make a registry store
    // read-only. Dropping the store can free it, so a reference from GetReader must not be kept
    // across this call.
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
        // Each coordinate falls back by itself: X stored as 5, no Y and a default of (1, 2) give
        // (5, 2).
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
        // A missing edge takes the default's edge, not its size: with the default (0, 0, 100, 50)
        // and just Left stored as 10, the width is 100 - 10 = 90.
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
        // QRect(10, 20, 300, 200) is stored with Right 310 and Bottom 220, and reading gives 310 -
        // 10 = 300 back. QRect::right() would be 309, one less.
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
    // write also gives false for a property without a setter.
    if (!metaObject()->property(index).write(this, value))
        throw EPropertyError(QStringLiteral("Invalid property value for %1").arg(propertyName));
}

bool TQevGlobalOptions::IsOutdated() const
{
    // While no version was seen, -1 is not above a file version of 0 or more, so the answer is
    // false, as it is after FinalizeDefaults.
    return m_checkForUpdateOptions
           && TVersion::GetFileVersionFloat() < m_checkForUpdateOptions->LatestOnlineVersion();
}

// The command line decides first. Without an application object there is no form to ask about, so
// the answer is yes. A main form that is still to come also counts as allowed, but an existing one
// must be visible.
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
