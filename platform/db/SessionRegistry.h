#pragma once
// Who has a database file open, in place of Jet's lock file: the file keeps the Jet name
// (the database path with the extension ".ldb"), and every open connection holds one
// 64-byte slot of it under an open-file-description lock. A slot is free again as soon as
// its holder closes or dies, so a crashed program counts no longer and a leftover ".ldb"
// file means nothing. Works across processes and, where the file system passes locks on,
// across computers.

#include <QString>

class SessionRegistry
{
public:
    /// Takes a free slot in the lock file of DatabasePath; holds none when the lock file
    /// cannot be written (the session then simply goes uncounted).
    explicit SessionRegistry(const QString& databasePath);
    ~SessionRegistry();
    SessionRegistry(const SessionRegistry&) = delete;
    SessionRegistry& operator=(const SessionRegistry&) = delete;

    bool HoldsSlot() const { return m_slot >= 0; }

    /// The number of slots that are held at this moment.
    static int Count(const QString& databasePath);
    /// The database path with its extension replaced by ".ldb".
    static QString LockFilePath(const QString& databasePath);
    /// The permission bits of a lock file beside the database: the database file's, so
    /// whoever may use the database may also be counted (0600 when it cannot be read).
    static int LockFileMode(const QString& databasePath);

private:
    int m_fd = -1;
    int m_slot = -1;
};
