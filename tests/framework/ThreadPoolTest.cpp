/*
 * Drives the worker pool and the CPU load calculation under a manual clock and a fake processor
 * count, so that time and load change only when a test says so. The fixture installs both fakes
 * before a pool is made. Work items then keep workers busy, end at once, throw, or ignore
 * termination, and expose atomics that the test thread polls. Waiting is done through
 * RunMainThreadCallsUntil, which also lets calls queued for the main thread run. The last tests
 * need no pool: they parse processor time lines and compare two samples.
 */
#include "framework/ThreadPool.h"

#include "platform/clock/Clock.h"
#include "platform/mainthread/MainThread.h"
#include "support/TestEnvironment.h"

#include <QFile>

#include "support/MainThreadWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Four processors are the basis of the 16 and 32 expected of the process pool. The load is atomic,
// so a test can change it while worker threads are running.
class FakeProcessorInfo final : public IProcessorInfo
{
public:
    int ProcessorCount() const override { return 4; }
    int CpuUsage() override { return load; }
    std::atomic<int> load{0};
};


/// Works until terminated or released.
class BlockingItem : public TBasicWorkItem
{
public:
    explicit BlockingItem(int tag = 0) { SetTag(tag); }
    void DoWork() override
    {
        // Counted before the loop, so started == 1 tells a test that a worker has really taken the
        // item and that it is no longer queued.
        ++started;
        while (!Terminated() && !released)
            std::this_thread::sleep_for(1ms);
        ++finished;
    }
    void Release() { released = true; }
    std::atomic<bool> released{false};
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
};

class FlagItem : public TBasicWorkItem
{
public:
    void DoWork() override { ran = true; }
    std::atomic<bool> ran{false};
};

class ThreadPoolTest : public ::testing::Test
{
protected:
    // Members are destroyed in reverse order, so each guard goes before the fake it refers to.
    // Keep every fake declared above its guard.
    ManualClock clock;
    ClockGuard clockGuard{clock};
    FakeProcessorInfo processors;
    ProcessorInfoGuard processorGuard{processors};
    // Shares ownership of the items, so that they can still be released after the pool, a local of
    // the test body, is gone.
    std::vector<std::shared_ptr<BlockingItem>> blocking;

    std::unique_ptr<TWorkerThreadPool> MakePool(int minWorkers, int maxWorkers)
    {
        auto pool = std::make_unique<TWorkerThreadPool>();
        // Both limits are set before the first item is added, since adding items is what starts
        // workers.
        pool->SetMinWorkerThreads(minWorkers);
        pool->SetMaxRunningThreads(maxWorkers);
        return pool;
    }

    std::shared_ptr<BlockingItem> AddBlocking(TWorkerThreadPool& pool, int tag = 0)
    {
        auto item = std::make_shared<BlockingItem>(tag);
        blocking.push_back(item);
        pool.AddWorkItem(item);
        return item;
    }

    void TearDown() override
    {
        // Runs after the pool of the test body has been destroyed. It ends the loop of an item
        // that was not terminated, so no thread keeps spinning into the next test.
        for (const auto& item : blocking)
            item->Release();
    }
};

TEST_F(ThreadPoolTest, ProcessPoolTakesFourWorkersPerProcessorAndTwiceThatAtMost)
{
    CreateProcessThreadPool();
    // With 4 processors: 4 * 4 = 16 as the minimum and 2 * 16 = 32 as the maximum.
    EXPECT_EQ(ProcessThreadPool().MinWorkerThreads(), 16);
    EXPECT_EQ(ProcessThreadPool().MaxRunningThreads(), 32);
    FreeProcessThreadPool();
}

TEST_F(ThreadPoolTest, StartsTheMinimumAtAnyLoadAndMoreOnlyBelowTheLoadLimit)
{
    auto pool = MakePool(16, 32);
    processors.load = 90;
    for (int i = 0; i < 40; ++i) {
        AddBlocking(*pool);
        // Moving on 200 ms per item rules out the start interval as the limit, so the load alone
        // decides here.
        clock.Advance(200);
    }
    EXPECT_EQ(pool->Count(), 16);

    // With a load of 79 the pool may grow again: 16 more workers start and the other additions
    // stay queued, because 32 is the maximum.
    processors.load = 79;
    for (int i = 0; i < 40; ++i) {
        AddBlocking(*pool);
        clock.Advance(200);
    }
    EXPECT_EQ(pool->Count(), 32);
}

TEST_F(ThreadPoolTest, StartsAtMostOneWorkerPer200MsAboveTheMinimum)
{
    auto pool = MakePool(16, 32);
    processors.load = 10;
    // The clock stands still during all 100 additions. The first 16 workers are the minimum and
    // start at once, one more is allowed above it, and the rest must wait: 17.
    for (int i = 0; i < 100; ++i)
        AddBlocking(*pool);
    EXPECT_EQ(pool->Count(), 17);

    // 199 ms after the last start is still too early; the single millisecond added below completes
    // the 200.
    clock.Advance(199);
    AddBlocking(*pool);
    EXPECT_EQ(pool->Count(), 17);

    clock.Advance(1);
    AddBlocking(*pool);
    EXPECT_EQ(pool->Count(), 18);
}

TEST_F(ThreadPoolTest, IdleWorkerEndsAndALaterItemStartsANewOne)
{
    auto pool = MakePool(1, 4);
    pool->SetMaxIdleTime(1000);
    auto first = std::make_shared<FlagItem>();
    pool->AddWorkItem(first);
    // The item must be done before the clock moves, as idle time can only build up once the worker
    // has nothing to do.
    ASSERT_TRUE(RunMainThreadCallsUntil([&] { return !pool->WorkActive(); }));
    EXPECT_EQ(pool->Count(), 1);

    // One millisecond beyond the idle limit of 1000.
    clock.Advance(1001);
    EXPECT_TRUE(RunMainThreadCallsUntil([&] { return pool->Count() == 0; }));

    auto later = std::make_shared<FlagItem>();
    pool->AddWorkItem(later);
    // The new worker is counted as soon as AddWorkItem returns, before the item has necessarily
    // run.
    EXPECT_EQ(pool->Count(), 1);
    EXPECT_TRUE(RunMainThreadCallsUntil([&] { return later->ran.load(); }));
}

TEST_F(ThreadPoolTest, TerminateWorkItemsByTagTouchesOnlyTaggedItems)
{
    auto pool = MakePool(2, 2);
    auto runningTagged = AddBlocking(*pool, 1);
    auto runningOther = AddBlocking(*pool, 2);
    // Both workers must be occupied first. Otherwise it would be open which of the following three
    // items are queued and which are running.
    ASSERT_TRUE(RunMainThreadCallsUntil([&] { return runningTagged->started == 1 && runningOther->started == 1; }));
    AddBlocking(*pool, 1);
    auto queuedOther = AddBlocking(*pool, 2);
    AddBlocking(*pool, 1);

    // Three items carry tag 1: the running one and two in the queue.
    EXPECT_EQ(pool->TerminateWorkItems(1), 3);
    // The worker freed by the terminated item may already have taken the other one.
    EXPECT_FALSE(queuedOther->Terminated());
    EXPECT_TRUE(runningTagged->Terminated());
    EXPECT_FALSE(runningOther->Terminated());
    EXPECT_TRUE(RunMainThreadCallsUntil([&] { return runningTagged->finished == 1; }));
    EXPECT_EQ(runningOther->finished, 0);
}

/// Adds a follow-up item to its pool at the moment it is told to terminate.
class ItemAddingOnTerminate : public BlockingItem
{
public:
    // Passes tag 1 to the base, so TerminateWorkItems(1) reaches this item. The pool is held by
    // reference and must outlive the item's use of it.
    ItemAddingOnTerminate(TWorkerThreadPool& pool, std::shared_ptr<IWorkItem> followUp)
        : BlockingItem(1), m_pool(pool), m_followUp(std::move(followUp))
    {}
    void Terminate() override
    {
        // The item is marked as terminated first, so its loop can end. The exchange empties
        // m_followUp, so a second call to Terminate adds nothing.
        BlockingItem::Terminate();
        if (auto followUp = std::exchange(m_followUp, nullptr))
            m_pool.AddWorkItem(followUp);
    }

private:
    TWorkerThreadPool& m_pool;
    std::shared_ptr<IWorkItem> m_followUp;
};

TEST_F(ThreadPoolTest, ItemAddedDuringTerminateWorkItemsRunsAfterThePass)
{
    auto pool = MakePool(1, 1);
    auto followUp = std::make_shared<FlagItem>();
    // The follow-up has the same tag as the pass that is under way. If the pass picked it up, the
    // count would be 2 or the follow-up would be terminated without having run.
    followUp->SetTag(1);
    auto running = std::make_shared<ItemAddingOnTerminate>(*pool, followUp);
    pool->AddWorkItem(running);
    ASSERT_TRUE(RunMainThreadCallsUntil([&] { return running->started == 1; }));

    EXPECT_EQ(pool->TerminateWorkItems(1), 1);
    EXPECT_TRUE(RunMainThreadCallsUntil([&] { return followUp->ran.load(); }));
    EXPECT_FALSE(followUp->Terminated());
}

TEST_F(ThreadPoolTest, ItemAddedWhileThePoolShutsDownIsRefused)
{
    auto pool = MakePool(1, 1);
    auto followUp = std::make_shared<FlagItem>();
    auto running = std::make_shared<ItemAddingOnTerminate>(*pool, followUp);
    pool->AddWorkItem(running);
    ASSERT_TRUE(RunMainThreadCallsUntil([&] { return running->started == 1; }));

    // Shutting down calls Terminate on the running item, which then tries to add the follow-up.
    // The queue must stay empty, or an item would wait for a worker that never comes.
    pool->TerminateThreads(true);
    EXPECT_FALSE(pool->WorkActive());
    EXPECT_EQ(pool->QueueLength(), 0);
    EXPECT_FALSE(followUp->ran);
}

class ThrowingItem : public TBasicWorkItem
{
public:
    // The exception leaves DoWork on the worker thread; the pool has to catch it there, because an
    // exception escaping a thread ends the process.
    void DoWork() override { throw std::runtime_error("work failed"); }
};

TEST_F(ThreadPoolTest, ThrowingItemStillCountsAndFiresAllDone)
{
    auto pool = MakePool(1, 2);
    int allDone = 0;
    pool->OnAllWorkItemsDone = [&](TWorkerThreadPool&) { ++allDone; };
    pool->AddWorkItem(std::make_shared<ThrowingItem>());
    // The failed item must still be counted as done, or the pool would look active forever and
    // this wait would run out.
    EXPECT_TRUE(RunMainThreadCallsUntil([&] { return allDone == 1; }));
    EXPECT_FALSE(pool->WorkActive());
    // The failed worker ended; the next item gets a new one.
    EXPECT_TRUE(RunMainThreadCallsUntil([&] { return pool->Count() == 0; }));
    auto next = std::make_shared<FlagItem>();
    pool->AddWorkItem(next);
    EXPECT_TRUE(RunMainThreadCallsUntil([&] { return next->ran.load(); }));
}

TEST_F(ThreadPoolTest, CompletionMethodRunsOnTheMainThread)
{
    auto pool = MakePool(1, 2);
    auto item = std::make_shared<FlagItem>();
    bool onMainThread = false;
    int calls = 0;
    item->SetOnTerminate([&](TBasicWorkItem& sender) {
        // Also checks that the sender is the very item that was added, and not a copy.
        onMainThread = IsMainThread() && &sender == item.get();
        ++calls;
    });
    pool->AddWorkItem(item);
    EXPECT_TRUE(RunMainThreadCallsUntil([&] { return calls == 1; }));
    EXPECT_TRUE(onMainThread);
}

TEST_F(ThreadPoolTest, LoweringMaxRunningThreadsEndsTheWorkersBeyondIt)
{
    auto pool = MakePool(3, 3);
    for (int i = 0; i < 3; ++i)
        AddBlocking(*pool);
    // Waits until all three items run, so that lowering the limit meets busy workers and not idle
    // ones.
    ASSERT_TRUE(RunMainThreadCallsUntil([&] {
        return std::all_of(blocking.begin(), blocking.end(), [](auto& item) { return item->started == 1; });
    }));
    EXPECT_EQ(pool->Count(), 3);

    // None of these items ends by itself, so the count can fall to 2 only if the pool acts on a
    // worker that is busy.
    pool->SetMaxRunningThreads(2);
    EXPECT_TRUE(RunMainThreadCallsUntil([&] { return pool->Count() == 2; }));
}

class SynchronizingItem : public TBasicWorkItem
{
public:
    void DoWork() override
    {
        // Set just before the blocking call, because nothing can be reported from this thread once
        // it waits for the main thread.
        waiting = true;
        Synchronize([this] { ranOnMainThread = IsMainThread(); });
    }
    std::atomic<bool> waiting{false};
    std::atomic<bool> ranOnMainThread{false};
};

TEST_F(ThreadPoolTest, DestroyingThePoolWhileAWorkerWaitsInSynchronizeDoesNotDeadlock)
{
    auto pool = MakePool(1, 1);
    auto item = std::make_shared<SynchronizingItem>();
    pool->AddWorkItem(item);
    // Sleeps instead of using RunMainThreadCallsUntil, which would run the synchronized call and
    // free the worker before the pool is destroyed.
    while (!item->waiting)
        std::this_thread::sleep_for(1ms);

    // The main thread waits for the worker here while the worker waits for the main thread. The
    // destructor therefore has to run the pending call, which the next check confirms.
    pool.reset();
    EXPECT_TRUE(item->ranOnMainThread);
}

/// Ignores termination; while asked to stop it moves the clock on, as time would pass.
class StubbornItem : public TBasicWorkItem
{
public:
    explicit StubbornItem(ManualClock& clock) : m_clock(clock) {}
    void DoWork() override
    {
        started = true;
        while (!released) {
            // Each pass of about 1 ms real time counts as 100 ms on the clock, so a time limit
            // measured on it runs out quickly. Before termination the clock is left alone.
            if (Terminated())
                m_clock.Advance(100);
            std::this_thread::sleep_for(1ms);
        }
        finished = true;
    }
    std::atomic<bool> started{false};
    std::atomic<bool> released{false};
    std::atomic<bool> finished{false};

private:
    ManualClock& m_clock;
};

TEST_F(ThreadPoolTest, WorkerIgnoringTerminationIsAbandonedAndThePoolStillGoes)
{
    auto pool = MakePool(1, 1);
    std::shared_ptr<TQevThread> worker;
    pool->OnNewThread = [&](TWorkerThreadPool&, TQevThread& thread) {
        // Keeps a share of the thread object, so that its state can still be read after the pool
        // has gone.
        worker = std::static_pointer_cast<TQevThread>(thread.shared_from_this());
    };
    auto item = std::make_shared<StubbornItem>(clock);
    pool->AddWorkItem(item);
    ASSERT_TRUE(RunMainThreadCallsUntil([&] { return item->started.load(); }));

    pool.reset();
    ASSERT_TRUE(worker);
    EXPECT_TRUE(worker->Abandoned());
    // The pool was destroyed while the item is still in its loop, so the destructor did not wait
    // for the end of the work.
    EXPECT_FALSE(item->finished);

    // The item uses the fixture's clock by reference, so the thread has to be let go and finish
    // before the test ends.
    item->released = true;
    EXPECT_TRUE(RunMainThreadCallsUntil([&] { return worker->Finished(); }));
}

struct LoadCase
{
    const char* before;
    const char* after;
    int expected;
    const char* why;
};

TEST(CpuLoadTest, ComputesLoadBetweenTwoSamples)
{
    // First case: the totals are 10000 and 11500, the idle and waiting ticks 8500 and 9200. Of
    // 1500 new ticks 800 were busy, and 800 * 100 / 1500 gives 53. Second case: 1500 busy of 10000
    // gives 15. Equal totals would divide by zero, and the answer for them is 100.
    const LoadCase cases[] = {
        {"cpu  1000 0 500 8000 500 0 0 0 0 0", "cpu  1600 0 700 8600 600 0 0 0 0 0", 53,
         "700 of 1500 ticks idle or waiting"},
        {"cpu  0 0 0 0 0", "cpu  1000 0 500 8000 500 0 0 0 0 0", 15, "since the start of the system"},
        {"cpu  100 0 0 100 0", "cpu  100 0 0 100 0", 100, "no time passed"},
        {"cpu  100 0 0 100 0", "cpu  100 0 0 300 0", 0, "only idle time"},
    };
    for (const auto& c : cases) {
        const auto before = ParseCpuTimes(c.before);
        const auto after = ParseCpuTimes(c.after);
        ASSERT_TRUE(before && after) << c.why;
        EXPECT_EQ(CpuLoadBetween(*before, *after), c.expected) << c.why;
    }
}

TEST(CpuLoadTest, GuestTimeIsNotCountedTwice)
{
    // The last two columns are guest times, which Linux already includes in the user and nice
    // columns. So the total is 10 + 20 + 5 = 35, and idle is 20 + 5 = 25, as waiting for I/O
    // counts as idle.
    const auto times = ParseCpuTimes("cpu  10 0 0 20 5 0 0 0 50 50\n");
    ASSERT_TRUE(times);
    EXPECT_EQ(times->Total, 35u);
    EXPECT_EQ(times->Idle, 25u);
}

TEST(CpuLoadTest, RejectsTextWithoutAnAggregateLine)
{
    // Refused in turn: empty text, a line for a single processor, a value that is no number, and
    // too few columns to hold an idle time.
    EXPECT_FALSE(ParseCpuTimes(""));
    EXPECT_FALSE(ParseCpuTimes("cpu0 1 2 3 4 5\n"));
    EXPECT_FALSE(ParseCpuTimes("cpu  1 2 x 4 5\n"));
    EXPECT_FALSE(ParseCpuTimes("cpu  1 2\n"));
}

void CopyFixture(const QString& fixture, const QString& target)
{
    // QFile::copy does not overwrite an existing file, so the previous sample has to go first.
    QFile::remove(target);
    ASSERT_TRUE(QFile::copy(FixturePath(fixture), target));
}

TEST(CpuLoadTest, MeterReadsTwoProcStatSamplesAndCachesFor200Ms)
{
    ManualClock clock;
    ClockGuard guard(clock);
    const QString stat = TestEnvironment::Root() + QStringLiteral("/proc-stat");
    CopyFixture(QStringLiteral("framework/proc-stat-before"), stat);
    TCpuLoadMeter meter(stat);
    // The first reading has no earlier sample to compare with, so it gives the load since the
    // start of the system.
    EXPECT_EQ(meter.CpuUsage(), 15);

    CopyFixture(QStringLiteral("framework/proc-stat-after"), stat);
    // The file has already changed, but at 199 ms the cached 15 is returned. At 200 ms the file is
    // read again and compared with the first sample.
    clock.Advance(199);
    EXPECT_EQ(meter.CpuUsage(), 15);
    clock.Advance(1);
    EXPECT_EQ(meter.CpuUsage(), 53);

    // Once the cache has run out, a file that cannot be read gives a load of 0.
    QFile::remove(stat);
    clock.Advance(200);
    EXPECT_EQ(meter.CpuUsage(), 0);
}

}
