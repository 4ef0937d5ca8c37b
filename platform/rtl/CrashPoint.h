#pragma once
// Named moments at which the crash tests kill the program: when the environment variable
// VELMO_CRASH_AT names the moment, the process ends itself there with SIGKILL, as a power
// cut or kill -9 would end it; with VELMO_CRASH_SIGNAL (a signal number) it sends itself
// that signal instead, as kill or Ctrl+C at that moment would. Without the variable
// nothing happens.

#include <functional>

/// Kills the process (or signals it) when VELMO_CRASH_AT equals Moment.
void CrashPoint(const char* moment);

/// For a test in the same process: Watch sees every moment as it is reached, so the test can
/// look at what a kill there would leave on disk and in the database. Empty: none. Returns
/// the watch it replaces. Set it while no run is under way.
std::function<void(const char*)> SetCrashPointWatch(std::function<void(const char*)> watch);
