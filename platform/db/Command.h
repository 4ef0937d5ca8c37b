#pragma once
// One prepared SQL statement with named parameters (":name"), in place of the ADO command.
// Values are always bound, never pasted into the text. Also reads a statement's rows for
// the dataset. Used by the thread that uses its connection. Throws DbError; DataSetError
// for unknown parameters.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

struct sqlite3_stmt;
class Connection;

struct ColumnInfo
{
    QString Name;
    QString DeclaredType;
    /// The width of VARCHAR(n); 0 when the type has none.
    int Size = 0;
    bool NotNull = false;
    bool PrimaryKey = false;
};

class Command
{
public:
    /// Prepares Sql; refuses positional parameters ("?").
    Command(Connection& connection, const QString& sql);
    ~Command();
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    /// Binds a value (see ToStorableValue) to ":name"; the colon may be left out.
    void Bind(const QString& name, const QVariant& value);
    /// Binds to the parameter at Position, 1 for the first in the text.
    void BindAt(int position, const QVariant& value);
    /// The same for a statement run for every row, with no QVariant in between.
    void BindTextAt(int position, const QString& text);
    void BindIntegerAt(int position, qint64 value);
    void BindDoubleAt(int position, double value);
    void BindNullAt(int position);
    void ClearBindings();
    /// Runs the statement to its end; bindings stay for the next run.
    void Exec();
    /// The first column of the first row; "" when it is NULL or there is no row.
    QVariant QuerySingleValue();
    /// The rowid of the last row inserted on this connection.
    qint64 LastInsertId() const;
    /// Rows changed by the last INSERT, UPDATE or DELETE on this connection.
    int Changes() const;

    /// The text the statement was prepared from.
    QString Sql() const;
    /// Steps to the next row; false at the end (the statement is then reset).
    bool Step();
    void Reset();
    int ColumnCount() const;
    QString ColumnName(int column) const;
    QString DeclaredType(int column) const;
    /// The table and column a result column comes from; "" for expressions.
    QString OriginTable(int column) const;
    QString OriginColumn(int column) const;
    /// The current row's value: null, qint64, double, QString or QByteArray.
    QVariant ColumnValue(int column) const;
    /// The current row's value as an integer, with no QVariant in between: for a long list of keys.
    qint64 ColumnInteger(int column) const;
    /// Appends the current row's values from column First on to Packed (see PackedRow.h).
    void PackColumns(QByteArray& packed, int first) const;

    /// The database's tables, without SQLite's own.
    static QStringList Tables(Connection& connection);
    /// The columns of Table in their order; empty for an unknown table.
    static QList<ColumnInfo> Columns(Connection& connection, const QString& table);
    /// n of "VARCHAR(n)"; 0 for a type without width.
    static int DeclaredSize(const QString& declaredType);

private:
    [[noreturn]] void RaiseError(int resultCode) const;
    /// SQLite's result code of binding; the value as ToStorableValue made it.
    int BindStored(int index, const QVariant& stored);
    int BindText(int index, const QString& text);
    /// What the parameter at Index holds for the next run, as this command bound it.
    enum class Bound : unsigned char { Other, Null, Text };
    Bound& BoundAt(int index);

    Connection& m_connection;
    sqlite3_stmt* m_statement = nullptr;
    /// The texts bound, by parameter position.
    std::vector<QByteArray> m_boundTexts;
    /// By parameter position; a run for every row binds the same NULLs and texts again.
    std::vector<Bound> m_bound;
};
