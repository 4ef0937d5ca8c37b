#pragma once
// The event log takes every error that cannot be shown: no user interface, unreadable
// options, crash reports. Entries go to a sink; the default sink is the system log
// (syslog, facility user, the event source as its identifier), so `journalctl -t Velmo`
// shows what the program wrote. Tests install a capturing sink.
//
// Event sources and message files need no registration here: every source can write.

#include <QString>

#include <memory>

/// The event types this system writes, with their Windows values.
enum EventLogType : int {
    EVENTLOG_ERROR_TYPE = 1,
    EVENTLOG_WARNING_TYPE = 2,
    EVENTLOG_INFORMATION_TYPE = 4,
};

/// Where entries end up. Implementations are called from any thread.
class IEventLogSink
{
public:
    virtual ~IEventLogSink() = default;
    /// Prepares Source for writing; false when the system refuses (last error set).
    virtual bool RegisterSource(const QString& source) = 0;
    /// Ends writing under Source; false when that fails.
    virtual bool DeregisterSource(const QString& source) = 0;
    /// Writes one entry with Text as its only string.
    virtual bool ReportEvent(const QString& source, int eventType, int eventId, int category,
                             const QString& text) = 0;
};

/// The system log: openlog with the source as identifier, then one syslog call per entry.
class SyslogEventLogSink final : public IEventLogSink
{
public:
    bool RegisterSource(const QString& source) override;
    bool DeregisterSource(const QString& source) override;
    bool ReportEvent(const QString& source, int eventType, int eventId, int category,
                     const QString& text) override;
};

/// A writer bound to one log and one event source. Not thread-safe: share one only under a
/// lock, as TWindowsEventLog does.
class TQEVEventLog
{
public:
    /// An empty LogName means "Application".
    explicit TQEVEventLog(const QString& logName = {});
    ~TQEVEventLog();
    TQEVEventLog(const TQEVEventLog&) = delete;
    TQEVEventLog& operator=(const TQEVEventLog&) = delete;

    /// Raises Exception for an empty SourceName; creates nothing, since every log exists
    /// for writing on this system.
    static void CreateEventLog(const QString& logName, const QString& sourceName);
    /// True for "Application", the one log this system writes to.
    static bool Exists(const QString& logName);

    /// Releases the current source and registers Name (empty: the application title).
    void SetEventSourceName(const QString& name);
    /// Registers the application title first when no source is registered; false when
    /// there is none or the entry could not be written.
    bool WriteEntry(const QString& text, int eventType = EVENTLOG_INFORMATION_TYPE,
                    int eventId = 0, int category = 0);

    const QString& LogName() const { return m_logName; }
    const QString& SourceName() const { return m_sourceName; }

private:
    void ReleaseSource();

    QString m_logName;
    QString m_sourceName;
    /// The sink the source is registered with; null while no source is registered.
    std::shared_ptr<IEventLogSink> m_registeredSink;
};

/// The process-wide entry points. Thread-safe.
class TWindowsEventLog
{
public:
    TWindowsEventLog() = delete;

    /// Writes ErrorText under SourceName (empty: the application title) through one shared
    /// writer; with WithCallStack the caller's call stack is appended. Never raises for
    /// ordinary failures: the result says whether the entry was written.
    static bool LogError(const QString& errorText, int eventType = EVENTLOG_ERROR_TYPE,
                         int eventId = 0, const QString& sourceName = {},
                         bool withCallStack = false);
    /// The "/install" run: registers SourceName and writes one information entry.
    static void InstallRegisterEventLog(const QString& sourceName);

    /// The sink in force; never null.
    static std::shared_ptr<IEventLogSink> Sink();
    /// Installs Sink (null: the system log) and drops the shared writer, so the next entry
    /// registers its source with the new sink. Returns the previous sink.
    static std::shared_ptr<IEventLogSink> SetSink(std::shared_ptr<IEventLogSink> sink);
};
