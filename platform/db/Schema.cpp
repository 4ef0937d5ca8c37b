/*
 * Reads the schema script from the program's resources and has Connection create a database file
 * from it.
 */
#include "platform/db/Schema.h"

#include "platform/db/Connection.h"

#include <QFile>

QString Schema::BookingsSql()
{
    QFile file(QStringLiteral(":/db/schema.sql"));
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

void Schema::CreateBookingsDatabase(const QString& path)
{
    Connection::CreateDatabase(path, BookingsSql());
}
