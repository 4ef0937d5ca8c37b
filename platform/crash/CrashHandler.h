#pragma once
// The part of the crash reporter that runs inside a fatal signal (SIGSEGV, SIGBUS, SIGILL,
// SIGFPE, SIGABRT). Everything the handler needs is prepared at installation, so that the
// handler itself makes only async-signal-safe calls: it writes a raw report (the fixed
// header, the signal, thread, time, memory, the raw frames and the memory map) into the
// report folder, or takes the report the terminate handler wrote, starts the report window
// when one may be shown ("<program> /CRASHREPORT <report>"), else has the report symbolized
// ("<program> /CRASHREPORT <report> --symbolize-only", awaited at most 30 s), names the
// report on standard error and ends the process by the same signal. Knows nothing of Qt or the framework.

#include <string>
#include <vector>

struct TCrashHandlerSetup
{
    /// The report folder; created with mode 0700 when missing.
    std::string Folder;
    /// The report's first lines; each ends with a line break.
    std::string Header;
    /// The lines naming the module and its version; each ends with a line break.
    std::string Module;
};

/// An exception written as a raw report by the process itself.
struct TExceptionReport
{
    std::string Type;
    std::string Message;
    /// Lines written before the call stack; each ends with a line break.
    std::string Details;
    /// Return addresses, innermost first.
    std::vector<void*> Frames;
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
/// Whether a fatal signal starts the report window: only in a process with a GUI whose
/// reporter is on, never in the report window itself. Off at installation.
void SetReportWindowAllowed(bool allowed);
bool ReportWindowAllowed();
/// Whether a fatal signal without the report window has the report symbolized: not in the
/// report window's own process. Off at installation.
void SetSymbolizerAllowed(bool allowed);
/// Writes Report in the raw form of a signal's report (header, frames, memory map) and gives
/// its path; "" when the file could not be made. Any thread; not inside a signal handler.
std::string WriteExceptionReport(const TExceptionReport& report);
/// The report a fatal signal that follows takes instead of writing its own (the terminate
/// handler's, before it aborts).
void RecordReportForSignal(const std::string& path);

} // namespace CrashHandler
