/*
 * Creates database files for the storage tests and turns their content into text that can be
 * compared. A test gets a folder, makes a database in it, changes it with RunSql and looks at it
 * through the dump and query helpers. Those open the file read-only, so looking does not alter it.
 * Each helper uses a connection of its own that ends with the call.
 */
#include "StorageTestSupport.h"

#include "platform/db/Command.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QUuid>

QString NewTestFolder()
{
    // The random name keeps tests apart that share the test root.
    const QString folder = TestEnvironment::Root() + QStringLiteral("/storage-") + QUuid::createUuid().toString(QUuid::Id128);
    QDir().mkpath(folder);
    return folder;
}

QString MakeDatabase(const QString& folder, const QString& sql)
{
    const QString path = folder + QStringLiteral("/velmo.mdb");
    Connection::CreateDatabase(path, sql);
    return path;
}

QStringList DumpDatabase(const QString& path)
{
    Connection connection;
    connection.OpenReadOnly(path);
    QStringList dump;
    // Here and for the rows, the fixed order makes dumps of equal content equal line by line.
    Command schema(connection, QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY type, name"));
    while (schema.Step())
        dump << schema.ColumnValue(0).toString() + u' ' + schema.ColumnValue(1).toString() + u' ' + schema.ColumnValue(2).toString();
    for (const QString& table : Command::Tables(connection)) {
        // Selecting rowid requires tables that have one; SQLite rejects the query for a WITHOUT
        // ROWID table.
        Command rows(connection, QStringLiteral("SELECT rowid, * FROM \"%1\" ORDER BY rowid").arg(table));
        while (rows.Step()) {
            QStringList values;
            for (int i = 0; i < rows.ColumnCount(); ++i)
                values << rows.ColumnValue(i).toString();
            dump << table + u':' + values.join(u'|');
        }
    }
    return dump;
}

QStringList ColumnShapes(const QString& path)
{
    Connection connection;
    connection.OpenReadOnly(path);
    QStringList shapes;
    for (const QString& table : Command::Tables(connection)) {
        // Result column 0, the position in the table, is left out, so a different column order
        // does not count as a difference.
        Command info(connection, QStringLiteral("PRAGMA table_info(\"%1\")").arg(table));
        while (info.Step())
            shapes << QStringLiteral("%1.%2 %3 %4 %5 %6").arg(table, info.ColumnValue(1).toString(), info.ColumnValue(2).toString(),
                                                          info.ColumnValue(3).toString(), info.ColumnValue(4).toString(),
                                                          info.ColumnValue(5).toString());
    }
    shapes.sort(Qt::CaseInsensitive);
    return shapes;
}

void RunSql(const QString& path, const QString& sql)
{
    Connection connection;
    connection.Open(path);
    connection.ExecuteScript(sql);
}

QVariant QueryValue(const QString& path, const QString& sql)
{
    Connection connection;
    connection.OpenReadOnly(path);
    return Command(connection, sql).QuerySingleValue();
}

