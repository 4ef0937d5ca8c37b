/*
 * Tables of an ODBC source are listed and read through the driver manager's wide-character calls,
 * and each cell becomes text according to its SQL type. The constructor builds up the environment
 * and the connection, which the object owns until its destructor takes them down in reverse order.
 * TableNames and ReadTable each run on a Statement of their own, a local that is gone before the
 * connection closes. A failed call is turned into an exception with the first diagnostic record of
 * the handle it failed on, so that record has to be read before the handle is freed.
 */
#include "platform/dbsource/OdbcDataSource.h"

#include "platform/spreadsheet/CellText.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <QDateTime>

#include <vector>

// Wide and FromWide merely reinterpret pointers; with a wider SQLWCHAR they would misread every
// text.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "unixODBC's wide characters are UTF-16");

namespace {

const SQLWCHAR* Wide(const QString& text)
{
    // The pointer leads into the string's own buffer, so the QString must outlive the call that
    // uses it. Callers hold their text in a local variable for this reason. The buffer ends with a
    // null, which SQL_NTS relies on.
    return reinterpret_cast<const SQLWCHAR*>(text.utf16());
}

// A length of -1 reads up to the terminating null.
QString FromWide(const SQLWCHAR* text, qsizetype length = -1)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text), length);
}

struct Diagnostic
{
    QString state;
    QString message;
};

// The handle type must be that of the handle itself. A handle without a record gives an empty
// state and a general message.
Diagnostic FirstDiagnostic(SQLSMALLINT handleType, SQLHANDLE handle)
{
    SQLWCHAR state[6] = {};
    SQLINTEGER nativeError = 0;
    SQLWCHAR message[1024] = {};
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRecW(handleType, handle, 1, state, &nativeError, message,
                                      SQLSMALLINT(std::size(message)), &length)))
        return {QString(), QStringLiteral("Unbekannter Fehler der ODBC-Datenquelle")};
    // The driver reports the full length even of a message it had to cut, so a length of 3000 is
    // limited to the 1023 characters the buffer can hold beside its null.
    return {FromWide(state, 5), FromWide(message, std::min<qsizetype>(length, std::size(message) - 1))};
}

// Owns one statement handle and frees it when the scope ends, also when an exception passes
// through. A copy would free the same handle twice.
class Statement
{
public:
    explicit Statement(SQLHDBC connection)
    {
        // Without a statement handle the error is recorded on the connection, so the diagnostic is
        // read there.
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, connection, &m_handle)))
            throw EDbSourceError(FirstDiagnostic(SQL_HANDLE_DBC, connection).message);
    }
    ~Statement() { SQLFreeHandle(SQL_HANDLE_STMT, m_handle); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    SQLHSTMT Handle() const { return m_handle; }
    [[noreturn]] void Raise() const { throw EDbSourceError(FirstDiagnostic(SQL_HANDLE_STMT, m_handle).message); }

private:
    SQLHSTMT m_handle = SQL_NULL_HSTMT;
};

// Reads a character value of any length in parts, since each further SQLGetData on the same column
// continues where the last one stopped. NULL gives an empty text and sets isNull; the flag is not
// reset otherwise, so the caller must start it as false.
QString WideData(SQLHSTMT statement, SQLUSMALLINT column, bool& isNull)
{
    QString text;
    SQLWCHAR buffer[2048];
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN got = SQLGetData(statement, column, SQL_C_WCHAR, buffer, sizeof buffer, &indicator);
        if (got == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(got))
            throw EDbSourceError(FirstDiagnostic(SQL_HANDLE_STMT, statement).message);
        if (indicator == SQL_NULL_DATA) {
            isNull = true;
            return {};
        }
        // One unit of the buffer goes to the terminating null, which leaves 2047 for text.
        const qsizetype capacity = qsizetype(std::size(buffer)) - 1;
        // The indicator gives the bytes left before this call, not those delivered, or
        // SQL_NO_TOTAL if unknown. For 5000 characters it says 10000, 5906 and 1812 bytes, so the
        // parts have 2047, 2047 and 906 units.
        const qsizetype units = indicator == SQL_NO_TOTAL || indicator / qsizetype(sizeof(SQLWCHAR)) > capacity
                                    ? capacity
                                    : indicator / qsizetype(sizeof(SQLWCHAR));
        text += FromWide(buffer, units);
        // A cut part returns SQL_SUCCESS_WITH_INFO and the loop goes on; plain SQL_SUCCESS marks
        // the last part.
        if (got == SQL_SUCCESS)
            break;
    }
    return text;
}

// Returns false for NULL. T must be the C type that cType names, because the driver writes that
// layout into value and the compiler cannot check the match.
template <typename T>
bool FixedData(SQLHSTMT statement, SQLUSMALLINT column, SQLSMALLINT cType, T& value)
{
    SQLLEN indicator = 0;
    if (!SQL_SUCCEEDED(SQLGetData(statement, column, cType, &value, sizeof value, &indicator)))
        throw EDbSourceError(FirstDiagnostic(SQL_HANDLE_STMT, statement).message);
    return indicator != SQL_NULL_DATA;
}

QString CellText(SQLHSTMT statement, SQLUSMALLINT column, SQLSMALLINT sqlType)
{
    switch (sqlType) {
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT: {
        // The 64-bit type holds the signed values of all these column types. NULL becomes an empty
        // text, which keeps it apart from 0.
        SQLBIGINT value = 0;
        return FixedData(statement, column, SQL_C_SBIGINT, value) ? QString::number(value) : QString();
    }
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE: {
        double value = 0;
        return FixedData(statement, column, SQL_C_DOUBLE, value) ? NumberCellText(value) : QString();
    }
    case SQL_DECIMAL:
    case SQL_NUMERIC: {
        // Fetched as characters rather than as a double, so that the driver's own decimal digits
        // reach DotDecimalCellText.
        bool isNull = false;
        return DotDecimalCellText(WideData(statement, column, isNull));
    }
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIMESTAMP: {
        // ODBC converts a plain date to a timestamp at midnight, so one branch serves both types.
        SQL_TIMESTAMP_STRUCT value = {};
        if (!FixedData(statement, column, SQL_C_TYPE_TIMESTAMP, value))
            return {};
        const QDateTime dateTime(QDate(value.year, value.month, value.day), QTime(value.hour, value.minute, value.second));
        // A date that does not exist, such as one with month 0, becomes an empty cell. Fractions
        // of a second are not carried over.
        return dateTime.isValid() ? DateCellText(TDateTime::FromQDateTime(dateTime)) : QString();
    }
    case SQL_TYPE_TIME: {
        SQL_TIME_STRUCT value = {};
        if (!FixedData(statement, column, SQL_C_TYPE_TIME, value))
            return {};
        const QTime time(value.hour, value.minute, value.second);
        // TDateTime takes the time as a fraction of a day: 18:00 is 64,800,000 ms, divided by
        // 86,400,000 gives 0.75.
        return time.isValid() ? TimeCellText(TDateTime(time.msecsSinceStartOfDay() / 86400000.0)) : QString();
    }
    default: {
        // The flag is not used further, as NULL and an empty text both end up as an empty cell.
        bool isNull = false;
        return WideData(statement, column, isNull);
    }
    }
}

// 42S02: no such table; 42000: syntax error or access violation.
bool IsRefusedQuery(const QString& state)
{
    return state == QLatin1String("42S02") || state == QLatin1String("42000");
}

} // namespace

// Needs an environment but no connection. If the driver manager gives none, the list is empty and
// no exception is raised.
QStringList OdbcDataSourceNames()
{
    SQLHENV environment = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment)))
        return {};
    // The version must be declared before the environment is used for anything else; the driver
    // manager refuses other calls until then.
    SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    QStringList names;
    SQLWCHAR name[SQL_MAX_DSN_LENGTH + 1] = {};
    SQLWCHAR description[512] = {};
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT descriptionLength = 0;
    for (SQLUSMALLINT direction = SQL_FETCH_FIRST;
         SQL_SUCCEEDED(SQLDataSourcesW(environment, direction, name, SQLSMALLINT(std::size(name)), &nameLength, description,
                                       SQLSMALLINT(std::size(description)), &descriptionLength));
         direction = SQL_FETCH_NEXT) {
        const QString found = FromWide(name, std::min<qsizetype>(nameLength, std::size(name) - 1));
        // User and system sources are listed together, so a name can turn up twice; the first
        // spelling is kept.
        if (!names.contains(found, Qt::CaseInsensitive))
            names << found;
    }
    SQLFreeHandle(SQL_HANDLE_ENV, environment);
    return names;
}

// A constructor that throws gets no destructor call, so each failure below frees the handles
// obtained so far.
OdbcDataSource::OdbcDataSource(const QString& odbcConnectionString)
{
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_environment)))
        throw EDbSourceError(QStringLiteral("Der ODBC-Treibermanager steht nicht zur Verfügung."));
    SQLSetEnvAttr(m_environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, m_environment, &m_connection))) {
        // The message is copied out first, because freeing the handle discards its diagnostics.
        const QString message = FirstDiagnostic(SQL_HANDLE_ENV, m_environment).message;
        SQLFreeHandle(SQL_HANDLE_ENV, m_environment);
        throw EDbSourceError(message);
    }
    const QString connectionString = odbcConnectionString;
    SQLWCHAR completed[1024];
    SQLSMALLINT completedLength = 0;
    // With SQL_DRIVER_NOPROMPT an incomplete login fails instead of opening a driver dialog. The
    // completed string is required by the call but not used.
    const SQLRETURN connected = SQLDriverConnectW(m_connection, nullptr, const_cast<SQLWCHAR*>(Wide(connectionString)),
                                                  SQL_NTS, completed, SQLSMALLINT(std::size(completed)),
                                                  &completedLength, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(connected)) {
        const QString message = FirstDiagnostic(SQL_HANDLE_DBC, m_connection).message;
        SQLFreeHandle(SQL_HANDLE_DBC, m_connection);
        SQLFreeHandle(SQL_HANDLE_ENV, m_environment);
        throw EDbSourceError(message);
    }
    SQLWCHAR quote[8] = {};
    SQLSMALLINT quoteLength = 0;
    // The size is given in bytes here, unlike the character counts of the other wide calls. A
    // driver without quoted identifiers reports a blank, which trimming turns into the empty
    // string that QuotedIdentifier checks for.
    if (SQL_SUCCEEDED(SQLGetInfoW(m_connection, SQL_IDENTIFIER_QUOTE_CHAR, quote, sizeof quote, &quoteLength)))
        m_identifierQuote = FromWide(quote).trimmed();
}

OdbcDataSource::~OdbcDataSource()
{
    // ODBC demands this order: disconnect, then free the connection, then the environment.
    SQLDisconnect(m_connection);
    SQLFreeHandle(SQL_HANDLE_DBC, m_connection);
    SQLFreeHandle(SQL_HANDLE_ENV, m_environment);
}

QString OdbcDataSource::QuotedIdentifier(const QString& name) const
{
    if (m_identifierQuote.isEmpty())
        return name;
    // A quote inside the name is doubled so that it does not end the identifier: with the double
    // quote, a"b becomes "a""b".
    return m_identifierQuote + QString(name).replace(m_identifierQuote, m_identifierQuote + m_identifierQuote)
        + m_identifierQuote;
}

QStringList OdbcDataSource::TableNames()
{
    Statement statement(m_connection);
    const QString tableType = QStringLiteral("TABLE");
    // Null for catalog, schema and name means no restriction; the type TABLE leaves out views and
    // system tables.
    if (!SQL_SUCCEEDED(SQLTablesW(statement.Handle(), nullptr, 0, nullptr, 0, nullptr, 0,
                                  const_cast<SQLWCHAR*>(Wide(tableType)), SQL_NTS)))
        statement.Raise();
    QStringList names;
    while (SQL_SUCCEEDED(SQLFetch(statement.Handle()))) {
        bool isNull = false;
        // Column 3 of the SQLTables result is the table name.
        names << WideData(statement.Handle(), 3, isNull);
    }
    return names;
}

DbSourceTable OdbcDataSource::ReadTable(const QString& table)
{
    Statement statement(m_connection);
    // All rows are read at once; a static cursor keeps them from changing under the read.
    SQLSetStmtAttr(statement.Handle(), SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC), 0);
    const QString query = QStringLiteral("SELECT * FROM ") + QuotedIdentifier(table);
    if (!SQL_SUCCEEDED(SQLExecDirectW(statement.Handle(), const_cast<SQLWCHAR*>(Wide(query)), SQL_NTS))) {
        // Copied before TableNames runs another statement on the connection. The table list is
        // fetched only when the state does not settle the matter: HY000 for a table not in the
        // list becomes EDbSourceTableError.
        const Diagnostic diagnostic = FirstDiagnostic(SQL_HANDLE_STMT, statement.Handle());
        // Some drivers report a missing table only with the general state HY000.
        if (IsRefusedQuery(diagnostic.state) || !TableNames().contains(table, Qt::CaseInsensitive))
            throw EDbSourceTableError(diagnostic.message);
        // The table is listed, so the failure has another cause than its name.
        throw EDbSourceError(diagnostic.message);
    }
    SQLSMALLINT columnCount = 0;
    SQLNumResultCols(statement.Handle(), &columnCount);
    DbSourceTable result;
    // The preset type makes CellText read a column as text if the driver does not describe it.
    std::vector<SQLSMALLINT> types(columnCount, SQL_VARCHAR);
    for (SQLSMALLINT i = 0; i < columnCount; ++i) {
        SQLWCHAR name[256] = {};
        SQLSMALLINT nameLength = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = 0;
        // ODBC numbers columns from 1, while types and the result lists start at 0.
        SQLDescribeColW(statement.Handle(), SQLUSMALLINT(i + 1), name, SQLSMALLINT(std::size(name)), &nameLength,
                        &types[i], &size, &digits, &nullable);
        result.columns << FromWide(name, std::min<qsizetype>(nameLength, std::size(name) - 1));
    }
    for (;;) {
        const SQLRETURN fetched = SQLFetch(statement.Handle());
        // The end of the rows is told apart from an error, so a read that breaks off raises
        // instead of returning a shortened table.
        if (fetched == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(fetched))
            statement.Raise();
        QStringList row;
        row.reserve(columnCount);
        // The columns are read in rising order, since a driver need not let SQLGetData go back to
        // an earlier one.
        for (SQLSMALLINT i = 0; i < columnCount; ++i)
            row << CellText(statement.Handle(), SQLUSMALLINT(i + 1), types[i]);
        result.rows.push_back(std::move(row));
    }
    return result;
}
