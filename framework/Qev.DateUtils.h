#pragma once
// Date helpers over the process's format settings, and the system's 64-bit file time.

#include "platform/rtl/DateTime.h"

#include <QString>

#include <ctime>

class TDateUtils
{
public:
    TDateUtils() = delete;

    /// Parses with the process's settings, Format as short and long date format and the
    /// separators replaced unless QChar(); raises EConvertError when Text does not fit.
    static TDateTime StrToDateTime(const QString& text, const QString& format, QChar dateSeparator = {},
                                   QChar timeSeparator = {});
    /// "yy-mm-dd hh-mm-ss": nothing that file or sheet names forbid.
    static QString DateTimeToFileNameStr(TDateTime dateTime);
    static QString FormatDateTime(const QString& format, TDateTime dateTime);
    /// "" for 1970-01-01 and earlier; short date, with WithTime a blank and the short time.
    /// A value that is no date gives "" with IgnoreInvalid, else raises EConvertError.
    static QString DateTimeToStr(TDateTime dateTime, bool withTime = false, bool ignoreInvalid = true);
};

/// 100-nanosecond units since 1601-01-01 UTC, in two unsigned halves.
struct TQevFileTime
{
    quint32 Low = 0;
    quint32 High = 0;

    TQevFileTime() = default;
    TQevFileTime(quint32 low, quint32 high) : Low(low), High(high) {}
    static TQevFileTime FromTimespec(const timespec& time);

    void Clear() { *this = TQevFileTime(); }
    void Assign(const TQevFileTime& source) { *this = source; }
    quint64 Value() const { return (quint64(High) << 32) | Low; }
    timespec ToTimespec() const;
    /// The local time of that moment (daylight saving of the moment, not of today); 0 when
    /// the value is no time.
    TDateTime ToLocalDateTime() const;

    static bool NotEqual(const TQevFileTime& a, const TQevFileTime& b) { return a.Value() != b.Value(); }
    static bool GreaterThanOrEqual(const TQevFileTime& a, const TQevFileTime& b) { return a.Value() >= b.Value(); }
};
