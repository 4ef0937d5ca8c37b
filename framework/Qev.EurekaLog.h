#pragma once
// The program's own crash reporter, in place of a crash-report pack. A fatal signal is
// written as a report into the state folder (platform/crash) and starts the report window;
// an exception that leaves a thread or a noexcept function is written by the terminate
// handler. An exception that an event handler lets through meets HandleException: a
// predictable exception (class name ending in "PredictableException") shows its message
// unchanged and EAbort stays silent; anything else goes to the system log and is written
// as a report with its resolved call stack, which the report window shows. The handlers
// are installed first thing in main().

#include <QString>

#include <exception>
#include <functional>
#include <source_location>

/// A report written in the process, as the report window gets it.
struct TCrashReport
{
    QString Path;
    /// "<class>: <message>"
    QString ExceptionText;
    /// False when the program file is more than 180 days old: the report is not mailed.
    bool MailingAllowed = true;
};

class TEurekaUtils
{
public:
    TEurekaUtils() = delete;

    /// Installs the fatal-signal and terminate handlers (deleting reports of other program
    /// versions), the last resort on the application object, the main form's switch-off and
    /// the "/ERRORREPORT" handler.
    static void ConfigureOptions();
    /// Deletes every report, then the report folder and its parents up to "Qev Software"
    /// below the state folder when they became empty.
    static void DeleteLogFiles();
    /// No report window any more, only the reports and the logs (the main form closed).
    static void SwitchOff();
    /// The last resort itself. Main thread.
    static void HandleException(std::exception_ptr error);

    /// The application object has a GUI (TQevApplication tells so).
    static void SetGuiApplication(bool value);
    /// Whether a report window may be shown: a GUI, no NoGui, the reporter on, no earlier
    /// out-of-memory message, and this process is not itself the report window.
    static bool ReportWindowAllowed();
    using TReportPresenter = std::function<void(const TCrashReport& report)>;
    /// Installs what shows a report (null: the report window) and returns the previous one.
    static TReportPresenter SetReportPresenter(TReportPresenter presenter);
    /// "/CRASHREPORT <report> [--symbolize-only]": resolves the report's call stack, then
    /// (unless SymbolizeOnly) shows it. Gives the exit status.
    static int RunReportWindow(const QString& reportFile, bool symbolizeOnly);
    /// "/ERRORREPORT <file>": mails the file's text to "SupportEmail" and deletes the file;
    /// a read error raises, a mail error is shown and keeps the file.
    static void SendErrorReport(const QString& fileName);
    /// "%s Error Log V%s" with the application title and the file version.
    static QString MailSubject();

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
