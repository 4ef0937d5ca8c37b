/*
 * Opens SQLite databases and gives their handles the same settings, collation and search function.
 * The opening methods all end in OpenHandle, which opens, configures and makes a first read, and
 * closes again if a step throws; Open then adds the write checks and the session slot. A map
 * shared by the process, guarded by a mutex, holds the error that ended a connection's
 * transaction: RaiseLastError records it, CheckTransactionIntact reports it before further
 * statements run, and TransactionBegins clears it. Close releases the session and the prepared
 * commands before the handle.
 */
#include "platform/db/Connection.h"

#include "platform/clock/Clock.h"
#include "platform/db/Command.h"
#include "platform/db/Connection_p.h"
#include "platform/db/DbError.h"
#include "platform/db/GermanCollation.h"
#include "platform/db/SessionRegistry.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <fcntl.h>
#include <unistd.h>

namespace {

/// The SQLite error that ended a connection's transaction while its guards stood open, by
/// connection; connections live on more than one thread.
struct EndedTransactions
{
    std::mutex Lock;
    // Keyed by address. Close erases the entry, so a later connection at the same address does not
    // inherit an old error.
    std::unordered_map<const Connection*, int> Codes;
};

EndedTransactions& Ended()
{
    static EndedTransactions ended;
    return ended;
}

Connection::FolderProbe& CurrentFolderProbe()
{
    static Connection::FolderProbe probe;
    return probe;
}

bool FolderTakesFiles(const QString& folder)
{
    if (const auto& probe = CurrentFolderProbe())
        return probe(folder);
    // Creating a file in a folder takes both write and search permission, hence the two bits.
    return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

// The first argument is the object handed over at registration. Lengths are in bytes, and the
// texts need not end in a zero.
int CompareGerman(void* collation, int length1, const void* text1, int length2, const void* text2)
{
    return static_cast<const GermanCollation*>(collation)
        ->Compare(static_cast<const char*>(text1), length1, static_cast<const char*>(text2), length2);
}

void DeleteCollation(void* collation)
{
    delete static_cast<GermanCollation*>(collation);
}

void RegisterGermanCollation(sqlite3* db)
{
    auto collation = std::make_unique<GermanCollation>();
    // SQLite owns the collation from here and deletes it with the connection.
    sqlite3_create_collation_v2(db, "VELMO_DE", SQLITE_UTF8, collation.release(), CompareGerman, DeleteCollation);
}

/// The needle of VELMO_CONTAINS, prepared once per statement.
struct ContainsNeedle
{
    QString Text;
    /// Lower-case bytes when the needle is ASCII: ASCII text is then searched as bytes.
    QByteArray AsciiLower;
    bool Ascii = false;
};

bool IsAscii(const unsigned char* text, int size)
{
    return std::all_of(text, text + size, [](unsigned char c) { return c < 0x80; });
}

// Lowers the haystack's bytes while comparing and expects the needle lowered already: "Berlin"
// with needle "erl" matches from the second byte, and an "M" (77) is compared as "m" (109).
bool ContainsAsciiIgnoringCase(const unsigned char* haystack, int size, const QByteArray& lowerNeedle)
{
    const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : char(c); };
    return std::search(haystack, haystack + size, lowerNeedle.cbegin(), lowerNeedle.cend(),
                       [&](unsigned char a, char b) { return lower(a) == b; })
        != haystack + size;
}

const ContainsNeedle& NeedleOf(sqlite3_context* context, sqlite3_value* value)
{
    // Slot 1 is the needle's argument index. SQLite keeps such data while the argument is constant
    // in the statement, so a needle that changes from row to row is prepared anew.
    if (auto* needle = static_cast<ContainsNeedle*>(sqlite3_get_auxdata(context, 1)))
        return *needle;
    auto needle = std::make_unique<ContainsNeedle>();
    const auto* bytes = sqlite3_value_text(value);
    // The size is asked for after the text, since fetching the text may convert the value and the
    // size must count the UTF-8 bytes.
    const int size = sqlite3_value_bytes(value);
    needle->Text = QString::fromUtf8(reinterpret_cast<const char*>(bytes), size);
    needle->Ascii = IsAscii(bytes, size);
    if (needle->Ascii)
        needle->AsciiLower = needle->Text.toLatin1().toLower();
    const ContainsNeedle& kept = *needle;
    sqlite3_set_auxdata(context, 1, needle.release(), [](void* data) { delete static_cast<ContainsNeedle*>(data); });
    return kept;
}

/// VELMO_CONTAINS(text, needle): 1 when text holds needle as a plain substring, case
/// ignored with Unicode folding (umlauts included), which LIKE does for ASCII only; NULL
/// text gives 0.
void Contains(sqlite3_context* context, int, sqlite3_value** arguments)
{
    // The result is 0 and not NULL, so a negated test also selects rows whose text is NULL.
    if (sqlite3_value_type(arguments[0]) == SQLITE_NULL || sqlite3_value_type(arguments[1]) == SQLITE_NULL) {
        sqlite3_result_int(context, 0);
        return;
    }
    const ContainsNeedle& needle = NeedleOf(context, arguments[1]);
    const auto* text = sqlite3_value_text(arguments[0]);
    const int size = sqlite3_value_bytes(arguments[0]);
    // The byte search needs both sides to be ASCII. "Müller" with needle "LLER" takes the QString
    // path because of the text, "Berlin" with "BÜ" because of the needle.
    const bool found = needle.Ascii && IsAscii(text, size)
                         ? ContainsAsciiIgnoringCase(text, size, needle.AsciiLower)
                         : QString::fromUtf8(reinterpret_cast<const char*>(text), size)
                               .contains(needle.Text, Qt::CaseInsensitive);
    sqlite3_result_int(context, found ? 1 : 0);
}

void RegisterContains(sqlite3* db)
{
    // The deterministic flag promises equal results for equal arguments and lets SQLite reuse one,
    // so Contains must not come to depend on outside state.
    sqlite3_create_function_v2(db, "VELMO_CONTAINS", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, Contains,
                               nullptr, nullptr, nullptr);
}

}

Connection::Connection() = default;

Connection::~Connection()
{
    Close();
}

void Connection::Open(const QString& path)
{
    OpenFile(path, SQLITE_OPEN_READWRITE);
    try {
        CheckWritable();
        // The slot is taken last, after the write checks, so a database refused as read-only does
        // not occupy one. If this throws, the handle opened above is closed again.
        m_session = std::make_unique<SessionRegistry>(path);
    } catch (...) {
        Close();
        throw;
    }
}

void Connection::OpenReadOnly(const QString& path)
{
    OpenFile(path, SQLITE_OPEN_READONLY);
}

void Connection::OpenReadOnlyBeside(const Connection& open)
{
    // Goes straight to OpenHandle, because OpenFile's format check would open and close the file
    // outside SQLite.
    Close();
    OpenHandle(open.Path(), SQLITE_OPEN_READONLY);
}

void Connection::OpenBeside(const Connection& open)
{
    Close();
    OpenHandle(open.Path(), SQLITE_OPEN_READWRITE);
}

void Connection::OpenFile(const QString& path, int flags)
{
    Close();
    // Checked before SQLite sees the file, so the caller gets the specific error kind instead of a
    // general complaint about the format.
    if (IsForeignFormat(path))
        throw DbError(DbErrorKind::ForeignFormat,
                      QStringLiteral("'%1' is an Access database, not an SQLite database").arg(path));
    OpenHandle(path, flags);
}

void Connection::OpenHandle(const QString& path, int flags)
{
    sqlite3* db = nullptr;
    // Used by one thread only: no lock around every call into the library.
    const int result = sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                                       flags | SQLITE_OPEN_EXRESCODE | SQLITE_OPEN_NOMUTEX, nullptr);
    // SQLite usually returns a handle even when opening fails. Storing it before the check lets
    // RaiseLastError read its message and Close release it.
    m_db = db;
    m_path = path;
    try {
        if (result != SQLITE_OK)
            RaiseLastError(result);
        ConfigureHandle();
        ReadSchema();
    } catch (...) {
        Close();
        throw;
    }
}

void Connection::CheckEngine()
{
    Connection probe;
    // The probe runs through the same configuration and first read as a file, and its destructor
    // closes it.
    probe.OpenFile(QStringLiteral(":memory:"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY);
}

void Connection::ConfigureHandle()
{
    sqlite3_extended_result_codes(m_db, 1);
    // With this off, a misspelled column name in double quotes is an error; SQLite would otherwise
    // take it for a text literal.
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    // Reopening starts from the default again, so a timeout set for an earlier database does not
    // carry over.
    m_busyTimeout = DefaultBusyTimeout;
    // SQLite keeps this pointer and passes it to WaitForLock, so the object must stay at its
    // address while the handle is open.
    sqlite3_busy_handler(m_db, &Connection::WaitForLock, this);
    RegisterGermanCollation(m_db);
    RegisterContains(m_db);
}

void Connection::ReadSchema()
{
    // SQLite opens lazily: a damaged or foreign file shows only on the first read.
    ExecuteScript(QStringLiteral("SELECT count(*) FROM sqlite_master"));
    // Skipped for read-only handles, since changing the journal mode can mean writing to the file.
    if (!sqlite3_db_readonly(m_db, "main"))
        ExecuteScript(QStringLiteral("PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL"));
}

void Connection::CheckWritable()
{
    // SQLite may open a write-protected file read-only although writing was asked for, so a
    // successful open proves nothing yet.
    if (sqlite3_db_readonly(m_db, "main") == 1)
        throw DbError(DbErrorKind::ReadOnly, QStringLiteral("'%1' is read-only").arg(m_path));
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!FolderTakesFiles(folder))
        throw DbError(DbErrorKind::ReadOnly,
                      QStringLiteral("The folder '%1' cannot be written").arg(folder));
}

void Connection::Close()
{
    // Also runs on a connection that was never opened, as the opening methods call it first.
    // Prepared commands go before the handle so that their statements are finalized while it is
    // open.
    m_session.reset();
    m_prepared.clear();
    if (m_db) {
        // Statements still held by commands keep the handle alive until they are finalized.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    m_transactionDepth = 0;
    ConnectionParts::TransactionBegins(*this);
}

bool Connection::ChangesUncommitted() const
{
    sqlite3* db = Handle();
    // Autocommit is on when no transaction is open. Within a Transaction the change counters
    // decide: 120 at its start and 123 now means uncommitted rows, 120 again means none.
    if (sqlite3_get_autocommit(db))
        return false;
    // A transaction begun without Transaction may hold any change.
    return m_transactionDepth == 0 || sqlite3_total_changes64(db) != m_changesBeforeTransaction;
}

Command& Connection::Prepared(const QString& sql)
{
    // The exact text is the key, so two spellings of one query make two statements. A command
    // whose constructor throws is not stored. The reference stays good until Close empties the
    // map.
    auto found = m_prepared.find(sql);
    if (found == m_prepared.end())
        found = m_prepared.emplace(sql, std::make_unique<Command>(*this, sql)).first;
    return *found->second;
}

sqlite3* Connection::Handle() const
{
    if (!m_db)
        throw DataSetError(QStringLiteral("Connection is not open"));
    return m_db;
}

void Connection::SetBusyTimeout(int milliseconds)
{
    Handle(); // a closed connection is refused, as every other call
    m_busyTimeout = milliseconds;
}

// SQLite calls this while a lock is held elsewhere and passes how often it has asked before.
// Returning 1 makes it try again; 0 makes the statement fail as busy.
int Connection::WaitForLock(void* connection, int waitedBefore)
{
    // SQLite's own pauses: short at first, so a lock held for a moment costs little.
    static constexpr int pauses[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    auto& self = *static_cast<Connection*>(connection);
    if (waitedBefore == 0)
        self.m_busySince = Clock::TickCount();
    // With a timeout of 5000 ms and 4990 ms gone, 10 ms are left, which cuts a 100 ms pause to 10.
    // A timeout of 0 gives up at the first call.
    const qint64 left = qint64(self.m_busyTimeout) - qint64(Clock::TickCount() - self.m_busySince);
    if (left <= 0)
        return 0;
    // Past the end of the table the last entry repeats: the first wait is 1 ms, the twelfth and
    // later ones 100 ms.
    const int pause = pauses[std::min<std::size_t>(std::size_t(waitedBefore), std::size(pauses) - 1)];
    Clock::Sleep(int(std::min<qint64>(pause, left)));
    return 1;
}

void Connection::ExecuteScript(const QString& sql)
{
    ConnectionParts::CheckTransactionIntact(*this);
    // Execution stops at the first failing statement. Earlier ones in the script keep their effect
    // unless a transaction surrounds them.
    const int result = sqlite3_exec(Handle(), sql.toUtf8().constData(), nullptr, nullptr, nullptr);
    if (result != SQLITE_OK)
        RaiseLastError(result);
}

void Connection::RaiseLastError(int resultCode) const
{
    // The handle's extended code is more precise than the one passed in, which serves when there
    // is no handle or the handle reports no error.
    const int extended = m_db ? sqlite3_extended_errcode(m_db) : resultCode;
    const int code = extended != SQLITE_OK ? extended : resultCode;
    const QString message = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db))
                                 : QString::fromUtf8(sqlite3_errstr(resultCode));
    // SQLite rolls the whole transaction back by itself after some errors (SQLITE_FULL,
    // SQLITE_IOERR, SQLITE_NOMEM): the open guards then stand for nothing.
    if (m_db && m_transactionDepth > 0 && sqlite3_get_autocommit(m_db)) {
        EndedTransactions& ended = Ended();
        const std::lock_guard lock(ended.Lock);
        // Keeps the first code, so a later error does not hide the one that ended the transaction.
        ended.Codes.try_emplace(this, code);
    }
    throw DbError::FromSqlite(code, message);
}

void ConnectionParts::CheckTransactionIntact(const Connection& connection)
{
    // Open guards together with autocommit mean the transaction is already gone. Going on would
    // commit single statements outside it.
    if (connection.TransactionDepth() == 0 || !sqlite3_get_autocommit(connection.Handle()))
        return;
    // Used when no error was recorded for the lost transaction, for instance after a ROLLBACK run
    // as plain SQL.
    int code = SQLITE_ABORT;
    {
        EndedTransactions& ended = Ended();
        const std::lock_guard lock(ended.Lock);
        const auto found = ended.Codes.find(&connection);
        if (found != ended.Codes.end())
            code = found->second;
    }
    throw DbError::FromSqlite(code, QString::fromUtf8(sqlite3_errstr(code)));
}

void ConnectionParts::TransactionBegins(const Connection& connection)
{
    EndedTransactions& ended = Ended();
    const std::lock_guard lock(ended.Lock);
    ended.Codes.erase(&connection);
}

void Connection::CreateDatabase(const QString& path, const QString& sql)
{
    const QByteArray name = QFile::encodeName(path);
    // Exclusive creation refuses an existing file in one step, and the permissions are set before
    // any content is written. SQLite then accepts the zero-length file as an empty database.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw DbError(DbErrorKind::CantOpen, QStringLiteral("Cannot create '%1'").arg(path));
    ::close(fd);
    try {
        Connection connection;
        connection.OpenFile(path, SQLITE_OPEN_READWRITE);
        connection.ExecuteScript(sql);
    } catch (...) {
        // The connection was closed while the stack unwound. The file removed is the one created
        // above, as an existing file would have stopped the call earlier.
        QFile::remove(path);
        throw;
    }
}

bool Connection::IsForeignFormat(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Four leading bytes are skipped and 15 characters compared, hence 19. A file that is shorter
    // or cannot be opened gives false and is left for SQLite to judge.
    const QByteArray header = file.read(19);
    return header.mid(4) == "Standard Jet DB" || header.mid(4) == "Standard ACE DB";
}

void Connection::SetFolderProbe(FolderProbe probe)
{
    CurrentFolderProbe() = std::move(probe);
}

int Connection::CompareGerman(QStringView first, QStringView second)
{
    static const GermanCollation collation;
    return collation.Compare(first, second);
}
