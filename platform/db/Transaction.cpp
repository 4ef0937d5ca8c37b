#include "platform/db/Transaction.h"

#include "platform/db/Connection.h"

#include <QString>

namespace {
// Marking an export's bookings or importing a file changes most pages of the bookings table
// in one transaction: with SQLite's default 2 MB cache they spill to the file before the
// commit, each spill syncing the journal. Outside a transaction the default keeps a window
// that has read every booking small.
const QString BeginWithLargeCache = QStringLiteral("BEGIN IMMEDIATE; PRAGMA cache_size=-32768");
const QString DefaultCache = QStringLiteral("; PRAGMA cache_size=-2000");

QString SavepointName(int level)
{
    return QStringLiteral("velmo_%1").arg(level);
}
}

Transaction::Transaction(Connection& connection)
    : m_connection(connection), m_level(connection.TransactionDepth())
{
    m_connection.ExecuteScript(m_level == 0 ? BeginWithLargeCache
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
            ? QStringLiteral("ROLLBACK") + DefaultCache
            : QStringLiteral("ROLLBACK TO %1; RELEASE %1").arg(SavepointName(m_level)));
    } catch (...) {
        // A failed rollback leaves SQLite's own automatic rollback; a destructor must not throw.
    }
}

void Transaction::Commit()
{
    m_connection.ExecuteScript(m_level == 0 ? QStringLiteral("COMMIT") + DefaultCache
                                            : QStringLiteral("RELEASE ") + SavepointName(m_level));
    m_open = false;
    --m_connection.m_transactionDepth;
}
