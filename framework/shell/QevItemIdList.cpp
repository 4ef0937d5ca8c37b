#include "framework/shell/QevItemIdList.h"

#include "platform/rtl/FileName.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <array>
#include <mutex>
#include <optional>

namespace {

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
    return clean.size() >= 4 ? clean : QString();
}

QString Writable(QStandardPaths::StandardLocation location)
{
    return UsableFolder(QStandardPaths::writableLocation(location));
}

QString Below(QStandardPaths::StandardLocation location, const QString& name)
{
    const QString base = Writable(location);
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
    default:
        return {};
    }
}

struct FolderCache
{
    std::mutex mutex;
    std::array<std::optional<QString>, ShellFolderCount> paths;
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
    std::optional<QString>& slot = cache.paths[static_cast<int>(folder)];
    if (!slot)
        slot = Resolve(folder);
    return *slot;
}

void ResetSpecialFolderCache()
{
    FolderCache& cache = Cache();
    std::lock_guard lock(cache.mutex);
    cache.paths.fill(std::nullopt);
}
