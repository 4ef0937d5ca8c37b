#pragma once
// SIGTERM, SIGHUP and SIGINT (kill, logout, Ctrl+C) as a normal end instead of an abrupt
// one. The signal handler only notes the signal and writes its number into a pipe (nothing
// else is safe there); a socket notifier on the main thread's event loop reads the pipe
// and calls the handler. A run without an event loop asks Received() between its steps.

#include <functional>

class TTerminationSignals
{
public:
    TTerminationSignals() = delete;

    using THandler = std::function<void(int signal)>;
    /// From now on the three signals are caught; Handler (may be empty) runs on the main
    /// thread's event loop for each signal. Needs the application object for the handler;
    /// called before it exists, the signals are only noted. A signal that reached the loop
    /// while no handler was installed goes to the first handler installed after it.
    static void Install(THandler handler);
    /// The first signal caught, 0 while none.
    static int Received();
    /// Forgets the signals caught so far.
    static void ClearReceived();
};
