/*
 * Keeps the stored order of the open-bookings index in step with the German text order now
 * running. The recorded order is compared with the running one first, as that costs only two
 * strings; the index itself is walked when damage is suspected or a statement has failed as on a
 * corrupt file. The walk compares neighbouring entries with comparisons written out here,
 * following SQLite's own ordering rules. A rebuild and the record of its order are committed
 * together, so the next comparison can rely on the record.
 */
#include "storage/OpenBookingsIndex.h"

#include "framework/Qev.Debug.h"
#include "framework/Qev.UI.SplashScreen.h"
#include "framework/Qev.WindowsEventLog.h"
#include "platform/db/Command.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/GermanCollation.h"
#include "platform/db/Transaction.h"

#include <QElapsedTimer>

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

const QString CollationName = QStringLiteral("VELMO_DE");

QString RecordedOrder(Connection& connection)
{
    Command read(connection, QStringLiteral("SELECT Reihenfolge FROM Kollationen WHERE Name = :name"));
    read.Bind(QStringLiteral("name"), CollationName);
    return read.QuerySingleValue().toString();
}

/// One column of an index entry as SQLite orders it: NULL, then numbers, texts (by the
/// column's collation), blobs.
struct KeyPart
{
    // Number counts for rank 1 and Bytes for ranks 2 and 3. Take leaves the other member as the
    // previous row set it, so read a member only after checking Rank, as Compare does.
    int Rank = 0;
    double Number = 0;
    std::string Bytes;

    void Take(sqlite3_stmt* row, int column)
    {
        switch (sqlite3_column_type(row, column)) {
        case SQLITE_NULL: Rank = 0; return;
        case SQLITE_INTEGER:
        case SQLITE_FLOAT: Rank = 1; Number = sqlite3_column_double(row, column); return;
        case SQLITE_TEXT: Rank = 2; break;
        default: Rank = 3; break;
        }
        // SQLite's pointer holds only until the next step, so the bytes are copied. It is null for
        // an empty blob, hence the "" in its place.
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(row, column));
        Bytes.assign(bytes ? bytes : "", std::size_t(sqlite3_column_bytes(row, column)));
    }
};

// Gives a negative number, 0 or a positive one. The text order is asked only when both parts are
// texts; blobs compare byte by byte.
template<typename TextOrder>
int Compare(const KeyPart& first, const KeyPart& second, const TextOrder& textOrder)
{
    // Different kinds are settled by rank alone: the number 5 (rank 1) against the text "5" (rank
    // 2) gives -1, so the number comes first.
    if (first.Rank != second.Rank)
        return first.Rank < second.Rank ? -1 : 1;
    switch (first.Rank) {
    case 0: return 0;
    case 1: return first.Number < second.Number ? -1 : first.Number > second.Number ? 1 : 0;
    case 2: return textOrder(first.Bytes, second.Bytes);
    default: return first.Bytes.compare(second.Bytes);
    }
}

/// SQLite's NOCASE: ASCII letters folded, then the shorter first.
int CompareNoCase(const std::string& first, const std::string& second)
{
    // "ab" against "ABC": the common length is 2, the folded letters are equal, and 2 - 3 = -1
    // puts the shorter first.
    const std::size_t common = std::min(first.size(), second.size());
    const int order = sqlite3_strnicmp(first.data(), second.data(), int(common));
    return order != 0 ? order : int(first.size()) - int(second.size());
}

/// Walks the index and answers whether each entry follows the one before in the running
/// order (account, name, rowid); Entries: how many it holds. False also when the walk
/// finds the index's pages damaged, which a rebuild mends as well.
bool WalkInOrder(Connection& connection, qint64& entries)
{
    sqlite3_stmt* prepared = nullptr;
    // INDEXED BY makes SQLite read through this index or fail to prepare. With no ORDER BY the
    // rows arrive as the index stores them, which is the order under test.
    const int result = sqlite3_prepare_v2(connection.Handle(),
                                          "SELECT KontoID, EmpfaengerName, rowid FROM Buchungen INDEXED BY "
                                          "ix_offene_buchungen WHERE Offen = 1",
                                          -1, &prepared, nullptr);
    // Owns the statement before the result is checked, so that it is finalized when an error is
    // raised too; finalizing null does nothing.
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> walk(prepared, sqlite3_finalize);
    if (result != SQLITE_OK)
        connection.RaiseLastError(result);
    const GermanCollation german;
    const auto germanOrder = [&german](const std::string& first, const std::string& second) {
        return german.Compare(first.data(), int(first.size()), second.data(), int(second.size()));
    };
    // Two slots take turns, so the previous entry stays readable without a copy: entry 2 fills
    // slot 0, entry 3 fills slot 1 and is compared with slot 0.
    KeyPart accounts[2];
    KeyPart names[2];
    qint64 ids[2] = {};
    entries = 0;
    int step = SQLITE_ROW;
    for (; (step = sqlite3_step(walk.get())) == SQLITE_ROW; ++entries) {
        const int now = int(entries % 2);
        const int before = 1 - now;
        accounts[now].Take(walk.get(), 0);
        names[now].Take(walk.get(), 1);
        ids[now] = sqlite3_column_int64(walk.get(), 2);
        if (entries == 0)
            continue;
        int order = Compare(accounts[before], accounts[now], CompareNoCase);
        if (order == 0)
            order = Compare(names[before], names[now], germanOrder);
        // With account and name equal, the rowid must rise strictly; an equal rowid would be the
        // same booking entered twice. On this return entries is not the full count.
        if (order > 0 || (order == 0 && ids[before] >= ids[now]))
            return false;
    }
    // The low byte is the primary code, so extended codes match as well: SQLITE_CORRUPT_INDEX is
    // 779, and 779 & 0xff is 11, SQLITE_CORRUPT.
    if ((step & 0xff) == SQLITE_CORRUPT)
        return false;
    // Another failure, such as a lock, says nothing about the order, so it is raised instead of
    // being answered with false.
    if (step != SQLITE_DONE)
        connection.RaiseLastError(step);
    return true;
}

bool HasIndex(Connection& connection)
{
    return Command(connection, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND "
                                              "name = 'ix_offene_buchungen'")).QuerySingleValue().toInt() == 1;
}

}

void TOpenBookingsIndex::MatchRunningOrder(Connection& connection, bool damageSuspected)
{
    try {
        const QString running = GermanCollation::OrderIdentity();
        const QString recorded = RecordedOrder(connection);
        // The soundness walk runs only when the orders agree and damage is suspected; differing
        // orders lead straight to the rebuild.
        if (recorded == running && (!damageSuspected || IsSound(connection)))
            return;
        SetSplashStatus(QStringLiteral("Die offenen Buchungen werden neu sortiert..."));
        QElapsedTimer took;
        took.start();
        Rebuild(connection);
        TWindowsEventLog::LogError(QStringLiteral("Die Sortierreihenfolge des Systems ist \"%1\", die Datenbank %2 war in "
                                                  "\"%3\" sortiert: der Index der offenen Buchungen wurde in %4 s neu "
                                                  "aufgebaut.")
                                       .arg(running, connection.Path(), recorded.isEmpty() ? QStringLiteral("(unbekannt)") : recorded)
                                       .arg(double(took.elapsed()) / 1000.0, 0, 'f', 1),
                                   EVENTLOG_INFORMATION_TYPE);
        SetSplashStatus(QStringLiteral("wird geladen..."));
    } catch (const DbError& error) {
        // Another user's lock, a read-only share: the repair on a corrupt-index error remains.
        TDebug::Log(QStringLiteral("Open bookings index not matched to the running order: ") + error.Message());
    }
}

bool TOpenBookingsIndex::IsSound(Connection& connection)
{
    // Without the index nothing can be out of order, and the walk's INDEXED BY would fail.
    if (!HasIndex(connection))
        return true;
    qint64 entries = 0;
    if (!WalkInOrder(connection, entries))
        return false;
    // Right order alone does not show a missing entry. NOT INDEXED counts in the table itself, so
    // 4 well-ordered entries against 5 open bookings are unsound.
    return entries == Command(connection, QStringLiteral("SELECT count(*) FROM Buchungen NOT INDEXED WHERE Offen = 1"))
                          .QuerySingleValue()
                          .toLongLong();
}

void TOpenBookingsIndex::Rebuild(Connection& connection)
{
    Transaction transaction(connection);
    // REINDEX with a collation's name rebuilds every index using that collation, not just this
    // one. Inside the transaction, a failure before the commit leaves neither a new index nor a
    // new record.
    connection.ExecuteScript(QStringLiteral("REINDEX ") + CollationName);
    Command record(connection, QStringLiteral("INSERT OR REPLACE INTO Kollationen (Name, Reihenfolge) VALUES (:name, :order)"));
    record.Bind(QStringLiteral("name"), CollationName);
    record.Bind(QStringLiteral("order"), GermanCollation::OrderIdentity());
    record.Exec();
    transaction.Commit();
}

void TOpenBookingsIndex::RetryRebuilt(Connection& connection, const std::function<void()>& work)
{
    try {
        work();
        return;
    } catch (const DbError& error) {
        // A corrupt error with a sound index has its cause elsewhere, where a rebuild would not
        // help, so the original error goes on to the caller.
        if (error.Kind() != DbErrorKind::Corrupt || IsSound(connection))
            throw;
        TDebug::Log(QStringLiteral("Open bookings index out of order, built anew: ") + error.Message());
    }
    // Outside the try block, so an error from the rebuild or the second run reaches the caller:
    // one rebuild and two runs at most.
    Rebuild(connection);
    work();
}
