/*
 * Passes log entries to one process-wide sink, which is syslog until another is installed.
 * LogError resolves the source name, takes a lock and writes through a shared writer that is
 * remade when the source changes. A writer fetches the sink when it registers its source and holds
 * it until release, so register, report and deregister reach the same object even if the sink is
 * exchanged in between. Where both locks are needed, the writer's is taken before the sink's; keep
 * that order, or two threads can block each other.
 */
#include "framework/Qev.WindowsEventLog.h"

#include "framework/Qev.Debug.h"
#include "platform/rtl/Application.h"
#include "platform/rtl/ErrorCodes.h"
#include "platform/rtl/Exception.h"

#include <syslog.h>

#include <mutex>

namespace {

const QString kDefaultLogName = QStringLiteral("Application");

struct SinkState
{
    std::mutex mutex;
    std::shared_ptr<IEventLogSink> sink = std::make_shared<SyslogEventLogSink>();
};

// The state is built on the first call, once even when several threads arrive together.
SinkState& TheSink()
{
    static SinkState state;
    return state;
}

// The writer shared by LogError and the source it was made for.
struct SharedWriter
{
    std::mutex mutex;
    std::unique_ptr<TQEVEventLog> writer;
    QString sourceName;
};

// At exit the writer still reaches its sink through its own shared pointer, even if the sink state
// is destroyed first.
SharedWriter& TheSharedWriter()
{
    static SharedWriter shared;
    return shared;
}

QString SourceOrTitle(const QString& sourceName)
{
    return sourceName.isEmpty() ? Application().Title() : sourceName;
}

// A value that is neither warning nor information, an unknown one included, is logged as an error.
int SyslogPriority(int eventType)
{
    switch (eventType) {
    case EVENTLOG_WARNING_TYPE:
        return LOG_WARNING;
    case EVENTLOG_INFORMATION_TYPE:
        return LOG_INFO;
    default:
        return LOG_ERR;
    }
}

// Text "E" with procedures A and B gives "E", an empty line, "Call Stack: ", then "A [0]" and "B
// [0]" on lines of their own.
QString WithCallStack(const QString& text, const QStringList& procedures)
{
    QString result = text + QStringLiteral("\n\nCall Stack: ");
    // No line information is read from the binary.
    for (const QString& procedure : procedures)
        result += u'\n' + procedure + QStringLiteral(" [0]");
    return result;
}

} // namespace

bool SyslogEventLogSink::RegisterSource(const QString&)
{
    return true;
}

bool SyslogEventLogSink::DeregisterSource(const QString&)
{
    return true;
}

bool SyslogEventLogSink::ReportEvent(const QString& source, int eventType, int, int,
                                     const QString& text)
{
    // openlog keeps the pointer it is given: the identifier must outlive the next openlog.
    static std::mutex mutex;
    static QByteArray ident;
    // Covers openlog and syslog together, so no other thread can change the identifier between the
    // two. The text is passed as an argument of "%s", so percent signs in it are not taken for
    // formats.
    std::lock_guard lock(mutex);
    const QByteArray wanted = source.toUtf8();
    if (ident != wanted) {
        ident = wanted;
        // Without an identifier syslog uses the program's name.
        ::openlog(ident.isEmpty() ? nullptr : ident.constData(), LOG_PID, LOG_USER);
    }
    ::syslog(SyslogPriority(eventType), "%s", text.toUtf8().constData());
    // syslog returns nothing, so a lost entry cannot be noticed here.
    return true;
}

TQEVEventLog::TQEVEventLog(const QString& logName)
    : m_logName(logName.isEmpty() ? kDefaultLogName : logName)
{
    // For a log other than "Application" this raises Exception when the application title is
    // empty.
    if (!Exists(m_logName))
        CreateEventLog(m_logName, Application().Title());
}

TQEVEventLog::~TQEVEventLog()
{
    ReleaseSource();
}

void TQEVEventLog::CreateEventLog(const QString&, const QString& sourceName)
{
    if (sourceName.isEmpty())
        throw Exception(QStringLiteral("Qev.WindowsEventLog: TEventLog.CreateEventLog: Source has to be set"));
}

bool TQEVEventLog::Exists(const QString& logName)
{
    return logName.compare(kDefaultLogName, Qt::CaseInsensitive) == 0;
}

void TQEVEventLog::SetEventSourceName(const QString& name)
{
    try {
        // The old source must go first: ReleaseSource deregisters m_sourceName, which the next
        // line overwrites.
        ReleaseSource();
        m_sourceName = SourceOrTitle(name);
        std::shared_ptr<IEventLogSink> sink = TWindowsEventLog::Sink();
        if (sink->RegisterSource(m_sourceName))
            m_registeredSink = std::move(sink);
        else
            TDebug::Log(QStringLiteral("Could not register Event source for Windows Eventlog: ")
                        + SysErrorMessage(GetLastError()));
    } catch (const Exception& e) {
        TDebug::Log(QStringLiteral("TEventLog.SetEventSourceName: ") + e.Message());
    }
}

bool TQEVEventLog::WriteEntry(const QString& text, int eventType, int eventId, int category)
{
    // A source refused earlier is not tried again; the application title takes its place.
    if (!m_registeredSink)
        SetEventSourceName(Application().Title());
    if (!m_registeredSink)
        return false;
    const bool written = m_registeredSink->ReportEvent(m_sourceName, eventType, eventId, category, text);
    if (!written)
        TDebug::Log(QStringLiteral("Could not Create Event"));
    return written;
}

void TQEVEventLog::ReleaseSource()
{
    if (!m_registeredSink)
        return;
    if (!m_registeredSink->DeregisterSource(m_sourceName))
        TDebug::Log(QStringLiteral("DeRegistereventsource failure"));
    // Dropped even after a false result, so a second release does nothing.
    m_registeredSink.reset();
}

bool TWindowsEventLog::LogError(const QString& errorText, int eventType, int eventId,
                                const QString& sourceName, bool withCallStack)
{
    // Resolved before the comparison below, so an empty name and the spelt-out title share one
    // writer.
    const QString source = SourceOrTitle(sourceName);
    const QString text = withCallStack ? WithCallStack(errorText, CallStackProcedureNames(1))
                                       : errorText;
    SharedWriter& shared = TheSharedWriter();
    // Held while the sink is called. A sink that calls LogError from its own methods would wait
    // for itself, as the mutex is not recursive.
    std::lock_guard lock(shared.mutex);
    if (shared.writer && shared.sourceName.compare(source, Qt::CaseInsensitive) != 0)
        shared.writer.reset();
    if (!shared.writer) {
        shared.writer = std::make_unique<TQEVEventLog>(kDefaultLogName);
        shared.writer->SetEventSourceName(source);
        // Kept even if registration was refused, so later calls for this source reuse the writer
        // and its fallback title.
        shared.sourceName = source;
    }
    return shared.writer->WriteEntry(text, eventType, eventId);
}

void TWindowsEventLog::InstallRegisterEventLog(const QString& sourceName)
{
    // A separate writer leaves the shared one and its source alone; its destructor deregisters the
    // source on return.
    TQEVEventLog writer(kDefaultLogName);
    writer.SetEventSourceName(sourceName);
    writer.WriteEntry(
        QStringLiteral("Event source for %1 has been registered succesfully during installation.")
            .arg(Application().Title()),
        EVENTLOG_INFORMATION_TYPE);
}

std::shared_ptr<IEventLogSink> TWindowsEventLog::Sink()
{
    SinkState& state = TheSink();
    std::lock_guard lock(state.mutex);
    // The caller gets its own reference, so the sink outlives an exchange while in use.
    return state.sink;
}

std::shared_ptr<IEventLogSink> TWindowsEventLog::SetSink(std::shared_ptr<IEventLogSink> sink)
{
    SharedWriter& shared = TheSharedWriter();
    // Held to the end, so LogError cannot build a writer on the old sink before the new one is in
    // place.
    std::lock_guard writerLock(shared.mutex);
    // The writer's destructor deregisters its source with the old sink.
    shared.writer.reset();
    shared.sourceName.clear();
    SinkState& state = TheSink();
    std::lock_guard sinkLock(state.mutex);
    std::shared_ptr<IEventLogSink> previous = std::move(state.sink);
    state.sink = sink ? std::move(sink) : std::make_shared<SyslogEventLogSink>();
    return previous;
}
