#pragma once
// The framework's options component. A program derives its options class from
// TQevGlobalOptions and declares each option as a Q_PROPERTY; the component loads and saves
// every published property by type information through an options store: the XML options
// file when a file name is set (Qev.XMLUtils), otherwise the registry. While the file does
// not exist yet, the options are read from the registry read-only and the first save writes
// them to the file; so settings of older versions move into the file.
//
// Also here: the store interface IOptionsReaderWriter, the property walkers that read and
// write objects through a store, and the registry store.
//
// Main thread only.

#include "platform/registry/Registry.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"

#include <QPoint>
#include <QRect>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class IOptionsReaderWriter;

/// Called by a store for a stored text that does not convert; the read then gives its
/// default.
using TOptionsErrorEvent =
    std::function<void(IOptionsReaderWriter& sender, const QString& name, const Exception& error)>;

/// An options store: values are read and written by name inside the current section;
/// sections nest. Stores are shared through std::shared_ptr.
class IOptionsReaderWriter
{
public:
    virtual ~IOptionsReaderWriter() = default;

    /// Whether the collection reader clears a collection before reading its items.
    virtual bool GetClearCollections() const = 0;
    virtual void SetClearCollections(bool value) = 0;
    /// Whether the store's data lies on another computer.
    virtual bool IsRemote() const = 0;
    virtual TOptionsErrorEvent GetOnError() const = 0;
    virtual void SetOnError(TOptionsErrorEvent handler) = 0;
    /// Writes pending data to the medium; raises when it cannot.
    virtual void Flush(bool withBackup) = 0;

    /// Enters a child section; false when it does not exist and may not be created.
    virtual bool OpenSection(const QString& name, bool canCreate) = 0;
    /// Returns to the parent section.
    virtual void CloseSection() = 0;
    /// Returns to the top level.
    virtual void ResetSection() = 0;
    virtual bool SectionExists(const QString& name) = 0;
    /// Empties the current section.
    virtual void EraseSection() = 0;
    /// Removes one value or child section.
    virtual void DeleteValue(const QString& name) = 0;

    virtual bool ReadBool(const QString& name, bool defaultValue) = 0;
    virtual int ReadInteger(const QString& name, int defaultValue) = 0;
    virtual qint64 ReadInt64(const QString& name, qint64 defaultValue) = 0;
    /// AsAttribute: stored as an attribute of the current section rather than as a value.
    virtual double ReadFloat(const QString& name, bool asAttribute, double defaultValue) = 0;
    virtual QString ReadString(const QString& name, const QString& defaultValue) = 0;
    virtual QString ReadWideString(const QString& name, const QString& defaultValue) = 0;
    /// Replaces the list's content with the section's list.
    virtual void ReadStrings(TStrings& strings) = 0;

    virtual void WriteBool(const QString& name, bool value) = 0;
    virtual void WriteInteger(const QString& name, int value) = 0;
    virtual void WriteInt64(const QString& name, qint64 value) = 0;
    virtual void WriteFloat(const QString& name, bool asAttribute, double value) = 0;
    virtual void WriteString(const QString& name, const QString& value) = 0;
    virtual void WriteWideString(const QString& name, const QString& value) = 0;
    virtual void WriteStrings(const TStrings& strings) = 0;

    /// Records the class of the object stored in the current section.
    virtual void WriteClassName(const QString& className) = 0;
    /// That class name; "noClassname" when none is recorded.
    virtual QString ReadClassName() = 0;
};

/// ReadClassName's answer for a section without a recorded class.
inline const QString NoClassName = QStringLiteral("noClassname");

/// An object that stores itself.
class IQEVSerializable
{
public:
    virtual ~IQEVSerializable() = default;
    virtual void Save(IOptionsReaderWriter& store, const QString& sectionName) = 0;
    virtual void Load(IOptionsReaderWriter& store, const QString& sectionName) = 0;
};

/// Stores itself by its published properties; override to store more.
class TQEVSerializableObject : public QObject, public IQEVSerializable
{
    Q_OBJECT

public:
    explicit TQEVSerializableObject(QObject* parent = nullptr);
    void Save(IOptionsReaderWriter& store, const QString& sectionName) override;
    void Load(IOptionsReaderWriter& store, const QString& sectionName) override;
};

// The property walkers. An empty SectionName works in the store's current section; a
// failure inside a section still closes the sections opened here before it passes on.

void WritePublishedProperties(QObject* object, IOptionsReaderWriter& store,
                              const QString& sectionName = {});
void ReadPublishedProperties(QObject* object, IOptionsReaderWriter& store,
                             const QString& sectionName = {});
/// Chooses the layout by the object's kind: TCollection, TList, TStrings, a serializable
/// object, otherwise the property walker.
void WriteOptionsObject(QObject* object, IOptionsReaderWriter& store,
                        const QString& sectionName = {});
void ReadOptionsObject(QObject* object, IOptionsReaderWriter& store,
                       const QString& sectionName = {});
/// Copies the values of equally named published properties; class-valued properties are
/// assigned recursively. Raises EInvalidArgumentValue when no name matched.
void AssignPublishedProperties(QObject& target, const QObject& source);
/// The name path of a persistent object, else its class name.
QString GetObjectSectionName(const QObject& object);

/// The update-check state the options keep (section "CheckForUpdateOptions").
class TCheckForUpdateOptions : public TPersistent
{
    Q_OBJECT
    Q_PROPERTY(double LatestOnlineVersion READ LatestOnlineVersion WRITE SetLatestOnlineVersion)
    Q_PROPERTY(TDateTime LastAutomaticCheckForUpdate READ LastAutomaticCheckForUpdate
                   WRITE SetLastAutomaticCheckForUpdate)
    Q_PROPERTY(bool CheckForUpdatesAutomatically READ CheckForUpdatesAutomatically
                   WRITE SetCheckForUpdatesAutomatically)

public:
    explicit TCheckForUpdateOptions(QObject* parent = nullptr);

    /// The newest version seen online; -1 while none was seen.
    double LatestOnlineVersion() const { return m_latestOnlineVersion; }
    void SetLatestOnlineVersion(double value) { m_latestOnlineVersion = value; }
    TDateTime LastAutomaticCheckForUpdate() const { return m_lastAutomaticCheckForUpdate; }
    void SetLastAutomaticCheckForUpdate(TDateTime value) { m_lastAutomaticCheckForUpdate = value; }
    bool CheckForUpdatesAutomatically() const { return m_checkForUpdatesAutomatically; }
    void SetCheckForUpdatesAutomatically(bool value) { m_checkForUpdatesAutomatically = value; }

    /// All three hold their defaults.
    bool IsDefault() const;

private:
    double m_latestOnlineVersion = -1;
    TDateTime m_lastAutomaticCheckForUpdate;
    bool m_checkForUpdatesAutomatically = true;
};

class TQevGlobalOptions;

/// Frees options the way the design does: BeforeDestruction (which saves) first. Nothing
/// escapes: a failed save is written to the event log.
struct TQevGlobalOptionsDeleter
{
    void operator()(TQevGlobalOptions* options) const;
};

template <typename T>
using TOptionsPtr = std::unique_ptr<T, TQevGlobalOptionsDeleter>;

/// The options component. Create it through Create<T>(...), which runs AfterConstruction
/// (defaults, then Load with AutoLoad); freeing it through the returned pointer runs
/// BeforeDestruction. The first instance becomes the process-wide one (Instance()).
///
/// Stores: none → (first read) the XML file, or the read-only registry while the file does
/// not exist → (first write) the XML file. SetFileName and SetRegPath with a new value,
/// Reset with a file and Reload return to "no store".
class TQevGlobalOptions : public TComponent
{
    Q_OBJECT

public:
    /// No file, no backup, no auto-load.
    explicit TQevGlobalOptions(QObject* owner = nullptr);
    TQevGlobalOptions(QObject* owner, bool useFile, const QString& fileName, int backupCount,
                      bool autoLoad);
    ~TQevGlobalOptions() override;

    template <typename T = TQevGlobalOptions, typename... Args>
    static TOptionsPtr<T> Create(Args&&... args)
    {
        auto options = std::make_unique<T>(std::forward<Args>(args)...);
        options->AfterConstruction();
        return TOptionsPtr<T>(options.release());
    }

    /// The first options constructed; nil once it is freed.
    static TQevGlobalOptions* Instance();

    virtual void AfterConstruction();
    /// Saves with the switch SaveSettings, else flushes pending single values; then
    /// FinalizeDefaults. A failed save passes on (the deleter logs it).
    virtual void BeforeDestruction();
    /// From other options: the equally named published properties; else EConvertError.
    virtual void Assign(const QObject& source);
    /// True: the application will not show its main form, and an existing one is hidden.
    virtual void SetNoGui(bool value);
    /// Creates the update-check options with their defaults; NoGui from the command line.
    virtual void InitializeDefaults();
    virtual void FinalizeDefaults();
    virtual void Load();
    /// Writes every option and flushes; raises when the store cannot be written.
    virtual void Save();
    virtual void Reset();
    virtual void Reload();

    /// A name with a folder part, or naming an existing file, is used as it is; otherwise
    /// the file lies in the per-user data folder ("Qev Software/<title>/").
    void SetFileName(const QString& name);
    const QString& FileName() const { return m_fileName; }
    bool HasFileName() const { return !m_fileName.isEmpty(); }
    void SetRegPath(const QString& path);
    const QString& RegPath() const { return m_regPath; }
    void SetRootKey(HKEY rootKey);
    HKEY RootKey() const { return m_rootKey; }

    bool ClearCollectionsOnRead() const { return m_clearCollectionsOnRead; }
    void SetClearCollectionsOnRead(bool value) { m_clearCollectionsOnRead = value; }
    bool RegistryFallbackActive() const { return m_registryFallbackActive; }
    bool AutoLoad() const { return m_autoLoad; }
    bool Modified() const { return m_modified; }
    bool Indent() const { return m_indent; }
    void SetIndent(bool value) { m_indent = value; }
    int BackupCount() const { return m_backupCount; }
    void SetBackupCount(int value) { m_backupCount = value; }
    /// The format version written as "Version".
    double Version() const { return m_version; }
    /// "Version" and "AppVersion" as last loaded; -1 before.
    double LoadedVersion() const { return m_loadedVersion; }
    double AppVersion() const { return m_appVersion; }
    TOptionsErrorEvent OnError() const { return m_onError; }
    /// Handed to every store created afterwards.
    void SetOnError(TOptionsErrorEvent handler) { m_onError = std::move(handler); }
    /// Nil after FinalizeDefaults.
    TCheckForUpdateOptions* CheckForUpdateOptions() const { return m_checkForUpdateOptions.get(); }
    bool NoGui() const { return m_noGui; }

    int ReadInteger(const QString& name, int defaultValue);
    void WriteInteger(const QString& name, int value);
    /// Values "X" and "Y" of the section; Default when the section does not exist.
    QPoint ReadPoint(const QString& sectionName, const QPoint& defaultValue);
    void WritePoint(const QString& sectionName, const QPoint& point);
    /// Values "Left", "Top", "Right", "Bottom" of the section, Right and Bottom exclusive
    /// (x + width, y + height); Default when the section does not exist.
    QRect ReadRect(const QString& sectionName, const QRect& defaultValue);
    void WriteRect(const QString& sectionName, const QRect& rect);
    /// Writes Object in the section Name (default: its GetObjectSectionName) below
    /// SectionName.
    void WriteObject(QObject* object, const QString& sectionName, const QString& name = {});
    /// Assigns one published property by name; raises EPropertyError when there is none or
    /// the value does not fit.
    void SetOptionValue(const QString& propertyName, const QVariant& value);
    /// The program's file version is lower than the newest seen online.
    bool IsOutdated() const;

    /// Whether the program may show a user interface.
    static bool IsGuiAllowed();
    /// "Software\Qev Software\" + the application title.
    static QString DefaultRegPath();
    /// The registered class of that name; none when there is no such class.
    static std::optional<TRegisteredClass> FindClassOrNil(const QString& className);

protected:
    /// Creates the current store: the XML file, or the registry (read-only as a fallback).
    virtual std::shared_ptr<IOptionsReaderWriter> CreateStore(bool forReading);
    IOptionsReaderWriter& GetReader();
    /// Leaves a registry fallback first, so the first write goes to the file.
    IOptionsReaderWriter& GetWriter();
    void DropStore();

private:
    std::shared_ptr<IOptionsReaderWriter> m_store;
    bool m_clearCollectionsOnRead = false;
    bool m_registryFallbackActive = false;
    bool m_autoLoad = false;
    bool m_modified = false;
    HKEY m_rootKey = HKEY_CURRENT_USER;
    QString m_regPath;
    QString m_fileName;
    bool m_indent = true;
    int m_backupCount = 0;
    double m_version = 2.0;
    double m_loadedVersion = -1;
    double m_appVersion = -1;
    TOptionsErrorEvent m_onError;
    std::unique_ptr<TCheckForUpdateOptions> m_checkForUpdateOptions;
    bool m_createDefaults = false;
    bool m_noGui = false;
};

/// The IOptionsReaderWriter over one registry key (RootKey\RegPath): sections are subkeys,
/// values registry values. Read-only stores open keys for reading only and never create
/// keys. Flush does nothing: the registry writes through.
class TRegistryOptionsReaderWriter : public IOptionsReaderWriter
{
public:
    explicit TRegistryOptionsReaderWriter(bool readOnly);
    ~TRegistryOptionsReaderWriter() override;

    HKEY RootKey() const { return m_rootKey; }
    void SetRootKey(HKEY rootKey);
    /// The path actually used: it may have moved below "Software\Wow6432Node\".
    const QString& RegPath() const { return m_regPath; }
    void SetRegPath(const QString& path);
    bool ReadOnly() const { return m_readOnly; }

    bool GetClearCollections() const override { return m_clearCollections; }
    void SetClearCollections(bool value) override { m_clearCollections = value; }
    /// Never another computer's registry.
    bool IsRemote() const override { return false; }
    TOptionsErrorEvent GetOnError() const override { return m_onError; }
    void SetOnError(TOptionsErrorEvent handler) override { m_onError = std::move(handler); }
    void Flush(bool) override {}

    /// Raises EInvalidArgumentValue for a name with "\".
    bool OpenSection(const QString& name, bool canCreate) override;
    void CloseSection() override;
    void ResetSection() override;
    bool SectionExists(const QString& name) override;
    void EraseSection() override;
    void DeleteValue(const QString& name) override;

    bool ReadBool(const QString& name, bool defaultValue) override;
    int ReadInteger(const QString& name, int defaultValue) override;
    qint64 ReadInt64(const QString& name, qint64 defaultValue) override;
    double ReadFloat(const QString& name, bool asAttribute, double defaultValue) override;
    QString ReadString(const QString& name, const QString& defaultValue) override;
    QString ReadWideString(const QString& name, const QString& defaultValue) override;
    /// The value names of the section's key (or of the older sibling "TTntStringList");
    /// unchanged when neither exists.
    void ReadStrings(TStrings& strings) override;

    void WriteBool(const QString& name, bool value) override;
    void WriteInteger(const QString& name, int value) override;
    void WriteInt64(const QString& name, qint64 value) override;
    void WriteFloat(const QString& name, bool asAttribute, double value) override;
    void WriteString(const QString& name, const QString& value) override;
    void WriteWideString(const QString& name, const QString& value) override;
    void WriteStrings(const TStrings& strings) override;

    void WriteClassName(const QString& className) override;
    QString ReadClassName() override;

    /// The handler stores get by default: an event-log error naming the value.
    static void LogReadError(const QString& name, const Exception& error);

private:
    /// Opened on first use; raises EInvalidOperation for an empty RegPath.
    TRegistry& Registry();
    void CloseRegistry();
    /// The absolute key of the current section, with Name appended when given.
    QString SectionKey(const QString& name = {}) const;
    /// Makes the current section's key current; false when it does not exist.
    bool OpenSectionKey();
    /// Makes the current section's key current, created; raises when it cannot be.
    TRegistry& WritableSectionKey();
    /// The value's text converted by convert; missing value or registry error: default;
    /// conversion error: OnError, default.
    template <typename T, typename Convert>
    T ReadConverted(const QString& name, T defaultValue, Convert convert);

    HKEY m_rootKey = HKEY_CURRENT_USER;
    QString m_regPath;
    std::unique_ptr<TRegistry> m_registry;
    QStringList m_section;
    bool m_readOnly;
    bool m_clearCollections = false;
    TOptionsErrorEvent m_onError;
};
