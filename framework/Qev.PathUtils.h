#pragma once
// Building, testing and converting file-system paths, read the POSIX way: "/" separates,
// "\" is an ordinary character of a name, and the fixed folder texts end in "/".
//
// Drive letters, UNC paths, administrative shares, mapped drives and long-path prefixes
// mean nothing here: the pure text tests (IsDriveRoot, ExtractServerName, IsSameDrive,
// HasLongPathPrefix) keep their string rules and never match a POSIX path, and the
// conversions between those forms give back their input. Path comparisons are exact
// (Linux names are case-sensitive) and go by whole components.
//
// Only CombinePath, MakeUniqueFileName(In) and MakeTempFileName raise
// (EInvalidPathException); every other function answers its input or "" instead.

#include "framework/shell/QevItemIdList.h"

#include <QString>

inline const QString QevSoftwareFolderName = QStringLiteral("Qev Software");

// Combining and normalising

/// Path joined to BasePath with "." and ".." folded, never above "/"; an absolute Path
/// wins. A relative non-empty BasePath raises.
QString CombinePath(const QString& basePath, const QString& path);
/// "." and ".." folded and runs of "/" collapsed; a trailing "/" stays. ".." never climbs
/// above "/"; in a relative path leading ".." parts that have nothing to undo stay.
QString CanonicalizePath(const QString& path);
/// The absolute form against the current folder.
QString ExpandPath(const QString& path);
QString AddLongPathPrefix(const QString& path, bool isExpanded = false);
QString RemoveLongPathPrefix(const QString& path);
/// More than three characters starting with "\\?\".
bool HasLongPathPrefix(const QString& path);
/// Text made into a usable path: control characters, DEL and "*:<>?| dropped, blanks
/// around "/" dropped, every run of "/" made one.
QString MakeValidPath(const QString& text);

// Local, network and administrative-share forms

/// An absolute path: every such path is on this computer.
bool IsLocalPath(const QString& path, bool resolveNetwork = false);
/// Exactly a drive letter, ":" and "\".
bool IsDriveRoot(const QString& path);
QString LocalPathToAdminShare(const QString& path, bool emptyIfNotLocal = false,
                              const QString& computerName = {});
QString AdminShareToLocalPath(const QString& path, bool emptyIfNotLocal = false,
                              bool anyServer = false);
QString ResolveMappedDrive(const QString& path);
QString ExpandAndResolvePath(const QString& path);
/// Path lies strictly below ParentPath (whole components, exact case); false when either
/// is empty.
bool IsSubPath(const QString& parentPath, const QString& path);
/// A relative path that keeps where a file came from below a target folder.
QString PathToSubPath(const QString& path);
/// The server of "\\server\share..."; "" for any other path.
QString ExtractServerName(const QString& path);
QString GetServerNameOfPath(const QString& path);
/// Both have a drive part (drive letter or "\\server\share") and they are equal ignoring case.
bool IsSameDrive(const QString& pathA, const QString& pathB);
/// The path below "/" without its leading "/"; "" for "/" and for a relative path.
QString RemoveDriveFromPath(const QString& path);

// Names and extensions

/// FileName ending in Ext (given with or without its dot; compared ignoring case).
QString EnsureFileExtension(const QString& fileName, const QString& ext);
QString InsertBeforeFileExt(const QString& fileName, const QString& insertion);
QString PathWithoutExt(const QString& fileName);
/// FileName without a trailing Ext (dot added when missing), compared ignoring case.
QString RemoveFileExt(const QString& fileName, const QString& ext);
/// The folder part, without trailing "/" unless it is "/".
QString ParentFolder(const QString& path);
bool IsRelativePath(const QString& path);
bool HasAbsoluteRoot(const QString& path);
/// An existing folder (links followed).
bool PathIsDirectory(const QString& path);
/// 0: the folder has no entries; 1: it has some; 2: it cannot be listed.
int CheckFolderContents(const QString& path);
/// Path when nothing of that name exists, else the first free "name (2).ext",
/// "name (3).ext", ...; raises when no free name can be made.
QString MakeUniqueFileName(const QString& path);
QString MakeUniqueFileNameIn(const QString& name, const QString& folder);

// Folders

/// The special folder + "Qev Software/" + Name + "/" ("APPLICATION.TITLE" stands for the
/// application title); "" when the special folder has none.
QString GetUserDataFolder(TQevShellFolder specialFolder,
                          const QString& name = QStringLiteral("APPLICATION.TITLE"),
                          bool forceCreate = false);
/// SF_COMMON_APPDATA (Common) or SF_APPDATA + "Qev Software/" + Name (the application title
/// when empty) + "/".
QString GetAppDataFolder(const QString& name = {}, bool common = false, bool forceCreate = false);
/// GetAppDataFolder of the title, per user, created; fixed for the process on first use.
QString GetDefaultAppDataFolder();
/// A fresh name "qev_<thread id><tick>[_<n>].<ext>" in a folder private to this process
/// (mode 0700, removed at exit). The file is not created; no two calls give the same name.
QString MakeTempFileName(const QString& ext = {});
QString GetTempDirectory();
QString GetCurrentFolder();
QString GetCurrentDrive();
QString GetWindowsFolder();
QString GetDotNetFrameworkFolder();

/// The deepest special folder that contains Path replaced by "%<name>%".
QString MakePathPortable(const QString& path);
/// Every "%<name>%" (ignoring case) replaced by that special folder's current path.
QString ExpandPortablePath(const QString& path);
