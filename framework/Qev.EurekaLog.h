#pragma once
// The program's own crash reporter, in place of a crash-report pack. A fatal signal is
// written as a report into the state folder (platform/crash); the handlers are installed
// first thing in main(). An exception that an event handler on the main thread lets
// through meets the last resort here: a predictable exception (class name ending in
// "PredictableException") shows its message unchanged; EAbort stays silent; anything else
// is an unexpected error: its class, message and call stack go to the system log and the
// debug log, and a message tells the user, who can go on working. After the main form has
// closed, unexpected errors are only logged. Main thread only.

#include <QString>

#include <exception>
#include <source_location>

class TEurekaUtils
{
public:
    TEurekaUtils() = delete;

    /// Installs the fatal-signal handlers (deleting reports of other program versions), the
    /// last resort on the application object and the main form's switch-off.
    static void ConfigureOptions();
    /// Deletes every report, then the report folder and its parents up to "Qev Software"
    /// below the state folder when they became empty.
    static void DeleteLogFiles();
    /// No message for unexpected errors any more, only the logs (the main form closed).
    static void SwitchOff();
    /// The last resort itself.
    static void HandleException(std::exception_ptr error);

    /// "$<address> in <unit> <class.routine> line: <n> [0]", or the address and
    /// " error retrieving source info" when the location has no line.
    static QString GetLocationText(const void* address, const std::source_location& location);
    /// The location text of the caller of the function that calls this.
    [[gnu::noinline]] static QString
    GetCallerLocation(std::source_location location = std::source_location::current());
    /// Class, message and call stack of the exception being handled, one per line (the stack
    /// cut to Levels entries when Levels > 0, left out when Levels < 0);
    /// "Unknown last exception class name!" outside a handler.
    static QString GetLastExceptionText(int levels = 0);
    /// The call stack of the exception being handled, cut to Levels entries when Levels > 0.
    static QStringList GetLastErrorCallStack(int levels = 0);

    /// "$XDG_STATE_HOME/Qev Software/Velmo/crash" ($XDG_STATE_HOME defaults to ~/.local/state).
    static QString ReportFolder();
};
