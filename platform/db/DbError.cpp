#include "platform/db/DbError.h"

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

}

DbError::DbError(DbErrorKind kind, const QString& message, int sqliteCode)
    : Exception(message), m_kind(kind), m_sqliteCode(sqliteCode)
{
}

DbError DbError::FromSqlite(int sqliteCode, const QString& message)
{
    return DbError(KindOfSqliteCode(sqliteCode), message, sqliteCode);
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
