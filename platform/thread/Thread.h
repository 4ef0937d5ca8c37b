#pragma once
// The program's thread class: one std::thread per object, started on request. A running
// thread holds a reference to its own object until its end, so an object that nobody
// else keeps frees itself when it ends, and a thread that is given up (abandoned) never
// runs on freed state. Suspending is cooperative: Execute decides where it waits.

#include <QString>

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

enum class TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

/// Objects are made with std::make_shared. Start raises EOSError when no thread can be made.
class TThread : public std::enable_shared_from_this<TThread>
{
public:
    TThread() = default;
    virtual ~TThread() = default;
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    void Start();
    /// Asks Execute to end; it polls Terminated().
    void Terminate();
    bool Terminated() const { return m_terminated; }
    bool Started() const;
    /// Execute and the termination handler are done.
    bool Finished() const;

    /// Not started yet, or told to wait at the next point Execute checks.
    bool Suspended() const;
    void Suspend();
    /// Starts a thread that never ran; lets a waiting one go on.
    void Resume();

    /// Waits for the end; on the main thread it keeps running pending main-thread calls.
    /// A thread that never started is not waited for.
    void WaitFor();

    TThreadPriority Priority() const;
    /// Lowering always works; raising needs rights and is skipped without them.
    void SetPriority(TThreadPriority value);
    /// The kernel's id of the running thread; 0 before it runs.
    pid_t ThreadID() const { return m_threadId; }

    /// Gives the thread up: it runs on by itself, skips its termination handler, and
    /// nothing waits for it any more.
    void Abandon() { m_abandoned = true; }
    bool Abandoned() const { return m_abandoned; }

    /// The exception that ended Execute, if any.
    std::exception_ptr FatalException() const;

    /// Runs on the main thread after Execute, unless the thread was abandoned.
    std::function<void(TThread& sender)> OnTerminate;

protected:
    virtual void Execute() = 0;
    /// Called by Terminate on the calling thread, after the flag is set.
    virtual void TerminatedSet() {}
    /// Runs OnTerminate on the main thread; overrides add their own end handling.
    virtual void DoTerminate();
    /// Waits here while the thread is suspended and not terminated.
    void CheckSuspended();

private:
    void Run();
    void ApplyPriority();

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::atomic<bool> m_terminated{false};
    std::atomic<bool> m_abandoned{false};
    std::atomic<pid_t> m_threadId{0};
    bool m_started = false;
    bool m_suspended = false;
    bool m_finished = false;
    TThreadPriority m_priority = TThreadPriority::tpNormal;
    std::exception_ptr m_fatalException;
};
