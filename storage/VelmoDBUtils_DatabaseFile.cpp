#include "storage/VelmoDBUtils.h"
#include "storage/VelmoDBUtils_p.h"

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
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <zlib.h>

// The database as a file: verified whole-file copies, shared copies of an unchanged file,
// installing and moving aside.

using namespace VelmoDBUtilsParts;

namespace {

constexpr int BackupBusyRetries = 50;
constexpr int BackupBusyPauseMs = 100;
TDatabaseFile::TemporaryFileHook& CurrentTemporaryFileHook()
{
    static TDatabaseFile::TemporaryFileHook hook;
    return hook;
}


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
        // The check visits each page once: a cache beyond the tree's depth only costs memory
        // to allocate and fault in.
        Command(connection, QStringLiteral("PRAGMA cache_size=100")).Exec();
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
    // A hook may change the copy after its bytes were read.
    if (const TemporaryFileHook& hook = CurrentTemporaryFileHook()) {
        hook(temporary.Path());
        digest.clear();
    }
    // The check reads the copy while the disk takes it; both must succeed before it counts.
    std::future<void> synced = std::async(std::launch::async, [&temporary] { temporary.Sync(); });
    if (digest.isEmpty() || digest != CheckedDigest(source)) {
        CheckCopy(temporary.Path());
        if (!digest.isEmpty())
            RememberCheckedDigest(source, digest);
    }
    synced.get();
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
    // A rename onto a name of the same file leaves both names: the link would stay behind.
    const auto removeLink = qScopeGuard([&temporary] { QFile::remove(temporary); });
    Install(temporary, target);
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
