#pragma once
// Helpers of the storage tests: database files in shapes of their own, dumps to compare a
// file before and after, and (from the shared support) statement traces.

#include "platform/db/Connection.h"
#include "support/StatementTrace.h"

#include <QString>
#include <QStringList>

#include <functional>

/// A new empty folder below the test root.
QString NewTestFolder();
/// A new database file made by running Sql (owner-only, closed again).
QString MakeDatabase(const QString& folder, const QString& sql);
/// Every schema entry and every row of every table, as text.
QStringList DumpDatabase(const QString& path);
/// Every table's columns as "table.column type notnull default pk", sorted by name.
QStringList ColumnShapes(const QString& path);
/// One statement run on a fresh connection to Path.
void RunSql(const QString& path, const QString& sql);
QVariant QueryValue(const QString& path, const QString& sql);

