#pragma once
// Whether a recorded online send is still under way: the sender holds an open-file-
// description lock on one byte of a file beside the database (the record's ID as its
// offset) for the length of the send. The kernel drops the lock when the sender ends or
// dies, so a record whose byte is free was left by a crash. The test works across
// processes and, where the file system passes locks on (as the database itself needs),
// across computers.

#include <QString>

class TSendLock
{
public:
    /// Takes the byte of send Id in the lock file of DatabasePath; holds nothing when the
    /// file cannot be written (then only the record's host and process tell).
    TSendLock(const QString& databasePath, qint64 id);
    ~TSendLock();
    TSendLock(const TSendLock&) = delete;
    TSendLock& operator=(const TSendLock&) = delete;

    bool Held() const { return m_fd >= 0; }

    enum class TState { Free, Held, Unknown };
    /// Whether someone holds the byte of send Id; Unknown when the file cannot be read.
    static TState StateOf(const QString& databasePath, qint64 id);
    /// The database path with its extension replaced by ".sendungen".
    static QString LockFilePath(const QString& databasePath);

private:
    int m_fd = -1;
};
