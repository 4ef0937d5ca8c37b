/*
 * Carries out move, copy, delete, zip, exec, compress and burn over a list of paths. Execute puts
 * flags, log, progress and result into one TFileOperationRun that the steps share, then checks the
 * targets, confirms a permanent delete, shows progress, hands the list to the runner for its kind
 * and waits for the engine's pool. A multi-threaded recycle-bin delete instead goes as one item to
 * the process-wide pool, whose worker calls Execute again. While it waits, the calling thread
 * keeps answering calls from the workers.
 */
#include "framework/shell/Qev.FileOperations.h"

#include "framework/Qev.DateUtils.h"
#include "framework/Qev.Exceptions.h"
#include "framework/Qev.FileUtils.h"
#include "framework/Qev.LanguageModule.h"
#include "framework/Qev.PathUtils.h"
#include "framework/Qev.SystemUtils.h"
#include "framework/shell/QEVDialogs.h"
#include "framework/shell/Qev.FileOperations_p.h"
#include "platform/mainthread/MainThread.h"
#include "platform/rtl/Application.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/ErrorCodes.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileName.h"

#include <QApplication>
#include <QWidget>

#include <atomic>
#include <cstdlib>
#include <mutex>

using namespace FileOperations;
using Flag = TFileOperationFlag;
using Type = TFileOperationType;

namespace {

// Guards the g_pool pointer, which is created, handed out and released under it.
std::mutex g_poolMutex;
std::unique_ptr<TWorkerThreadPool> g_pool;
// Atomic because SetMaxThreads writes it without the lock. Zero or less leaves the pool's own
// limit in place.
std::atomic<int> g_maxThreads{-1};
std::function<void(TWinProgressDialog&)> g_progressObserver;

TFileOperationFlags FlagsOf(std::initializer_list<Flag> flags)
{
    return TFileOperationFlags(flags);
}

QString ProgressVerb(Type type)
{
    switch (type) {
    case Type::foMove: return Res("Move");
    case Type::foCopy: return Res("Copy");
    case Type::foDelete: return Res("Deleting");
    case Type::foZip: return Res("Zipping");
    case Type::foExec: return Res("Execute");
    case Type::foCompress: return Res("Compress");
    case Type::foBurnDisc: return Res("Burning");
    }
    return {};
}

// For these kinds Execute refuses an empty destination with ERROR_DIRECTORY; delete and compress
// work on the sources in place.
bool NeedsDestination(Type type)
{
    return type == Type::foMove || type == Type::foCopy || type == Type::foZip || type == Type::foExec
        || type == Type::foBurnDisc;
}

/// The folder that must exist before the run: the destination for move and copy, its
/// folder for zip and exec.
QString TargetFolderOf(Type type, const QString& destination)
{
    if (type == Type::foMove || type == Type::foCopy)
        return destination;
    // For a destination "/out/a.zip" this is "/out".
    if (type == Type::foZip || type == Type::foExec)
        return ExtractFileDir(destination);
    return {};
}

/// Move, copy and zip: the target folder, made with fofCreateDestination; exec: the program.
int CheckTargets(TFileOperationRun& run)
{
    const QString folder = TargetFolderOf(run.Type, run.Destination);
    if (run.Type == Type::foMove || run.Type == Type::foCopy || run.Type == Type::foZip) {
        // A folder that cannot be made ends the run with ERROR_BAD_PATHNAME, while one that is
        // missing without the flag gives ERROR_PATH_NOT_FOUND below. Both happen before a source
        // is touched.
        if (run.Has(Flag::fofCreateDestination) && !TDirectory::Exists(folder)
            && TDirectory::Force(folder, {}) != ERROR_SUCCESS) {
            run.Prompt(Res("Unable to create directory") + u' ' + Quoted(folder), TMsgDlgType::mtError,
                       {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
            return ERROR_BAD_PATHNAME;
        }
        if (!TDirectory::Exists(folder)) {
            run.Prompt(Fmt("Directory \"%s\" does not exist!", {folder}),
                       TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
            return ERROR_PATH_NOT_FOUND;
        }
    } else if (run.Type == Type::foExec && !TFile::Exists(run.Destination)) {
        run.Prompt(Fmt("A file \"%s\" does not exist!", {run.Destination}),
                   TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
        return ERROR_FILE_NOT_FOUND;
    }
    return ERROR_SUCCESS;
}

void WriteHeader(TFileOperationRun& run)
{
    if (!run.Log())
        return;
    if (run.Type == Type::foBurnDisc && run.Has(Flag::fofPreservePermissions))
        run.WriteLog(Res("Please note that \"Preserve Permissions\" is not supported when burning to optical medium!"));
    const QString verb = HeaderVerb(run.Type);
    if (run.Type == Type::foDelete || run.Type == Type::foCompress || run.Type == Type::foBurnDisc)
        run.WriteLog(Fmt("%s the following files:", {verb}));
    else if (!run.Destination.isEmpty())
        run.WriteLog(Fmt("%s the following files to \"%s\"", {verb, run.Destination}));
}

bool ConfirmPermanentDelete(TFileOperationRun& run, const TQevFileOperationPathList& sources)
{
    const QString verb = run.Has(Flag::fofDeleteToRecycleBin) ? Res("Delete") : Res("permanently delete");
    QString text;
    if (sources.Count() == 1) {
        // A path without a name part, such as "/", is shown whole.
        const QString name = ExtractFileName(sources[0]);
        // The name goes in last, so a file whose name contains "%verb%" is still shown correctly.
        text = Res("Are you sure you want to %verb% \"%s\"?")
                   .replace(QStringLiteral("%verb%"), verb)
                   .replace(QStringLiteral("%s"), name.isEmpty() ? sources[0] : name);
    } else {
        text = Res("Are you sure you want to %verb% these %d items?")
                   .replace(QStringLiteral("%verb%"), verb)
                   .replace(QStringLiteral("%d"), QString::number(sources.Count()));
    }
    // No is the default, and any answer other than Yes counts as a refusal.
    return run.Prompt(text, TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, TMsgDlgBtn::mbNo,
                      Res("Confirm Delete Operation"))
        == mrYes;
}

void ShowProgress(TFileOperationRun& run, int entries)
{
    // With no dialog run.Progress stays null, so code that uses it has to test it first, as Finish
    // does.
    if (run.Has(Flag::fofSilent) || (run.Type == Type::foDelete && run.Has(Flag::fofDeleteToRecycleBin)))
        return;
    run.Progress = TWinProgressDialog::CreateForWindow(run.Parent);
    // A recycle-bin delete has already returned above, so foDelete means the permanent kind here.
    const bool permanentDelete = run.Type == Type::foDelete;
    run.Progress->SetAnimation(permanentDelete ? TCommonAVI::aviDeleteFile : TCommonAVI::aviCopyFiles);
    run.Progress->SetAutoCalcFooter(run.Type != Type::foZip);
    run.Progress->SetCaption(!run.ProgressTitle.isEmpty()
                                 ? run.ProgressTitle
                                 : Application().Title() + QStringLiteral(" - ")
                                     + Fmt("%s files...", {ProgressVerb(run.Type)}));
    // Zip and burn count up to 100; the other kinds count the entries of the list.
    run.Progress->SetMax(run.Type == Type::foZip || run.Type == Type::foBurnDisc ? 100 : entries);
    // The burn kind shows its dialog itself, once the disc is ready.
    if (run.Type == Type::foBurnDisc)
        return;
    run.Progress->Execute(run.Parent);
    if (g_progressObserver)
        g_progressObserver(*run.Progress);
}

/// Deletes one entry for good: on the engine's pool with threads, else here, offering
/// an administrator the forced delete when it fails.
void DeleteEntry(const std::shared_ptr<TFileOperationRun>& run, const QString& path)
{
    // With threads the entry is only queued, and its outcome is not known when this returns. The
    // item receives the shared pointer to the run, so the run can outlive this call.
    if (run->Has(Flag::fofMultiThreading)) {
        Pool().AddWorkItem(std::make_shared<TQEVSingleFileOperationWorkItem>(run, path, QString()));
        return;
    }
    TQEVFileOperationProperties* counters = &run->Properties;
    int code = TQEVSingleFileOperationWorkItem::OperateSingleFile(path, {}, run->ProgressControl(), counters,
                                                                  run->Flags, Type::foDelete);
    // The forced delete is offered only for a real failure, to an administrator, while questions
    // are allowed, and if neither fofForce nor an earlier "No to all" has settled the matter.
    if (code != ERROR_SUCCESS && code != ERROR_CANCELLED && run->ForcedDeletionOffered && TSystem::IsAdministrator()
        && !run->Has(Flag::fofForce) && !run->Has(Flag::fofNoConfirmations)) {
        const QString text = Fmt("The file \"%s\" could not be deleted.", {path})
            + QStringLiteral("\r\n") + SysErrorMessage(code) + QStringLiteral("\r\n")
            + Res("Press \"Yes\" if you want to force the deletion.");
        const TModalResult answer =
            run->Prompt(text, TMsgDlgType::mtConfirmation,
                        {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbNoToAll, TMsgDlgBtn::mbYesToAll},
                        TMsgDlgBtn::mbNo, Res("Error While Deletion"));
        // Putting the flag into the run itself has two effects: later entries are forced from
        // their first attempt, and the condition above no longer lets the question through.
        if (answer == mrYesToAll)
            run->Flags.Include(Flag::fofForce);
        if (answer == mrNoToAll)
            run->ForcedDeletionOffered = false;
        // A plain Yes adds fofForce to a copy of the flags for this one call, so the next failure
        // asks again.
        if (answer == mrYes || answer == mrYesToAll)
            code = TQEVSingleFileOperationWorkItem::OperateSingleFile(
                path, {}, run->ProgressControl(), counters, run->Flags + FlagsOf({Flag::fofForce}), Type::foDelete);
    }
    run->WriteLog(Quoted(path));
    if (code == ERROR_SUCCESS) {
        run->Properties.IncAffectedFiles();
        return;
    }
    run->Properties.IncFailedFiles();
    run->AddError(path, code);
    // The run goes on after a failure and Result keeps the last failing code. If the second of
    // three entries fails, the run reports its code although the third succeeded.
    run->Result = code;
    if (code == ERROR_FILE_NOT_FOUND)
        run->LogError(Fmt("A file \"%s\" does not exist!", {path}));
    else
        run->ReportFailure(path, code);
}

void RunPermanentDelete(const std::shared_ptr<TFileOperationRun>& run, const TQevFileOperationPathList& sources)
{
    for (const QString& path : sources.Strings()) {
        // Cancellation is looked at before each entry, so an entry already begun is completed or
        // fails on its own.
        if (run->Cancelled() || !StepProgress(*run, path, {}))
            break;
        DeleteEntry(run, path);
    }
}

/// The trash's step: every existing entry to the desktop's trash; 0 or the failing code.
int MoveExistingToTrash(TFileOperationRun& run, const QStringList& paths)
{
    QStringList existing;
    for (const QString& path : paths)
        if (PathExists(path))
            existing << path;
    // Entries that are already gone are no failure; RunRecycleBinDelete counts them as affected
    // afterwards.
    if (existing.isEmpty())
        return ERROR_SUCCESS;
    TQevFileOperation operation;
    operation.SetOperation(TQevOperationType::otDelete);
    TQevShowOptions options{TQevShowOption::soAllowUndo};
    if (run.Has(Flag::fofNoErrors))
        options.Include(TQevShowOption::soNoErrorUI);
    if (run.Has(Flag::fofNoConfirmations))
        options.Include(TQevShowOption::soNoConfirmation);
    if (run.Has(Flag::fofSilent))
        options.Include(TQevShowOption::soSilent);
    operation.SetOptions(options);
    operation.SetSourceFiles(existing);
    if (operation.Execute())
        return ERROR_SUCCESS;
    // An abort gets its own code, because the caller then cancels the run instead of counting the
    // remaining entries as failed.
    if (operation.OperationAborted())
        return ERROR_CANCELLED;
    const int code = int(operation.LastErrorCode());
    run.WriteLog(Fmt("\"Move Files to Recycle Bin\" operation terminated with the error message: %s",
                     {SysErrorMessage(code)}));
    return code;
}

/// Moves the entries to the desktop's trash, drive roots alone; what stays is counted as
/// failed and, with fofForce, deleted for good after a question.
void RunRecycleBinDelete(const std::shared_ptr<TFileOperationRun>& run, const TQevFileOperationPathList& sources)
{
    TQevFileOperationPathList rest(sources);
    // Entries that fail the deletion test are held back from the trash. No log is passed, so they
    // vanish silently here and are accounted for in the loop over the sources below. If nothing is
    // left, the whole list is tried after all.
    rest.RemoveFilesInUse(nullptr);
    if (rest.Count() == 0)
        rest = sources;
    std::unique_ptr<QStringList> longPaths;
    std::unique_ptr<QStringList> drives;
    // This takes long paths and roots out of the list; the long ones are put back at its end, and
    // roots go to the trash one by one.
    rest.SeperateLongPathsAndDrives(longPaths, drives);
    // The trash keeps the original path in its info file, so long paths need no detour.
    if (longPaths)
        for (const QString& path : *longPaths)
            rest.Add(path);
    if (drives)
        for (const QString& drive : *drives)
            if (!TFile::DeleteToRecycleBin(drive, true, false))
                run->Result = ERROR_DISK_OPERATION_FAILED;

    const int trashResult = MoveExistingToTrash(*run, rest.Strings());
    if (trashResult == ERROR_CANCELLED) {
        // The run is marked as cancelled before leaving, since Execute derives its return value
        // from that state.
        run->Cancel();
        return;
    }
    if (trashResult != ERROR_SUCCESS)
        run->Result = trashResult;

    QStringList notRecycled;
    // The loop runs over the sources and not over the shortened list, so entries held back above
    // are counted as well.
    for (const QString& path : sources.Strings()) {
        run->WriteLog(Quoted(path));
        // Success is judged by the path being gone. That test says nothing about a drive or share
        // root, which is therefore counted without it.
        if (IsDriveOrShareRoot(path) || !PathExists(path)) {
            run->Properties.IncAffectedFiles();
            if (run->Has(Flag::fofDeleteEmptyFolders) && !IsDriveOrShareRoot(path)) {
                const int removed = TDirectory::DeleteIfEmpty(ExtractFileDir(path), false);
                // The folders are counted only if the entry's own folder has really disappeared.
                if (removed > 0 && !PathExists(ExtractFileDir(path)))
                    run->Properties.IncDeletedFolders(removed);
            }
            continue;
        }
        // A file the trash refused may still be deletable; its code is then the trash's.
        int code = TFile::TestForDeletion(path);
        // If the trash reported success but the entry is still there and passes the test,
        // ERROR_ACCESS_DENIED stands in, so that a failed entry never carries a success code.
        if (code == ERROR_SUCCESS)
            code = trashResult != ERROR_SUCCESS ? trashResult : int(ERROR_ACCESS_DENIED);
        run->Properties.IncFailedFiles();
        run->AddError(path, code);
        run->Result = code;
        if (run->Has(Flag::fofForce))
            notRecycled << path;
        run->LogError(Fmt("Error while %s file \"%s\"!", {Res("Deleting"), path}));
    }
    if (notRecycled.isEmpty())
        return;
    // Without confirmations, fofForce alone is enough to go on to the permanent delete.
    if (!run->Has(Flag::fofNoConfirmations)) {
        const QString question = Res("Some of the items could not be moved to the recycle bin.")
            + QStringLiteral("\r\n") + Res("Do you want to remove these items from the disk?");
        if (run->Prompt(question, TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo},
                        TMsgDlgBtn::mbNo, Res("Confirm Delete Operation"))
            != mrYes)
            return;
    }
    // The failures recorded above are all in notRecycled, since fofForce is what fills it. The
    // second pass records afresh those that still fail, and entries it manages to delete no longer
    // appear as errors.
    if (run->ErrorMap)
        run->ErrorMap->clear();
    const TQevFileOperationPathList forced(notRecycled);
    // Without fofDeleteToRecycleBin this is a permanent delete. fofSilent also switches off
    // confirmations in ResetRunState, so the user is not asked a second time.
    TFileOperationFlags flags = FlagsOf({Flag::fofForce, Flag::fofSilent});
    if (run->Has(Flag::fofDeleteEmptyFolders))
        flags.Include(Flag::fofDeleteEmptyFolders);
    // The nested run writes to the same log file, so this run's hold on it is given up for the
    // duration. Its result replaces the trash's code: if the second pass removes everything, the
    // whole run succeeds.
    run->WithLogClosed([&] {
        run->Result = TFileOperation::Execute(&forced, {}, run->ErrorMap, 0, run->Parent, run->LogFileName,
                                              run->ProgressTitle, flags, Type::foDelete);
    });
}

/// Keeps this thread answering the workers' calls while Busy holds.
template <class Busy>
void RunMainThreadCallsWhile(Busy busy)
{
    // A worker may be waiting for a call it has handed to this thread. A plain blocking wait here
    // would then leave both waiting for each other, so events and calls are served between short
    // waits.
    while (busy()) {
        QCoreApplication::processEvents();
        CheckSynchronize();
        WaitForPendingCalls(50);
    }
    // The last items' completions are queued to this thread.
    QCoreApplication::processEvents();
    // Repeated until no call is left, because one completion may queue another.
    while (CheckSynchronize()) {}
}

void WaitForPool(TFileOperationRun& run)
{
    // Asking for the pool this way does not create it; a null answer means there is nothing to
    // wait for.
    TWorkerThreadPool* pool = TFileOperation::FileOperationPool();
    if (!pool)
        return;
    // A cancelled run ends the pool's items instead of waiting for them to work through the list.
    if (run.Cancelled()) {
        pool->TerminateWorkItems();
        return;
    }
    RunMainThreadCallsWhile([pool] { return pool->WorkActive(); });
}

/// The trash on a worker of the process-wide pool; the caller gets its result and failed
/// paths as from a run on its own thread. An item the pool dropped unrun was cancelled.
int RecycleOnProcessPool(const TQevFileOperationPathList& sources, TFileOperationErrorMap* errorMap,
                         QWidget* parent, const QString& progressTitle, const QString& logFileName,
                         TFileOperationFlags flags)
{
    // fofMultiThreading must be removed. The item calls Execute with these flags, and with that
    // one still set Execute would come back here and queue another item without end.
    auto item = std::make_shared<TQEVMoveToRecycleBinWorkItem>(sources, errorMap, parent, progressTitle, logFileName,
                                                               flags - FlagsOf({Flag::fofMultiThreading}));
    ProcessThreadPool().AddWorkItem(item);
    // The lambda holds the item by reference and adds no owner. A count of 1 therefore means that
    // the pool has let go of it, and if it is not done by then it never will be; without this test
    // the loop would not end.
    RunMainThreadCallsWhile([&item] { return !item->Done() && item.use_count() > 1; });
    // Result rethrows an exception from the worker, so it surfaces in the caller as in a run on
    // its own thread.
    return item->Done() ? item->Result() : int(ERROR_CANCELLED);
}

void RunKind(const std::shared_ptr<TFileOperationRun>& run, const TQevFileOperationPathList& sources)
{
    switch (run->Type) {
    case Type::foDelete:
        if (run->Has(Flag::fofDeleteToRecycleBin))
            RunRecycleBinDelete(run, sources);
        else
            RunPermanentDelete(run, sources);
        return;
    case Type::foZip:
        RunZip(*run, sources);
        return;
    case Type::foBurnDisc: {
        QStringList burned;
        RunBurn(*run, sources, burned);
        // The sources are removed only if the whole burn succeeded. They go to the recycle bin
        // through a nested run, whose result then becomes that of this run.
        if (run->Result == ERROR_SUCCESS && run->Has(Flag::fofDeleteFilesAfterOperation) && !burned.isEmpty()) {
            // Only what is on a disc goes; skipped and unreadable files stay.
            const TQevFileOperationPathList onDisc(burned);
            run->WithLogClosed([&] {
                run->Result = TFileOperation::Execute(&onDisc, {}, run->ErrorMap, 0, run->Parent, {},
                                                      run->ProgressTitle,
                                                      run->Flags + FlagsOf({Flag::fofDeleteToRecycleBin}),
                                                      Type::foDelete);
            });
        }
        return;
    }
    case Type::foMove:
    case Type::foCopy:
    case Type::foExec:
    case Type::foCompress:
        RunPerEntryKind(run, sources);
        return;
    }
    // The switch has no default, so a compiler can warn when a new kind is not handled; a value
    // outside the enumeration ends up here.
    throw EUnknownEnumException(QStringLiteral("QEVFileOperation: Unknown operation type %1").arg(int(run->Type)));
}

void ResetRunState(TFileOperationRun& run)
{
    // A silent run has nobody to answer a question, so it implies no error messages and no
    // confirmations. This has to come first, because the lines below read those two flags.
    if (run.Has(Flag::fofSilent))
        run.Flags = run.Flags + FlagsOf({Flag::fofNoErrors, Flag::fofNoConfirmations});
    run.SkipAllLongNames = false;
    // There is a question before replacing only when the existing file is not to be kept anyway
    // and questions are allowed.
    run.AskBeforeReplacing = !run.Has(Flag::fofKeepExising) && !run.Has(Flag::fofNoConfirmations);
    // A caller that collects errors in a map is treated here like one that wants no questions.
    run.IgnoreEqualFiles = run.ErrorMap != nullptr || run.Has(Flag::fofNoConfirmations);
    run.ForcedDeletionOffered = true;
    run.SkipMissingSources = run.Has(Flag::fofNoErrors);
}

// Closes what the run opened, writing the totals while the log is still there. Dialog and log are
// released by hand because a queued item may still share the run and keep its destructor from
// running.
void Finish(TFileOperationRun& run)
{
    if (run.Log()) {
        run.Properties.LogToStream(*run.Log());
        run.WriteLog({});
    }
    if (run.Progress)
        run.Progress->Close();
    run.Progress.reset();
    run.LogFile.reset();
}

} // namespace

// TQevFileOperationPathList

void TQevFileOperationPathList::AddWildCardToDirectories()
{
    QStringList paths = Strings();
    for (QString& path : paths)
        if (IsFolder(path))
            path = IncludeTrailingPathDelimiter(path) + u'*';
    *this = TQevFileOperationPathList(paths);
}

void TQevFileOperationPathList::RemoveFilesInUse(TQEVFileOperationLogFileStream* logFile)
{
    // Walking backwards keeps the indexes of the entries still to be visited valid after Delete.
    for (int index = Count() - 1; index >= 0; --index) {
        const QString path = (*this)[index];
        const int code = TFile::TestForDeletion(path);
        if (code == ERROR_SUCCESS)
            continue;
        // With a log each dropped file is written and counted as failed; with null it is dropped
        // without a trace, and the caller has to account for it.
        if (logFile) {
            logFile->WriteLine(QStringLiteral("Error: ")
                                   + Fmt("Error while %s file \"%s\"!", {Res("Burning"), path})
                                   + u' ' + SysErrorMessage(code),
                               true);
            logFile->IncFailedCount();
        }
        Delete(index);
    }
}

void TQevFileOperationPathList::RemoveSubPath()
{
    for (int index = Count() - 1; index > 0; --index)
        if (IsSubPath((*this)[index - 1], (*this)[index]))
            Delete(index);
}

// Moves roots and over-long paths out of this list. Each output is created with its first entry,
// so a pointer passed in as null stays null when there is nothing of its sort. The root test comes
// first, so a long root counts as a root.
void TQevFileOperationPathList::SeperateLongPathsAndDrives(std::unique_ptr<QStringList>& longPaths,
                                                           std::unique_ptr<QStringList>& drives)
{
    // The backward walk allows deleting on the way, and prepending restores the original order in
    // both outputs.
    for (int index = Count() - 1; index >= 0; --index) {
        const QString path = (*this)[index];
        std::unique_ptr<QStringList>* into = IsDriveOrShareRoot(path) ? &drives
            : path.size() > LongPathLimit                             ? &longPaths
                                                                      : nullptr;
        if (!into)
            continue;
        if (!*into)
            *into = std::make_unique<QStringList>();
        (*into)->prepend(path);
        Delete(index);
    }
}

// TQEVFileOperationProperties

void TQEVFileOperationProperties::LogToStream(TQEVFileOperationLogFileStream& stream) const
{
    stream.WriteLine(fCanceled ? Fmt("File operation canceled by user at %s.", {NowText()})
                               : Fmt("Finished file operation at %s.", {NowText()}),
                     true);
    stream.WriteLine(Fmt("Affected Files: %d | Failed Files: %d | Invalid Files: %d",
                         {fAffectedFiles, fFailedFiles, fInvalidFiles}),
                     true);
    // The line about folders appears only when some were deleted.
    if (fDeletedFolders > 0)
        stream.WriteLine(Fmt("Empty directories deleted: %d", {fDeletedFolders}), true);
}

// TQEVMoveToRecycleBinWorkItem

TQEVMoveToRecycleBinWorkItem::TQEVMoveToRecycleBinWorkItem(const TQevFileOperationPathList& sources,
                                                           TFileOperationErrorMap* errorMap, QWidget* parent,
                                                           QString progressTitle, QString logFileName,
                                                           TFileOperationFlags flags)
    : fSources(std::make_unique<TQevFileOperationPathList>(sources))
    , fErrorMap(errorMap)
    , fParent(parent)
    , fProgressTitle(std::move(progressTitle))
    , fLogFileName(std::move(logFileName))
    , fFlags(flags)
{
}

// Runs the delete on the pool's thread. An exception is stored instead of leaving the thread, and
// Result raises it again for the caller. fDone is set last, because RecycleOnProcessPool asks for
// the result as soon as it sees it.
void TQEVMoveToRecycleBinWorkItem::DoWork()
{
    try {
        fResult = TFileOperation::Execute(fSources.get(), {}, fErrorMap, 0, fParent, fLogFileName, fProgressTitle,
                                          fFlags, Type::foDelete);
    } catch (...) {
        fRaised = std::current_exception();
    }
    fSources.reset();
    fDone = true;
}

int TQEVMoveToRecycleBinWorkItem::Result() const
{
    if (fRaised)
        std::rethrow_exception(fRaised);
    return fResult;
}

// TFileOperation

int TFileOperation::Execute(const QString& source, const QString& destination, TFileOperationType operationType,
                            TFileOperationFlags flags, const QString& progressTitle, const QString& logFileName,
                            QWidget* parent)
{
    TQevFileOperationPathList sources;
    sources.Add(source);
    return Execute(&sources, destination, nullptr, 0, parent, logFileName, progressTitle, flags, operationType);
}

int TFileOperation::Execute(const TQevFileOperationPathList* sources, const QString& destination,
                            qint64 totalSizeOfSourceFiles, QWidget* parent, const QString& logFileName,
                            const QString& progressTitle, TFileOperationFlags flags, TFileOperationType operationType)
{
    return Execute(sources, destination, nullptr, totalSizeOfSourceFiles, parent, logFileName, progressTitle, flags,
                   operationType);
}

int TFileOperation::Execute(const TQevFileOperationPathList* sources, const QString& destination,
                            TFileOperationErrorMap* errorMap, qint64 totalSizeOfSourceFiles, QWidget* parent,
                            const QString& logFileName, const QString& progressTitle, TFileOperationFlags flags,
                            TFileOperationType operationType)
{
    // Bad arguments are answered before the log is opened, so they leave no entry in it: a null
    // list gives ERROR_INVALID_DATA, an empty one ERROR_FILE_NOT_FOUND.
    if (!sources)
        return ERROR_INVALID_DATA;
    if (sources->Count() == 0)
        return ERROR_FILE_NOT_FOUND;
    // Widgets may be used only from the main thread, and a program with a bare QCoreApplication
    // has none, so the active window is asked for only when both conditions hold.
    if (!parent && IsMainThread() && qobject_cast<QApplication*>(QCoreApplication::instance()))
        parent = QApplication::activeWindow();
    if (NeedsDestination(operationType) && destination.isEmpty())
        return ERROR_DIRECTORY;

    // Shared ownership lets queued work items hold the run as well.
    auto run = std::make_shared<TFileOperationRun>();
    run->Type = operationType;
    run->Flags = flags;
    run->Destination = destination;
    run->Parent = parent;
    run->ErrorMap = errorMap;
    run->LogFileName = logFileName;
    run->ProgressTitle = progressTitle;
    run->TotalSize = totalSizeOfSourceFiles;
    ResetRunState(*run);

    // This branch leaves before OpenLog, because the item's own call of Execute opens the log
    // under the same name. The run's flags are passed on, including those that fofSilent has
    // added.
    if (operationType == Type::foDelete && run->Has(Flag::fofDeleteToRecycleBin) && run->Has(Flag::fofMultiThreading))
        return RecycleOnProcessPool(*sources, errorMap, parent, progressTitle, logFileName, run->Flags);
    if (!run->OpenLog())
        return ERROR_CANCELLED;
    run->WriteLog(Fmt("Starting file operation at %s.", {NowText()}));

    // From here on every way out, an early return or an exception, passes through Finish. It is
    // declared after the log is opened, so the returns above write no totals.
    struct Closing
    {
        TFileOperationRun& Run;
        ~Closing() { Finish(Run); }
    } closing{*run};

    if (const int code = CheckTargets(*run); code != ERROR_SUCCESS)
        return code;
    WriteHeader(*run);
    // Only a permanent delete is confirmed here, and before the progress dialog appears.
    if (operationType == Type::foDelete && !run->Has(Flag::fofDeleteToRecycleBin)
        && !run->Has(Flag::fofNoConfirmations) && !ConfirmPermanentDelete(*run, *sources)) {
        run->Cancel();
        return ERROR_CANCELLED;
    }
    TQevFileOperationPathList list(*sources);
    if (operationType != Type::foExec)
        list.RemoveSubPath();
    ShowProgress(*run, list.Count());
    RunKind(run, list);
    // Threaded entries are merely queued by RunKind. The wait has to come before the folders are
    // finished and the result is read, since workers may still be adding files and failures until
    // then.
    WaitForPool(*run);
    FinishMadeFolders(*run);
    return run->Cancelled() ? int(ERROR_CANCELLED) : run->Result;
}

// Answers null until Pool has been called, and again after FreeFileOperationPool.
TWorkerThreadPool* TFileOperation::FileOperationPool()
{
    std::lock_guard lock(g_poolMutex);
    return g_pool.get();
}

// Creates the pool on first use, and again if it was freed in between. The reference holds only
// until FreeFileOperationPool runs.
TWorkerThreadPool& FileOperations::Pool()
{
    std::lock_guard lock(g_poolMutex);
    if (!g_pool) {
        g_pool = std::make_unique<TWorkerThreadPool>(false);
        if (g_maxThreads > 0)
            g_pool->SetMaxRunningThreads(g_maxThreads);
        // A program that exits without freeing the pool would otherwise end its threads from
        // a static destructor, after what they use is gone; exit runs this before those.
        static std::once_flag atExit;
        // The pool can be created more than once in a process, but its exit handler needs
        // registering only once.
        std::call_once(atExit, [] { std::atexit(&TFileOperation::FreeFileOperationPool); });
    }
    return *g_pool;
}

void TFileOperation::FreeFileOperationPool()
{
    // The pool is moved out under the lock and destroyed after it is released. A worker calling
    // Pool meanwhile would otherwise block on the mutex while this thread waits for that worker to
    // end. With no pool this does nothing.
    std::unique_ptr<TWorkerThreadPool> pool;
    {
        std::lock_guard lock(g_poolMutex);
        pool = std::move(g_pool);
    }
}

void TFileOperation::SetMaxThreads(int value)
{
    // The value is stored before the lock is taken, so it cannot be missed: a pool that already
    // exists gets it below, and one created later reads it in Pool.
    g_maxThreads = value;
    std::lock_guard lock(g_poolMutex);
    if (g_pool && value > 0)
        g_pool->SetMaxRunningThreads(value);
}

void TFileOperation::SetProgressDialogObserver(std::function<void(TWinProgressDialog&)> observer)
{
    // ShowProgress calls the observer once the dialog is shown; silent runs, recycle-bin deletes
    // and burns return before that point.
    g_progressObserver = std::move(observer);
}
