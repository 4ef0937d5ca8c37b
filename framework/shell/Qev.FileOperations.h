#pragma once
// The file-operation engine: one operation of a kind (move, copy, delete for good or to
// the desktop's trash, zip, run a program on each file, compress, burn to a disc) over a
// list of paths, with an optional progress dialog, questions through the dialog service,
// an optional log file, the run's counters and an optional map of failed paths to their
// Windows error codes. Single files may be worked on the engine's own worker pool.
// Failures of single paths never raise; they are counted, logged and reported.

#include "framework/ThreadPool.h"
#include "framework/shell/Brivel.h"
#include "platform/rtl/EnumSet.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>

class QWidget;
class IQevProgressControl;
class TQEVFileOperationLogFileStream;
class TWinProgressDialog;

enum class TFileOperationType { foMove, foCopy, foDelete, foZip, foExec, foCompress, foBurnDisc };

/// Element numbers are bit numbers.
enum class TFileOperationFlag {
    fofDeleteToRecycleBin,
    fofPreserveDirStructure,
    fofCheckLongPaths,
    fofCreateDestination,
    fofPreservePermissions,
    fofReplaceExisting,
    fofRenameExisting,
    fofKeepExising,
    fofForce,
    fofDeleteEmptyFolders,
    fofNoErrors,
    fofNoConfirmations,
    fofSilent,
    fofMultiThreading,
    fofCreateShortCuts,
    fofCreateLinks,
    fofIncludeDriveInDestPath,
    fofDeleteFilesAfterOperation
};
using TFileOperationFlags = EnumSet<TFileOperationFlag>;

/// Failed path -> Windows error code; a path enters once (a second time raises EListError).
using TFileOperationErrorMap = QHash<QString, int>;

/// The source list of a run (sorted, without duplicates).
class TQevFileOperationPathList : public TQevPathList
{
public:
    using TQevPathList::TQevPathList;

    /// Every entry that is a folder (not a link to one) gets "/*"; the list is sorted again after.
    void AddWildCardToDirectories();
    /// Removes the entries that could not be deleted (TFile::TestForDeletion), from the end;
    /// each is logged as a failure when a log is given.
    void RemoveFilesInUse(TQEVFileOperationLogFileStream* logFile);
    /// Removes each entry that lies below the entry before it.
    void RemoveSubPath();
    /// Moves roots ("/" and mount points) into Drives and paths over 260 characters into
    /// LongPaths, from the end; the lists are made when first needed.
    void SeperateLongPathsAndDrives(std::unique_ptr<QStringList>& longPaths, std::unique_ptr<QStringList>& drives);
};

/// The counters of one run.
class TQEVFileOperationProperties
{
public:
    int fDeletedFolders = 0;
    int fAffectedFiles = 0;
    int fFailedFiles = 0;
    int fInvalidFiles = 0;
    bool fCanceled = false;

    void IncAffectedFiles(int count = 1) { fAffectedFiles += count; }
    void IncDeletedFolders(int count = 1) { fDeletedFolders += count; }
    void IncFailedFiles(int count = 1) { fFailedFiles += count; }
    void IncInvalidFiles(int count = 1) { fInvalidFiles += count; }
    void CancelOpetation() { fCanceled = true; }
    /// The closing lines of the log: cancelled or finished, the counters and the folders.
    void LogToStream(TQEVFileOperationLogFileStream& stream) const;
};

struct TFileOperationRun;

/// The base of the engine's work items: the run they belong to.
class TQEVCustomFileOperationWorkItem : public TBasicWorkItem
{
public:
    explicit TQEVCustomFileOperationWorkItem(std::shared_ptr<TFileOperationRun> run) : fRun(std::move(run)) {}

protected:
    std::shared_ptr<TFileOperationRun> fRun;
};

/// One file's work on the engine's pool; WorkDone reports back on the main thread.
class TQEVSingleFileOperationWorkItem : public TQEVCustomFileOperationWorkItem
{
public:
    TQEVSingleFileOperationWorkItem(std::shared_ptr<TFileOperationRun> run, QString source, QString destination);
    void DoWork() override;
    void WorkDone();

    /// The work of one file or folder of a per-entry kind; 0 or a Windows error code.
    /// Removed folders are added to Properties when given.
    static int OperateSingleFile(const QString& source, const QString& destination,
                                 IQevProgressControl* progressDialog, TQEVFileOperationProperties* properties,
                                 TFileOperationFlags flags, TFileOperationType operationType);
    /// The log line of a file: the source in double quotes for exec, else source => target.
    static void Log(const QString& source, const QString& destination, TQEVFileOperationLogFileStream* logFile,
                    TFileOperationType operationType);

private:
    QString fSource;
    QString fDestination;
    int fResult = 0;
    /// The folders DoWork removed, added to the run's counters by WorkDone.
    TQEVFileOperationProperties fCounters;
};

/// A whole delete to the trash, run on the process-wide pool while its caller waits and
/// answers the questions it asks; the failed paths go into the caller's error map.
class TQEVMoveToRecycleBinWorkItem : public TBasicWorkItem
{
public:
    TQEVMoveToRecycleBinWorkItem(const TQevFileOperationPathList& sources, TFileOperationErrorMap* errorMap,
                                 QWidget* parent, QString progressTitle, QString logFileName,
                                 TFileOperationFlags flags);
    void DoWork() override;
    bool Done() const { return fDone; }
    /// The run's result once Done; what the run raised is raised here.
    int Result() const;

private:
    std::unique_ptr<TQevFileOperationPathList> fSources;
    TFileOperationErrorMap* fErrorMap;
    QWidget* fParent;
    QString fProgressTitle;
    QString fLogFileName;
    TFileOperationFlags fFlags;
    int fResult = 0;
    std::exception_ptr fRaised;
    std::atomic<bool> fDone{false};
};

class TFileOperation
{
public:
    TFileOperation() = delete;

    /// One path. Parent null: the active window.
    static int Execute(const QString& source, const QString& destination, TFileOperationType operationType,
                       TFileOperationFlags flags, const QString& progressTitle, const QString& logFileName,
                       QWidget* parent);
    static int Execute(const TQevFileOperationPathList* sources, const QString& destination,
                       qint64 totalSizeOfSourceFiles, QWidget* parent, const QString& logFileName,
                       const QString& progressTitle, TFileOperationFlags flags, TFileOperationType operationType);
    /// The full form. Raises EUnknownEnumException for a type beyond foBurnDisc.
    static int Execute(const TQevFileOperationPathList* sources, const QString& destination,
                       TFileOperationErrorMap* errorMap, qint64 totalSizeOfSourceFiles, QWidget* parent,
                       const QString& logFileName, const QString& progressTitle, TFileOperationFlags flags,
                       TFileOperationType operationType);

    /// The engine's pool, made on first use; null before.
    static TWorkerThreadPool* FileOperationPool();
    /// Frees the pool (the framework's end).
    static void FreeFileOperationPool();
    /// The pool's most workers; applied when positive (initially -1).
    static void SetMaxThreads(int value);

    /// Told of each progress dialog a run shows, right after it appeared (tests).
    static void SetProgressDialogObserver(std::function<void(TWinProgressDialog&)> observer);
};
