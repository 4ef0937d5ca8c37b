#pragma once
// Any other data source through unixODBC: SQLDriverConnect with the given ODBC connection
// string, text read as wide characters, table names quoted with the source's own
// identifier quote.

#include "platform/dbsource/DbSource.h"

/// The data source names the driver manager knows, the user's before the system's, each
/// once.
QStringList OdbcDataSourceNames();

class OdbcDataSource : public DbSource
{
public:
    /// Raises EDbSourceError with the driver's message when the connection fails.
    explicit OdbcDataSource(const QString& odbcConnectionString);
    ~OdbcDataSource() override;
    OdbcDataSource(const OdbcDataSource&) = delete;
    OdbcDataSource& operator=(const OdbcDataSource&) = delete;

    QStringList TableNames() override;
    DbSourceTable ReadTable(const QString& table) override;

private:
    QString QuotedIdentifier(const QString& name) const;

    void* m_environment = nullptr;
    void* m_connection = nullptr;
    QString m_identifierQuote;
};
