#pragma once
// The one source of time for the program: the system clock normally, a manual clock in
// tests. Every reading of "now", "today" or a tick count goes through here.

#include <QDate>
#include <QDateTime>
#include <QtGlobal>

#include <memory>
#include <mutex>

class IClock
{
public:
    virtual ~IClock() = default;
    /// Local date and time.
    virtual QDateTime Now() const = 0;
    virtual QDate Today() const { return Now().date(); }
    /// Monotonic milliseconds since an arbitrary start.
    virtual quint64 TickCount() const = 0;
    virtual void Sleep(int milliseconds) = 0;
};

class SystemClock final : public IClock
{
public:
    QDateTime Now() const override;
    quint64 TickCount() const override;
    void Sleep(int milliseconds) override;
};

/// Stands still until a test sets or advances it; its Sleep advances at once.
class ManualClock final : public IClock
{
public:
    explicit ManualClock(QDateTime now = QDateTime(QDate(2026, 1, 15), QTime(10, 0)),
                         quint64 tick = 1000);
    QDateTime Now() const override;
    quint64 TickCount() const override;
    void Sleep(int milliseconds) override;

    void Set(const QDateTime& now);
    void SetTick(quint64 tick);
    void Advance(qint64 milliseconds);

private:
    mutable std::mutex m_mutex;
    QDateTime m_now;
    quint64 m_tick;
};

namespace Clock {
QDateTime Now();
QDate Today();
quint64 TickCount();
void Sleep(int milliseconds);
/// The clock in force; never null.
IClock& Current();
/// With TZ unset glibc checks and re-reads /etc/localtime on every local-time conversion;
/// naming that same file in TZ makes it read the zone once. Leaves a set TZ alone. Call at
/// start-up, before other threads read the environment.
void ReadLocalTimeZoneOnce();
}

/// The local start of a day, QDateTime(date, QTime(0, 0)), converted once for the last day
/// asked: rows dated by the thousand mostly share their day, and each conversion looks the
/// day up in the time zone.
class LocalMidnight
{
public:
    const QDateTime& Of(QDate date);

private:
    QDate m_date;
    QDateTime m_start;
};

/// Installs a clock process-wide for its lifetime and restores the previous one.
class ClockGuard
{
public:
    explicit ClockGuard(IClock& clock);
    ~ClockGuard();
    ClockGuard(const ClockGuard&) = delete;
    ClockGuard& operator=(const ClockGuard&) = delete;

private:
    IClock* m_previous;
};
