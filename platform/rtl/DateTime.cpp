/*
 * Converts between Qt's calendar types and a day number whose fraction is the time of day.
 * EncodeDate and the clock readings build on FromDate and FromQDateTime; ToDate and ToTime read
 * back through ToQDateTime, which gives an invalid result outside the supported range.
 */
#include "platform/rtl/DateTime.h"

#include "platform/clock/Clock.h"
#include "platform/rtl/Exception.h"

#include <cmath>

namespace {
constexpr double kMSecsPerDay = 86400000.0;
// Delphi's limits: 0001-01-01 to 9999-12-31.
constexpr double kMinDateTime = -693593.0;
constexpr double kMaxDateTime = 2958466.0;
}

QDate DateTimeEpoch()
{
    return QDate(1899, 12, 30);
}

TDateTime TDateTime::FromDate(const QDate& date)
{
    return TDateTime(double(DateTimeEpoch().daysTo(date)));
}

TDateTime TDateTime::FromQDateTime(const QDateTime& dateTime)
{
    const double days = double(DateTimeEpoch().daysTo(dateTime.date()));
    const double fraction = dateTime.time().msecsSinceStartOfDay() / kMSecsPerDay;
    // Before the epoch the fraction points away from zero, so that truncating gives the day back:
    // 06:00 on day -2 is -2.25, not -1.75.
    return TDateTime(days >= 0 ? days + fraction : days - fraction);
}

bool TDateTime::IsValid() const
{
    return std::isfinite(Value) && Value >= kMinDateTime && Value < kMaxDateTime;
}

QDateTime TDateTime::ToQDateTime() const
{
    if (!IsValid())
        return {};
    double days = std::trunc(Value);
    qint64 msecs = std::llround(std::fabs(Value - days) * kMSecsPerDay);
    // Rounding to milliseconds can fill the whole day, which QTime cannot hold: 1.9999999999 gives
    // 86400000 and becomes midnight of day 2.
    if (msecs >= qint64(kMSecsPerDay)) {
        msecs -= qint64(kMSecsPerDay);
        days += Value >= 0 ? 1 : -1;
    }
    return QDateTime(DateTimeEpoch().addDays(qint64(days)), QTime::fromMSecsSinceStartOfDay(int(msecs)));
}

QDate TDateTime::ToDate() const
{
    return ToQDateTime().date();
}

QTime TDateTime::ToTime() const
{
    return ToQDateTime().time();
}

TDateTime EncodeDate(int year, int month, int day)
{
    const QDate date(year, month, day);
    if (!date.isValid() || year < 1 || year > 9999)
        throw EConvertError(QStringLiteral("Invalid argument to date encode"));
    return TDateTime::FromDate(date);
}

TDateTime EncodeTime(int hour, int minute, int second, int msec)
{
    // Each part is checked by itself, so 24:00 is refused rather than carried into the next day.
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0
        || msec > 999)
        throw EConvertError(QStringLiteral("Invalid argument to time encode"));
    return TDateTime((((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + msec) / kMSecsPerDay);
}

TDateTime Now()
{
    return TDateTime::FromQDateTime(Clock::Now());
}

TDateTime Date()
{
    return TDateTime::FromDate(Clock::Today());
}

TDateTime Time()
{
    const double now = Now().Value;
    return TDateTime(now - std::trunc(now));
}
