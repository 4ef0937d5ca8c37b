#include "framework/shell/QevSelectionList.h"

#include "framework/Qev.FileUtils.h"
#include "framework/Qev.PathUtils.h"
#include "framework/Qev.StrUtils.h"
#include "framework/QevWorkItems.h"
#include "framework/shell/Brivel.h"
#include "framework/shell/ShellLink.h"
#include "platform/rtl/ErrorCodes.h"
#include "platform/rtl/FileName.h"

#include <QFile>
#include <QPointer>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <atomic>
#include <cerrno>

// Finding files

struct TFindHandle::Search
{
    // Null for a search without wildcards, which has its single hit already and nothing left to
    // read.
    DIR* Dir = nullptr;
    QString Mask;
};

TFindHandle::TFindHandle() = default;
TFindHandle::TFindHandle(TFindHandle&& other) noexcept = default;

TFindHandle& TFindHandle::operator=(TFindHandle&& other) noexcept
{
    if (this != &other) {
        // The smart pointer frees the Search but does not close its directory stream, so the old
        // one is closed first. Without the self test this would close the very search that is to
        // be kept.
        Close();
        m_search = std::move(other.m_search);
    }
    return *this;
}

TFindHandle::~TFindHandle()
{
    Close();
}

bool TFindHandle::IsValid() const
{
    return m_search != nullptr;
}

void TFindHandle::Close()
{
    if (m_search && m_search->Dir)
        ::closedir(m_search->Dir);
    m_search.reset();
}

namespace {

QByteArray Native(const QString& path)
{
    return QFile::encodeName(path);
}

bool HasWildcard(const QString& name)
{
    return name.contains(u'*') || name.contains(u'?');
}

TQevFileTime TimeOf(const statx_timestamp& time)
{
    return TQevFileTime::FromTimespec({time_t(time.tv_sec), long(time.tv_nsec)});
}

quint32 AttributesOf(const QString& name, const struct statx& status, bool targetIsFolder)
{
    quint32 attributes = 0;
    // Looks at the write bits of owner, group and others, not at what the caller may do: 0444 is
    // read-only, 0200 is not.
    if ((status.stx_mode & 0222) == 0)
        attributes |= FindAttributeReadOnly;
    if (name.startsWith(u'.'))
        attributes |= FindAttributeHidden;
    if (S_ISDIR(status.stx_mode) || targetIsFolder)
        attributes |= FindAttributeDirectory;
    // Blocks count 512 bytes each: a 1 MiB file with 8 blocks occupies 4096 bytes and is marked
    // sparse.
    if (S_ISREG(status.stx_mode) && qint64(status.stx_blocks) * 512 < qint64(status.stx_size))
        attributes |= FindAttributeSparse;
    if (S_ISLNK(status.stx_mode))
        attributes |= FindAttributeReparsePoint;
    return attributes ? attributes : FindAttributeNormal;
}

/// Fills Data from the entry Name relative to the folder descriptor (AT_FDCWD: Name is a
/// path); false with the last error set when it cannot be read.
bool ReadEntry(int folder, const QByteArray& name, const QString& displayName, TFindData& data)
{
    constexpr unsigned mask = STATX_BASIC_STATS | STATX_BTIME;
    struct statx status {};
    // Describes a link itself, not its target. Data is written only after this call has succeeded,
    // so a failure leaves it as it was.
    if (::statx(folder, name.constData(), AT_SYMLINK_NOFOLLOW, mask, &status) != 0) {
        SetLastErrorFromErrno();
        return false;
    }
    bool targetIsFolder = false;
    if (S_ISLNK(status.stx_mode)) {
        struct statx target {};
        // Flags of 0 follow the link. A dangling link fails here without failing the entry and
        // counts as no folder.
        targetIsFolder = ::statx(folder, name.constData(), 0, STATX_TYPE, &target) == 0 && S_ISDIR(target.stx_mode);
    }
    data.FileName = displayName;
    data.Attributes = AttributesOf(displayName, status, targetIsFolder);
    data.Size = S_ISDIR(status.stx_mode) ? 0 : qint64(status.stx_size);
    // Not every file system records a birth time; the returned mask tells whether the field was
    // filled.
    data.CreationTime = (status.stx_mask & STATX_BTIME) ? TimeOf(status.stx_btime) : TQevFileTime();
    data.LastAccessTime = TimeOf(status.stx_atime);
    data.LastWriteTime = TimeOf(status.stx_mtime);
    data.Uid = status.stx_uid;
    data.Gid = status.stx_gid;
    data.HardLinks = status.stx_nlink;
    data.Device = makedev(status.stx_dev_major, status.stx_dev_minor);
    data.Inode = status.stx_ino;
    data.AllocatedBytes = qint64(status.stx_blocks) * 512;
    return true;
}

/// The "not found" code of Windows: 2 when the folder exists, 3 when it does not.
void SetNotFound(const QString& folder)
{
    struct stat status {};
    SetLastError(::stat(Native(folder).constData(), &status) == 0 ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
}

bool NextMatch(DIR* dir, const QString& mask, TFindData& data)
{
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        // The entry is read relative to the open directory and by its raw bytes, so a name that
        // does not survive decoding is still found. One that vanished since readdir is skipped and
        // the search goes on.
        if ((mask == u"*" || MatchesPattern(name, mask)) && ReadEntry(::dirfd(dir), entry->d_name, name, data))
            return true;
    }
    return false;
}

} // namespace

TFindHandle TQevSelectionList::FindFirstFile(const QString& path, TFindData& data)
{
    TFindHandle handle;
    const QString cleaned = ExcludeTrailingPathDelimiter(path);
    const QString name = ExtractFileName(cleaned);
    if (!HasWildcard(name)) {
        if (cleaned.isEmpty() || !ReadEntry(AT_FDCWD, Native(cleaned), name.isEmpty() ? cleaned : name, data)) {
            if (GetLastError() == ERROR_FILE_NOT_FOUND || cleaned.isEmpty())
                SetNotFound(ExtractFileDir(cleaned));
            return handle;
        }
        // A Search without a directory makes the handle valid, and the next FindNextFile reports
        // the end.
        handle.m_search = std::make_unique<TFindHandle::Search>();
        return handle;
    }
    const QString folder = ExtractFileDir(cleaned).isEmpty() ? QStringLiteral(".") : ExtractFileDir(cleaned);
    DIR* dir = ::opendir(Native(folder).constData());
    if (!dir) {
        const int error = SetLastErrorFromErrno();
        // What is missing here is the folder itself, so the code changes from file to path not
        // found; other errors stay.
        if (error == ERROR_FILE_NOT_FOUND)
            SetLastError(ERROR_PATH_NOT_FOUND);
        return handle;
    }
    // The handle takes the stream before the first read, so Close can release it when nothing
    // matches.
    handle.m_search = std::make_unique<TFindHandle::Search>(TFindHandle::Search{dir, name});
    if (!NextMatch(dir, name, data)) {
        handle.Close();
        // Set last, because an entry skipped on the way may have left its own error code.
        SetLastError(ERROR_FILE_NOT_FOUND);
    }
    return handle;
}

bool TQevSelectionList::FindNextFile(TFindHandle& handle, TFindData& data)
{
    if (handle.IsValid() && handle.m_search->Dir && NextMatch(handle.m_search->Dir, handle.m_search->Mask, data))
        return true;
    SetLastError(ERROR_NO_MORE_FILES);
    return false;
}

bool TQevSelectionList::IsFile(const QString& path)
{
    TFindData data;
    // A link to a folder carries the directory attribute and so is no file, while a dangling link
    // is one. The temporary handle closes its search by itself.
    return FindFirstFile(path, data).IsValid() && !(data.Attributes & FindAttributeDirectory);
}

bool TQevSelectionList::IsFolder(const QString& path)
{
    if (path.isEmpty())
        return false;
    if (IsDriveOrShareRoot(path))
        return true;
    TFindData data;
    return FindFirstFile(path, data).IsValid() && (data.Attributes & FindAttributeDirectory);
}

QString TQevSelectionList::GetParentPathFromPath(const QString& path)
{
    return ExtractFilePath(ExcludeTrailingPathDelimiter(path));
}

// The selection list

namespace {

// Shared by the lists and atomic, so each draws a tag of its own and StopMeasuring ends only that
// list's work items.
std::atomic<int> NextGroupTag{0x5e1000};

const QString AllEntries = QStringLiteral("*");

bool IsFolderEntry(const QString& entry)
{
    return entry.endsWith(u"/*");
}

/// The file or folder an entry stands for ("/data" for "/data/*", "/" for "/*").
QString ItemOf(const QString& entry)
{
    if (!IsFolderEntry(entry))
        return entry;
    const QString folder = entry.left(entry.size() - 2);
    return folder.isEmpty() ? QStringLiteral("/") : folder;
}

QString FolderEntry(const QString& folder)
{
    return IncludeTrailingPathDelimiter(folder) + AllEntries;
}

/// The entry of Item: a folder gets "/*".
QString EntryOf(const QString& item)
{
    return TQevSelectionList::IsFolder(item) ? FolderEntry(item) : item;
}

QStringList ChildrenOf(const QString& folder)
{
    QStringList children;
    TFindData data;
    // A folder that cannot be opened gives an invalid handle and so an empty result, just as an
    // empty folder does.
    TFindHandle handle = TQevSelectionList::FindFirstFile(IncludeTrailingPathDelimiter(folder) + AllEntries, data);
    for (bool found = handle.IsValid(); found; found = TQevSelectionList::FindNextFile(handle, data)) {
        if (!IsDotOrDotDot(data.FileName))
            children << IncludeTrailingPathDelimiter(folder) + data.FileName;
    }
    return children;
}

} // namespace

TQevBaseSelectionList::TQevBaseSelectionList(QObject* owner) : QObject(owner), m_groupTag(++NextGroupTag) {}

void TQevBaseSelectionList::Clear()
{
    // Comes before the test, so the totals go to zero even when nothing is listed.
    StopMeasuring();
    if (m_list.isEmpty())
        return;
    m_list.clear();
    Changed();
}

void TQevBaseSelectionList::EndUpdate()
{
    if (--m_updateDepth == 0 && m_changedWhileUpdating) {
        // Cleared before reporting, so that a handler which opens another update starts with a
        // clean flag.
        m_changedWhileUpdating = false;
        Changed();
    }
}

void TQevBaseSelectionList::AddEntry(const QString& entry)
{
    if (m_list.contains(entry))
        return;
    m_list.append(entry);
    Changed();
}

void TQevBaseSelectionList::DeleteEntry(const QString& entry)
{
    if (m_list.removeAll(entry) > 0)
        Changed();
}

void TQevBaseSelectionList::Changed()
{
    if (IsUpdating()) {
        m_changedWhileUpdating = true;
        return;
    }
    if (OnChange)
        OnChange(*this);
    if (auto* link = qobject_cast<TQevShellLink*>(parent()))
        link->SmartRefresh();
}

void TQevBaseSelectionList::StopMeasuring()
{
    if (m_measured)
        ProcessThreadPool().TerminateWorkItems(0, m_groupTag);
    FSize = 0;
    FFileCount = 0;
    FFolderCount = 0;
}

TQevSelectionList::TQevSelectionList(QObject* owner) : TQevBaseSelectionList(owner) {}

TQevSelectionList::~TQevSelectionList()
{
    StopMeasuring();
}

void TQevSelectionList::SetPaths(const QStringList& paths)
{
    BeginUpdate();
    Clear();
    for (const QString& path : paths)
        AddPathToSelection(path);
    EndUpdate();
}

TQevSelectionState TQevSelectionList::IsPathSelected(const QString& path)
{
    bool viaParent = false;
    return GetSelectionState(path, viaParent);
}

QString TQevSelectionList::FollowFolderLink(const QString& path) const
{
    const QString item = ExcludeTrailingPathDelimiter(path.endsWith(AllEntries) ? path.chopped(1) : path);
    if (!TFile::IsReparsePoint(item) || !IsFolder(item))
        return path;
    // An empty result tells the callers that the link cannot be selected while shell links are not
    // handled.
    return fHandleShellLinks ? TFile::GetJunctionPointDestination(item, false) : QString();
}

TQevSelectionState TQevSelectionList::GetSelectionState(const QString& path, bool& viaParent)
{
    viaParent = false;
    if (path.isEmpty())
        return TQevSelectionState::ssDisabled;
    if (IsDriveOrShareRoot(path) && !IsDriveReady(path))
        return TQevSelectionState::ssDisabled;
    QString entry = FollowFolderLink(path);
    if (entry.isEmpty() || !NormalizeSelectionPath(entry))
        return TQevSelectionState::ssDisabled;
    return GetPathState(entry, viaParent);
}

bool TQevSelectionList::NormalizeSelectionPath(QString& path) const
{
    if (path.isEmpty() || IsDotOrDotDot(path))
        return false;
    QString item = path.endsWith(AllEntries) ? path.chopped(1) : path;
    if (item.isEmpty())
        return false;
    if (IsFolder(item)) {
        path = FolderEntry(ExcludeTrailingPathDelimiter(item));
        return true;
    }
    item = ExcludeTrailingPathDelimiter(item);
    if (!IsFile(item))
        return false;
    path = item;
    return true;
}

QString TQevSelectionList::SelectedAncestor(const QString& entry) const
{
    QString item = ItemOf(entry);
    while (item != u"/") {
        item = ParentFolder(item);
        if (m_list.contains(FolderEntry(item)))
            return item;
    }
    return {};
}

bool TQevSelectionList::IsParentSelected(const QString& entry) const
{
    return m_list.contains(entry) || !SelectedAncestor(entry).isEmpty();
}

TQevSelectionState TQevSelectionList::GetPathState(const QString& entry, bool& viaParent) const
{
    // Tested first so that viaParent stays untouched for an entry of its own: removal deletes such
    // an entry but has to split an ancestor's.
    if (m_list.contains(entry))
        return TQevSelectionState::ssChecked;
    if (IsParentSelected(entry)) {
        viaParent = true;
        return TQevSelectionState::ssChecked;
    }
    if (entry.isEmpty())
        return TQevSelectionState::ssUnChecked;
    // Grey only for entries below it: POSIX paths have no drive letter to anchor a text search.
    const QString below = IncludeTrailingPathDelimiter(ItemOf(entry));
    for (const QString& listed : m_list) {
        if (listed.startsWith(below))
            return TQevSelectionState::ssGrayed;
    }
    return TQevSelectionState::ssUnChecked;
}

void TQevSelectionList::RemoveSubPaths(const QString& entry)
{
    const QString below = IncludeTrailingPathDelimiter(ItemOf(entry));
    // A copy, because DeleteEntry shortens m_list during the loop.
    const QStringList listed = m_list;
    for (const QString& sub : listed) {
        if (sub.startsWith(below) && sub != entry) {
            Measure(sub, -1);
            DeleteEntry(sub);
        }
    }
}

void TQevSelectionList::Measure(const QString& entry, int factor)
{
    if (!fCalculateSelectedFiles)
        return;
    if (!IsFolderEntry(entry)) {
        ApplyMeasured(GetFileSizeByName(entry), 1, 0, factor);
        return;
    }
    auto item = std::make_shared<TQevFolderSizeWorkItem>(ItemOf(entry), fFollowReparsePoint, true);
    item->SetGroupTag(GroupTag());
    m_measured = true;
    // The list may be gone when the work item ends, so the callback checks a QPointer and drops
    // the result if it is; a terminated item's result is dropped too. The captured factor lets -1
    // subtract later what is being removed now.
    QPointer<TQevSelectionList> self(this);
    item->SetOnTerminate([self, factor](TBasicWorkItem& sender) {
        const auto& measured = static_cast<TQevFolderSizeWorkItem&>(sender);
        if (self && !sender.Terminated())
            self->ApplyMeasured(measured.Size(), measured.FileCount(), measured.FolderCount(), factor);
    });
    ProcessThreadPool().AddWorkItem(item);
}

void TQevSelectionList::ApplyMeasured(qint64 size, int files, int folders, int factor)
{
    if (m_list.isEmpty()) {
        FSize = 0;
        FFileCount = 0;
        FFolderCount = 0;
    } else {
        // A negative size counts as zero. With factor -1, a folder of 3 files and 100 bytes takes
        // 3 and 100 off the totals.
        FSize += factor * std::max<qint64>(size, 0);
        FFileCount += factor * files;
        FFolderCount += factor * folders;
    }
    if (OnCompletedCalculateFiles)
        OnCompletedCalculateFiles(*this);
}

void TQevSelectionList::AddPathToSelection(const QString& path)
{
    if (path.isEmpty())
        return;
    BeginUpdate();
    QString entry = FollowFolderLink(path);
    if (entry.isEmpty() || !NormalizeSelectionPath(entry)) {
        // The handler gets the path as the caller gave it. An entry that cannot be normalised is
        // still kept when fRemoveInvalidPaths is off, but a link that led to an empty text leaves
        // nothing to keep.
        if (OnInvalidPath)
            OnInvalidPath(*this, path);
        if (!fRemoveInvalidPaths && !entry.isEmpty())
            AddEntry(entry);
        EndUpdate();
        return;
    }
    bool viaParent = false;
    const TQevSelectionState state = GetPathState(entry, viaParent);
    // A path already covered by its own or an ancestor's entry changes nothing. A grey folder
    // loses the entries below it, since its own entry will stand for them.
    if (state != TQevSelectionState::ssChecked) {
        if (state == TQevSelectionState::ssGrayed)
            RemoveSubPaths(entry);
        Measure(entry, 1);
        AddEntry(entry);
        const QString complete = CompletePathSelected(entry);
        if (!SamePath(complete, entry))
            CollapseInto(ExcludeTrailingPathDelimiter(complete), entry);
    }
    EndUpdate();
}

QString TQevSelectionList::CompletePathSelected(const QString& path)
{
    return CompleteSelection(ParentFolder(ItemOf(path)), path);
}

bool TQevSelectionList::AllChildrenSelected(const QString& folder, const QString& addedEntry) const
{
    const QStringList children = ChildrenOf(folder);
    for (const QString& child : children) {
        const QString entry = EntryOf(child);
        if (entry == addedEntry || m_list.contains(entry))
            continue;
        bool viaParent = false;
        // Only a grey subfolder is searched deeper; an unchecked one, even if empty, settles the
        // answer without reading the tree below it. This finds a subfolder whose children are all
        // ticked but not yet merged.
        const bool partly = IsFolderEntry(entry) && GetPathState(entry, viaParent) == TQevSelectionState::ssGrayed;
        if (!partly || !AllChildrenSelected(child, addedEntry))
            return false;
    }
    return true;
}

QString TQevSelectionList::CompleteSelection(const QString& folder, const QString& entry) const
{
    QString candidate;
    // Climbs as long as each level is complete and keeps the highest one. The climb has to stop at
    // "/", which has no folder above it.
    for (QString level = folder; AllChildrenSelected(level, entry); level = ParentFolder(level)) {
        candidate = level;
        if (level == u"/")
            break;
    }
    return candidate.isEmpty() ? entry : IncludeTrailingPathDelimiter(candidate);
}

void TQevSelectionList::CollapseInto(const QString& folder, const QString& entry)
{
    const QString below = IncludeTrailingPathDelimiter(folder);
    const QStringList listed = m_list;
    for (const QString& sub : listed) {
        if (sub.startsWith(below))
            DeleteEntry(sub);
    }
    AddEntry(FolderEntry(folder));
    // The folders now ticked as a whole count once each, as measuring them would count them.
    for (QString level = ParentFolder(ItemOf(entry));; level = ParentFolder(level)) {
        // For "/d" completed by "/d/s/b" this counts "/d/s" and "/d", so the total rises by 2.
        // Size and file count stay, since no file joins the selection here.
        ++FFolderCount;
        if (level == folder || level == u"/")
            break;
    }
}

void TQevSelectionList::ExpandParentSelection(const QString& ancestorFolder, const QString& item)
{
    DeleteEntry(FolderEntry(ancestorFolder));
    const QStringList steps = item.mid(IncludeTrailingPathDelimiter(ancestorFolder).size()).split(u'/', Qt::SkipEmptyParts);
    QString level = ancestorFolder;
    for (const QString& step : steps) {
        const QString next = IncludeTrailingPathDelimiter(level) + step;
        for (const QString& child : ChildrenOf(level)) {
            if (child != next)
                AddEntry(EntryOf(child));
        }
        --FFolderCount;
        level = next;
    }
}

void TQevSelectionList::RemovePathFromSelection(const QString& path)
{
    QString entry = FollowFolderLink(path);
    if (entry.isEmpty() || !NormalizeSelectionPath(entry))
        return;
    BeginUpdate();
    bool viaParent = false;
    switch (GetPathState(entry, viaParent)) {
    case TQevSelectionState::ssGrayed:
        RemoveSubPaths(entry);
        break;
    case TQevSelectionState::ssChecked:
        if (viaParent)
            ExpandParentSelection(SelectedAncestor(entry), ItemOf(entry));
        else
            DeleteEntry(entry);
        Measure(entry, -1);
        break;
    default:
        break;
    }
    // With nothing left the totals must be zero, so pending measurements, including a subtraction
    // just queued, are ended instead of awaited.
    if (m_list.isEmpty())
        StopMeasuring();
    EndUpdate();
}

void TQevSelectionList::PathWasRenamed(const QString& oldPath, const QString& newPath)
{
    const QString oldItem = ExcludeTrailingPathDelimiter(oldPath);
    const QString newItem = ExcludeTrailingPathDelimiter(newPath);
    BeginUpdate();
    // Inside the open update Changed only sets a flag, so no handler can alter m_list while the
    // loop holds a reference into it.
    for (QString& entry : m_list) {
        if (entry == oldItem)
            entry = newItem;
        else if (entry.startsWith(oldItem + u'/'))
            entry = newItem + entry.mid(oldItem.size());
        else
            continue;
        Changed();
    }
    EndUpdate();
}
