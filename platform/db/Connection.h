#pragma once
// One connection to an SQLite database file, in place of the ADO connection. Opening never
// creates a file: a missing file fails with CantOpen, so the caller can ask the user.
// Every connection gets the same set-up: double-quoted strings refused, busy timeout
// 5000 ms, rollback journal (no WAL, the file may sit on a network share), full sync, and
// the collation VELMO_DE (German, case-insensitive) for ORDER BY clauses and the function
// VELMO_CONTAINS(text, needle), a plain substring test ignoring case (umlauts included).
// A read-write connection holds a session slot (SessionRegistry) while it is open.
// Used by one thread at a time: the main thread, or the reading thread of a RowReadAhead
// for the connection it owns. The connection must outlive its commands and datasets.
// Throws DbError.

#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <map>

struct sqlite3;
class Command;
class SessionRegistry;

class Connection
{
public:
    /// Whether a folder takes new files (the journal is written beside the database).
    using FolderProbe = std::function<bool(const QString& folder)>;

    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    /// Opens an existing file for reading and writing and reads its schema at once, so a
    /// damaged or foreign file fails here. Fails with ReadOnly when the file or its folder
    /// cannot be written.
    void Open(const QString& path);
    /// Opens an existing file for reading only; takes no session slot.
    void OpenReadOnly(const QString& path);
    /// Opens the file of Open, a connection of this process, for reading only. Nothing but
    /// SQLite opens the file: closing a descriptor of its own would drop every lock the
    /// process holds on it, Open's among them.
    void OpenReadOnlyBeside(const Connection& open);
    /// The same for reading and writing; takes no session slot, as Open's is the program's.
    void OpenBeside(const Connection& open);
    void Close();
    bool Connected() const { return m_db != nullptr; }
    const QString& Path() const { return m_path; }
    /// The open handle; DataSetError when closed.
    sqlite3* Handle() const;

    /// The provider text name quoting asks for; "SQLite" unless set.
    const QString& Provider() const { return m_provider; }
    void SetProvider(const QString& provider) { m_provider = provider; }
    const QString& ConnectionString() const { return m_connectionString; }
    void SetConnectionString(const QString& text) { m_connectionString = text; }

    /// What every connection waits for another user's lock unless told otherwise.
    static constexpr int DefaultBusyTimeout = 5000;
    /// How long a statement waits for another user's lock before failing with Busy. The
    /// wait's pauses and its end go by the program's clock (Clock), so a manual clock lets
    /// it pass at once.
    void SetBusyTimeout(int milliseconds);
    int BusyTimeout() const { return m_busyTimeout; }
    /// Runs SQL without parameters (schema scripts, pragmas); never for values.
    void ExecuteScript(const QString& sql);
    /// The connection's last error as DbError.
    [[noreturn]] void RaiseLastError(int resultCode) const;
    /// Nesting depth of open Transaction guards.
    int TransactionDepth() const { return m_transactionDepth; }
    /// Whether the open transaction may hold changed rows that are not committed yet: what
    /// another connection reads may then differ from what this one reads.
    bool ChangesUncommitted() const;
    /// Sql prepared once while the database is open, for a statement run many times (an
    /// import's INSERT per row). Each use binds every parameter and runs it to its end
    /// before the next; Close finalizes it.
    Command& Prepared(const QString& sql);

    /// Creates a new database file with owner-only permissions and runs Sql in it; fails
    /// when the file exists.
    static void CreateDatabase(const QString& path, const QString& sql);
    /// Opens a database in memory with the usual set-up: raises DbError when the database
    /// engine cannot be used (the start-up's check of the database components).
    static void CheckEngine();
    /// True when the file starts like a Jet or ACE (Access) database.
    static bool IsForeignFormat(const QString& path);
    /// Replaces the folder probe (tests; CI runs as root, where permission bits say
    /// nothing); an empty probe restores the real one.
    static void SetFolderProbe(FolderProbe probe);
    /// Two texts in the order of the collation VELMO_DE: negative, zero or positive.
    static int CompareGerman(QStringView first, QStringView second);

private:
    friend class Transaction;
    void OpenFile(const QString& path, int flags);
    void OpenHandle(const QString& path, int flags);
    void ConfigureHandle();
    void ReadSchema();
    void CheckWritable();
    static int WaitForLock(void* connection, int waitedBefore);

    sqlite3* m_db = nullptr;
    QString m_path;
    QString m_provider = QStringLiteral("SQLite");
    QString m_connectionString;
    int m_transactionDepth = 0;
    /// SQLite's count of changed rows when the outermost Transaction began.
    qint64 m_changesBeforeTransaction = 0;
    int m_busyTimeout = DefaultBusyTimeout;
    /// When the wait for the current lock began (Clock::TickCount).
    quint64 m_busySince = 0;
    std::unique_ptr<SessionRegistry> m_session;
    std::map<QString, std::unique_ptr<Command>> m_prepared;
};
