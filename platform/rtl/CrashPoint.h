#pragma once
// Named moments at which the crash tests kill the program: when the environment variable
// VELMO_CRASH_AT names the moment, the process ends itself there with SIGKILL, as a power
// cut or kill -9 would end it; with VELMO_CRASH_SIGNAL (a signal number) it sends itself
// that signal instead, as kill or Ctrl+C at that moment would. Without the variable
// nothing happens.

/// Kills the process (or signals it) when VELMO_CRASH_AT equals Moment.
void CrashPoint(const char* moment);
