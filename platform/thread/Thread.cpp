/*
 * Runs Execute on a detached std::thread and tracks its life in flags. Start launches Run, which
 * applies the priority, calls Execute, then the termination handler, and sets m_finished last.
 * Since a detached thread cannot be joined, WaitFor relies on that flag and m_changed, which also
 * wakes a suspended thread. m_mutex guards the plain fields; it is not recursive, so methods
 * release it before calling others that lock it.
 */
#include "platform/thread/Thread.h"

#include "platform/crash/CrashHandler.h"
#include "platform/mainthread/MainThread.h"
#include "platform/rtl/ErrorCodes.h"
#include "platform/rtl/Exception.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <system_error>
#include <thread>

namespace {

int NiceValue(TThreadPriority priority)
{
    switch (priority) {
    case TThreadPriority::tpIdle: return 19;
    case TThreadPriority::tpLowest: return 10;
    case TThreadPriority::tpLower: return 5;
    case TThreadPriority::tpNormal: return 0;
    case TThreadPriority::tpHigher: return -5;
    case TThreadPriority::tpHighest: return -10;
    case TThreadPriority::tpTimeCritical: return -20;
    }
    return 0;
}

}

void TThread::Start()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_started)
            return;
        m_started = true;
        m_suspended = false;
    }
    try {
        // The captured pointer keeps the object alive until Run has returned, including the
        // release of its last lock. The object must already be owned by a shared_ptr.
        std::thread([self = shared_from_this()] { self->Run(); }).detach();
    } catch (const std::system_error& e) {
        {
            std::lock_guard lock(m_mutex);
            // Undone so that a later Start can try again.
            m_started = false;
            m_suspended = true;
        }
        throw EOSError(QString::fromLocal8Bit(e.what()), ERROR_NOT_ENOUGH_MEMORY);
    }
}

void TThread::Run()
{
    m_threadId = static_cast<pid_t>(::gettid());
    CrashHandler::InstallAlternateStack();
    ApplyPriority();
    try {
        Execute();
    } catch (...) {
        std::lock_guard lock(m_mutex);
        // An exception leaving the thread function would end the program, so it is kept for
        // FatalException.
        m_fatalException = std::current_exception();
    }
    if (!m_abandoned) {
        try {
            DoTerminate();
        } catch (...) {
            // The thread ends either way; its handler's failure has nobody to go to.
        }
    }
    std::lock_guard lock(m_mutex);
    m_finished = true;
    m_changed.notify_all();
}

void TThread::DoTerminate()
{
    if (OnTerminate)
        Synchronize([this] { OnTerminate(*this); });
}

void TThread::Terminate()
{
    m_terminated = true;
    TerminatedSet();
    // The lock closes the gap in which a waiter has tested the flag but is not yet asleep and
    // would miss the notification.
    std::lock_guard lock(m_mutex);
    m_changed.notify_all();
}

bool TThread::Started() const
{
    std::lock_guard lock(m_mutex);
    return m_started;
}

bool TThread::Finished() const
{
    std::lock_guard lock(m_mutex);
    return m_finished;
}

bool TThread::Suspended() const
{
    std::lock_guard lock(m_mutex);
    return m_suspended || !m_started;
}

void TThread::Suspend()
{
    std::lock_guard lock(m_mutex);
    m_suspended = true;
}

void TThread::Resume()
{
    {
        std::lock_guard lock(m_mutex);
        m_suspended = false;
        m_changed.notify_all();
        if (m_started)
            return;
    }
    Start();
}

void TThread::CheckSuspended()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_suspended || m_terminated; });
}

void TThread::WaitFor()
{
    using namespace std::chrono_literals;
    const bool onMainThread = IsMainThread();
    std::unique_lock lock(m_mutex);
    while (m_started && !m_finished) {
        if (!onMainThread) {
            m_changed.wait(lock);
            continue;
        }
        // The main thread sleeps in short slices because the worker's OnTerminate call, made
        // before m_finished is set, has to run here. The lock is released meanwhile, as such calls
        // may use this object.
        m_changed.wait_for(lock, 5ms);
        lock.unlock();
        CheckSynchronize();
        lock.lock();
    }
}

TThreadPriority TThread::Priority() const
{
    std::lock_guard lock(m_mutex);
    return m_priority;
}

void TThread::SetPriority(TThreadPriority value)
{
    {
        std::lock_guard lock(m_mutex);
        m_priority = value;
    }
    ApplyPriority();
}

void TThread::ApplyPriority()
{
    const pid_t id = m_threadId;
    // To setpriority, id 0 means the caller, so a priority set before the start is only stored,
    // and Run applies it.
    if (id != 0)
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(id), NiceValue(Priority()));
}

std::exception_ptr TThread::FatalException() const
{
    std::lock_guard lock(m_mutex);
    return m_fatalException;
}
