/*
 * Keeps one database row per online send from before the file goes out until the send is settled,
 * and derives from these rows which bookings are spoken for. Record inserts the row and takes the
 * send's lock; MarkSent and Forget delete the row, which is what ends a send here. IsRunning asks
 * the lock first and falls back on the recorded host and process. The booking IDs are stored as
 * one comma-separated text, and the questions about open bookings go through the same query, so
 * they agree on what counts as open.
 */
#include "storage/PendingSends.h"

#include "platform/db/Command.h"
#include "platform/db/Connection.h"
#include "platform/db/SqlValue.h"
#include "platform/db/Transaction.h"
#include "platform/rtl/FormatSettings.h"
#include "storage/SendLock.h"

#include <QFile>
#include <QSet>
#include <QStringList>
#include <QSysInfo>

#include <cstdlib>

#include <unistd.h>

// Put into the SQL as text, since a table name cannot be bound as a parameter.
const QString TPendingSends::Table = QStringLiteral("Onlinesendungen");

namespace {

// Serves both as the stored form and as the inside of an IN list: 4, 7 and 12 give "4,7,12". An
// empty list gives an empty text, so the callers building an IN list return before that.
QString JoinedIDs(const TDatasetIDList& ids)
{
    QStringList texts;
    texts.reserve(ids.size());
    for (const int id : ids)
        texts << QString::number(id);
    return texts.join(u',');
}

TDatasetIDList SplitIDs(const QString& text)
{
    TDatasetIDList ids;
    // Skipping empty parts makes an empty text an empty list; otherwise it would yield one part
    // that converts to ID 0.
    for (const QStringView part : QStringView(text).split(u',', Qt::SkipEmptyParts))
        ids << part.toInt();
    return ids;
}

/// When process Pid started, from the kernel's clock ticks since boot; invalid when no such
/// process runs.
QDateTime ProcessStartTime(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    QFile system(QStringLiteral("/proc/stat"));
    if (!stat.open(QIODevice::ReadOnly) || !system.open(QIODevice::ReadOnly))
        return {};
    // The fields after the program's name, which may itself hold blanks and brackets.
    const QByteArray line = stat.readAll();
    // The last bracket ends the program's name. Skipping it and the blank after it makes index 0
    // the third field of the line, so field 22 is at index 19.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    constexpr int kStartTimeField = 19; // field 22 of the whole line
    if (fields.size() <= kStartTimeField)
        return {};
    qint64 bootSeconds = 0;
    // The "btime" line holds the boot moment in seconds since 1970; the ticks of the process count
    // from there.
    for (const QByteArray& entry : system.readAll().split('\n'))
        if (entry.startsWith("btime "))
            bootSeconds = entry.mid(6).trimmed().toLongLong();
    const qint64 ticks = fields[kStartTimeField].toLongLong();
    const qint64 ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    if (bootSeconds <= 0 || ticksPerSecond <= 0)
        return {};
    // Whole seconds only: 12345 ticks at 100 per second put the start 123 seconds after boot. The
    // same calculation is made at recording and at checking, so both round alike.
    return QDateTime::fromSecsSinceEpoch(bootSeconds + ticks / ticksPerSecond);
}

/// The sender's process on this computer still runs: the same ID, started at the same
/// moment (a reused ID belongs to a later process).
bool SenderProcessRuns(const TPendingSend& send)
{
    // A row without a process ID is read back as 0 and names no process to look for.
    if (send.ProcessId <= 0)
        return false;
    // Start moments one second apart still mean the same process, three seconds apart another one
    // that got the ID later. If either moment is unknown, the process does not count as running.
    const QDateTime started = ProcessStartTime(send.ProcessId);
    // The boot moment the kernel gives may move by a second when the clock is set.
    return started.isValid() && send.ProcessStart.isValid() && std::abs(started.secsTo(send.ProcessStart)) <= 2;
}

TPendingSendOpen OpenOf(Connection& connection, const TDatasetIDList& ids)
{
    TPendingSendOpen open;
    if (ids.isEmpty())
        return open;
    // The IDs are numbers read back from the record, never text of a user's.
    Command read(connection, QStringLiteral("SELECT ID, Betrag FROM Buchungen WHERE Offen = 1 AND ID IN (%1) ORDER BY ID")
                                 .arg(JoinedIDs(ids)));
    // Bookings deleted or no longer open drop out here, and an ID listed twice still gives one
    // row, so the sum counts each booking once.
    while (read.Step()) {
        open.IDs << int(read.ColumnInteger(0));
        open.Sum += Currency::FromDouble(read.ColumnValue(1).toDouble());
    }
    return open;
}

// Opens no transaction of its own, so that MarkSent can put the delete and the marking into one.
void Remove(Connection& connection, const TPendingSend& send)
{
    Command remove(connection, QStringLiteral("DELETE FROM %1 WHERE ID = :id").arg(TPendingSends::Table));
    remove.Bind(QStringLiteral("id"), send.Id);
    remove.Exec();
}

} // namespace

std::unique_ptr<TSendLock> TPendingSends::Record(Connection& connection, TPendingSend& send)
{
    // The sender is written into the caller's struct as well, even if the insert then fails.
    send.Host = QSysInfo::machineHostName();
    send.ProcessId = ::getpid();
    send.ProcessStart = ProcessStartTime(send.ProcessId);
    // The lock is taken before anyone can see the record, so that none takes it for a
    // record left by a crash.
    Transaction transaction(connection);
    Command insert(connection, QStringLiteral("INSERT INTO %1 (Zeitpunkt, KontoID, Art, NachrichtenID, Datei, BuchungIDs, "
                                              "Rechner, ProzessID, Prozessstart) VALUES (:time, :account, :kind, :message, "
                                              ":file, :ids, :host, :pid, :started)").arg(Table));
    insert.Bind(QStringLiteral("time"), SqlDateTimeText(send.Time));
    insert.Bind(QStringLiteral("account"), send.Account);
    insert.Bind(QStringLiteral("kind"), send.Kind);
    insert.Bind(QStringLiteral("message"), send.MessageId);
    insert.Bind(QStringLiteral("file"), send.File);
    insert.Bind(QStringLiteral("ids"), JoinedIDs(send.IDs));
    insert.Bind(QStringLiteral("host"), send.Host);
    insert.Bind(QStringLiteral("pid"), send.ProcessId);
    // An unknown start is stored as NULL. Unfinished then leaves it invalid, and the process check
    // cannot confirm such a sender.
    insert.Bind(QStringLiteral("started"), send.ProcessStart.isValid() ? QVariant(SqlDateTimeText(send.ProcessStart)) : QVariant());
    insert.Exec();
    send.Id = insert.LastInsertId();
    // The lock is named by the row's ID, which exists only after the insert; the row is still
    // uncommitted and thus not visible to other connections.
    auto lock = std::make_unique<TSendLock>(connection.Path(), send.Id);
    transaction.Commit();
    return lock;
}

bool TPendingSends::IsRunning(const Connection& connection, const TPendingSend& send)
{
    // A clear answer from the lock decides alone; host and process count only when the lock's
    // state is unknown.
    switch (TSendLock::StateOf(connection.Path(), send.Id)) {
    case TSendLock::TState::Held: return true;
    case TSendLock::TState::Free: return false;
    case TSendLock::TState::Unknown: break;
    }
    if (send.Host.isEmpty())
        return false;
    // Process IDs mean something only on their own computer, so the process is looked up only when
    // the host is this one.
    return send.Host != QSysInfo::machineHostName() || SenderProcessRuns(send);
}

TPendingSendOpen TPendingSends::Held(Connection& connection)
{
    // Only the IDs: a run reads this under the export lock, once.
    Command read(connection, QStringLiteral("SELECT BuchungIDs FROM %1").arg(Table));
    TDatasetIDList ids;
    QSet<int> seen;
    while (read.Step())
        for (const int id : SplitIDs(read.ColumnValue(0).toString()))
            if (!seen.contains(id)) {
                seen.insert(id);
                ids << id;
            }
    return OpenOf(connection, ids);
}

QList<TPendingSend> TPendingSends::Unfinished(Connection& connection)
{
    // Finished sends have no row any more, so every row read is unfinished, including sends still
    // running; IsRunning tells them apart. The reads below go by position and must follow the
    // column order of this SELECT.
    Command read(connection, QStringLiteral("SELECT ID, Zeitpunkt, KontoID, Art, NachrichtenID, Datei, BuchungIDs, Rechner, "
                                            "ProzessID, Prozessstart FROM %1 ORDER BY ID").arg(Table));
    QList<TPendingSend> sends;
    while (read.Step()) {
        TPendingSend send;
        send.Id = read.ColumnInteger(0);
        send.Time = SqlTextToDateTime(read.ColumnValue(1).toString());
        send.Account = read.ColumnValue(2).toString();
        send.Kind = read.ColumnValue(3).toString();
        send.MessageId = read.ColumnValue(4).toString();
        send.File = read.ColumnValue(5).toString();
        send.IDs = SplitIDs(read.ColumnValue(6).toString());
        send.Host = read.ColumnValue(7).toString();
        send.ProcessId = read.ColumnValue(8).toLongLong();
        const QVariant started = read.ColumnValue(9);
        if (!started.isNull())
            send.ProcessStart = SqlTextToDateTime(started.toString());
        sends << send;
    }
    return sends;
}

TPendingSendOpen TPendingSends::StillOpen(Connection& connection, const TPendingSend& send)
{
    return OpenOf(connection, send.IDs);
}

bool TPendingSends::MarkedBySend(Connection& connection, const TPendingSend& send)
{
    if (send.IDs.isEmpty())
        return true;
    // Counts the bookings that speak against it, so deleted ones do not matter. With 4 and 7
    // marked and 9 deleted the count is 0 and the answer true; with 7 still open it is 1 and
    // false. The IS NULL test is needed because NULL <> :sent is not true in SQL.
    Command read(connection, QStringLiteral("SELECT count(*) FROM Buchungen WHERE ID IN (%1) AND (Offen = 1 OR "
                                            "Ausfuehrungsart IS NULL OR Ausfuehrungsart <> :sent)")
                                 .arg(JoinedIDs(send.IDs)));
    read.Bind(QStringLiteral("sent"), TransactionExecuteTypeText(TransactionExecuteType::teHBCITransmit));
    return read.QuerySingleValue().toInt() == 0;
}

QString TPendingSends::Describe(const TPendingSendOpen& open)
{
    const qsizetype count = open.IDs.size();
    // Each arg fills the lowest marker left. One booking gives "1 Buchung über ..." without
    // "zusammen"; no booking takes the plural.
    return QStringLiteral("%1 %2 über %3%4 EUR")
        .arg(count)
        .arg(count == 1 ? QStringLiteral("Buchung") : QStringLiteral("Buchungen"))
        .arg(count == 1 ? QString() : QStringLiteral("zusammen "))
        .arg(FormatFloat(QStringLiteral("#,##0.00"), open.Sum.ToDouble()));
}

void TPendingSends::MarkSent(TDatamod& data, const TPendingSend& send, const TDatasetIDList& ids)
{
    Connection& connection = data.ADOConnectionAccess();
    {
        // ids are the bookings to mark and may differ from those recorded in send; the row is
        // removed whole either way. If the marking fails, neither the delete nor the commit is
        // reached.
        Transaction transaction(connection);
        data.MarkIDsProcessed(ids, TransactionExecuteType::teHBCITransmit);
        Remove(connection, send);
        transaction.Commit();
    }
}

void TPendingSends::Forget(Connection& connection, const TPendingSend& send)
{
    // The bookings stay untouched: those still open drop out of Held, unless another record names
    // them, and can go into a payment again.
    Remove(connection, send);
}
