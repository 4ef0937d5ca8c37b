#pragma once
// Inside the file-operation engine: the state of one run, shared by the engine, the
// per-entry kinds and the work items that report back after the engine's call returned.

#include "framework/Qev.FileStream.h"
#include "framework/Qev.UI.Dialogs.h"
#include "framework/Qev.UI.ProgressBar.h"
#include "framework/shell/Qev.FileOperations.h"

#include <QVariantList>

#include <functional>
#include <memory>
#include <vector>

#include <sys/stat.h>

class QWidget;

/// A folder a move went through. Once every file is out of it (with worker threads: once
/// the pool has finished), the emptied source is removed and the folder the run made for
/// it takes its mode, owner and times, as "mv" keeps them.
struct TMovedFolder
{
    QString Source;
    /// Empty when the target folder was there before the run: it keeps its own.
    QString Target;
    struct stat Status;
};

/// A folder the run made closed to its owner (after a read-only folder), opened until the
/// run has filled it; Mode is what it gets then.
struct TOpenedFolder
{
    QString Path;
    mode_t Mode;
};

/// One call of Execute. The questions' answers (Yes to all and the like) belong to the
/// run, so two runs at the same time never change each other's answers.
struct TFileOperationRun
{
    TFileOperationType Type = TFileOperationType::foCopy;
    TFileOperationFlags Flags;
    QString Destination;
    QWidget* Parent = nullptr;
    TFileOperationErrorMap* ErrorMap = nullptr;
    QString LogFileName;
    QString ProgressTitle;
    qint64 TotalSize = 0;
    std::unique_ptr<TQEVFileOperationLogFileStream> LogFile;
    std::unique_ptr<TWinProgressDialog> Progress;
    TQEVFileOperationProperties Properties;
    int Result = 0;

    /// Deepest first: a folder comes after the folders below it.
    std::vector<TMovedFolder> MovedFolders;
    /// Parents before the folders below them.
    std::vector<TOpenedFolder> OpenedFolders;

    bool AskBeforeReplacing = false;
    bool IgnoreEqualFiles = false;
    bool SkipAllLongNames = false;
    bool ForcedDeletionOffered = true;
    bool SkipMissingSources = false;

    bool Has(TFileOperationFlag flag) const { return Flags.Contains(flag); }
    bool Cancelled() const { return Properties.fCanceled; }
    void Cancel();
    TQEVFileOperationLogFileStream* Log() const { return LogFile.get(); }
    IQevProgressControl* ProgressControl() const;
    void WriteLog(const QString& line);
    void LogError(const QString& text);

    /// Enters Path into the error map; a path there already raises EListError.
    void AddError(const QString& path, int code);
    /// Counts a failure, enters it into the error map and makes it the run's result.
    void RecordFailure(const QString& path, int code);
    /// The general prompt: an error is logged first; an error under fofNoErrors and a
    /// question under fofNoConfirmations are answered No; the pool pauses meanwhile.
    TModalResult Prompt(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons, TMsgDlgBtn defaultButton,
                        const QString& title = {});
    /// The error report of a failed file (not for 1223): Cancel cancels the run, Ignore
    /// hides later errors.
    void ReportFailure(const QString& path, int code);
    /// Shows Reason as an error with OK, Cancel and Ignore (Ignore hides all further errors).
    void ReportError(const QString& reason);
    /// Closes the log for Work (a nested run writes into the same file) and opens it again.
    void WithLogClosed(const std::function<void()>& work);
    bool OpenLog();
};

namespace FileOperations {
/// The name length Windows programs handle; fofCheckLongPaths warns from here on.
constexpr int LongPathLimit = 260;

/// A folder that is no link: a linked folder is worked as the link itself, never entered,
/// since its target may lie outside the tree or hold the tree ("cp -a" and "mv" do so).
bool IsFolder(const QString& path);
/// "Moving", "Copying", ... for the log header.
QString HeaderVerb(TFileOperationType type);
/// "Moving", "Copying", "Deleting", "Executing", "Compress" for the error report.
QString ReportVerb(TFileOperationType type);
QString Res(const char* text);
/// The text through the language module, formatted with Args.
QString Fmt(const char* text, const QVariantList& args);
QString Quoted(const QString& text);
/// "The new file name "<name>" is longer than 260 characters."
QString LongNameText(const QString& name);
/// The question before a name of 260 characters or more; Verb is "Copy", "Move" or "Create".
TModalResult AskAboutLongName(TFileOperationRun& run, const QString& name, const QString& verb);
/// The current date and time as the log writes them.
QString NowText();

/// The per-entry kinds: move, copy, exec and compress.
void RunPerEntryKind(const std::shared_ptr<TFileOperationRun>& run, const TQevFileOperationPathList& sources);
/// Gives the folders the run opened their modes back, removes the emptied sources of a
/// move and gives their attributes to the folders made.
void FinishMadeFolders(TFileOperationRun& run);
/// Where move and copy put Source.
QString TargetPath(TFileOperationRun& run, const QString& source);
/// The engine's pool, made on first use.
TWorkerThreadPool& Pool();
/// Steps the progress dialog for Source; false when the dialog was cancelled (the run is then).
bool StepProgress(TFileOperationRun& run, const QString& source, const QString& target);

/// The zip and burn kinds, which take the whole list at once.
void RunZip(TFileOperationRun& run, const TQevFileOperationPathList& sources);
/// The paths burned with 0 are added to Burned.
void RunBurn(TFileOperationRun& run, const TQevFileOperationPathList& sources, QStringList& burned);

/// Told of the zip write's progress in percent, before the dialog hears of it (tests).
void SetZipProgressObserver(std::function<void(int percent)> observer);
}
