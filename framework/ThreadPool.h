#pragma once
// Background work for the whole process: a queue of work items and worker threads that
// start on demand (freely up to a minimum, beyond it only while the processor load is
// low) and end after a while without work. Completion methods run on the main thread.
// Pools live on the main thread: create, use and destroy them there. A thread that does
// not stop within the hard-terminate limit is abandoned, never killed; the pool's state
// is shared with its threads, so an abandoned thread never touches a freed pool.

#include "platform/thread/Thread.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

/// A piece of work for the pool. Long-running work polls its own terminate and pause state.
class IWorkItem
{
public:
    virtual ~IWorkItem() = default;
    /// Runs on the main thread after DoWork; empty for none.
    virtual std::function<void()> GetOnWorkDone() const = 0;
    virtual int GetTag() const = 0;
    virtual int GetGroupTag() const = 0;
    virtual void DoWork() = 0;
    virtual void Terminate() = 0;
    virtual void SetPause(bool value) = 0;
};

/// Tells whether an item is of a class or one of its descendants; empty matches all.
using TWorkItemClass = std::function<bool(const IWorkItem&)>;

template <class T>
TWorkItemClass WorkItemClassOf()
{
    return [](const IWorkItem& item) { return dynamic_cast<const T*>(&item) != nullptr; };
}

class TBasicWorkItem : public IWorkItem
{
public:
    std::function<void()> GetOnWorkDone() const override { return fOnWorkDone; }
    int GetTag() const override { return fTag; }
    int GetGroupTag() const override { return fGroupTag; }
    void Terminate() override { fTerminated = true; }
    void SetPause(bool value) override { fPaused = value; }

    void SetTag(int value) { fTag = value; }
    void SetGroupTag(int value) { fGroupTag = value; }
    bool Terminated() const { return fTerminated; }
    bool Paused() const { return fPaused; }
    /// A handler here also becomes the completion method, called with the item as sender.
    void SetOnTerminate(std::function<void(TBasicWorkItem& sender)> handler);

protected:
    std::function<void()> fOnWorkDone;
    std::atomic<bool> fPaused{false};
    std::atomic<bool> fTerminated{false};

private:
    std::function<void(TBasicWorkItem&)> fOnTerminate;
    std::atomic<int> fTag{0};
    std::atomic<int> fGroupTag{0};
};

/// The queue of waiting items; every operation takes the queue's own lock.
class TWorkItemsQueue
{
public:
    void Add(std::shared_ptr<IWorkItem> item);
    std::shared_ptr<IWorkItem> DequeueFirst();
    std::shared_ptr<IWorkItem> DequeueLast();
    /// Takes the next item and hands it to Taker while the lock is still held.
    bool DequeueInto(bool fromEnd, const std::function<void(std::shared_ptr<IWorkItem>)>& taker);
    int Clear();
    /// Removes the items matching every given filter (0 or empty matches all).
    int RemoveItemsWithTag(int tag, int groupTag, const TWorkItemClass& itemClass);
    int Count() const;
    bool Empty() const { return Count() == 0; }

    /// Waits up to TimeoutMs for an item or a wake-up.
    void WaitForItem(int timeoutMs);
    void WakeAll();

private:
    std::shared_ptr<IWorkItem> TakeLocked(bool fromEnd);

    mutable std::mutex m_mutex;
    std::condition_variable m_newItem;
    std::deque<std::shared_ptr<IWorkItem>> m_list;
    quint64 m_wakeUps = 0;
};

bool WorkItemMatches(const IWorkItem& item, int tag, int groupTag, const TWorkItemClass& itemClass);

struct TThreadPoolState;
class TCustomThreadPool;

class TQevThread : public TThread
{
public:
    bool IsFinished() const { return Finished(); }
    bool Paused() const { return fPaused; }
    virtual void SetPaused(bool value) { fPaused = value; }
    /// Joins the thread to a pool's shared state; done by the pool's Add.
    void SetThreadPool(std::shared_ptr<TThreadPoolState> state);

protected:
    void DoTerminate() override;
    /// Reports the end to the pool.
    virtual void NotifyPool();
    /// Waits in 100 ms steps while paused and not terminated.
    void WaitWhilePaused();

    std::shared_ptr<TThreadPoolState> fThreadPool;
    std::atomic<bool> fPaused{false};
};

/// A list of threads with limits, pause, priority and termination; it does not own them.
class TCustomThreadPool
{
public:
    TCustomThreadPool();
    virtual ~TCustomThreadPool();
    TCustomThreadPool(const TCustomThreadPool&) = delete;
    TCustomThreadPool& operator=(const TCustomThreadPool&) = delete;

    virtual void Add(const std::shared_ptr<TQevThread>& thread);
    virtual void TerminateThreads(bool force);

    int Count() const;
    std::shared_ptr<TQevThread> GetItem(int index) const;
    bool ThreadExists(const TQevThread* thread) const;

    int MaxRunningThreads() const;
    void SetMaxRunningThreads(int value);
    bool Paused() const;
    void SetPaused(bool value);
    TThreadPriority Priority() const;
    void SetPriority(TThreadPriority value);
    int MaxTimeUntilHardTerminate() const;
    void SetMaxTimeUntilHardTerminate(int milliseconds);

    /// Both run on the main thread.
    std::function<void(TQevThread& thread)> OnThreadTerminated;
    std::function<void(TCustomThreadPool& sender)> OnAllThreadsTerminated;

protected:
    friend struct TThreadPoolState;
    /// Called on the ending thread, with the lock held.
    virtual void ThreadFinished(TQevThread& thread);
    /// Gives up the pool's threads for good; destructors call it first.
    void DetachState();

    std::shared_ptr<TThreadPoolState> fState;

private:
    void WaitForThreadOrAbandon(const std::shared_ptr<TQevThread>& thread);
    std::shared_ptr<TQevThread> FirstThread() const;
};

class TWorkerThreadPool;
using TNewThreadEvent = std::function<void(TWorkerThreadPool& pool, TQevThread& thread)>;

class TWorkerThreadPool : public TCustomThreadPool
{
public:
    /// There is no COM here; the flag is kept for callers written against it.
    explicit TWorkerThreadPool(bool initializeCOM = false);
    ~TWorkerThreadPool() override;

    /// Queues the item; while a TerminateWorkItems pass runs it waits for the pass's end.
    /// Refused only while the pool shuts down. Raises EOSError when no worker could be
    /// made and the pool has none.
    void AddWorkItem(std::shared_ptr<IWorkItem> item);
    int QueueLength() const;
    /// Items queued or running.
    bool WorkActive() const;
    /// Removes matching queued items and terminates matching running ones; the count of both.
    int TerminateWorkItems(int onlyForTag = 0, int onlyForTagGroup = 0,
                           const TWorkItemClass& onlyForClass = {});
    void TerminateThreads(bool force) override;

    int MinWorkerThreads() const;
    void SetMinWorkerThreads(int value);
    int MaxCpuUsage() const;
    void SetMaxCpuUsage(int percent);
    int MaxIdleTime() const;
    void SetMaxIdleTime(int milliseconds);
    bool UseLIFO() const;
    void SetUseLIFO(bool value);

    /// Runs on the new worker itself.
    TNewThreadEvent OnNewThread;
    /// Runs on the main thread when the last item is done; one call pending at a time.
    std::function<void(TWorkerThreadPool& sender)> OnAllWorkItemsDone;

    /// The system's processor load in percent, at least 0.
    static int GetCPUUsage();

protected:
    void ThreadFinished(TQevThread& thread) override;

private:
    friend class TWorkerThread;
    void AddWorkerThreadIfNeeded();
    void ThreadStarted(TQevThread& thread);
    void RaiseAllWorkItemsDone();
    void WorkItemDone();
    void QueueHeldItems();
    int TerminateRunningItems(int tag, int groupTag, const TWorkItemClass& itemClass);
};

/// Where processor count and load come from; tests install their own.
class IProcessorInfo
{
public:
    virtual ~IProcessorInfo() = default;
    virtual int ProcessorCount() const = 0;
    /// Percent, at least 0.
    virtual int CpuUsage() = 0;
};

/// Installs processor information process-wide for its lifetime.
class ProcessorInfoGuard
{
public:
    explicit ProcessorInfoGuard(IProcessorInfo& info);
    ~ProcessorInfoGuard();
    ProcessorInfoGuard(const ProcessorInfoGuard&) = delete;
    ProcessorInfoGuard& operator=(const ProcessorInfoGuard&) = delete;

private:
    IProcessorInfo* m_previous;
};

int GetProcessorCount();

/// Idle (idle + iowait) and total time of all processors, in clock ticks.
struct TCpuTimes
{
    quint64 Idle = 0;
    quint64 Total = 0;
};

/// The aggregate "cpu" line of /proc/stat; nothing when it is missing or malformed.
std::optional<TCpuTimes> ParseCpuTimes(const QByteArray& procStat);
/// Load in percent between two samples, rounded; 100 when no time passed.
int CpuLoadBetween(const TCpuTimes& before, const TCpuTimes& after);

/// The load from a /proc/stat file, measured at most every 200 ms; 0 when it cannot be
/// read. The first measurement compares with the start of the system.
class TCpuLoadMeter
{
public:
    explicit TCpuLoadMeter(QString statFile = QStringLiteral("/proc/stat"));
    int CpuUsage();

private:
    std::mutex m_mutex;
    QString m_statFile;
    std::optional<quint64> m_lastTick;
    TCpuTimes m_lastTimes;
    int m_lastLoad = 0;
};

/// The process-wide pool: processors x 4 workers at any load, twice that below the load
/// limit. Made by the framework's start and freed at its end; made on first use otherwise.
TWorkerThreadPool& ProcessThreadPool();
void CreateProcessThreadPool();
void FreeProcessThreadPool();
