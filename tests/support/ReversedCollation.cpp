/*
 * Replaces a connection's VELMO_DE collation by the negated result of Connection::CompareGerman,
 * so equal texts stay equal.
 */
#include "support/ReversedCollation.h"

#include "platform/db/Connection.h"

#include <QString>

#include <sqlite3.h>

namespace {

int CompareReversed(void*, int firstLength, const void* first, int secondLength, const void* second)
{
    // SQLite passes the texts without a closing zero byte, so the lengths are needed.
    return -Connection::CompareGerman(QString::fromUtf8(static_cast<const char*>(first), firstLength),
                                      QString::fromUtf8(static_cast<const char*>(second), secondLength));
}

}

void RegisterReversedGermanCollation(Connection& connection)
{
    sqlite3_create_collation_v2(connection.Handle(), "VELMO_DE", SQLITE_UTF8, nullptr, CompareReversed, nullptr);
}
