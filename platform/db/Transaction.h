#pragma once
// A transaction for the lifetime of the object: the outermost guard starts with
// BEGIN IMMEDIATE, so a writer waits for the write lock at once instead of failing with
// Busy half-way; nested guards are savepoints. Commit on request; the destructor rolls
// back what was not committed. Throws DbError (Busy after the connection's busy timeout).

class Connection;

class Transaction
{
public:
    explicit Transaction(Connection& connection);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void Commit();

private:
    Connection& m_connection;
    int m_level;
    bool m_open = true;
};
