#include "platform/db/DbError.h"

#include "platform/rtl/ErrorCodes.h"

#include <sqlite3.h>

namespace {

DbErrorKind KindOfSqliteCode(int code)
{
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return DbErrorKind::Busy;
    case SQLITE_CONSTRAINT:
        return DbErrorKind::Constraint;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return DbErrorKind::Corrupt;
    case SQLITE_CANTOPEN:
        return DbErrorKind::CantOpen;
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return DbErrorKind::ReadOnly;
    default:
        return DbErrorKind::Other;
    }
}

/// The disk's and the memory's failures reach the user through many callers that show the
/// message as it stands: they are German from here on. SQLite's other texts name a
/// program's fault and stay as they are.
QString GermanTextOf(int code, const QString& message)
{
    switch (code & 0xff) {
    case SQLITE_FULL:
        return QStringLiteral("Die Datenbank kann nicht geschrieben werden: %1.").arg(GermanSysErrorMessage(ERROR_DISK_FULL));
    case SQLITE_IOERR:
        return QStringLiteral("Die Datenbank kann nicht gelesen oder geschrieben werden: %1.")
            .arg(GermanSysErrorMessage(ERROR_IO_DEVICE));
    case SQLITE_NOMEM:
        return QStringLiteral("Für die Datenbank ist nicht genug Arbeitsspeicher frei.");
    default:
        return message;
    }
}

}

DbError::DbError(DbErrorKind kind, const QString& message, int sqliteCode)
    : Exception(message), m_kind(kind), m_sqliteCode(sqliteCode)
{
}

DbError DbError::FromSqlite(int sqliteCode, const QString& message)
{
    return DbError(KindOfSqliteCode(sqliteCode), GermanTextOf(sqliteCode, message), sqliteCode);
}

DbError DbError::RowDeleted()
{
    return DbError(DbErrorKind::RowDeleted,
                   QStringLiteral("Dieser Datensatz wurde bereits durch einen anderen Benutzer gelöscht."));
}

int DbError::ErrorCode() const
{
    return m_kind == DbErrorKind::RowDeleted ? RowDeletedCode : GenericCode;
}
