#pragma once
// The index ix_offene_buchungen holds the open bookings in the order of the collation
// VELMO_DE, which is ICU's German order of the computer that built it. Another order (a new
// ICU, a second computer sharing the file, a tool with a stand-in collation) leaves it out
// of order, and SQLite then refuses to take a booking out of it as a damaged file. The
// database records which order built the index (table Kollationen); the start builds it
// anew when the running order differs, and a corrupt-index error rebuilds it once more.

#include <functional>

class Connection;

class TOpenBookingsIndex
{
public:
    TOpenBookingsIndex() = delete;

    /// At connecting: when the order that built the index is not the running one (or not
    /// recorded), or damage is suspected (a backup just took the damaged file's place) and
    /// the index is not sound, builds the index anew and records the running order. Seconds
    /// at a million open bookings, so only then; a database error leaves it for the repair
    /// on a corrupt-index error.
    static void MatchRunningOrder(Connection& connection, bool damageSuspected);
    /// Whether the index holds the open bookings, each once, in the running order. One
    /// walk through the index and one count of the table: for a database suspected of
    /// damage, never at every start.
    static bool IsSound(Connection& connection);
    /// Builds the index anew in the running order, inside the transaction open on the
    /// connection if any, and records that order. Raises DbError.
    static void Rebuild(Connection& connection);
    /// Runs Work; when it fails as on a damaged file and the index is found unsound,
    /// rebuilds the index and runs Work once more. Work must be whole or nothing by itself
    /// (one statement, or one that may run again).
    static void RetryRebuilt(Connection& connection, const std::function<void()>& work);
};
