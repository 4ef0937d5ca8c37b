#pragma once
// Helpers around database connections, as class functions: quoting names and texts for SQL
// (TDbUtils), building and taking apart connection strings (TADOUtils; pure text, kept
// exactly as other programs write them, because the import wizard stores such strings),
// counting the users of a database file (TMDBUtils) and the driver behind an ODBC data
// source (TODBCUtils). There is no database password: the file's permissions take its place.

#include "platform/rtl/DateTime.h"

#include <QString>
#include <QVariant>

#include <memory>

class Connection;
class DataSet;

enum class TDBType { UNDEF, MS_SQL_SERVER, MS_ACCESS, IBM_DB2, ORACLE, MY_SQL, FIREBIRD };

class TDbUtils
{
public:
    TDbUtils() = delete;

    /// A table or column name ready for SQL on Connection (none: double quotes): "[...]" for
    /// Jet and ACE providers, backquotes for MySQL through ODBC, double quotes otherwise.
    /// Quoted only when AlwaysQuote is set or the name holds a blank; an already quoted name
    /// stays as it is.
    static QString GetQuotedName(const QString& name, const Connection* connection, bool alwaysQuote,
                                 bool replaceCharacters);
    /// Whether the file is damaged: only an unreadable database (not a database, corrupt
    /// pages, a failed quick check) counts. A missing, foreign or unreadable file is not
    /// damaged; neither is a file another user holds, unless LdbMeansCorrupt is set.
    static bool IsAccessDBCorrupt(const QString& fullPath, bool ldbMeansCorrupt);
    /// "." -> ",", "!" -> "|", "[" -> "(", "]" -> ")", '"' and "`" -> "'", codes 0-30 -> "_".
    static QString ReplaceInvalidSQLChars(const QString& name);
    /// Every "'" doubled, the whole in single quotes.
    static QString QuoteSqlText(const QString& textToQuote);
    /// The zero-padded literal '2026-03-05 09:07:04' (the form the database stores); 0 means now.
    static QString DateTimeToSqlText(TDateTime date);
};

class TADOUtils
{
public:
    TADOUtils() = delete;

    /// Raises EUnknownEnumException for a value outside the enumeration.
    static QString DBTypeToProviderStr(TDBType dbType, bool alterProvider);
    static QString GenerateConnectionString(TDBType dbType, const QString& serverName, bool alterProvider,
                                            int port, const QString& odbcDriverName,
                                            const QString& databaseName, const QString& password,
                                            const QString& username, bool useIntegratedSecurity);
    /// A new connection that is not open yet.
    static std::unique_ptr<Connection> CreateADOConnection();
    /// The value after PartString (a key with its ";" and "=", case-sensitive) up to the next
    /// ";"; a value in double quotes runs to the closing quote, which it leaves out while it
    /// keeps the opening one. "" when the key is absent.
    static QString GetPartOfConnectionString(const QString& conStr, const QString& partString);
    static QString GetPartOfExtendedProperties(const QString& extendedProperties, const QString& partString);
    static QString GetServerNameByConnectionString(const QString& conStr);
    static QString GetDatabaseNameByConnectionString(const QString& conStr);
    static QString GetODBCDatabaseNameByConnectionString(const QString& conStr);
};

class TMDBUtils
{
public:
    TMDBUtils() = delete;
    /// The number of connections that have the file open now, on any computer whose file
    /// system passes locks on.
    static int GetConnectionCount(const QString& accessDBFile);
};

/// The database components are the SQLite library the program runs on.
class TMDACUtils
{
public:
    TMDACUtils() = delete;

    using TVersionSource = QString (*)();

    /// The version of the SQLite library actually loaded, once an in-memory database opens;
    /// "" when it does not.
    static QString GetMDACVersion();
    /// "Major.Minor" of the SQLite headers the program was built with.
    static QString RequiredVersion();
    /// True when the loaded library is at least the required one; otherwise a warning
    /// through the dialog service names both versions, and the result is false.
    static bool CheckMDACVersion();
    /// Replaces GetMDACVersion for tests (null: the library again); returns the previous.
    static TVersionSource SetVersionSource(TVersionSource source);
};

class TODBCUtils
{
public:
    TODBCUtils() = delete;
    /// The "Driver" of the data source: the user's odbc.ini first, then the system's.
    static QString GetDriverNameForDSN(const QString& dsn);
};

/// Opens a closed dataset for the length of a scope and closes it again at its end, also
/// after an error. A dataset that was open already stays open, unless CloseAtEnd.
class TDataSetOpenScope
{
public:
    explicit TDataSetOpenScope(DataSet& dataSet, bool closeAtEnd = false);
    ~TDataSetOpenScope();
    TDataSetOpenScope(const TDataSetOpenScope&) = delete;
    TDataSetOpenScope& operator=(const TDataSetOpenScope&) = delete;

private:
    DataSet& m_dataSet;
    bool m_close;
};

/// Puts a dataset back on the row that was current when the scope began, also after an
/// error: a walk that looks at the rows must leave the user's booking current. Nothing is
/// kept for a dataset that walks only forward, is being edited or stands on no row.
class TCurrentRowScope
{
public:
    explicit TCurrentRowScope(DataSet& dataSet);
    ~TCurrentRowScope();
    TCurrentRowScope(const TCurrentRowScope&) = delete;
    TCurrentRowScope& operator=(const TCurrentRowScope&) = delete;

private:
    static bool Keeps(const DataSet& dataSet);

    DataSet& m_dataSet;
    QVariant m_bookmark;
};
