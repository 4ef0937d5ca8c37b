#pragma once
// Catches what the program writes to the event log. EventLogCapture installs a capturing
// sink for its lifetime and puts the previous one back. Header-only: only test programs
// that link the framework include it.

#include "framework/Qev.WindowsEventLog.h"
#include "platform/rtl/ErrorCodes.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <vector>

struct CapturedEvent
{
    QString source;
    int eventType = 0;
    int eventId = 0;
    int category = 0;
    QString text;
};

class CapturingEventLogSink final : public IEventLogSink
{
public:
    bool RegisterSource(const QString& source) override
    {
        std::lock_guard lock(m_mutex);
        m_registered << source;
        if (!m_acceptSources)
            SetLastError(ERROR_ACCESS_DENIED);
        return m_acceptSources;
    }

    bool DeregisterSource(const QString& source) override
    {
        std::lock_guard lock(m_mutex);
        m_deregistered << source;
        return true;
    }

    bool ReportEvent(const QString& source, int eventType, int eventId, int category,
                     const QString& text) override
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back({source, eventType, eventId, category, text});
        return true;
    }

    /// Makes the next registrations fail with "access denied", as a system that refuses
    /// the source would.
    void RefuseSources()
    {
        std::lock_guard lock(m_mutex);
        m_acceptSources = false;
    }

    std::vector<CapturedEvent> Events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

    QStringList Texts() const
    {
        std::lock_guard lock(m_mutex);
        QStringList texts;
        for (const CapturedEvent& event : m_events)
            texts << event.text;
        return texts;
    }

    QStringList Registered() const
    {
        std::lock_guard lock(m_mutex);
        return m_registered;
    }

    QStringList Deregistered() const
    {
        std::lock_guard lock(m_mutex);
        return m_deregistered;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<CapturedEvent> m_events;
    QStringList m_registered;
    QStringList m_deregistered;
    bool m_acceptSources = true;
};

/// Installs a fresh capturing sink for one test.
class EventLogCapture
{
public:
    EventLogCapture()
        : m_sink(std::make_shared<CapturingEventLogSink>()),
          m_previous(TWindowsEventLog::SetSink(m_sink))
    {
    }
    ~EventLogCapture() { TWindowsEventLog::SetSink(m_previous); }
    EventLogCapture(const EventLogCapture&) = delete;
    EventLogCapture& operator=(const EventLogCapture&) = delete;

    CapturingEventLogSink& Sink() { return *m_sink; }
    std::vector<CapturedEvent> Events() const { return m_sink->Events(); }
    QStringList Texts() const { return m_sink->Texts(); }

private:
    std::shared_ptr<CapturingEventLogSink> m_sink;
    std::shared_ptr<IEventLogSink> m_previous;
};
