/*
 * Checks date parsing and formatting with explicit patterns, and the conversion of 64-bit file
 * times to local time and to timespec and back. One helper builds values from local calendar
 * fields, the other from UTC fields, so a comparison between the two exposes the zone offset. The
 * file time cases therefore need a process whose zone is UTC+1 in winter and UTC+2 in summer. The
 * dotted dates also depend on the format settings in force.
 */
#include "framework/Qev.DateUtils.h"

#include "platform/rtl/Exception.h"
#include "platform/rtl/FormatSettings.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TDateTime Local(int year, int month, int day, int hour = 0, int minute = 0)
{
    return TDateTime::FromQDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute)));
}

TQevFileTime FileTimeOfUtc(int year, int month, int day, int hour, int minute)
{
    // Read as UTC, so the machine's zone can't shift the input; only the conversion under test
    // applies an offset.
    const QDateTime utc(QDate(year, month, day), QTime(hour, minute), Qt::UTC);
    return TQevFileTime::FromTimespec(timespec{time_t(utc.toSecsSinceEpoch()), 0});
}

TEST(DateUtilsTest, ReadsIsoDatesWhateverTheSettings)
{
    EXPECT_EQ(TDateUtils::StrToDateTime("2013-11-30", "yyyy-mm-dd", '-'), Local(2013, 11, 30));
    EXPECT_EQ(TDateUtils::StrToDateTime("2013-11-30 14:05", "yyyy-mm-dd", '-'), Local(2013, 11, 30, 14, 5));
    EXPECT_EQ(TDateUtils::StrToDateTime("30.11.2013", "dd.mm.yyyy"), Local(2013, 11, 30));
    // Month 13 has the right shape but is no date; the next text is a valid date in the wrong
    // layout. Both must throw instead of falling back to another reading.
    EXPECT_THROW(TDateUtils::StrToDateTime("2013-13-30", "yyyy-mm-dd", '-'), EConvertError);
    EXPECT_THROW(TDateUtils::StrToDateTime("30.11.2013", "yyyy-mm-dd", '-'), EConvertError);
    EXPECT_EQ(FormatSettings().ShortDateFormat, QStringLiteral("dd.mm.yyyy"));   // the process's stay
}

TEST(DateUtilsTest, DateTimeToStrLeavesOutDatesUpTo1970)
{
    EXPECT_EQ(TDateUtils::DateTimeToStr(0), QString());
    // Day 25569 is 01.01.1970 and still gives an empty text; 25570 is the first day that prints.
    EXPECT_EQ(TDateUtils::DateTimeToStr(25569, true), QString());
    EXPECT_EQ(TDateUtils::DateTimeToStr(-5), QString());
    EXPECT_EQ(TDateUtils::DateTimeToStr(25570, true), QStringLiteral("02.01.1970 00:00"));
    EXPECT_EQ(TDateUtils::DateTimeToStr(25570.75), QStringLiteral("02.01.1970"));
    // The third argument decides what an unusable value does: true gives an empty text, false
    // throws. The 1e12 days below throw for the same reason.
    const double notANumber = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(TDateUtils::DateTimeToStr(notANumber, true, true), QString());
    EXPECT_THROW(TDateUtils::DateTimeToStr(notANumber, true, false), EConvertError);
    EXPECT_THROW(TDateUtils::DateTimeToStr(1e12, false, false), EConvertError);
}

TEST(DateUtilsTest, FormatsMinutesAfterHoursAndTheSettingsSeparators)
{
    const TDateTime value = Local(2024, 3, 7, 9, 41);
    EXPECT_EQ(TDateUtils::DateTimeToFileNameStr(value), QStringLiteral("24-03-07 09-41-00"));
    // The slash stands for the settings' date separator, here a dot. In the next pattern mm
    // follows hh and so means minutes, 41 and not month 3, while the quoted am is copied as text.
    EXPECT_EQ(TDateUtils::FormatDateTime("dd/mm/yyyy", value), QStringLiteral("07.03.2024"));
    EXPECT_EQ(TDateUtils::FormatDateTime("hh:mm 'am' d.m.", value), QStringLiteral("09:41 am 7.3."));
}

TEST(QevFileTimeTest, ConvertsToTheLocalTimeOfThatMoment)
{
    struct Case { TQevFileTime fileTime; TDateTime expected; const char* why; };
    // In the autumn night 00:30 UTC plus two hours and 01:30 UTC plus one hour are both 02:30, so
    // two different moments share one local time.
    const Case cases[] = {
        {FileTimeOfUtc(2024, 1, 15, 12, 0), Local(2024, 1, 15, 13, 0), "winter: UTC+1"},
        {FileTimeOfUtc(2024, 7, 15, 12, 0), Local(2024, 7, 15, 14, 0), "summer: UTC+2"},
        {FileTimeOfUtc(2024, 10, 27, 0, 30), Local(2024, 10, 27, 2, 30), "first 02:30 of the autumn night"},
        {FileTimeOfUtc(2024, 10, 27, 1, 30), Local(2024, 10, 27, 2, 30), "repeated 02:30"},
        {FileTimeOfUtc(2024, 10, 27, 2, 0), Local(2024, 10, 27, 3, 0), "after the change"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.fileTime.ToLocalDateTime(), c.expected) << c.why;
    // The high word sets the top bit, more than a signed 64-bit count can hold; the zero date is
    // expected, not an exception.
    EXPECT_EQ(TQevFileTime(0, 0x80000000u).ToLocalDateTime(), TDateTime(0));
}

TEST(QevFileTimeTest, TimespecRoundTripsAcrossTheEpochs)
{
    const TQevFileTime unixEpoch = TQevFileTime::FromTimespec(timespec{0, 0});
    EXPECT_EQ(unixEpoch.Value(), 116444736000000000ull);
    // File times count steps of 100 ns. These nanoseconds are a multiple of 100, so the round trip
    // loses nothing.
    const timespec time{1700000000, 123456700};
    const timespec back = TQevFileTime::FromTimespec(time).ToTimespec();
    EXPECT_EQ(back.tv_sec, time.tv_sec);
    EXPECT_EQ(back.tv_nsec, time.tv_nsec);
}

TEST(QevFileTimeTest, ComparesAsUnsigned64BitValues)
{
    TQevFileTime cleared(7, 7);
    cleared.Clear();
    EXPECT_TRUE(TQevFileTime::NotEqual(cleared, TQevFileTime(0, 1)));
    EXPECT_FALSE(TQevFileTime::NotEqual(cleared, TQevFileTime()));
    // With equal high words the low words decide, and a signed comparison would take 0x80000000
    // for a negative number. In the next check high word 4 loses to 5 however large its low word
    // is.
    EXPECT_TRUE(TQevFileTime::GreaterThanOrEqual(TQevFileTime(0x80000000u, 5), TQevFileTime(0x7FFFFFFFu, 5)));
    EXPECT_FALSE(TQevFileTime::GreaterThanOrEqual(TQevFileTime(0xFFFFFFFFu, 4), TQevFileTime(0, 5)));
    EXPECT_TRUE(TQevFileTime::GreaterThanOrEqual(TQevFileTime(3, 5), TQevFileTime(3, 5)));
    TQevFileTime copy;
    copy.Assign(TQevFileTime(1, 2));
    EXPECT_EQ(copy.Low, 1u);
    EXPECT_EQ(copy.High, 2u);
}

} // namespace
