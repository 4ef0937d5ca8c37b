#pragma once
// Online sends under way. A send is recorded and committed before its file goes to the bank
// and forgotten in the transaction that marks its bookings as sent, or when the bank refused
// it. A record that a crash left names bookings that may already have reached the bank
// although they are still open: they must not go out again before the user has decided.

#include "platform/rtl/Currency.h"
#include "storage/DataModule.h"

#include <QDateTime>
#include <QList>
#include <QString>

class Connection;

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

    /// Writes Send (setting its Id) and commits it, before its file goes to the bank.
    /// Raises DbError.
    static void Record(Connection& connection, TPendingSend& send);
    /// The sends that were recorded and never finished, oldest first. Raises DbError.
    static QList<TPendingSend> Unfinished(Connection& connection);
    /// Which of Send's bookings are still open, and their sum.
    static TPendingSendOpen StillOpen(Connection& connection, const TPendingSend& send);
    /// Marks IDs as sent online and forgets Send in one transaction; its file stays for the
    /// caller. Raises DbError, and then nothing is marked and the record stays.
    static void MarkSent(TDatamod& data, const TPendingSend& send, const TDatasetIDList& ids);
    /// Forgets Send; its file stays for the caller. Raises DbError.
    static void Forget(Connection& connection, const TPendingSend& send);
};
