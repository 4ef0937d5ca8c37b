#pragma once
// The design's day number: days since 1899-12-30 with the time as fraction, local time.
// Used where dates are stored or compared as day numbers; elsewhere QDate/QDateTime.

#include <QDate>
#include <QDateTime>
#include <QTime>

struct TDateTime
{
    double Value = 0.0;

    constexpr TDateTime() = default;
    constexpr TDateTime(double value) : Value(value) {}
    constexpr operator double() const { return Value; }

    static TDateTime FromQDateTime(const QDateTime& dateTime);
    static TDateTime FromDate(const QDate& date);
    /// Invalid for values outside the calendar's range.
    QDateTime ToQDateTime() const;
    QDate ToDate() const;
    QTime ToTime() const;
    bool IsValid() const;
};

/// 1899-12-30, day 0.
QDate DateTimeEpoch();

TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec);
/// "Now", "Date" and "Time" read the clock seam.
TDateTime Now();
TDateTime Date();
TDateTime Time();
