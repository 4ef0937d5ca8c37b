/*
 * Runs queued work items on worker threads started on demand, and pauses, ends or abandons those
 * threads. AddWorkItem counts and queues an item and may start a worker; the worker loops in
 * Execute, taking an item, perhaps starting a further worker, running the item and settling the
 * count. Pool and threads share one TThreadPoolState, and events for the main thread are queued
 * with that state, which looks the pool up again when they run. Shutdown marks the threads
 * terminated, drops queued items, waits for the threads and finally detaches the state, leaving
 * null pool pointers behind.
 */
#include "framework/ThreadPool.h"

#include "framework/Qev.Debug.h"
#include "framework/ThreadPool_p.h"

#include "platform/clock/Clock.h"
#include "platform/mainthread/MainThread.h"
#include "platform/rtl/Exception.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

// Everything the pool's threads share with it. Threads hold it, so a thread that outlives
// its pool (abandoned) only ever finds a detached state here.
struct TThreadPoolState
{
    // Recursive, because methods that hold it call others that take it again, such as
    // ThreadFinished, AddWorkerThreadIfNeeded and then Add.
    std::recursive_mutex lock;
    std::vector<std::shared_ptr<TQevThread>> threads;
    TCustomThreadPool* owner = nullptr;
    // Null for a plain pool and after DetachState, so workers check it under the lock before each
    // use.
    TWorkerThreadPool* workerPool = nullptr;
    int maxRunningThreads = 0;
    bool paused = false;
    TThreadPriority priority = TThreadPriority::tpNormal;
    int maxTimeUntilHardTerminate = 3000;
    // While set, AddWorkerThreadIfNeeded starts no worker.
    bool terminated = false;

    TWorkItemsQueue queue;
    // Items queued, held or running. Atomic because WorkActive reads it without the lock.
    std::atomic<int> workItemsCount{0};
    std::atomic<bool> allDonePending{false};
    // TerminateWorkItems holds the lock for its whole pass, so AddWorkItem can see this set only
    // when called from within the pass on the same thread.
    bool isTerminating = false;
    bool shuttingDown = false;
    std::vector<std::shared_ptr<IWorkItem>> heldItems;
    std::atomic<int> maxIdleTime{60000};
    int maxCpuUsage = 80;
    int minWorkerThreads = 1;
    std::atomic<bool> useLIFO{false};
    quint64 lastCheckAddNewWorkerThread = 0;

    int IndexOf(const TQevThread* thread) const
    {
        for (std::size_t i = 0; i < threads.size(); ++i)
            if (threads[i].get() == thread)
                return static_cast<int>(i);
        return -1;
    }

    /// With the lock held.
    void RemoveThread(const TQevThread* thread)
    {
        // The thread may be gone from the list already, for instance after being abandoned; a
        // second removal does nothing.
        const int index = IndexOf(thread);
        if (index < 0)
            return;
        threads.erase(threads.begin() + index);
        if (!threads.empty())
            return;
        terminated = false;
        if (owner && owner->OnAllThreadsTerminated)
            Queue([state = Self()] { state->CallOnAllThreadsTerminated(); });
    }

    // Runs on the ending thread. The queued event holds a shared pointer to the thread, which
    // keeps it alive until the handler has seen it.
    void ThreadEnded(TQevThread& thread)
    {
        std::lock_guard guard(lock);
        if (owner && owner->OnThreadTerminated) {
            auto ended = std::static_pointer_cast<TQevThread>(thread.shared_from_this());
            Queue([state = Self(), ended] { state->CallOnThreadTerminated(*ended); });
        }
        if (owner)
            owner->ThreadFinished(thread);
        else
            RemoveThread(&thread);
    }

    // Pool and handler are looked up again here, since either may have gone between queueing and
    // running.
    void CallOnThreadTerminated(TQevThread& thread)
    {
        TCustomThreadPool* pool = Owner();
        if (pool && pool->OnThreadTerminated)
            pool->OnThreadTerminated(thread);
    }

    void CallOnAllThreadsTerminated()
    {
        TCustomThreadPool* pool = Owner();
        if (pool && pool->OnAllThreadsTerminated)
            pool->OnAllThreadsTerminated(*pool);
    }

    TCustomThreadPool* Owner()
    {
        std::lock_guard guard(lock);
        return owner;
    }

    std::shared_ptr<TThreadPoolState> Self();
    // Weak, because a state that held itself strongly would never be freed.
    std::weak_ptr<TThreadPoolState> self;
};

std::shared_ptr<TThreadPoolState> TThreadPoolState::Self()
{
    return self.lock();
}

namespace {

using namespace std::chrono_literals;

void PauseBriefly(std::chrono::milliseconds duration)
{
    std::this_thread::sleep_for(duration);
}

/// Termination goes on whatever a pending call does.
void ProcessMainThreadCalls()
{
    // A worker waiting in Synchronize needs the main thread to run its call; without this a main
    // thread that waits for the worker would hold it up.
    if (!IsMainThread())
        return;
    try {
        CheckSynchronize();
    } catch (...) {
    }
}

}

using ThreadPoolParts::TickWithin;

// ---------------------------------------------------------------- threads

void TQevThread::SetThreadPool(std::shared_ptr<TThreadPoolState> state)
{
    fThreadPool = std::move(state);
}

void TQevThread::DoTerminate()
{
    TThread::DoTerminate();
    NotifyPool();
}

void TQevThread::NotifyPool()
{
    if (fThreadPool)
        fThreadPool->ThreadEnded(*this);
}

void TQevThread::WaitWhilePaused()
{
    while (fPaused && !Terminated())
        PauseBriefly(100ms);
}

// Publishes the item in hand under m_itemMutex, so that pause and terminate requests from other
// threads reach it.
class TWorkerThread final : public TQevThread
{
public:
    void SetPaused(bool value) override
    {
        TQevThread::SetPaused(value);
        std::lock_guard lock(m_itemMutex);
        if (fWorkItem)
            fWorkItem->SetPause(value);
    }

    // Match and termination share one lock, so the item tested is the item terminated.
    bool TerminateItemIf(int tag, int groupTag, const TWorkItemClass& itemClass)
    {
        std::lock_guard lock(m_itemMutex);
        if (!fWorkItem || !WorkItemMatches(*fWorkItem, tag, groupTag, itemClass))
            return false;
        fWorkItem->Terminate();
        return true;
    }

protected:
    void Execute() override;

    void TerminatedSet() override
    {
        {
            std::lock_guard lock(m_itemMutex);
            if (fWorkItem)
                fWorkItem->Terminate();
        }
        // The item mutex is released before this call. GetNextWorkItem takes the queue's lock
        // first and the item mutex inside it, so the opposite order here could deadlock.
        if (fThreadPool)
            fThreadPool->queue.WakeAll();
    }

private:
    std::shared_ptr<IWorkItem> GetNextWorkItem();
    bool RunWorkItem(std::shared_ptr<IWorkItem> item);
    void StartAnotherWorkerIfNeeded();

    std::mutex m_itemMutex;
    std::shared_ptr<IWorkItem> fWorkItem;
};

void TWorkerThread::Execute()
{
    // A thread terminated before it got going skips the new-thread event and the loop.
    if (!Terminated()) {
        std::lock_guard lock(fThreadPool->lock);
        if (fThreadPool->workerPool)
            fThreadPool->workerPool->ThreadStarted(*this);
    }
    while (!Terminated()) {
        WaitWhilePaused();
        CheckSuspended();
        if (Terminated())
            break;
        auto item = GetNextWorkItem();
        if (!item)
            break;
        // This worker is about to be busy, so each item taken is also a chance to bring in one
        // more worker for the rest of the queue.
        StartAnotherWorkerIfNeeded();
        // A failed item ends its worker; ThreadFinished may then start a replacement if items
        // still wait.
        if (!RunWorkItem(std::move(item)))
            break;
    }
}

std::shared_ptr<IWorkItem> TWorkerThread::GetNextWorkItem()
{
    TThreadPoolState& state = *fThreadPool;
    // Taken anew for each call, so idle time counts from the end of the previous item.
    const quint64 idleSince = Clock::TickCount();
    for (;;) {
        std::shared_ptr<IWorkItem> item;
        // fWorkItem is set while the queue is still locked. TerminateWorkItems searches the queue
        // first and the workers second, so an item on its way between the two is found in one of
        // them.
        state.queue.DequeueInto(state.useLIFO, [&](std::shared_ptr<IWorkItem> taken) {
            std::lock_guard lock(m_itemMutex);
            fWorkItem = taken;
            item = std::move(taken);
        });
        // An item already taken is returned even if the thread was terminated meanwhile, so that
        // RunWorkItem settles its count.
        if (item || Terminated())
            return item;
        if (!TickWithin(idleSince, Clock::TickCount(), static_cast<quint64>(state.maxIdleTime) + 1)) {
            // Marks the thread as terminated, so that SetMaxRunningThreads no longer counts it as
            // running.
            Terminate();
            return {};
        }
        // The short wait lets the idle limit be checked regularly: with 60000 ms, an undisturbed
        // worker goes round about 120 times before it ends.
        state.queue.WaitForItem(500);
    }
}

void TWorkerThread::StartAnotherWorkerIfNeeded()
{
    std::lock_guard lock(fThreadPool->lock);
    if (!fThreadPool->workerPool)
        return;
    try {
        fThreadPool->workerPool->AddWorkerThreadIfNeeded();
    } catch (const Exception&) {
        // This worker is there, so the work goes on without another.
    }
}

// Returns false when the item threw. The exception stops here, so the count below is settled for
// failed items too.
bool TWorkerThread::RunWorkItem(std::shared_ptr<IWorkItem> item)
{
    bool succeeded = true;
    try {
        item->DoWork();
        // Fetched after DoWork, so a completion method set during the work still counts. An
        // abandoned thread skips it.
        if (auto workDone = item->GetOnWorkDone(); workDone && !Abandoned())
            Synchronize(workDone);
    } catch (...) {
        TDebug::Log(QStringLiteral("Work item failed: ") + CurrentExceptionText());
        succeeded = false;
    }
    {
        std::lock_guard lock(m_itemMutex);
        fWorkItem.reset();
    }
    // Drops the worker's last reference before the pool lock is taken, so an item destroyed here
    // does not run its destructor under that lock.
    item.reset();
    std::lock_guard lock(fThreadPool->lock);
    if (fThreadPool->workerPool)
        fThreadPool->workerPool->WorkItemDone();
    else
        --fThreadPool->workItemsCount;
    return succeeded;
}

// ---------------------------------------------------------------- custom pool

TCustomThreadPool::TCustomThreadPool() : fState(std::make_shared<TThreadPoolState>())
{
    fState->self = fState;
    fState->owner = this;
    // For 4 processors this gives 14 threads, for 8 it gives 26.
    fState->maxRunningThreads = GetProcessorCount() * 3 + 2;
}

TCustomThreadPool::~TCustomThreadPool()
{
    // A worker pool has already detached the state in its own destructor, so this part runs for
    // plain pools.
    if (fState->Owner()) {
        TCustomThreadPool::TerminateThreads(true);
        DetachState();
    }
}

// The threads keep the state alive through their own pointers; from here on they find no pool in
// it.
void TCustomThreadPool::DetachState()
{
    std::lock_guard lock(fState->lock);
    fState->owner = nullptr;
    fState->workerPool = nullptr;
    fState->shuttingDown = true;
    for (const auto& thread : fState->threads)
        thread->Abandon();
    fState->threads.clear();
}

void TCustomThreadPool::Add(const std::shared_ptr<TQevThread>& thread)
{
    std::lock_guard lock(fState->lock);
    fState->threads.push_back(thread);
    // Must precede the thread's start, because a worker's Execute uses the state without a null
    // check.
    thread->SetThreadPool(fState);
    thread->SetPriority(fState->priority);
    thread->SetPaused(fState->paused);
}

int TCustomThreadPool::Count() const
{
    std::lock_guard lock(fState->lock);
    return static_cast<int>(fState->threads.size());
}

std::shared_ptr<TQevThread> TCustomThreadPool::GetItem(int index) const
{
    std::lock_guard lock(fState->lock);
    if (index < 0 || index >= static_cast<int>(fState->threads.size()))
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return fState->threads[static_cast<std::size_t>(index)];
}

// Compares addresses without following the pointer, so it may be asked about a thread that no
// longer exists.
bool TCustomThreadPool::ThreadExists(const TQevThread* thread) const
{
    std::lock_guard lock(fState->lock);
    return fState->IndexOf(thread) >= 0;
}

std::shared_ptr<TQevThread> TCustomThreadPool::FirstThread() const
{
    std::lock_guard lock(fState->lock);
    return fState->threads.empty() ? nullptr : fState->threads.front();
}

void TCustomThreadPool::ThreadFinished(TQevThread& thread)
{
    std::lock_guard lock(fState->lock);
    fState->RemoveThread(&thread);
}

// Without force it only asks the threads to end and returns; with force it stays until the list is
// empty.
void TCustomThreadPool::TerminateThreads(bool force)
{
    {
        std::lock_guard lock(fState->lock);
        if (fState->threads.empty())
            return;
        fState->terminated = true;
        for (auto i = fState->threads.size(); i-- > 0;) {
            fState->threads[i]->Terminate();
            // A suspended thread cannot notice the termination, so it is resumed after the flag is
            // set.
            if (fState->threads[i]->Suspended())
                fState->threads[i]->Resume();
        }
    }
    if (!force)
        return;
    PauseBriefly(20ms);
    ProcessMainThreadCalls();
    // Each round takes the front thread off the list, whether it ended or was abandoned, so the
    // loop moves on.
    while (auto thread = FirstThread())
        WaitForThreadOrAbandon(thread);
    PauseBriefly(1ms);
    ProcessMainThreadCalls();
}

void TCustomThreadPool::WaitForThreadOrAbandon(const std::shared_ptr<TQevThread>& thread)
{
    thread->Terminate();
    if (thread->Suspended())
        thread->Resume();
    // The limit applies to each thread separately: three stuck threads at 3000 ms can hold the
    // caller for about 9 seconds.
    const quint64 start = Clock::TickCount();
    while (ThreadExists(thread.get())
           && TickWithin(start, Clock::TickCount(), static_cast<quint64>(MaxTimeUntilHardTerminate()))) {
        // The lock is not held while sleeping, because the ending thread needs it to leave the
        // list.
        PauseBriefly(5ms);
        ProcessMainThreadCalls();
    }
    // Looks once more under the lock, since the thread may have ended after the loop's last check.
    std::lock_guard lock(fState->lock);
    if (fState->IndexOf(thread.get()) < 0)
        return;
    TDebug::Log(QStringLiteral("Thread abandoned: it did not end within %1 ms").arg(MaxTimeUntilHardTerminate()));
    thread->Abandon();
    fState->RemoveThread(thread.get());
}

int TCustomThreadPool::MaxRunningThreads() const
{
    std::lock_guard lock(fState->lock);
    return fState->maxRunningThreads;
}

// Terminates threads above the limit or resumes suspended ones below it. With 2 running, 3
// suspended and a value of 4, two are resumed; with 5 running and a value of 3, the last two in
// the list are terminated, and a worker passes that on to its current item.
void TCustomThreadPool::SetMaxRunningThreads(int value)
{
    std::lock_guard lock(fState->lock);
    if (value == fState->maxRunningThreads)
        return;
    fState->maxRunningThreads = value;
    int running = 0;
    for (const auto& thread : fState->threads) {
        if (thread->Suspended() || thread->Terminated())
            continue;
        if (++running > value)
            thread->Terminate();
    }
    // The count above includes the threads just terminated, so it is cut back to the limit.
    running = std::min(running, value);
    for (const auto& thread : fState->threads) {
        if (running >= value)
            break;
        if (thread->Suspended() && !thread->Terminated()) {
            thread->Resume();
            ++running;
        }
    }
}

bool TCustomThreadPool::Paused() const
{
    std::lock_guard lock(fState->lock);
    return fState->paused;
}

// Add reads the flag under the same lock, so a thread joining at this moment gets the old value
// and the change, or the new value.
void TCustomThreadPool::SetPaused(bool value)
{
    std::lock_guard lock(fState->lock);
    for (const auto& thread : fState->threads)
        thread->SetPaused(value);
    fState->paused = value;
}

TThreadPriority TCustomThreadPool::Priority() const
{
    std::lock_guard lock(fState->lock);
    return fState->priority;
}

void TCustomThreadPool::SetPriority(TThreadPriority value)
{
    std::lock_guard lock(fState->lock);
    for (const auto& thread : fState->threads)
        thread->SetPriority(value);
    fState->priority = value;
}

int TCustomThreadPool::MaxTimeUntilHardTerminate() const
{
    std::lock_guard lock(fState->lock);
    return fState->maxTimeUntilHardTerminate;
}

void TCustomThreadPool::SetMaxTimeUntilHardTerminate(int milliseconds)
{
    std::lock_guard lock(fState->lock);
    fState->maxTimeUntilHardTerminate = milliseconds;
}

// ---------------------------------------------------------------- worker pool

TWorkerThreadPool::TWorkerThreadPool([[maybe_unused]] bool initializeCOM)
{
    fState->workerPool = this;
}

// Ends the threads here and not in the base destructor, because ending threads still call this
// class's ThreadFinished and use its members.
TWorkerThreadPool::~TWorkerThreadPool()
{
    TerminateThreads(true);
    DetachState();
}

void TWorkerThreadPool::AddWorkItem(std::shared_ptr<IWorkItem> item)
{
    {
        std::lock_guard lock(fState->lock);
        if (fState->shuttingDown) {
            TDebug::Log(QStringLiteral("Work item refused: the thread pool is shutting down"));
            return;
        }
        // Counted before it is queued, so WorkActive cannot miss an item that is already in the
        // queue.
        ++fState->workItemsCount;
        if (fState->isTerminating) {
            fState->heldItems.push_back(std::move(item));
            return;
        }
        fState->queue.Add(std::move(item));
    }
    AddWorkerThreadIfNeeded();
}

// Starts at most one worker per call. With a minimum of 4, a fourth worker starts at any load, a
// fifth needs the load below maxCpuUsage, and from the sixth on the 200 ms spacing applies as
// well.
void TWorkerThreadPool::AddWorkerThreadIfNeeded()
{
    TThreadPoolState& state = *fState;
    std::lock_guard lock(state.lock);
    const quint64 now = Clock::TickCount();
    const quint64 last = state.lastCheckAddNewWorkerThread;
    const int count = static_cast<int>(state.threads.size());
    if ((now < last || TickWithin(last, now, 200)) && count > state.minWorkerThreads)
        return;
    // Recorded even if no worker follows, so a refusal also delays the next try once the count is
    // above the minimum.
    state.lastCheckAddNewWorkerThread = now;
    if (count >= state.maxRunningThreads || state.queue.Empty() || state.terminated)
        return;
    // The load is read only when the minimum is reached. At a limit of 80, a load of 80 refuses
    // and 79 allows.
    if (count >= state.minWorkerThreads && GetCPUUsage() >= state.maxCpuUsage)
        return;
    auto worker = std::make_shared<TWorkerThread>();
    Add(worker);
    try {
        worker->Start();
    } catch (const EOSError&) {
        state.RemoveThread(worker.get());
        // With other workers left the queue still gets served, so the failure is raised only when
        // there are none.
        if (state.threads.empty())
            throw;
    }
}

// Execute calls this with the pool lock held, so the handler runs under it.
void TWorkerThreadPool::ThreadStarted(TQevThread& thread)
{
    if (OnNewThread)
        OnNewThread(*this, thread);
}

void TWorkerThreadPool::ThreadFinished(TQevThread& thread)
{
    std::lock_guard lock(fState->lock);
    if (!fState->queue.Empty()) {
        try {
            // Comes before the removal: a replacement started here keeps the list from running
            // empty, which would raise the all-terminated event.
            AddWorkerThreadIfNeeded();
        } catch (const Exception&) {
            // The queued items wait for the next start decision.
        }
    }
    TCustomThreadPool::ThreadFinished(thread);
}

void TWorkerThreadPool::WorkItemDone()
{
    if (--fState->workItemsCount == 0)
        RaiseAllWorkItemsDone();
}

void TWorkerThreadPool::RaiseAllWorkItemsDone()
{
    // The first caller sets the flag and queues the call; later ones return until that call has
    // begun.
    if (!OnAllWorkItemsDone || fState->allDonePending.exchange(true))
        return;
    Queue([state = fState] {
        // Cleared before the handler runs, so items that finish during the handler can queue a new
        // call.
        state->allDonePending = false;
        std::unique_lock lock(state->lock);
        TWorkerThreadPool* pool = state->workerPool;
        lock.unlock();
        if (pool && pool->OnAllWorkItemsDone)
            pool->OnAllWorkItemsDone(*pool);
        lock.lock();
        state->terminated = false;
    });
}

int TWorkerThreadPool::QueueLength() const
{
    return fState->queue.Count();
}

bool TWorkerThreadPool::WorkActive() const
{
    return fState->workItemsCount > 0;
}

int TWorkerThreadPool::TerminateWorkItems(int onlyForTag, int onlyForTagGroup,
                                          const TWorkItemClass& onlyForClass)
{
    std::lock_guard lock(fState->lock);
    if (fState->workItemsCount == 0)
        return 0;
    fState->isTerminating = true;
    const int removed = fState->queue.RemoveItemsWithTag(onlyForTag, onlyForTagGroup, onlyForClass);
    if (removed > 0) {
        fState->terminated = true;
        // Running items are still counted. With 5 counted and 3 removed, 2 remain, and the event
        // waits for the last of those to finish.
        if ((fState->workItemsCount -= removed) == 0)
            RaiseAllWorkItemsDone();
    }
    const int terminated = TerminateRunningItems(onlyForTag, onlyForTagGroup, onlyForClass);
    fState->isTerminating = false;
    fState->terminated = false;
    QueueHeldItems();
    return removed + terminated;
}

int TWorkerThreadPool::TerminateRunningItems(int tag, int groupTag, const TWorkItemClass& itemClass)
{
    int terminated = 0;
    for (const auto& thread : fState->threads) {
        // Add accepts any TQevThread, so the list may hold threads that are not workers.
        auto* worker = dynamic_cast<TWorkerThread*>(thread.get());
        if (!worker || !worker->TerminateItemIf(tag, groupTag, itemClass))
            continue;
        ++terminated;
        if (worker->Suspended())
            worker->Resume();
    }
    return terminated;
}

// Called with the lock held. The items were counted in AddWorkItem, so the count stays as it is.
void TWorkerThreadPool::QueueHeldItems()
{
    if (fState->heldItems.empty())
        return;
    for (auto& item : fState->heldItems)
        fState->queue.Add(std::move(item));
    fState->heldItems.clear();
    try {
        AddWorkerThreadIfNeeded();
    } catch (const Exception&) {
        // The items wait for the next start decision.
    }
}

// Order matters: new items are refused first, then the threads are marked so that they stop taking
// items, then queued and running items are terminated, and only then are the threads waited for.
void TWorkerThreadPool::TerminateThreads(bool force)
{
    {
        std::lock_guard lock(fState->lock);
        fState->shuttingDown = true;
    }
    TCustomThreadPool::TerminateThreads(false);
    TerminateWorkItems();
    fState->queue.WakeAll();
    TCustomThreadPool::TerminateThreads(force);
    {
        std::lock_guard lock(fState->lock);
        fState->queue.Clear();
        fState->heldItems.clear();
        // Items dropped with the queue will not report back, so the count is reset here and the
        // event raised for them.
        if (fState->workItemsCount.exchange(0) != 0)
            RaiseAllWorkItemsDone();
        fState->shuttingDown = false;
    }
    // Gives events queued above a chance to run while the pool exists; once a destructor has
    // detached the state they would find no pool.
    ProcessMainThreadCalls();
}

int TWorkerThreadPool::MinWorkerThreads() const
{
    std::lock_guard lock(fState->lock);
    return fState->minWorkerThreads;
}

void TWorkerThreadPool::SetMinWorkerThreads(int value)
{
    {
        std::lock_guard lock(fState->lock);
        fState->minWorkerThreads = value;
    }
    // The maximum is raised to the new minimum if it is lower; otherwise it stays.
    if (MaxRunningThreads() < value)
        SetMaxRunningThreads(value);
    AddWorkerThreadIfNeeded();
}

int TWorkerThreadPool::MaxCpuUsage() const
{
    std::lock_guard lock(fState->lock);
    return fState->maxCpuUsage;
}

void TWorkerThreadPool::SetMaxCpuUsage(int percent)
{
    std::lock_guard lock(fState->lock);
    // At 0 no worker starts beyond the minimum, since the load is at least 0; at 100 only full
    // load prevents it.
    fState->maxCpuUsage = std::clamp(percent, 0, 100);
}

int TWorkerThreadPool::MaxIdleTime() const
{
    return fState->maxIdleTime;
}

void TWorkerThreadPool::SetMaxIdleTime(int milliseconds)
{
    fState->maxIdleTime = milliseconds;
}

bool TWorkerThreadPool::UseLIFO() const
{
    return fState->useLIFO;
}

void TWorkerThreadPool::SetUseLIFO(bool value)
{
    fState->useLIFO = value;
}

// ---------------------------------------------------------------- the process pool

namespace {

std::mutex g_processPoolMutex;
std::unique_ptr<TWorkerThreadPool> g_processPool;

}

void CreateProcessThreadPool()
{
    std::lock_guard lock(g_processPoolMutex);
    if (g_processPool)
        return;
    g_processPool = std::make_unique<TWorkerThreadPool>(true);
    // With 8 processors the minimum is 32 and the maximum 64.
    g_processPool->SetMinWorkerThreads(GetProcessorCount() * 4);
    g_processPool->SetMaxRunningThreads(2 * g_processPool->MinWorkerThreads());
    // A program that exits without freeing the pool would otherwise end its threads from
    // a static destructor, after what they use is gone; exit runs this before those.
    static std::once_flag atExit;
    std::call_once(atExit, [] { std::atexit(&FreeProcessThreadPool); });
}

// The reference is used after the mutex is released, so it is valid only until
// FreeProcessThreadPool.
TWorkerThreadPool& ProcessThreadPool()
{
    CreateProcessThreadPool();
    std::lock_guard lock(g_processPoolMutex);
    return *g_processPool;
}

void FreeProcessThreadPool()
{
    std::unique_ptr<TWorkerThreadPool> pool;
    {
        std::lock_guard lock(g_processPoolMutex);
        // The pool is destroyed after the mutex is released: its destructor waits for workers and
        // runs main-thread calls, and these may ask for this non-recursive mutex. With no pool
        // nothing happens.
        pool.swap(g_processPool);
    }
}
