#pragma once
// Export runs: one manager writes a set of open bookings into one payment file, a DTAUS file
// through TQevDTA or a SEPA file through TSEPAStreamFile. It walks the bookings row by row
// with a progress dialog that can cancel, leaves out the bookings that cannot go into the
// file and lists their IDs, turns the writers' failures into the export exceptions, and marks
// the written bookings as processed through the data module only after the whole file is
// written. A cancelled run writes no file and marks nothing. Main thread only.
//
// Every run goes through TPaymentFileCommit: one export at a time per database (also
// across programs), the file and the marking of exactly its bookings as one step that a
// crash cannot split, an existing file kept as a numbered copy, and no link followed.
//
// Also here: the zip of a payment file for mail.

#include "payments/Velmo.SEPAXML.h"
#include "platform/rtl/DateTime.h"
#include "storage/DataModule.h"
#include "storage/PendingSends.h"

#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class Connection;
class QObject;
class Transaction;
class TProgressDialog;
class TQevDTA;
class TMarkingAlongside;
class TVelmoAccount;
class TWrittenFile;

VELMO_DECLARE_EXCEPTION(EExportException, ESEPAException)
VELMO_DECLARE_EXCEPTION(EExportPredictableException, EExportException)

/// The drive questions of the diskette check; tests install their own answers.
class DriveInfo
{
public:
    virtual ~DriveInfo() = default;
    /// Bytes of the file system that holds the folder (statvfs); -1 when unknown.
    virtual qint64 TotalSize(const QString& folder) const;
    /// The folder lies on a block device whose sysfs "removable" is 1.
    virtual bool IsRemovable(const QString& folder) const;

    static const DriveInfo& Current();
    /// Installs answers (null: the system's again) and returns the ones it replaces.
    static const DriveInfo* Install(const DriveInfo* info);
};

/// The file of one export run and the marking of its bookings as one step.
///
/// Creating it refuses a target that is a link or no regular file, takes the database's
/// write lock on a connection of its own (BEGIN IMMEDIATE; after a short wait a second
/// exporter is refused; the program's connection stays free for reading), finishes
/// the renames a crash left and removes the run's left-over temporary files in the folder.
/// The writer then writes TemporaryPath() beside the target, leaving its way to the disk to
/// Deliver: that marks the IDs meanwhile, waits until the file is durable, records the
/// rename (temporary, target) in the same transaction, commits, keeps an existing target
/// under a numbered name, renames, flushes the folder and forgets the record. After a crash
/// at any moment the record is found by FinishPendingRenames (at start-up and before each
/// export), so every booking ends either marked and in the file at its target name or open
/// and in no file there. Without Deliver nothing is marked and the temporary file is removed.
class TPaymentFileCommit
{
public:
    TPaymentFileCommit(TDatamod& data, const QString& target);
    ~TPaymentFileCommit();
    TPaymentFileCommit(const TPaymentFileCommit&) = delete;
    TPaymentFileCommit& operator=(const TPaymentFileCommit&) = delete;

    const QString& Target() const { return m_target; }
    const QString& TemporaryPath() const { return m_temporary; }
    /// Called as the written IDs grow: marks them as Type (none: marks nothing) while the
    /// writer goes on, inside the transaction that Deliver commits.
    void MarkAlongside(const TDatasetIDList& written, std::optional<TransactionExecuteType> type);
    /// The user's message when the written file cannot be made durable, from a Windows
    /// error code.
    using TUnwrittenMessage = std::function<QString(int error)>;
    /// Marks IDs as Type (none: marks nothing) and puts the file at its target. IDs starts
    /// with those handed to MarkAlongside. A file that does not reach the disk raises
    /// EExportPredictableException with UnwrittenMessage's text, and nothing is marked.
    void Deliver(const TDatasetIDList& ids, std::optional<TransactionExecuteType> type,
                 const TUnwrittenMessage& unwrittenMessage);
    /// Deliver for a file that goes into an archive: marks as Deliver does, but the file stays
    /// under TemporaryPath() for the caller to zip and remove, so no plain payment file
    /// stands at the target meanwhile. After a crash the next export here removes it.
    void DeliverHidden(const TDatasetIDList& ids, std::optional<TransactionExecuteType> type,
                       const TUnwrittenMessage& unwrittenMessage);
    /// The name an existing file at the target was kept under; "" when there was none.
    const QString& KeptCopy() const { return m_keptCopy; }
    /// The open bookings of unfinished online sends, read under the lock: no run writes them.
    TDatasetIDList HeldBySends();

    /// Completes every recorded rename whose temporary file still exists and forgets the
    /// others, under the export lock. Raises DbError (Busy while another export runs).
    static void FinishPendingRenames(Connection& connection);
    /// "name.N.ext" with the smallest N from 1 that is free.
    static QString NumberedCopyName(const QString& path);

private:
    void RemoveLeftovers() const;
    /// Marks, makes the file durable and commits; ToTarget records the rename to the target.
    void CommitWritten(const TDatasetIDList& ids, std::optional<TransactionExecuteType> type,
                       const TUnwrittenMessage& unwrittenMessage, bool toTarget);
    TBookingMarking& Marking(TransactionExecuteType type);
    /// Waits until the written file and its name are on the disk.
    void MakeDurable(TWrittenFile& file, const TUnwrittenMessage& unwrittenMessage) const;

    QString m_target;
    QString m_temporary;
    QString m_keptCopy;
    // The export's own connection to the database: its lock and its changes are the export's,
    // and the program's connection stays free for reading meanwhile.
    Connection m_connection;
    std::unique_ptr<Transaction> m_transaction;
    std::unique_ptr<TBookingMarking> m_marking;
    std::unique_ptr<TMarkingAlongside> m_alongside;
    qsizetype m_handed = 0;
};

class TExportFileManager
{
public:
    /// With an owner form a progress dialog is made, shown only when the owner is visible.
    TExportFileManager(QObject* pOwner, const QString& pTitle);
    virtual ~TExportFileManager();
    TExportFileManager(const TExportFileManager&) = delete;
    TExportFileManager& operator=(const TExportFileManager&) = delete;

    /// Marks the run cancelled; its temporary file goes, and a file already at TargetPath
    /// (an earlier payment file) stays.
    virtual void Cancel();
    /// Raises EExportPredictableException for what the user is to read, EExportException
    /// and the others for faults.
    virtual void SaveFile() = 0;

    /// Last change of FilePath in local time; 0 when there is no such file.
    TDateTime GetFileDateTime() const;
    /// A diskette (small removable drive) whose folder already holds entries: asks whether
    /// to delete them, and on Yes removes every entry without following links.
    static void ClearFloppyTarget(const QString& pFolder);

    ::DataSet* DataSet = nullptr;
    std::unique_ptr<TProgressDialog> ProgressDialog;
    bool Lastschriften = false;
    bool Cancelled = false;
    QString TargetPath;
    QString FilePath;
    bool ShowProgress = false;
    bool MarkProcessed = true;
    bool ClearHistory = false;
    TDatasetIDList InvalidIDs;
    /// The IDs that went into the file: the ones to mark, never a fresh query's.
    TDatasetIDList WrittenIDs;
    /// The bookings left out because an online send that is running, or that a crash
    /// interrupted, holds them: they may already be at the bank.
    TPendingSendOpen Held;
    /// The name the earlier file at the target was kept under; "" when there was none.
    QString KeptCopy;
    /// The file goes into an archive (ZipDTA): it is left under a hidden temporary name in
    /// the target's folder, never at the target, for TZIPExport to pack and remove.
    bool ForArchive = false;
    /// Where the written file lies after a run: the target, or the hidden file to zip.
    QString PlainFile;
    TransactionExecuteType ExecuteType = TransactionExecuteType::teDTAFile;

    double TotalAmount = 0.0;
    TDateTime ExecutionDate;
    int TransactionCount = 0;
    /// The SEPA message's identification (MsgId); "" for a DTAUS file.
    QString MessageId;

protected:
    /// Takes the export lock for Target; the bookings are read again under it.
    std::unique_ptr<TPaymentFileCommit> BeginCommit(const QString& target);
    /// Shows the progress and refuses an empty dataset.
    void PrepareRun();
    /// Steps the progress; true when the user cancelled.
    bool StepAndCheckCancel();
    /// True when the current row is held by an online send; it is then noted in Held.
    bool LeaveOutHeld();
    /// Raises EExportPredictableException when held bookings were all there was to write.
    void RefuseWhenOnlyHeld() const;
    /// What the written bookings are marked as: ExecuteType when MarkProcessed, else nothing.
    std::optional<TransactionExecuteType> MarkType() const;
    /// Puts the file at its target, WrittenIDs marked when MarkProcessed, and tells where
    /// an earlier file was kept.
    void DeliverWritten(TPaymentFileCommit& commit);
    /// What the user reads when the file cannot be written, from a Windows error code.
    virtual QString UnwrittenMessage(int error) const = 0;

private:
    QSet<int> m_heldBySends;
};

class TExportSEPAManager : public TExportFileManager
{
public:
    TExportSEPAManager(QObject* pOwner, const QString& pTitle);
    void SaveFile() override;

    /// The columns of a bookings row that a run reads (the checks and the writer), for a
    /// caller that reads the bookings for the run alone.
    static QString BookingColumns();

    TVelmoAccount* Account = nullptr;

private:
    void RunWriter(TSEPAStreamFile& writer, TPaymentFileCommit& commit);
    QString UnwrittenMessage(int error) const override;
};

class TExportDTAManager : public TExportFileManager
{
public:
    TExportDTAManager(QObject* pOwner, const QString& pTitle);
    ~TExportDTAManager() override;
    void SaveFile() override;

    /// The columns of a bookings row that a run reads, for a caller that reads the bookings
    /// for the run alone.
    static QString BookingColumns();

    /// The volume label of FilePath's drive (the sheet's diskette number); "" when unknown.
    QString GetDiscNumber() const;
    /// True also sets AnzahlBegleitzettel to 0: the writer prints no sheet.
    void SetNoBegleitzettel(bool Value);
    bool NoBegleitzettel() const { return m_noBegleitzettel; }
    /// None (0) unless after today; at most today + 15 days.
    void SetAusfuehrungsdatum(TDateTime Value);
    TDateTime Ausfuehrungsdatum() const { return m_ausfuehrungsdatum; }
    /// Runs the writer's Finish and maps what it raises to the export exceptions.
    void FinishDtaFile();

    /// The writer; owned by the owner form, or by the manager when there is none.
    TQevDTA* DTA = nullptr;
    /// The accounts dataset on the ordering party's row.
    ::DataSet* AccountDataSet = nullptr;
    quint32 AnzahlBegleitzettel = 1;
    qint64 SumKontoNr = 0;
    qint64 SumBLZ = 0;
    /// What FinishDtaFile runs: the writer's Finish, replaceable in tests.
    std::function<void()> FinishWriter;

private:
    QString UnwrittenMessage(int error) const override;
    void SetUpWriter();
    void CheckSenderAccount();
    void StartWriter();
    struct TWalk;
    /// Sorts every row into WrittenIDs or InvalidIDs; false when the run was cancelled.
    bool WriteBookings(TPaymentFileCommit& commit);
    /// The current row into the writer; false when it was left out.
    bool WriteBooking(TWalk& walk);
    void TakeResults();
    void PutSheetText() const;

    std::unique_ptr<TQevDTA> m_ownedDTA;
    TDateTime m_ausfuehrungsdatum;
    bool m_noBegleitzettel = false;
};

/// The clipboard as the export needs it; the user interface registers its own (storage
/// knows no clipboard).
class ISheetTextClipboard
{
public:
    virtual ~ISheetTextClipboard() = default;
    virtual void SetText(const QString& text) = 0;
};
/// Installs the clipboard (null: none) and returns the previous one.
ISheetTextClipboard* SetSheetTextClipboard(ISheetTextClipboard* clipboard);

/// The accompanying sheet's text where the caller keeps it: the registered clipboard of a
/// program with a user interface, else (automation) standard output. Returns a Windows
/// error code, 0 on success.
int PutAccompanyingSheetText(const QString& text);

class TZIPExport
{
public:
    TZIPExport() = delete;

    /// Packs the file into "<same folder>/<name>.zip" with the options' zip password and
    /// encryption, an older archive kept under the next free number ("sepa.1.zip"), and
    /// deletes the file afterwards in every case,
    /// so only the archive stays. False when the file is missing (after telling the user), when
    /// ZipEncryption is neither 0 nor 1, or when the archive lacks the entry.
    /// PPlainFile: where the file's bytes lie when not at its name (an export's PlainFile).
    static bool ZipDTAorSEPAFile(const QString& pFilePath, const QString& pPlainFile = {});
};
