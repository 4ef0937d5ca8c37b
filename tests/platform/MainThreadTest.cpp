/*
 * Checks how other threads hand calls to the main thread. Synchronize blocks a worker until the
 * main thread has run its call, while Queue returns at once and leaves the call for later. Pending
 * calls run when the main thread calls CheckSynchronize or runs an event loop, so these tests must
 * keep it doing so before they join a waiting worker.
 */
#include "platform/mainthread/MainThread.h"

#include "platform/rtl/Exception.h"

#include <QEventLoop>
#include <QTimer>

#include "support/MainThreadWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;


// CheckSynchronize returns true as long as it had calls to run, so the loop ends on an empty
// queue.
void DrainPendingCalls()
{
    while (CheckSynchronize()) {}
}

TEST(MainThreadTest, TellsTheMainThreadFromOthers)
{
    EXPECT_TRUE(IsMainThread());
    // Starts as the wrong answer, so the check fails if the worker never sets it.
    bool onWorker = true;
    std::thread([&] { onWorker = IsMainThread(); }).join();
    EXPECT_FALSE(onWorker);
}

TEST(MainThreadTest, SynchronizeOnTheMainThreadRunsAtOnce)
{
    bool ran = false;
    Synchronize([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_FALSE(CheckSynchronize());
}

TEST(MainThreadTest, WorkerWaitsUntilTheMainThreadRanItsCall)
{
    std::atomic<bool> ranOnMainThread{false};
    std::atomic<bool> workerDone{false};
    std::thread worker([&] {
        Synchronize([&] { ranOnMainThread = IsMainThread(); });
        workerDone = true;
    });
    // Joining first would deadlock: the worker waits for the main thread, which would be waiting
    // for the worker.
    EXPECT_TRUE(RunMainThreadCallsUntil([&] { return workerDone.load(); }));
    worker.join();
    EXPECT_TRUE(ranOnMainThread);
}

TEST(MainThreadTest, WaitingForPendingCallsWakesForAWorkersCallAndElseTimesOut)
{
    // A call left over from another test would end the next wait early.
    DrainPendingCalls();
    EXPECT_FALSE(WaitForPendingCalls(1));
    std::atomic<bool> ran{false};
    std::thread worker([&] { Synchronize([&] { ran = true; }); });
    // Far longer than the call takes to arrive: the wait ends when it does.
    EXPECT_TRUE(WaitForPendingCalls(60000));
    // The wait only reports the call; this runs it and releases the worker, so it has to come
    // before the join.
    EXPECT_TRUE(CheckSynchronize());
    worker.join();
    EXPECT_TRUE(ran);
}

TEST(MainThreadTest, RunningEventLoopIsWokenForAWorkersCall)
{
    QEventLoop loop;
    bool timedOut = false;
    // Ends the loop after ten seconds if the worker's call never wakes it, so the test fails
    // instead of hanging.
    QTimer::singleShot(10000, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    std::thread worker([&] { Synchronize([&] { loop.quit(); }); });
    loop.exec();
    worker.join();
    EXPECT_FALSE(timedOut);
}

TEST(MainThreadTest, MainThreadWaitingInsideACallStillRunsAnotherWorkersCall)
{
    std::atomic<bool> secondRan{false};
    // Started inside the first worker's call but joined at the end of the test, so it must outlive
    // that call.
    std::thread second;
    std::thread first([&] {
        Synchronize([&] {
            // On the main thread: wait for a second worker that needs the main thread too.
            std::atomic<bool> secondDone{false};
            second = std::thread([&] {
                Synchronize([&] { secondRan = true; });
                secondDone = true;
            });
            // Runs calls from within a call. A plain join here would block for good, as the second
            // worker needs this very thread.
            RunMainThreadCallsUntil([&] { return secondDone.load(); });
        });
    });
    std::atomic<bool> firstDone{false};
    // The join waits on a thread of its own, which leaves the main thread free to run the calls.
    auto joined = std::async(std::launch::async, [&] {
        first.join();
        firstDone = true;
    });
    EXPECT_TRUE(RunMainThreadCallsUntil([&] { return firstDone.load(); }));
    second.join();
    EXPECT_TRUE(secondRan);
}

TEST(MainThreadTest, QueuedCallsRunLaterAndInOrder)
{
    std::vector<int> order;
    Queue([&] { order.push_back(1); });
    // Joined at once, so the 2 is certain to be queued after the 1.
    std::thread([&] { Queue([&] { order.push_back(2); }); }).join();
    EXPECT_TRUE(order.empty());
    EXPECT_TRUE(CheckSynchronize());
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_FALSE(CheckSynchronize());
}

TEST(MainThreadTest, CheckSynchronizeOnAWorkerRunsNothing)
{
    bool ran = false;
    Queue([&] { ran = true; });
    bool checked = true;
    std::thread([&] { checked = CheckSynchronize(); }).join();
    EXPECT_FALSE(checked);
    EXPECT_FALSE(ran);
    // The queued call refers to the local flag, so it has to run before the test returns.
    DrainPendingCalls();
    EXPECT_TRUE(ran);
}

TEST(MainThreadTest, ExceptionOfASynchronizedCallReachesTheWorker)
{
    QString caught;
    std::atomic<bool> workerDone{false};
    std::thread worker([&] {
        try {
            Synchronize([] { throw EInvalidOperation(QStringLiteral("refused")); });
        } catch (const EInvalidOperation& e) {
            caught = e.Message();
        }
        workerDone = true;
    });
    EXPECT_TRUE(RunMainThreadCallsUntil([&] { return workerDone.load(); }));
    worker.join();
    EXPECT_EQ(caught, QStringLiteral("refused"));
}

TEST(MainThreadTest, FailingQueuedCallLeavesTheRestForTheNextCheck)
{
    bool laterRan = false;
    Queue([] { throw std::runtime_error("queued failure"); });
    Queue([&] { laterRan = true; });
    // The exception of a queued call comes out of CheckSynchronize, as no worker is waiting for
    // it. The failed call is gone from the queue, so the next check starts with the one behind it.
    EXPECT_THROW(CheckSynchronize(), std::runtime_error);
    EXPECT_FALSE(laterRan);
    EXPECT_TRUE(CheckSynchronize());
    EXPECT_TRUE(laterRan);
}

}
