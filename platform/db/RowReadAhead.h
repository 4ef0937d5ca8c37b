#pragma once
// The rows of a query read ahead of the one who walks them: a thread of its own steps the
// statement on a read-only connection of its own and packs the rows (PackedRow.h) in
// batches, while the walker is still at work on the rows before. It reads the file as last
// committed, under a read lock of its own that lasts until the last row is read or the
// reader is destroyed. Made, walked and destroyed by one thread; throws DbError.

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/db/Connection.h"

class Command;

class RowReadAhead
{
public:
    /// Opens the file of Beside for reading and starts reading Sql's rows with Parameters
    /// bound: each row's values from column FirstColumn on, and KeyColumn's value as its key
    /// (none when negative). Fails here when the file cannot be opened or Sql not prepared.
    RowReadAhead(const Connection& beside, const QString& sql, const QVariantMap& parameters, int firstColumn,
                 int keyColumn);
    /// Stops the reading, waits for its thread and lets go of the lock.
    ~RowReadAhead();
    RowReadAhead(const RowReadAhead&) = delete;
    RowReadAhead& operator=(const RowReadAhead&) = delete;

    /// The next row's values into Packed, in place of what it held, and its key into Key;
    /// false after the last row. The error that ended the reading is thrown where it came:
    /// after the rows read before it.
    bool Next(QByteArray& packed, QVariant& key);
    /// How many rows Next has still to give, up to Limit (at most kCountableAhead); waits for
    /// them to be read. An error ahead ends the count where it came.
    int RowsAhead(int limit);
    /// Read ahead whatever the walker does: every batch but the last is this long.
    static constexpr int kCountableAhead = 512;

private:
    struct Batch
    {
        QByteArray Packed;
        /// Where each row's values end in Packed.
        std::vector<int> Ends;
        std::vector<QVariant> Keys;
        /// No batch follows: the rows ended, or Error did.
        bool Last = false;
        std::exception_ptr Error;
    };

    void Read();
    Batch ReadBatch();
    /// Puts Batch in the queue once there is room; false when the reading was stopped.
    bool Hand(Batch batch);
    void TakeBatch();
    /// The rows of the batches in hand, up to Limit, and whether they reach the last row.
    std::pair<int, bool> RowsInHand(int limit) const;

    Connection m_connection;
    std::unique_ptr<Command> m_query;
    const int m_firstColumn;
    const int m_keyColumn;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Batch> m_ready;
    bool m_stopped = false;

    // The walker's side.
    Batch m_current;
    size_t m_next = 0;

    std::thread m_thread;
};
