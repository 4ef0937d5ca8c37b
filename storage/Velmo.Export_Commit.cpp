#include "storage/Velmo.Export.h"

#include "framework/Qev.Debug.h"
#include "framework/Qev.FileStream.h"
#include "framework/Qev.PathUtils.h"
#include "framework/Qev.ZipUtils.h"
#include "platform/db/Command.h"
#include "platform/db/DbError.h"
#include "platform/db/Transaction.h"
#include "platform/rtl/CrashPoint.h"
#include "platform/rtl/ErrorCodes.h"
#include "platform/rtl/FileName.h"
#include "storage/Velmo.Export_p.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace VelmoExportParts {

bool HoldsData(const QString& path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && (!S_ISREG(info.st_mode) || info.st_size > 0);
}

bool RenameNoReplace(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // Some network file systems lack it; under the export lock no other run names files here.
    struct stat info;
    if (::lstat(target.constData(), &info) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(source.constData(), target.constData()) == 0;
}

} // namespace VelmoExportParts

using namespace VelmoExportParts;

namespace {

/// How long a second exporter waits for the first before it gives up.
constexpr int kExportLockWaitMs = 3000;
const QString kAnotherExport = QStringLiteral(
    "Ein anderer Export aus dieser Datenbank läuft gerade. Bitte versuchen Sie es gleich noch einmal.");
/// Where a crash may leave an export's file between its commit and its rename.
const QString kPendingTable = QStringLiteral("Exportumbenennungen");

QByteArray EncodeName(const QString& path)
{
    return QFile::encodeName(path);
}

/// The prefix of an export's temporary files beside Target: hidden, so that no program
/// watching the folder takes a half-made file for a payment file.
QString TemporaryPrefix(const QString& target)
{
    return u'.' + ExtractFileName(target) + QStringLiteral(".velmo-");
}

/// A link or anything but a regular file at the target is never written through.
void RefuseSpecialTarget(const QString& target)
{
    struct stat info;
    if (::lstat(EncodeName(target).constData(), &info) != 0 || S_ISREG(info.st_mode))
        return;
    throw EExportPredictableException(
        QStringLiteral("Am Ziel \"%1\" liegt keine gewöhnliche Datei, sondern eine Verknüpfung, ein Ordner oder eine "
                       "Gerätedatei. Es wurde nichts geschrieben.\r\nBitte wählen Sie einen anderen Dateinamen oder "
                       "entfernen Sie den Eintrag.").arg(target));
}

void EnsurePendingTable(Connection& connection)
{
    connection.ExecuteScript(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (Temporaer TEXT PRIMARY KEY, Ziel TEXT NOT NULL)")
                                 .arg(kPendingTable));
}

/// Puts Temporary at Target, an existing file there first under a numbered name; the name
/// it was kept under, or "".
QString MoveIntoPlace(const QString& temporary, const QString& target)
{
    QString kept;
    if (HoldsData(target)) {
        for (kept = TPaymentFileCommit::NumberedCopyName(target); !RenameNoReplace(target, kept);
             kept = TPaymentFileCommit::NumberedCopyName(target)) {
            if (errno != EEXIST)
                throw EExportPredictableException(
                    QStringLiteral("Die vorhandene Datei \"%1\" konnte nicht umbenannt werden: %2.")
                        .arg(target, GermanSysErrorMessage(WinErrorFromErrno(errno))));
        }
        CrashPoint("old-file-kept");
    }
    if (::rename(EncodeName(temporary).constData(), EncodeName(target).constData()) != 0)
        throw EExportPredictableException(
            QStringLiteral("Die Datei \"%1\" konnte nicht abgelegt werden: %2.\r\nSie liegt noch als \"%3\" daneben und wird "
                           "beim nächsten Start oder Export an ihren Platz gelegt.")
                .arg(target, GermanSysErrorMessage(WinErrorFromErrno(errno)), temporary));
    SyncFolder(ExtractFileDir(target));
    CrashPoint("file-renamed");
    return kept;
}

void ForgetRename(Connection& connection, const QString& temporary)
{
    Command forget(connection, QStringLiteral("DELETE FROM %1 WHERE Temporaer = :temporary").arg(kPendingTable));
    forget.Bind(QStringLiteral("temporary"), temporary);
    forget.Exec();
}

} // namespace

// ---- TPaymentFileCommit ----

TPaymentFileCommit::TPaymentFileCommit(TDatamod& data, const QString& target) : m_target(target)
{
    RefuseSpecialTarget(target);
    m_connection.OpenBeside(data.ADOConnectionAccess());
    const int lockWait = m_connection.BusyTimeout();
    m_connection.SetBusyTimeout(kExportLockWaitMs);
    try {
        m_transaction = std::make_unique<Transaction>(m_connection);
    } catch (const DbError& error) {
        m_connection.SetBusyTimeout(lockWait);
        if (error.Kind() == DbErrorKind::Busy)
            throw EExportPredictableException(kAnotherExport);
        throw;
    }
    m_connection.SetBusyTimeout(lockWait);
    CrashPoint("export-locked");
    EnsurePendingTable(m_connection);
    FinishPendingRenames(m_connection);
    RemoveLeftovers();
    static const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789");
    QString suffix;
    for (int i = 0; i < 6; ++i)
        suffix += letters.at(int(QRandomGenerator::global()->bounded(letters.size())));
    m_temporary = IncludeTrailingPathDelimiter(ExtractFileDir(target)) + TemporaryPrefix(target) + suffix;
    // Names, IBANs and amounts: the writers keep the mode of the file they replace, and the
    // rename carries it to the target. A failure here is the writer's to report.
    CreatePrivateFile(m_temporary);
}

TPaymentFileCommit::~TPaymentFileCommit()
{
    if (m_transaction)
        QFile::remove(m_temporary);
}

void TPaymentFileCommit::RemoveLeftovers() const
{
    // Under the lock and after the pending renames no other run owns such a file.
    const QString prefix = TemporaryPrefix(m_target);
    const QDir folder(ExtractFileDir(m_target));
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (name.startsWith(prefix) || name.startsWith(u'.' + prefix))
            QFile::remove(folder.filePath(name));
    }
}

void TPaymentFileCommit::MarkAlongside(const TDatasetIDList& written, std::optional<TransactionExecuteType> type)
{
    // Enough at a time that handing them over costs nothing beside marking them.
    constexpr qsizetype batch = 2048;
    if (!type || written.size() - m_handed < batch)
        return;
    if (!m_alongside)
        m_alongside = std::make_unique<TMarkingAlongside>(m_connection, Marking(*type));
    m_alongside->Hand(written.mid(m_handed));
    m_handed = written.size();
}

TBookingMarking& TPaymentFileCommit::Marking(TransactionExecuteType type)
{
    if (!m_marking)
        m_marking = std::make_unique<TBookingMarking>(m_connection, type);
    return *m_marking;
}

void TPaymentFileCommit::Deliver(const TDatasetIDList& ids, std::optional<TransactionExecuteType> type,
                                 const TUnwrittenMessage& unwrittenMessage)
{
    CommitWritten(ids, type, unwrittenMessage, true);
    CrashPoint("export-committed");
    m_keptCopy = MoveIntoPlace(m_temporary, m_target);
    try {
        ForgetRename(m_connection, m_temporary);
    } catch (const DbError& error) {
        // The file is in place; the record is forgotten at the next export.
        TDebug::Log(QStringLiteral("Export record of '%1' kept: %2").arg(m_target, error.Message()));
    }
}

void TPaymentFileCommit::DeliverHidden(const TDatasetIDList& ids, std::optional<TransactionExecuteType> type,
                                       const TUnwrittenMessage& unwrittenMessage)
{
    CommitWritten(ids, type, unwrittenMessage, false);
}

void TPaymentFileCommit::CommitWritten(const TDatasetIDList& ids, std::optional<TransactionExecuteType> type,
                                       const TUnwrittenMessage& unwrittenMessage, bool toTarget)
{
    const QFileInfo written(m_temporary);
    if (!written.isFile() || written.size() == 0)
        throw EExportException(QStringLiteral("The writer left no file at '%1'").arg(m_temporary));
    TWrittenFile file(m_temporary);
    try {
        // While the file is on its way to the disk; nothing is committed before it is there.
        if (type) {
            TDatasetIDList rest = ids.mid(m_handed);
            QString droppedIndex;
            if (m_alongside) {
                rest += m_alongside->Finish();
                droppedIndex = m_alongside->IndexToRebuild();
            }
            TDatamod::MarkIDsProcessed(Marking(*type), m_connection, rest, droppedIndex);
        }
        MakeDurable(file, unwrittenMessage);
        if (toTarget) {
            Command record(m_connection,
                           QStringLiteral("INSERT INTO %1 (Temporaer, Ziel) VALUES (:temporary, :target)").arg(kPendingTable));
            record.Bind(QStringLiteral("temporary"), m_temporary);
            record.Bind(QStringLiteral("target"), m_target);
            record.Exec();
        }
        m_transaction->Commit();
    } catch (const DbError& error) {
        throw EExportPredictableException(
            QStringLiteral("Es ist ein Fehler beim Markieren der Buchungen als getätigt aufgetreten.\r\n%1\r\n"
                           "Es wurde keine Datei geschrieben, alle Buchungen sind offen geblieben.").arg(error.Message()));
    }
    m_transaction.reset();
}

void TPaymentFileCommit::MakeDurable(TWrittenFile& file, const TUnwrittenMessage& unwrittenMessage) const
{
    if (const int error = file.Sync(); error != ERROR_SUCCESS)
        throw EExportPredictableException(unwrittenMessage(error));
    SyncFolder(ExtractFileDir(m_target));
    CrashPoint("file-written");
}

void TPaymentFileCommit::FinishPendingRenames(Connection& connection)
{
    if (!Command::Tables(connection).contains(kPendingTable, Qt::CaseInsensitive))
        return;
    if (Command(connection, QStringLiteral("SELECT count(*) FROM %1").arg(kPendingTable)).QuerySingleValue().toInt() == 0)
        return;
    // Under the export lock: the exporter that made a record may be finishing it right now.
    Transaction lock(connection);
    QList<QPair<QString, QString>> pending;
    {
        Command read(connection, QStringLiteral("SELECT Temporaer, Ziel FROM %1").arg(kPendingTable));
        while (read.Step())
            pending.append({read.ColumnValue(0).toString(), read.ColumnValue(1).toString()});
    }
    for (const auto& [temporary, target] : pending) {
        if (QFileInfo::exists(temporary)) {
            const QString kept = MoveIntoPlace(temporary, target);
            TDebug::Log(QStringLiteral("Finished the export of '%1'; earlier file kept as '%2'").arg(target, kept));
        }
        ForgetRename(connection, temporary);
    }
    lock.Commit();
}

TDatasetIDList TPaymentFileCommit::HeldBySends()
{
    return TPendingSends::Held(m_connection).IDs;
}

QString TPaymentFileCommit::NumberedCopyName(const QString& path)
{
    const QString folder = IncludeTrailingPathDelimiter(ExtractFileDir(path));
    const QString name = ExtractFileName(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    for (int number = 1;; ++number) {
        const QString candidate = folder + base + u'.' + QString::number(number) + extension;
        struct stat info;
        if (::lstat(EncodeName(candidate).constData(), &info) != 0)
            return candidate;
    }
}
