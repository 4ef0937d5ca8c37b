#pragma once
// The bookings database as a file: verified whole-file copies (TDatabaseFile), finding and
// connecting a database (TDatabaseHelper), and bringing an older file up to the current
// schema or making a new one from the template beside the program (TDatabaseUpdater).

#include "platform/db/DataSet.h"
#include "storage/DataModule.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class Connection;
class Exception;
class TTransaction;

/// Copies of database files that are written whole or not at all: a page copy through
/// SQLite's backup API from a read-only connection (a consistent snapshot while others
/// write; rowids kept) into a temporary file beside the target, fsync, a check (quick check
/// and the tables Buchungen and Kontos), then rename and fsync of the folder. A copy of
/// exactly the bytes that passed the check before (their digest kept in an extended
/// attribute of the source file) is not checked again. New files get
/// mode 0600, or 0660 in a group-shared (setgid) folder. Raises DbError when the source
/// cannot be read or the copy is not sound, EFCreateError when the target cannot be written.
class TDatabaseFile
{
public:
    TDatabaseFile() = delete;

    /// Called with the temporary file once it is written, before it is checked (tests).
    using TemporaryFileHook = std::function<void(const QString& temporaryPath)>;

    /// The name and the folder's journal files of a database beside it.
    static const QStringList& JournalSuffixes();

    /// A sound bookings database: opens, passes the quick check, has Buchungen and Kontos.
    static bool IsBookingsDatabase(const QString& path);
    static bool HasBookingsTables(Connection& connection);
    /// The mode new database files in Folder get.
    static unsigned NewFileMode(const QString& folder);

    /// Copies Source over Target. An existing target database keeps its journal.
    static void Copy(const QString& source, const QString& target);
    /// A checked copy of Source in a temporary file beside Target; the caller installs it.
    static QString WriteCheckedCopy(const QString& source, const QString& target);
    /// When one of Copies holds Source's file as it stands (unchanged since that copy was
    /// taken, and the copy unchanged too), Target becomes that copy (a hard link; the copies
    /// are only ever replaced, never written in place) and the result is true. False, with
    /// nothing changed, when none does or the file system cannot link: then copy.
    static bool ShareUnchangedCopy(const QString& source, const QStringList& copies, const QString& target);
    /// Renames Temporary over Target and flushes the folder.
    static void Install(const QString& temporary, const QString& target);
    /// Puts the database at Path, with its journal files, under Path + "." + Label + "-"
    /// + the time (hard link, or a copy where the file system cannot link; the name itself
    /// stays); returns the new name, or "" when there was nothing to move.
    static QString MoveAside(const QString& path, const QString& label);
    /// Removes temporary files that a crash left in the folder of DatabasePath.
    static void RemoveLeftovers(const QString& databasePath);

    /// Installs a hook (empty: none) and returns the one it replaces.
    static TemporaryFileHook SetTemporaryFileHook(TemporaryFileHook hook);

private:
    static void LinkOver(const QString& existing, const QString& target);
};

/// Finding and connecting the database of the data module (Datamod()).
class TDatabaseHelper
{
public:
    TDatabaseHelper() = delete;

    /// The folders a missing database is looked for in, in order: "Qev Software/" plus the
    /// application title, then plus "Velmo", below the common documents folder, then below
    /// the user's application-data folder. The first is the fallback for a read-only one.
    static QStringList CandidateFolders();
    /// Stops at the first candidate that holds "velmo.mdb"; true when it is now connected
    /// (DBPath then names it).
    static bool LocateDBFile();
    /// Connects the database in Path; on failure DBPath gets its old value back when asked.
    static bool TryToConnect(const QString& path, bool restorePathOnFailure);
};

class TDatabaseUpdater
{
public:
    TDatabaseUpdater() = delete;

    using BackupFunction = std::function<void()>;

    /// Brings the database up to the current schema, newest feature first, and stops at the
    /// first one present, so a current database costs one query. Everything after the first
    /// test runs in one transaction: a refused statement rolls all of it back and ends in
    /// HandleDBUpdateError. CreateBackup runs before the bank-code columns are widened.
    /// Indexes and the table of collation orders are a step of their own, also for a
    /// database of the current tables.
    static void UpdateDatabase(Connection& connection, const BackupFunction& createBackup);
    /// Import sources stored with their password (by older versions) keep it in the secret
    /// store instead; the old text is overwritten in the file, not merely freed. A database
    /// error leaves the rows as they are.
    static void KeepImportPasswordsApart(Connection& connection);
    /// The open query when it has a row; null when it is empty or fails.
    static std::unique_ptr<DataSet> Execute(Connection& connection, const QString& query);
    /// Shows the message as an error and ends the program without its main window.
    static void HandleDBUpdateError(const Exception& error);
    /// Appends "-" and the account number to every account whose name another one shares.
    static bool MakeAccountNamesUnique(Connection& connection);

    /// Extracts "velmo.mdb" from the template beside the program into TargetPath; false when
    /// the template is missing or unreadable or the file cannot be written there.
    static bool CreateDatabaseFromTemplate(const QString& targetPath);
    /// The folder the template is read from; empty: the program's folder (tests).
    static void SetTemplateFolder(const QString& folder);
    static QString TemplateFileName();
};
