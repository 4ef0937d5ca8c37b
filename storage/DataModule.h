#pragma once
// The one data module: the connection to the bookings database and the datasets the main
// window and its dialogs bind to (open bookings of the current account, accounts, templates,
// hand-entered bank codes, online-banking kinds). It finds, recovers and upgrades the
// database at start-up, keeps the bookings in step with other users of a shared file, marks
// executed bookings, clears the history, makes and restores backups and keeps the history of
// import sources. Created once before the main window (reachable through Datamod()); main
// thread only. Callers catch EMultiUserDatabaseException and show their own texts.

#include "payments/Velmo.SEPA.MandateStorage.h"
#include "payments/Velmo.SEPA.h"
#include "platform/db/Command.h"
#include "platform/db/Connection.h"
#include "platform/db/DataSet.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

/// The main window's side of the data module, registered at start-up (tests use a fake).
class IDataModuleHost
{
public:
    virtual ~IDataModuleHost() = default;
    /// The third panel of the status bar.
    virtual void ShowStatusText(const QString& text) = 0;
    /// The summary panel ("%d Buchungen %.2n €").
    virtual void ShowSummary(const QString& text) = 0;
    /// False while nothing shows the summary: it is then not counted.
    virtual bool SummaryShown() const { return true; }
    /// Whether the bank-code search filters by name, and its search text.
    virtual bool BankSearchByName() const = 0;
    virtual QString BankSearchText() const = 0;
    /// The database file is missing: locate, create or choose one; true to try again.
    virtual bool PromptForDBOnStartup() = 0;
    /// Lets the user restore the database from a copy of their choice.
    virtual void RestoreAccessDB() = 0;
    virtual bool ApplicationEnding() const = 0;
};

enum class TDBOperation { dboEdit, dboPost, dboDelete };
enum class TransactionExecuteType { teDTAFile, teHBCITransmit, tePrint, teSEPAFile };
/// Booking IDs.
using TDatasetIDList = QList<int>;

/// "DTA-Datei", "HBCI-Übertragung", "Ausdruck", "SEPA-Datei": the stored Ausfuehrungsart.
QString TransactionExecuteTypeText(TransactionExecuteType type);

class DbError;

/// The marking of one run's bookings as executed: the kind, the direct-debit form and the
/// time are taken once, so every booking of the run gets the same. Marks inside the
/// transaction open on its connection. Used by one thread at a time; raises DbError.
class TBookingMarking
{
public:
    TBookingMarking(Connection& connection, TransactionExecuteType type);
    void Mark(const TDatasetIDList& ids);

    /// For a run of the account of Booking whose count is not known yet: when the account's
    /// open bookings are many and at least half of all open ones, taking them out of
    /// ix_offene_buchungen one by one costs more than building it anew over those left.
    /// Then drops it and returns the statement that builds it again; else, or when it
    /// cannot go, "".
    static QString DropOpenIndexForAccountOf(Connection& connection, int booking);

private:
    Command m_update;
};

class TDatamod : public QObject
{
    Q_OBJECT

public:
    explicit TDatamod(IDataModuleHost& host, QObject* parent = nullptr);
    ~TDatamod() override;

    Connection& ADOConnectionAccess() { return m_connection; }
    DataSet& BetterADODataSetBuchungen() { return m_buchungen; }
    DataSet& BetterADODataSetEinst() { return m_einst; }
    DataSet& BetterADODataSetVorlagen() { return m_vorlagen; }
    DataSet& BetterADODataSetBLZ() { return m_blz; }
    DataSet& BetterADODataSetHBCI() { return m_hbci; }
    DataSet& ADOQueryScheme() { return m_scheme; }
    /// The bank list (BLZ, BIC, Name, PAN) the bank-code search fills.
    DataSet& ClientDataSetXMLBLZ() { return m_xmlBlz; }

    /// "velmo.mdb" in the folder of the option DBPath.
    static QString DatabasePath();
    /// What a database error means for the user, in German and naming the database;
    /// never SQLite's English text.
    static QString ErrorText(const DbError& error);
    /// Opens the file and runs the after-connect set-up; DbError when it cannot.
    void OpenConnection();
    /// Closes the datasets and the connection.
    void CloseConnection();

    void ConnectToDatabase();
    bool RestoreDBFromBackup();
    const QString& LastRestoredBackup() const { return m_lastRestoredBackup; }

    void DoEdit() { DoDBStateChange(TDBOperation::dboEdit); }
    void DoPost() { DoDBStateChange(TDBOperation::dboPost); }
    void DoDelete() { DoDBStateChange(TDBOperation::dboDelete); }
    void DoBuchungsRequery();

    /// Marks the bookings of IDs as executed by Type and then, when asked, clears the
    /// history; a database error is shown and marks none. True when they were marked.
    bool MarkAsProcessed(const TDatasetIDList& ids, TransactionExecuteType type, bool clearHistory);
    /// Marks the bookings of IDs in one transaction: all or none. Inside an open transaction
    /// it becomes part of that one. Raises DbError.
    void MarkIDsProcessed(const TDatasetIDList& ids, TransactionExecuteType type);
    /// The same through Marking, on the connection it was made for. DroppedIndex: the
    /// statement that builds ix_offene_buchungen again when the caller has dropped it.
    static void MarkIDsProcessed(TBookingMarking& marking, Connection& connection, const TDatasetIDList& ids,
                                 const QString& droppedIndex = {});
    void ClearHistory();

    bool CreateAutomaticBackup();
    /// Why the last backup failed; "" after one that worked.
    const QString& LastBackupError() const { return m_lastBackupError; }
    bool BackUpDatabase(const QString& targetPath);
    bool RestoreDatabase(const QString& sourcePath);

    bool FindBank(const QString& blz, QString& name);
    bool ContainsTransactionType(DataSet& dataSet, TTransactionTypes types);
    /// The value of a field of the bookings list's current row; while the list is not read
    /// yet, of its first row, read alone.
    QVariant CurrentBookingValue(const QString& field);
    QDateTime GetEarliestTransactionDate();
    bool HasDifferentDates(DataSet& dataSet, const QString& dateField);
    static QString GetBuchungsFields();
    /// "Vwz1" to "Vwz14": the column of purpose line Line.
    static const QString& PurposeFieldName(int line);
    /// The templates dataset's query: per payee account the newest template of the account
    /// bound to "konto".
    static QString TemplatesQuery();

    void AddTransactionFileToRecentFiles(const QString& uidPath);
    /// Null when there is none; else the last ten, the newest last.
    std::unique_ptr<QStringList> GetRecentlyImportedFileNames();
    QString GetLastImportedADOConnection();
    static QVariant QuerySingleValue(Connection& connection, const QString& sql);

    void UpdateSummary();

private:
    void DoDBStateChange(TDBOperation operation);
    void RunStateChange(TDBOperation operation);
    void SetBookingQueries();
    void BookingsAfterInsert(DataSet& dataSet);
    void BookingsAfterScroll(DataSet& dataSet);
    void AccountsAfterOpen(DataSet& dataSet);
    void OpenDataSets();
    std::vector<DataSet*> CloseActiveDataSets();
    void ReopenDataSets(const std::vector<DataSet*>& dataSets);
    bool OtherSessionsOpen();

    enum class OpenFailure { Missing, ReadOnly, Busy, Unreadable, Damaged, Foreign };
    OpenFailure Classify(const DbError& error);
    bool MoveToFallbackFolder(const DbError& error);
    bool RecoverDamagedDatabase();
    /// With a window the user decides; without, true until the Tries-th failure, after a
    /// pause unless the failed try has Waited already (a lock's busy wait).
    bool AskRetry(const QString& reason, int tries, bool waited);
    /// Tells which backup replaced the damaged database; false without a window, so that
    /// the run stops before any work.
    bool ReportRestore();

    IDataModuleHost& m_host;
    Connection m_connection;
    DataSet m_buchungen{m_connection};
    DataSet m_einst{m_connection};
    DataSet m_vorlagen{m_connection};
    DataSet m_blz{m_connection};
    DataSet m_hbci{m_connection};
    DataSet m_scheme{m_connection};
    DataSet m_xmlBlz;
    QString m_lastRestoredBackup;
    QString m_lastDamagedCopy;
    QString m_lastBackupError;
    QSet<QString> m_triedBackups;
    bool m_movedToFallback = false;
};

/// The data module in use; null before it is created.
TDatamod* Datamod();
