/*
 * Routes time queries through one atomic clock pointer, which starts at the system clock and is
 * swapped by ClockGuard. The free functions load it on each call, so a swap takes effect at once
 * in every thread.
 */
#include "platform/clock/Clock.h"

#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>

namespace {
SystemClock g_systemClock;
std::atomic<IClock*> g_clock{&g_systemClock};
}

QDateTime SystemClock::Now() const
{
    return QDateTime::currentDateTime();
}

quint64 SystemClock::TickCount() const
{
    using namespace std::chrono;
    // The steady clock is unaffected by changes to the system time.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SystemClock::Sleep(int milliseconds)
{
    if (milliseconds > 0)
        QThread::msleep(milliseconds);
}

ManualClock::ManualClock(QDateTime now, quint64 tick) : m_now(std::move(now)), m_tick(tick) {}

QDateTime ManualClock::Now() const
{
    std::lock_guard lock(m_mutex);
    return m_now;
}

quint64 ManualClock::TickCount() const
{
    std::lock_guard lock(m_mutex);
    return m_tick;
}

void ManualClock::Sleep(int milliseconds)
{
    Advance(qMax(0, milliseconds));
}

void ManualClock::Set(const QDateTime& now)
{
    std::lock_guard lock(m_mutex);
    m_now = now;
}

void ManualClock::SetTick(quint64 tick)
{
    std::lock_guard lock(m_mutex);
    m_tick = tick;
}

void ManualClock::Advance(qint64 milliseconds)
{
    std::lock_guard lock(m_mutex);
    m_now = m_now.addMSecs(milliseconds);
    m_tick += milliseconds;
}

namespace Clock {
IClock& Current() { return *g_clock.load(); }
QDateTime Now() { return Current().Now(); }
QDate Today() { return Current().Today(); }
quint64 TickCount() { return Current().TickCount(); }
void Sleep(int milliseconds) { Current().Sleep(milliseconds); }

void ReadLocalTimeZoneOnce()
{
    // Qt reads ":/etc/localtime" as "the system's zone", as glibc does.
    ::setenv("TZ", ":/etc/localtime", 0);
    ::tzset();
}
}

// The returned reference changes with the next call for another day. An invalid start is not kept
// but computed again.
const QDateTime& LocalMidnight::Of(QDate date)
{
    if (date != m_date || !m_start.isValid()) {
        m_date = date;
        m_start = QDateTime(date, QTime(0, 0));
    }
    return m_start;
}

// The clock must outlive the guard, and nested guards must end in reverse order to restore the
// right one.
ClockGuard::ClockGuard(IClock& clock) : m_previous(g_clock.exchange(&clock)) {}

ClockGuard::~ClockGuard()
{
    g_clock.store(m_previous);
}
