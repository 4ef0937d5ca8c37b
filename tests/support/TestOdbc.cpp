#include "support/TestOdbc.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <sqlite3.h>

#include <cstdlib>

#include <dlfcn.h>

namespace {

const char* kSqliteDriver = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

void WriteText(const QString& path, const QString& text)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text.toUtf8());
}

QString Sources(const QList<TestOdbcSource>& sources)
{
    QString text;
    for (const auto& [name, database] : sources)
        text += QStringLiteral("[%1]\nDriver=VelmoSQLite\nDatabase=%2\n").arg(name, database);
    return text;
}

} // namespace

QString UseTestOdbc(const QList<TestOdbcSource>& userSources, const QList<TestOdbcSource>& systemSources)
{
    // The driver loads the ini library for each connection and unloads it again; kept
    // loaded, the memory it never gives back stays nameable for the leak checker.
    ::dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NODELETE);
    const QString folder = TestEnvironment::Root() + QStringLiteral("/odbc");
    QDir().mkpath(folder);
    WriteText(folder + QStringLiteral("/odbcinst.ini"),
              QStringLiteral("[VelmoSQLite]\nDriver=%1\n").arg(QString::fromLatin1(kSqliteDriver)));
    WriteText(folder + QStringLiteral("/odbc.ini"), Sources(systemSources));
    WriteText(folder + QStringLiteral("/user-odbc.ini"), Sources(userSources));
    ::setenv("ODBCSYSINI", QFile::encodeName(folder).constData(), 1);
    // unixODBC finds the user's file through the password database unless ODBCINI names it.
    ::setenv("ODBCINI", QFile::encodeName(folder + QStringLiteral("/user-odbc.ini")).constData(), 1);
    return folder;
}

void WriteSqliteDatabase(const QString& path, const char* statements)
{
    QFile::remove(path);
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_exec(db, statements, nullptr, nullptr, nullptr);
    sqlite3_close(db);
}
