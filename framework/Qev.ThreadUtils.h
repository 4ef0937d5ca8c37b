#pragma once
// Small thread helpers: a thread that runs given procedures, and stopping a thread with a
// time limit. A thread that outlives the limit is abandoned, never killed: it runs on
// detached, holding its own object.

#include "platform/thread/Thread.h"

#include <functional>
#include <memory>

/// Runs, in this order and each when assigned: First(Argument), Procedure(),
/// Last(Argument). Starts at once and frees itself at its end; an exception ends the
/// thread and stays in FatalException.
template <class T>
class TMethodThread : public TThread
{
public:
    TMethodThread(std::function<void(T)> first, std::function<void()> procedure,
                  std::function<void(T)> last, T argument)
        : m_first(std::move(first)), m_procedure(std::move(procedure)), m_last(std::move(last)),
          m_argument(std::move(argument))
    {}

    static std::shared_ptr<TMethodThread> Run(std::function<void(T)> first, std::function<void()> procedure,
                                              std::function<void(T)> last, T argument)
    {
        auto thread = std::make_shared<TMethodThread>(std::move(first), std::move(procedure),
                                                      std::move(last), std::move(argument));
        thread->Start();
        return thread;
    }

protected:
    void Execute() override
    {
        if (m_first)
            m_first(m_argument);
        if (m_procedure)
            m_procedure();
        if (m_last)
            m_last(m_argument);
    }

private:
    std::function<void(T)> m_first;
    std::function<void()> m_procedure;
    std::function<void(T)> m_last;
    T m_argument;
};

/// Runs Procedure on a new thread of its own.
template <class T>
std::shared_ptr<TThread> RunInThread(std::function<void()> procedure, T argument)
{
    return TMethodThread<T>::Run({}, std::move(procedure), {}, std::move(argument));
}

/// Asks Thread to end and waits up to TimeoutMs, running main-thread calls when on the
/// main thread; a thread still running then is abandoned. Thread is empty afterwards.
void TerminateThreadWithTimeout(std::shared_ptr<TThread>& thread, int timeoutMs);
