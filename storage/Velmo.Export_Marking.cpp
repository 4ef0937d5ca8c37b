#include "storage/Velmo.Export_p.h"

#include "platform/db/Command.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"

#include <sqlite3.h>

TMarkingAlongside::TMarkingAlongside(Connection& connection, TBookingMarking& marking)
    : m_connection(connection), m_marking(marking)
{
    // The cache size is negative in KiB.
    const qint64 cacheSize = Command(connection, QStringLiteral("PRAGMA cache_size")).QuerySingleValue().toLongLong();
    m_cacheLimit = cacheSize < 0 ? -cacheSize * 1024 : cacheSize * 4096;
    // A full cache would otherwise write changed pages to the file, which needs the file to
    // itself while the rows are still read: the marking would fail.
    connection.ExecuteScript(QStringLiteral("PRAGMA cache_spill=OFF"));
    m_thread = std::thread([this] { Work(); });
}

TMarkingAlongside::~TMarkingAlongside()
{
    EndWork(m_stopped);
}

void TMarkingAlongside::EndWork(bool& how)
{
    if (!m_thread.joinable())
        return;
    {
        const std::lock_guard lock(m_mutex);
        how = true;
    }
    m_changed.notify_all();
    m_thread.join();
    // Also on the way out of a failed export, so it cannot throw; it only sets a flag.
    sqlite3_exec(m_connection.Handle(), "PRAGMA cache_spill=ON", nullptr, nullptr, nullptr);
}

void TMarkingAlongside::Hand(TDatasetIDList ids)
{
    {
        const std::lock_guard lock(m_mutex);
        m_batches.push_back(std::move(ids));
    }
    m_changed.notify_all();
}

TDatasetIDList TMarkingAlongside::Finish()
{
    EndWork(m_ending);
    if (m_error)
        std::rethrow_exception(m_error);
    return m_left;
}

void TMarkingAlongside::Work()
{
    bool marking = true;
    bool indexWeighed = false;
    for (;;) {
        TDatasetIDList batch;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stopped || m_ending || !m_batches.empty(); });
            if (m_stopped || m_batches.empty())
                return;
            batch = std::move(m_batches.front());
            m_batches.pop_front();
        }
        if (!marking) {
            m_left += batch;
            continue;
        }
        try {
            if (!indexWeighed) {
                m_rebuildIndex = TBookingMarking::DropOpenIndexForAccountOf(m_connection, batch.constFirst());
                indexWeighed = true;
            }
            m_marking.Mark(batch);
        } catch (const DbError& error) {
            if (error.Kind() != DbErrorKind::Corrupt) {
                m_error = std::current_exception();
                return;
            }
            // An index out of order: the caller's marking rebuilds it and marks these again.
            m_left += batch;
            marking = false;
            continue;
        } catch (...) {
            m_error = std::current_exception();
            return;
        }
        marking = CacheHasRoom();
    }
}

bool TMarkingAlongside::CacheHasRoom() const
{
    int used = 0;
    int highest = 0;
    sqlite3_db_status(m_connection.Handle(), SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0);
    return used < m_cacheLimit;
}
