#pragma once
// Online sends under way. A send is recorded and committed before its file goes to the bank
// and forgotten in the transaction that marks its bookings as sent, or when the bank refused
// it. A record that a crash left names bookings that may already have reached the bank
// although they are still open: they must not go out again before the user has decided.
// While its send runs, the sender holds a TSendLock and the record names its host and
// process, so that another program on the same database tells a running send from one a
// crash left.

#include "platform/rtl/Currency.h"
#include "storage/DataModule.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>

class Connection;
class TSendLock;

/// One send to the bank, as recorded before the file went out.
struct TPendingSend
{
    qint64 Id = 0;
    QDateTime Time;
    /// The ordering-party account (KontoID).
    QString Account;
    /// "SEPA" or "DTA".
    QString Kind;
    /// The SEPA message's identification; "" for a DTAUS file.
    QString MessageId;
    /// The file handed to the bank (in the temporary folder).
    QString File;
    TDatasetIDList IDs;
    /// Who sends: the computer's name, the process's ID and the moment it started.
    QString Host;
    qint64 ProcessId = 0;
    QDateTime ProcessStart;
};

/// The bookings of a recorded send that are still open.
struct TPendingSendOpen
{
    TDatasetIDList IDs;
    Currency Sum;
};

class TPendingSends
{
public:
    TPendingSends() = delete;

    /// The table's name.
    static const QString Table;

    /// Writes Send with this process as its sender (setting Id, Host, ProcessId and
    /// ProcessStart) and commits it, before its file goes to the bank. The send counts as
    /// running while the returned lock lives. Raises DbError.
    static std::unique_ptr<TSendLock> Record(Connection& connection, TPendingSend& send);
    /// Whether Send's sender is still at work: its lock is held, or, where the lock file
    /// cannot be read, its process on this computer still runs. A sender on another
    /// computer whose lock cannot be tested counts as running: its bookings are never sent
    /// twice. A record without a sender (written by an earlier version) was interrupted.
    static bool IsRunning(const Connection& connection, const TPendingSend& send);
    /// The open bookings of every unfinished send, running or left by a crash: they go into
    /// no payment file and no other send. Raises DbError.
    static TPendingSendOpen Held(Connection& connection);
    /// The sends that were recorded and never finished, oldest first. Raises DbError.
    static QList<TPendingSend> Unfinished(Connection& connection);
    /// Which of Send's bookings are still open, and their sum.
    static TPendingSendOpen StillOpen(Connection& connection, const TPendingSend& send);
    /// Every booking of Send that still exists was marked as sent online (by Send itself,
    /// in another program or before a crash after the marking): its record is moot.
    static bool MarkedBySend(Connection& connection, const TPendingSend& send);
    /// "2 Buchungen über zusammen 32,50 EUR".
    static QString Describe(const TPendingSendOpen& open);
    /// Marks IDs as sent online and forgets Send in one transaction; its file stays for the
    /// caller. Raises DbError, and then nothing is marked and the record stays.
    static void MarkSent(TDatamod& data, const TPendingSend& send, const TDatasetIDList& ids);
    /// Forgets Send; its file stays for the caller. Raises DbError.
    static void Forget(Connection& connection, const TPendingSend& send);
};
