#include "storage/PendingSends.h"

#include "platform/db/Command.h"
#include "platform/db/Connection.h"
#include "platform/db/SqlValue.h"
#include "platform/db/Transaction.h"

#include <QStringList>

const QString TPendingSends::Table = QStringLiteral("Onlinesendungen");

namespace {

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
    for (const QStringView part : QStringView(text).split(u',', Qt::SkipEmptyParts))
        ids << part.toInt();
    return ids;
}

void Remove(Connection& connection, const TPendingSend& send)
{
    Command remove(connection, QStringLiteral("DELETE FROM %1 WHERE ID = :id").arg(TPendingSends::Table));
    remove.Bind(QStringLiteral("id"), send.Id);
    remove.Exec();
}

} // namespace

void TPendingSends::Record(Connection& connection, TPendingSend& send)
{
    Command insert(connection, QStringLiteral("INSERT INTO %1 (Zeitpunkt, KontoID, Art, NachrichtenID, Datei, BuchungIDs) "
                                              "VALUES (:time, :account, :kind, :message, :file, :ids)").arg(Table));
    insert.Bind(QStringLiteral("time"), SqlDateTimeText(send.Time));
    insert.Bind(QStringLiteral("account"), send.Account);
    insert.Bind(QStringLiteral("kind"), send.Kind);
    insert.Bind(QStringLiteral("message"), send.MessageId);
    insert.Bind(QStringLiteral("file"), send.File);
    insert.Bind(QStringLiteral("ids"), JoinedIDs(send.IDs));
    insert.Exec();
    send.Id = insert.LastInsertId();
}

QList<TPendingSend> TPendingSends::Unfinished(Connection& connection)
{
    Command read(connection, QStringLiteral("SELECT ID, Zeitpunkt, KontoID, Art, NachrichtenID, Datei, BuchungIDs FROM %1 "
                                            "ORDER BY ID").arg(Table));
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
        sends << send;
    }
    return sends;
}

TPendingSendOpen TPendingSends::StillOpen(Connection& connection, const TPendingSend& send)
{
    TPendingSendOpen open;
    if (send.IDs.isEmpty())
        return open;
    // The IDs are numbers read back from the record, never text of a user's.
    Command read(connection, QStringLiteral("SELECT ID, Betrag FROM Buchungen WHERE Offen = 1 AND ID IN (%1) ORDER BY ID")
                                 .arg(JoinedIDs(send.IDs)));
    while (read.Step()) {
        open.IDs << int(read.ColumnInteger(0));
        open.Sum += Currency::FromDouble(read.ColumnValue(1).toDouble());
    }
    return open;
}

void TPendingSends::MarkSent(TDatamod& data, const TPendingSend& send, const TDatasetIDList& ids)
{
    Connection& connection = data.ADOConnectionAccess();
    {
        Transaction transaction(connection);
        data.MarkIDsProcessed(ids, TransactionExecuteType::teHBCITransmit);
        Remove(connection, send);
        transaction.Commit();
    }
}

void TPendingSends::Forget(Connection& connection, const TPendingSend& send)
{
    Remove(connection, send);
}
