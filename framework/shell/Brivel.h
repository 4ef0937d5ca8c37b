#pragma once
// The shell components' plain path functions: special folders, the placeholders of
// user-entered paths, the temporary and the home folder, root, network and sub-path tests,
// existence and sizes; the path list; the shell browser object that walks the namespace of
// item-id lists one folder at a time. The list of file and folder icons is in
// Qev.SystemImageList.h.
// The path functions are callable from any thread and never raise.
//
// On Linux a "drive or share root" is "/" or a mount point (network shares included), a
// network path lies on a mounted network file system, and path lists are case-sensitive.
// The Windows text tests (drive letters, UNC) keep their rules and never match a POSIX path.

#include "framework/shell/QevItemIdList.h"
#include "platform/rtl/Exception.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QFont;
class QLineEdit;
class QWidget;
struct TFindData;
class TFindHandle;

/// Expands "%NAME%" placeholders: the environment (exact name, then ignoring case), TEMP
/// and TMP as the temporary folder, USERPROFILE as the home folder, APPDATA and
/// LOCALAPPDATA as those special folders; then %DATE% (yyyy-mm-dd), %TIME% (hh-nn-ss,
/// both from one reading of the clock) and %MYDOCUMENTS%. Unknown names stay as written.
QString ExpandPathPlaceholders(const QString& path);

/// The folder of a special folder without a trailing "/"; "" when it has none. The 32-bit
/// program folders fall back to their plain counterparts.
QString GetSpecialFolderPath(TQevShellFolder specialFolder);

/// The temporary folder ($TMPDIR or /tmp) with a trailing "/".
QString GetTempFolderPath();

/// The home folder with a trailing "/".
QString GetUserProfileFolder();

// Path text tests

/// "/" or a mount point (TDrive::IsRoot); false for "".
bool IsDriveOrShareRoot(const QString& path);
/// More than two characters: a letter, ":" and a backslash.
bool IsDriveLetterPath(const QString& path);
/// Two backslashes, a server and a share, or the long-path UNC form; a bare server is none.
bool IsUNCPath(const QString& path);
bool IsFullyQualifiedPath(const QString& path);
/// A bare server: two backslashes or two slashes and a name without a further separator.
bool IsServerOnlyPath(const QString& path);
/// A UNC text, or a path on a mounted network file system (cifs, nfs, sshfs, ...).
bool IsNetworkPath(const QString& path);
/// The extension of Path (trailing "/" ignored) is Ext, ignoring case; a dot is added to Ext.
bool HasFileExtension(const QString& path, const QString& ext);
/// Equal exactly after one trailing "/" is removed from each ("/" stays "/").
bool SamePath(const QString& pathA, const QString& pathB);
/// S begins with Prefix, ignoring case.
bool StartsWithText(const QString& s, const QString& prefix);
/// Path lies strictly below ParentPath (whole components, exact case).
bool IsSubPathOf(const QString& parentPath, const QString& path);
bool IsDotOrDotDot(const QString& name);
/// 1-based position of SubStr in S at or after Offset; 0 when absent.
int PosFrom(const QString& subStr, const QString& s, int offset);
/// Attributes is not -1 and has the reparse-point bit.
bool IsReparsePointAttribute(quint32 attributes);
qint64 FileSizeFromFindData(const TFindData& findData);
/// There is no long-path prefix on Linux: Path itself.
QString GetLongPathForm(const QString& path);

// File-system queries

/// A root: IsDriveReady; otherwise the entry exists (a dangling symbolic link too).
bool PathExists(const QString& path);
/// statvfs on the path succeeds (which also mounts an automount point).
bool IsDriveReady(const QString& path);
/// The size FindFirstFile gives; -1 when nothing is found.
qint64 GetFileSizeByName(const QString& path);
/// The target of a ".desktop" link of Type=Link; "" for any other file. A symbolic link is
/// no shell link: the system follows it by itself.
QString GetShellLinkTarget(const QString& linkFile);
QString ResolveShellLink(const QString& linkFile);

// Window and control helpers

/// The program's main form, else the active window, else null.
QWidget* GetMainWindowHandle();
/// Completes the names of existing files and folders in Edit (Tab takes the shown one).
/// There is no URL history, so Urls adds nothing. True when a completer was set.
bool SetEditAutoComplete(QLineEdit* edit, bool fileSystem, bool urls);
/// The desktop's general font.
void AssignIconTitleFont(QFont& font);

/// The version text of a shell component: its class name and the component set's version.
QString ShellComponentVersion(const QString& className);

/// A sorted set of paths without duplicates, compared exactly (Linux names are
/// case-sensitive). Roots keep a trailing "/", every other path loses it.
class TQevPathList
{
public:
    using TOperation = std::function<void(const QString& path, int index)>;

    TQevPathList() = default;
    /// Takes the paths as they are (sorted, without duplicates), without events or checks.
    explicit TQevPathList(const QStringList& copyFrom);
    virtual ~TQevPathList() = default;

    /// The index of the normalised path (also when it was present already, firing OnAdd
    /// again); -1 when AcceptPath refuses it.
    int Add(const QString& path);
    void Delete(int index);
    void Clear() { m_paths.clear(); }
    int IndexOf(const QString& path) const;
    int Count() const { return int(m_paths.size()); }
    const QStringList& Strings() const { return m_paths; }
    QString operator[](int index) const { return m_paths.value(index); }
    /// The paths joined with ";".
    QString DelimitedText() const { return m_paths.join(u';'); }

    bool CheckIfExists() const { return fCheckIfExists; }
    void SetCheckIfExists(bool value) { fCheckIfExists = value; }
    bool ContainsNetworkPath() const { return fContainsNetworkPath; }

    TOperation OnAdd;
    TOperation OnRemove;

protected:
    virtual QString NormalizePath(const QString& path) const;
    virtual bool AcceptPath(const QString& path) const;
    virtual void DoAdd(const QString& path, int index);
    virtual void DoRemove(const QString& path, int index);

private:
    QStringList m_paths;
    bool fCheckIfExists = false;
    bool fContainsNetworkPath = false;
};

VELMO_DECLARE_EXCEPTION(EBrivelError, Exception)

/// Shell attribute bits (the Windows numbers) of what exists here.
constexpr quint32 SFGAO_LINK = 0x10000;
constexpr quint32 SFGAO_READONLY = 0x40000;
constexpr quint32 SFGAO_HIDDEN = 0x80000;
constexpr quint32 SFGAO_FILESYSANCESTOR = 0x10000000;
constexpr quint32 SFGAO_FOLDER = 0x20000000;
constexpr quint32 SFGAO_FILESYSTEM = 0x40000000;

/// Walks the namespace of item-id lists one folder at a time: the current folder, the
/// current item in it, their lists, names, attributes and icons, and a name filter.
/// The root lists "::Computer", "::Network", "::Trash" and then the desktop folder's
/// entries; "::Computer" lists "/"; a folder lists its entries, hidden ones included.
/// Raises EBrivelError for a folder or name that does not exist.
class TBrivel
{
public:
    TBrivel();
    /// A new object with CopyFrom's settings, filter and folder.
    explicit TBrivel(const TBrivel& copyFrom);
    ~TBrivel();
    TBrivel& operator=(const TBrivel&) = delete;

    /// The folder's path with a trailing "/" ("" for virtual folders).
    QString Folder() const;
    /// Opens the folder of a path; a missing one raises and keeps the previous folder.
    void SetFolder(const QString& value);
    IItemIdListPtr FolderIdList() const { return FFolderIdList; }
    void SetFolderIdList(const IItemIdListPtr& value);
    /// The current item below the folder (its last item).
    IItemIdListPtr ItemIdList() const;
    /// Folder and item together (the folder when there is no item).
    IItemIdListPtr AbsoluteItemIdList() const;
    void SetAbsoluteItemIdList(const IItemIdListPtr& value);

    TQevShellFolder SpecialFolder() const;
    void SetSpecialFolder(TQevShellFolder value);
    void SetSpecialObject(TQevShellFolder value);
    TQevShellFolder IsSpecialObject() const;

    /// Steps to the next item of the folder that passes the filter; false at the end.
    bool Next();
    /// Makes the folder itself the item.
    void SelectParent();

    QString ObjectName() const;
    /// A name in the current folder, a root, or a path (its folder opened): selects it.
    void SetObjectName(const QString& value);
    QString FullPath() const;
    void SetFullPath(const QString& value) { SetObjectName(value); }
    /// The item's display name ("Computer", "Netzwerk", ...), else ObjectName.
    QString GetShellObjectName(bool inFolderName) const;

    bool IsFolder() const;
    bool IsDrive() const;
    quint32 GetAttributes(quint32 mask) const;
    int GetIconNumber() const;
    int GetSelectedIconNumber() const;

    /// ";"-separated masks; "" or "*" clears them. Reads "*" without masks.
    QString Filter() const;
    void SetFilter(const QString& value);
    bool FilterMatch() const;

    bool FileSystemOnly() const { return FFileSystemOnly; }
    void SetFileSystemOnly(bool value) { FFileSystemOnly = value; }
    bool ShowErrorMessages() const { return fShowErrorMessages; }
    void SetShowErrorMessages(bool value) { fShowErrorMessages = value; }
    bool ReadOnly() const { return fReadOnly; }
    void SetReadOnly(bool value) { fReadOnly = value; }
    const QStringList& MultiObjects() const { return FMultiObjects; }
    void SetMultiObjects(const QStringList& value) { FMultiObjects = value; }
    QString Version() const { return ShellComponentVersion(QStringLiteral("TBrivel")); }

private:
    struct Enumeration;
    void ClearItem();
    bool IsFileSystemItem() const;
    std::optional<TFindData> ItemFindData() const;
    IItemIdListPtr ChildList(const QString& item) const;
    bool SelectNamedItem(const QString& name);

    IItemIdListPtr FFolderIdList;
    IItemIdListPtr FItemIdList;
    std::unique_ptr<Enumeration> Objects;
    bool FFileSystemOnly = false;
    QStringList FMultiObjects;
    QStringList FFilter;
    bool fReadOnly = false;
    bool fShowErrorMessages = true;
};
