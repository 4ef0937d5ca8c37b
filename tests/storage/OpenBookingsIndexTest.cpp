// The index of the open bookings in another collation order than the running one: built
// anew at the start when the database names another order, and when a marking or deletion
// finds it out of order.

#include "DataModuleFixture.h"

#include "platform/db/Command.h"
#include "platform/db/DbError.h"
#include "platform/db/GermanCollation.h"
#include "storage/OpenBookingsIndex.h"
#include "support/ReversedCollation.h"
#include "support/StatementTrace.h"

namespace {

// Stands for an order that is not the running one, so a start that compares the two must find a
// difference.
const QString OtherOrder = QStringLiteral("VELMO_DE 1, ICU de_DE 0.0.0.0");

/// Count open bookings of "Konto 1" written through a connection whose VELMO_DE runs the
/// other way; the database names Recorded as the order of its index.
void AddBookingsInReversedOrder(const QString& path, int count, const QString& recorded)
{
    Connection connection;
    connection.Open(path);
    Command record(connection, QStringLiteral("INSERT OR REPLACE INTO Kollationen (Name, Reihenfolge) VALUES ('VELMO_DE', :order)"));
    record.Bind(QStringLiteral("order"), recorded);
    record.Exec();
    // This has to come before the insert: SQLite places index entries by the collation registered
    // on the writing connection. Later connections compare in the running order and find the same
    // entries in the wrong sequence.
    RegisterReversedGermanCollation(connection);
    // The recursive part counts from 1 to :count, giving "Name 1" with amount 1, "Name 2" with
    // amount 2 and so on, all open. The first row comes from the part before the UNION, so a count
    // of 0 would still insert one booking.
    Command insert(connection, QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < :count) "
                                              "INSERT INTO Buchungen (KontoID, EmpfaengerName, Betrag, Datum, Offen) "
                                              "SELECT 'Konto 1', 'Name ' || i, i, '2026-03-01 00:00:00', 1 FROM n"));
    insert.Bind(QStringLiteral("count"), count);
    insert.Exec();
}

int Reindexes(const StatementTrace& trace)
{
    // The filter matches the word anywhere in a statement, so the count does not depend on which
    // index or collation is named after it.
    return int(trace.Statements().filter(QStringLiteral("REINDEX")).size());
}

TDatasetIDList OpenIDs(Connection& connection)
{
    TDatasetIDList ids;
    // NOT INDEXED makes SQLite read the table itself. The list is then complete even while the
    // index is out of order, and the tests can use it both to pick the bookings and to prove that
    // none stayed open.
    Command read(connection, QStringLiteral("SELECT ID FROM Buchungen NOT INDEXED WHERE Offen = 1"));
    while (read.Step())
        ids << int(read.ColumnInteger(0));
    return ids;
}

class OpenBookingsIndexTest : public DataModuleTest
{
protected:
    /// Whether the database's index is whole and in the running order, by SQLite's own check.
    static QString IntegrityOf(const QString& path) { return QueryValue(path, QStringLiteral("PRAGMA integrity_check")).toString(); }
    static QString RecordedOrderOf(const QString& path)
    {
        return QueryValue(path, QStringLiteral("SELECT Reihenfolge FROM Kollationen WHERE Name = 'VELMO_DE'")).toString();
    }
};

} // namespace

TEST_F(OpenBookingsIndexTest, TheStartBuildsAnIndexOfAnotherOrderAnewAndRecordsTheRunningOne)
{
    const QString path = NewDatabase();
    AddBookingsInReversedOrder(path, 500, OtherOrder);
    // Without this the test could pass on an index that was never out of order.
    ASSERT_NE(IntegrityOf(path), QStringLiteral("ok"));

    datamod->ConnectToDatabase();

    EXPECT_EQ(IntegrityOf(path), QStringLiteral("ok"));
    EXPECT_EQ(RecordedOrderOf(path), GermanCollation::OrderIdentity());
    Connection& connection = datamod->ADOConnectionAccess();
    // Marking takes the bookings out of the open ones, so it shows that the rebuilt index can be
    // written to as well as checked.
    EXPECT_TRUE(datamod->MarkAsProcessed(OpenIDs(connection), TransactionExecuteType::teSEPAFile, false));
    EXPECT_TRUE(OpenIDs(connection).isEmpty());
}

TEST_F(OpenBookingsIndexTest, AStartInTheRecordedOrderLeavesTheIndexAlone)
{
    const QString path = NewDatabase();
    datamod->ConnectToDatabase();
    ASSERT_EQ(RecordedOrderOf(path), GermanCollation::OrderIdentity());
    // The connection is closed and opened again directly, so that the trace holds the statements
    // of MatchRunningOrder and none from the start.
    datamod->CloseConnection();
    Connection& connection = datamod->ADOConnectionAccess();
    connection.Open(path);
    StatementTrace trace(connection);

    TOpenBookingsIndex::MatchRunningOrder(connection, false);

    // Comparing the whole list rules out a check of the index as well as a rebuild: when the
    // orders agree, a start costs this one query.
    EXPECT_EQ(trace.Statements(), QStringList{QStringLiteral("SELECT Reihenfolge FROM Kollationen WHERE Name = :name")});
}

TEST_F(OpenBookingsIndexTest, MarkingThroughAnIndexOutOfOrderBuildsItAnewAndMarksEveryBooking)
{
    const QString path = NewDatabase();
    // The running order is recorded although the entries lie in the reversed one. The start
    // therefore sees no difference and leaves the index as it is, and the marking is the first to
    // run into it.
    AddBookingsInReversedOrder(path, 500, GermanCollation::OrderIdentity());
    datamod->ConnectToDatabase();
    Connection& connection = datamod->ADOConnectionAccess();
    const TDatasetIDList ids = OpenIDs(connection);
    StatementTrace trace(connection);

    EXPECT_TRUE(datamod->MarkAsProcessed(ids, TransactionExecuteType::teSEPAFile, false));

    // One rebuild has to do for all 500 bookings.
    EXPECT_EQ(Reindexes(trace), 1);
    EXPECT_TRUE(OpenIDs(connection).isEmpty());
    // A single creation date over all marked bookings shows that they still count as one run,
    // although the marking was interrupted by the rebuild.
    EXPECT_EQ(QueryValue(path, QStringLiteral("SELECT count(DISTINCT Erstelldatum) FROM Buchungen WHERE Offen = 0")).toInt(), 1);
    EXPECT_EQ(IntegrityOf(path), QStringLiteral("ok"));
}

TEST_F(OpenBookingsIndexTest, DeletingFromAnIndexOutOfOrderBuildsItAnewAndDeletes)
{
    const QString path = NewDatabase();
    AddBookingsInReversedOrder(path, 500, GermanCollation::OrderIdentity());
    datamod->ConnectToDatabase();
    DataSet& bookings = datamod->BetterADODataSetBuchungen();
    // DoDelete works on the current record, so the dataset must stand on the booking first.
    ASSERT_TRUE(bookings.Locate(QStringLiteral("EmpfaengerName"), QStringLiteral("Name 250")));

    EXPECT_NO_THROW(datamod->DoDelete());

    EXPECT_EQ(QueryValue(path, QStringLiteral("SELECT count(*) FROM Buchungen WHERE EmpfaengerName = 'Name 250'")).toInt(), 0);
    // 500 bookings less one: the open dataset has to follow the deletion too, not just the table.
    EXPECT_EQ(bookings.RecordCount(), 499);
    EXPECT_EQ(IntegrityOf(path), QStringLiteral("ok"));
}

TEST_F(OpenBookingsIndexTest, TheCheckSeesAnIndexOutOfOrderAndARestoredBackupGetsItBuiltAnew)
{
    const QString path = NewDatabase();
    AddBookingsInReversedOrder(path, 50, GermanCollation::OrderIdentity());
    Connection connection;
    connection.Open(path);
    EXPECT_FALSE(TOpenBookingsIndex::IsSound(connection));

    // With false only the recorded order is compared, and it matches here, so the index stays out
    // of order.
    TOpenBookingsIndex::MatchRunningOrder(connection, false);
    EXPECT_FALSE(TOpenBookingsIndex::IsSound(connection)) << "the order recorded is the running one: no check at a start";

    // With true the index itself is examined whatever order is recorded. A restored backup needs
    // this, since its record may match while its entries do not.
    TOpenBookingsIndex::MatchRunningOrder(connection, true);
    EXPECT_TRUE(TOpenBookingsIndex::IsSound(connection));
    EXPECT_EQ(IntegrityOf(path), QStringLiteral("ok"));
}

TEST_F(OpenBookingsIndexTest, ADamagedFileWithASoundIndexIsNotRebuiltButReported)
{
    const QString path = NewDatabase();
    Connection connection;
    connection.Open(path);
    StatementTrace trace(connection);
    int runs = 0;

    // The action reports corruption, but the index of this new database is sound. A rebuild could
    // not help, so the error has to reach the caller without a second attempt.
    EXPECT_THROW(TOpenBookingsIndex::RetryRebuilt(connection,
                                                  [&runs] {
                                                      ++runs;
                                                      throw DbError(DbErrorKind::Corrupt, QStringLiteral("malformed"), 11);
                                                  }),
                 DbError);

    EXPECT_EQ(runs, 1);
    EXPECT_EQ(Reindexes(trace), 0);
}
