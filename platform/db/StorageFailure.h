#pragma once
// Whether a database error is the storage's own trouble rather than the data's.

class DbError;

/// The database could not keep a change for reasons of its own (a full or failing disk, no
/// memory, a read-only, locked, damaged or unreadable file), not because of what was written.
bool IsStorageFailure(const DbError& error);
