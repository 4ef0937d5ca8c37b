// Opening database files, and counting who has one open.

#include "platform/db/Connection.h"

#include "platform/db/Command.h"
#include "platform/db/DbError.h"
#include "platform/db/SessionRegistry.h"
#include "support/ChildSignal.h"
#include "support/FreshDatabase.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Returns the kind of error raised on opening, or Other if opening succeeded. The two cannot be
// told apart when the error itself is Other, so the tests compare with specific kinds. The
// connection is local and gone on return.
DbErrorKind OpenError(const QString& path)
{
    try {
        Connection connection;
        connection.Open(path);
    } catch (const DbError& error) {
        return error.Kind();
    }
    return DbErrorKind::Other;
}

// Opened for reading and writing because write-only would truncate the file and lose everything
// behind the new bytes. ASSERT_TRUE needs a void function and leaves only this helper, not the
// test that called it.
void Overwrite(const QString& path, qint64 offset, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.seek(offset);
    file.write(bytes);
}

TEST(Connection, OpenFailuresAreToldApart)
{
    const QString missing = TestEnvironment::Root() + "/missing.mdb";
    EXPECT_EQ(OpenError(missing), DbErrorKind::CantOpen);
    EXPECT_FALSE(QFile::exists(missing)) << "opening must never create the file";

    FreshDatabase damaged;
    // Closed first so that the open connection neither reads nor writes the file while it is being
    // damaged.
    damaged.Db().Close();
    // An SQLite file starts with a header of 100 bytes, so this destroys exactly the header.
    Overwrite(damaged.Path(), 0, QByteArray(100, 'x'));
    EXPECT_EQ(OpenError(damaged.Path()), DbErrorKind::Corrupt);

    FreshDatabase jet;
    jet.Db().Close();
    // The length is given because the bytes contain zeros, at which a plain C string would end: 4
    // leading bytes and 15 characters make 19.
    Overwrite(jet.Path(), 0, QByteArray("\0\1\0\0Standard Jet DB", 19));
    EXPECT_EQ(OpenError(jet.Path()), DbErrorKind::ForeignFormat);
}

TEST(Connection, AFolderThatTakesNoFilesMakesTheDatabaseReadOnly)
{
    FreshDatabase database;
    const QString folder = QFileInfo(database.Path()).absolutePath();
    // Makes just this folder look as if it took no files. The probe is static and would affect
    // later tests, so it is reset below.
    Connection::SetFolderProbe([folder](const QString& probed) { return probed != folder; });
    EXPECT_EQ(OpenError(database.Path()), DbErrorKind::ReadOnly);
    Connection::SetFolderProbe({});
    Connection readOnly;
    EXPECT_NO_THROW(readOnly.OpenReadOnly(database.Path()));
}

TEST(Connection, NewDatabasesAreTheOwnersAlone)
{
    FreshDatabase database;
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(database.Path()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Creating over an existing file is refused, whatever the schema says.
    EXPECT_THROW(Connection::CreateDatabase(database.Path(), "SELECT 1"), DbError);
}

TEST(Connection, NamesSortInGermanOrderIgnoringCase)
{
    FreshDatabase database;
    Command(database.Db(), "CREATE TABLE Namen (Name TEXT)").Exec();
    // The expected order. Digits compare character by character, so "10" precedes "9". An umlaut
    // sorts with its base letter and only breaks a tie: "Öl" lies between "Ober" and "Ubel", and
    // "Müller" directly follows "Muller".
    const QStringList order = {"", "10", "9", "Abel", "abend", "Ärger", "Mueller", "Muller", "Müller",
                               "Ober", "Öl", "Ubel", "über", "Zebra", "Zebra 😀", "Zebra €"};
    Command insert(database.Db(), "INSERT INTO Namen (Name) VALUES (:name)");
    // Inserted in reverse, so a result that merely kept the insertion order would fail.
    for (const QString& name : QStringList(order.crbegin(), order.crend())) {
        insert.Bind("name", name);
        insert.Exec();
    }
    Command sorted(database.Db(), "SELECT Name FROM Namen ORDER BY Name COLLATE VELMO_DE");
    QStringList names;
    while (sorted.Step())
        names << sorted.ColumnValue(0).toString();
    EXPECT_EQ(names, order);
}

TEST(Connection, APreparedStatementLastsUntilTheDatabaseCloses)
{
    FreshDatabase database;
    Command(database.Db(), "CREATE TABLE Namen (Name TEXT)").Exec();
    const QString insertSql = "INSERT INTO Namen (Name) VALUES (:name)";
    Command& insert = database.Db().Prepared(insertSql);
    // The same address means that the statement is kept under its SQL text and not prepared twice.
    EXPECT_EQ(&database.Db().Prepared(insertSql), &insert);
    for (const QString name : {"Abel", "Ober"}) {
        insert.Bind("name", name);
        insert.Exec();
    }
    EXPECT_THROW(database.Db().Prepared("INSERT INTO Fehlt (Name) VALUES (:name)"), DbError);

    database.Db().Close();
    database.Db().Open(database.Path());
    // Closing ended the earlier statement, so the old reference must not be used again; the same
    // text is prepared anew.
    Command& again = database.Db().Prepared(insertSql);
    again.Bind("name", "Zebra");
    again.Exec();
    // Two rows from before closing and one from after.
    EXPECT_EQ(Command(database.Db(), "SELECT COUNT(*) FROM Namen").QuerySingleValue().toInt(), 3);
}

TEST(SessionRegistry, CountsTheConnectionsThatAreOpen)
{
    FreshDatabase first;
    EXPECT_EQ(SessionRegistry::LockFilePath(first.Path()), QFileInfo(first.Path()).absolutePath() + "/velmo.ldb");
    // FreshDatabase keeps a connection of its own open, which is the one counted here.
    EXPECT_EQ(SessionRegistry::Count(first.Path()), 1);
    Connection second;
    second.Open(first.Path());
    EXPECT_EQ(SessionRegistry::Count(first.Path()), 2);
    second.Close();
    first.Db().Close();
    EXPECT_TRUE(QFile::exists(SessionRegistry::LockFilePath(first.Path())));
    EXPECT_EQ(SessionRegistry::Count(first.Path()), 0) << "a leftover lock file means nothing";
}

TEST(SessionRegistry, AKilledProcessNoLongerCounts)
{
    FreshDatabase database;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child registers a session of its own and then sleeps in pause, holding it until it
        // is killed.
        SessionRegistry session(database.Path());
        const char held = session.HoldsSlot() ? '1' : '0';
        (void)!::write(ready[1], &held, 1);
        ::pause();
        ::_exit(0);
    }
    char held = 0;
    // Blocks until the child has reported, so the count below cannot run before its session
    // exists.
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    EXPECT_EQ(held, '1');
    EXPECT_EQ(SessionRegistry::Count(database.Path()), 2);
    // SIGKILL gives the child no chance to clean up, so its session must vanish through the
    // operating system.
    ASSERT_TRUE(SignalChild(child, SIGKILL, "session held by the child"));
    ::waitpid(child, nullptr, 0);
    // Counted only after waitpid, when the child is certainly gone; the parent's own connection
    // remains.
    EXPECT_EQ(SessionRegistry::Count(database.Path()), 1);
    ::close(ready[0]);
    ::close(ready[1]);
}

}
