/*
 * Creates, lists, counts and removes folders, reporting Windows error codes. Creation climbs to
 * the nearest existing ancestor and then makes the missing folders from the top down. Removal
 * empties a folder depth first and ends in one rmdir, which succeeds only on an empty folder, so
 * entries left behind surface as the error of that last step. Forced variants try the plain call
 * first and change attributes or take ownership only after it fails. No state is kept between
 * calls; counts travel back through reference parameters.
 */
#include "framework/Qev.FileUtils.h"

#include "framework/Qev.FileUtils_p.h"
#include "framework/Qev.Security.h"
#include "framework/Qev.UI.ProgressBar.h"
#include "platform/rtl/ErrorCodes.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileName.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>

using namespace FileUtilsParts;

namespace {

// Files of a folder come before those of its subfolders, each group sorted by name. With fullPath
// off only bare names are added, so equal names from different subfolders appear more than once.
void CollectFiles(const QString& folder, const QString& mask, bool fullPath, bool recursive, QStringList& list)
{
    const QDir dir(folder);
    const QDir::Filters hidden = QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    for (const QFileInfo& file : dir.entryInfoList({mask}, QDir::Files | hidden, QDir::Name))
        list << (fullPath ? file.filePath() : file.fileName());
    if (!recursive)
        return;
    // NoSymLinks keeps the recursion out of linked folders, where a link to a parent would lead it
    // round in circles.
    for (const QFileInfo& sub : dir.entryInfoList(QDir::Dirs | QDir::NoSymLinks | hidden, QDir::Name))
        CollectFiles(sub.filePath(), mask, fullPath, recursive, list);
}

/// "*.*" means every file to the design, also one without a dot.
QString QtMask(const QString& mask)
{
    return mask == u"*.*" ? QStringLiteral("*") : mask;
}

int MakeFolder(const QString& folder, mode_t mode, bool exactMode)
{
    if (::mkdir(Native(folder).constData(), mode) != 0) {
        // Another process may create the folder between the caller's existence test and this
        // mkdir; that counts as success.
        if (errno == EEXIST && TDirectory::Exists(folder))
            return Done(ERROR_SUCCESS);
        return errno == EEXIST ? Done(ERROR_ALREADY_EXISTS) : ErrnoCode();
    }
    // mkdir applies the umask, chmod does not: a template mode of 0775 under umask 022 would
    // otherwise end up as 0755.
    if (exactMode)
        ::chmod(Native(folder).constData(), mode);
    return Done(ERROR_SUCCESS);
}

/// Makes Folder and its missing parents; each new one gets the template's mode and access
/// lists when a template is given.
int ForceFolder(const QString& folder, mode_t mode, const QString& templateFolder)
{
    if (TDirectory::Exists(folder))
        return Done(ERROR_SUCCESS);
    const QString parent = ParentOf(folder);
    // The top of the path has no parent to make, which ends the recursion.
    if (parent == folder || parent.isEmpty())
        return Done(ERROR_SUCCESS);
    // Parents first: for /a/b/c with only /a present, the inner call makes /a/b before this one
    // makes c.
    if (const int error = ForceFolder(parent, mode, templateFolder))
        return error;
    const bool exactMode = !templateFolder.isEmpty();
    int result = MakeFolder(folder, mode, exactMode);
    // mkdir needs write permission on the parent, so that is the folder captured before the single
    // retry.
    if (result == ERROR_ACCESS_DENIED) {
        const TKeptModes kept(parent);
        if (TFile::Capture(parent))
            result = MakeFolder(folder, mode, exactMode);
    }
    if (result == ERROR_SUCCESS && exactMode)
        CopyFolderAccessLists(templateFolder, folder);
    return result;
}

// Up to three attempts: as is, without the read-only attribute, and after Capture. RemoveDirEx
// resets the count on entry, so failed attempts add nothing to it.
int RemoveFolderForced(const QString& folder, bool deleteEmptyFolders, int& deletedFoldersCount)
{
    int result = TDirectory::RemoveDirEx(folder, deleteEmptyFolders, deletedFoldersCount);
    if (result != ERROR_SUCCESS && TFile::RemoveReadOnlyAttribute(folder))
        result = TDirectory::RemoveDirEx(folder, deleteEmptyFolders, deletedFoldersCount);
    if (result != ERROR_SUCCESS) {
        const TKeptModes kept(folder);
        if (TFile::Capture(folder))
            result = TDirectory::RemoveDirEx(folder, deleteEmptyFolders, deletedFoldersCount);
    }
    return result;
}

} // namespace

bool TDirectory::Exists(const QString& folderName)
{
    struct stat status {};
    return Stat(folderName, status) && S_ISDIR(status.st_mode);
}

int TDirectory::Force(const QString& folderName, const QString& templateFolder)
{
    if (folderName.isEmpty())
        return Done(ERROR_SUCCESS);
    struct stat model {};
    // A template that is missing or not a folder is treated as none, giving 0777 less the umask.
    // The mask 07777 strips the file type bits: 040755 becomes 0755.
    const bool withTemplate = !templateFolder.isEmpty() && Stat(templateFolder, model) && S_ISDIR(model.st_mode);
    return ForceFolder(Absolute(folderName), withTemplate ? model.st_mode & 07777 : 0777,
                       withTemplate ? templateFolder : QString());
}

bool TDirectory::Force(const QString& folderName)
{
    Force(folderName, {});
    // The code from the other overload is not enough here, since it also reports success for an
    // empty name.
    return Exists(folderName);
}

std::unique_ptr<QStringList> TDirectory::GetFiles(const QString& path, bool fullPath, bool recursive)
{
    auto list = std::make_unique<QStringList>();
    if (Exists(path))
        CollectFiles(ExcludeTrailingPathDelimiter(path), QStringLiteral("*"), fullPath, recursive, *list);
    else
        CollectFiles(ExtractFileDir(path), QtMask(ExtractFileName(path)), fullPath, recursive, *list);
    return list;
}

std::unique_ptr<QStringList> TDirectory::GetFolders(const QString& path, bool fullPath)
{
    auto list = std::make_unique<QStringList>();
    const QDir dir(ExcludeTrailingPathDelimiter(path));
    // Links to folders are listed here too, unlike in the recursion of GetFiles.
    for (const QFileInfo& sub : dir.entryInfoList(QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                  QDir::Name))
        *list << (fullPath ? sub.filePath() : sub.fileName());
    return list;
}

int TDirectory::GetFileCount(const QString& path, bool includeFolders)
{
    namespace fs = std::filesystem;
    std::error_code error;
    int count = 0;
    fs::recursive_directory_iterator it(Native(path).toStdString(), fs::directory_options::skip_permission_denied,
                                        error);
    // An error ends the walk and the count so far is returned, 0 if the folder could not be
    // opened. Links count as files, even those to folders, and are not entered.
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const bool isFolder = !it->is_symlink() && it->is_directory();
        if (!isFolder || includeFolders)
            ++count;
    }
    return count;
}

int TDirectory::Delete(const QString& folderName, bool force)
{
    int ignored = 0;
    return DeleteEx(folderName, force, false, ignored, nullptr);
}

int TDirectory::DeleteEx(const QString& folderName, bool force, bool deleteEmptyFolders, int& deletedFoldersCount,
                         IQevProgressControl* progressDialog)
{
    deletedFoldersCount = 0;
    const bool isRoot = TDrive::IsRoot(folderName);
    if (isRoot && !ConfirmDriveDeletion(folderName))
        return Done(ERROR_CANCELLED);
    // Must come before the listing, or the contents of the link's target would be deleted instead
    // of the link.
    if (IsLink(folderName))
        return TFile::DeleteEx(folderName, force, deleteEmptyFolders, deletedFoldersCount);
    const auto names = EntryNames(folderName);
    if (!names)
        return Done(ERROR_PATH_NOT_FOUND);
    const auto cancelled = [progressDialog] { return progressDialog && progressDialog->IsCancelled(); };
    // Emptied folders are removed once, at the end: removing them from inside the walk
    // would take away the very folder this call is about to remove.
    int ignored = 0;
    for (const QString& name : *names) {
        if (cancelled())
            break;
        const QString entry = IncludeTrailingPathDelimiter(folderName) + name;
        if (IsRealFolder(entry)) {
            // The nested result is dropped: a subfolder that stays makes the rmdir of this folder
            // fail later. The nested call repeats the root test, so a mount point further down is
            // asked about as well.
            DeleteEx(entry, force, false, ignored, progressDialog);
            continue;
        }
        const int result = TFile::DeleteEx(entry, force, false, ignored);
        if (progressDialog)
            progressDialog->StepIt();
        // Without force a failed file is passed over and the remaining entries are still tried.
        if (force && result != ERROR_SUCCESS && result != ERROR_SUCCESS_REBOOT_REQUIRED)
            throw EOSError::CreateFromErrorCode(result);
    }
    // Asked again because the cancellation may have come during the last entry or inside a nested
    // call; the folder itself then stays.
    if (cancelled())
        return Done(ERROR_CANCELLED);
    if (isRoot)
        return Done(ERROR_SUCCESS);
    return force ? RemoveFolderForced(folderName, deleteEmptyFolders, deletedFoldersCount)
                 : RemoveDirEx(folderName, deleteEmptyFolders, deletedFoldersCount);
}

int TDirectory::DeleteIfEmpty(const QString& folderName, bool recursive)
{
    const FolderRemoval removal = RemoveEmptyFolders(folderName, recursive);
    return removal.Error != ERROR_SUCCESS ? Done(removal.Error) : removal.Removed;
}

int TDirectory::RemoveDir(const QString& folderName)
{
    return Checked(::rmdir(Native(ExcludeTrailingPathDelimiter(folderName)).constData()));
}

int TDirectory::RemoveDirEx(const QString& folderName, bool deleteEmptyFolders, int& deletedFolderCount)
{
    deletedFolderCount = 0;
    if (const int error = RemoveDir(folderName))
        return error;
    deletedFolderCount = 1;
    // Only the count of the parents is used, since the requested folder is already gone: two
    // emptied parents give 3.
    if (deleteEmptyFolders)
        deletedFolderCount += RemoveEmptyFolders(ParentOf(folderName), true).Removed;
    return Done(ERROR_SUCCESS);
}
