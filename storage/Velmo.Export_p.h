#pragma once
// Inside the export: the file placement that the commit and the zip share, and the marking
// that runs beside the writing of a payment file.

#include "storage/DataModule.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace VelmoExportParts {

/// An empty file holds no payments (a reserved temporary name); anything else is kept.
bool HoldsData(const QString& path);
/// Renames without ever replacing what is at To; false (errno EEXIST) when To exists, or
/// when the rename fails.
bool RenameNoReplace(const QString& from, const QString& to);

} // namespace VelmoExportParts

/// Marks the bookings already written while the writer goes on, on a thread of its own,
/// inside the export's transaction on Connection, which nobody else uses meanwhile. The
/// pages it changes stay in memory, as the file cannot be written while the rows are still
/// read; so it marks only while they fit the connection's cache size and leaves the rest
/// to the caller. A run that may mark most open bookings drops ix_offene_buchungen first,
/// which the caller builds again after the last marking.
class TMarkingAlongside
{
public:
    TMarkingAlongside(Connection& connection, TBookingMarking& marking);
    /// Stops after the IDs under way; what is not marked stays open with the transaction.
    ~TMarkingAlongside();
    TMarkingAlongside(const TMarkingAlongside&) = delete;
    TMarkingAlongside& operator=(const TMarkingAlongside&) = delete;

    void Hand(TDatasetIDList ids);
    /// Waits until the IDs handed over are marked; returns those left to the caller.
    /// Rethrows the marking's error (DbError).
    TDatasetIDList Finish();
    /// The statement that builds the dropped index again; "" when it was not dropped.
    const QString& IndexToRebuild() const { return m_rebuildIndex; }

private:
    void Work();
    /// Whether the pages kept so far are still within the cache size.
    bool CacheHasRoom() const;
    /// Sets How (m_ending: after the batches handed over; m_stopped: after the one under
    /// way), waits for the worker and lets the connection write changed pages again.
    void EndWork(bool& how);

    Connection& m_connection;
    TBookingMarking& m_marking;
    qint64 m_cacheLimit = 0;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<TDatasetIDList> m_batches;
    bool m_ending = false;
    bool m_stopped = false;
    // The worker's: IDs not marked, and the error that ended the marking.
    TDatasetIDList m_left;
    std::exception_ptr m_error;
    QString m_rebuildIndex;

    std::thread m_thread;
};
