/*
 * Turns special-folder ordinals into absolute paths and item-id lists, and compares, joins, cuts
 * and converts such lists. Resolved paths and shared lists sit in one process-wide cache behind a
 * recursive lock; a miss asks QStandardPaths or uses a fixed path, and a folder's list is then
 * built from that path or from a virtual item. A list's items are constant, while its path and
 * special folder are worked out on first request under the list's own lock. To find its special
 * folder, a list is compared with the cached ones.
 */
#include "framework/shell/QevItemIdList.h"

#include "framework/shell/Shell_Win32.h"
#include "platform/rtl/FileName.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <array>
#include <mutex>
#include <optional>

namespace {

// Indexed by ordinal, so the order has to follow TQevShellFolder exactly: SF_APPDATA is 21 and its
// name stands at index 21.
constexpr std::array<const char*, ShellFolderCount> FolderNames = {
    "SF_FILESYSTEMFOLDER",
    "SF_BITBUCKET",
    "SF_CONTROLS",
    "SF_DESKTOP",
    "SF_DESKTOPDIRECTORY",
    "SF_DRIVES",
    "SF_FONTS",
    "SF_NETHOOD",
    "SF_NETWORK",
    "SF_PERSONAL",
    "SF_PRINTERS",
    "SF_PROGRAMS",
    "SF_RECENT",
    "SF_SENDTO",
    "SF_STARTMENU",
    "SF_STARTUP",
    "SF_TEMPLATES",
    "SF_FAVORITES",
    "SF_COMMON_STARTMENU",
    "SF_COMMON_STARTUP",
    "SF_COMMON_DESKTOPDIRECTORY",
    "SF_APPDATA",
    "SF_PRINTHOOD",
    "SF_COMMON_FAVORITES",
    "SF_INTERNET_CACHE",
    "SF_COOKIES",
    "SF_HISTORY",
    "SF_COMMON_PROGRAMS",
    "SF_ALTSTARTUP",
    "SF_COMMON_APPDATA",
    "SF_COMMON_DOCUMENTS",
    "SF_INTERNET",
    "SF_LOCAL_APPDATA",
    "SF_MYPICTURES",
    "SF_PROGRAM_FILES",
    "SF_SYSTEM",
    "SF_PROGRAM_FILES_COMMON",
    "SF_WINDOWS",
    "SF_PROGRAM_FILESX86",
    "SF_PROGRAM_FILES_COMMONX86",
    "SF_SYSTEMX86",
    "SF_MY_MUSIC",
    "SF_MY_VIDEOS",
    "SF_LIBRARIES",
    "SF_LIBRARY_DOCUMENTS",
    "SF_LIBRARY_PICTURES",
    "SF_LIBRARY_MUSIC",
    "SF_LIBRARY_VIDEOS",
    "SF_LIBRARY_PUBLIC",
    "SF_PROFILE",
    "SF_INVALID"
};

using SF = TQevShellFolder;

// A folder that would swallow foreign paths when stored paths are made portable is no answer.
QString UsableFolder(const QString& path)
{
    if (path.isEmpty() || QDir::isRelativePath(path))
        return {};
    const QString clean = QDir::cleanPath(path);
    // cleanPath has already dropped a trailing "/", so "/opt" passes with four characters, while
    // "/ab" and "/" are too short and give "".
    return clean.size() >= 4 ? clean : QString();
}

QString Writable(QStandardPaths::StandardLocation location)
{
    return UsableFolder(QStandardPaths::writableLocation(location));
}

QString Below(QStandardPaths::StandardLocation location, const QString& name)
{
    const QString base = Writable(location);
    // An empty base must stay empty, or "fonts" would end up as "/fonts" in the root.
    return base.isEmpty() ? QString() : base + PathDelim + name;
}

// The machine-wide counterpart: the first existing folder of that name in the system's
// search folders (the user's own writable folder comes first in the list and is skipped).
QString FirstSystemFolder(QStandardPaths::StandardLocation location, const QString& name)
{
    const QStringList folders = QStandardPaths::standardLocations(location).mid(1);
    for (const QString& folder : folders) {
        const QString candidate = UsableFolder(folder + PathDelim + name);
        if (!candidate.isEmpty() && QFileInfo(candidate).isDir())
            return candidate;
    }
    return {};
}

// The database falls back to this folder, so it must always name one.
QString CommonDocuments()
{
    const QString data = Writable(QStandardPaths::GenericDataLocation);
    // Reached when the data folder was refused, for example with XDG_DATA_HOME set to "/d".
    // cleanPath folds the double slash that a home of "/" would bring.
    return data.isEmpty() ? QDir::cleanPath(QDir::homePath() + "/.local/share") : data;
}

QString Resolve(TQevShellFolder folder)
{
    using QSP = QStandardPaths;
    switch (folder) {
    case SF::SF_APPDATA:
        return Writable(QSP::GenericConfigLocation);
    case SF::SF_LOCAL_APPDATA:
        return Writable(QSP::GenericDataLocation);
    case SF::SF_INTERNET_CACHE:
        return Writable(QSP::GenericCacheLocation);
    case SF::SF_COMMON_APPDATA:
        return QStringLiteral("/var/lib");
    case SF::SF_COMMON_DOCUMENTS:
        return CommonDocuments();
    case SF::SF_DESKTOP:
    case SF::SF_DESKTOPDIRECTORY:
        return Writable(QSP::DesktopLocation);
    case SF::SF_PERSONAL:
    case SF::SF_LIBRARY_DOCUMENTS:
        return Writable(QSP::DocumentsLocation);
    case SF::SF_MYPICTURES:
    case SF::SF_LIBRARY_PICTURES:
        return Writable(QSP::PicturesLocation);
    case SF::SF_MY_MUSIC:
    case SF::SF_LIBRARY_MUSIC:
        return Writable(QSP::MusicLocation);
    case SF::SF_MY_VIDEOS:
    case SF::SF_LIBRARY_VIDEOS:
        return Writable(QSP::MoviesLocation);
    case SF::SF_TEMPLATES:
        return Writable(QSP::TemplatesLocation);
    case SF::SF_PROFILE:
        return UsableFolder(QDir::homePath());
    case SF::SF_FONTS:
        return Below(QSP::GenericDataLocation, QStringLiteral("fonts"));
    case SF::SF_PROGRAMS:
    case SF::SF_STARTMENU:
        return Below(QSP::GenericDataLocation, QStringLiteral("applications"));
    case SF::SF_COMMON_PROGRAMS:
    case SF::SF_COMMON_STARTMENU:
        return FirstSystemFolder(QSP::GenericDataLocation, QStringLiteral("applications"));
    case SF::SF_STARTUP:
        return Below(QSP::GenericConfigLocation, QStringLiteral("autostart"));
    case SF::SF_COMMON_STARTUP:
        return FirstSystemFolder(QSP::GenericConfigLocation, QStringLiteral("autostart"));
    case SF::SF_PROGRAM_FILES:
        return QStringLiteral("/opt");
    // SF_DRIVES, SF_NETWORK and SF_BITBUCKET end here too: they have items but no path, and
    // SpecialFolderItems makes their lists without a path.
    default:
        return {};
    }
}

struct FolderCache
{
    // Recursive: a list made for a slot asks for its folder's path under the same lock.
    std::recursive_mutex mutex;
    // nullopt means not asked yet, while an empty string is a kept answer of no folder, so a
    // fruitless lookup is not repeated.
    std::array<std::optional<QString>, ShellFolderCount> paths;
    std::array<IItemIdListPtr, ShellFolderCount> lists;
};

FolderCache& Cache()
{
    static FolderCache cache;
    return cache;
}

bool InRange(TQevShellFolder folder)
{
    const int ordinal = static_cast<int>(folder);
    return ordinal >= 0 && ordinal < ShellFolderCount;
}

} // namespace

QString ShellFolderName(TQevShellFolder folder)
{
    return InRange(folder) ? QString::fromLatin1(FolderNames[static_cast<int>(folder)]) : QString();
}

QString SpecialFolderLocation(TQevShellFolder folder)
{
    if (!InRange(folder))
        return {};
    FolderCache& cache = Cache();
    std::lock_guard lock(cache.mutex);
    // The reference points into the shared array and is good only under the lock, so the caller
    // gets a copy.
    std::optional<QString>& slot = cache.paths[static_cast<int>(folder)];
    if (!slot)
        slot = Resolve(folder);
    return *slot;
}

void ResetSpecialFolderCache()
{
    FolderCache& cache = Cache();
    std::lock_guard lock(cache.mutex);
    // Both arrays are cleared under one lock because the lists were built from the paths. Lists
    // already handed out live on and keep the path and special folder they have found.
    cache.paths.fill(std::nullopt);
    cache.lists.fill(nullptr);
}

// Item-id lists

namespace {

std::optional<QStringList> SpecialFolderItems(TQevShellFolder folder)
{
    // An empty list and nullopt differ: the desktop is the namespace root and has no items, while
    // nullopt makes a nil list. SF_DESKTOPDIRECTORY takes the default branch and becomes the item
    // chain of the desktop folder's path.
    switch (folder) {
    case SF::SF_FILESYSTEMFOLDER:
        return std::nullopt;
    case SF::SF_DESKTOP:
        return QStringList();
    case SF::SF_DRIVES:
        return QStringList{ComputerItem};
    case SF::SF_NETWORK:
        return QStringList{NetworkItem};
    case SF::SF_BITBUCKET:
        return QStringList{TrashItem};
    default: {
        const QString path = SpecialFolderLocation(folder);
        return path.isEmpty() ? std::nullopt : PathToItemIdList(nullptr, path);
    }
    }
}

IItemIdListPtr NewSpecialFolderList(TQevShellFolder folder)
{
    return std::make_shared<TQevItemIdList>(SpecialFolderItems(folder), QStringLiteral("-"), folder);
}

IItemIdListPtr NewList(std::optional<QStringList> items)
{
    return std::make_shared<TQevItemIdList>(std::move(items));
}

// The virtual items come first, in this order, then "/", then the components.
int ItemRank(const QString& item)
{
    if (item == ComputerItem)
        return 0;
    if (item == NetworkItem)
        return 1;
    if (item == TrashItem)
        return 2;
    if (item == FileSystemRootItem)
        return 3;
    return 4;
}

int Sign(int value)
{
    return (value > 0) - (value < 0);
}

// Rank decides before text: by text "/" would sort before "::Trash", but the ranks 3 and 2 put it
// after. Plain components all rank 4, so their text decides. ["::Computer"] against ["::Computer",
// "/"] ties on the one common item and gives -1 from the sizes 1 and 2.
int CompareItems(const QStringList& a, const QStringList& b)
{
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const int rank = ItemRank(a[i]) - ItemRank(b[i]);
        if (rank != 0)
            return Sign(rank);
        const int text = a[i].compare(b[i], Qt::CaseSensitive);
        if (text != 0)
            return Sign(text);
    }
    return Sign(int(a.size() - b.size()));
}

} // namespace

QString ItemDisplayName(const QString& item)
{
    if (item.isEmpty())
        return QStringLiteral("Desktop");
    if (item == ComputerItem)
        return QStringLiteral("Computer");
    if (item == NetworkItem)
        return QStringLiteral("Netzwerk");
    if (item == TrashItem)
        return QStringLiteral("Papierkorb");
    if (item == FileSystemRootItem)
        return QStringLiteral("Dateisystem");
    return item;
}

TQevItemIdList::TQevItemIdList(std::optional<QStringList> items, QString path, TQevShellFolder specialFolder)
    : fItemIdList(std::move(items)), fPath(std::move(path)), fSpecialFolder(specialFolder)
{
}

IItemIdListPtr TQevItemIdList::Create(const QString& path, IItemIdList* folder)
{
    // The given text is stored even when the items turn out nil, and it takes precedence in
    // Path(): a list made from "" holds "::Computer" but answers "".
    std::optional<QStringList> items;
    if (path.isEmpty())
        items = SpecialFolderItems(SF::SF_DRIVES);
    else if (path == u"\\\\")
        items = SpecialFolderItems(SF::SF_NETWORK);
    else
        items = PathToItemIdList(folder, path);
    return std::make_shared<TQevItemIdList>(std::move(items), path);
}

IItemIdListPtr TQevItemIdList::CreateForSpecialFolder(TQevShellFolder specialFolder, bool fromCache)
{
    // A bad ordinal gives a nil list, not a null pointer, so the callers in this class can use the
    // result unchecked.
    if (!InRange(specialFolder))
        return NewList(std::nullopt);
    if (!fromCache)
        return NewSpecialFolderList(specialFolder);
    FolderCache& cache = Cache();
    std::lock_guard lock(cache.mutex);
    IItemIdListPtr& slot = cache.lists[static_cast<int>(specialFolder)];
    if (!slot)
        slot = NewSpecialFolderList(specialFolder);
    return slot;
}

bool TQevItemIdList::IsNetworkPidl(const IItemIdListPtr& fullPidl)
{
    const auto items = fullPidl ? fullPidl->Items() : std::nullopt;
    return items && !items->isEmpty() && items->first() == NetworkItem;
}

IItemIdListPtr TQevItemIdList::Concat(const IItemIdListPtr& other)
{
    if (!other)
        return shared_from_this();
    const auto otherItems = other->Items();
    // A nil left side gives a new list of the other's items, a nil right side this very object.
    // Otherwise ["::Computer", "/"] with ["home"] gives three items whose path is derived as
    // "/home".
    if (IsInvalid())
        return NewList(otherItems);
    if (!otherItems)
        return shared_from_this();
    return NewList(*fItemIdList + *otherItems);
}

IItemIdListPtr TQevItemIdList::GetStartItemIdList(int fragments)
{
    if (IsInvalid())
        return NewList(std::nullopt);
    // A length of -1 would make mid return everything, so negative counts are raised to 0. For
    // "/home/anna", 2 leaves ["::Computer", "/"].
    return NewList(fItemIdList->mid(0, std::max(0, fragments)));
}

IItemIdListPtr TQevItemIdList::GetLastPart()
{
    // last() needs an item, so the root and a nil list come back as new lists of the same content.
    // A lone ["anna"] has lost its parents and derives an empty path.
    if (IsInvalid() || fItemIdList->isEmpty())
        return NewList(fItemIdList);
    return NewList(QStringList{fItemIdList->last()});
}

bool TQevItemIdList::Equals(const IItemIdListPtr& other)
{
    return other && !IsInvalid() && CompareTo(other) == 0 && Depth() == other->Depth();
}

int TQevItemIdList::CompareTo(const IItemIdListPtr& other)
{
    const auto otherItems = other ? other->Items() : std::nullopt;
    if (!otherItems || IsInvalid())
        return -1;
    return CompareItems(*fItemIdList, *otherItems);
}

QString TQevItemIdList::PathOfItems() const
{
    if (!fItemIdList)
        return {};
    if (fItemIdList->isEmpty())
        return SpecialFolderLocation(SF::SF_DESKTOP);
    // The two leading items are dropped and one "/" is put back, so ["::Computer", "/"] gives "/".
    // "::Computer" alone is too short and falls through to "".
    if (fItemIdList->size() >= 2 && fItemIdList->first() == ComputerItem)
        return u'/' + fItemIdList->mid(2).join(u'/');
    return {};
}

QString TQevItemIdList::Path()
{
    // Held while the path is derived, which for the root also takes the cache's lock. Code holding
    // the cache's lock must not ask a list for its path, or two threads could block each other.
    std::lock_guard lock(m_lazy);
    if (fPath != u"-")
        return fPath;
    fPath = PathOfItems();
    return fPath;
}

int TQevItemIdList::Depth() const
{
    return fItemIdList ? int(fItemIdList->size()) : 0;
}

TQevShellFolder TQevItemIdList::SpecialFolder()
{
    {
        std::lock_guard lock(m_lazy);
        // The lock ends with this block because the search below enters the cache. Two threads may
        // therefore search at once, and each stores what it found.
        if (fSpecialFolder != SF::SF_INVALID || IsInvalid())
            return fSpecialFolder;
    }
    TQevShellFolder found = SF::SF_FILESYSTEMFOLDER;
    const IItemIdListPtr self = shared_from_this();
    // Ordinal 0 is the answer for no match, so the search starts at 1. The lowest match wins:
    // SF_PERSONAL (9) and SF_LIBRARY_DOCUMENTS (44) share a path, and 44 is never reported.
    // Folders that resolve to nothing have nil lists, which do not compare as 0.
    for (int ordinal = 1; ordinal < ShellFolderCount; ++ordinal) {
        const auto folder = static_cast<TQevShellFolder>(ordinal);
        const IItemIdListPtr cached = CreateForSpecialFolder(folder, true);
        if (cached->CompareTo(self) == 0) {
            found = folder;
            break;
        }
    }
    std::lock_guard lock(m_lazy);
    fSpecialFolder = found;
    return found;
}

bool TQevItemIdList::IsSpecialFolder(TQevShellFolder folder)
{
    TQevShellFolder known;
    {
        std::lock_guard lock(m_lazy);
        known = fSpecialFolder;
    }
    // Once the special folder is known, only that ordinal answers true. Before that the items are
    // compared, so a list can match several ordinals that share a path.
    if (known != SF::SF_INVALID)
        return known == folder;
    return CompareTo(CreateForSpecialFolder(folder, true)) == 0;
}

QString TQevItemIdList::DisplayName() const
{
    if (!fItemIdList)
        return {};
    return ItemDisplayName(fItemIdList->isEmpty() ? QString() : fItemIdList->last());
}
