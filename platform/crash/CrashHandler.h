#pragma once
// The part of the crash reporter that runs inside a fatal signal (SIGSEGV, SIGBUS, SIGILL,
// SIGFPE, SIGABRT). Everything the handler needs is prepared at installation, so that the
// handler itself makes only async-signal-safe calls: it writes a raw report (the fixed
// header, the signal, thread, time, memory, the raw frames and the memory map) into the
// report folder, names it on standard error and ends the process by the same signal.
// Knows nothing of Qt or the framework.

#include <string>

struct TCrashHandlerSetup
{
    /// The report folder; created with mode 0700 when missing.
    std::string Folder;
    /// The report's first lines; each ends with a line break.
    std::string Header;
};

namespace CrashHandler {

/// Installs the handlers and the calling thread's alternate stack. Main thread, before
/// other threads start; a second call replaces the setup.
void Install(const TCrashHandlerSetup& setup);
/// Gives the calling thread an alternate signal stack, so that a stack overflow can still
/// be reported; the stack goes with the thread. Does nothing before Install.
void InstallAlternateStack();
/// The report file name "Velmo-<UTC yyyyMMdd-HHmmss>-<pid>.txt" for Seconds since the epoch.
std::string ReportFileName(long long seconds, long pid);

} // namespace CrashHandler
