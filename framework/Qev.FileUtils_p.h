/*
 * Wraps POSIX calls for the file helpers: paths become file-system bytes through one conversion,
 * and failures come back as Windows codes that are also the thread's last error. The folder and
 * link tests use lstat, so a link is judged as itself. The listing feeds the emptiness test, which
 * in turn steers the removal of empty folders. A guard object keeps permission bits across one
 * step.
 */
#pragma once
// Inside the file helpers: the file-system calls that files, folders and drives share.

#include "framework/Qev.UI.Dialogs.h"
#include "platform/clock/Clock.h"
#include "platform/rtl/ErrorCodes.h"
#include "platform/rtl/FileName.h"
#include "platform/rtl/FormatSettings.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <dirent.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace FileUtilsParts {

inline QByteArray Native(const QString& path)
{
    return QFile::encodeName(path);
}

/// The Windows code of errno, also made the thread's last error.
inline int ErrnoCode()
{
    return SetLastErrorFromErrno();
}

// Wrap the POSIX call directly: when rc is not 0, errno is read, and another call in between could
// have changed it.
inline int Checked(int rc)
{
    if (rc == 0) {
        SetLastError(ERROR_SUCCESS);
        return ERROR_SUCCESS;
    }
    return ErrnoCode();
}

inline int Done(int code)
{
    SetLastError(code);
    return code;
}

inline bool Lstat(const QString& path, struct stat& status)
{
    return ::lstat(Native(path).constData(), &status) == 0;
}

// Follows links, unlike Lstat: a link whose target is gone fails here but passes there.
inline bool Stat(const QString& path, struct stat& status)
{
    return ::stat(Native(path).constData(), &status) == 0;
}

inline bool IsRealFolder(const QString& path)
{
    struct stat status {};
    return Lstat(path, status) && S_ISDIR(status.st_mode);
}

inline bool IsLink(const QString& path)
{
    struct stat status {};
    return Lstat(path, status) && S_ISLNK(status.st_mode);
}

inline QString ParentOf(const QString& path)
{
    // Without the strip, "/a/b/" would give "/a/b" instead of "/a".
    return ExtractFileDir(ExcludeTrailingPathDelimiter(path));
}

inline QString Absolute(const QString& path)
{
    // cleanPath works on the text: "/a/link/.." becomes "/a" wherever the link leads.
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

/// Forced access opens an item and its folder for the owner for one step only: the modes
/// they had come back when this ends, also when the step failed.
class TKeptModes
{
public:
    explicit TKeptModes(const QString& path)
    {
        // The item comes before its folder and is restored in that order, while the folder still
        // has the opened mode needed to reach it.
        Remember(path);
        Remember(ParentOf(Absolute(path)));
    }
    ~TKeptModes()
    {
        for (const auto& [path, mode] : m_modes) {
            struct stat now {};
            // An item deleted meanwhile is skipped, and an unchanged mode causes no chmod.
            if (::lstat(path.constData(), &now) == 0 && (now.st_mode & 07777) != mode)
                ::chmod(path.constData(), mode);
        }
    }
    TKeptModes(const TKeptModes&) = delete;
    TKeptModes& operator=(const TKeptModes&) = delete;

private:
    void Remember(const QString& path)
    {
        struct stat status {};
        // Links are left out because chmod would change their target. The mask drops the file
        // type: 0100644 is kept as 0644.
        if (::lstat(Native(path).constData(), &status) == 0 && !S_ISLNK(status.st_mode))
            m_modes.emplace_back(Native(path), status.st_mode & 07777);
    }

    std::vector<std::pair<QByteArray, mode_t>> m_modes;
};

/// The names in a folder, without "." and ".."; empty when it cannot be listed.
inline std::optional<QStringList> EntryNames(const QString& folder)
{
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(Native(folder).constData()), ::closedir);
    if (!dir) {
        ErrnoCode();
        return std::nullopt;
    }
    QStringList names;
    while (const dirent* entry = ::readdir(dir.get())) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name != u"." && name != u"..")
            names << name;
    }
    return names;
}

inline bool IsEmptyFolder(const QString& folder)
{
    // A folder that cannot be listed counts as not empty.
    const auto names = EntryNames(folder);
    return names && names->isEmpty();
}

struct FolderRemoval
{
    int Removed = 0;
    int Error = ERROR_SUCCESS;
};

/// Removes Folder while it is empty and, with Recursive, each parent that becomes empty.
inline FolderRemoval RemoveEmptyFolders(const QString& folder, bool recursive)
{
    FolderRemoval removal;
    QString current = ExcludeTrailingPathDelimiter(folder);
    // With another file in "/a", a recursive call on "/a/b/c" removes c and b and stops: Removed
    // is 2 and Error stays ERROR_SUCCESS. Error is set by a failed rmdir, and Removed then still
    // counts the folders already gone.
    while (!current.isEmpty() && IsEmptyFolder(current)) {
        if (::rmdir(Native(current).constData()) != 0) {
            removal.Error = ErrnoCode();
            break;
        }
        ++removal.Removed;
        const QString parent = ParentOf(current);
        // A path that is its own parent, such as the root, ends the climb.
        if (!recursive || parent == current)
            break;
        Clock::Sleep(10);
        current = parent;
    }
    return removal;
}

inline bool ConfirmDriveDeletion(const QString& root)
{
    const QString text =
        Format(QStringLiteral("You are trying to delete all content on drive \"%s\"!"), {root})
        + QStringLiteral("\n\nAre you sure you want to proceed?");
    return TDialog::ShowMessageDialog(QStringLiteral("Confirm Delete Operation"), text,
                                      TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo},
                                      TMsgDlgBtn::mbNo)
        == mrYes;
}

}
