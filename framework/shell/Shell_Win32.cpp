/*
 * Turns a path into the list of item names from the computer down, and tests names against masks.
 * A path is made absolute, cleaned as text and only then checked on disk, so ".." is gone before
 * the check.
 */
#include "framework/shell/Shell_Win32.h"

#include "framework/Qev.StrUtils.h"
#include "framework/shell/QevItemIdList.h"
#include "platform/rtl/ErrorCodes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <cerrno>

namespace {

QString BaseFolder(IItemIdList* folder)
{
    if (folder)
        return folder->Path();
    return SpecialFolderLocation(TQevShellFolder::SF_DESKTOP);
}

// Uses lstat, so a link whose target is missing still exists. With "/a/b/c" absent the error is 2
// if "/a/b" is there and 3 if it is not.
bool Exists(const QString& path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) == 0)
        return true;
    SetLastError(errno == ENOENT && !QFileInfo::exists(QFileInfo(path).path()) ? ERROR_PATH_NOT_FOUND
                 : errno == ENOENT                                          ? ERROR_FILE_NOT_FOUND
                                                                            : WinErrorFromErrno(errno));
    return false;
}

} // namespace

std::optional<QStringList> PathToItemIdList(IItemIdList* folder, const QString& path)
{
    if (path.isEmpty())
        return QStringList{ComputerItem};
    QString absolute = path;
    if (QDir::isRelativePath(path)) {
        const QString base = BaseFolder(folder);
        if (base.isEmpty()) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return std::nullopt;
        }
        absolute = base + u'/' + path;
    }
    absolute = QDir::cleanPath(absolute);
    if (!Exists(absolute))
        return std::nullopt;
    QStringList items{ComputerItem, FileSystemRootItem};
    // "/home/x" adds "home" and "x"; for "/" alone nothing is added and the two fixed items
    // remain.
    items += absolute.split(u'/', Qt::SkipEmptyParts);
    return items;
}

bool MatchesFileFilter(const QString& name, const QString& filter)
{
    return MatchesPattern(name, filter);
}
