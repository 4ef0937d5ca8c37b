#include "platform/db/Transaction.h"

#include "platform/db/Connection.h"
#include "platform/db/Connection_p.h"

#include <QString>

#include <sqlite3.h>

namespace {
// Marking an export's bookings changes most pages of the bookings table in one transaction:
// with SQLite's default 2 MB cache they spill to the file before the commit, each spill
// syncing the journal. Appended rows fill new pages, which spill without a journal; there a
// large cache only costs the first touch of its memory. Outside a transaction the default
// keeps a window that has read every booking small.
const QString BeginWithLargeCache = QStringLiteral("BEGIN IMMEDIATE; PRAGMA cache_size=-32768");
const QString DefaultCacheSize = QStringLiteral("PRAGMA cache_size=-2000");
const QString DefaultCache = QStringLiteral("; ") + DefaultCacheSize;
const QString Begin = QStringLiteral("BEGIN IMMEDIATE");

QString SavepointName(int level)
{
    return QStringLiteral("velmo_%1").arg(level);
}
}

Transaction::Transaction(Connection& connection, TransactionWork work)
    : m_connection(connection), m_level(connection.TransactionDepth())
{
    const QString& begin = work == TransactionWork::Changes ? BeginWithLargeCache : Begin;
    if (m_level == 0) {
        m_connection.m_changesBeforeTransaction = sqlite3_total_changes64(m_connection.Handle());
        ConnectionParts::TransactionBegins(m_connection);
    }
    m_connection.ExecuteScript(m_level == 0 ? begin : QStringLiteral("SAVEPOINT ") + SavepointName(m_level));
    ++m_connection.m_transactionDepth;
}

Transaction::~Transaction()
{
    if (!m_open || !m_connection.Connected())
        return;
    --m_connection.m_transactionDepth;
    // SQLite may have rolled the transaction back by itself already; the cache goes back anyway.
    const bool ended = sqlite3_get_autocommit(m_connection.Handle()) != 0;
    try {
        if (m_level == 0)
            m_connection.ExecuteScript(ended ? DefaultCacheSize : QStringLiteral("ROLLBACK") + DefaultCache);
        else if (!ended)
            m_connection.ExecuteScript(QStringLiteral("ROLLBACK TO %1; RELEASE %1").arg(SavepointName(m_level)));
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
