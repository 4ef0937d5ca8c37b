#include "platform/db/Transaction.h"

#include "platform/db/Connection.h"

#include <QString>

namespace {
QString SavepointName(int level)
{
    return QStringLiteral("velmo_%1").arg(level);
}
}

Transaction::Transaction(Connection& connection)
    : m_connection(connection), m_level(connection.TransactionDepth())
{
    m_connection.ExecuteScript(m_level == 0 ? QStringLiteral("BEGIN IMMEDIATE")
                                            : QStringLiteral("SAVEPOINT ") + SavepointName(m_level));
    ++m_connection.m_transactionDepth;
}

Transaction::~Transaction()
{
    if (!m_open || !m_connection.Connected())
        return;
    --m_connection.m_transactionDepth;
    try {
        m_connection.ExecuteScript(m_level == 0
            ? QStringLiteral("ROLLBACK")
            : QStringLiteral("ROLLBACK TO %1; RELEASE %1").arg(SavepointName(m_level)));
    } catch (...) {
        // A failed rollback leaves SQLite's own automatic rollback; a destructor must not throw.
    }
}

void Transaction::Commit()
{
    m_connection.ExecuteScript(m_level == 0 ? QStringLiteral("COMMIT")
                                            : QStringLiteral("RELEASE ") + SavepointName(m_level));
    m_open = false;
    --m_connection.m_transactionDepth;
}
