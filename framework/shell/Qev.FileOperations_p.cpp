// The run's state and the per-entry kinds of the file-operation engine: move, copy, run a
// program on each file, and compress, with the checks and questions before each file.

#include "framework/shell/Qev.FileOperations_p.h"

#include "framework/Qev.DateUtils.h"
#include "framework/Qev.Exceptions.h"
#include "framework/Qev.FileUtils.h"
#include "framework/Qev.LanguageModule.h"
#include "framework/Qev.PathUtils.h"
#include "framework/Qev.SystemUtils.h"
#include "framework/shell/Qev.Enumerators.FileSystem.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/ErrorCodes.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileName.h"
#include "platform/rtl/FormatSettings.h"

#include <QFile>

#include <filesystem>
#include <limits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace FileOperations;
using Flag = TFileOperationFlag;
using Type = TFileOperationType;

namespace {

const TMsgDlgButtons YesNoAll{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbNoToAll, TMsgDlgBtn::mbYesToAll};

/// The same file under two names: a hard link, a symbolic link or "a/../b" against "b".
bool SameFile(const QString& first, const QString& second)
{
    struct stat a {};
    struct stat b {};
    // stat follows links and resolves "..", so device and inode match where the two strings
    // differ. If either name cannot be looked up, such as a target not there yet, the files count
    // as different.
    return ::stat(QFile::encodeName(first).constData(), &a) == 0
        && ::stat(QFile::encodeName(second).constData(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

QString CopyOrMoveVerb(Type type)
{
    return type == Type::foCopy ? Res("Copy") : Res("Move");
}

/// The checks of move and copy before a file; false when the file is not to be worked.
bool MayWriteTarget(TFileOperationRun& run, const QString& source, const QString& target)
{
    // Counts and logs a refused file without a dialog. It returns false so that the checks below
    // can end with "return record(...)".
    const auto record = [&](int code, const QString& text) {
        run.RecordFailure(source, code);
        TQEVSingleFileOperationWorkItem::Log(source, target, run.Log(), run.Type);
        run.LogError(text);
        return false;
    };
    if (SameFile(source, target)) {
        const QString equal = Res("Source and Destination file are equal.");
        // The answer only decides whether the question comes again. Unless the user cancels, the
        // file is skipped and recorded as a failure, also when fofNoConfirmations makes Prompt
        // return mrNo.
        if (!run.IgnoreEqualFiles) {
            const TModalResult answer =
                run.Prompt(equal + QStringLiteral("\r\n") + Quoted(target) + QStringLiteral("\r\n\r\n")
                               + Res("Ignore this File?"),
                           TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbCancel, TMsgDlgBtn::mbYesToAll},
                           TMsgDlgBtn::mbYes);
            if (answer == mrCancel) {
                run.Cancel();
                return false;
            }
            if (answer == mrYesToAll)
                run.IgnoreEqualFiles = true;
        }
        return record(ERROR_SHARING_VIOLATION, equal);
    }
    if (run.Has(Flag::fofCheckLongPaths) && target.size() >= LongPathLimit) {
        if (run.SkipAllLongNames)
            return record(ERROR_FILENAME_EXCED_RANGE, LongNameText(target));
        // Starts as "yes to all" because Prompt would answer mrNo under fofNoConfirmations and
        // refuse the file. Without questions the long name is accepted, and the check is dropped
        // for the rest of the run.
        TModalResult answer = mrYesToAll;
        if (!run.Has(Flag::fofNoConfirmations))
            answer = AskAboutLongName(run, target, CopyOrMoveVerb(run.Type));
        if (answer == mrYesToAll)
            run.Flags.Exclude(Flag::fofCheckLongPaths);
        if (answer == mrNoToAll)
            run.SkipAllLongNames = true;
        if (answer != mrYes && answer != mrYesToAll)
            return record(ERROR_FILENAME_EXCED_RANGE, LongNameText(target));
    }
    if (!PathExists(target) || run.Has(Flag::fofReplaceExisting))
        return true;
    // Reached only without fofReplaceExisting, so with both flags set the target is replaced and
    // no backup is made.
    if (run.Has(Flag::fofRenameExisting)) {
        const int code = TFile::Backup(target, std::numeric_limits<int>::max());
        if (code == ERROR_SUCCESS)
            return true;
        // Overwriting a target that has no backup would lose it: the file is left alone.
        run.Prompt(Fmt("Error while creating backup file \"%s\".", {target}) + QStringLiteral("\r\n")
                       + SysErrorMessage(code),
                   TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
        // RecordFailure instead of record, because Prompt has already written the error to the
        // log.
        run.RecordFailure(source, code);
        return false;
    }
    const QString exists = Fmt("A file \"%s\" already exists.", {target});
    if (!run.AskBeforeReplacing)
        return record(ERROR_FILE_EXISTS, exists);
    // With fofNoConfirmations this returns mrNo: the existing file is kept and the source is
    // recorded with ERROR_FILE_EXISTS.
    const TModalResult answer = run.Prompt(exists + QStringLiteral("\r\n") + Res("Replace existing file?"),
                                           TMsgDlgType::mtConfirmation, YesNoAll, TMsgDlgBtn::mbNo);
    // Remembered as a flag of the run, so later files leave at the fofReplaceExisting test above
    // and are not asked about.
    if (answer == mrYesToAll)
        run.Flags.Include(Flag::fofReplaceExisting);
    if (answer == mrNoToAll)
        run.AskBeforeReplacing = false;
    if (answer == mrYes || answer == mrYesToAll)
        return true;
    return record(ERROR_FILE_EXISTS, exists);
}

/// The result of one file, on the thread of the run.
void CountResult(TFileOperationRun& run, const QString& source, const QString& target, int code)
{
    if (code == ERROR_SUCCESS) {
        run.Properties.IncAffectedFiles();
        return;
    }
    run.Properties.IncFailedFiles();
    run.AddError(source, code);
    // A later success does not reset this, so the run ends with the code of its last failure.
    run.Result = code;
    // For exec the target is the program, and the message names that; the error map above still
    // gets the source.
    run.ReportFailure(run.Type == Type::foExec ? target : source, code);
}

/// Moves, copies, runs the program on or compresses one file, after the checks of move and
/// copy: on the engine's pool with threads, else here.
void FileStep(const std::shared_ptr<TFileOperationRun>& run, const QString& source, const QString& target)
{
    // The checks run on the run's own thread before any hand-over, since they ask questions and
    // may change the run's flags for the files that follow.
    if ((run->Type == Type::foMove || run->Type == Type::foCopy) && !MayWriteTarget(*run, source, target))
        return;
    // Nothing is counted here with threads; the item's WorkDone logs and counts the result later.
    if (run->Has(Flag::fofMultiThreading)) {
        Pool().AddWorkItem(std::make_shared<TQEVSingleFileOperationWorkItem>(run, source, target));
        return;
    }
    const int code = TQEVSingleFileOperationWorkItem::OperateSingleFile(source, target, run->ProgressControl(),
                                                                        &run->Properties, run->Flags, run->Type);
    // The file's line goes into the log before CountResult, so an error text follows the file it
    // belongs to.
    TQEVSingleFileOperationWorkItem::Log(source, target, run->Log(), run->Type);
    CountResult(*run, source, target, code);
}

TMovedFolder MovedFolder(const QString& source, const QString& madeTarget)
{
    // An empty Target means that no attributes are to be copied: the target folder was there
    // before, or the source's status could not be read. The source is still considered for
    // removal.
    TMovedFolder folder{source, ExcludeTrailingPathDelimiter(madeTarget), {}};
    if (::lstat(QFile::encodeName(source).constData(), &folder.Status) != 0)
        folder.Target.clear();
    return folder;
}

/// The mode, owner and times of the moved folder on the folder made for it; an owner that
/// cannot be given (not root) stays the mover's, as with "mv".
void KeepFolderAttributes(const TMovedFolder& folder)
{
    const QByteArray target = QFile::encodeName(folder.Target);
    // The owner is set before the mode, because a change of owner can clear the set-user and
    // set-group bits, which the chmod then puts back. The mask drops the file type: 040755 becomes
    // 0755.
    if (::lchown(target.constData(), folder.Status.st_uid, folder.Status.st_gid) != 0)
        ::lchown(target.constData(), uid_t(-1), folder.Status.st_gid);
    ::chmod(target.constData(), folder.Status.st_mode & 07777);
    const timespec times[2] = {folder.Status.st_atim, folder.Status.st_mtim};
    ::utimensat(AT_FDCWD, target.constData(), times, AT_SYMLINK_NOFOLLOW);
}

int RemoveEmptyFoldersAbove(const QString& path)
{
    const int removed = TDirectory::DeleteIfEmpty(ExtractFileDir(path), true);
    // The count holds only when the direct parent is really gone. If that folder still exists the
    // answer is 0, and the counter of deleted folders does not rise.
    return removed > 0 && !TDirectory::Exists(ExtractFileDir(path)) ? removed : 0;
}

TLinkType LinkTypeOf(TFileOperationFlags flags)
{
    // With both flags set, the shortcut wins.
    if (flags.Contains(Flag::fofCreateShortCuts))
        return TLinkType::ltShortCut;
    if (flags.Contains(Flag::fofCreateLinks))
        return TLinkType::ltSymbolicLink;
    return TLinkType::ltNone;
}

/// A folder of a move goes by one rename where it can, as with "mv": on one file system, to
/// a target not there yet. False when it cannot; its files then go one by one.
bool MoveFolderWhole(TFileOperationRun& run, const QString& source, const QString& target)
{
    // lstat sees the name itself, so even a link that points nowhere counts as an existing target
    // and rules out the rename.
    struct stat existing {};
    if (run.Type != Type::foMove || !run.Has(Flag::fofCreateDestination) || LinkTypeOf(run.Flags) != TLinkType::ltNone
        || ::lstat(QFile::encodeName(target).constData(), &existing) == 0)
        return false;
    // Counted before the rename, because afterwards the source path is gone.
    const int files = TDirectory::GetFileCount(source, false);
    // The flags of 0 also leave out MOVEFILE_COPY_ALLOWED, which the move of a single file passes.
    // A target on another file system therefore fails here, and the caller goes on file by file.
    int ignored = 0;
    // Without a replacing flag the rename never lands on a target made meanwhile.
    if (TFile::MoveEx(source, target, false, false, ignored, false, TLinkType::ltNone, false, false, 0)
        != ERROR_SUCCESS)
        return false;
    TQEVSingleFileOperationWorkItem::Log(source, target, run.Log(), run.Type);
    run.Properties.IncAffectedFiles(files);
    // MoveEx was told not to delete empty folders, so the parents emptied by the rename are
    // removed and counted here.
    if (run.Has(Flag::fofDeleteEmptyFolders))
        run.Properties.IncDeletedFolders(RemoveEmptyFoldersAbove(source));
    return true;
}

bool OnOneFileSystem(const QString& first, const QString& second)
{
    struct stat a {};
    struct stat b {};
    // Also false when one of the paths cannot be looked up. FolderEntry then takes the move as one
    // across file systems, which is the stricter check.
    return ::stat(QFile::encodeName(first).constData(), &a) == 0
        && ::stat(QFile::encodeName(second).constData(), &b) == 0 && a.st_dev == b.st_dev;
}

/// The first path below Folder (Folder included) that would stay behind when its files move
/// one by one: a folder that does not let its entries go, or, to another file system, a
/// file that cannot be copied. Empty when everything can go.
QString FirstPathThatStays(const QString& folder, bool acrossFileSystems)
{
    namespace fs = std::filesystem;
    const auto stays = [acrossFileSystems](const fs::directory_entry& entry) {
        std::error_code unknown;
        // Asked first, because is_directory and is_regular_file follow links and would judge the
        // file behind the link.
        if (entry.is_symlink(unknown))
            return false;
        // Read is needed to list the folder, write and search to take entries out of it.
        // AT_EACCESS tests the effective user, as the later file calls do.
        if (entry.is_directory(unknown))
            return ::faccessat(AT_FDCWD, entry.path().c_str(), R_OK | W_OK | X_OK, AT_EACCESS) != 0;
        // On one file system a file leaves by rename, which needs rights on its folder and not on
        // the file. Across file systems its contents must be read, so an unreadable file, a socket
        // or a pipe would stay.
        return acrossFileSystems
            && (!entry.is_regular_file(unknown)
                || ::faccessat(AT_FDCWD, entry.path().c_str(), R_OK, AT_EACCESS) != 0);
    };
    const auto name = [](const fs::path& path) { return QFile::decodeName(QByteArray::fromStdString(path.native())); };
    std::error_code error;
    const fs::directory_entry root(fs::path(QFile::encodeName(folder).toStdString()), error);
    if (error || stays(root))
        return folder;
    // The iterator does not enter links to folders. Each folder is tested before increment goes
    // into it, so a closed sub-folder is named itself and does not end as an error for the whole
    // tree.
    fs::recursive_directory_iterator entries(root.path(), error);
    for (; !error && entries != fs::recursive_directory_iterator(); entries.increment(error))
        if (stays(*entries))
            return name(entries->path());
    // If the listing breaks off, the rest of the tree is unknown, so the top folder is given as
    // the one that stays.
    return error ? folder : QString();
}

/// A made folder that keeps the owner out (made after a read-only folder) is opened to its
/// owner until the run has filled it, as "cp -a" sets a folder's mode last.
void OpenUntilFilled(TFileOperationRun& run, const QString& folder)
{
    const QByteArray path = QFile::encodeName(ExcludeTrailingPathDelimiter(folder));
    struct stat status {};
    // Leaves alone what is no folder or already gives its owner all three rights. A folder made
    // with 0555 goes on and becomes 0755 until FinishMadeFolders sets 0555 again.
    if (::lstat(path.constData(), &status) != 0 || !S_ISDIR(status.st_mode)
        || (status.st_mode & S_IRWXU) == S_IRWXU)
        return;
    // Noted only when the chmod worked, so FinishMadeFolders restores just the modes that were
    // changed here.
    if (::chmod(path.constData(), (status.st_mode & 07777) | S_IRWXU) == 0)
        run.OpenedFolders.push_back({QFile::decodeName(path), status.st_mode & 07777});
}

/// The folder step: the folder's entries one by one into the target folder, made with
/// fofCreateDestination; sub-folders alike. A folder a move empties goes afterwards.
void FolderStep(const std::shared_ptr<TFileOperationRun>& run, const QString& source, const QString& target)
{
    // Compress takes a folder as one item and does not walk through its entries.
    if (run->Type == Type::foCompress) {
        FileStep(run, source, target);
        return;
    }
    const QString targetFolder = IncludeTrailingPathDelimiter(target);
    // Must be asked before Force makes the folder. Only a folder made by this run is opened for
    // filling and later gets the source's attributes.
    const bool targetExisted = TDirectory::Exists(targetFolder);
    if (run->Has(Flag::fofCreateDestination) && run->Type != Type::foExec) {
        TDirectory::Force(targetFolder, run->Has(Flag::fofPreservePermissions) ? source : QString());
        if (!targetExisted)
            OpenUntilFilled(*run, targetFolder);
    }
    // Taken before the files leave, which changes the folder's times.
    const TMovedFolder moved =
        run->Type == Type::foMove ? MovedFolder(source, targetExisted ? QString() : targetFolder) : TMovedFolder{};
    if ((run->Type == Type::foMove || run->Type == Type::foCopy) && !TDirectory::Exists(targetFolder)) {
        // One error naming the folder that is missing, not one per file naming the file.
        run->RecordFailure(source, ERROR_PATH_NOT_FOUND);
        run->ReportError(Fmt("Directory \"%s\" does not exist!", {ExcludeTrailingPathDelimiter(targetFolder)}));
        return;
    }
    try {
        TFileSystemEnumerator entries(source, {});
        while (!run->Cancelled() && entries.Next()) {
            const QString path = entries.GetFullPath();
            // For exec the destination is the program, the same for each entry, so no entry name
            // is added to it.
            const QString entryTarget = run->Type == Type::foExec ? run->Destination
                                                                  : targetFolder + entries.GetObjectName();
            // A link to a folder is handled like a file and not walked into, so a link to a parent
            // folder cannot make the recursion endless.
            if (!entries.IsFolder() || entries.IsLink())
                FileStep(run, path, entryTarget);
            else if (!MoveFolderWhole(*run, path, entryTarget))
                FolderStep(run, path, entryTarget);
        }
    } catch (const EOSError& error) {
        // A folder that cannot be listed is one failed path, not the end of the run.
        run->RecordFailure(source, error.ErrorCode());
        run->LogError(error.Message());
    }
    // Added after the sub-folders have added themselves, so inner folders stand before outer ones.
    // FinishMadeFolders relies on this order, as an outer folder is empty only once its inner ones
    // are gone.
    if (run->Type == Type::foMove)
        run->MovedFolders.push_back(moved);
}

/// A folder given as an entry. A move that cannot rename it whole goes file by file only
/// when every file can go, so that no tree is left half here, half there.
void FolderEntry(const std::shared_ptr<TFileOperationRun>& run, const QString& source, const QString& target)
{
    if (run->Type == Type::foMove) {
        if (MoveFolderWhole(*run, source, target))
            return;
        // The target's parent is compared, because the target itself may not exist yet and would
        // have no file system to ask for.
        const QString stays = FirstPathThatStays(source, !OnOneFileSystem(source, ExtractFileDir(target)));
        if (!stays.isEmpty()) {
            // The path recorded is the one that blocks the move, which may lie deep below the
            // entry. At this point nothing has been moved.
            run->RecordFailure(stays, ERROR_ACCESS_DENIED);
            run->ReportFailure(stays, ERROR_ACCESS_DENIED);
            return;
        }
    }
    FolderStep(run, source, target);
}

void MissingEntry(TFileOperationRun& run, const QString& path)
{
    const QString text = Fmt("A file \"%s\" does not exist!", {path});
    // With an error map the caller learns of the path there, so no question is asked. Only this
    // branch logs, since Prompt logs error texts itself.
    if (run.SkipMissingSources || run.ErrorMap) {
        run.LogError(text);
    } else {
        const TModalResult answer = run.Prompt(text, TMsgDlgType::mtError,
                                               {TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel, TMsgDlgBtn::mbIgnore},
                                               TMsgDlgBtn::mbOK);
        if (answer == mrIgnore)
            run.SkipMissingSources = true;
        if (answer == mrCancel)
            run.Cancel();
    }
    // Counted as invalid and not as failed, which keeps missing sources apart from files whose
    // work went wrong.
    run.AddError(path, ERROR_FILE_NOT_FOUND);
    run.Properties.IncInvalidFiles();
    run.Result = ERROR_FILE_NOT_FOUND;
}

int DeleteOne(const QString& source, const QString& destination, IQevProgressControl* progress,
              TFileOperationFlags flags, int& removedFolders)
{
    const bool force = flags.Contains(Flag::fofForce);
    const bool deleteEmptyFolders = flags.Contains(Flag::fofDeleteEmptyFolders);
    // Stays the result when the source is neither a folder nor an existing path.
    int code = ERROR_FILE_NOT_FOUND;
    if (IsFolder(source)) {
        // The dialog's range grows by the files in the folder, since DeleteEx is handed the same
        // dialog: a maximum of 5 and a folder with 20 files give 25.
        if (progress)
            progress->SetMax(progress->GetMax() + TDirectory::GetFileCount(source, false));
        try {
            code = TDirectory::DeleteEx(source, force, deleteEmptyFolders, removedFolders, progress);
        } catch (const EOSError& error) {
            // Turned into a code, so a folder that raises is one failed path and the run can go
            // on.
            code = error.ErrorCode();
        }
    } else if (PathExists(source)) {
        code = TFile::DeleteEx(source, force, deleteEmptyFolders, removedFolders);
    }
    const TLinkType linkType = LinkTypeOf(flags);
    // Made only after the source is gone and when a destination was given. The result returned is
    // still that of the delete.
    if (code == ERROR_SUCCESS && linkType != TLinkType::ltNone && !destination.isEmpty())
        TFile::CreateLink(source, destination, true, TLinkType::ltAuto);
    return code;
}

} // namespace

// The run

void TFileOperationRun::Cancel()
{
    Properties.CancelOpetation();
    // Replaces the code of any failure before it, so a cancelled run can be told from a failed
    // one.
    Result = ERROR_CANCELLED;
}

IQevProgressControl* TFileOperationRun::ProgressControl() const
{
    // Null in a run without a dialog. The run keeps ownership, so the pointer must not outlive it.
    return Progress.get();
}

void TFileOperationRun::WriteLog(const QString& line)
{
    // Without an open log this does nothing, so callers need not test for one.
    if (LogFile)
        LogFile->WriteLine(line, true);
}

void TFileOperationRun::LogError(const QString& text)
{
    WriteLog(QStringLiteral("Error: ") + text);
}

void TFileOperationRun::AddError(const QString& path, int code)
{
    if (!ErrorMap)
        return;
    // A second failure for the same path raises, so each path must be reported by one place only.
    // Without an error map the test is skipped and duplicates pass.
    if (ErrorMap->contains(path))
        throw EListError(QStringLiteral("Duplicates not allowed: ") + path);
    ErrorMap->insert(path, code);
}

void TFileOperationRun::RecordFailure(const QString& path, int code)
{
    Properties.IncFailedFiles();
    AddError(path, code);
    // The last failure wins over earlier ones.
    Result = code;
}

TModalResult TFileOperationRun::Prompt(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons,
                                       TMsgDlgBtn defaultButton, const QString& title)
{
    const bool error = type == TMsgDlgType::mtError;
    // Logged before the flags are tested, so an error that shows no dialog still leaves its line.
    if (error)
        LogError(text);
    // mrNo stands for "not asked". It is neither mrCancel nor mrIgnore, so a suppressed error
    // neither ends the run nor changes its flags, and a suppressed confirmation counts as refused.
    if ((error && Has(TFileOperationFlag::fofNoErrors))
        || (!error && Has(TFileOperationFlag::fofNoConfirmations)))
        return mrNo;
    // Null when no pool was made yet; asking does not make one. The workers are paused while the
    // dialog is open, because the answer may cancel the run or change its flags.
    TWorkerThreadPool* pool = TFileOperation::FileOperationPool();
    if (pool)
        pool->SetPaused(true);
    const TModalResult answer = title.isEmpty()
        ? TDialog::Show(text, type, buttons, defaultButton)
        : TDialog::ShowMessageDialog(title, text, type, buttons, defaultButton);
    if (pool)
        pool->SetPaused(false);
    return answer;
}

void TFileOperationRun::ReportFailure(const QString& path, int code)
{
    // A cancel is the user's own choice and is not shown as an error.
    if (code == ERROR_CANCELLED)
        return;
    QString text = Fmt("Error while %s file \"%s\"!", {ReportVerb(Type), path});
    // For exec the code is a fixed ERROR_INVALID_FUNCTION from OperateSingleFile, whose system
    // text would tell nothing about the cause.
    if (Type != TFileOperationType::foExec)
        text += QStringLiteral("\r\n") + SysErrorMessage(code);
    ReportError(text);
}

void TFileOperationRun::ReportError(const QString& reason)
{
    const QString text = reason + QStringLiteral("\r\n\r\n") + Res("Press \"Ignore\" to hide all errors.");
    const TModalResult answer = Prompt(text, TMsgDlgType::mtError,
                                       {TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel, TMsgDlgBtn::mbIgnore}, TMsgDlgBtn::mbOK);
    if (answer == mrCancel)
        Cancel();
    // From here on Prompt only logs errors. OK changes nothing, and the next error is shown again.
    if (answer == mrIgnore)
        Flags.Include(TFileOperationFlag::fofNoErrors);
}

void TFileOperationRun::WithLogClosed(const std::function<void()>& work)
{
    // Remembered before the reset, so a run that had no open log does not get one afterwards.
    const bool hadLog = LogFile != nullptr;
    LogFile.reset();
    work();
    if (hadLog)
        OpenLog();
}

bool TFileOperationRun::OpenLog()
{
    // True means that the run may go on, which includes a run without a log file.
    if (LogFileName.isEmpty())
        return true;
    try {
        TDirectory::Force(ExtractFileDir(LogFileName), {});
        LogFile = std::make_unique<TQEVFileOperationLogFileStream>(LogFileName, true);
        return true;
    } catch (const Exception& error) {
        const QString text = Fmt("Error while creating log file \"%s\":\r\n%s", {LogFileName, error.Message()})
            + QStringLiteral("\r\n\r\n") + Res("Press \"Cancel\" to abort the operation.");
        // Only a pressed Cancel stops the run. With fofNoErrors Prompt returns mrNo, and the run
        // goes on without a log.
        return Prompt(text, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel}, TMsgDlgBtn::mbOK)
            != mrCancel;
    }
}

// Helpers of the module

bool FileOperations::IsFolder(const QString& path)
{
    // A link to a folder is no folder for the engine. It goes the way of a file, so deleting or
    // moving it does not touch what lies behind it.
    return TDirectory::Exists(path) && !TFile::IsReparsePoint(path);
}

QString FileOperations::HeaderVerb(TFileOperationType type)
{
    switch (type) {
    case Type::foMove: return Res("Moving");
    case Type::foCopy: return Res("Copying");
    case Type::foDelete: return Res("Deleting");
    case Type::foZip: return Res("Zipping");
    case Type::foExec: return Res("Executing");
    case Type::foCompress: return Res("Compressing");
    case Type::foBurnDisc: return Res("Burning");
    }
    // Reached by a value that has no case above; the verb is then empty.
    return {};
}

QString FileOperations::ReportVerb(TFileOperationType type)
{
    return type == Type::foCompress ? Res("Compress") : HeaderVerb(type);
}

QString FileOperations::Res(const char* text)
{
    return LoadResString(text);
}

QString FileOperations::Fmt(const char* text, const QVariantList& args)
{
    // The template is looked up before the arguments go in, so the lookup works on the fixed text.
    // A translation has to keep the same placeholders.
    return Format(LoadResString(text), args);
}

QString FileOperations::LongNameText(const QString& name)
{
    return Res("The new file name") + u' ' + Quoted(name) + u' ' + Fmt("is longer than %d characters.", {LongPathLimit});
}

TModalResult FileOperations::AskAboutLongName(TFileOperationRun& run, const QString& name, const QString& verb)
{
    return run.Prompt(Res("The new file name") + QStringLiteral("\r\n ") + Quoted(name) + QStringLiteral(" \r\n")
                          + Fmt("is longer than %d characters.", {LongPathLimit}) + QStringLiteral("\r\n")
                          + Fmt("The Windows Explorer cannot handle files with more than %d characters correctly.",
                                {LongPathLimit})
                          + QStringLiteral("\r\n\r\n") + Fmt("%s the file anyway?", {verb}),
                      TMsgDlgType::mtConfirmation, YesNoAll, TMsgDlgBtn::mbNo);
}

QString FileOperations::Quoted(const QString& text)
{
    return u'"' + text + u'"';
}

QString FileOperations::NowText()
{
    return TDateUtils::DateTimeToStr(Now(), true);
}

QString FileOperations::TargetPath(TFileOperationRun& run, const QString& source)
{
    // Destination "/backup" and source "/data/in/a.txt" give "/backup/a.txt". With
    // fofPreserveDirStructure the source's folder is put in between, and that folder is made here,
    // whether or not fofCreateDestination is set.
    QString target = IncludeTrailingPathDelimiter(run.Destination);
    if (run.Has(Flag::fofPreserveDirStructure)) {
        const QString sourceFolder = ExtractFileDir(source);
        target += IncludeTrailingPathDelimiter(run.Has(Flag::fofIncludeDriveInDestPath) ? PathToSubPath(sourceFolder)
                                                                                         : RemoveDriveFromPath(sourceFolder));
        // Asked before Force, so that a folder which was already there keeps its mode.
        const bool made = !TDirectory::Exists(target);
        // With fofPreservePermissions the folder is first made after the source's folder. If that
        // fails, or the flag is missing, it is made plainly.
        if (!run.Has(Flag::fofPreservePermissions) || TDirectory::Force(target, sourceFolder) != ERROR_SUCCESS)
            TDirectory::Force(target, {});
        if (made)
            OpenUntilFilled(run, target);
    }
    return target + ExtractFileName(source);
}

bool FileOperations::StepProgress(TFileOperationRun& run, const QString& source, const QString& target)
{
    // Without a dialog there is nothing to step and no cancel button to ask.
    if (!run.Progress)
        return true;
    if (run.Progress->IsCancelled()) {
        run.Cancel();
        return false;
    }
    // Only the last folder name is shown: "/data/in/a.txt" to "/backup/a.txt" reads From "in" to
    // "backup".
    const QString from = ExtractFileName(ExtractFileDir(source));
    run.Progress->StepIt(1, ExtractFileName(source),
                         target.isEmpty() ? Fmt("From \"%s\"", {from})
                                          : Fmt("From \"%s\" to \"%s\"", {from, ExtractFileName(ExtractFileDir(target))}));
    return true;
}

void FileOperations::FinishMadeFolders(TFileOperationRun& run)
{
    // Backwards, because outer folders were opened first. An outer mode without search rights, set
    // too early, would block the way to the inner folders. Call this only after all files are
    // done, with threads also those on the pool.
    for (auto folder = run.OpenedFolders.rbegin(); folder != run.OpenedFolders.rend(); ++folder)
        ::chmod(QFile::encodeName(folder->Path).constData(), folder->Mode);
    run.OpenedFolders.clear();
    // Runs after the opened modes are restored, so a moved folder ends with the mode of its
    // source. It waits until the files are in, since each file put into a folder changes the
    // folder's time.
    for (const TMovedFolder& folder : run.MovedFolders) {
        // A source folder that still holds something, such as a skipped or failed file, is kept.
        if (CheckFolderContents(folder.Source) == 0)
            TDirectory::RemoveDir(folder.Source);
        if (!folder.Target.isEmpty() && TDirectory::Exists(folder.Target))
            KeepFolderAttributes(folder);
    }
    run.MovedFolders.clear();
}

void FileOperations::RunPerEntryKind(const std::shared_ptr<TFileOperationRun>& run,
                                     const TQevFileOperationPathList& sources)
{
    // For the other kinds Destination is passed on unchanged, as it names no folder to put the
    // file into; exec uses it as the program.
    const bool movesOrCopies = run->Type == Type::foMove || run->Type == Type::foCopy;
    for (const QString& source : sources.Strings()) {
        if (run->Cancelled())
            break;
        const QString target = movesOrCopies ? TargetPath(*run, source) : run->Destination;
        // The dialog is stepped before the entry's work, so it names the file being worked on, and
        // a cancel is seen before that work starts.
        if (!StepProgress(*run, source, movesOrCopies ? target : QString()))
            break;
        if (IsFolder(source))
            FolderEntry(run, source, target);
        else if (PathExists(source))
            FileStep(run, source, target);
        else
            MissingEntry(*run, source);
    }
}

// TQEVSingleFileOperationWorkItem

TQEVSingleFileOperationWorkItem::TQEVSingleFileOperationWorkItem(std::shared_ptr<TFileOperationRun> run,
                                                                 QString source, QString destination)
    : TQEVCustomFileOperationWorkItem(std::move(run))
    , fSource(std::move(source))
    , fDestination(std::move(destination))
{
    // The handler is stored in the item itself, so the captured pointer lives as long as the
    // handler does.
    fOnWorkDone = [this] { WorkDone(); };
}

void TQEVSingleFileOperationWorkItem::DoWork()
{
    // Items still queued after a cancel do no work. The worker gets no dialog and counts into the
    // item's own fCounters, so the run's counters are changed only in WorkDone.
    if (!fRun->Cancelled())
        fResult = OperateSingleFile(fSource, fDestination, nullptr, &fCounters, fRun->Flags, fRun->Type);
}

void TQEVSingleFileOperationWorkItem::WorkDone()
{
    // Results that arrive after a cancel are neither logged nor counted.
    if (fRun->Cancelled())
        return;
    // A delete has no target to show, so its line is the quoted path alone.
    if (fRun->Type == Type::foDelete)
        fRun->WriteLog(Quoted(fSource));
    else
        Log(fSource, fDestination, fRun->Log(), fRun->Type);
    fRun->Properties.IncDeletedFolders(fCounters.fDeletedFolders);
    CountResult(*fRun, fSource, fDestination, fResult);
}

int TQEVSingleFileOperationWorkItem::OperateSingleFile(const QString& source, const QString& destination,
                                                       IQevProgressControl* progressDialog,
                                                       TQEVFileOperationProperties* properties,
                                                       TFileOperationFlags flags, TFileOperationType operationType)
{
    // Matters when the run's own counters are passed in. An item on the pool passes fresh ones,
    // and DoWork asks the run itself.
    if (properties && properties->fCanceled)
        return ERROR_SUCCESS;
    int removedFolders = 0;
    int code = ERROR_SUCCESS;
    switch (operationType) {
    case Type::foMove:
        // Replacing is allowed here because MayWriteTarget has already settled what happens to an
        // existing target. MOVEFILE_COPY_ALLOWED lets a file go to another file system, where a
        // rename cannot.
        code = TFile::MoveEx(source, destination, true, false, removedFolders, flags.Contains(Flag::fofDeleteEmptyFolders),
                             LinkTypeOf(flags), flags.Contains(Flag::fofPreservePermissions), true,
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED);
        break;
    case Type::foCopy:
        // A link is copied as a link, not as the contents of the file it points to.
        code = TFile::IsReparsePoint(source)
            ? TFile::CopyLink(source, destination, false)
            : TFile::Copy(source, destination, false, flags.Contains(Flag::fofPreservePermissions));
        break;
    case Type::foDelete:
        code = DeleteOne(source, destination, progressDialog, flags, removedFolders);
        break;
    case Type::foExec:
        // The destination is the program and the source its argument, quoted so that a path with
        // spaces arrives as one. Success or not is all that comes back, hence the fixed error
        // code.
        code = TExecute::ShellExecuteEx(destination, Quoted(source), QStringLiteral("open"),
                                        flags.Contains(Flag::fofSilent), {}, true)
            ? int(ERROR_SUCCESS)
            : int(ERROR_INVALID_FUNCTION);
        // Move and delete get this count from their own calls; for exec the folders above the file
        // are checked here, whether or not the program could be started.
        if (flags.Contains(Flag::fofDeleteEmptyFolders))
            removedFolders = RemoveEmptyFoldersAbove(source);
        break;
    case Type::foCompress:
        code = TFile::Compress(source, false);
        break;
    // Zip and burn work on the whole list and have no step for a single file, so they raise here
    // like an unknown value.
    default:
        throw EUnknownEnumException(QStringLiteral("Unexpected enumerator passed for parameter pOperationType: %1")
                                        .arg(int(operationType)));
    }
    // Adds 0 for copy and compress, which remove no folders.
    if (flags.Contains(Flag::fofDeleteEmptyFolders) && properties)
        properties->IncDeletedFolders(removedFolders);
    return code;
}

void TQEVSingleFileOperationWorkItem::Log(const QString& source, const QString& destination,
                                          TQEVFileOperationLogFileStream* logFile, TFileOperationType operationType)
{
    if (!logFile)
        return;
    logFile->WriteLine(operationType == Type::foExec ? Quoted(source) : Quoted(source) + QStringLiteral(" => ")
                               + Quoted(destination),
                       true);
}
