/*
 * Prepares one SQL statement, binds its parameters and steps through its rows, turning SQLite's
 * columns into Qt values or packed rows. Control runs from the constructor through the bind calls
 * to Step, which resets the statement after its last row or an error, so that it can be bound and
 * run again. Two vectors indexed by parameter position remember the last bindings and let repeated
 * runs skip an unchanged NULL or ASCII text. Failures of preparing, binding and stepping end in
 * RaiseError, which throws through the connection. A caller that stops before the last row must
 * call Reset before it binds again.
 */
#include "platform/db/Command.h"

#include "platform/db/Connection.h"
#include "platform/db/Connection_p.h"
#include "platform/db/DbError.h"
#include "platform/db/PackedRow.h"
#include "platform/db/SqlValue.h"

#include <QRegularExpression>

#include <algorithm>

#include <sqlite3.h>

namespace {

// SQLite returns a null pointer for the declared type or origin of a column that is an expression;
// that becomes an empty string here.
QString FromUtf8(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// Doubles inner quotes so the name cannot end the identifier early: a"b becomes "a""b". The copy
// is needed because replace works in place.
QString QuotedIdentifier(const QString& name)
{
    return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

}

Command::Command(Connection& connection, const QString& sql) : m_connection(connection)
{
    const QByteArray text = sql.toUtf8();
    const int result = sqlite3_prepare_v2(connection.Handle(), text.constData(),
                                          static_cast<int>(text.size()), &m_statement, nullptr);
    // A failed prepare leaves the statement null, so nothing leaks although the destructor does
    // not run when a constructor throws.
    if (result != SQLITE_OK)
        RaiseError(result);
    // SQLite counts parameters from 1. A bare "?" has no name, and "?5", "@x" or "$x" fail the
    // test of the first character.
    for (int index = 1; index <= sqlite3_bind_parameter_count(m_statement); ++index) {
        const char* name = sqlite3_bind_parameter_name(m_statement, index);
        if (!name || name[0] != ':') {
            // The destructor will not run after this throw, so the statement is finalized by hand.
            sqlite3_finalize(m_statement);
            throw DataSetError(QStringLiteral("Only named parameters (:name) are allowed: %1").arg(sql));
        }
    }
}

Command::~Command()
{
    sqlite3_finalize(m_statement);
}

void Command::Bind(const QString& name, const QVariant& value)
{
    // SQLite's parameter names include the colon, so "id" and ":id" both look up ":id". A name
    // used several times in the text has one index, and one bind fills all its places.
    const QByteArray key = (name.startsWith(u':') ? name : u':' + name).toUtf8();
    const int index = sqlite3_bind_parameter_index(m_statement, key.constData());
    if (index == 0)
        throw DataSetError(QStringLiteral("Parameter '%1' not found").arg(name));
    BindAt(index, value);
}

void Command::BindAt(int index, const QVariant& value)
{
    // Texts and numbers, nearly every value bound, go in without a converted copy first.
    int result = SQLITE_OK;
    // A null variant of whatever type is treated as UnknownType and goes through ToStorableValue,
    // so the branches above the default read real data.
    switch (value.isNull() ? QMetaType::UnknownType : value.metaType().id()) {
    case QMetaType::QString:
        result = BindText(index, *static_cast<const QString*>(value.constData()));
        break;
    case QMetaType::LongLong:
    case QMetaType::Double:
        result = BindStored(index, value);
        break;
    default:
        result = BindStored(index, ToStorableValue(value));
        break;
    }
    if (result != SQLITE_OK)
        RaiseError(result);
}

void Command::BindTextAt(int position, const QString& text)
{
    if (const int result = BindText(position, text); result != SQLITE_OK)
        RaiseError(result);
}

void Command::BindIntegerAt(int position, qint64 value)
{
    // The old record is dropped before binding; otherwise a later BindNullAt or BindText could
    // take a stale entry for the current value and skip its bind.
    BoundAt(position) = Bound::Other;
    if (const int result = sqlite3_bind_int64(m_statement, position, value); result != SQLITE_OK)
        RaiseError(result);
}

void Command::BindDoubleAt(int position, double value)
{
    BoundAt(position) = Bound::Other;
    if (const int result = sqlite3_bind_double(m_statement, position, value); result != SQLITE_OK)
        RaiseError(result);
}

void Command::BindNullAt(int position)
{
    // A position already recorded as NULL needs no call. The record passes through Other, so a
    // bind that throws does not leave it claiming a NULL.
    Bound& bound = BoundAt(position);
    if (bound == Bound::Null)
        return;
    bound = Bound::Other;
    if (const int result = sqlite3_bind_null(m_statement, position); result != SQLITE_OK)
        RaiseError(result);
    bound = Bound::Null;
}

// Slot 0 stays unused, as positions start at 1: asking for position 3 on an empty vector makes
// four entries. New ones start as Other, which forces a real bind. The reference holds until a
// call with a higher position grows the vector.
Command::Bound& Command::BoundAt(int index)
{
    // A position beyond the statement's is left to SQLite to refuse.
    if (m_bound.size() <= static_cast<size_t>(index))
        m_bound.resize(static_cast<size_t>(index) + 1, Bound::Other);
    return m_bound[static_cast<size_t>(index)];
}

int Command::BindText(int index, const QString& text)
{
    // The bytes stay with the command until the parameter is bound again, so SQLite need
    // not copy them. ASCII, nearly every text bound, is written into the parameter's room
    // of the last time, so that a statement run for every row allocates nothing; the same
    // ASCII text as the last time (the account, the run's date) is not bound again.
    if (m_boundTexts.size() <= static_cast<size_t>(index))
        m_boundTexts.resize(static_cast<size_t>(index) + 1);
    // Growing the vector moves the QByteArray objects but not their character data, so pointers
    // SQLite holds for other parameters stay valid.
    QByteArray& bytes = m_boundTexts[static_cast<size_t>(index)];
    Bound& bound = BoundAt(index);
    const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
    const auto sameUnit = [](QChar c, char byte) { return c.unicode() == static_cast<unsigned char>(byte); };
    // Equal bytes alone do not prove the text is still bound. After "abc" and then a NULL, the
    // buffer still holds "abc", but the record says Null and the text is bound again.
    if (ascii && bound == Bound::Text && bytes.size() == text.size()
        && std::equal(text.cbegin(), text.cend(), bytes.cbegin(), sameUnit))
        return SQLITE_OK;
    // From here the buffer changes, so the record may say Text again only once SQLite has accepted
    // the new pointer and length.
    bound = Bound::Other;
    if (ascii) {
        bytes.resize(text.size());
        std::transform(text.cbegin(), text.cend(), bytes.begin(), [](QChar c) { return char(c.unicode()); });
    } else {
        bytes = text.toUtf8();
    }
    const int result = sqlite3_bind_text64(m_statement, index, bytes.constData(),
                                           static_cast<sqlite3_uint64>(bytes.size()), SQLITE_STATIC, SQLITE_UTF8);
    if (result == SQLITE_OK)
        bound = Bound::Text;
    return result;
}

int Command::BindStored(int index, const QVariant& stored)
{
    // BindText compares against the old record and updates it itself, so resetting it here for
    // strings would defeat its shortcut.
    if (stored.metaType().id() != QMetaType::QString)
        BoundAt(index) = Bound::Other;
    switch (stored.metaType().id()) {
    case QMetaType::UnknownType:
        return sqlite3_bind_null(m_statement, index);
    case QMetaType::LongLong:
        return sqlite3_bind_int64(m_statement, index, stored.toLongLong());
    case QMetaType::Double:
        return sqlite3_bind_double(m_statement, index, stored.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray bytes = stored.toByteArray();
        // The array is local and gone on return, so SQLite is told to copy the bytes.
        return sqlite3_bind_blob64(m_statement, index, bytes.constData(), static_cast<sqlite3_uint64>(bytes.size()),
                                   SQLITE_TRANSIENT);
    }
    default:
        return BindText(index, stored.toString());
    }
}

void Command::ClearBindings()
{
    sqlite3_clear_bindings(m_statement);
    // Clearing makes the parameters NULL, so the records can say Null and a following BindNullAt
    // is skipped. The text buffers keep their room.
    std::fill(m_bound.begin(), m_bound.end(), Bound::Null);
}

void Command::Exec()
{
    while (Step()) {
    }
}

QVariant Command::QuerySingleValue()
{
    QVariant value;
    if (Step()) {
        // The value is copied out before Reset, which invalidates column pointers. Reset is needed
        // since the rows were not read to the end: a statement left midway would keep its read
        // lock.
        value = ColumnValue(0);
        Reset();
    }
    return value.isNull() ? QVariant(QString()) : value;
}

qint64 Command::LastInsertId() const
{
    return sqlite3_last_insert_rowid(m_connection.Handle());
}

QString Command::Sql() const
{
    return QString::fromUtf8(sqlite3_sql(m_statement));
}

int Command::Changes() const
{
    return sqlite3_changes(m_connection.Handle());
}

bool Command::Step()
{
    // Once SQLite has rolled a transaction back by itself, a further statement would commit on its
    // own; this check throws first.
    ConnectionParts::CheckTransactionIntact(m_connection);
    const int result = sqlite3_step(m_statement);
    if (result == SQLITE_ROW)
        return true;
    // Resetting before raising leaves the statement ready for another run. SQLite keeps the error
    // of the failed step through the reset, so RaiseError still reports it.
    sqlite3_reset(m_statement);
    if (result != SQLITE_DONE)
        RaiseError(result);
    return false;
}

void Command::Reset()
{
    sqlite3_reset(m_statement);
}

int Command::ColumnCount() const
{
    return sqlite3_column_count(m_statement);
}

QString Command::ColumnName(int column) const
{
    return FromUtf8(sqlite3_column_name(m_statement, column));
}

QString Command::DeclaredType(int column) const
{
    return FromUtf8(sqlite3_column_decltype(m_statement, column));
}

QString Command::OriginTable(int column) const
{
    return FromUtf8(sqlite3_column_table_name(m_statement, column));
}

QString Command::OriginColumn(int column) const
{
    return FromUtf8(sqlite3_column_origin_name(m_statement, column));
}

qint64 Command::ColumnInteger(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

QVariant Command::ColumnValue(int column) const
{
    // The branch follows the type stored in this row, not the column's declared type, so one
    // column can give different Qt types from row to row.
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_INTEGER:
        return qint64(sqlite3_column_int64(m_statement, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(m_statement, column);
    case SQLITE_TEXT:
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column)),
                                 sqlite3_column_bytes(m_statement, column));
    case SQLITE_BLOB:
        // SQLite returns a null pointer for a zero-length blob; with size 0 that makes an empty
        // array.
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(m_statement, column)),
                          sqlite3_column_bytes(m_statement, column));
    default:
        return {};
    }
}

// Reads values by stored type as ColumnValue does. The text and blob pointers handed to the packer
// stay valid through AppendTo because the statement is not stepped in between.
void Command::PackColumns(QByteArray& packed, int first) const
{
    PackedRow::RowPacker row;
    const int count = ColumnCount();
    for (int column = first; column < count; ++column) {
        switch (sqlite3_column_type(m_statement, column)) {
        case SQLITE_INTEGER: row.AddInteger(sqlite3_column_int64(m_statement, column)); break;
        case SQLITE_FLOAT: row.AddFloat(sqlite3_column_double(m_statement, column)); break;
        case SQLITE_TEXT:
            row.AddText(reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column)),
                        sqlite3_column_bytes(m_statement, column));
            break;
        case SQLITE_BLOB:
            row.AddBlob(static_cast<const char*>(sqlite3_column_blob(m_statement, column)),
                        sqlite3_column_bytes(m_statement, column));
            break;
        default: row.AddNull(); break;
        }
    }
    row.AppendTo(packed);
}

QStringList Command::Tables(Connection& connection)
{
    // In LIKE an underscore matches any character; the escape makes it literal, so a table called
    // "sqliteX" is still listed.
    Command command(connection, QStringLiteral(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
        "ORDER BY name"));
    QStringList tables;
    while (command.Step())
        tables << command.ColumnValue(0).toString();
    return tables;
}

QList<ColumnInfo> Command::Columns(Connection& connection, const QString& table)
{
    // PRAGMA takes no parameters; the name goes in as a quoted identifier.
    Command command(connection, QStringLiteral("PRAGMA table_info(%1)").arg(QuotedIdentifier(table)));
    QList<ColumnInfo> columns;
    while (command.Step()) {
        ColumnInfo info;
        info.Name = command.ColumnValue(1).toString();
        info.DeclaredType = command.ColumnValue(2).toString();
        info.Size = DeclaredSize(info.DeclaredType);
        info.NotNull = command.ColumnValue(3).toLongLong() != 0;
        info.PrimaryKey = command.ColumnValue(5).toLongLong() != 0;
        columns << info;
    }
    return columns;
}

int Command::DeclaredSize(const QString& declaredType)
{
    // "varchar(30)" gives 30, while "INTEGER" and "DECIMAL(10,2)" do not match and give 0. The
    // pattern is compiled once and kept.
    static const QRegularExpression width(QStringLiteral("^\\s*(?:N?VARCHAR|N?CHAR|TEXT)\\s*\\(\\s*(\\d+)\\s*\\)"),
                                          QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = width.match(declaredType);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

void Command::RaiseError(int resultCode) const
{
    m_connection.RaiseLastError(resultCode);
}
