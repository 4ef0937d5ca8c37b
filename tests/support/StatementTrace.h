#pragma once
// The statements a database connection runs, for tests that must show what a step reads
// or writes (and what it does not).

#include "platform/db/Connection.h"

#include <QStringList>

/// Records the statements a connection runs while the object lives.
class StatementTrace
{
public:
    explicit StatementTrace(Connection& connection);
    ~StatementTrace();
    const QStringList& Statements() const { return m_statements; }

private:
    static int Record(unsigned type, void* self, void* statement, void* text);
    Connection& m_connection;
    QStringList m_statements;
};
