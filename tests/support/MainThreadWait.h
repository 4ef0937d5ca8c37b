#pragma once
// Waiting on the main thread of a test for other threads: pending main-thread calls keep
// running meanwhile, as the program's event loop would run them.

#include "platform/mainthread/MainThread.h"

#include <chrono>
#include <thread>

/// Runs main-thread calls until Done holds; false when it still does not after 10 s.
template <class Predicate>
bool RunMainThreadCallsUntil(Predicate done)
{
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        if (!CheckSynchronize())
            std::this_thread::sleep_for(1ms);
    }
    return true;
}
