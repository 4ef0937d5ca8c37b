#pragma once
// Hands calls from any thread to the main thread. Pending calls run when the main thread
// calls CheckSynchronize, and by themselves while a Qt event loop runs there (a posted
// event wakes it). Any loop in which the main thread waits for another thread must call
// CheckSynchronize, or a thread waiting in Synchronize would wait for it in turn.

#include <functional>

/// Runs Fn on the main thread and waits until it has run; on the main thread it runs at
/// once. An exception from Fn is raised again in the caller.
void Synchronize(std::function<void()> fn);
/// Hands Fn to the main thread without waiting; also from the main thread it runs later,
/// never inside the caller. An exception from Fn leaves CheckSynchronize.
void Queue(std::function<void()> fn);
/// On the main thread: runs every pending call in order; true when any ran.
/// On any other thread: nothing, false.
bool CheckSynchronize();
/// On the main thread: waits until a call is pending or TimeoutMs have passed; true when
/// one is pending. A loop that waits for other threads sleeps in this instead of a fixed
/// pause, so a thread in Synchronize is answered at once.
bool WaitForPendingCalls(int timeoutMs);
/// The thread of the application object, or without one the thread that started the program.
bool IsMainThread();
