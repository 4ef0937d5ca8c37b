/*
 * A producer thread runs Read, which fills batches with ReadBatch and queues them with Hand; the
 * walker takes them with TakeBatch and gives out single rows through Next. The mutex guards the
 * queue and the stop flag, and one condition variable wakes either side after a change. The
 * current batch and the position in it belong to the walker alone and need no lock.
 */
#include "platform/db/RowReadAhead.h"

#include "platform/db/Command.h"

#include <sqlite3.h>

#include <algorithm>
#include <tuple>
#include <utility>

namespace {
// Enough rows per batch that handing them over costs nothing beside reading them, and few
// enough batches ahead that the memory stays small however long the walk.
constexpr size_t kBatchRows = RowReadAhead::kCountableAhead;
constexpr size_t kBatchesAhead = 4;
}

RowReadAhead::RowReadAhead(const Connection& beside, const QString& sql, const QVariantMap& parameters, int firstColumn,
                           int keyColumn)
    : m_firstColumn(firstColumn), m_keyColumn(keyColumn)
{
    m_connection.OpenReadOnlyBeside(beside);
    m_query = std::make_unique<Command>(m_connection, sql);
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        m_query->Bind(it.key(), it.value());
    // Started last, since the thread uses the query and connection at once.
    m_thread = std::thread([this] { Read(); });
}

RowReadAhead::~RowReadAhead()
{
    {
        // Set under the lock, so that Hand cannot check the flag, miss the change and then sleep
        // through the notification.
        const std::lock_guard lock(m_mutex);
        m_stopped = true;
    }
    m_changed.notify_all();
    // A long first step (a sort) need not run to its end for nobody.
    sqlite3_interrupt(m_connection.Handle());
    // The thread steps the query, so it must end before the query goes, and the query before its
    // connection.
    m_thread.join();
    m_query.reset();
    m_connection.Close();
}

void RowReadAhead::Read()
{
    for (bool last = false; !last;) {
        Batch batch = ReadBatch();
        last = batch.Last;
        if (!Hand(std::move(batch)))
            return;
    }
}

RowReadAhead::Batch RowReadAhead::ReadBatch()
{
    Batch batch;
    batch.Ends.reserve(kBatchRows);
    try {
        while (batch.Ends.size() < kBatchRows) {
            if (!m_query->Step()) {
                // If the row count is a multiple of kBatchRows, this last batch is empty.
                batch.Last = true;
                break;
            }
            m_query->PackColumns(batch.Packed, m_firstColumn);
            batch.Ends.push_back(int(batch.Packed.size()));
            if (m_keyColumn >= 0)
                batch.Keys.push_back(m_query->ColumnValue(m_keyColumn));
        }
    } catch (...) {
        // An exception must not leave the thread. It travels with the batch, behind the rows
        // already packed there.
        batch.Error = std::current_exception();
        batch.Last = true;
    }
    return batch;
}

bool RowReadAhead::Hand(Batch batch)
{
    std::unique_lock lock(m_mutex);
    // A full queue holds the reader back here, which bounds the memory used.
    m_changed.wait(lock, [this] { return m_stopped || m_ready.size() < kBatchesAhead; });
    if (m_stopped)
        return false;
    m_ready.push_back(std::move(batch));
    m_changed.notify_all();
    return true;
}

void RowReadAhead::TakeBatch()
{
    std::unique_lock lock(m_mutex);
    // Called only while the current batch is not the last, so another one is sure to come.
    m_changed.wait(lock, [this] { return !m_ready.empty(); });
    m_current = std::move(m_ready.front());
    m_ready.pop_front();
    m_next = 0;
    m_changed.notify_all();
}

int RowReadAhead::RowsAhead(int limit)
{
    std::unique_lock lock(m_mutex);
    // A full batch in the queue holds as many rows as may be asked: this wait always ends.
    auto [rows, complete] = RowsInHand(limit);
    while (rows < limit && !complete) {
        m_changed.wait(lock);
        std::tie(rows, complete) = RowsInHand(limit);
    }
    return rows;
}

std::pair<int, bool> RowReadAhead::RowsInHand(int limit) const
{
    int rows = int(m_current.Ends.size() - m_next);
    bool complete = m_current.Last;
    // Stops at the limit, so complete may be false although the last batch is already queued.
    for (auto batch = m_ready.cbegin(); batch != m_ready.cend() && !complete && rows < limit; ++batch) {
        rows += int(batch->Ends.size());
        complete = batch->Last;
    }
    return {std::min(rows, limit), complete};
}

bool RowReadAhead::Next(QByteArray& packed, QVariant& key)
{
    // A loop, because the batch just taken may be empty.
    while (m_next == m_current.Ends.size()) {
        if (m_current.Last) {
            // The exchange makes the error come once; later calls return false.
            if (m_current.Error)
                std::rethrow_exception(std::exchange(m_current.Error, nullptr));
            return false;
        }
        TakeBatch();
    }
    // A row begins where the one before it ended: with Ends 17 and 26, the second row is the 9
    // bytes from 17 on.
    const int begin = m_next == 0 ? 0 : m_current.Ends[m_next - 1];
    packed.resize(0);
    packed.append(m_current.Packed.constData() + begin, m_current.Ends[m_next] - begin);
    if (m_keyColumn >= 0)
        key = std::move(m_current.Keys[m_next]);
    ++m_next;
    return true;
}
