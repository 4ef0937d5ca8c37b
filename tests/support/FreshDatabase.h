#pragma once
// A new bookings database for one test, made from the program's schema in the test's
// temporary folder, and a check that a module's SQL prepares against that schema.

#include "platform/db/Connection.h"

#include <QString>
#include <QStringList>

class FreshDatabase
{
public:
    /// Makes the file (a new one per object) and opens a connection to it.
    FreshDatabase();
    const QString& Path() const { return m_path; }
    Connection& Db() { return m_connection; }

private:
    QString m_path;
    Connection m_connection;
};

/// The statements that do not prepare against a fresh bookings schema, each followed by
/// SQLite's message; empty when every statement prepares.
QStringList UnpreparedStatements(const QStringList& statements);
