#pragma once
// Tables of outside databases for the importers, in place of OLE DB providers: Access files
// (.mdb, .accdb) through libmdb, any other source through unixODBC. The connection string
// keeps the OLE DB form the wizard stores ("Provider=...;Data Source=...;Extended
// Properties=..."); the provider decides the back end. A table is read whole, its cells
// as text (platform/spreadsheet/CellText.h), NULL as "". A connection string never holds a
// password: a kept ODBC password lives in the secret store (platform/secrets/SecretStore.h)
// under the connection string and is looked up when the source is opened.

#include "platform/rtl/Exception.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

/// A source that cannot be opened or read; the message is the driver's or library's.
VELMO_DECLARE_EXCEPTION(EDbSourceError, Exception)
/// The source refused the query of a table (no such table, or a name it cannot take):
/// what OLE DB reports as 0x80040E14.
VELMO_DECLARE_EXCEPTION(EDbSourceTableError, EDbSourceError)

struct DbSourceTable
{
    QStringList columns;
    std::vector<QStringList> rows;
};

/// An ODBC source as the import's connection string names it: a data source name, or a
/// connection text of the driver manager, with the login.
struct OdbcLink
{
    QString dataSourceName;
    /// Used in place of the data source name when not empty.
    QString connectionText;
    QString user;
    QString password;
    /// Whether the password may be kept (in the secret store).
    bool persistSecurityInfo = true;

    /// "Provider=MSDASQL.1;Persist Security Info=True|False;User ID=…;Data Source=<name>" or
    /// "…;Extended Properties="<text>"", never with the password.
    QString ConnectionString() const;
    /// Keeps the password under the connection string when it may be kept.
    void KeepPassword() const;
    static OdbcLink FromConnectionString(const QString& connectionString);
    /// The connection string of the driver manager, with the login.
    QString OdbcConnectionString() const;
};

class DbSource
{
public:
    virtual ~DbSource() = default;

    /// Opens the source the connection string names; raises EDbSourceError, also when a
    /// login's password is neither kept nor given when asked.
    static std::unique_ptr<DbSource> Open(const QString& connectionString);
    /// "Key=Value" pairs split at ";", keys upper-cased, values unquoted.
    static QHash<QString, QString> ParseConnectionString(const QString& connectionString);
    /// The connection string without its "Password=" pair; a password it held goes to the
    /// secret store under the result (connection strings stored before passwords were kept
    /// apart).
    static QString KeepPasswordApart(const QString& connectionString);
    /// What the secret store and the question for the password call the source.
    static QString PasswordLabel(const QString& connectionString);

    /// The user tables, without system tables.
    virtual QStringList TableNames() = 0;
    /// Every row of the table; raises EDbSourceTableError when the source refuses the query.
    virtual DbSourceTable ReadTable(const QString& table) = 0;
};
