// The zip kind of the file-operation engine: files and folders are moved into an archive.
// Nothing is deleted before the archive is written and, read again, lists each file with
// its size; only the files that went into it are deleted. Links go in as links.

#include "framework/Qev.DateUtils.h"
#include "framework/Qev.FileUtils.h"
#include "framework/Qev.PathUtils.h"
#include "framework/Qev.ZipUtils.h"
#include "framework/shell/Qev.Enumerators.FileSystem.h"
#include "framework/shell/Qev.FileOperations_p.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/ErrorCodes.h"
#include "platform/rtl/FileName.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>

#include <zip.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace FileOperations;
using Flag = TFileOperationFlag;

namespace {

const QString Wildcard = QStringLiteral("/*");

std::function<void(int)> g_zipProgressObserver;

/// A file or a symbolic link; a link is stored as a link (its target as the entry's data),
/// never followed, as "zip -y" does, so nothing outside the zipped tree is read or deleted.
struct ZipItem
{
    QString Path;
    QString StoredName;
    qint64 Size = 0;
    mode_t Mode = 0;
    QByteArray LinkTarget;

    bool IsLink() const { return S_ISLNK(Mode); }
};

/// What libzip's callbacks reach while the archive is written.
struct WriteState
{
    TFileOperationRun& Run;
    bool Aborted = false;
};

void OnProgress(zip_t*, double progress, void* data)
{
    auto& state = *static_cast<WriteState*>(data);
    const int percent = int(std::lround(progress * 100));
    if (g_zipProgressObserver)
        g_zipProgressObserver(percent);
    if (state.Run.Progress) {
        bool abort = false;
        state.Run.Progress->ZipProgress(nullptr, percent, abort);
        state.Aborted = state.Aborted || abort;
    }
}

int OnCancel(zip_t*, void* data)
{
    auto& state = *static_cast<WriteState*>(data);
    state.Aborted = state.Aborted || (state.Run.Progress && state.Run.Progress->IsCancelled());
    return state.Aborted ? 1 : 0;
}

QString LibzipText(zip_t* archive)
{
    return QString::fromLocal8Bit(zip_strerror(archive));
}

void ShowZipError(TFileOperationRun& run, const QString& archiveName, const QString& reason)
{
    run.Prompt(Fmt("Error while moving files to zip file \"%s\"!", {archiveName}) + QStringLiteral("\r\n") + reason,
               TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
}

/// A name longer than Windows handles; false when the user says No.
bool MayCreateLongName(TFileOperationRun& run, const QString& archiveName)
{
    if (!run.Has(Flag::fofCheckLongPaths) || archiveName.size() < LongPathLimit || run.Has(Flag::fofNoConfirmations))
        return true;
    const TModalResult answer = AskAboutLongName(run, archiveName, Res("Create"));
    if (answer == mrYes || answer == mrYesToAll)
        return true;
    run.Result = ERROR_FILENAME_EXCED_RANGE;
    run.LogError(LongNameText(archiveName));
    return false;
}

void CollectFolder(const QString& folder, QStringList& paths)
{
    TFileSystemEnumerator entries(folder, {});
    while (entries.Next()) {
        if (entries.IsFolder() && !entries.IsLink())
            CollectFolder(entries.GetFullPath(), paths);
        else
            paths << entries.GetFullPath();
    }
}

/// Path as an item, by its own status (a link is not followed): 0, 2 for what vanished, or
/// 50 for what a zip cannot hold (a FIFO, a device, a socket).
int ReadItem(const QString& path, ZipItem& item)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat status {};
    if (::lstat(native.constData(), &status) != 0)
        return ERROR_FILE_NOT_FOUND;
    if (!S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode))
        return ERROR_NOT_SUPPORTED;
    item.Path = path;
    item.Size = status.st_size;
    item.Mode = status.st_mode;
    if (!item.IsLink())
        return ERROR_SUCCESS;
    // The link's own text, relative or absolute as it stands, not the resolved path.
    item.LinkTarget.resize(status.st_size);
    const ssize_t length = ::readlink(native.constData(), item.LinkTarget.data(), item.LinkTarget.size());
    return length == status.st_size ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

/// The files and links of the list with their stored names; a second item of a stored name
/// is a failure (183), since it would replace the first inside the archive.
QList<ZipItem> CollectItems(TFileOperationRun& run, const TQevFileOperationPathList& masks)
{
    QList<ZipItem> items;
    QSet<QString> storedNames;
    for (const QString& mask : masks.Strings()) {
        QStringList paths;
        if (mask.endsWith(Wildcard))
            CollectFolder(mask.chopped(Wildcard.size()), paths);
        else if (PathExists(mask))
            paths << mask;
        else {
            run.LogError(Fmt("A file \"%s\" does not exist!", {mask}));
            run.AddError(mask, ERROR_FILE_NOT_FOUND);
            run.Properties.IncInvalidFiles();
            run.Result = ERROR_FILE_NOT_FOUND;
        }
        for (const QString& path : paths) {
            ZipItem item;
            if (const int code = ReadItem(path, item); code != ERROR_SUCCESS) {
                run.RecordFailure(path, code);
                run.LogError(Quoted(path) + u' ' + SysErrorMessage(code));
                continue;
            }
            item.StoredName = run.Has(Flag::fofPreserveDirStructure) ? RemoveDriveFromPath(path) : ExtractFileName(path);
            if (storedNames.contains(item.StoredName)) {
                run.RecordFailure(path, ERROR_ALREADY_EXISTS);
                run.LogError(Quoted(path) + u' ' + SysErrorMessage(ERROR_ALREADY_EXISTS));
                continue;
            }
            storedNames.insert(item.StoredName);
            items.append(item);
        }
    }
    return items;
}

/// " (<date and time>)" before the extension of an entry that the new file would replace.
void RenameExistingEntry(zip_t* archive, const QString& storedName)
{
    const QByteArray name = storedName.toUtf8();
    const zip_int64_t index = zip_name_locate(archive, name.constData(), ZIP_FL_ENC_UTF_8);
    if (index < 0)
        return;
    const QString renamed =
        InsertBeforeFileExt(storedName, QStringLiteral(" (%1)").arg(TDateUtils::DateTimeToFileNameStr(Now())));
    zip_file_rename(archive, zip_uint64_t(index), renamed.toUtf8().constData(), ZIP_FL_ENC_UTF_8);
}

bool AddItem(zip_t* archive, const ZipItem& item, bool renameExisting)
{
    if (renameExisting)
        RenameExistingEntry(archive, item.StoredName);
    // The link's target stays alive in Item until the archive is closed.
    zip_source_t* source = item.IsLink()
        ? zip_source_buffer(archive, item.LinkTarget.constData(), zip_uint64_t(item.LinkTarget.size()), 0)
        : zip_source_file(archive, QFile::encodeName(item.Path).constData(), 0, -1);
    if (!source)
        return false;
    const zip_int64_t index =
        zip_file_add(archive, item.StoredName.toUtf8().constData(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        return false;
    }
    // The Unix mode in the upper half of the external attributes, as Info-ZIP keeps it.
    zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, zip_uint32_t(item.Mode) << 16);
    zip_set_file_compression(archive, zip_uint64_t(index), item.IsLink() ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    return true;
}

/// The items the written archive holds with their sizes.
QList<ZipItem> ItemsInArchive(const QString& archiveName, const QList<ZipItem>& items)
{
    QHash<QString, quint64> sizes;
    try {
        for (const TZipFileEntry& entry : ListZipFiles(archiveName))
            sizes.insert(entry.StoredName, entry.Size);
    } catch (const Exception&) {
        return {};
    }
    QList<ZipItem> stored;
    for (const ZipItem& item : items)
        if (sizes.contains(item.StoredName) && sizes.value(item.StoredName) == quint64(item.Size))
            stored.append(item);
    return stored;
}

/// Removes the folders below the zipped folders that became empty, deepest first.
void RemoveEmptiedFolders(TFileOperationRun& run, const TQevFileOperationPathList& masks, const QList<ZipItem>& deleted)
{
    QSet<QString> folders;
    for (const QString& mask : masks.Strings()) {
        if (!mask.endsWith(Wildcard))
            continue;
        const QString root = mask.chopped(Wildcard.size());
        for (const ZipItem& item : deleted)
            for (QString folder = ExtractFileDir(item.Path); folder.startsWith(root); folder = ExtractFileDir(folder)) {
                folders.insert(folder);
                if (folder == root)
                    break;
            }
    }
    QStringList ordered(folders.begin(), folders.end());
    std::sort(ordered.begin(), ordered.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& folder : ordered)
        if (CheckFolderContents(folder) == 0 && TDirectory::RemoveDir(folder) == ERROR_SUCCESS)
            run.Properties.IncDeletedFolders();
}

void DeleteZippedSources(TFileOperationRun& run, const TQevFileOperationPathList& masks, const QList<ZipItem>& items,
                         const QList<ZipItem>& stored)
{
    QSet<QString> storedPaths;
    for (const ZipItem& item : stored) {
        storedPaths.insert(item.Path);
        if (run.Log())
            run.Log()->LogSucceeded(item.Path);
        const int code = TFile::Delete(item.Path, false);
        if (code == ERROR_SUCCESS)
            run.Properties.IncAffectedFiles();
        else
            run.RecordFailure(item.Path, code);
    }
    for (const ZipItem& item : items)
        if (!storedPaths.contains(item.Path)) {
            run.RecordFailure(item.Path, ERROR_FILE_CORRUPT);
            run.LogError(Quoted(item.Path) + u' ' + SysErrorMessage(ERROR_FILE_CORRUPT));
        }
    if (run.Has(Flag::fofDeleteEmptyFolders))
        RemoveEmptiedFolders(run, masks, stored);
}

} // namespace

void FileOperations::RunZip(TFileOperationRun& run, const TQevFileOperationPathList& sources)
{
    const QString archiveName = EnsureFileExtension(run.Destination, QStringLiteral("zip"));
    if (!MayCreateLongName(run, archiveName))
        return;
    TQevFileOperationPathList masks(sources);
    masks.AddWildCardToDirectories();
    const QList<ZipItem> items = CollectItems(run, masks);
    if (items.isEmpty()) {
        if (run.Result == ERROR_SUCCESS)
            run.Result = ERROR_FILE_NOT_FOUND;
        return;
    }
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(archiveName).constData(), ZIP_CREATE, &error);
    if (!archive) {
        zip_error_t reason;
        zip_error_init_with_code(&reason, error);
        ShowZipError(run, archiveName, QString::fromLocal8Bit(zip_error_strerror(&reason)));
        zip_error_fini(&reason);
        run.Result = ERROR_FILE_CORRUPT;
        return;
    }
    for (const ZipItem& item : items)
        if (!AddItem(archive, item, run.Has(Flag::fofRenameExisting))) {
            ShowZipError(run, archiveName, LibzipText(archive));
            zip_discard(archive);
            run.Result = ERROR_FILE_CORRUPT;
            return;
        }
    WriteState state{run};
    zip_register_progress_callback_with_state(archive, 0.01, OnProgress, nullptr, &state);
    zip_register_cancel_callback_with_state(archive, OnCancel, nullptr, &state);
    if (zip_close(archive) != 0) {
        const bool cancelled = state.Aborted || zip_error_code_zip(zip_get_error(archive)) == ZIP_ER_CANCELLED;
        if (cancelled)
            run.WriteLog(Res("User canceled operation"));
        else
            ShowZipError(run, archiveName, LibzipText(archive));
        zip_discard(archive);
        if (cancelled)
            run.Cancel();
        else
            run.Result = ERROR_ACCESS_DENIED;
        return;
    }
    DeleteZippedSources(run, masks, items, ItemsInArchive(archiveName, items));
}

void FileOperations::SetZipProgressObserver(std::function<void(int percent)> observer)
{
    g_zipProgressObserver = std::move(observer);
}
