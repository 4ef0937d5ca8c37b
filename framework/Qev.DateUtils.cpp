/*
 * Converts between TDateTime, text and the 64-bit file time. The text functions of TDateUtils work
 * with the process's format settings; parsing changes a copy, so the shared settings stay as they
 * are. TQevFileTime goes to and from timespec by moving the epoch and trading nanoseconds for
 * 100-nanosecond units, and reaches a TDateTime through a local QDateTime.
 */
#include "framework/Qev.DateUtils.h"

#include "platform/rtl/Exception.h"
#include "platform/rtl/FormatSettings.h"


#include <limits>

namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr qint64 kEpochDifference = 11644473600;
constexpr qint64 kUnitsPerSecond = 10000000;
constexpr qint64 kUnitsPerMSec = 10000;
// 1970-01-01 as day number; dates up to it are "no date" in lists and logs.
constexpr double kUnixEpochDay = 25569;

} // namespace

TDateTime TDateUtils::StrToDateTime(const QString& text, const QString& format, QChar dateSeparator,
                                    QChar timeSeparator)
{
    TFormatSettings settings = FormatSettings();
    settings.ShortDateFormat = format;
    settings.LongDateFormat = format;
    if (!dateSeparator.isNull())
        settings.DateSeparator = dateSeparator;
    if (!timeSeparator.isNull())
        settings.TimeSeparator = timeSeparator;
    return ::StrToDateTime(text, settings);
}

QString TDateUtils::DateTimeToFileNameStr(TDateTime dateTime)
{
    return FormatDateTime(QStringLiteral("yy-mm-dd hh-mm-ss"), dateTime);
}

QString TDateUtils::FormatDateTime(const QString& format, TDateTime dateTime)
{
    return ::FormatDateTime(format, dateTime);
}

QString TDateUtils::DateTimeToStr(TDateTime dateTime, bool withTime, bool ignoreInvalid)
{
    // The time of day counts: 25569.0 gives "", 25569.25 is formatted. Because this test precedes
    // the validity check, values this small do not raise an error.
    if (dateTime.Value <= kUnixEpochDay)
        return {};
    if (!dateTime.IsValid()) {
        if (ignoreInvalid)
            return {};
        throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(FloatToStr(dateTime.Value)));
    }
    const TFormatSettings& settings = FormatSettings();
    QString text = ::FormatDateTime(settings.ShortDateFormat, dateTime);
    if (withTime)
        text += u' ' + ::FormatDateTime(settings.ShortTimeFormat, dateTime);
    return text;
}

TQevFileTime TQevFileTime::FromTimespec(const timespec& time)
{
    // Moments before 1601 give the zero value. Nanoseconds are cut to whole units: 250 ns after
    // 1970-01-01 00:00 UTC becomes 116444736000000002.
    const qint64 seconds = qint64(time.tv_sec) + kEpochDifference;
    if (seconds < 0)
        return {};
    const quint64 value = quint64(seconds) * kUnitsPerSecond + quint64(time.tv_nsec / 100);
    return TQevFileTime(quint32(value & 0xFFFFFFFFu), quint32(value >> 32));
}

timespec TQevFileTime::ToTimespec() const
{
    timespec time{};
    // The subtraction is signed, so moments from 1601 to 1969 give negative seconds, while the
    // nanoseconds stay between 0 and 999999900.
    time.tv_sec = time_t(qint64(Value() / kUnitsPerSecond) - kEpochDifference);
    time.tv_nsec = long(Value() % kUnitsPerSecond) * 100;
    return time;
}

TDateTime TQevFileTime::ToLocalDateTime() const
{
    // The system refuses file times with the top bit set.
    if (Value() > quint64(std::numeric_limits<qint64>::max()))
        return 0;
    // Fractions of a millisecond are dropped: 116444736000000000 units are 11644473600000 ms,
    // which leaves 0.
    const qint64 msecsSinceUnixEpoch = qint64(Value()) / kUnitsPerMSec - kEpochDifference * 1000;
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(msecsSinceUnixEpoch, Qt::UTC).toLocalTime();
    if (!local.isValid())
        return 0;
    const TDateTime value = TDateTime::FromQDateTime(local);
    return value.IsValid() ? value : TDateTime(0);
}
