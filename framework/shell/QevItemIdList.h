#pragma once
// The special folders of the shell components and the one place that finds them on this
// system: the XDG base and user folders, read through QStandardPaths, resolved once per
// process and then kept (callable from any thread).
//
// The shell namespace as item-id lists: a list is the chain of items from the desktop root
// (the empty list) down to an item. An item is one of the virtual items "::Computer",
// "::Network" and "::Trash", the file-system root "/" (the only child of "::Computer"), or
// one path component, so "/home/anna" is ["::Computer", "/", "home", "anna"]. A nil list
// (no list at all) is invalid. Lists are values shared through std::shared_ptr and never
// change once made, apart from their lazily found path and special folder.

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>

/// The special folders, with the design's ordinals; the values without a Linux counterpart
/// resolve to nothing.
enum class TQevShellFolder {
    SF_FILESYSTEMFOLDER = 0,
    SF_BITBUCKET = 1,
    SF_CONTROLS = 2,
    SF_DESKTOP = 3,
    SF_DESKTOPDIRECTORY = 4,
    SF_DRIVES = 5,
    SF_FONTS = 6,
    SF_NETHOOD = 7,
    SF_NETWORK = 8,
    SF_PERSONAL = 9,
    SF_PRINTERS = 10,
    SF_PROGRAMS = 11,
    SF_RECENT = 12,
    SF_SENDTO = 13,
    SF_STARTMENU = 14,
    SF_STARTUP = 15,
    SF_TEMPLATES = 16,
    SF_FAVORITES = 17,
    SF_COMMON_STARTMENU = 18,
    SF_COMMON_STARTUP = 19,
    SF_COMMON_DESKTOPDIRECTORY = 20,
    SF_APPDATA = 21,
    SF_PRINTHOOD = 22,
    SF_COMMON_FAVORITES = 23,
    SF_INTERNET_CACHE = 24,
    SF_COOKIES = 25,
    SF_HISTORY = 26,
    SF_COMMON_PROGRAMS = 27,
    SF_ALTSTARTUP = 28,
    SF_COMMON_APPDATA = 29,
    SF_COMMON_DOCUMENTS = 30,
    SF_INTERNET = 31,
    SF_LOCAL_APPDATA = 32,
    SF_MYPICTURES = 33,
    SF_PROGRAM_FILES = 34,
    SF_SYSTEM = 35,
    SF_PROGRAM_FILES_COMMON = 36,
    SF_WINDOWS = 37,
    SF_PROGRAM_FILESX86 = 38,
    SF_PROGRAM_FILES_COMMONX86 = 39,
    SF_SYSTEMX86 = 40,
    SF_MY_MUSIC = 41,
    SF_MY_VIDEOS = 42,
    SF_LIBRARIES = 43,
    SF_LIBRARY_DOCUMENTS = 44,
    SF_LIBRARY_PICTURES = 45,
    SF_LIBRARY_MUSIC = 46,
    SF_LIBRARY_VIDEOS = 47,
    SF_LIBRARY_PUBLIC = 48,
    SF_PROFILE = 49,
    SF_INVALID = 50
};

inline constexpr int ShellFolderCount = 51;

/// The value's name as stored texts spell it ("SF_APPDATA").
QString ShellFolderName(TQevShellFolder folder);

/// The folder that folder stands for, without a trailing "/"; "" when it has none. Never
/// "/" or a one- or two-letter top folder: paths below such a folder are no user data.
QString SpecialFolderLocation(TQevShellFolder folder);

/// Forgets every resolved folder and cached item-id list, so that the next request reads
/// the environment again (tests change HOME and the XDG variables).
void ResetSpecialFolderCache();

inline const QString ComputerItem = QStringLiteral("::Computer");
inline const QString NetworkItem = QStringLiteral("::Network");
inline const QString TrashItem = QStringLiteral("::Trash");
inline const QString FileSystemRootItem = QStringLiteral("/");

class IItemIdList;
using IItemIdListPtr = std::shared_ptr<IItemIdList>;

/// One item-id list. Every function answers a nil other list without raising.
class IItemIdList
{
public:
    virtual ~IItemIdList() = default;

    /// This list followed by Other's items; a nil Other gives this list itself.
    virtual IItemIdListPtr Concat(const IItemIdListPtr& other) = 0;
    /// The first Fragments items (all of them from Depth on; the root for 0).
    virtual IItemIdListPtr GetStartItemIdList(int fragments) = 0;
    /// A one-item list of the last item.
    virtual IItemIdListPtr GetLastPart() = 0;
    /// Valid, CompareTo gives 0 and both have the same depth.
    virtual bool Equals(const IItemIdListPtr& other) = 0;
    /// -1, 0 or 1; -1 when either list is nil. Item by item: the virtual items in a fixed
    /// order before "/", components exactly (case-sensitive), a shorter list first.
    virtual int CompareTo(const IItemIdListPtr& other) = 0;
    /// The items; nullopt for a nil list.
    virtual std::optional<QStringList> Items() const = 0;
    /// The file-system path: the XDG desktop folder for the root, "/..." for a list under
    /// "::Computer", "" for the virtual items; or the text the list was made from.
    virtual QString Path() = 0;
    virtual int Depth() const = 0;
    virtual bool IsInvalid() const = 0;
    /// The first special folder (ordinals 1 to 50) whose cached list is this one, else
    /// SF_FILESYSTEMFOLDER; SF_INVALID for a nil list.
    virtual TQevShellFolder SpecialFolder() = 0;
    virtual bool IsSpecialFolder(TQevShellFolder folder) = 0;
    /// The last item's name as the user reads it ("Computer", "Netzwerk", ...).
    virtual QString DisplayName() const = 0;
};

class TQevItemIdList final : public IItemIdList, public std::enable_shared_from_this<TQevItemIdList>
{
public:
    /// A list over Items (nullopt: a nil list); a Path other than "-" is what Path() gives.
    explicit TQevItemIdList(std::optional<QStringList> items, QString path = QStringLiteral("-"),
                            TQevShellFolder specialFolder = TQevShellFolder::SF_INVALID);
    /// "" gives the SF_DRIVES list, "\\" the network root, any other path
    /// PathToItemIdList(Folder, Path); Path() then answers the given text.
    static IItemIdListPtr Create(const QString& path, IItemIdList* folder = nullptr);
    /// The cached list of a special folder, or a new one without the cache.
    static IItemIdListPtr CreateForSpecialFolder(TQevShellFolder specialFolder, bool fromCache);
    /// A list below "::Network".
    static bool IsNetworkPidl(const IItemIdListPtr& fullPidl);

    IItemIdListPtr Concat(const IItemIdListPtr& other) override;
    IItemIdListPtr GetStartItemIdList(int fragments) override;
    IItemIdListPtr GetLastPart() override;
    bool Equals(const IItemIdListPtr& other) override;
    int CompareTo(const IItemIdListPtr& other) override;
    std::optional<QStringList> Items() const override { return fItemIdList; }
    QString Path() override;
    int Depth() const override;
    bool IsInvalid() const override { return !fItemIdList.has_value(); }
    TQevShellFolder SpecialFolder() override;
    bool IsSpecialFolder(TQevShellFolder folder) override;
    QString DisplayName() const override;

private:
    QString PathOfItems() const;

    const std::optional<QStringList> fItemIdList;
    std::mutex m_lazy;
    QString fPath = QStringLiteral("-");
    TQevShellFolder fSpecialFolder = TQevShellFolder::SF_INVALID;
};

/// The user's name of one item ("Desktop" for the root's empty text).
QString ItemDisplayName(const QString& item);
