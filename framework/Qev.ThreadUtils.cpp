/*
 * Stops a thread within a time limit by asking it to end, polling until it has finished or time is
 * up, and then letting go of it.
 */
#include "framework/Qev.ThreadUtils.h"

#include "framework/Qev.Debug.h"

#include "platform/clock/Clock.h"
#include "platform/mainthread/MainThread.h"

#include <chrono>
#include <thread>

namespace {

bool Within(quint64 start, quint64 limit)
{
    const quint64 now = Clock::TickCount();
    // A clock that went backwards counts as time up; the unsigned difference would otherwise be
    // huge.
    return now >= start && now - start < limit;
}

}

void TerminateThreadWithTimeout(std::shared_ptr<TThread>& thread, int timeoutMs)
{
    if (!thread)
        return;
    // This copy keeps the object alive even if a synchronised call clears the caller's pointer.
    const std::shared_ptr<TThread> stopping = thread;
    stopping->Terminate();
    const quint64 start = Clock::TickCount();
    while (stopping->Started() && !stopping->Finished() && Within(start, static_cast<quint64>(timeoutMs))) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (IsMainThread()) {
            try {
                // The ending thread may itself be waiting for such a call.
                CheckSynchronize();
            } catch (...) {
                // Stopping goes on whatever a pending call does.
            }
        }
    }
    if (stopping->Started() && !stopping->Finished()) {
        TDebug::Log(QStringLiteral("Thread abandoned: it did not end within %1 ms").arg(timeoutMs));
        stopping->Abandon();
    }
    thread = nullptr;
}
