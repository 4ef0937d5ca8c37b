#include "storage/VelmoDBUtils.h"

#include "framework/Qev.DBUtils.h"
#include "framework/Qev.Debug.h"
#include "framework/Qev.PathUtils.h"
#include "framework/Qev.UI.Dialogs.h"
#include "framework/Qev.WindowsEventLog.h"
#include "framework/Qev.ZipUtils.h"
#include "framework/shell/Brivel.h"
#include "payments/HBCIBanking.h"
#include "payments/Transaction.h"
#include "payments/VelmoOptions.h"
#include "platform/clock/Clock.h"
#include "platform/db/Command.h"
#include "platform/db/Connection.h"
#include "platform/db/DataSet.h"
#include "platform/db/DbError.h"
#include "platform/db/Schema.h"
#include "platform/db/SqlValue.h"
#include "platform/db/Transaction.h"
#include "platform/dbsource/DbSource.h"
#include "platform/rtl/Application.h"
#include "platform/rtl/CrashPoint.h"
#include "platform/rtl/ErrorCodes.h"
#include "platform/rtl/FileName.h"
#include "storage/DataModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QtEndian>

#include <sqlite3.h>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <zlib.h>

namespace {

const QString TemplateEntryName = QStringLiteral("velmo.mdb");
constexpr int BackupBusyRetries = 50;
constexpr int BackupBusyPauseMs = 100;

TDatabaseFile::TemporaryFileHook& CurrentTemporaryFileHook()
{
    static TDatabaseFile::TemporaryFileHook hook;
    return hook;
}

QString& TemplateFolderOverride()
{
    static QString folder;
    return folder;
}

QByteArray EncodeName(const QString& path)
{
    return QFile::encodeName(path);
}

bool ContainsIgnoringCase(const QStringList& names, const QString& name)
{
    return names.contains(name, Qt::CaseInsensitive);
}

// ---- whole-file copies

/// The lock that marks a temporary copy as being written: one byte far beyond the bytes
/// SQLite locks itself (around 1 GiB), so it never stands in the copy's own way.
struct flock InUseLock(short type)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = off_t(1) << 40;
    lock.l_len = 1;
    return lock;
}

/// Another program writes the file right now: it holds the file's lock (a copy in
/// progress, also through a reading connection that registers no session) or changed it
/// within the last minutes (between its copy and the rename into place).
bool BeingWritten(const QFileInfo& file)
{
    constexpr qint64 RecentSeconds = 120;
    if (file.lastModified().secsTo(QDateTime::currentDateTime()) < RecentSeconds)
        return true;
    const int fd = ::open(EncodeName(file.filePath()).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct flock lock = InUseLock(F_WRLCK);
    const bool held = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

/// An empty temporary file beside Target, removed unless it was handed on.
class TemporaryDatabase
{
public:
    explicit TemporaryDatabase(const QString& target)
    {
        QByteArray name = EncodeName(target + WholeFileTemporarySuffix + QStringLiteral("XXXXXX"));
        m_fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (m_fd < 0)
            throw EFCreateError(QStringLiteral("Neben %1 kann keine Datei angelegt werden: %2.")
                                    .arg(target, GermanSysErrorMessage(WinErrorFromErrno(errno))));
        m_path = QFile::decodeName(name);
        ::fchmod(m_fd, TDatabaseFile::NewFileMode(ExtractFilePath(target)));
        // Held while the copy is written, so that another program's clean-up leaves it alone.
        struct flock lock = InUseLock(F_WRLCK);
        ::fcntl(m_fd, F_OFD_SETLK, &lock);
    }
    ~TemporaryDatabase()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_path.isEmpty())
            Remove(m_path);
    }
    TemporaryDatabase(const TemporaryDatabase&) = delete;
    TemporaryDatabase& operator=(const TemporaryDatabase&) = delete;

    const QString& Path() const { return m_path; }
    void Sync()
    {
        if (::fsync(m_fd) != 0)
            throw EFCreateError(QStringLiteral("Die Datei %1 kann nicht geschrieben werden: %2.")
                                    .arg(m_path, GermanSysErrorMessage(WinErrorFromErrno(errno))));
    }
    void Write(const char* data, qint64 length)
    {
        while (length > 0) {
            const ssize_t written = ::write(m_fd, data, static_cast<size_t>(length));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                throw EFCreateError(QStringLiteral("Die Datenbank kann nicht nach %1 kopiert werden: %2")
                                        .arg(m_path, GermanSysErrorMessage(WinErrorFromErrno(written < 0 ? errno : ENOSPC))));
            data += written;
            length -= written;
        }
    }
    QString Release() { return std::exchange(m_path, QString()); }

    static void Remove(const QString& path)
    {
        QFile::remove(path);
        for (const QString& suffix : TDatabaseFile::JournalSuffixes())
            QFile::remove(path + suffix);
    }

private:
    QString m_path;
    int m_fd = -1;
};

void CopyPages(Connection& source, const QString& targetPath)
{
    sqlite3* target = nullptr;
    int result = sqlite3_open_v2(EncodeName(targetPath).constData(), &target, SQLITE_OPEN_READWRITE, nullptr);
    // The copy is a file of its own until it is checked, synced and renamed into place, and
    // a failed copy is deleted: neither a journal nor a sync of its own would add anything.
    if (result == SQLITE_OK)
        result = sqlite3_exec(target, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
    if (result == SQLITE_OK) {
        sqlite3_backup* backup = sqlite3_backup_init(target, "main", source.Handle(), "main");
        if (backup) {
            for (int attempt = 0; attempt < BackupBusyRetries; ++attempt) {
                result = sqlite3_backup_step(backup, -1);
                if (result != SQLITE_BUSY && result != SQLITE_LOCKED)
                    break;
                sqlite3_sleep(BackupBusyPauseMs);
            }
            sqlite3_backup_finish(backup);
        }
        if (result == SQLITE_DONE || result == SQLITE_OK)
            result = sqlite3_errcode(target);
    }
    const QString message = QString::fromUtf8(target ? sqlite3_errmsg(target) : sqlite3_errstr(result));
    sqlite3_close(target);
    if (result != SQLITE_OK) {
        const QString reason = (result & 0xff) == SQLITE_FULL ? GermanSysErrorMessage(ERROR_DISK_FULL) : message;
        throw DbError::FromSqlite(result, QStringLiteral("Die Datenbank kann nicht nach %1 kopiert werden: %2").arg(targetPath, reason));
    }
}

void CheckRead(int result, const Connection& source)
{
    if (result != SQLITE_OK)
        throw DbError::FromSqlite(result, QStringLiteral("The database file of '%1' cannot be read").arg(source.Path()));
}

/// The file of Source, whose read transaction the caller has begun: a read takes the shared
/// lock (and lets SQLite settle an interrupted writer's journal), so no writer commits meanwhile.
sqlite3_file* ReadLockedFile(Connection& source)
{
    Command(source, QStringLiteral("SELECT count(*) FROM sqlite_master")).QuerySingleValue();
    sqlite3_file* file = nullptr;
    const int found = sqlite3_file_control(source.Handle(), "main", SQLITE_FCNTL_FILE_POINTER, &file);
    CheckRead(found == SQLITE_OK && (!file || !file->pMethods) ? SQLITE_ERROR : found, source);
    return file;
}

/// "size mtime" of Path's file, the time in nanoseconds; empty when it cannot be read.
QByteArray SizeAndTime(const QString& path)
{
    struct stat info {};
    if (::stat(EncodeName(path).constData(), &info) != 0)
        return {};
    return QByteArray::number(qint64(info.st_size)) + ' '
           + QByteArray::number(qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec);
}

/// Source's file as it stands under the caller's read lock: its size, time and the commit
/// counter SQLite keeps in the header (a commit within the file time's granularity still
/// counts). Empty when it cannot be read.
QByteArray SourceState(Connection& source, sqlite3_file* file)
{
    unsigned char header[28];
    const QByteArray sizeAndTime = SizeAndTime(source.Path());
    if (sizeAndTime.isEmpty() || file->pMethods->xRead(file, header, sizeof header, 0) != SQLITE_OK)
        return {};
    return sizeAndTime + ' ' + QByteArray::number(qFromBigEndian<quint32>(header + 24));
}

// A copy remembers the state of the source it was taken from and its own size and time, so
// that a later backup of the unchanged source can share it instead of writing the whole file
// again; a copy changed since no longer matches.
const char* const CopyOfAttribute = "user.velmo.copy-of";

/// The source state that Copy holds unchanged, or empty.
QByteArray StateCopiedInto(const QString& copy)
{
    char value[256];
    const ssize_t size = ::getxattr(EncodeName(copy).constData(), CopyOfAttribute, value, sizeof value);
    const QByteArray remembered = size > 0 ? QByteArray(value, size) : QByteArray();
    const qsizetype bar = remembered.indexOf('|');
    if (bar < 0 || remembered.mid(bar + 1) != SizeAndTime(copy))
        return {};
    return remembered.left(bar);
}

void RememberStateCopied(const QString& copy, const QByteArray& sourceState)
{
    if (sourceState.isEmpty())
        return;
    // A file system without attributes only costs whole copies.
    const QByteArray value = sourceState + '|' + SizeAndTime(copy);
    ::setxattr(EncodeName(copy).constData(), CopyOfAttribute, value.constData(), size_t(value.size()), 0);
}

/// The source's file as it stands, read through SQLite's own handle under a read
/// transaction: no writer can commit meanwhile, and no second descriptor of the file is
/// opened (closing one would drop the locks SQLite holds on it in this process).
/// Returns the digest of the bytes copied (see ContentDigest).
QByteArray CopySnapshot(Connection& source, TemporaryDatabase& target)
{
    Command(source, QStringLiteral("BEGIN")).Exec();
    const auto endRead = qScopeGuard([&source] { sqlite3_exec(source.Handle(), "COMMIT", nullptr, nullptr, nullptr); });
    sqlite3_file* file = ReadLockedFile(source);
    sqlite3_int64 size = 0;
    CheckRead(file->pMethods->xFileSize(file, &size), source);
    const QByteArray sourceState = SourceState(source, file);
    constexpr sqlite3_int64 ChunkSize = 1 << 20;
    QByteArray chunk(ChunkSize, Qt::Uninitialized);
    uLong crc = crc32_z(0, nullptr, 0);
    uLong adler = adler32_z(0, nullptr, 0);
    for (sqlite3_int64 offset = 0; offset < size; offset += ChunkSize) {
        const int length = static_cast<int>(std::min(ChunkSize, size - offset));
        CheckRead(file->pMethods->xRead(file, chunk.data(), length, offset), source);
        const auto* bytes = reinterpret_cast<const Bytef*>(chunk.constData());
        crc = crc32_z(crc, bytes, size_t(length));
        adler = adler32_z(adler, bytes, size_t(length));
        target.Write(chunk.constData(), length);
    }
    RememberStateCopied(target.Path(), sourceState);
    return QByteArray::number(size) + ' ' + QByteArray::number(qulonglong(crc), 16) + ' '
           + QByteArray::number(qulonglong(adler), 16);
}

// A copy whose bytes are those of a copy that passed the check needs no check of its own:
// the check reads every page of a large database once more. The digest of the bytes that
// passed last is kept with the source file, where any copy of it finds it.
const char* const CheckedDigestAttribute = "user.velmo.checked";

QByteArray CheckedDigest(const QString& source)
{
    char digest[128];
    const ssize_t size = ::getxattr(EncodeName(source).constData(), CheckedDigestAttribute, digest, sizeof digest);
    return size > 0 ? QByteArray(digest, size) : QByteArray();
}

void RememberCheckedDigest(const QString& source, const QByteArray& digest)
{
    // A file system without attributes only costs the check each time.
    ::setxattr(EncodeName(source).constData(), CheckedDigestAttribute, digest.constData(), size_t(digest.size()), 0);
}

bool InWriteAheadMode(Connection& connection)
{
    return Command(connection, QStringLiteral("PRAGMA journal_mode")).QuerySingleValue().toString().compare(
               u"wal", Qt::CaseInsensitive) == 0;
}

void CheckCopy(const QString& path)
{
    if (!TDatabaseFile::IsBookingsDatabase(path))
        throw DbError(DbErrorKind::Corrupt, QStringLiteral("The copy '%1' is not a sound bookings database").arg(path));
}

// ---- the fresh schema as the source of every definition the upgrade adds

/// The items of a parenthesised list, split at commas outside nested parentheses and quotes.
QStringList SplitTopLevel(const QString& body)
{
    QStringList items;
    int depth = 0;
    bool quoted = false;
    QString current;
    for (const QChar c : body) {
        if (c == u'\'')
            quoted = !quoted;
        else if (!quoted && c == u'(')
            ++depth;
        else if (!quoted && c == u')')
            --depth;
        if (!quoted && depth == 0 && c == u',') {
            items << current.trimmed();
            current.clear();
            continue;
        }
        current += c;
    }
    if (!current.trimmed().isEmpty())
        items << current.trimmed();
    return items;
}

QString FirstWord(const QString& item)
{
    static const QRegularExpression word(QStringLiteral("^\\s*[\"`\\[]?(\\w+)"));
    return word.match(item).captured(1);
}

/// The statement of the fresh schema that creates Name (a table or a view), without ";".
QString FreshStatement(const QString& kind, const QString& name)
{
    static const QRegularExpression comments(QStringLiteral("--[^\\n]*"));
    const QString sql = Schema::BookingsSql().remove(comments);
    const QRegularExpression head(QStringLiteral("^\\s*CREATE\\s+%1\\s+%2\\b").arg(kind, name),
                                  QRegularExpression::CaseInsensitiveOption);
    for (const QString& statement : sql.split(u';'))
        if (head.match(statement).hasMatch())
            return statement.trimmed();
    throw EArgumentException(QStringLiteral("The schema has no %1 %2").arg(kind, name));
}

struct TableText
{
    QString Head;      // "CREATE TABLE name ("
    QStringList Items; // column definitions and table constraints
};

TableText SplitTableStatement(const QString& statement)
{
    const int open = statement.indexOf(u'(');
    const int close = statement.lastIndexOf(u')');
    return {statement.left(open + 1), SplitTopLevel(statement.mid(open + 1, close - open - 1))};
}

QString FreshColumnDefinition(const QString& table, const QString& column)
{
    for (const QString& item : SplitTableStatement(FreshStatement(QStringLiteral("TABLE"), table)).Items)
        if (FirstWord(item).compare(column, Qt::CaseInsensitive) == 0)
            return item;
    throw EArgumentException(QStringLiteral("The schema has no column %1.%2").arg(table, column));
}

// ---- upgrade steps

QStringList ColumnNames(Connection& connection, const QString& table)
{
    QStringList names;
    for (const ColumnInfo& column : Command::Columns(connection, table))
        names << column.Name;
    return names;
}

void Run(Connection& connection, const QString& sql, const QVariantMap& parameters = {})
{
    Command command(connection, sql);
    for (auto it = parameters.begin(); it != parameters.end(); ++it)
        command.Bind(it.key(), it.value());
    command.Exec();
}

void AddColumn(Connection& connection, const QString& table, const QString& column)
{
    Run(connection, QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(table, FreshColumnDefinition(table, column)));
}

QString NowText()
{
    return SqlDateTimeText(Clock::Now());
}

/// Gives Table's column the fresh schema's definition. Widths are declared types only, so
/// the stored rows stay as they are; the dataset layer reads the width from the declaration.
void WidenColumn(Connection& connection, const QString& table, const QString& column)
{
    Command read(connection, QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = :name COLLATE NOCASE"));
    read.Bind(QStringLiteral("name"), table);
    TableText text = SplitTableStatement(read.QuerySingleValue().toString());
    for (QString& item : text.Items)
        if (FirstWord(item).compare(column, Qt::CaseInsensitive) == 0)
            item = FreshColumnDefinition(table, column);
    const QString sql = text.Head + QStringLiteral("\n  ") + text.Items.join(QStringLiteral(",\n  ")) + QStringLiteral("\n)");

    const qint64 version = Command(connection, QStringLiteral("PRAGMA schema_version")).QuerySingleValue().toLongLong();
    connection.ExecuteScript(QStringLiteral("PRAGMA writable_schema = ON"));
    try {
        Run(connection, QStringLiteral("UPDATE sqlite_master SET sql = :sql WHERE type = 'table' AND name = :name COLLATE NOCASE"),
            {{QStringLiteral("sql"), sql}, {QStringLiteral("name"), table}});
        connection.ExecuteScript(QStringLiteral("PRAGMA schema_version = %1").arg(version + 1));
    } catch (...) {
        connection.ExecuteScript(QStringLiteral("PRAGMA writable_schema = OFF"));
        throw;
    }
    connection.ExecuteScript(QStringLiteral("PRAGMA writable_schema = OFF"));
}

void RecreateView(Connection& connection, const QString& view)
{
    connection.ExecuteScript(QStringLiteral("DROP VIEW ") + view);
    connection.ExecuteScript(FreshStatement(QStringLiteral("VIEW"), view));
}

void WidenBankColumns(Connection& connection)
{
    RecreateView(connection, QStringLiteral("Offene"));
    RecreateView(connection, QStringLiteral("Erledigte"));
    Run(connection, QStringLiteral("DELETE FROM BLZ WHERE (Manual = 0) OR (Manual IS NULL)"));
    WidenColumn(connection, QStringLiteral("Kontos"), QStringLiteral("BLZ"));
    WidenColumn(connection, QStringLiteral("Kontos"), QStringLiteral("KontoNr"));
    WidenColumn(connection, QStringLiteral("Buchungen"), QStringLiteral("EmpfaengerBLZ"));
    WidenColumn(connection, QStringLiteral("Buchungen"), QStringLiteral("EmpfaengerKtoNr"));
    RecreateView(connection, QStringLiteral("AllBuUnion1"));
    RecreateView(connection, QStringLiteral("AllBuUnion2"));
}

bool IsNationalOnly(Connection& connection)
{
    if (!TDatabaseUpdater::Execute(connection, QStringLiteral("SELECT BLZ FROM Kontos LIMIT 1")))
        return false;
    for (const ColumnInfo& column : Command::Columns(connection, QStringLiteral("Kontos")))
        if (column.Name.compare(u"BLZ", Qt::CaseInsensitive) == 0)
            return column.Size == 8;
    return false;
}

void AddUniqueAccountNames(Connection& connection)
{
    TDatabaseUpdater::MakeAccountNamesUnique(connection);
    try {
        Run(connection, QStringLiteral("CREATE UNIQUE INDEX uc_konto ON Kontos (Konto)"));
    } catch (const DbError&) {
        // Names that still clash (or an index already there) leave the accounts without it.
    }
}

void AddExecutionKind(Connection& connection)
{
    if (ContainsIgnoringCase(ColumnNames(connection, QStringLiteral("Buchungen")), QStringLiteral("Ausfuehrungsart")))
        return;
    AddColumn(connection, QStringLiteral("Buchungen"), QStringLiteral("Ausfuehrungsart"));
    Run(connection, QStringLiteral("UPDATE Buchungen SET Ausfuehrungsart = 'Unbekannt' WHERE Ausfuehrungsart IS NULL"));
}

void AddImportSchemeColumns(Connection& connection)
{
    const QString table = QStringLiteral("importspaltenschema");
    for (const char* column : {"Spalte21", "Ersatztext21", "Spalte22", "Ersatztext22", "transaction_type"})
        AddColumn(connection, table, QString::fromLatin1(column));
    const QStringList columns = ColumnNames(connection, table);
    if (ContainsIgnoringCase(columns, QStringLiteral("ignorelines")))
        return;
    AddColumn(connection, table, QStringLiteral("ignorelines"));
    if (ContainsIgnoringCase(columns, QStringLiteral("timeid")))
        return;
    AddColumn(connection, table, QStringLiteral("timeid"));
    Run(connection, QStringLiteral("UPDATE importspaltenschema SET timeid = :now WHERE timeid IS NULL"),
        {{QStringLiteral("now"), NowText()}});
}

/// The rows' passwords to the secret store, with secure deletion of the old texts.
void MoveImportPasswords(Connection& connection)
{
    const QString table = QStringLiteral("importspaltenschema");
    if (!ContainsIgnoringCase(Command::Tables(connection), table))
        return;
    QList<std::pair<qint64, QString>> moved;
    {
        Command rows(connection, QStringLiteral("SELECT rowid, Dateipfad FROM importspaltenschema "
                                                "WHERE Dateipfad LIKE '%password%' OR Dateipfad LIKE '%pwd%'"));
        while (rows.Step()) {
            const QString stored = rows.ColumnValue(1).toString();
            const QString kept = DbSource::KeepPasswordApart(stored);
            if (kept != stored)
                moved.append({rows.ColumnValue(0).toLongLong(), kept});
        }
    }
    if (moved.isEmpty())
        return;
    Run(connection, QStringLiteral("PRAGMA secure_delete = ON"));
    const auto plain = qScopeGuard([&] { Run(connection, QStringLiteral("PRAGMA secure_delete = OFF")); });
    Transaction transaction(connection);
    for (const auto& [row, path] : moved)
        Run(connection, QStringLiteral("UPDATE importspaltenschema SET Dateipfad = :path WHERE rowid = :row"),
            {{QStringLiteral("path"), path}, {QStringLiteral("row"), row}});
    transaction.Commit();
}

/// The names of the database's tables and indexes, in one query.
QStringList TablesAndIndexes(Connection& connection)
{
    Command command(connection, QStringLiteral("SELECT name FROM sqlite_master WHERE type IN ('table', 'index')"));
    QStringList names;
    while (command.Step())
        names << command.ColumnValue(0).toString();
    return names;
}

/// Creates the fresh schema's index Name when the database lacks it.
void AddIndex(Connection& connection, const QStringList& present, const QString& name)
{
    if (!ContainsIgnoringCase(present, name))
        Run(connection, FreshStatement(QStringLiteral("INDEX"), name));
}

/// Steps 2 to 14; returns at the first feature that is present.
void RunUpgradeSteps(Connection& connection, const TDatabaseUpdater::BackupFunction& createBackup)
{
    connection.ExecuteScript(FreshStatement(QStringLiteral("TABLE"), QStringLiteral("mandates")));
    if (ContainsIgnoringCase(ColumnNames(connection, QStringLiteral("Buchungen")), QStringLiteral("SEPAMandateReference")))
        return;
    AddColumn(connection, QStringLiteral("Buchungen"), QStringLiteral("SEPAMandateReference"));
    AddColumn(connection, QStringLiteral("Buchungen"), QStringLiteral("SEPAMandateDate"));
    AddColumn(connection, QStringLiteral("Kontos"), QStringLiteral("SEPACreditorID"));
    AddColumn(connection, QStringLiteral("Kontos"), QStringLiteral("Address"));
    AddImportSchemeColumns(connection);

    const QStringList accountColumns = ColumnNames(connection, QStringLiteral("Kontos"));
    if (!ContainsIgnoringCase(accountColumns, QStringLiteral("PAINVersionTransaction"))) {
        AddColumn(connection, QStringLiteral("Kontos"), QStringLiteral("PAINVersionTransaction"));
        Run(connection, QStringLiteral("UPDATE Kontos SET PAINVersionTransaction = 3 WHERE PAINVersionTransaction IS NULL"));
    }
    if (ContainsIgnoringCase(accountColumns, QStringLiteral("DefaultType")))
        return;
    AddColumn(connection, QStringLiteral("Kontos"), QStringLiteral("DefaultType"));

    if (!IsNationalOnly(connection))
        return;
    if (createBackup)
        createBackup();
    WidenBankColumns(connection);
    AddUniqueAccountNames(connection);
    AddExecutionKind(connection);
}

}

// ---- TDatabaseFile

const QStringList& TDatabaseFile::JournalSuffixes()
{
    static const QStringList suffixes{QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")};
    return suffixes;
}

bool TDatabaseFile::IsBookingsDatabase(const QString& path)
{
    try {
        Connection connection;
        connection.OpenReadOnly(path);
        return Command(connection, QStringLiteral("PRAGMA quick_check")).QuerySingleValue().toString() == u"ok"
               && HasBookingsTables(connection);
    } catch (const DbError&) {
        return false;
    }
}

bool TDatabaseFile::HasBookingsTables(Connection& connection)
{
    const QStringList tables = Command::Tables(connection);
    return ContainsIgnoringCase(tables, QStringLiteral("Buchungen")) && ContainsIgnoringCase(tables, QStringLiteral("Kontos"));
}

unsigned TDatabaseFile::NewFileMode(const QString& folder)
{
    struct stat info {};
    const bool shared = ::stat(EncodeName(folder).constData(), &info) == 0 && (info.st_mode & S_ISGID) != 0;
    return shared ? 0660 : 0600;
}

void TDatabaseFile::Copy(const QString& source, const QString& target)
{
    const QString temporary = WriteCheckedCopy(source, target);
    try {
        Install(temporary, target);
    } catch (...) {
        TemporaryDatabase::Remove(temporary);
        throw;
    }
}

QString TDatabaseFile::WriteCheckedCopy(const QString& source, const QString& target)
{
    Connection reader;
    reader.OpenReadOnly(source);
    TemporaryDatabase temporary(target);
    // A database in write-ahead mode has committed pages outside its file: SQLite copies it.
    QByteArray digest;
    if (InWriteAheadMode(reader))
        CopyPages(reader, temporary.Path());
    else
        digest = CopySnapshot(reader, temporary);
    CrashPoint("database-copying");
    reader.Close();
    temporary.Sync();
    // A hook may change the copy after its bytes were read.
    if (const TemporaryFileHook& hook = CurrentTemporaryFileHook()) {
        hook(temporary.Path());
        digest.clear();
    }
    if (digest.isEmpty() || digest != CheckedDigest(source)) {
        CheckCopy(temporary.Path());
        if (!digest.isEmpty())
            RememberCheckedDigest(source, digest);
    }
    return temporary.Release();
}

bool TDatabaseFile::ShareUnchangedCopy(const QString& source, const QStringList& copies, const QString& target)
{
    try {
        Connection reader;
        reader.OpenReadOnly(source);
        // In write-ahead mode committed pages lie outside the file, which then tells nothing.
        if (InWriteAheadMode(reader))
            return false;
        Command(reader, QStringLiteral("BEGIN")).Exec();
        const auto endRead = qScopeGuard([&reader] { sqlite3_exec(reader.Handle(), "COMMIT", nullptr, nullptr, nullptr); });
        const QByteArray state = SourceState(reader, ReadLockedFile(reader));
        const auto unchanged = std::find_if(copies.begin(), copies.end(), [&state](const QString& copy) {
            return !state.isEmpty() && StateCopiedInto(copy) == state;
        });
        if (unchanged == copies.end())
            return false;
        if (*unchanged != target)
            LinkOver(*unchanged, target);
        return true;
    } catch (const Exception& error) {
        TDebug::Log(QStringLiteral("No copy of '%1' shared: %2").arg(source, error.Message()));
        return false;
    }
}

void TDatabaseFile::LinkOver(const QString& existing, const QString& target)
{
    const QString temporary = target + WholeFileTemporarySuffix + QStringLiteral("link-") + QString::number(::getpid());
    QFile::remove(temporary);
    if (::link(EncodeName(existing).constData(), EncodeName(temporary).constData()) != 0)
        throw EFCreateError(QStringLiteral("Cannot link '%1' to '%2'").arg(existing, temporary));
    try {
        Install(temporary, target);
    } catch (...) {
        QFile::remove(temporary);
        throw;
    }
}

void TDatabaseFile::Install(const QString& temporary, const QString& target)
{
    if (::rename(EncodeName(temporary).constData(), EncodeName(target).constData()) != 0)
        throw EFCreateError(QStringLiteral("%1 kann nicht ersetzt werden: %2.").arg(target, GermanSysErrorMessage(WinErrorFromErrno(errno))));
    SyncFolder(ExtractFilePath(target));
}

QString TDatabaseFile::MoveAside(const QString& path, const QString& label)
{
    if (!QFile::exists(path))
        return {};
    const QString base = path + u'.' + label + u'-' + Clock::Now().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString aside = base;
    for (int n = 2; QFile::exists(aside); ++n)
        aside = base + u'-' + QString::number(n);
    if (::link(EncodeName(path).constData(), EncodeName(aside).constData()) != 0 && !QFile::copy(path, aside))
        throw EFCreateError(QStringLiteral("Cannot keep '%1' as '%2'").arg(path, aside));
    // The journal belongs to the old pages; beside the new file it would be rolled back into it.
    for (const QString& suffix : JournalSuffixes())
        if (QFile::exists(path + suffix) && ::rename(EncodeName(path + suffix).constData(), EncodeName(aside + suffix).constData()) != 0)
            throw EFCreateError(QStringLiteral("Cannot move '%1' aside").arg(path + suffix));
    SyncFolder(ExtractFilePath(path));
    return aside;
}

void TDatabaseFile::RemoveLeftovers(const QString& databasePath)
{
    const QDir folder(ExtractFilePath(databasePath));
    const QStringList masks{QStringLiteral("velmo*") + WholeFileTemporarySuffix + u'*'};
    for (const QFileInfo& file : folder.entryInfoList(masks, QDir::Files | QDir::Hidden | QDir::CaseSensitive)) {
        if (!BeingWritten(file))
            QFile::remove(file.filePath());
    }
}

TDatabaseFile::TemporaryFileHook TDatabaseFile::SetTemporaryFileHook(TemporaryFileHook hook)
{
    return std::exchange(CurrentTemporaryFileHook(), std::move(hook));
}

// ---- TDatabaseHelper

QStringList TDatabaseHelper::CandidateFolders()
{
    const QString title = Application().Title().isEmpty() ? QStringLiteral("Velmo") : Application().Title();
    QStringList folders;
    for (const TQevShellFolder special : {TQevShellFolder::SF_COMMON_DOCUMENTS, TQevShellFolder::SF_APPDATA}) {
        const QString base = GetSpecialFolderPath(special);
        if (base.isEmpty())
            continue;
        for (const QString& last : {title, QStringLiteral("Velmo")}) {
            const QString folder = base + u'/' + QevSoftwareFolderName + u'/' + last;
            if (!folders.contains(folder))
                folders << folder;
        }
    }
    return folders;
}

bool TDatabaseHelper::LocateDBFile()
{
    for (const QString& folder : CandidateFolders()) {
        if (!QFile::exists(IncludeTrailingPathDelimiter(folder) + DatabaseFileName))
            continue;
        const bool connected = TryToConnect(folder, true);
        const QString file = IncludeTrailingPathDelimiter(folder) + DatabaseFileName;
        if (!connected && TDbUtils::IsAccessDBCorrupt(file, false))
            TDialog::ShowMessage(QStringLiteral("Die Datenbank %1 ist beschädigt und konnte nicht geöffnet werden. Die Datei "
                                                "wurde nicht verändert.").arg(file),
                                 TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
        else if (!connected)
            TDialog::ShowMessage(QStringLiteral("Die Anwendungsdatenbank wurde im verzeichnis %1 gefunden,\r\naber konnte nicht "
                                                "geöffnet werden. Vermutlich fehlen Ihnen die Berechtigungen.\r\nBitte wenden "
                                                "Sie sich an ihren Systemadministrator.").arg(folder),
                                 TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
        return connected;
    }
    return false;
}

bool TDatabaseHelper::TryToConnect(const QString& path, bool restorePathOnFailure)
{
    TDatamod* datamod = Datamod();
    if (!datamod)
        return false;
    datamod->CloseConnection();
    const QString previous = GlobalOptions().DBPath;
    GlobalOptions().DBPath = path;
    try {
        datamod->OpenConnection();
    } catch (const DbError&) {
        if (restorePathOnFailure)
            GlobalOptions().DBPath = previous;
    }
    return datamod->ADOConnectionAccess().Connected();
}

// ---- TDatabaseUpdater

void TDatabaseUpdater::UpdateDatabase(Connection& connection, const BackupFunction& createBackup)
{
    try {
        const QStringList present = TablesAndIndexes(connection);
        if (!ContainsIgnoringCase(present, QStringLiteral("mandates"))) {
            Transaction transaction(connection);
            RunUpgradeSteps(connection, createBackup);
            transaction.Commit();
        }
        AddIndex(connection, present, QStringLiteral("ix_buchungen_ohne_lastschrift"));
        AddIndex(connection, present, QStringLiteral("ix_offene_buchungen"));
    } catch (const DbError& error) {
        HandleDBUpdateError(error);
    }
}

void TDatabaseUpdater::KeepImportPasswordsApart(Connection& connection)
{
    try {
        MoveImportPasswords(connection);
    } catch (const DbError& error) {
        TWindowsEventLog::LogError(error.Message());
    }
}

std::unique_ptr<DataSet> TDatabaseUpdater::Execute(Connection& connection, const QString& query)
{
    try {
        auto dataSet = std::make_unique<DataSet>(connection);
        dataSet->SetCommandText(query);
        dataSet->Open();
        return dataSet->IsEmpty() ? nullptr : std::move(dataSet);
    } catch (const Exception&) {
        return nullptr;
    }
}

void TDatabaseUpdater::HandleDBUpdateError(const Exception& error)
{
    TDialog::ShowMessage(error.Message(), TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
    Application().SetShowMainForm(false);
    Application().Terminate();
}

bool TDatabaseUpdater::MakeAccountNamesUnique(Connection& connection)
{
    Command duplicates(connection, QStringLiteral("SELECT Konto, COUNT(*) FROM Kontos GROUP BY Konto HAVING (COUNT(*) > 1)"));
    QStringList names;
    while (duplicates.Step())
        names << duplicates.ColumnValue(0).toString();
    if (names.isEmpty())
        return true;
    TDialog::ShowMessage(QStringLiteral("Es wurden mehrere Konten mit identischem Namen gefunden. Diese Konten wurden "
                                        "automatisch eindeutig umbenannt.\r\nUnter \"Einstellungen\" können Sie die "
                                        "neuen Namen anpassen."),
                         TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
    for (const QString& name : names)
        Run(connection, QStringLiteral("UPDATE Kontos SET Konto = Konto || '-' || CAST(IFNULL(Nr, rowid) AS TEXT) WHERE Konto = :konto"),
            {{QStringLiteral("konto"), name}});
    return true;
}

bool TDatabaseUpdater::CreateDatabaseFromTemplate(const QString& targetPath)
{
    const QString target = IncludeTrailingPathDelimiter(targetPath) + TemplateEntryName;
    try {
        if (!QDir().mkpath(targetPath))
            return false;
        // A journal left beside a missing database would be rolled back into the new file.
        for (const QString& suffix : TDatabaseFile::JournalSuffixes())
            if (QFile::exists(target + suffix))
                QFile::rename(target + suffix, target + suffix + QStringLiteral(".orphaned-")
                                                   + Clock::Now().toString(QStringLiteral("yyyyMMdd-hhmmss")));
        QString extracted;
        ExtractFileFromZip(TemplateFileName(), targetPath, TemplateEntryName, extracted, TDatabaseFile::NewFileMode(targetPath));
        if (extracted.isEmpty())
            return false;
        if (!TDatabaseFile::IsBookingsDatabase(extracted)) {
            QFile::remove(extracted);
            return false;
        }
        return extracted.compare(target, Qt::CaseInsensitive) == 0;
    } catch (const EZipError&) {
        return false;
    } catch (const EFCreateError&) {
        return false;
    }
}

void TDatabaseUpdater::SetTemplateFolder(const QString& folder)
{
    TemplateFolderOverride() = folder;
}

QString TDatabaseUpdater::TemplateFileName()
{
    const QString folder = TemplateFolderOverride().isEmpty() ? QCoreApplication::applicationDirPath() : TemplateFolderOverride();
    return IncludeTrailingPathDelimiter(folder) + TemplateEntryName + QStringLiteral(".zip");
}
