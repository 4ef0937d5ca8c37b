#pragma once
// The process-wide diagnostic log: one text file on the desktop, named after the program
// and its file version, that any thread may append lines to. It is off unless the program
// was started with DEBUGLOG or DEBUGMODE or the user switched it on; while it is off, Log
// costs one flag test. Each line holds the time, an indentation and the text; Log puts the
// caller's code location in front.

#include <QString>

#include <atomic>
#include <source_location>

class TDebug
{
public:
    TDebug() = delete;

    /// The caller's location, a blank and Text; WithException adds TEurekaUtils::GetLastExceptionText.
    /// IndentDelta as Write.
    [[gnu::always_inline]] static inline void
    Log(const QString& text, bool withException = false, int indentDelta = 0,
        std::source_location location = std::source_location::current())
    {
        if (s_active.load(std::memory_order_relaxed))
            LogActive(text, withException, indentDelta, location);
    }

    /// Writes one line without a location. A positive IndentDelta indents this line deeper
    /// (at most 20 blanks), a negative one lowers the indentation after it (at least 0).
    static void Write(const QString& text, int indentDelta = 0);

    static bool Active() { return s_active.load(std::memory_order_relaxed); }
    static void SetActive(bool value);
    /// The log file's path; fixed when the first line is written.
    static QString GetLogFileName();

    /// Start-up: active with DEBUGLOG or DEBUGMODE, then the four start lines.
    static void Initialize();
    /// Switches the log off and forgets the file name and the indentation.
    static void Finalize();

private:
    [[gnu::noinline]] static void LogActive(const QString& text, bool withException,
                                            int indentDelta, const std::source_location& location);

    static inline std::atomic<bool> s_active{false};
};
