#include "StatementTrace.h"

#include <sqlite3.h>

StatementTrace::StatementTrace(Connection& connection) : m_connection(connection)
{
    sqlite3_trace_v2(connection.Handle(), SQLITE_TRACE_STMT, &StatementTrace::Record, this);
}

StatementTrace::~StatementTrace()
{
    if (m_connection.Connected())
        sqlite3_trace_v2(m_connection.Handle(), 0, nullptr, nullptr);
}

int StatementTrace::Record(unsigned, void* self, void* statement, void* text)
{
    // A trigger's program starts with a comment naming it; it belongs to its statement.
    if (qstrncmp(static_cast<const char*>(text), "--", 2) == 0)
        return 0;
    static_cast<StatementTrace*>(self)->m_statements << QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt*>(statement)));
    return 0;
}
