#pragma once
// What the database layer's sources share about a connection beyond its header: the
// transaction that SQLite ended by itself while Transaction guards stood open.

class Connection;

namespace ConnectionParts {

/// Raises, once SQLite has rolled back the open guards' transaction by itself (a full disk,
/// an I/O error, no memory), the error that ended it: what follows must neither run nor
/// commit statement by statement. Every statement asks before it runs.
void CheckTransactionIntact(const Connection& connection);
/// The outermost guard begins a new transaction: an earlier one's end is forgotten.
void TransactionBegins(const Connection& connection);

}
