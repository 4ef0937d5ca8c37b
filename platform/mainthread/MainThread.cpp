/*
 * Callers wrap a function in a shared PendingCall and append it to one queue under g_mutex; the
 * main thread swaps the whole queue out and runs it outside the lock. Enqueue also posts a wake-up
 * to the Qt event loop and signals g_callPending, so calls are noticed both in the event loop and
 * in WaitForPendingCalls. A waiting caller sleeps on g_done until its own call is marked done,
 * then rethrows the exception it left, if any.
 */
#include "platform/mainthread/MainThread.h"

#include <QCoreApplication>
#include <QDebug>
#include <QThread>

#include "platform/rtl/Exception.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace {

struct PendingCall
{
    std::function<void()> fn;
    bool waited = false;
    bool done = false;
    std::exception_ptr error;
};

using CallList = std::deque<std::shared_ptr<PendingCall>>;

std::mutex g_mutex;
std::condition_variable g_done;
std::condition_variable g_callPending;
CallList g_pending;
// True from posting a wake-up until the next TakePending, so a burst of calls posts one event.
bool g_wakeUpPosted = false;

// Static initialisation runs on the thread that starts the program.
const std::thread::id g_startThread = std::this_thread::get_id();

void RunPostedWakeUp()
{
    try {
        CheckSynchronize();
    } catch (...) {
        // An event handler must not throw; the call is done, its failure only reported.
        qWarning("Main-thread call failed: %s", qPrintable(CurrentExceptionText()));
    }
}

/// Called with g_mutex held.
void WakeMainThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object nothing can be posted; the call stays queued until
    // CheckSynchronize is called directly.
    if (!app || g_wakeUpPosted)
        return;
    g_wakeUpPosted = true;
    QMetaObject::invokeMethod(app, &RunPostedWakeUp, Qt::QueuedConnection);
}

void Enqueue(const std::shared_ptr<PendingCall>& call)
{
    std::lock_guard lock(g_mutex);
    g_pending.push_back(call);
    WakeMainThread();
    g_callPending.notify_all();
}

CallList TakePending()
{
    std::lock_guard lock(g_mutex);
    // Cleared in the same lock as the swap, so a call queued from now on, even by a call of this
    // batch, posts its own wake-up.
    g_wakeUpPosted = false;
    CallList calls;
    calls.swap(g_pending);
    return calls;
}

void PutBack(CallList::iterator first, CallList::iterator last)
{
    std::lock_guard lock(g_mutex);
    // In front, because calls queued meanwhile are younger than the rest of this batch.
    g_pending.insert(g_pending.begin(), first, last);
    WakeMainThread();
}

void RunWaitedCall(PendingCall& call)
{
    try {
        call.fn();
    } catch (...) {
        call.error = std::current_exception();
    }
    // The error is stored before done is set under the mutex, so the waiter can neither miss the
    // notification nor read the error too early.
    std::lock_guard lock(g_mutex);
    call.done = true;
    g_done.notify_all();
}

}

bool IsMainThread()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        return app->thread() == QThread::currentThread();
    return std::this_thread::get_id() == g_startThread;
}

void Synchronize(std::function<void()> fn)
{
    // Queueing here would deadlock, as the main thread would wait for itself.
    if (IsMainThread()) {
        fn();
        return;
    }
    auto call = std::make_shared<PendingCall>();
    call->fn = std::move(fn);
    call->waited = true;
    Enqueue(call);
    std::unique_lock lock(g_mutex);
    g_done.wait(lock, [&] { return call->done; });
    if (call->error)
        std::rethrow_exception(call->error);
}

void Queue(std::function<void()> fn)
{
    auto call = std::make_shared<PendingCall>();
    call->fn = std::move(fn);
    Enqueue(call);
}

bool CheckSynchronize()
{
    if (!IsMainThread())
        return false;
    CallList calls = TakePending();
    for (auto it = calls.begin(); it != calls.end(); ++it) {
        PendingCall& call = **it;
        if (call.waited) {
            RunWaitedCall(call);
            continue;
        }
        try {
            call.fn();
        } catch (...) {
            // The calls behind the failed one would be lost with the local list; the failed one is
            // not repeated.
            PutBack(std::next(it), calls.end());
            throw;
        }
    }
    return !calls.empty();
}

bool WaitForPendingCalls(int timeoutMs)
{
    std::unique_lock lock(g_mutex);
    return g_callPending.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return !g_pending.empty(); });
}
