/*
 * Checks how the updater brings older booking databases up to the current schema. Most tests take
 * the current schema's SQL, cut tables, columns or indexes out of its text, build a database from
 * the result and run the upgrade on it. They then compare column shapes with a fresh database, or
 * dumps taken before and after, and count the backups asked for. Failures show up as a scripted
 * dialog, an unchanged dump and a terminated Application, which is shared state and is reset after
 * each fixture test. Further tests cover the query helper and the move of import passwords into
 * the secret store.
 */
#include "storage/VelmoDBUtils.h"

#include "StorageTestSupport.h"
#include "platform/clock/Clock.h"
#include "platform/db/Command.h"
#include "platform/db/Connection.h"
#include "platform/db/DataSet.h"
#include "platform/db/Schema.h"
#include "platform/rtl/Application.h"
#include "support/MemorySecretBackend.h"
#include "support/QtPrinters.h"
#include "support/ScriptedDialogPresenter.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Works on the SQL text, so a listed column disappears from every table that has it. The pattern
// needs a line break, two spaces, the name and another space, which keeps "Spalte2" when
// "Spalte21" is removed. A name that does not occur is passed over silently.
QString WithoutColumns(QString sql, const QStringList& columns)
{
    for (const QString& column : columns)
        sql.remove(QRegularExpression(QStringLiteral("\\n  %1 [^\\n]*").arg(column)));
    // A removed last column leaves its predecessor's comma before the closing parenthesis.
    return sql.replace(QRegularExpression(QStringLiteral(",(\\s*\\n\\);)")), QStringLiteral("\\1"));
}

// The lazy match together with the dot matching line breaks ends at the first closing line after
// the table's name; a greedy one would swallow the tables that follow. If the table is not found,
// the text comes back unchanged.
QString WithoutTable(QString sql, const QString& table)
{
    return sql.remove(QRegularExpression(QStringLiteral("CREATE TABLE %1 \\(.*?\\n\\);\\n").arg(table),
                                         QRegularExpression::DotMatchesEverythingOption));
}

QString OldestShapeSql()
{
    QString sql = WithoutTable(Schema::BookingsSql(), QStringLiteral("mandates"));
    // Without this, OldRows could not be inserted, because two of its accounts are both named
    // 'Konto 1'.
    sql.remove(QStringLiteral("CREATE UNIQUE INDEX uc_konto ON Kontos (Konto);\n"));
    sql = WithoutColumns(sql, {QStringLiteral("SEPAMandateReference"), QStringLiteral("SEPAMandateDate"),
                               QStringLiteral("Ausfuehrungsart"), QStringLiteral("DefaultType"),
                               QStringLiteral("PAINVersionTransaction"), QStringLiteral("SEPACreditorID"),
                               QStringLiteral("Address"), QStringLiteral("Spalte21"), QStringLiteral("Spalte22"),
                               QStringLiteral("Ersatztext21"), QStringLiteral("Ersatztext22"),
                               QStringLiteral("transaction_type"), QStringLiteral("ignorelines"), QStringLiteral("timeid")});
    sql.replace(QStringLiteral("EmpfaengerKtoNr VARCHAR(34)"), QStringLiteral("EmpfaengerKtoNr VARCHAR(10)"));
    sql.replace(QStringLiteral("EmpfaengerBLZ VARCHAR(11)"), QStringLiteral("EmpfaengerBLZ VARCHAR(8)"));
    sql.replace(QStringLiteral("KontoNr VARCHAR(34)"), QStringLiteral("KontoNr VARCHAR(10)"));
    // The two leading spaces tie the match to a column named exactly BLZ; otherwise a longer name
    // ending in BLZ would match as well.
    sql.replace(QStringLiteral("  BLZ VARCHAR(11)"), QStringLiteral("  BLZ VARCHAR(8)"));
    return sql;
}

// Each row feeds one step of the upgrade: two accounts sharing a name, a booking that refers to
// that name, one bank code with Manual 0 and one with 1, and an import scheme that has no time
// yet. Tests that need accounts append this to OldestShapeSql.
const QString OldRows = QStringLiteral(
    "INSERT INTO Kontos (Nr, Konto, KontoNr, BLZ) VALUES (1, 'Konto 1', '12345', '10020030');"
    "INSERT INTO Kontos (Nr, Konto, KontoNr, BLZ) VALUES (2, 'Konto 1', '67890', '10020030');"
    "INSERT INTO Kontos (Nr, Konto, KontoNr, BLZ) VALUES (3, 'Firma', '555', '10020030');"
    "INSERT INTO Buchungen (KontoID, EmpfaengerName, Betrag) VALUES ('Konto 1', 'Meier', 12.5);"
    "INSERT INTO BLZ (BLZ, BTX, Manual) VALUES ('10000000', 'Bundesbank', 0);"
    "INSERT INTO BLZ (BLZ, BTX, Manual) VALUES ('20000000', 'Eigene Bank', 1);"
    "INSERT INTO importspaltenschema (Dateipfad, Tabelle) VALUES ('/home/a/x.csv', '.csv');");

class DatabaseUpdaterTest : public ::testing::Test
{
protected:
    // An upgrade that fails terminates the shared Application. Without the reset, a later test
    // would find it still terminated.
    void TearDown() override { Application().Reset(); }

    /// Runs the upgrade and counts the backups asked for.
    void Upgrade(const QString& path)
    {
        // The connection lives just for this call, so the checks that follow open the file anew
        // and see what was really stored. The callback merely counts; no backup copy is made.
        Connection connection;
        connection.Open(path);
        TDatabaseUpdater::UpdateDatabase(connection, [this] { ++m_backups; });
    }

    /// Upgrade, and the lines of the database's dump it added.
    QStringList AddedByUpgrade(const QString& path)
    {
        // Takes away one matching line for each line that was there before, so duplicates are
        // counted properly. A changed line appears in its new form, but a line the upgrade dropped
        // does not show up here.
        const QStringList before = DumpDatabase(path);
        Upgrade(path);
        QStringList added = DumpDatabase(path);
        for (const QString& line : before)
            added.removeOne(line);
        return added;
    }

    ManualClock m_clock;
    // Must be declared after the clock it refers to: members are destroyed in reverse order, so
    // the guard goes first.
    ClockGuard m_clockGuard{m_clock};
    int m_backups = 0;
};

TEST_F(DatabaseUpdaterTest, CurrentDatabaseCostsOneQueryAndStaysUnchanged)
{
    const QString path = MakeDatabase(NewTestFolder(), Schema::BookingsSql());
    const QStringList before = DumpDatabase(path);
    Connection connection;
    connection.Open(path);
    {
        // The trace has its own scope so that it ends before the connection is closed. One
        // statement must be enough to recognise a current database, since this check is the whole
        // cost of an upgrade that has nothing to do.
        StatementTrace trace(connection);
        TDatabaseUpdater::UpdateDatabase(connection, [this] { ++m_backups; });
        EXPECT_EQ(trace.Statements().size(), 1) << trace.Statements().join(u'\n').toStdString();
    }
    connection.Close();
    EXPECT_EQ(DumpDatabase(path), before);
    EXPECT_EQ(m_backups, 0);
}

TEST_F(DatabaseUpdaterTest, WithoutMandatesButWithMandateColumnsAddsOnlyMandates)
{
    const QString fresh = MakeDatabase(NewTestFolder(), Schema::BookingsSql());
    // Only the table is missing here; the mandate columns in the other tables are already present,
    // so the updater must not try to add them again.
    const QString path = MakeDatabase(NewTestFolder(), WithoutTable(Schema::BookingsSql(), QStringLiteral("mandates")));
    QStringList expected = DumpDatabase(path);
    Upgrade(path);

    const QStringList after = DumpDatabase(path);
    QStringList added;
    for (const QString& line : after)
        if (!expected.contains(line))
            added << line;
    ASSERT_FALSE(added.isEmpty());
    // SQLite creates the sqlite_autoindex entries itself for a table's unique or primary key, so
    // they may appear beside the table.
    for (const QString& line : added)
        EXPECT_TRUE(line.startsWith(QStringLiteral("table mandates ")) || line.startsWith(QStringLiteral("index sqlite_autoindex_mandates")))
            << line.toStdString();
    // `added` holds the lines that are new, so the rest of `after` was there before. The sizes add
    // up only if no earlier line was lost or altered.
    EXPECT_EQ(after.size(), expected.size() + added.size()) << "nothing else changed";
    EXPECT_EQ(ColumnShapes(path), ColumnShapes(fresh));
}

TEST_F(DatabaseUpdaterTest, ADatabaseWithoutTheOnlineSendsTableGetsOnlyThatTable)
{
    const QString fresh = MakeDatabase(NewTestFolder(), Schema::BookingsSql());
    const QString path = MakeDatabase(NewTestFolder(), WithoutTable(Schema::BookingsSql(), QStringLiteral("Onlinesendungen")));

    const QStringList added = AddedByUpgrade(path);

    // Exactly one new dump line is allowed, so the table must arrive without touching anything
    // else, and this small step asks for no backup.
    ASSERT_EQ(added.size(), 1) << added.join(u'\n').toStdString();
    EXPECT_TRUE(added.front().startsWith(QStringLiteral("table Onlinesendungen "))) << added.front().toStdString();
    EXPECT_EQ(ColumnShapes(path), ColumnShapes(fresh));
    EXPECT_EQ(m_backups, 0);
}

TEST_F(DatabaseUpdaterTest, AnOnlineSendsTableWithoutItsSenderGetsTheSenderColumns)
{
    const QString fresh = MakeDatabase(NewTestFolder(), Schema::BookingsSql());
    QString first = Schema::BookingsSql();
    const QString sender = QStringLiteral(",\n  Rechner VARCHAR(255),\n  ProzessID INTEGER,\n  Prozessstart DATETIME");
    // Guards the setup: if the schema's wording changed, the removal would do nothing and the test
    // would pass on a current database. The text starts with the comma before the first sender
    // column, so the statement stays valid once it is cut out.
    ASSERT_TRUE(first.contains(sender));
    const QString path = MakeDatabase(NewTestFolder(), first.remove(sender));

    Upgrade(path);

    EXPECT_EQ(ColumnShapes(path), ColumnShapes(fresh));
    EXPECT_EQ(m_backups, 0);
}

TEST_F(DatabaseUpdaterTest, ADatabaseWithoutTheOpenBookingsIndexGetsOnlyThatIndex)
{
    QString sql = Schema::BookingsSql();
    ASSERT_GT(sql.remove(QRegularExpression(QStringLiteral("CREATE INDEX ix_offene_buchungen [^;]*;"))).size(), 0);
    // Two open bookings exist before the index does, one with a name outside ASCII, so the upgrade
    // has to build the index from stored rows. The integrity check at the end compares the index
    // entries with the table.
    const QString path = MakeDatabase(NewTestFolder(), sql + QStringLiteral("INSERT INTO Buchungen (KontoID, EmpfaengerName, Offen) "
                                                                           "VALUES ('Konto 1', 'Meier', 1), ('Konto 1', 'Ärger', 1);"));

    const QStringList added = AddedByUpgrade(path);

    ASSERT_EQ(added.size(), 1) << added.join(u'\n').toStdString();
    EXPECT_TRUE(added.front().startsWith(QStringLiteral("index ix_offene_buchungen "))) << added.front().toStdString();
    EXPECT_EQ(m_backups, 0);
    EXPECT_FALSE(Application().Terminated());
    EXPECT_EQ(QueryValue(path, QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
}

TEST_F(DatabaseUpdaterTest, OldestShapeEndsWithTheFreshSchemasColumns)
{
    ScriptedDialogPresenter dialogs;
    // OldRows has two accounts named 'Konto 1', so the upgrade has to tell the user about them
    // before it can go on.
    dialogs.Expect(TDialogKind::MessageDialog, QStringLiteral("mehrere Konten mit identischem Namen"), mrOk);
    const QString fresh = MakeDatabase(NewTestFolder(), Schema::BookingsSql());
    const QString path = MakeDatabase(NewTestFolder(), OldestShapeSql() + OldRows);
    // Makes sure the old shape really differs, since otherwise the comparison after the upgrade
    // would prove nothing.
    ASSERT_NE(ColumnShapes(path), ColumnShapes(fresh));

    Upgrade(path);

    EXPECT_EQ(ColumnShapes(path), ColumnShapes(fresh));
    // The full upgrade asks for a backup once, not once per step.
    EXPECT_EQ(m_backups, 1);
    EXPECT_FALSE(Application().Terminated());
    for (const char* view : {"Offene", "Erledigte", "AllBuUnion1", "AllBuUnion2"}) {
        const QString query = QStringLiteral("SELECT sql FROM sqlite_master WHERE name = '%1'").arg(QLatin1String(view));
        // Views have no column shapes of their own here, so their stored SQL text is compared with
        // that of the fresh database.
        EXPECT_EQ(QueryValue(path, query), QueryValue(fresh, query)) << view;
    }
    // The unique index on account names can exist only if the shared names were made distinct
    // first.
    EXPECT_EQ(QueryValue(path, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'uc_konto'")).toInt(), 1);
    EXPECT_EQ(QueryValue(path, QStringLiteral("PRAGMA quick_check")).toString(), QStringLiteral("ok"));
}

TEST_F(DatabaseUpdaterTest, OldestShapeRowsFollowTheFeatures)
{
    ScriptedDialogPresenter dialogs;
    dialogs.Expect(TDialogKind::MessageDialog, QStringLiteral("mehrere Konten mit identischem Namen"), mrOk);
    const QDateTime upgradeTime(QDate(2026, 3, 5), QTime(9, 7, 4));
    // Has to happen before the upgrade, which stamps import schemes with the clock's time. The
    // single-digit parts show the zero padding: 5 March, 9:07:04 becomes "2026-03-05 09:07:04".
    m_clock.Set(upgradeTime);
    const QString path = MakeDatabase(NewTestFolder(), OldestShapeSql() + OldRows);

    Upgrade(path);

    const auto value = [&](const char* sql) { return QueryValue(path, QString::fromLatin1(sql)).toString(); };
    // The inner ORDER BY fixes the order in which the names are joined. Accounts 1 and 2 both
    // start as 'Konto 1' and get the suffixes -1 and -2, while 'Firma' is unique and keeps its
    // name.
    EXPECT_EQ(value("SELECT group_concat(Konto, ';') FROM (SELECT Konto FROM Kontos ORDER BY Nr)"),
              QStringLiteral("Konto 1-1;Konto 1-2;Firma")) << "every account of a shared name, the first too";
    EXPECT_EQ(value("SELECT KontoID FROM Buchungen"), QStringLiteral("Konto 1")) << "bookings keep the old name";
    EXPECT_EQ(value("SELECT Ausfuehrungsart FROM Buchungen"), QStringLiteral("Unbekannt"));
    EXPECT_EQ(value("SELECT group_concat(PAINVersionTransaction) FROM Kontos"), QStringLiteral("3,3,3"));
    EXPECT_EQ(value("SELECT timeid FROM importspaltenschema"), QStringLiteral("2026-03-05 09:07:04"));
    EXPECT_EQ(value("SELECT group_concat(BLZ) FROM BLZ"), QStringLiteral("20000000")) << "only hand-entered bank codes stay";
}

TEST_F(DatabaseUpdaterTest, EmptyAccountsStopAfterDefaultTypeWithoutBackup)
{
    // OldRows is left out on purpose, so the account table is empty.
    const QString path = MakeDatabase(NewTestFolder(), OldestShapeSql());
    Upgrade(path);

    const QStringList shapes = ColumnShapes(path);
    // These three checks mark where the upgrade stops: DefaultType has been added, but the bank
    // code still has its old width of 8 and the bookings lack Ausfuehrungsart. The early end is no
    // failure, and no backup is asked for.
    EXPECT_TRUE(shapes.contains(QStringLiteral("Kontos.DefaultType INTEGER 0  0")));
    EXPECT_TRUE(shapes.contains(QStringLiteral("Kontos.BLZ VARCHAR(8) 0  0"))) << "not widened";
    EXPECT_FALSE(shapes.join(u'\n').contains(QStringLiteral("Buchungen.Ausfuehrungsart")));
    EXPECT_EQ(m_backups, 0);
}

TEST_F(DatabaseUpdaterTest, RefusedStatementRollsEverythingBackAndEndsTheProgram)
{
    // The account table already has "Address" but not "SEPACreditorID": adding Address fails
    // after the mandates table and two booking columns were made.
    QString sql = OldestShapeSql();
    // SQLite refuses to add a column that already exists, which gives a real failure in the middle
    // of the upgrade.
    sql.replace(QStringLiteral("  Benutzerkennung VARCHAR(30) COLLATE NOCASE"),
                QStringLiteral("  Benutzerkennung VARCHAR(30) COLLATE NOCASE,\n  Address VARCHAR(180)"));
    const QString path = MakeDatabase(NewTestFolder(), sql + OldRows);
    const QStringList before = DumpDatabase(path);
    ScriptedDialogPresenter dialogs;
    // Just the error dialog is scripted, although OldRows contains a shared account name: the
    // failure comes before the question about those names.
    dialogs.Expect(TDialogKind::MessageDialog, QStringLiteral("duplicate column name"), mrOk);

    Upgrade(path);

    // Equal dumps show that the steps which had succeeded before the refusal were undone as well,
    // so no half-upgraded database stays behind.
    EXPECT_EQ(DumpDatabase(path), before);
    EXPECT_TRUE(Application().Terminated());
    EXPECT_FALSE(Application().ShowMainForm());
}

TEST_F(DatabaseUpdaterTest, MissingImportSchemeTableEndsTheProgram)
{
    // Unlike the mandates or Onlinesendungen table, this one is not created when it is absent. The
    // upgrade reports it by name, leaves the database as it was and ends the program.
    const QString path = MakeDatabase(NewTestFolder(), WithoutTable(OldestShapeSql(), QStringLiteral("importspaltenschema")));
    const QStringList before = DumpDatabase(path);
    ScriptedDialogPresenter dialogs;
    dialogs.Expect(TDialogKind::MessageDialog, QStringLiteral("importspaltenschema"), mrOk);

    Upgrade(path);

    EXPECT_EQ(DumpDatabase(path), before);
    EXPECT_TRUE(Application().Terminated());
}

TEST(DatabaseUpdaterExecute, GivesNullForEmptyOrFailingQueries)
{
    const QString path = MakeDatabase(NewTestFolder(), Schema::BookingsSql());
    Connection connection;
    connection.Open(path);
    // A fresh database has no accounts, so this query succeeds without rows, while the next one
    // fails. Both give null, so a caller cannot tell the two cases apart and must check before
    // using the result.
    EXPECT_EQ(TDatabaseUpdater::Execute(connection, QStringLiteral("SELECT * FROM Kontos")), nullptr);
    EXPECT_EQ(TDatabaseUpdater::Execute(connection, QStringLiteral("SELECT * FROM NoSuchTable")), nullptr);
    // The schema's SQL fills HBCI with three rows itself, so this query finds data without any
    // setup.
    auto result = TDatabaseUpdater::Execute(connection, QStringLiteral("SELECT ID, Typ FROM HBCI ORDER BY ID"));
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->RecordCount(), 3);
}

TEST_F(DatabaseUpdaterTest, StoredImportPasswordsMoveToTheSecretStoreAndLeaveNoTraceInTheFile)
{
    // The updater is never handed this object, yet the secrets end up in it, so it must exist
    // before KeepImportPasswordsApart runs.
    MemorySecretBackend keyring;
    const QString path = MakeDatabase(NewTestFolder(), Schema::BookingsSql());
    const QString withPassword =
        QStringLiteral("Provider=MSDASQL.1;Persist Security Info=True;User ID=anna;Password=Kennwort-7f3a9;Data Source=Lager");
    // A separate Password entry disappears completely, name included. Inside the Extended
    // Properties text, in contrast, PWD= stays and loses only its value.
    const QString kept = QStringLiteral("Provider=MSDASQL.1;Persist Security Info=True;User ID=anna;Data Source=Lager");
    const QString textWithPassword =
        QStringLiteral("Provider=MSDASQL.1;Persist Security Info=True;Extended Properties=\"DSN=Kasse;UID=bob;PWD={Kennwort-8e2b1}\"");
    const QString keptText = QStringLiteral("Provider=MSDASQL.1;Persist Security Info=True;Extended Properties=\"DSN=Kasse;UID=bob;PWD=\"");
    {
        Connection connection;
        connection.Open(path);
        // The plain file path between the two connection strings has no password and must come
        // through unchanged.
        for (const QString& source : {withPassword, QStringLiteral("/home/a/x.csv"), textWithPassword}) {
            Command insert(connection, QStringLiteral("INSERT INTO importspaltenschema (Dateipfad, Tabelle) VALUES (:path, 'Zahlungen')"));
            insert.Bind(QStringLiteral("path"), source);
            insert.Exec();
        }
        TDatabaseUpdater::KeepImportPasswordsApart(connection);
    }
    EXPECT_EQ(QueryValue(path, QStringLiteral("SELECT group_concat(Dateipfad, '|') FROM (SELECT Dateipfad FROM importspaltenschema ORDER BY rowid)")).toString(),
              kept + QStringLiteral("|/home/a/x.csv|") + keptText);
    // The key is the cleaned connection string, the same text the row now holds, so the row alone
    // is enough to find its password again. For the second source the braces around the value are
    // not part of the stored secret.
    EXPECT_EQ(keyring.Secrets().value(kept), QStringLiteral("Kennwort-7f3a9"));
    EXPECT_EQ(keyring.Secrets().value(keptText), QStringLiteral("Kennwort-8e2b1"));
    // Reads the raw file after the writing connection has gone out of scope. A query would not be
    // enough, because SQLite can leave old content in space it has merely marked as free.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_FALSE(bytes.contains("Kennwort-7f3a9")) << "the old row's bytes are overwritten, not freed";
    EXPECT_FALSE(bytes.contains("Kennwort-8e2b1"));
}

}

// Stands after the unnamed namespace, whose fixture is still visible in the rest of this source.
// The name is exactly 58 characters long, so it fits the new width but not the old 50.
TEST_F(DatabaseUpdaterTest, AnAccountsBankGetsRoomForTheWholeNameTheBankDataGives)
{
    const QString name = QStringLiteral("Sparkasse im Landkreis Neustadt a.d. Aisch - Bad Windsheim");
    QString sql = Schema::BookingsSql();
    ASSERT_TRUE(sql.contains(QStringLiteral("Kreditinstitut VARCHAR(58)")));
    sql.replace(QStringLiteral("Kreditinstitut VARCHAR(58)"), QStringLiteral("Kreditinstitut VARCHAR(50)"));
    const QString fresh = MakeDatabase(NewTestFolder(), Schema::BookingsSql());
    const QString path = MakeDatabase(NewTestFolder(), sql + QStringLiteral(
        "INSERT INTO Kontos (Nr, Konto, Kreditinstitut) VALUES (1, 'Konto 1', 'Sparkasse KölnBonn');"));

    Upgrade(path);

    EXPECT_EQ(ColumnShapes(path), ColumnShapes(fresh));
    EXPECT_EQ(QueryValue(path, QStringLiteral("SELECT Kreditinstitut FROM Kontos")).toString(), "Sparkasse KölnBonn");
    EXPECT_EQ(m_backups, 0);
    EXPECT_FALSE(Application().Terminated());
    Connection connection;
    connection.Open(path);
    // SQLite does not enforce a declared VARCHAR length, so a plain UPDATE would store the long
    // name in either case. The edit therefore goes through DataSet, where the declared width
    // matters.
    DataSet accounts(connection);
    accounts.SetCommandText(QStringLiteral("SELECT * FROM Kontos"));
    accounts.Open();
    accounts.Edit();
    accounts.FieldByName(QStringLiteral("Kreditinstitut")).SetAsString(name);
    accounts.Post();
    EXPECT_EQ(QueryValue(path, QStringLiteral("SELECT Kreditinstitut FROM Kontos")).toString(), name) << "not cut to 50";
}

TEST_F(DatabaseUpdaterTest, ADatabaseWithoutTheIndexOfBookingsWithoutKindGetsIt)
{
    // The account switch gives such bookings their account's kind; without the index it
    // reads every booking.
    const QString index = QStringLiteral(
        "CREATE INDEX ix_buchungen_ohne_lastschrift ON Buchungen (KontoID) WHERE Lastschrift IS NULL;\n");
    QString sql = Schema::BookingsSql();
    ASSERT_TRUE(sql.contains(index));
    const QString path = MakeDatabase(NewTestFolder(), sql.remove(index) + QStringLiteral(
        "INSERT INTO Buchungen (KontoID, EmpfaengerName, Betrag) VALUES ('Konto 1', 'Meier', 12.5);"));
    // Opens a new connection on each call, so it sees the schema as it is at that moment. The
    // fourth column of EXPLAIN QUERY PLAN is the readable description of the step.
    const auto plan = [&path] {
        Connection connection;
        connection.Open(path);
        Command explain(connection, QStringLiteral("EXPLAIN QUERY PLAN UPDATE Buchungen SET Lastschrift = 0 "
                                                   "WHERE KontoID = 'Konto 1' AND Lastschrift IS NULL"));
        return explain.Step() ? explain.ColumnValue(3).toString() : QString();
    };
    // Without the index the statement must scan the table; this proves that the later change comes
    // from the upgrade.
    ASSERT_TRUE(plan().startsWith(QStringLiteral("SCAN"))) << plan().toStdString();

    Upgrade(path);

    EXPECT_TRUE(plan().contains(QStringLiteral("USING INDEX ix_buchungen_ohne_lastschrift"))) << plan().toStdString();
    // The booking still has no kind: the upgrade adds the index without filling in the value, and
    // EXPLAIN describes the UPDATE without running it.
    EXPECT_EQ(QueryValue(path, QStringLiteral("SELECT count(*) FROM Buchungen WHERE Lastschrift IS NULL")).toInt(), 1);
    EXPECT_FALSE(Application().Terminated());
}

TEST_F(DatabaseUpdaterTest, AccountsSharingANumberGetNumbersOfTheirOwnAndKeepTheirBookings)
{
    const QString index = QStringLiteral("CREATE UNIQUE INDEX uc_kontos_nr ON Kontos (Nr);\n");
    QString sql = Schema::BookingsSql();
    ASSERT_TRUE(sql.contains(index));
    // The unique index has to go first, since numbers 1 and 2 are each used twice here. Bookings
    // name their account by KontoID, not by number, so renumbering must not move them.
    const QString path = MakeDatabase(NewTestFolder(), sql.remove(index) + QStringLiteral(
        "INSERT INTO Kontos (Nr, Konto) VALUES (1, 'Konto 1'), (2, 'Privat'), (2, 'Verein'), (5, 'Kasse'), (1, 'Firma');"
        "INSERT INTO Buchungen (KontoID, EmpfaengerName) VALUES ('Privat', 'Meier'), ('Verein', 'Schulz'), ('Firma', 'Huber');"));

    Upgrade(path);

    // The first account with a number keeps it, and later ones continue above the highest in use.
    // With 1, 2, 2, 5, 1 the highest is 5, so 'Verein' gets 6 and 'Firma' gets 7; the free 3 and 4
    // are not used.
    EXPECT_EQ(QueryValue(path, QStringLiteral("SELECT group_concat(Nr || ' ' || Konto, '; ') FROM "
                                              "(SELECT Nr, Konto FROM Kontos ORDER BY rowid)")).toString(),
              QStringLiteral("1 Konto 1; 2 Privat; 6 Verein; 5 Kasse; 7 Firma"));
    EXPECT_EQ(QueryValue(path, QStringLiteral("SELECT group_concat(KontoID || ' ' || EmpfaengerName, '; ') FROM "
                                              "(SELECT KontoID, EmpfaengerName FROM Buchungen ORDER BY ID)")).toString(),
              QStringLiteral("Privat Meier; Verein Schulz; Firma Huber"));
    // Creating this unique index would fail while two accounts share a number, so its presence
    // confirms that renumbering came first.
    EXPECT_EQ(QueryValue(path, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'uc_kontos_nr'")).toInt(), 1);
    EXPECT_FALSE(Application().Terminated());
}
