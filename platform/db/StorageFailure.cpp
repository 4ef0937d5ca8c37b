/*
 * Sorts errors by their kind first, then by SQLite's code.
 */
#include "platform/db/StorageFailure.h"

#include "platform/db/DbError.h"

#include <sqlite3.h>

bool IsStorageFailure(const DbError& error)
{
    switch (error.Kind()) {
    case DbErrorKind::Busy:
    case DbErrorKind::ReadOnly:
    case DbErrorKind::Corrupt:
    case DbErrorKind::CantOpen: return true;
    default: break;
    }
    // Extended codes keep the primary code in the low byte: SQLITE_IOERR_READ, 266, gives 10,
    // SQLITE_IOERR.
    const int primary = error.SqliteCode() & 0xff;
    return primary == SQLITE_FULL || primary == SQLITE_IOERR || primary == SQLITE_NOMEM;
}
