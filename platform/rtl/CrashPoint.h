#pragma once
// Named moments at which the crash tests kill the program: when the environment variable
// VELMO_CRASH_AT names the moment, the process ends itself there with SIGKILL, as a power
// cut or kill -9 would end it. Without the variable nothing happens.

/// Kills the process when VELMO_CRASH_AT equals Moment.
void CrashPoint(const char* moment);
