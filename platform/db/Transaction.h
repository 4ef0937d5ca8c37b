#pragma once
// A transaction for the lifetime of the object: the outermost guard starts with
// BEGIN IMMEDIATE, so a writer waits for the write lock at once instead of failing with
// Busy half-way; nested guards are savepoints. Commit on request; the destructor rolls
// back what was not committed. Throws DbError (Busy after the connection's busy timeout).

class Connection;

/// What the outermost guard's work does to the database's pages, for its page cache.
enum class TransactionWork {
    /// Changes rows all over a table: a large cache holds the changed pages until the commit.
    Changes,
    /// Mostly appends rows: their pages are new and need no journal, so SQLite's default
    /// cache writes them out as it fills, and no memory is taken for a cache that is
    /// touched once.
    Appends
};

class Transaction
{
public:
    explicit Transaction(Connection& connection, TransactionWork work = TransactionWork::Changes);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void Commit();

private:
    Connection& m_connection;
    int m_level;
    bool m_open = true;
};
