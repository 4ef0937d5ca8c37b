#pragma once
// Errors of the database layer. DbError is what the database itself refused (the counterpart
// of the OLE exception the data module tells apart); DataSetError is a caller's misuse of a
// dataset (wrong state, unknown field), the counterpart of "another database exception".

#include "platform/rtl/Exception.h"

enum class DbErrorKind { Busy, Constraint, Corrupt, CantOpen, ReadOnly, ForeignFormat, RowDeleted, Other };

class DbError : public Exception
{
public:
    /// The code a row deleted by another user carries.
    static constexpr int RowDeletedCode = static_cast<int>(0x80040E23u);
    /// The code of every other database error.
    static constexpr int GenericCode = static_cast<int>(0x80004005u);

    DbError(DbErrorKind kind, const QString& message, int sqliteCode = 0);
    /// From an SQLite result code (extended or primary) and its message.
    static DbError FromSqlite(int sqliteCode, const QString& message);
    /// "Dieser Datensatz wurde bereits durch einen anderen Benutzer gelöscht."
    static DbError RowDeleted();

    QString ClassName() const override { return QStringLiteral("DbError"); }
    DbErrorKind Kind() const { return m_kind; }
    /// The SQLite extended result code; 0 for errors this layer raised itself.
    int SqliteCode() const { return m_sqliteCode; }
    /// The COM-style error code callers show and compare (RowDeletedCode or GenericCode).
    int ErrorCode() const;

private:
    DbErrorKind m_kind;
    int m_sqliteCode;
};

VELMO_DECLARE_EXCEPTION(DataSetError, Exception)
