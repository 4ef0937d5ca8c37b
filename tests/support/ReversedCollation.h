#pragma once
// VELMO_DE the other way round on one connection: what a second computer's ICU, or a tool
// with a stand-in collation, does to the index ix_offene_buchungen, at its worst.

class Connection;

/// Replaces the connection's VELMO_DE by its reverse; rows it writes into the index of the
/// open bookings stand there in the reversed order.
void RegisterReversedGermanCollation(Connection& connection);
