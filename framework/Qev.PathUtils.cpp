/*
 * Joins, folds, tests and converts path texts, and makes file and folder names for the rest of the
 * program. CombinePath and CanonicalizePath do the folding, and ExpandPath feeds them the current
 * folder; these work on text alone and resolve no links. The unique-name functions probe the disk
 * through NameTaken, while temporary names come from one process-wide PrivateTempNames object that
 * remembers what it has issued. Portable paths are made and undone by walking the special folders
 * by ordinal and swapping a folder's path for its name between percent signs, or back.
 */
#include "framework/Qev.PathUtils.h"

#include "framework/Qev.Exceptions.h"
#include "framework/shell/Brivel.h"
#include "platform/clock/Clock.h"
#include "platform/rtl/Application.h"
#include "platform/rtl/ErrorCodes.h"
#include "platform/rtl/FileName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Goes through QFile::encodeName so that std::filesystem sees the same bytes for a name as Qt's
// file functions do.
std::filesystem::path ToFsPath(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// Also true for a link whose target is gone: its name is taken all the same.
bool NameTaken(const QString& path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

// An empty ext would come out as ".", so EnsureFileExtension and MakeTempFileName test for an
// empty one themselves.
QString DottedExt(const QString& ext)
{
    return ext.startsWith(u'.') ? ext : u'.' + ext;
}

// "///srv/a" becomes "srv/a"; a text of delimiters alone becomes "".
QString StripLeadingDelimiters(const QString& path)
{
    qsizetype start = 0;
    while (start < path.size() && path.at(start) == PathDelim)
        ++start;
    return path.mid(start);
}

// The drive part of a Windows path: "X:" or "\\server\share"; "" for anything else.
QString WindowsDrivePart(const QString& path)
{
    // isLetter() also accepts letters outside ASCII, hence the extra limit of 128.
    if (path.size() >= 2 && path.at(1) == u':' && path.at(0).isLetter() && path.at(0).unicode() < 128)
        return path.left(2);
    if (!path.startsWith(QLatin1String("\\\\")))
        return {};
    const qsizetype serverEnd = path.indexOf(u'\\', 2);
    if (serverEnd < 0)
        return {};
    // For "\\srv\data\x" serverEnd is 5 and shareEnd is 10, which leaves "\\srv\data". Without a
    // further backslash the whole text is the share.
    const qsizetype shareEnd = path.indexOf(u'\\', serverEnd + 1);
    return shareEnd < 0 ? path : path.left(shareEnd);
}

// An empty name also stands for the application title, so the data folders always get a title
// level unless the title itself is empty.
QString ResolveTitle(const QString& name)
{
    return name.isEmpty() || name == QLatin1String("APPLICATION.TITLE") ? Application().Title() : name;
}

QString QevSoftwareFolder(const QString& specialFolderPath, const QString& name, bool forceCreate)
{
    // Stops here because an empty base would otherwise yield a "Qev Software" path that has
    // nothing to do with the special folder asked for.
    if (specialFolderPath.isEmpty())
        return {};
    const QString folder = IncludeTrailingPathDelimiter(
        IncludeTrailingPathDelimiter(specialFolderPath) + QevSoftwareFolderName + PathDelim + name);
    // The returned text is the same whether or not mkpath succeeds.
    if (forceCreate)
        QDir().mkpath(folder);
    return folder;
}

// The folder that holds this process's temporary names: made once with mkdtemp (0700), so
// that no other user can plant a file or link under a name before the program writes it,
// and removed at exit by the process that made it (not by a forked child).
class PrivateTempNames
{
public:
    ~PrivateTempNames()
    {
        if (!m_folder.isEmpty() && m_owner == ::getpid()) {
            // The error_code overload reports file-system errors instead of throwing; an exception
            // leaving a destructor would end the process.
            std::error_code ignored;
            std::filesystem::remove_all(ToFsPath(m_folder), ignored);
        }
    }

    // Gives a stem its first free form: "qev_75000" asked for twice yields "qev_75000" and then
    // "qev_75000_2". The lock spans both the folder's creation and the check and insert, so two
    // threads can neither make two folders nor draw the same name.
    QString NextName(const QString& stem)
    {
        std::lock_guard lock(m_mutex);
        EnsureFolder();
        QString name = stem;
        for (int counter = 2; m_issued.contains(name); ++counter)
            name = stem + u'_' + QString::number(counter);
        m_issued.insert(name);
        return m_folder + name;
    }

private:
    // Call with m_mutex held. When mkdtemp fails, m_folder stays empty and the next call tries
    // again.
    void EnsureFolder()
    {
        if (!m_folder.isEmpty())
            return;
        const QString parent = GetTempFolderPath();
        // mkdtemp writes the chosen characters over the six X's in place, so the pattern must be a
        // writable buffer, and it holds the real folder name afterwards.
        QByteArray pattern = QFile::encodeName(parent + QStringLiteral("velmo-XXXXXX"));
        if (!::mkdtemp(pattern.data()))
            throw EInvalidPathException(QStringLiteral("Cannot create a private temporary folder in ")
                                        + parent + QStringLiteral(": ")
                                        + SysErrorMessage(WinErrorFromErrno(errno)));
        // The trailing "/" lets NextName append the name directly.
        m_folder = IncludeTrailingPathDelimiter(QFile::decodeName(pattern));
        m_owner = ::getpid();
    }

    std::mutex m_mutex;
    QString m_folder;
    pid_t m_owner = 0;
    // Issued names without folder or extension; none is ever taken out, so a name is not reused
    // even after its file is deleted.
    QSet<QString> m_issued;
};

PrivateTempNames& TempNames()
{
    // Created on first use, which C++ makes thread-safe for a local static; its destructor at
    // normal exit removes the folder.
    static PrivateTempNames names;
    return names;
}

// Special-folder paths and the names that stand for them; where two values share a path,
// the later value names it.
std::map<QString, QString> PortableFolders()
{
    std::map<QString, QString> folders;
    for (int ordinal = 0; ordinal < ShellFolderCount; ++ordinal) {
        const auto folder = static_cast<TQevShellFolder>(ordinal);
        const QString path = GetSpecialFolderPath(folder);
        // An empty path must stay out of the map: in MakePathPortable it would match every path
        // that starts with "/".
        if (!path.isEmpty())
            folders.insert_or_assign(path, ShellFolderName(folder));
    }
    return folders;
}

QString Placeholder(const QString& name)
{
    return u'%' + name + u'%';
}

} // namespace

// "/a/b" and "../c" give "/a/c". The base is checked first, so a relative base raises even when
// path is absolute and would win. With an empty base a relative path stays relative.
QString CombinePath(const QString& basePath, const QString& path)
{
    if (!basePath.isEmpty() && IsRelativePath(basePath))
        throw EInvalidPathException(QStringLiteral("BasePath (") + basePath
                                    + QStringLiteral(") may not be relative!"));
    if (basePath.isEmpty() || HasAbsoluteRoot(path))
        return CanonicalizePath(path);
    if (path.isEmpty())
        return CanonicalizePath(basePath);
    return CanonicalizePath(basePath + PathDelim + path);
}

// Folds with a stack of components: "/a/./b/../../../c/" pushes a and b, pops both, ignores the
// third ".." and ends as "/c/". Links are not looked at, so ".." after a link's name drops that
// name rather than going to the parent of the link's target. A relative path that folds to
// nothing, such as "a/..", gives "" and not ".".
QString CanonicalizePath(const QString& path)
{
    if (path.isEmpty())
        return path;
    const bool absolute = HasAbsoluteRoot(path);
    QStringList parts;
    const QStringList components = path.split(PathDelim, Qt::SkipEmptyParts);
    for (const QString& component : components) {
        if (component == QLatin1String("."))
            continue;
        if (component != QLatin1String("..")) {
            parts.append(component);
        } else if (!parts.isEmpty() && parts.last() != QLatin1String("..")) {
            parts.removeLast();
        } else if (!absolute) {
            // A leading ".." is kept in a relative path, and the test above keeps a second one
            // from cancelling it: "../../x" stays as it is.
            parts.append(component);
        }
    }
    QString result = parts.join(PathDelim);
    // Without the empty test "/" would come out as "//", and "a/../" would turn from a relative
    // path into "/".
    if (!result.isEmpty() && path.endsWith(PathDelim))
        result += PathDelim;
    return absolute ? PathDelim + result : result;
}

// An empty path stays empty and does not become the current folder.
QString ExpandPath(const QString& path)
{
    return path.isEmpty() ? path : CombinePath(GetCurrentFolder(), path);
}

QString AddLongPathPrefix(const QString& path, bool /*isExpanded*/)
{
    return path;
}

QString RemoveLongPathPrefix(const QString& path)
{
    return path;
}

bool HasLongPathPrefix(const QString& path)
{
    return path.size() > 3 && path.startsWith(QLatin1String("\\\\?\\"));
}

// "a / b:c//d" becomes "a/bc/d". Blanks at the very start and end of the text stay, and "." and
// ".." are not folded.
QString MakeValidPath(const QString& text)
{
    static const QString dropped = QStringLiteral("\"*:<>?|\x7f");
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        const bool afterDelimiter = result.endsWith(PathDelim);
        if (c.unicode() < 32 || dropped.contains(c))
            continue;
        if (c == PathDelim) {
            // Trims the result rather than the input, so a blank also goes when only dropped
            // characters stood between it and the "/".
            while (result.endsWith(u' '))
                result.chop(1);
            if (!result.endsWith(PathDelim))
                result += PathDelim;
        } else if (!(c == u' ' && afterDelimiter)) {
            result += c;
        }
    }
    return result;
}

bool IsLocalPath(const QString& path, bool /*resolveNetwork*/)
{
    return HasAbsoluteRoot(path);
}

bool IsDriveRoot(const QString& path)
{
    // The length of 2 from WindowsDrivePart confirms that the first character is an ASCII letter.
    return path.size() == 3 && path.at(1) == u':' && path.at(2) == u'\\'
           && WindowsDrivePart(path).size() == 2;
}

QString LocalPathToAdminShare(const QString& path, bool /*emptyIfNotLocal*/,
                              const QString& /*computerName*/)
{
    return path;
}

QString AdminShareToLocalPath(const QString& path, bool /*emptyIfNotLocal*/, bool /*anyServer*/)
{
    return path;
}

QString ResolveMappedDrive(const QString& path)
{
    return path;
}

QString ExpandAndResolvePath(const QString& path)
{
    return ResolveMappedDrive(ExpandPath(path));
}

bool IsSubPath(const QString& parentPath, const QString& path)
{
    if (parentPath.isEmpty() || path.isEmpty())
        return false;
    // The added "/" keeps "/data" from counting as the parent of "/database". Equal paths fail the
    // length test below. The texts are compared as they stand, so "." and ".." must be folded
    // beforehand.
    const QString parent = IncludeTrailingPathDelimiter(parentPath);
    const QString child = IncludeTrailingPathDelimiter(path);
    return child.size() > parent.size() && child.startsWith(parent);
}

QString PathToSubPath(const QString& path)
{
    return StripLeadingDelimiters(path);
}

QString ExtractServerName(const QString& path)
{
    if (!path.startsWith(QLatin1String("\\\\")))
        return {};
    const qsizetype end = path.indexOf(u'\\', 2);
    return end < 0 ? path.mid(2) : path.mid(2, end - 2);
}

QString GetServerNameOfPath(const QString& path)
{
    return ExtractServerName(LocalPathToAdminShare(path));
}

bool IsSameDrive(const QString& pathA, const QString& pathB)
{
    const QString driveA = WindowsDrivePart(pathA);
    // The empty test keeps two paths without any drive part from counting as the same drive.
    return !driveA.isEmpty() && driveA.compare(WindowsDrivePart(pathB), Qt::CaseInsensitive) == 0;
}

QString RemoveDriveFromPath(const QString& path)
{
    return HasAbsoluteRoot(path) ? StripLeadingDelimiters(path) : QString();
}

// Appends and never replaces: "a.csv" with "txt" becomes "a.csv.txt". Trailing dots are cut first,
// so "report.." becomes "report.txt".
QString EnsureFileExtension(const QString& fileName, const QString& ext)
{
    const QString dotted = DottedExt(ext);
    if (fileName.isEmpty() || ext.isEmpty() || fileName.endsWith(dotted, Qt::CaseInsensitive))
        return fileName;
    QString stem = fileName;
    while (stem.endsWith(u'.'))
        stem.chop(1);
    return stem + dotted;
}

QString InsertBeforeFileExt(const QString& fileName, const QString& insertion)
{
    if (insertion.isEmpty())
        return fileName;
    return PathWithoutExt(fileName) + insertion + ExtractFileExt(fileName);
}

QString PathWithoutExt(const QString& fileName)
{
    return ChangeFileExt(fileName, QString());
}

QString RemoveFileExt(const QString& fileName, const QString& ext)
{
    const QString dotted = DottedExt(ext);
    return fileName.endsWith(dotted, Qt::CaseInsensitive) ? fileName.chopped(dotted.size()) : fileName;
}

QString ParentFolder(const QString& path)
{
    return ExtractFileDir(path);
}

bool IsRelativePath(const QString& path)
{
    return !HasAbsoluteRoot(path);
}

bool HasAbsoluteRoot(const QString& path)
{
    return path.startsWith(PathDelim);
}

bool PathIsDirectory(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

int CheckFolderContents(const QString& path)
{
    std::error_code error;
    // The error_code form turns a missing folder, a plain file or a refused access into the answer
    // 2 instead of an exception.
    const std::filesystem::directory_iterator entries(ToFsPath(path), error);
    if (error)
        return 2;
    // A default-constructed iterator is the end mark, so equality means there was no first entry;
    // "." and ".." are not reported as entries.
    return entries == std::filesystem::directory_iterator() ? 0 : 1;
}

QString MakeUniqueFileName(const QString& path)
{
    // Without its trailing "/" a folder path has a last component to number, and lstat sees a link
    // itself and not its target. A free path is returned as given, with its "/"; a numbered one
    // comes back without it.
    const QString name = ExcludeTrailingPathDelimiter(path);
    if (!NameTaken(name))
        return path;
    return MakeUniqueFileNameIn(ExtractFileName(name), ExtractFilePath(name));
}

// The name is only tested, not created, so it stays free just as long as nothing else takes it.
QString MakeUniqueFileNameIn(const QString& name, const QString& folder)
{
    const QString base = IncludeTrailingPathDelimiter(folder);
    if (!name.isEmpty() && !NameTaken(base + name))
        return base + name;
    const QString stem = PathWithoutExt(name);
    const QString ext = ExtractFileExt(name);
    // Tries the numbers 2 to 9999. An empty name skips the loop and raises.
    for (int number = 2; !name.isEmpty() && number < 10000; ++number) {
        const QString candidate = stem + QStringLiteral(" (") + QString::number(number) + u')' + ext;
        // NAME_MAX counts bytes, so the encoded form is measured: with a limit of 255, a 253-byte
        // name plus " (2)" makes 257. Later numbers are never shorter, so the search ends here.
        if (QFile::encodeName(candidate).size() > NAME_MAX)
            break;
        if (!NameTaken(base + candidate))
            return base + candidate;
    }
    throw EInvalidPathException(
        QStringLiteral("Call of Windows API function shell32.PathMakeUniqueName() failed for path \"")
        + base + name + u'"');
}

QString GetUserDataFolder(TQevShellFolder specialFolder, const QString& name, bool forceCreate)
{
    return QevSoftwareFolder(GetSpecialFolderPath(specialFolder), ResolveTitle(name), forceCreate);
}

QString GetAppDataFolder(const QString& name, bool common, bool forceCreate)
{
    const auto folder = common ? TQevShellFolder::SF_COMMON_APPDATA : TQevShellFolder::SF_APPDATA;
    return QevSoftwareFolder(GetSpecialFolderPath(folder), ResolveTitle(name), forceCreate);
}

QString GetDefaultAppDataFolder()
{
    // A title set after the first call has no effect here, and a folder deleted later is not made
    // again.
    static const QString folder = GetAppDataFolder(QString(), false, true);
    return folder;
}

QString MakeTempFileName(const QString& ext)
{
    // Thread id and tick run together, so stems can coincide: thread 12 at tick 345 and thread 123
    // at tick 45 both give "qev_12345". NextName's counter is what makes the names differ.
    const QString stem = QStringLiteral("qev_") + QString::number(::gettid())
                         + QString::number(Clock::TickCount());
    // The extension follows the counter, so names differ even before their extensions are
    // considered.
    return TempNames().NextName(stem) + (ext.isEmpty() ? QString() : DottedExt(ext));
}

QString GetTempDirectory()
{
    return GetTempFolderPath();
}

QString GetCurrentFolder()
{
    return QDir::currentPath();
}

QString GetCurrentDrive()
{
    return {};
}

QString GetWindowsFolder()
{
    return {};
}

QString GetDotNetFrameworkFolder()
{
    return {};
}

QString MakePathPortable(const QString& path)
{
    const std::map<QString, QString> folders = PortableFolders();
    // Sorted, so that of nested folders the deeper one is tried first.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        const QString& folder = it->first;
        // The delimiter makes the match end at a whole component: a folder "/home/u/doc" does not
        // match "/home/u/docs/a".
        if (path == folder || path.startsWith(folder + PathDelim))
            return Placeholder(it->second) + path.mid(folder.size());
    }
    return path;
}

QString ExpandPortablePath(const QString& path)
{
    QString result = path;
    for (int ordinal = 0; ordinal < ShellFolderCount; ++ordinal) {
        const auto folder = static_cast<TQevShellFolder>(ordinal);
        const QString placeholder = Placeholder(ShellFolderName(folder));
        // A folder's path is looked up only when its placeholder occurs. Placeholders are replaced
        // anywhere in the text, and unknown ones stay.
        if (result.contains(placeholder, Qt::CaseInsensitive))
            result.replace(placeholder, GetSpecialFolderPath(folder), Qt::CaseInsensitive);
    }
    return result;
}
