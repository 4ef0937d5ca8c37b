/*
 * Merges two column maps into one row and inserts it with a statement built from the keys.
 */
#include "support/BookingRows.h"

#include "platform/db/Command.h"

#include <QStringList>

int InsertBooking(Connection& db, const QVariantMap& base, const QVariantMap& values)
{
    QVariantMap row = base;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        row.insert(it.key(), it.value());
    const QStringList columns = row.keys();
    // Keys come out sorted, so columns A and B give "(A, B) VALUES (:A, :B)".
    Command insert(db, QStringLiteral("INSERT INTO Buchungen (%1) VALUES (:%2)")
                           .arg(columns.join(QStringLiteral(", ")), columns.join(QStringLiteral(", :"))));
    for (auto it = row.cbegin(); it != row.cend(); ++it)
        insert.Bind(it.key(), it.value());
    insert.Exec();
    return int(insert.LastInsertId());
}
