/*
 * Resolves placeholders in user-entered paths, tests and queries paths, keeps a sorted path list,
 * and browses a tree of item-id lists. The browser holds a folder list and an optional item list;
 * names, attributes and icons are read through AbsoluteItemIdList, which prefers the item.
 * SetFolderIdList drops the item and any enumeration in progress. Next builds the enumeration on
 * first use, stores each candidate as the current item and lets FilterMatch judge it. Selecting by
 * name tries a direct lookup first and such a pass second, so it ends whatever pass the caller had
 * running.
 */
#include "framework/shell/Brivel.h"

#include "framework/Qev.FileUtils.h"
#include "framework/Qev.PathUtils.h"
#include "framework/Qev.UI.Form.h"
#include "framework/shell/Brivel_p.h"
#include "framework/shell/Qev.SystemImageList.h"
#include "framework/shell/QevSelectionList.h"
#include "framework/shell/Shell_Win32.h"
#include "platform/clock/Clock.h"
#include "platform/rtl/ErrorCodes.h"
#include "platform/rtl/FileName.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFileSystemModel>
#include <QFont>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcessEnvironment>

#include <sys/statvfs.h>

#include <algorithm>

using BrivelParts::IsUnderComputer;

namespace {

using SF = TQevShellFolder;

// An exact match wins over one that differs in case, because names here are case-sensitive and
// both "Path" and "PATH" may be set.
QString EnvironmentValue(const QString& name)
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (environment.contains(name))
        return environment.value(name);
    const QStringList keys = environment.keys();
    for (const QString& key : keys) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return environment.value(key);
    }
    return {};
}

// The Windows names that stored paths carry, read the way this system knows them.
QString AliasValue(const QString& name)
{
    const auto is = [&name](const char* alias) {
        return name.compare(QLatin1String(alias), Qt::CaseInsensitive) == 0;
    };
    if (is("TEMP") || is("TMP"))
        return QDir::tempPath();
    if (is("USERPROFILE"))
        return QDir::homePath();
    if (is("APPDATA"))
        return GetSpecialFolderPath(SF::SF_APPDATA);
    if (is("LOCALAPPDATA"))
        return GetSpecialFolderPath(SF::SF_LOCAL_APPDATA);
    return {};
}

QString PlaceholderValue(const QString& name)
{
    // A variable that is set but empty counts as missing, so the alias gets its turn.
    const QString value = EnvironmentValue(name);
    return value.isEmpty() ? AliasValue(name) : value;
}

// Scans once from left to right, copying plain text and replacing each pair of percent signs whose
// name has a value. With HOME set to "/home/u", "%HOME%/x" has its signs at 0 and 5; "/home/u" is
// appended, the scan resumes at 6 and "/x" follows as the rest.
QString ExpandEnvironmentPlaceholders(const QString& path)
{
    QString result;
    qsizetype from = 0;
    while (from < path.size()) {
        const qsizetype open = path.indexOf(u'%', from);
        const qsizetype close = open < 0 ? -1 : path.indexOf(u'%', open + 1);
        // A percent sign without a partner ends the scan; the text from there on is appended
        // unchanged.
        if (close < 0)
            break;
        // Two adjacent signs enclose no name, so "%%" is kept as it is.
        const QString value = close > open + 1 ? PlaceholderValue(path.mid(open + 1, close - open - 1))
                                               : QString();
        // An unknown name stays whole, so "%DATE%_%TIME%" never reads the variable "_".
        result += value.isEmpty() ? path.mid(from, close + 1 - from) : path.mid(from, open - from) + value;
        // Continuing behind the closing sign means that percent signs inside an inserted value are
        // not looked up as variables.
        from = close + 1;
    }
    return result + path.mid(from);
}

} // namespace

QString ExpandPathPlaceholders(const QString& path)
{
    // The environment goes first, so a variable named DATE, TIME or MYDOCUMENTS takes precedence
    // over the built-in meaning. The replacements below run over the whole result, inserted values
    // included.
    QString result = ExpandEnvironmentPlaceholders(path);
    const QDateTime now = Clock::Now();
    result.replace(QLatin1String("%DATE%"), now.toString(QStringLiteral("yyyy-MM-dd")),
                   Qt::CaseInsensitive);
    result.replace(QLatin1String("%TIME%"), now.toString(QStringLiteral("HH-mm-ss")),
                   Qt::CaseInsensitive);
    // The test spares the special folder lookup for paths that do not use it.
    if (result.contains(QLatin1String("%MYDOCUMENTS%"), Qt::CaseInsensitive))
        result.replace(QLatin1String("%MYDOCUMENTS%"), GetSpecialFolderPath(SF::SF_PERSONAL),
                       Qt::CaseInsensitive);
    return result;
}

QString GetSpecialFolderPath(TQevShellFolder specialFolder)
{
    const QString path = SpecialFolderLocation(specialFolder);
    if (!path.isEmpty())
        return path;
    // Reached when the folder has no location of its own. The three x86 folders then try their
    // plain counterpart, whose result may be empty as well.
    switch (specialFolder) {
    case SF::SF_PROGRAM_FILESX86:
        return SpecialFolderLocation(SF::SF_PROGRAM_FILES);
    case SF::SF_PROGRAM_FILES_COMMONX86:
        return SpecialFolderLocation(SF::SF_PROGRAM_FILES_COMMON);
    case SF::SF_SYSTEMX86:
        return SpecialFolderLocation(SF::SF_SYSTEM);
    default:
        return {};
    }
}

QString GetTempFolderPath()
{
    return IncludeTrailingPathDelimiter(QDir::tempPath());
}

QString GetUserProfileFolder()
{
    return IncludeTrailingPathDelimiter(QDir::homePath());
}

// Path text tests

namespace {

// Compared exactly with the type of the mount, so FUSE file systems have to be listed with their
// "fuse." prefix.
const QStringList NetworkFileSystems = {
    QStringLiteral("cifs"), QStringLiteral("smb3"), QStringLiteral("smbfs"), QStringLiteral("nfs"),
    QStringLiteral("nfs4"), QStringLiteral("ceph"), QStringLiteral("9p"), QStringLiteral("afs"),
    QStringLiteral("fuse.sshfs"), QStringLiteral("fuse.glusterfs"), QStringLiteral("davfs")};

QString WithoutOneTrailingDelimiter(const QString& path)
{
    return path.size() > 1 && path.endsWith(u'/') ? path.chopped(1) : path;
}

// Accepts exactly two leading separators, a name and at most one trailing separator. "//srv/" is
// cut to "//srv" and passes, "//srv/x" has a separator after index 2 and fails, and "///" is cut
// to "//", which has no name left.
bool IsBareServer(QString path, QChar separator)
{
    if (path.size() < 3)
        return false;
    if (path.endsWith(separator))
        path.chop(1);
    const QString prefix(2, separator);
    return path.size() > 2 && path.startsWith(prefix) && path.indexOf(separator, 2) < 0;
}

} // namespace

bool IsDriveOrShareRoot(const QString& path)
{
    return !path.isEmpty() && TDrive::IsRoot(path);
}

bool IsDriveLetterPath(const QString& path)
{
    return path.size() > 2 && path[0].toUpper() >= u'A' && path[0].toUpper() <= u'Z' && path[1] == u':'
        && path[2] == u'\\';
}

bool IsUNCPath(const QString& path)
{
    // The long-path prefix needs its own test, since "\\?\C:\x" would pass the general one below
    // although it names a local drive. Prefix and "UNC\" take four characters each, hence at least
    // eight.
    if (path.startsWith(QLatin1String("\\\\?\\")))
        return path.size() > 7 && path.mid(4, 4).compare(QLatin1String("UNC\\"), Qt::CaseInsensitive) == 0;
    // The search starts behind the two leading backslashes, so "\\srv" fails while "\\srv\share"
    // passes.
    return path.size() > 2 && path.startsWith(QLatin1String("\\\\")) && path.indexOf(u'\\', 2) >= 0;
}

bool IsFullyQualifiedPath(const QString& path)
{
    return IsDriveLetterPath(path) || IsUNCPath(path);
}

bool IsServerOnlyPath(const QString& path)
{
    return IsBareServer(path, u'\\') || IsBareServer(path, u'/');
}

bool IsNetworkPath(const QString& path)
{
    if (IsUNCPath(path))
        return true;
    if (path.isEmpty())
        return false;
    // Past the text test, the file system type of the mount decides; a path for which no mount is
    // found counts as local.
    const auto mount = TDrive::MountOf(path);
    return mount && NetworkFileSystems.contains(mount->FileSystem);
}

bool HasFileExtension(const QString& path, const QString& ext)
{
    // "zip" becomes ".zip" here. An empty ext stays empty and so asks for a name without an
    // extension.
    const QString wanted = ext.isEmpty() || ext.startsWith(u'.') ? ext : u'.' + ext;
    return ExtractFileExt(ExcludeTrailingPathDelimiter(path)).compare(wanted, Qt::CaseInsensitive) == 0;
}

bool SamePath(const QString& pathA, const QString& pathB)
{
    return WithoutOneTrailingDelimiter(pathA) == WithoutOneTrailingDelimiter(pathB);
}

bool StartsWithText(const QString& s, const QString& prefix)
{
    return s.startsWith(prefix, Qt::CaseInsensitive);
}

bool IsSubPathOf(const QString& parentPath, const QString& path)
{
    return IsSubPath(parentPath, path);
}

bool IsDotOrDotDot(const QString& name)
{
    return name == u"." || name == u"..";
}

int PosFrom(const QString& subStr, const QString& s, int offset)
{
    if (subStr.isEmpty())
        return 0;
    // Converts between 1-based positions and 0-based indices: for "b" in "abcb" from offset 3 the
    // search starts at index 2, finds 3 and returns 4. A miss gives -1 + 1 = 0, and offsets below
    // 1 count as 1.
    return int(s.indexOf(subStr, std::max(offset, 1) - 1)) + 1;
}

bool IsReparsePointAttribute(quint32 attributes)
{
    // The value for failed attributes has all bits set and would pass the bit test, so it is
    // excluded first.
    return attributes != 0xFFFFFFFFu && (attributes & FindAttributeReparsePoint);
}

qint64 FileSizeFromFindData(const TFindData& findData)
{
    return findData.Size;
}

QString GetLongPathForm(const QString& path)
{
    return path;
}

// File-system queries

bool PathExists(const QString& path)
{
    // A root is checked through its volume, while other paths are looked up as an entry, without
    // the trailing delimiter.
    if (IsDriveOrShareRoot(path))
        return IsDriveReady(path);
    TFindData data;
    return !path.isEmpty() && TQevSelectionList::FindFirstFile(ExcludeTrailingPathDelimiter(path), data).IsValid();
}

bool IsDriveReady(const QString& path)
{
    struct statvfs volume {};
    // statvfs succeeds for any reachable path on a mounted volume, not just for its mount point.
    return !path.isEmpty() && ::statvfs(QFile::encodeName(path).constData(), &volume) == 0;
}

qint64 GetFileSizeByName(const QString& path)
{
    TFindData data;
    // An empty file gives 0, so callers must test for a negative result to detect a missing one.
    return TQevSelectionList::FindFirstFile(path, data).IsValid() ? data.Size : -1;
}

QString GetShellLinkTarget(const QString& linkFile)
{
    return ResolveShellLink(linkFile);
}

QString ResolveShellLink(const QString& linkFile)
{
    if (linkFile.isEmpty() || TFile::IsReparsePoint(linkFile))
        return {};
    return TFile::GetJunctionPointDestination(linkFile, true);
}

// Window and control helpers

namespace {

/// Tab in the completion list takes the first shown name when none is chosen yet.
class TabTakesCompletion final : public QObject
{
public:
    explicit TabTakesCompletion(QCompleter* completer) : QObject(completer), m_completer(completer) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The key press is not consumed: the filter just sets the current row, and the popup then
        // handles Tab with a name chosen. An existing choice is left alone.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Tab) {
            QAbstractItemView* popup = m_completer->popup();
            if (!popup->currentIndex().isValid() && popup->model() && popup->model()->rowCount() > 0)
                popup->setCurrentIndex(popup->model()->index(0, 0));
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QCompleter* m_completer;
};

} // namespace

QWidget* GetMainWindowHandle()
{
    if (QWidget* mainForm = TQEVForm::MainForm())
        return mainForm;
    // The cast yields null when there is no application object or it is not a widget application,
    // where asking for an active window makes no sense.
    return qobject_cast<QApplication*>(QCoreApplication::instance()) ? QApplication::activeWindow() : nullptr;
}

bool SetEditAutoComplete(QLineEdit* edit, bool fileSystem, bool /*urls*/)
{
    if (!edit || !fileSystem)
        return false;
    // The edit owns the completer, which in turn owns the model and the Tab filter, so all of them
    // go away with the edit.
    auto* completer = new QCompleter(edit);
    auto* model = new QFileSystemModel(completer);
    model->setOption(QFileSystemModel::DontWatchForChanges);
    model->setRootPath(QString());
    completer->setModel(model);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    // Qt runs the filter installed last first, so the row is set before the completer's own
    // handling of the popup sees the key.
    completer->popup()->installEventFilter(new TabTakesCompletion(completer));
    edit->setCompleter(completer);
    return true;
}

void AssignIconTitleFont(QFont& font)
{
    font = QGuiApplication::font();
}

QString ShellComponentVersion(const QString& className)
{
    return className + QStringLiteral(" 1.0");
}

// TQevPathList

TQevPathList::TQevPathList(const QStringList& copyFrom) : m_paths(copyFrom)
{
    // std::unique drops equal neighbours, so sorting has to come first. Add and IndexOf rely on
    // this order for their binary search.
    std::sort(m_paths.begin(), m_paths.end());
    m_paths.erase(std::unique(m_paths.begin(), m_paths.end()), m_paths.end());
}

// Normalises, asks AcceptPath, then finds the sorted place. With "/a" and "/c" in the list, adding
// the plain folder "/b/" looks for "/b", gets index 1 and inserts it there. A path already present
// is not inserted twice, but DoAdd still runs with its index.
int TQevPathList::Add(const QString& path)
{
    const QString normalized = NormalizePath(path);
    if (!AcceptPath(normalized))
        return -1;
    const auto at = std::lower_bound(m_paths.begin(), m_paths.end(), normalized);
    const int index = int(at - m_paths.begin());
    if (at == m_paths.end() || *at != normalized)
        m_paths.insert(index, normalized);
    // Once the flag is set, later additions skip the mount lookup.
    if (!fContainsNetworkPath && IsNetworkPath(normalized))
        fContainsNetworkPath = true;
    DoAdd(normalized, index);
    return index;
}

void TQevPathList::Delete(int index)
{
    if (index < 0 || index >= Count())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    // Runs before the removal, so a handler still finds the path in the list at this index.
    DoRemove(m_paths[index], index);
    m_paths.removeAt(index);
}

int TQevPathList::IndexOf(const QString& path) const
{
    // The path is compared as given, without NormalizePath: a folder stored as "/b" is not found
    // as "/b/".
    const auto at = std::lower_bound(m_paths.begin(), m_paths.end(), path);
    return at != m_paths.end() && *at == path ? int(at - m_paths.begin()) : -1;
}

QString TQevPathList::NormalizePath(const QString& path) const
{
    return IsDriveOrShareRoot(path) ? IncludeTrailingPathDelimiter(path) : ExcludeTrailingPathDelimiter(path);
}

bool TQevPathList::AcceptPath(const QString& path) const
{
    return !fCheckIfExists || PathExists(path);
}

void TQevPathList::DoAdd(const QString& path, int index)
{
    if (OnAdd)
        OnAdd(path, index);
}

void TQevPathList::DoRemove(const QString& path, int index)
{
    if (OnRemove)
        OnRemove(path, index);
}

// TBrivel

namespace {

IItemIdListPtr ListOf(QStringList items)
{
    return std::make_shared<TQevItemIdList>(std::move(items));
}

/// The list of an existing path, without asking the file system again.
IItemIdListPtr ListOfPath(const QString& path)
{
    return ListOf(QStringList{ComputerItem, FileSystemRootItem} + path.split(u'/', Qt::SkipEmptyParts));
}

QString JoinPath(const QString& folder, const QString& name)
{
    return IncludeTrailingPathDelimiter(folder) + name;
}

} // namespace

// State of one pass over a folder. The prepared lists in Virtual are delivered first, then the
// entries of FileFolder; an empty FileFolder means there are no entries to read.
struct TBrivel::Enumeration
{
    QList<IItemIdListPtr> Virtual;
    QString FileFolder;
    TFindHandle Handle;
    bool Started = false;

    IItemIdListPtr NextChild()
    {
        if (!Virtual.isEmpty())
            return Virtual.takeFirst();
        if (FileFolder.isEmpty())
            return nullptr;
        TFindData data;
        bool found = false;
        if (!Started) {
            // The first call opens the search and already yields an entry; later calls continue on
            // the same handle.
            Started = true;
            Handle = TQevSelectionList::FindFirstFile(JoinPath(FileFolder, QStringLiteral("*")), data);
            found = Handle.IsValid();
        } else {
            found = TQevSelectionList::FindNextFile(Handle, data);
        }
        // A loop, since "." and ".." may come one after the other and at any place in the listing.
        while (found && IsDotOrDotDot(data.FileName))
            found = TQevSelectionList::FindNextFile(Handle, data);
        // The list is built from the full path, so an entry "a" of "/home/u" becomes ComputerItem,
        // FileSystemRootItem, "home", "u", "a". Desktop entries shown in the root therefore carry
        // their real location.
        return found ? ListOfPath(JoinPath(FileFolder, data.FileName)) : nullptr;
    }
};

TBrivel::TBrivel() = default;

// The current item and a running enumeration are not taken over, so Next on the copy begins with
// the folder's first entry.
TBrivel::TBrivel(const TBrivel& copyFrom)
    : FFolderIdList(copyFrom.FFolderIdList),
      FFileSystemOnly(copyFrom.FFileSystemOnly),
      FFilter(copyFrom.FFilter),
      fReadOnly(copyFrom.fReadOnly),
      fShowErrorMessages(copyFrom.fShowErrorMessages)
{
}

TBrivel::~TBrivel() = default;

QString TBrivel::Folder() const
{
    return FFolderIdList ? IncludeTrailingPathDelimiter(FFolderIdList->Path()) : QString();
}

void TBrivel::SetFolder(const QString& value)
{
    // Reopening the same path returns early and keeps the current item and the running
    // enumeration, which SetFolderIdList would reset.
    if (!value.isEmpty() && FFolderIdList && SamePath(value, FFolderIdList->Path()))
        return;
    const IItemIdListPtr list = TQevItemIdList::Create(value);
    // Must be checked here, because SetFolderIdList takes an invalid list as a request to close
    // the folder and does not raise.
    if (list->IsInvalid())
        throw EBrivelError(SysErrorMessage(ERROR_PATH_NOT_FOUND) + QStringLiteral("\r\n") + value);
    SetFolderIdList(list);
}

void TBrivel::SetFolderIdList(const IItemIdListPtr& value)
{
    // Item and enumeration belong to the old folder and are dropped first, even if the new list is
    // refused or equals the present one. FFolderIdList is assigned last, so an exception leaves
    // the previous folder open.
    Objects.reset();
    ClearItem();
    if (!value || value->IsInvalid()) {
        FFolderIdList = nullptr;
        return;
    }
    if (FFolderIdList && FFolderIdList->Equals(value))
        return;
    const auto items = value->Items();
    // Lists outside the computer branch have no directory to check and are accepted as they are.
    if (IsUnderComputer(*items) && !TQevSelectionList::IsFolder(value->Path()))
        throw EBrivelError(QStringLiteral("TBrivel.SetFolderIDList: Could not get IShellFolder interface. (")
                           + SysErrorMessage(ERROR_DIRECTORY) + u')');
    FFolderIdList = value;
}

IItemIdListPtr TBrivel::ItemIdList() const
{
    return FItemIdList ? FItemIdList->GetLastPart() : nullptr;
}

IItemIdListPtr TBrivel::AbsoluteItemIdList() const
{
    return FItemIdList ? FItemIdList : FFolderIdList;
}

void TBrivel::SetAbsoluteItemIdList(const IItemIdListPtr& value)
{
    if (!value || value->IsInvalid()) {
        SetFolderIdList(nullptr);
        return;
    }
    // The root has no parent to open, so it becomes the folder itself and no item is selected.
    if (value->Depth() == 0) {
        SetFolderIdList(value);
        return;
    }
    // Opens the parent first: SetFolderIdList clears FItemIdList, so the item has to be assigned
    // afterwards. If opening raises, no item is selected.
    SetFolderIdList(value->GetStartItemIdList(value->Depth() - 1));
    FItemIdList = value;
}

TQevShellFolder TBrivel::SpecialFolder() const
{
    return FFolderIdList ? FFolderIdList->SpecialFolder() : TQevShellFolder::SF_INVALID;
}

void TBrivel::SetSpecialFolder(TQevShellFolder value)
{
    SetFolderIdList(TQevItemIdList::CreateForSpecialFolder(value, true));
}

// Selects the special folder as an item within its parent, whereas SetSpecialFolder opens it as
// the current folder.
void TBrivel::SetSpecialObject(TQevShellFolder value)
{
    SetAbsoluteItemIdList(TQevItemIdList::CreateForSpecialFolder(value, true));
}

TQevShellFolder TBrivel::IsSpecialObject() const
{
    const IItemIdListPtr list = AbsoluteItemIdList();
    return list ? list->SpecialFolder() : TQevShellFolder::SF_INVALID;
}

void TBrivel::ClearItem()
{
    FItemIdList = nullptr;
}

// Starts a pass on the first call and continues it on later ones. Changing the folder or selecting
// by name ends the pass, and the following call starts again from the first entry.
bool TBrivel::Next()
{
    if (!FFolderIdList)
        return false;
    if (!Objects) {
        Objects = std::make_unique<Enumeration>();
        const QStringList items = *FFolderIdList->Items();
        if (items.isEmpty()) {
            for (const QString& item : {ComputerItem, NetworkItem, TrashItem}) {
                // Network and trash have no file system behind them, so they are left out when
                // FFileSystemOnly is set.
                if (!FFileSystemOnly || item == ComputerItem)
                    Objects->Virtual << ListOf({item});
            }
            Objects->FileFolder = SpecialFolderLocation(TQevShellFolder::SF_DESKTOP);
        } else if (items == QStringList{ComputerItem}) {
            Objects->Virtual << ListOf({ComputerItem, FileSystemRootItem});
        } else if (IsUnderComputer(items)) {
            // Virtual folders that match none of these branches leave both sources empty, and the
            // pass ends at once.
            Objects->FileFolder = FFolderIdList->Path();
        }
    }
    // The candidate must be stored before the test, since FilterMatch reads the current item. When
    // the entries run out, the same assignment leaves no item selected.
    while ((FItemIdList = Objects->NextChild())) {
        if (FilterMatch())
            return true;
    }
    Objects.reset();
    return false;
}

void TBrivel::SelectParent()
{
    // AbsoluteItemIdList stays the same for the folder, but GetAttributes and IsFolder need an
    // item to report anything, and now describe the folder.
    FItemIdList = FFolderIdList;
}

bool TBrivel::IsFileSystemItem() const
{
    const IItemIdListPtr list = AbsoluteItemIdList();
    return list && !list->IsInvalid() && IsUnderComputer(*list->Items());
}

std::optional<TFindData> TBrivel::ItemFindData() const
{
    // Virtual items have no directory entry, so the file system is not asked about them.
    if (!IsFileSystemItem())
        return std::nullopt;
    TFindData data;
    if (!TQevSelectionList::FindFirstFile(FullPath(), data).IsValid())
        return std::nullopt;
    return data;
}

QString TBrivel::ObjectName() const
{
    const auto data = ItemFindData();
    if (data && !data->FileName.isEmpty())
        return data->FileName;
    const QString path = FullPath();
    // Covers virtual items and entries that are gone. A path such as "/" has no last component and
    // is returned whole.
    return ExtractFileName(path).isEmpty() ? path : ExtractFileName(path);
}

QString TBrivel::FullPath() const
{
    const IItemIdListPtr list = AbsoluteItemIdList();
    return list ? list->Path() : QString();
}

// Needs an open folder. In the root, a name refers to an entry of the desktop folder, so its list
// is built from that real path; elsewhere the name is appended to the folder's items.
IItemIdListPtr TBrivel::ChildList(const QString& name) const
{
    const QStringList items = *FFolderIdList->Items();
    return items.isEmpty() ? ListOfPath(JoinPath(SpecialFolderLocation(TQevShellFolder::SF_DESKTOP), name))
                           : ListOf(items + QStringList{name});
}

bool TBrivel::SelectNamedItem(const QString& name)
{
    const QString folder = FFolderIdList->Path();
    // Direct lookup with the exact name, which spares reading the directory. It ignores the
    // filter, so an entry that Next would pass over can still be selected.
    if (IsUnderComputer(*FFolderIdList->Items()) || FFolderIdList->Depth() == 0) {
        if (!folder.isEmpty() && PathExists(JoinPath(folder, name))) {
            Objects.reset();
            FItemIdList = ChildList(name);
            return true;
        }
    }
    // The fallback starts a fresh pass and compares display and file names ignoring case; the
    // first match wins. It goes through Next, so the filter applies here. Without a match the pass
    // runs out and no item remains.
    Objects.reset();
    while (Next()) {
        if (GetShellObjectName(true).compare(name, Qt::CaseInsensitive) == 0
            || ObjectName().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void TBrivel::SetObjectName(const QString& value)
{
    if (value.isEmpty()) {
        ClearItem();
        return;
    }
    // Splits a path into folder and name: "/home/u/a.txt" opens "/home/u" and selects "a.txt" in
    // it. Text without a slash is looked up in the folder already open.
    const QString text = WithoutOneTrailingDelimiter(value);
    if (!text.contains(u'/')) {
        if (!FFolderIdList)
            throw EBrivelError(QStringLiteral("No active folder was set."));
        if (!SelectNamedItem(text))
            throw EBrivelError(QStringLiteral("Error: Cannot find Object \"%1\" in Folder \"%2\"")
                                   .arg(text, Folder()));
        return;
    }
    // A root has no parent folder to be selected in, so it is opened and made its own item.
    if (IsDriveOrShareRoot(text)) {
        SetFolder(text);
        SelectParent();
        return;
    }
    // The folder is switched before the name is searched, so it stays open even when the name is
    // not found and an exception follows.
    SetFolder(ExtractFileDir(text));
    if (!SelectNamedItem(ExtractFileName(text)))
        throw EBrivelError(QStringLiteral("Error: Cannot find Object \"%1\" in Folder \"%2\"")
                               .arg(ExtractFileName(text), Folder()));
}

QString TBrivel::GetShellObjectName(bool /*inFolderName*/) const
{
    if (FItemIdList && !FFolderIdList)
        throw EInvalidOperation(QStringLiteral("No valid folder is currently assigned"));
    const IItemIdListPtr list = AbsoluteItemIdList();
    const QString name = list ? list->DisplayName() : QString();
    // Items without a display name fall back to their file name.
    return name.isEmpty() ? ObjectName() : name;
}

quint32 TBrivel::GetAttributes(quint32 mask) const
{
    const IItemIdListPtr list = AbsoluteItemIdList();
    // Without a selected item the result is 0, even if a folder is open.
    if (!FItemIdList || !list || list->IsInvalid())
        return 0;
    const QStringList items = *list->Items();
    quint32 attributes = 0;
    if (items.isEmpty() || items == QStringList{ComputerItem})
        attributes = SFGAO_FOLDER | SFGAO_FILESYSANCESTOR;
    else if (!IsUnderComputer(items))
        attributes = SFGAO_FOLDER;
    else if (const auto data = ItemFindData()) {
        // Bits add up from the directory entry: a hidden directory gives FILESYSTEM, FOLDER,
        // FILESYSANCESTOR and HIDDEN, 0x70080000 in all, and a mask of SFGAO_FOLDER reduces that
        // to 0x20000000. An entry that cannot be found keeps 0.
        attributes = SFGAO_FILESYSTEM;
        if (data->Attributes & FindAttributeDirectory)
            attributes |= SFGAO_FOLDER | SFGAO_FILESYSANCESTOR;
        if (data->Attributes & FindAttributeReparsePoint)
            attributes |= SFGAO_LINK;
        if (data->Attributes & FindAttributeReadOnly)
            attributes |= SFGAO_READONLY;
        if (data->Attributes & FindAttributeHidden)
            attributes |= SFGAO_HIDDEN;
    }
    return attributes & mask;
}

bool TBrivel::IsFolder() const
{
    const quint32 attributes = GetAttributes(0xFFFFFFFFu);
    if (!FFileSystemOnly)
        return attributes & SFGAO_FOLDER;
    // With FFileSystemOnly, virtual folders such as the network, which carry the folder bit alone,
    // do not count, nor does anything named ".zip", in any case.
    return (attributes & SFGAO_FOLDER) && (attributes & (SFGAO_FILESYSTEM | SFGAO_FILESYSANCESTOR))
        && !HasFileExtension(ObjectName(), QStringLiteral(".ZIP"));
}

bool TBrivel::IsDrive() const
{
    return IsDriveOrShareRoot(FullPath());
}

int TBrivel::GetIconNumber() const
{
    return TQevSystemImageList::GetIndexFromItemIdList(AbsoluteItemIdList(), TQevImageListSize::si_small, false);
}

int TBrivel::GetSelectedIconNumber() const
{
    return TQevSystemImageList::GetIndexFromItemIdList(AbsoluteItemIdList(), TQevImageListSize::si_small, true);
}

QString TBrivel::Filter() const
{
    return FFilter.isEmpty() ? QStringLiteral("*") : FFilter.join(u';');
}

void TBrivel::SetFilter(const QString& value)
{
    // "*" is stored as no masks, which lets FilterMatch accept without reading a name. Empty parts
    // vanish, so "*.txt;;*.doc" gives two masks.
    FFilter = value.isEmpty() || value == u"*" ? QStringList() : value.split(u';', Qt::SkipEmptyParts);
}

bool TBrivel::FilterMatch() const
{
    // Folders pass whatever the masks say. With "*.txt;*.doc" a pass delivers the folder "old" and
    // the file "a.doc", but not "a.png"; one matching mask is enough.
    if (FFilter.isEmpty() || IsFolder())
        return true;
    const QString name = ObjectName();
    return std::any_of(FFilter.begin(), FFilter.end(), [&name](const QString& mask) {
        return MatchesFileFilter(name, mask);
    });
}
