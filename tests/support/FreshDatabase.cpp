/*
 * Creates a bookings database in a folder of its own, and uses one to try out SQL statements.
 */
#include "support/FreshDatabase.h"

#include "platform/db/Command.h"
#include "platform/rtl/Exception.h"
#include "platform/db/Schema.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QUuid>

FreshDatabase::FreshDatabase()
{
    // The UUID keeps objects sharing the root apart.
    const QString folder = TestEnvironment::Root() + QStringLiteral("/db-") + QUuid::createUuid().toString(QUuid::Id128);
    QDir().mkpath(folder);
    m_path = folder + QStringLiteral("/velmo.mdb");
    Schema::CreateBookingsDatabase(m_path);
    m_connection.Open(m_path);
}

QStringList UnpreparedStatements(const QStringList& statements)
{
    FreshDatabase database;
    QStringList failures;
    for (const QString& sql : statements) {
        try {
            // Only the constructor runs, so no values are bound; catching per statement lets the
            // remaining ones be checked after a failure.
            Command command(database.Db(), sql);
        } catch (const Exception& error) {
            failures << sql + QStringLiteral(" -> ") + error.Message();
        }
    }
    return failures;
}
