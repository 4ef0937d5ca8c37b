/*
 * Builds connection strings and takes them apart, quotes names and values for SQL text, and checks
 * database files and the SQLite library. The builder puts a semicolon before each entry after the
 * provider, and the readers search for keys such as ";Data Source=" with that semicolon included,
 * so both sides have to change together. How a name is quoted depends on the connection's provider
 * and, for ODBC, on the driver behind its data source. Two scope types tidy up a dataset on
 * destruction, and the version source is one atomic function pointer shared by the process.
 */
#include "framework/Qev.DBUtils.h"

#include "framework/Qev.Exceptions.h"
#include "framework/Qev.LanguageModule.h"
#include "framework/Qev.StrUtils.h"
#include "framework/Qev.UI.Dialogs.h"
#include "framework/Qev.Version.h"
#include "platform/clock/Clock.h"
#include "platform/db/Command.h"
#include "platform/db/Connection.h"
#include "platform/db/DataSet.h"
#include "platform/db/DbError.h"
#include "platform/db/SessionRegistry.h"
#include "platform/db/SqlValue.h"
#include "platform/rtl/FormatSettings.h"

#include <odbcinst.h>
#include <sqlite3.h>

#include <atomic>

namespace {

// A damage check must not hang on a file another user is writing.
constexpr int CorruptCheckBusyTimeout = 500;

struct QuoteChars
{
    QChar open;
    QChar close;
};

// MSDASQL is the bridge to any ODBC driver, so the provider alone does not prove MySQL. The driver
// is looked up by the data source name, and the connection string is searched too, which covers
// strings that name the driver directly and have no data source.
bool IsMySqlThroughOdbc(const Connection& connection)
{
    if (!StartsWith(connection.Provider(), QStringLiteral("MSDASQL")))
        return false;
    const QString conStr = connection.ConnectionString();
    const QString driver = TODBCUtils::GetDriverNameForDSN(TADOUtils::GetServerNameByConnectionString(conStr));
    return driver.contains(u"MySQL", Qt::CaseInsensitive) || conStr.contains(u"MySQL", Qt::CaseInsensitive);
}

// Square brackets for the Access providers, backticks for MySQL through ODBC, and the standard SQL
// double quote for everything else, including a null connection.
QuoteChars QuoteCharsFor(const Connection* connection)
{
    if (connection) {
        const QString provider = connection->Provider();
        if (SameText(provider, QStringLiteral("Microsoft.Jet.OLEDB.4.0"))
            || SameText(provider, QStringLiteral("Microsoft.ACE.OLEDB.12.0")))
            return {u'[', u']'};
        if (IsMySqlThroughOdbc(*connection))
            return {u'`', u'`'};
    }
    return {u'"', u'"'};
}

QString Piece(const QString& key, const QString& value)
{
    return u';' + key + u'=' + value;
}

// The config mode applies to the whole process, so it is narrowed to user or system sources for
// this one read and then set back to both. A missing entry gives "", from the default argument and
// the zeroed buffer.
QString ReadOdbcDriver(const QString& dsn, UWORD mode)
{
    char driver[1024] = {};
    SQLSetConfigMode(mode);
    SQLGetPrivateProfileString(dsn.toUtf8().constData(), "Driver", "", driver, sizeof driver, "odbc.ini");
    SQLSetConfigMode(ODBC_BOTH_DSN);
    return QString::fromUtf8(driver);
}

}

// ---- TDbUtils

QString TDbUtils::GetQuotedName(const QString& name, const Connection* connection, bool alwaysQuote,
                                bool replaceCharacters)
{
    const QuoteChars quotes = QuoteCharsFor(connection);
    // A name already in this connection's quotes comes back untouched, so quoting twice adds no
    // second pair; character replacement is skipped for it as well.
    if (name.startsWith(quotes.open) && name.endsWith(quotes.close))
        return name;
    // Replacement comes before the outer quotes are added; afterwards it would change those too.
    // For Access, "Net [EUR]" becomes "Net (EUR)" and then "[Net (EUR)]".
    const QString result = replaceCharacters ? ReplaceInvalidSQLChars(name) : name;
    if (alwaysQuote || name.contains(u' '))
        return quotes.open + result + quotes.close;
    return result;
}

// True means damage was found, or the file was busy and ldbMeansCorrupt is set. False is weaker:
// it also covers errors of other kinds, where the check reached no verdict.
bool TDbUtils::IsAccessDBCorrupt(const QString& fullPath, bool ldbMeansCorrupt)
{
    try {
        Connection connection;
        connection.OpenReadOnly(fullPath);
        // Has to precede the check, which is the statement that may wait for another user's lock.
        connection.SetBusyTimeout(CorruptCheckBusyTimeout);
        Command check(connection, QStringLiteral("PRAGMA quick_check"));
        // quick_check returns the single row "ok" for a sound file and descriptions of the damage
        // otherwise, so the first value decides.
        return check.QuerySingleValue().toString() != u"ok";
    } catch (const DbError& error) {
        switch (error.Kind()) {
        case DbErrorKind::Corrupt:
            return true;
        case DbErrorKind::Busy:
            return ldbMeansCorrupt;
        default:
            return false;
        }
    }
}

// Replaces one character by one, so the length stays the same, but different names can end up
// equal: "a.b" and "a,b" both give "a,b".
QString TDbUtils::ReplaceInvalidSQLChars(const QString& name)
{
    QString result = name;
    for (QChar& c : result) {
        switch (c.unicode()) {
        case u'.': c = u','; break;
        case u'!': c = u'|'; break;
        case u'[': c = u'('; break;
        case u']': c = u')'; break;
        case u'"':
        case u'`': c = u'\''; break;
        default:
            if (c.unicode() < 31)
                c = u'_';
        }
    }
    return result;
}

// Doubling the inner quotes keeps them part of the literal: it's becomes 'it''s'. The replacement
// works on a copy because QString::replace changes its object.
QString TDbUtils::QuoteSqlText(const QString& textToQuote)
{
    return u'\'' + QString(textToQuote).replace(u'\'', QStringLiteral("''")) + u'\'';
}

QString TDbUtils::DateTimeToSqlText(TDateTime date)
{
    // A value of exactly 0.0 means "now", so the moment that 0.0 itself denotes cannot be written
    // through this function.
    const QDateTime value = date.Value == 0.0 ? Clock::Now() : date.ToQDateTime();
    return QuoteSqlText(SqlDateTimeText(value));
}

// ---- TADOUtils

QString TADOUtils::DBTypeToProviderStr(TDBType dbType, bool alterProvider)
{
    // alterProvider matters only for DB2 and Oracle. There is no default case; a value outside the
    // enumeration falls out of the switch and reaches the throw.
    switch (dbType) {
    case TDBType::UNDEF: return {};
    case TDBType::MS_SQL_SERVER: return QStringLiteral("SQLOLEDB.1");
    case TDBType::MS_ACCESS: return QStringLiteral("Microsoft.Jet.OLEDB.4.0");
    case TDBType::IBM_DB2: return alterProvider ? QStringLiteral("IBMDADB2.DB2COPY1") : QStringLiteral("IBMDADB2.1");
    case TDBType::ORACLE: return alterProvider ? QStringLiteral("MSDAORA.1") : QStringLiteral("OraOLEDB.Oracle.1");
    case TDBType::MY_SQL: return QStringLiteral("MSDASQL.1");
    case TDBType::FIREBIRD: return QStringLiteral("LCPI.IBProvider.3");
    }
    throw EUnknownEnumException(QStringLiteral("TDBType"), static_cast<int>(dbType));
}

QString TADOUtils::GenerateConnectionString(TDBType dbType, const QString& serverName, bool alterProvider,
                                            int port, const QString& odbcDriverName,
                                            const QString& databaseName, const QString& password,
                                            const QString& username, bool useIntegratedSecurity)
{
    // The provider comes first and has no leading semicolon. SQL Server with server "srv",
    // database "shop" and integrated security gives "Provider=SQLOLEDB.1;Data Source=srv;Initial
    // Catalog=shop;Persist Security Info=False;Integrated Security=SSPI".
    QString result = QStringLiteral("Provider=") + DBTypeToProviderStr(dbType, alterProvider);

    if (dbType == TDBType::IBM_DB2)
        result += Piece(QStringLiteral("Data Source"), databaseName);
    else if (dbType != TDBType::MY_SQL && dbType != TDBType::FIREBIRD)
        result += Piece(QStringLiteral("Data Source"), serverName);

    if (dbType == TDBType::IBM_DB2 || dbType == TDBType::FIREBIRD)
        result += Piece(QStringLiteral("Location"), serverName);
    else if (!databaseName.isEmpty() && dbType != TDBType::MY_SQL)
        result += Piece(QStringLiteral("Initial Catalog"), databaseName);

    if (useIntegratedSecurity) {
        result += Piece(QStringLiteral("Persist Security Info"), QStringLiteral("False"));
        if (dbType == TDBType::MS_SQL_SERVER)
            result += Piece(QStringLiteral("Integrated Security"), QStringLiteral("SSPI"));
    } else {
        result += Piece(QStringLiteral("User ID"), username);
        result += Piece(dbType == TDBType::MS_ACCESS ? QStringLiteral("Jet OLEDB:Database Password")
                                                     : QStringLiteral("Password"),
                        password);
        result += Piece(QStringLiteral("Persist Security Info"), QStringLiteral("True"));
    }

    // MySQL gets its server, port and database inside one quoted entry meant for the ODBC driver,
    // which is why the branches above leave them out. A port of 0 or less and an empty database
    // name are omitted.
    if (dbType == TDBType::MY_SQL) {
        result += QStringLiteral(";Extended Properties=\"Driver=") + odbcDriverName
                  + QStringLiteral(";SERVER=") + serverName;
        if (port > 0)
            result += QStringLiteral(";Port=") + QString::number(port);
        if (!databaseName.isEmpty())
            result += QStringLiteral(";DATABASE=") + databaseName;
        result += u'"';
    } else if (dbType == TDBType::FIREBIRD) {
        result += Piece(QStringLiteral("auto_commit"), QStringLiteral("True"));
    }
    return result;
}

std::unique_ptr<Connection> TADOUtils::CreateADOConnection()
{
    return std::make_unique<Connection>();
}

// The key is matched with its case and must include the "=", since the value is taken from right
// behind it. A missing key gives "".
QString TADOUtils::GetPartOfConnectionString(const QString& conStr, const QString& partString)
{
    const qsizetype keyAt = conStr.indexOf(partString);
    if (keyAt < 0)
        return {};
    const qsizetype start = keyAt + partString.size();
    const bool quoted = start < conStr.size() && conStr[start] == u'"';
    // A value that opens with a quote runs to the next quote, so semicolons inside it do not cut
    // it short. Without an end mark, the rest of the string is taken.
    const qsizetype end = conStr.indexOf(quoted ? u'"' : u';', quoted ? start + 1 : start);
    return conStr.mid(start, end < 0 ? -1 : end - start);
}

QString TADOUtils::GetPartOfExtendedProperties(const QString& extendedProperties, const QString& partString)
{
    return GetPartOfConnectionString(extendedProperties, partString);
}

QString TADOUtils::GetServerNameByConnectionString(const QString& conStr)
{
    return GetPartOfConnectionString(conStr, QStringLiteral(";Data Source="));
}

QString TADOUtils::GetDatabaseNameByConnectionString(const QString& conStr)
{
    const QString catalog = GetPartOfConnectionString(conStr, QStringLiteral(";Initial Catalog="));
    // Strings for MySQL carry no Initial Catalog, so their database is looked for among the
    // extended properties.
    return catalog.isEmpty() ? GetODBCDatabaseNameByConnectionString(conStr) : catalog;
}

QString TADOUtils::GetODBCDatabaseNameByConnectionString(const QString& conStr)
{
    const QString properties = UnquoteText(GetPartOfConnectionString(conStr, QStringLiteral(";Extended Properties=")), u'"');
    // ODBC drivers differ in the keyword for the database; "Dbname=" is tried first, then
    // "DATABASE=", each with exactly this spelling.
    const QString dbName = GetPartOfExtendedProperties(properties, QStringLiteral("Dbname="));
    return dbName.isEmpty() ? GetPartOfExtendedProperties(properties, QStringLiteral("DATABASE=")) : dbName;
}

// ---- TMDBUtils, TODBCUtils

int TMDBUtils::GetConnectionCount(const QString& accessDBFile)
{
    return SessionRegistry::Count(accessDBFile);
}

QString TODBCUtils::GetDriverNameForDSN(const QString& dsn)
{
    // A user data source hides a system one of the same name; "" means neither names a driver.
    const QString user = ReadOdbcDriver(dsn, ODBC_USER_DSN);
    return user.isEmpty() ? ReadOdbcDriver(dsn, ODBC_SYSTEM_DSN) : user;
}

// Whether to close is settled before the body opens the dataset; asked afterwards, Active() would
// be true even for a dataset this scope opened. One that was already open stays open unless
// closeAtEnd is set.
TDataSetOpenScope::TDataSetOpenScope(DataSet& dataSet, bool closeAtEnd)
    : m_dataSet(dataSet)
    , m_close(closeAtEnd || !dataSet.Active())
{
    if (!m_dataSet.Active())
        m_dataSet.Open();
}

TDataSetOpenScope::~TDataSetOpenScope()
{
    if (m_close)
        m_dataSet.Close();
}

// The bookmark stays invalid when the dataset cannot keep its place, and the destructor then does
// nothing. The dataset has to outlive the scope.
TCurrentRowScope::TCurrentRowScope(DataSet& dataSet) : m_dataSet(dataSet)
{
    if (Keeps(dataSet))
        m_bookmark = dataSet.Bookmark();
}

TCurrentRowScope::~TCurrentRowScope()
{
    // Tested again because the code inside the scope may have closed the dataset or left it in a
    // state other than browsing.
    if (!m_bookmark.isValid() || !Keeps(m_dataSet))
        return;
    try {
        // The jump is skipped when the row is still current, and when the bookmarked row is no
        // longer there to return to.
        if (m_dataSet.Bookmark() != m_bookmark && m_dataSet.BookmarkValid(m_bookmark))
            m_dataSet.GotoBookmark(m_bookmark);
    } catch (const std::exception&) {
        // A destructor must not throw; the dataset stays where the walk left it.
    }
}

bool TCurrentRowScope::Keeps(const DataSet& dataSet)
{
    return dataSet.Active() && !dataSet.ForwardOnly() && dataSet.State() == TDataSetState::dsBrowse;
}

namespace {

// Reports the library loaded at run time, which can differ from the headers compiled in; "" when
// the engine check fails.
QString LoadedSQLiteVersion()
{
    try {
        Connection::CheckEngine();
        return QString::fromLatin1(sqlite3_libversion());
    } catch (const DbError&) {
        return {};
    }
}

// Holds a plain function pointer, so a replacement can be a function or a lambda without captures,
// but no object with state.
std::atomic<TMDACUtils::TVersionSource> g_versionSource{&LoadedSQLiteVersion};

} // namespace

QString TMDACUtils::GetMDACVersion()
{
    return g_versionSource.load()();
}

// Taken from the SQLite headers of the build, without the release number, so a library that is
// older only in that last part still passes.
QString TMDACUtils::RequiredVersion()
{
    const TVersion built(QStringLiteral(SQLITE_VERSION));
    return QString::number(built.Major) + u'.' + QString::number(built.Minor);
}

bool TMDACUtils::CheckMDACVersion()
{
    const TVersion installed(GetMDACVersion());
    const TVersion required(RequiredVersion());
    if (installed.GreaterEqual(&required))
        return true;
    const QString text = LoadResString("A newer version (%s or better) of the SQLite library is required. "
                                       "The currently installed version is V%s.\r\n"
                                       "Please install a newer version with your system's package manager.");
    // The arguments fill the placeholders in order, required version first, so a translated text
    // has to keep that order.
    TDialog::ShowMessage(Format(text, {required.ToString(), installed.ToString()}), TMsgDlgType::mtWarning,
                         {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
    return false;
}

TMDACUtils::TVersionSource TMDACUtils::SetVersionSource(TVersionSource source)
{
    // Null restores the built-in source. The previous source is returned so that the caller can
    // put it back.
    return g_versionSource.exchange(source ? source : &LoadedSQLiteVersion);
}
