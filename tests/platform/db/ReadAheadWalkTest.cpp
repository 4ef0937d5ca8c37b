// A forward-only walk whose rows are read ahead on a connection and a thread of their own.

#include "platform/db/Command.h"
#include "platform/db/DataSet.h"
#include "platform/db/DbError.h"
#include "platform/db/Transaction.h"
#include "support/FreshDatabase.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// More rows than are read ahead of the walker at a time, and no round number.
constexpr int kRows = 5300;

// Fills a database with kRows bookings and opens a second connection to the same file. The tests
// walk the bookings through a DataSet on the first connection, and use the second to find out
// whether the walk still holds a lock. Booking n has the amount n / 100, so the bound for "least"
// decides which rows a walk gives: with 0.5, booking 50 is left out and 51 comes first, which
// leaves 5250 rows.
class ReadAheadWalkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        other.Open(a.Path());
        // One transaction around all inserts spares a commit for each of the 5300 rows. It has to
        // be committed before a test starts, or the other connection would neither see the rows
        // nor be able to write.
        Transaction fill(a.Db());
        Command insert(a.Db(), "INSERT INTO Buchungen (KontoID, EmpfaengerName, Betrag, PrintOptions) "
                               "VALUES ('Konto 1', :name, :amount, :options)");
        for (int row = 1; row <= kRows; ++row) {
            insert.Bind("name", QStringLiteral("Empfänger %1").arg(row));
            insert.Bind("amount", row / 100.0);
            insert.Bind("options", row);
            insert.Exec();
        }
        fill.Commit();
    }

    // Everything is set before Open, which leaves the walk on its first row. A query passed in
    // must contain :least too, since the parameter is set for every query.
    void Walk(DataSet& bookings, bool readAhead, const QString& sql = "SELECT ID, EmpfaengerName, Betrag FROM Buchungen "
                                                                      "WHERE Betrag > :least ORDER BY ID")
    {
        bookings.SetCommandText(sql);
        bookings.SetParameter("least", 0.5);
        bookings.SetForwardOnly(true);
        bookings.SetReadAhead(readAhead);
        bookings.Open();
    }

    /// Name, amount, key and number of every row the walk gives, one line each.
    QStringList RowsWalked(DataSet& bookings)
    {
        // Starts at the current row, so a walk just opened is listed in full. Its first line is
        // "Empfänger 51|0.51|51|1": the key is the booking's ID, while the row number counts from
        // 1 within the walk.
        QStringList rows;
        for (; !bookings.Eof(); bookings.Next())
            rows << QStringLiteral("%1|%2|%3|%4").arg(bookings.FieldByName("EmpfaengerName").AsString())
                        .arg(bookings.FieldByName("Betrag").AsFloat())
                        .arg(bookings.Bookmark().toString())
                        .arg(bookings.RecNo());
        return rows;
    }

    /// Whether the other connection can commit a change now, without waiting.
    bool OtherCanCommit()
    {
        // Without a busy timeout a held lock raises an error at once, so a false answer does not
        // depend on how long the lock lasts.
        other.SetBusyTimeout(0);
        try {
            Transaction write(other);
            // Booking 1 lies below the walks' bound of 0.5, and its changed column is not among
            // those they select, so a later walk still gives the same rows.
            Command(other, "UPDATE Buchungen SET Vwz14 = 'x' WHERE ID = 1").Exec();
            write.Commit();
            return true;
        } catch (const DbError&) {
            // Every DbError counts as a no, not just one caused by a lock.
            return false;
        }
    }

    FreshDatabase a;
    Connection other;
};

TEST_F(ReadAheadWalkTest, GivesTheRowsOfAWalkOnTheConnectionAndLetsGoOfTheLockAtTheEnd)
{
    DataSet onConnection(a.Db());
    Walk(onConnection, false);
    const QStringList expected = RowsWalked(onConnection);
    // Guards the comparison below, which two empty walks would pass as well.
    ASSERT_EQ(expected.size(), kRows - 50);

    DataSet ahead(a.Db());
    Walk(ahead, true);
    EXPECT_EQ(RowsWalked(ahead), expected);
    EXPECT_EQ(ahead.FieldByName("EmpfaengerName").AsString(), QStringLiteral("Empfänger %1").arg(kRows))
        << "the last row stays current";
    // The data set is still open here: reaching the end must be enough to release the lock,
    // without Close.
    EXPECT_TRUE(OtherCanCommit());

    ahead.First();
    EXPECT_EQ(RowsWalked(ahead), expected) << "First walks again";
}

TEST_F(ReadAheadWalkTest, CountsUpToALimitAsTheQueryWould)
{
    // The bound is computed as in SetUp, row / 100.0, so it equals the stored amount exactly and
    // ">" leaves that row out. For (kRows - 3) / 100.0 the rows 5298 to 5300 remain, three in all,
    // and the limit cuts the count to 2. The last case has 700 rows, fewer than its limit.
    struct Case { double least; int limit; int expected; };
    // Betrag is ID / 100: "least" leaves the rows above it.
    const Case cases[] = {{kRows, 2, 0}, {(kRows - 1) / 100.0, 2, 1}, {(kRows - 2) / 100.0, 2, 2},
                          {(kRows - 3) / 100.0, 2, 2}, {0, 1, 1}, {0, 600, 600}, {(kRows - 700) / 100.0, 10000, 700}};
    for (const Case& c : cases) {
        DataSet ahead(a.Db());
        Walk(ahead, true);
        // Walk has opened the query with 0.5. Closing and opening again makes it run with the
        // case's own bound.
        ahead.Close();
        ahead.SetParameter("least", c.least);
        ahead.Open();
        EXPECT_EQ(ahead.RecordCountUpTo(c.limit), c.expected) << c.least << " up to " << c.limit;
        if (c.expected > 0) {
            // Rows already passed still count. Where one row is expected, this step reaches the
            // end and the count must stay 1.
            ahead.Next();
            EXPECT_EQ(ahead.RecordCountUpTo(c.limit), c.expected) << "past the first row";
        }
    }
}

TEST_F(ReadAheadWalkTest, ClosingHalfWayStopsTheReadingAndLetsGoOfTheLock)
{
    DataSet ahead(a.Db());
    Walk(ahead, true);
    // Stays close to the start, so most of the 5250 rows are still unread. With so few rows that
    // all fit into the read-ahead, the reading could be finished by now and the lock gone.
    ahead.MoveBy(10);
    EXPECT_FALSE(OtherCanCommit()) << "the reading waits for room, under its read lock";
    ahead.Close();
    EXPECT_TRUE(OtherCanCommit());
}

TEST_F(ReadAheadWalkTest, InsideATransactionThatChangedRowsTheWalkReadsTheChanges)
{
    // The transaction stays open during the walk. SQLite shows uncommitted changes to the
    // connection that made them, so reading on a separate connection would still give "Empfänger
    // 700". Booking 700 has the amount 7 and is row 650, because the first 50 are left out.
    Transaction export_(a.Db());
    Command(a.Db(), "UPDATE Buchungen SET EmpfaengerName = 'Geändert' WHERE ID = 700").Exec();
    DataSet ahead(a.Db());
    Walk(ahead, true);
    EXPECT_TRUE(RowsWalked(ahead).contains(QStringLiteral("Geändert|7|700|650")));
}

TEST_F(ReadAheadWalkTest, AnErrorComesAfterTheRowsReadBeforeIt)
{
    // The least 64-bit integer has no positive counterpart, so abs() overflows on it. The other
    // bookings hold their own row number here and pass.
    Command(a.Db(), QStringLiteral("UPDATE Buchungen SET PrintOptions = %1 WHERE ID = 900")
                        .arg(std::numeric_limits<qint64>::min())).Exec();
    // Walk stands outside the try block, so an error thrown as early as Open would fail the test.
    // It has to wait until the walker has been given the rows before it.
    DataSet ahead(a.Db());
    // abs() of the least integer fails when SQLite reaches that row.
    Walk(ahead, true, "SELECT ID, EmpfaengerName, Betrag, abs(PrintOptions) AS Options FROM Buchungen "
                      "WHERE Betrag > :least ORDER BY ID");
    int walked = 0;
    try {
        for (; !ahead.Eof(); ahead.Next())
            ++walked;
        ADD_FAILURE() << "no error";
    } catch (const DbError& error) {
        EXPECT_TRUE(error.Message().contains("integer overflow")) << error.Message().toStdString();
    }
    // Bookings 51 to 899 come before the failing one, which makes 849 rows. The last of them must
    // stay current after the error.
    EXPECT_EQ(walked, 899 - 50);
    EXPECT_EQ(ahead.FieldByName("EmpfaengerName").AsString(), "Empfänger 899");
    ahead.Close();
    EXPECT_TRUE(OtherCanCommit());
}

}
