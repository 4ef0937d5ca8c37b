/*
 * Checks the helpers that run procedures on a thread of their own and that stop a thread within a
 * time limit. The first tests wait for the thread and then look at what it left behind. The later
 * ones pass a shared pointer to TerminateThreadWithTimeout, which empties it, and follow the
 * thread object through a weak pointer. Their clock is manual, so the limit passes only if the
 * thread itself moves time on.
 */
#include "framework/Qev.ThreadUtils.h"

#include "platform/clock/Clock.h"
#include "support/MainThreadWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(ThreadUtilsTest, RunInThreadRunsTheProcedureOnAnotherThread)
{
    // Starts as true, so the test also fails if the procedure never runs.
    std::atomic<bool> onMainThread{true};
    auto thread = RunInThread<int>([&] { onMainThread = IsMainThread(); }, 7);
    thread->WaitFor();
    EXPECT_TRUE(thread->Finished());
    EXPECT_FALSE(onMainThread);
}

TEST(ThreadUtilsTest, MethodThreadCallsItsProceduresInOrderAndKeepsAnException)
{
    // Needs no lock, as it is read only after WaitFor has returned.
    std::vector<QString> calls;
    auto thread = TMethodThread<QString>::Run(
        [&](QString argument) { calls.push_back(QStringLiteral("first ") + argument); },
        [&] { calls.push_back(QStringLiteral("procedure")); },
        [&](QString argument) {
            calls.push_back(QStringLiteral("last ") + argument);
            // Thrown by the last procedure, so all three calls are recorded; the exception is kept
            // in the thread and does not come out of WaitFor.
            throw std::runtime_error("failed at the end");
        },
        QStringLiteral("x"));
    thread->WaitFor();
    EXPECT_EQ(calls, (std::vector<QString>{QStringLiteral("first x"), QStringLiteral("procedure"),
                                           QStringLiteral("last x")}));
    EXPECT_TRUE(thread->FatalException());
}

TEST(ThreadUtilsTest, TerminateThreadWithTimeoutOnNothingDoesNothing)
{
    std::shared_ptr<TThread> thread;
    TerminateThreadWithTimeout(thread, 100);
    EXPECT_FALSE(thread);
}

class PollingThread : public TThread
{
protected:
    void Execute() override
    {
        while (!Terminated())
            std::this_thread::sleep_for(1ms);
    }
};

TEST(ThreadUtilsTest, ThreadEndingInTimeRunsItsTerminationHandler)
{
    ManualClock clock;
    ClockGuard guard(clock);
    std::shared_ptr<TThread> thread = std::make_shared<PollingThread>();
    bool handlerOnMainThread = false;
    thread->OnTerminate = [&](TThread&) { handlerOnMainThread = IsMainThread(); };
    // Shows when the object is really freed, without keeping it alive.
    const std::weak_ptr<TThread> watched = thread;
    thread->Start();

    // Nothing moves the clock here, so the limit of 3000 cannot run out; the thread ends because
    // it sees Terminated().
    TerminateThreadWithTimeout(thread, 3000);
    EXPECT_FALSE(thread);
    EXPECT_TRUE(handlerOnMainThread);
    EXPECT_TRUE(RunMainThreadCallsUntil([&] { return watched.expired(); }));
}

/// Ignores termination; while asked to stop it moves the clock on, as time would pass.
class StubbornThread : public TThread
{
public:
    explicit StubbornThread(ManualClock& clock) : m_clock(clock) {}
    std::atomic<bool> released{false};

protected:
    void Execute() override
    {
        while (!released) {
            // At 10 ms per pass the limit of 100 used below is reached after about ten passes.
            if (Terminated())
                m_clock.Advance(10);
            std::this_thread::sleep_for(1ms);
        }
    }

private:
    ManualClock& m_clock;
};

TEST(ThreadUtilsTest, ThreadOutlivingTheLimitIsAbandonedAndFreesItselfLater)
{
    ManualClock clock;
    ClockGuard guard(clock);
    auto stubborn = std::make_shared<StubbornThread>(clock);
    bool handlerRan = false;
    stubborn->OnTerminate = [&](TThread&) { handlerRan = true; };
    stubborn->Start();
    // A second pointer is handed over, since the call empties it; stubborn still gives access to
    // the abandoned thread.
    std::shared_ptr<TThread> thread = stubborn;

    TerminateThreadWithTimeout(thread, 100);
    EXPECT_FALSE(thread);
    EXPECT_TRUE(stubborn->Abandoned());

    const std::weak_ptr<TThread> watched = stubborn;
    // The flag must be set before the test gives up its pointer. After that the object has to go
    // away once the thread has ended by itself.
    stubborn->released = true;
    stubborn.reset();
    EXPECT_TRUE(RunMainThreadCallsUntil([&] { return watched.expired(); }));
    // An abandoned thread does not call its handler, even when it ends later; the handler refers
    // to locals of whoever was waiting.
    EXPECT_FALSE(handlerRan);
}

}
