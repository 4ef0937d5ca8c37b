#pragma once
// A disk that runs full at a chosen moment, for "whole or nothing" tests. While a FailingDisk
// lives it is SQLite's default VFS: every database file opened meanwhile goes through it to the
// real one. Once the armed moment has come, every write that would make a file longer fails with
// SQLITE_FULL, as on a full disk, while writes inside a file (a rollback's) still pass; or
// every sync fails with SQLITE_IOERR_FSYNC. Connections opened before it use the real disk.
// One at a time; connections through it must be closed before it goes.

#include <memory>

enum class DiskMoment {
    /// The N-th write that makes the rollback journal longer.
    JournalGrows,
    /// The N-th write that makes the database file longer: with a small page cache while
    /// rows are still written, else at the commit. The file may then grow no further than
    /// it was, but what a rollback cuts off can be filled again, as on a real full disk.
    DatabaseGrows,
    /// The N-th sync of the journal or the database file.
    Sync
};

class FailingDisk
{
public:
    FailingDisk();
    ~FailingDisk();
    FailingDisk(const FailingDisk&) = delete;
    FailingDisk& operator=(const FailingDisk&) = delete;

    /// From the Nth call of that kind on (1 for the first), the disk fails.
    void FailFrom(DiskMoment moment, int n);
    /// Room again: nothing fails until the next FailFrom.
    void Heal();
    /// Whether a call failed since the last FailFrom.
    bool Failed() const;

    struct State;

private:
    std::unique_ptr<State> m_state;
};
