#pragma once
// The ODBC driver manager of a test reads the test's own files: the SQLite driver as
// "VelmoSQLite", and data sources that name SQLite database files. The variables stay set
// for the test program's life (unixODBC keeps what it read).

#include <QList>
#include <QString>

#include <utility>

/// A data source: its name and the SQLite database file it opens.
using TestOdbcSource = std::pair<QString, QString>;

/// Writes odbcinst.ini (the driver), the user's odbc.ini and the system's odbc.ini and
/// points ODBCSYSINI and ODBCINI at them. Gives the folder.
QString UseTestOdbc(const QList<TestOdbcSource>& userSources = {}, const QList<TestOdbcSource>& systemSources = {});

/// A SQLite database file made of the statements.
void WriteSqliteDatabase(const QString& path, const char* statements);
