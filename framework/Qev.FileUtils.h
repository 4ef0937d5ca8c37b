#pragma once
// Everything through which the program touches the file system: existence tests, copy,
// move, delete (forced, to the trash), links, attributes, owners, times, numbered backups,
// listing and creating folders. Class functions without state; results are Windows error
// codes (0 = success) unless a Boolean or a value is named. Safe on any thread.
//
// On Linux: the read-only attribute is "no write bits"; deleting depends on the folder's
// write bit, so Capture opens both the item and its folder to their owner. Nothing can be
// deleted at the next restart, creation times can be read but not set, and NTFS compression,
// alternate data streams, DFS links and the run-as flag of shortcuts do not exist. A shell
// shortcut is a ".desktop" file of Type=Link; the recycle bin is the freedesktop.org trash.

#include "framework/Qev.DateUtils.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/EnumSet.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class IQevProgressControl;

enum class TDateType { dtLastAccess, dtLastChange, dtCreation, dtLastSave, dtNone };
using TDateTypes = EnumSet<TDateType>;

enum class TLinkType { ltHardLink, ltSymbolicLink, ltShortCut, ltAuto, ltNone };

/// File attribute bits (the Windows numbers) that mean something here.
constexpr quint32 FILE_ATTRIBUTE_READONLY = 0x1;
constexpr quint32 FILE_ATTRIBUTE_COMPRESSED = 0x800;

/// Flags of MoveEx (the Windows numbers); 0 is the plain move: never over an existing
/// target, files copied across file systems.
constexpr int MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr int MOVEFILE_COPY_ALLOWED = 0x2;
constexpr int MOVEFILE_DELAY_UNTIL_REBOOT = 0x4;

/// An open file descriptor, closed with the object.
/// One line of the mount table.
struct TMountEntry
{
    QString MountPoint;
    QString FileSystem;
    QString Source;
};

class TFileHandle
{
public:
    TFileHandle() = default;
    explicit TFileHandle(int fd) : m_fd(fd) {}
    TFileHandle(TFileHandle&& other) noexcept : m_fd(other.Release()) {}
    TFileHandle& operator=(TFileHandle&& other) noexcept;
    ~TFileHandle();
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;

    int Get() const { return m_fd; }
    bool IsValid() const { return m_fd >= 0; }
    int Release();

private:
    int m_fd = -1;
};

class TFile
{
public:
    TFile() = delete;

    /// A file, not a folder, exists (links followed).
    static bool Exists(const QString& fileName);
    /// open(2) with Flags and Mode; an invalid handle and the thread's last error on failure.
    static TFileHandle CreateFile(const QString& fileName, int flags, unsigned mode = 0666);
    static int CreateFile(const QString& fileName, int flags, unsigned mode, TFileHandle& handle);

    static int Delete(const QString& fileName, bool force);
    /// With Force a refused deletion is retried after removing the read-only attribute and
    /// after capturing the file; with DeleteEmptyFolders the emptied folders above it go too.
    static int DeleteEx(const QString& fileName, bool force, bool deleteEmptyFolders, int& deletedFoldersCount);
    /// Nothing is deleted at a restart on Linux: always false.
    static bool DeleteAfterReboot(const QString& fileName);
    /// To the trash with AllowUndo, else for good. The "/" or a mount point is asked about
    /// first (TDrive::IsRoot); No gives false.
    static bool DeleteToRecycleBin(const QString& fullPath, bool allowUndo, bool removeFromDiskIfFailed);
    /// Moves a file or folder to the desktop's trash (with its ".trashinfo"); 2 when nothing
    /// is there, 5 when the trash refuses it.
    static int MoveToTrash(const QString& path);

    /// Whole or nothing: written to a temporary file beside the target and renamed; with
    /// FailIfExists an existing target gives 80 at any moment. Mode and modification time
    /// are kept; PreservePermissions also gives the copy the source's owner where allowed.
    /// Empty names raise EInvalidPathException.
    static int Copy(const QString& fromFile, const QString& toFile, bool failIfExists, bool preservePermissions);
    /// Makes ToLink a symbolic link with the same target as the link FromLink, as "cp -a" does.
    static int CopyLink(const QString& fromLink, const QString& toLink, bool failIfExists);
    static int Move(const QString& fileName, const QString& newFileName);
    static int Rename(const QString& fileName, const QString& newFileName);
    /// Across file systems files are copied and then deleted, folders fail with 17. When
    /// the link at the old place cannot be made, a note file old name + ".txt" says where
    /// the file went, and the result is the link's code.
    static int MoveEx(const QString& fileName, const QString& newFileName, bool forceAccessToDestinationFolder,
                      bool forceDestinationFolder, int& deletedFolderCount, bool deleteEmptyFolders,
                      TLinkType createLinkType, bool preservePermissions, bool preserveCreationDate, int flags);

    static int CreateHardLink(const QString& linkFileName, const QString& destinationFileName);
    static int CreateSymbolicLink(const QString& linkFileName, const QString& destinationFileName,
                                  bool linkTargetIsDirectory);
    /// A ".desktop" file of Type=Link pointing at the destination; the name gets ".desktop".
    /// Show command and arguments have no place in such a file and are not stored.
    static int CreateShellShortcut(const QString& shortCutFileName, const QString& destinationFileName,
                                   const QString& description, int showCmd, const QString& arguments);
    /// ltAuto tries a hard link, a symbolic link and a shortcut in turn; ltNone raises
    /// EUnknownEnumException.
    static int CreateLink(const QString& linkFileName, const QString& destinationFileName,
                          bool preserveTimeStamps, TLinkType linkType);
    /// The target of a symbolic link (made absolute), or with IncludeShellLinks that of a
    /// ".desktop" link; empty when none.
    static QString GetJunctionPointDestination(const QString& source, bool includeShellLinks);
    /// No DFS on Linux: always "".
    static QString GetDFSLinkDestination(const QString& source);

    /// The size of a file; an error gives 0 unless RaiseExceptionOnError (EOSError).
    static qint64 GetSize(const QString& fullPath, bool raiseExceptionOnError);
    /// dtLastAccess, dtLastChange or dtCreation (where the file system keeps it).
    static bool GetTime(const QString& fullPath, TQevFileTime& fileTime, TDateType fileTimeType);
    /// Sets last access and last change; a creation time cannot be set and is skipped.
    static bool SetTime(const QString& fileName, const TQevFileTime& fileTime, bool doRaiseOSError,
                        bool createIfNotExist, TDateTypes fileTimeTypes);
    static bool Touch(const QString& filePath, bool lastAccessOnly);
    /// The last-change time in local time.
    static TDateTime CompilationDate(const QString& fileName);

    /// Only the read-only bit means something; true when a change was needed and made.
    static bool AddAttribute(const QString& fileName, quint32 attribute);
    static bool RemoveAttribute(const QString& fileName, quint32 attribute);
    static bool RemoveReadOnlyAttribute(const QString& fileName);
    /// No NTFS compression: 50.
    static int Compress(const QString& fileName, bool decompress);
    static int Compress(const QString& fileName, bool decompress, quint32& fileAttributes);

    static int GetOwner(const QString& fileName, QString& owner);
    /// The owner, or the system's text of the error.
    static QString GetOwner(const QString& fileName);
    /// Owner as account name or numeric uid; works only with the rights to change it.
    static bool SetOwner(const QString& filePath, const QString& owner);
    /// Takes ownership (as root) and gives the owner read and write (and search for folders)
    /// on the item and its folder.
    static bool Capture(const QString& path);

    /// Numbered backups name.bak0.ext to name.bak<N-1>.ext, the oldest dropped when all exist.
    static int Backup(const QString& fileName, int numberOfBackups);
    /// The first line of an existing text file begins with the text; false when unreadable.
    static bool StartsWith(const QString& fileName, const QString& startsWith, bool caseSensitive);
    /// 0 when the item exists and its folder lets us remove entries.
    static int TestForDeletion(const QString& fileName);
    /// 0 when an existing file opens for writing.
    static int IsWriteable(const QString& fileName);
    /// No run-as flag in ".desktop" files: does nothing.
    static void SetRunAsFlag(const QString& linkFileName);
    /// A symbolic link.
    static bool IsReparsePoint(const QString& path);
    /// The number of hard links (1 when unreadable); no alternate streams, so Size stays.
    static int GetHardLinksAndAlternateDataStreams(const QString& fileName, qint64& size, bool& adsIncluded);
};

class TDirectory
{
public:
    TDirectory() = delete;

    static bool Exists(const QString& folderName);
    /// Creates the folder and its missing parents; folders made get the template's mode.
    static int Force(const QString& folderName, const QString& templateFolder);
    static bool Force(const QString& folderName);
    /// Files of a folder, or a folder plus mask (case ignored); the caller owns the list.
    /// Folder links are never followed. Listing errors end the list silently.
    static std::unique_ptr<QStringList> GetFiles(const QString& path, bool fullPath, bool recursive);
    static std::unique_ptr<QStringList> GetFolders(const QString& path, bool fullPath);
    static int GetFileCount(const QString& path, bool includeFolders);
    static int Delete(const QString& folderName, bool force);
    /// Never descends into a link: a link is removed itself. A root (TDrive::IsRoot) is
    /// asked about first (No: 1223) and never removed itself. With Force a file that cannot
    /// be deleted raises EOSError.
    static int DeleteEx(const QString& folderName, bool force, bool deleteEmptyFolders, int& deletedFoldersCount,
                        IQevProgressControl* progressDialog = nullptr);
    /// The number of folders removed, 0 for a non-empty or unreadable one, else the error.
    static int DeleteIfEmpty(const QString& folderName, bool recursive);
    static int RemoveDir(const QString& folderName);
    static int RemoveDirEx(const QString& folderName, bool deleteEmptyFolders, int& deletedFolderCount);
};

class TDrive
{
public:
    TDrive() = delete;

    /// File system, label and flags (case-sensitive and case-preserving names, read-only
    /// volume: the Windows bits) of the mount holding RootPath.
    static bool GetInformation(const QString& rootPath, QString& filesystem, QString& volumeName,
                               quint32& flags);

    /// Whether a path is "/" or the root of a mount point, the places the deletion guards ask
    /// about. Tests install their own test so that no test ever aims at a real root.
    using TRootTest = std::function<bool(const QString& path)>;

    /// The mount table (/proc/self/mountinfo, or the file a test named), in its order.
    static std::vector<TMountEntry> Mounts();
    /// The mount holding Path: the one with the deepest mount point above it.
    static std::optional<TMountEntry> MountOf(const QString& path);
    /// Reads the mount table from Path from now on (empty: the system's again); returns
    /// the file it replaces.
    static QString SetMountTableFile(const QString& path);
    static bool IsRoot(const QString& path);
    /// Installs a test (empty: the mount table again) and returns the one it replaces.
    static TRootTest SetRootTest(TRootTest test);
};
