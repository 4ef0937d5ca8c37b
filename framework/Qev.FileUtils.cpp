/*
 * Carries out file operations (copy, move, delete, link, back up, and change times, modes and
 * owners) through Linux system calls and reports the outcome mostly as Windows error codes. New
 * content is written to a temporary file beside the target and renamed into place, so a failed
 * copy leaves the target as it was. A move is first tried as a plain rename, and only when source
 * and target lie on different file systems does it become a copy followed by a delete. Forced
 * deletes and moves that are refused retry after widening the modes of the item and its folder.
 * errno has to reach ErrnoCode before another system call can overwrite it, which dictates the
 * order of several steps.
 */
#include "framework/Qev.FileUtils.h"

#include "framework/Qev.Exceptions.h"
#include "framework/Qev.FileStream.h"
#include "framework/Qev.FileUtils_p.h"
#include "framework/Qev.PathUtils.h"
#include "framework/Qev.Security.h"
#include "framework/Qev.SystemUtils.h"
#include "framework/shell/Qev.FileOperations.h"
#include "platform/clock/Clock.h"
#include "platform/rtl/Application.h"
#include "platform/rtl/ErrorCodes.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileName.h"
#include "platform/rtl/FormatSettings.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <climits>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace FileUtilsParts;

namespace {

// The dot belongs to the value: CreateShellShortcut cuts exactly this many characters off the file
// name to get the shown name.
const QString ShortcutExtension = QStringLiteral(".desktop");

/// rename(2) that never replaces, as an errno value. Where the file system cannot do that
/// a file is linked and unlinked; a folder, which cannot be linked, is tested and renamed.
int RenameNoReplace(const QByteArray& from, const QByteArray& to, bool isFolder)
{
    // The kernel tests for the target and renames in one step, so a target that appears at the
    // last moment is still not replaced.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // These three values mean that the flag or call is not supported. Every other error is a real
    // answer and goes back as it is; MoveItem depends on seeing EEXIST and EXDEV.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return errno;
    // A plain rename would replace an existing empty folder without a word, hence the test. lstat
    // also counts a dangling link as a taken name.
    if (isFolder) {
        struct stat existing {};
        if (::lstat(to.constData(), &existing) == 0)
            return EEXIST;
        return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
    }
    // link fails with EEXIST when the name is taken, so it gives the same promise as the flag. For
    // a moment the file has both names.
    if (::link(from.constData(), to.constData()) != 0)
        return errno;
    ::unlink(from.constData());
    return 0;
}

/// A file being written beside its target; removed unless it is renamed into place.
class TTemporaryFile
{
public:
    /// Made with the mode 0666 less the umask, like any new file.
    explicit TTemporaryFile(const QString& target)
    {
        // The same folder means the same file system, which the final rename needs. For "/a/b.txt"
        // the names look like "/a/.b.txt." followed by a random number in base 36.
        const QString prefix = ExtractFilePath(Absolute(target)) + u'.' + ExtractFileName(target) + u'.';
        // Only a name that is already taken leads to another try; any other error, such as a
        // missing folder, ends the loop at once.
        for (int attempt = 0; attempt < 100 && !m_handle.IsValid(); ++attempt) {
            const QByteArray path =
                Native(prefix + QString::number(QRandomGenerator::global()->generate64(), 36));
            // O_EXCL makes the open fail if the name exists in any form, even as a link, so the
            // file is new and belongs to this object.
            m_handle = TFileHandle(::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
            if (m_handle.IsValid())
                m_path = path;
            else if (errno != EEXIST)
                break;
        }
        // With O_CREAT a missing file is no error, so ENOENT can only mean a missing folder and is
        // reported as a missing path.
        if (!m_handle.IsValid())
            m_error = errno == ENOENT ? Done(ERROR_PATH_NOT_FOUND) : ErrnoCode();
    }
    // The path is empty when no file was made or when CommitAs has renamed it; in both cases there
    // is nothing to remove. The handle closes after this body, and unlinking a file that is still
    // open is allowed.
    ~TTemporaryFile()
    {
        if (!m_path.isEmpty())
            ::unlink(m_path.constData());
    }
    TTemporaryFile(const TTemporaryFile&) = delete;
    TTemporaryFile& operator=(const TTemporaryFile&) = delete;

    int Error() const { return m_error; }
    int Fd() const { return m_handle.Get(); }

    /// Closes the file (after flushing it to disk) and renames it to Target; with NoReplace
    /// an existing target gives 80 and is left alone.
    int CommitAs(const QString& target, bool noReplace)
    {
        // The data must be on the disk before the rename, or a crash could leave the target's name
        // on incomplete content. Release comes with the close so that the destructor does not
        // close the same descriptor again; if fsync fails, the handle still owns it.
        if (::fsync(m_handle.Get()) != 0 || ::close(m_handle.Release()) != 0)
            return ErrnoCode();
        const QByteArray to = Native(target);
        const int rc = noReplace ? RenameNoReplace(m_path, to, false)
                                 : (::rename(m_path.constData(), to.constData()) == 0 ? 0 : errno);
        if (rc == EEXIST)
            return Done(ERROR_FILE_EXISTS);
        // RenameNoReplace hands back the errno as a value, so it is put back into errno, where
        // ErrnoCode looks for it.
        if (rc != 0) {
            errno = rc;
            return ErrnoCode();
        }
        // The temporary name no longer exists; clearing it keeps the destructor from unlinking
        // anything.
        m_path.clear();
        return Done(ERROR_SUCCESS);
    }

private:
    TFileHandle m_handle;
    QByteArray m_path;
    int m_error = ERROR_SUCCESS;
};

// Writes all size bytes or returns an error code. write may take less than it is given: of 10
// bytes it may accept 4, and the loop then goes on at data + 4 with 6 left. A call interrupted by
// a signal is repeated.
int WriteAll(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return ErrnoCode();
        data += written;
        size -= written;
    }
    return ERROR_SUCCESS;
}

// Copies from the current position of one descriptor to the other until read returns 0, the end of
// the file. The fixed 256 KiB buffer keeps memory use independent of the file's size.
int CopyContents(int from, int to)
{
    std::vector<char> buffer(256 * 1024);
    for (;;) {
        const ssize_t count = ::read(from, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return ErrnoCode();
        if (count == 0)
            return ERROR_SUCCESS;
        if (const int error = WriteAll(to, buffer.data(), count))
            return error;
    }
}

/// Mode, times and, when asked, access list and (where allowed) owner of the open Source
/// on the open copy.
void ApplyAttributes(int sourceFd, int fd, const struct stat& source, bool withOwner)
{
    ::fchmod(fd, source.st_mode & 0777);
    // utimensat and futimens expect access time first, modification time second. They are set
    // after the content has been written, since each write would move the modification time again.
    const timespec times[2] = {source.st_atim, source.st_mtim};
    ::futimens(fd, times);
    if (!withOwner)
        return;
    // Changing the owner usually needs root, so a refusal is expected and does not fail the copy.
    if (::fchown(fd, source.st_uid, source.st_gid) != 0)
        ::fchmod(fd, source.st_mode & 0777); // an owner we may not set: keep what we could
    CopyAccessList(sourceFd, fd);
}

// Copies a regular file's content, mode and times, following a link at from; withOwner adds owner,
// group and access list. The target's folder must exist already.
int CopyWhole(const QString& from, const QString& to, bool failIfExists, bool withOwner)
{
    // Non-blocking, so that a FIFO in place of the file cannot hang the copy.
    TFileHandle source(::open(Native(from).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!source.IsValid())
        return ErrnoCode();
    // The status is taken from the open descriptor, not the path, so the type, mode and times
    // belong to the very file whose content is read.
    struct stat status {};
    if (::fstat(source.Get(), &status) != 0)
        return ErrnoCode();
    // Folders, devices and FIFOs are refused here, before a temporary file is made.
    if (!S_ISREG(status.st_mode))
        return Done(ERROR_ACCESS_DENIED);
    // This early test only saves a useless copy. The binding one is in CommitAs, which gives the
    // same code if the target appears while the content is being copied.
    struct stat existing {};
    if (failIfExists && Lstat(to, existing))
        return Done(ERROR_FILE_EXISTS);
    TTemporaryFile temporary(to);
    if (temporary.Error())
        return Done(temporary.Error());
    // On an early return the temporary's destructor removes the partial copy.
    if (const int error = CopyContents(source.Get(), temporary.Fd()))
        return error;
    // Attributes are set before the rename so that the target appears complete under its name, and
    // because CommitAs closes the descriptor they are set through.
    ApplyAttributes(source.Get(), temporary.Fd(), status, withOwner);
    return temporary.CommitAs(to, failIfExists);
}

// Replaces whatever file has the name; a link there is itself replaced, not the file it points to.
// The folder must exist, so CreateShellShortcut makes it first.
int WriteWhole(const QString& fileName, const QByteArray& contents)
{
    TTemporaryFile temporary(fileName);
    if (temporary.Error())
        return Done(temporary.Error());
    if (const int error = WriteAll(temporary.Fd(), contents.constData(), contents.size()))
        return error;
    return temporary.CommitAs(fileName, false);
}

// Gives the link's stored text, neither resolved nor tested, or nullopt when the path is missing
// or is no link.
std::optional<QByteArray> ReadLink(const QString& path)
{
    std::vector<char> buffer(PATH_MAX + 1);
    // readlink adds no terminating zero, so the returned length alone tells where the text ends.
    const ssize_t length = ::readlink(Native(path).constData(), buffer.data(), buffer.size() - 1);
    if (length < 0)
        return std::nullopt;
    return QByteArray(buffer.data(), length);
}

/// Moves a file to another file system: copied whole, then the original deleted; when the
/// original cannot go, the copy goes again, so the move happens whole or not at all.
int MoveAcrossFileSystems(const QString& from, const QString& to, bool replace, const struct stat& status)
{
    // A symbolic link is made anew at the target instead of copying the file it points to.
    if (const int error = S_ISLNK(status.st_mode) ? TFile::CopyLink(from, to, !replace) : CopyWhole(from, to, !replace, true))
        return error;
    if (::unlink(Native(from).constData()) != 0) {
        // The code is fetched before the copy is unlinked, since that call may overwrite errno.
        const int error = ErrnoCode();
        ::unlink(Native(to).constData());
        return Done(error);
    }
    return Done(ERROR_SUCCESS);
}

// Moves without overwriting unless MOVEFILE_REPLACE_EXISTING is given. A link is moved itself, not
// its target.
int MoveItem(const QString& from, const QString& to, int flags)
{
    if (flags & MOVEFILE_DELAY_UNTIL_REBOOT)
        return Done(ERROR_NOT_SUPPORTED);
    const bool replace = flags & MOVEFILE_REPLACE_EXISTING;
    // Flags of 0 also permit a copy to another file system, but MOVEFILE_REPLACE_EXISTING alone
    // does not: there MOVEFILE_COPY_ALLOWED must be added.
    const bool copyAllowed = flags == 0 || (flags & MOVEFILE_COPY_ALLOWED);
    struct stat status {};
    if (!Lstat(from, status))
        return ErrnoCode();
    const QByteArray source = Native(from);
    const QByteArray target = Native(to);
    const int rc = replace ? (::rename(source.constData(), target.constData()) == 0 ? 0 : errno)
                           : RenameNoReplace(source, target, S_ISDIR(status.st_mode));
    // EXDEV means two different file systems. Only single files and links are carried across; a
    // folder is refused even when copying is allowed.
    if (rc == EXDEV) {
        if (S_ISDIR(status.st_mode) || !copyAllowed)
            return Done(ERROR_NOT_SAME_DEVICE);
        return MoveAcrossFileSystems(from, to, replace, status);
    }
    // A taken name gives ERROR_ALREADY_EXISTS here, while a move that had to copy reports
    // ERROR_FILE_EXISTS through CommitAs or CopyLink. Callers that test for a taken name must know
    // both.
    if (rc == EEXIST)
        return Done(ERROR_ALREADY_EXISTS);
    errno = rc;
    return rc == 0 ? Done(ERROR_SUCCESS) : ErrnoCode();
}

/// A value of a desktop entry with the escapes its format asks for.
QString DesktopEntryValue(const QString& value)
{
    QString escaped = value;
    // Backslashes go first; otherwise the ones added for line breaks and tabs below would be
    // doubled as well.
    escaped.replace(u'\\', QStringLiteral("\\\\"));
    escaped.replace(u'\n', QStringLiteral("\\n"));
    escaped.replace(u'\r', QStringLiteral("\\r"));
    escaped.replace(u'\t', QStringLiteral("\\t"));
    return escaped;
}

QByteArray DesktopLinkEntry(const QString& name, const QString& destination, const QString& description)
{
    QString entry = QStringLiteral("[Desktop Entry]\nType=Link\nName=") + DesktopEntryValue(name) + u'\n';
    if (!description.isEmpty())
        entry += QStringLiteral("Comment=") + DesktopEntryValue(description) + u'\n';
    // The path is made absolute because a file URL has no folder to start from. Full encoding
    // turns a space into %20 and a line break into %0A, so the value needs no DesktopEntryValue.
    entry += QStringLiteral("URL=") + QUrl::fromLocalFile(Absolute(destination)).toString(QUrl::FullyEncoded) + u'\n';
    return entry.toUtf8();
}

/// The local target of a ".desktop" file of Type=Link; empty for any other file.
QString DesktopLinkTarget(const QString& fileName)
{
    if (!fileName.endsWith(ShortcutExtension, Qt::CaseInsensitive))
        return {};
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Keys count only inside the [Desktop Entry] group; any other group header switches inEntry
    // off. The verdict falls after the loop, so Type and URL may come in either order, and the
    // last URL wins.
    bool inEntry = false;
    bool isLink = false;
    QString url;
    for (const QByteArray& rawLine : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.startsWith(u'['))
            inEntry = line == u"[Desktop Entry]";
        else if (inEntry && line == u"Type=Link")
            isLink = true;
        else if (inEntry && line.startsWith(u"URL="))
            url = line.mid(4);
    }
    if (!isLink || url.isEmpty())
        return {};
    const QUrl target(url);
    // A URL that is not a local file URL comes back as its text, so a plain path after "URL=" is
    // returned unchanged.
    return target.isLocalFile() ? target.toLocalFile() : url;
}

TQevFileTime FileTimeOf(const statx_timestamp& time)
{
    return TQevFileTime::FromTimespec({time_t(time.tv_sec), long(time.tv_nsec)});
}

// Accepts a user name or a number in decimal digits. The name is looked up first, so a user who is
// really called "1000" wins over the user id 1000.
std::optional<uid_t> UidOf(const QString& owner)
{
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    // An unknown name is no error to getpwnam_r: it returns 0 and leaves found null, so both must
    // be tested.
    if (::getpwnam_r(owner.toLocal8Bit().constData(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->pw_uid;
    bool ok = false;
    const uint uid = owner.toUInt(&ok);
    return ok ? std::optional<uid_t>(uid_t(uid)) : std::nullopt;
}

// Puts the index before the extension: "report.txt" with index 2 becomes "report.bak2.txt", and
// "notes" with 0 becomes "notes.bak0".
QString BackupName(const QString& fileName, int index)
{
    const QString extension = ExtractFileExt(fileName);
    return fileName.left(fileName.size() - extension.size()) + QStringLiteral(".bak") + QString::number(index)
        + extension;
}

// Does not follow links, so a dangling link counts as an entry. TFile::Exists differs: it follows
// links and leaves out folders.
bool EntryExists(const QString& path)
{
    struct stat status {};
    return Lstat(path, status);
}
// Leaves a text file beside the old place, "a.doc.txt" for "a.doc", telling where the file went.
// Its result is ignored, since MoveEx reports the failed link instead.
void WriteMoveNote(const QString& fileName, const QString& newFileName)
{
    const QString note = Format(QStringLiteral("The file \"%s\" has been moved by %s to \"%s\""),
                                {ExtractFileName(fileName), Application().Title(), Absolute(newFileName)});
    WriteTextFileUTF8(fileName + QStringLiteral(".txt"), note);
}

} // namespace

// The file held so far is closed before the new one is taken over. Releasing other leaves just one
// owner, and the self-test keeps a handle from closing its own file.
TFileHandle& TFileHandle::operator=(TFileHandle&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.Release();
    }
    return *this;
}

// An error from close is lost here; CommitAs calls close itself and can therefore report it.
TFileHandle::~TFileHandle()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// Gives up ownership: from here on the caller must close the descriptor.
int TFileHandle::Release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

// TFile

bool TFile::Exists(const QString& fileName)
{
    // A link counts by what it points to, so a dangling link or a link to a folder gives false.
    // Anything else that is not a folder, even a device, gives true.
    struct stat status {};
    return Stat(fileName, status) && !S_ISDIR(status.st_mode);
}

TFileHandle TFile::CreateFile(const QString& fileName, int flags, unsigned mode)
{
    TFileHandle handle;
    CreateFile(fileName, flags, mode, handle);
    return handle;
}

int TFile::CreateFile(const QString& fileName, int flags, unsigned mode, TFileHandle& handle)
{
    // O_CLOEXEC keeps started programs from inheriting the descriptor. The assignment also closes
    // a file that handle held before, even when the new open fails. The mode matters only when
    // flags contain O_CREAT.
    handle = TFileHandle(::open(Native(fileName).constData(), flags | O_CLOEXEC, mode_t(mode)));
    return handle.IsValid() ? Done(ERROR_SUCCESS) : ErrnoCode();
}

int TFile::Delete(const QString& fileName, bool force)
{
    int ignored = 0;
    return DeleteEx(fileName, force, false, ignored);
}

// Tries a plain unlink first; with force it then takes off the read-only state and, if that is not
// enough, opens up the modes through Capture. The count is set to 0 at the start, so it holds on
// every failure too.
int TFile::DeleteEx(const QString& fileName, bool force, bool deleteEmptyFolders, int& deletedFoldersCount)
{
    deletedFoldersCount = 0;
    const auto unlinkFile = [&] { return Checked(::unlink(Native(fileName).constData())); };
    int result = unlinkFile();
    if (result != ERROR_SUCCESS && force) {
        // The second try is made only when the mode really changed; repeating the same call would
        // bring the same error.
        if (RemoveReadOnlyAttribute(fileName))
            result = unlinkFile();
        if (result != ERROR_SUCCESS) {
            // kept is made before Capture changes any mode and lives until the last unlink is
            // done. Unlinking depends on write access to the folder, which Capture sets along with
            // the file's own mode.
            const TKeptModes kept(fileName);
            if (Capture(fileName))
                result = unlinkFile();
        }
    }
    // Parent folders are looked at only after the file is gone, since until then its folder is not
    // empty.
    if (result == ERROR_SUCCESS && deleteEmptyFolders)
        deletedFoldersCount = RemoveEmptyFolders(ParentOf(fileName), true).Removed;
    return Done(result);
}

bool TFile::DeleteAfterReboot(const QString& /*fileName*/)
{
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
}

// The result tells whether the item was deleted in one way or another. Without allowUndo the item
// is deleted for good, not moved to the trash.
bool TFile::DeleteToRecycleBin(const QString& fullPath, bool allowUndo, bool removeFromDiskIfFailed)
{
    // A drive's root cannot go itself, so after a confirmation its entries are deleted one by one.
    if (TDrive::IsRoot(fullPath)) {
        if (!ConfirmDriveDeletion(fullPath))
            return false;
        bool all = true;
        // The call stands before "&& all" so that it runs for every entry; the other way round,
        // the first failure would skip the rest.
        for (const QString& name : EntryNames(fullPath).value_or(QStringList()))
            all = DeleteToRecycleBin(IncludeTrailingPathDelimiter(fullPath) + name, allowUndo,
                                     removeFromDiskIfFailed)
                && all;
        return all;
    }
    TFileOperationFlags flags{TFileOperationFlag::fofSilent};
    if (allowUndo)
        flags.Include(TFileOperationFlag::fofDeleteToRecycleBin);
    bool deleted = TFileOperation::Execute(fullPath, {}, TFileOperationType::foDelete, flags, {}, {}, nullptr)
        == ERROR_SUCCESS;
    // What counts is whether the entry is still on the disk, not what the operation returned. This
    // second attempt bypasses the trash and uses force.
    if (removeFromDiskIfFailed && EntryExists(fullPath))
        deleted = (IsRealFolder(fullPath) ? TDirectory::Delete(fullPath, true) : Delete(fullPath, true))
            == ERROR_SUCCESS;
    return deleted;
}

int TFile::MoveToTrash(const QString& path)
{
    if (!EntryExists(path))
        return Done(ERROR_FILE_NOT_FOUND);
    QString moved;
    if (!QFile::moveToTrash(path, &moved))
        return Done(ERROR_ACCESS_DENIED);
    const QString inTrash = Absolute(moved);
    // Qt 6.4 moves the file into "files" below the working folder when it cannot make
    // the trash folder: such a file goes back, and the trash refused it.
    const QString trashFiles = ParentOf(ParentOf(inTrash));
    // Three layouts are accepted: ".../Trash/files/a", ".../.Trash-1000/files/a" and
    // ".../.Trash/1000/files/a". For the last, trashFiles ends in "1000", so the name of its
    // parent is tested as well.
    const QString trashName = ExtractFileName(trashFiles);
    if (ExtractFileName(ParentOf(inTrash)) == QStringLiteral("files")
        && (trashName == QStringLiteral("Trash") || trashName.startsWith(QStringLiteral(".Trash"))
            || ExtractFileName(ParentOf(trashFiles)) == QStringLiteral(".Trash")))
        return Done(ERROR_SUCCESS);
    ::rename(Native(inTrash).constData(), Native(path).constData());
    // The record written beside the trashed file goes too, or it would describe a file that is no
    // longer there.
    QFile::remove(ParentOf(ParentOf(inTrash)) + QStringLiteral("/info/") + ExtractFileName(inTrash)
                  + QStringLiteral(".trashinfo"));
    return Done(ERROR_ACCESS_DENIED);
}

// Empty names raise an exception; all other failures come back as codes. Mode and times are copied
// either way; preservePermissions adds owner, group and access list.
int TFile::Copy(const QString& fromFile, const QString& toFile, bool failIfExists, bool preservePermissions)
{
    if (fromFile.isEmpty() || toFile.isEmpty())
        throw EInvalidPathException(QStringLiteral("The parameters pFromFile and pToFile may not be empty."));
    return CopyWhole(fromFile, toFile, failIfExists, preservePermissions);
}

// The stored text is copied as it is, so a relative link that is copied into another folder points
// relative to that folder.
int TFile::CopyLink(const QString& fromLink, const QString& toLink, bool failIfExists)
{
    const auto target = ReadLink(fromLink);
    if (!target)
        return ErrnoCode();
    struct stat existing {};
    // symlink never replaces an existing name, so the old entry has to go first. Unlink cannot
    // remove a folder; symlink then fails and its error is returned.
    if (Lstat(toLink, existing)) {
        if (failIfExists)
            return Done(ERROR_FILE_EXISTS);
        ::unlink(Native(toLink).constData());
    }
    if (::symlink(target->constData(), Native(toLink).constData()) != 0)
        return ErrnoCode();
    return Done(ERROR_SUCCESS);
}

// Never replaces an existing target, makes the target's folder when needed and, with flags of 0,
// may copy to another file system.
int TFile::Move(const QString& fileName, const QString& newFileName)
{
    int ignored = 0;
    return MoveEx(fileName, newFileName, false, true, ignored, false, TLinkType::ltNone, false, false, 0);
}

int TFile::Rename(const QString& fileName, const QString& newFileName)
{
    return Move(fileName, newFileName);
}

// Order matters: owner read, folder made, item moved, owner set, then either a link left at the
// old name or the emptied folders removed.
int TFile::MoveEx(const QString& fileName, const QString& newFileName, bool forceAccessToDestinationFolder,
                  bool forceDestinationFolder, int& deletedFolderCount, bool deleteEmptyFolders,
                  TLinkType createLinkType, bool preservePermissions, bool preserveCreationDate, int flags)
{
    if (fileName.isEmpty() || newFileName.isEmpty())
        throw EInvalidPathException(QStringLiteral("The parameters aFileName and NewFileName may not be empty."));
    deletedFolderCount = 0;
    struct stat original {};
    // The owner must be read before the move, since the old name is gone afterwards.
    const bool restoreOwner = preservePermissions && Lstat(fileName, original);
    if (forceDestinationFolder)
        TDirectory::Force(ParentOf(newFileName), {});
    int result = MoveItem(fileName, newFileName, flags);
    // Only a refused access is worth a second try with wider modes on the target's folder; other
    // errors would stay the same.
    if (result == ERROR_ACCESS_DENIED && forceAccessToDestinationFolder) {
        const TKeptModes kept(ParentOf(newFileName));
        if (Capture(ParentOf(newFileName)))
            result = MoveItem(fileName, newFileName, flags);
    }
    if (result != ERROR_SUCCESS)
        return Done(result);
    // Needed where the move did not carry the owner along; lchown changes a link itself and not
    // the file behind it.
    if (restoreOwner)
        ::lchown(Native(newFileName).constData(), original.st_uid, original.st_gid);
    // A failed link does not undo the move: the link's error is returned although the file is
    // already at its new place, and a note takes the link's place. With a link asked for, empty
    // folders are not looked for, as the link lies in the old folder.
    if (createLinkType != TLinkType::ltNone) {
        result = CreateLink(fileName, newFileName, preserveCreationDate, createLinkType);
        if (result != ERROR_SUCCESS)
            WriteMoveNote(fileName, newFileName);
    } else if (deleteEmptyFolders) {
        deletedFolderCount = RemoveEmptyFolders(ParentOf(fileName), true).Removed;
    }
    return Done(result);
}

int TFile::CreateHardLink(const QString& linkFileName, const QString& destinationFileName)
{
    // link takes the existing file first and the new name second, the reverse of this method's
    // parameters. It fails on a taken name and across file systems.
    return Checked(::link(Native(destinationFileName).constData(), Native(linkFileName).constData()));
}

int TFile::CreateSymbolicLink(const QString& linkFileName, const QString& destinationFileName,
                              bool /*linkTargetIsDirectory: one kind of link here*/)
{
    // The destination is stored as text and need not exist; a relative one is read from the link's
    // folder.
    return Checked(::symlink(Native(destinationFileName).constData(), Native(linkFileName).constData()));
}

int TFile::CreateShellShortcut(const QString& shortCutFileName, const QString& destinationFileName,
                               const QString& description, int /*showCmd*/, const QString& /*arguments*/)
{
    const QString fileName = EnsureFileExtension(shortCutFileName, ShortcutExtension);
    TDirectory::Force(ParentOf(fileName), {});
    const QString name = ExtractFileName(fileName).chopped(ShortcutExtension.size());
    return WriteWhole(fileName, DesktopLinkEntry(name, destinationFileName, description));
}

int TFile::CreateLink(const QString& linkFileName, const QString& destinationFileName, bool preserveTimeStamps,
                      TLinkType linkType)
{
    // A relative target would be read from the link's folder, not from ours.
    const QString target = Absolute(destinationFileName);
    // The same name that CreateShellShortcut works out for itself, needed below to set the times
    // on the file really made.
    const QString shortcutName = EnsureFileExtension(linkFileName, ShortcutExtension);
    QString madeLink = linkFileName;
    int result = ERROR_SUCCESS;
    switch (linkType) {
    case TLinkType::ltHardLink:
        result = CreateHardLink(linkFileName, target);
        break;
    case TLinkType::ltSymbolicLink:
        result = CreateSymbolicLink(linkFileName, target, IsRealFolder(target));
        break;
    case TLinkType::ltShortCut:
        result = CreateShellShortcut(linkFileName, target, {}, SW_SHOWNORMAL, {});
        madeLink = shortcutName;
        break;
    case TLinkType::ltAuto:
        result = CreateHardLink(linkFileName, target);
        if (result != ERROR_SUCCESS)
            result = CreateSymbolicLink(linkFileName, target, IsRealFolder(target));
        if (result != ERROR_SUCCESS) {
            result = CreateShellShortcut(linkFileName, target, {}, SW_SHOWNORMAL, {});
            madeLink = shortcutName;
        }
        break;
    // ltNone ends here as well, so callers must test for it first, as MoveEx does.
    default:
        throw EUnknownEnumException(QStringLiteral("TLinkType"), int(linkType));
    }
    struct stat original {};
    if (result == ERROR_SUCCESS && preserveTimeStamps && Stat(target, original)) {
        // The times are read from the target and set on the link itself; without
        // AT_SYMLINK_NOFOLLOW they would be written back to the target. A hard link shares them
        // with its target anyway.
        const timespec times[2] = {original.st_atim, original.st_mtim};
        ::utimensat(AT_FDCWD, Native(madeLink).constData(), times, AT_SYMLINK_NOFOLLOW);
    }
    return Done(result);
}

// Follows one step only: a link to a link gives the second link's path. Empty means that the path
// is no link.
QString TFile::GetJunctionPointDestination(const QString& source, bool includeShellLinks)
{
    if (const auto target = ReadLink(source)) {
        const QString text = QFile::decodeName(*target);
        // A relative target counts from the link's own folder: "../c" in the link "/a/b/l" gives
        // "/a/c". An absolute one stays as it is.
        return QDir::cleanPath(QDir(ExtractFileDir(Absolute(source))).absoluteFilePath(text));
    }
    return includeShellLinks ? DesktopLinkTarget(source) : QString();
}

QString TFile::GetDFSLinkDestination(const QString& /*source*/)
{
    return {};
}

qint64 TFile::GetSize(const QString& fullPath, bool raiseExceptionOnError)
{
    struct stat status {};
    // Follows links and gives 0 for a folder. Without raiseExceptionOnError a missing file gives 0
    // too, just like an empty one.
    if (Stat(fullPath, status))
        return S_ISDIR(status.st_mode) ? 0 : qint64(status.st_size);
    const int error = ErrnoCode();
    if (raiseExceptionOnError)
        throw EOSError::CreateFromErrorCode(error);
    return 0;
}

bool TFile::GetTime(const QString& fullPath, TQevFileTime& fileTime, TDateType fileTimeType)
{
    struct statx status {};
    // statx is used because plain stat knows no creation time. It follows links, so the times are
    // the target's.
    if (::statx(AT_FDCWD, Native(fullPath).constData(), 0, STATX_ATIME | STATX_MTIME | STATX_BTIME, &status) != 0) {
        ErrnoCode();
        return false;
    }
    switch (fileTimeType) {
    case TDateType::dtLastAccess:
        fileTime = FileTimeOf(status.stx_atime);
        return true;
    case TDateType::dtLastChange:
        fileTime = FileTimeOf(status.stx_mtime);
        return true;
    case TDateType::dtCreation:
        // Not every file system records a creation time; the mask tells whether the field was
        // filled. On false, fileTime keeps its old value.
        if (!(status.stx_mask & STATX_BTIME))
            return false;
        fileTime = FileTimeOf(status.stx_btime);
        return true;
    default:
        return false;
    }
}

bool TFile::SetTime(const QString& fileName, const TQevFileTime& fileTime, bool doRaiseOSError,
                    bool createIfNotExist, TDateTypes fileTimeTypes)
{
    if (createIfNotExist) {
        TDirectory::Force(ParentOf(fileName), {});
        // The returned handle is dropped and so closed at once. Without O_TRUNC an existing file
        // keeps its content.
        CreateFile(fileName, O_RDWR | O_CREAT, 0666);
    }
    const timespec time = fileTime.ToTimespec();
    // UTIME_OMIT leaves that time as it is. The creation time cannot be set, so a set with only
    // dtCreation changes nothing and still succeeds.
    const timespec omit {0, UTIME_OMIT};
    const timespec times[2] = {fileTimeTypes.Contains(TDateType::dtLastAccess) ? time : omit,
                               fileTimeTypes.Contains(TDateType::dtLastChange) ? time : omit};
    if (::utimensat(AT_FDCWD, Native(fileName).constData(), times, 0) == 0)
        return true;
    const int error = ErrnoCode();
    if (doRaiseOSError)
        throw EOSError::CreateFromErrorCode(error);
    return false;
}

bool TFile::Touch(const QString& filePath, bool lastAccessOnly)
{
    const qint64 milliseconds = Clock::Now().toMSecsSinceEpoch();
    // Splits milliseconds into seconds and nanoseconds: 5234 gives 5 s and 234,000,000 ns.
    const timespec now {time_t(milliseconds / 1000), long(milliseconds % 1000 * 1'000'000)};
    const TDateTypes types = lastAccessOnly ? TDateTypes{TDateType::dtLastAccess}
                                            : TDateTypes{TDateType::dtLastAccess, TDateType::dtLastChange};
    // A missing file is created, with its folder; failures give false and no exception.
    return SetTime(filePath, TQevFileTime::FromTimespec(now), false, true, types);
}

TDateTime TFile::CompilationDate(const QString& fileName)
{
    struct stat status {};
    if (!Stat(fileName, status))
        return TDateTime(0);
    // The answer is the file's last modification time, cut to whole milliseconds; a file that
    // cannot be read gives date 0.
    const qint64 milliseconds = qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1'000'000;
    return TDateTime::FromQDateTime(QDateTime::fromMSecsSinceEpoch(milliseconds).toLocalTime());
}

bool TFile::AddAttribute(const QString& fileName, quint32 attribute)
{
    struct stat status {};
    // True means that the mode was changed: false also covers other attributes and a file that
    // nobody may write already.
    if (!(attribute & FILE_ATTRIBUTE_READONLY) || !Stat(fileName, status) || !(status.st_mode & 0222))
        return false;
    // Takes write permission from owner, group and others but keeps the rest, special bits
    // included: 0644 becomes 0444.
    return Checked(::chmod(Native(fileName).constData(), status.st_mode & 07555)) == ERROR_SUCCESS;
}

bool TFile::RemoveAttribute(const QString& fileName, quint32 attribute)
{
    struct stat status {};
    if (!(attribute & FILE_ATTRIBUTE_READONLY) || !Stat(fileName, status) || (status.st_mode & 0222))
        return false;
    // Only the owner gets write permission back: 0444 becomes 0644, also where the group could
    // write before. A file with any write bit left does not count as read-only and gives false.
    return Checked(::chmod(Native(fileName).constData(), (status.st_mode & 07777) | S_IWUSR)) == ERROR_SUCCESS;
}

bool TFile::RemoveReadOnlyAttribute(const QString& fileName)
{
    return RemoveAttribute(fileName, FILE_ATTRIBUTE_READONLY);
}

int TFile::Compress(const QString& /*fileName*/, bool /*decompress*/)
{
    return Done(ERROR_NOT_SUPPORTED);
}

int TFile::Compress(const QString& fileName, bool decompress, quint32& /*fileAttributes*/)
{
    return Compress(fileName, decompress);
}

int TFile::GetOwner(const QString& fileName, QString& owner)
{
    owner.clear();
    struct stat status {};
    // Lstat gives the owner of a link itself, in line with SetOwner, which changes the link too.
    if (!Lstat(fileName, status))
        return ErrnoCode();
    owner = UserNameOf(status.st_uid);
    return Done(ERROR_SUCCESS);
}

QString TFile::GetOwner(const QString& fileName)
{
    QString owner;
    const int error = GetOwner(fileName, owner);
    // On failure the error's message takes the place of the name; a caller that must tell them
    // apart uses the overload with a code.
    return error == ERROR_SUCCESS ? owner : SysErrorMessage(error);
}

bool TFile::SetOwner(const QString& filePath, const QString& owner)
{
    const auto uid = UidOf(owner);
    if (!uid)
        return Done(ERROR_INVALID_PARAMETER) == ERROR_SUCCESS;
    // A group of -1 tells lchown to leave the group alone.
    return Checked(::lchown(Native(filePath).constData(), *uid, gid_t(-1))) == ERROR_SUCCESS;
}

bool TFile::Capture(const QString& path)
{
    // Root needs no ownership to change modes; anyone else can open only what they own.
    const auto openToOwner = [](const QString& item, const struct stat& status, mode_t bits) {
        // This comes before the mode test, so an item of another user gives false even when its
        // mode is already wide enough.
        if (::geteuid() != 0 && status.st_uid != ::geteuid())
            return Done(ERROR_ACCESS_DENIED) == ERROR_SUCCESS;
        if ((status.st_mode & bits) == bits)
            return true;
        // Bits are only added: a folder with 0500 becomes 0700, while the rights of group and
        // others stay.
        return Checked(::chmod(Native(item).constData(), (status.st_mode & 07777) | bits)) == ERROR_SUCCESS;
    };
    struct stat item {};
    struct stat folder {};
    // Made absolute first, so that a bare file name has a parent folder as well.
    const QString parent = ParentOf(Absolute(path));
    if (!Lstat(path, item) || !Stat(parent, folder)) {
        ErrnoCode();
        return false;
    }
    // A link has no mode of its own; chmod would reach its target.
    const bool itemOpen = S_ISLNK(item.st_mode)
        || openToOwner(path, item, S_ISDIR(item.st_mode) ? S_IRWXU : S_IRUSR | S_IWUSR);
    // The item was tried first, and the folder is opened even if that failed; true needs both.
    return openToOwner(parent, folder, S_IRWXU) && itemOpen;
}

// Fills the free numbers from 0 upwards; once all are taken, the oldest backup goes and the newest
// gets the highest number.
int TFile::Backup(const QString& fileName, int numberOfBackups)
{
    if (!Exists(fileName))
        return Done(ERROR_FILE_NOT_FOUND);
    if (numberOfBackups <= 0)
        return Done(ERROR_SUCCESS);
    for (int index = 0; index < numberOfBackups; ++index) {
        // Any entry blocks a number, even a dangling link or a folder.
        if (!EntryExists(BackupName(fileName, index)))
            return Copy(fileName, BackupName(fileName, index), false, false);
    }
    // With three backups, number 0 is deleted, 1 becomes 0, 2 becomes 1, and the fresh copy
    // becomes 2.
    if (const int error = Delete(BackupName(fileName, 0), false))
        return error;
    // Upwards, so that each rename goes to a number just freed; downwards it would overwrite
    // backups still to be moved.
    for (int index = 1; index < numberOfBackups; ++index) {
        const int error = Checked(::rename(Native(BackupName(fileName, index)).constData(),
                                           Native(BackupName(fileName, index - 1)).constData()));
        if (error != ERROR_SUCCESS)
            return error;
    }
    return Copy(fileName, BackupName(fileName, numberOfBackups - 1), false, false);
}

bool TFile::StartsWith(const QString& fileName, const QString& startsWith, bool caseSensitive)
{
    if (!Exists(fileName))
        return false;
    try {
        // Only the first line is read, without its line end, so a text that spans lines never
        // matches. An empty text matches any readable file.
        return ReadTextFile(fileName, false, 1).startsWith(startsWith,
                                                           caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
    } catch (const EStreamError&) {
        // A file that exists but cannot be read counts as no match.
        return false;
    }
}

// Judges by permissions alone and deletes nothing. The file's own mode plays no part, since
// removing a name is a change to its folder.
int TFile::TestForDeletion(const QString& fileName)
{
    struct stat item {};
    struct stat folder {};
    const QString parent = ParentOf(Absolute(fileName));
    if (!Lstat(fileName, item) || !Stat(parent, folder))
        return ErrnoCode();
    // AT_EACCESS tests with the effective user, the one a later unlink would run as; plain access
    // rules use the real one.
    if (::faccessat(AT_FDCWD, Native(parent).constData(), W_OK | X_OK, AT_EACCESS) != 0)
        return ErrnoCode();
    const uid_t self = ::geteuid();
    const bool sticky = folder.st_mode & S_ISVTX;
    // In a sticky folder such as /tmp, write access is not enough: only root and the owner of the
    // file or of the folder may remove an entry.
    if (sticky && self != 0 && item.st_uid != self && folder.st_uid != self)
        return Done(ERROR_ACCESS_DENIED);
    return Done(ERROR_SUCCESS);
}

int TFile::IsWriteable(const QString& fileName)
{
    // Non-blocking, so that a FIFO cannot hang the test.
    TFileHandle handle;
    // Without O_CREAT and O_TRUNC the test neither makes nor empties a file; a missing one gives
    // an error. The handle closes on return.
    return CreateFile(fileName, O_WRONLY | O_NONBLOCK, 0, handle);
}

void TFile::SetRunAsFlag(const QString& /*linkFileName*/)
{
}

bool TFile::IsReparsePoint(const QString& path)
{
    return IsLink(path);
}

// Gives the number of names the file has, or 1 when it cannot be read. size is left untouched.
int TFile::GetHardLinksAndAlternateDataStreams(const QString& fileName, qint64& /*size*/, bool& adsIncluded)
{
    adsIncluded = false;
    struct stat status {};
    return Stat(fileName, status) ? int(status.st_nlink) : 1;
}
