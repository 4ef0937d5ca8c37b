/*
 * Pins down the runtime helpers: texts of numbers and dates with German separators, parsing,
 * rounding of amounts, error codes, exceptions, the clock and the command line. Many tests are
 * tables of inputs with written-out results, and two draw random numbers from a fixed seed and
 * compare with a second way of computing the result. Clock, TZ and command line are state of the
 * whole process, so the tests that change them restore or reset them, or work in a forked child.
 */
#include "platform/clock/Clock.h"
#include "platform/rtl/Application.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DecimalText.h"
#include "platform/rtl/ErrorCodes.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FormatSettings.h"
#include "support/CaseName.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iomanip>
#include <limits>
#include <random>

#include <sys/wait.h>
#include <unistd.h>

namespace {

struct FloatCase
{
    const char* pattern;
    double value;
    const char* expected;
};

// GoogleTest finds this function through the namespace of its argument, so it must stay in the
// same namespace as FloatCase. Without it, a failing case would be shown as raw bytes.
void PrintTo(const FloatCase& c, std::ostream* os)
{
    *os << c.pattern << " " << c.value;
}

class FormatFloatTest : public ::testing::TestWithParam<FloatCase> {};

TEST_P(FormatFloatTest, FormatsWithGermanSeparators)
{
    const FloatCase& c = GetParam();
    EXPECT_EQ(FormatFloat(QString::fromUtf8(c.pattern), c.value), QString::fromUtf8(c.expected));
}

// A # prints nothing for a missing digit where 0 prints a zero, so 0.5 with \"#.##\" starts at the
// comma. The part after the semicolon formats negative values and has to supply its own sign, here
// the parentheses.
INSTANTIATE_TEST_SUITE_P(Patterns, FormatFloatTest, ::testing::Values(
    FloatCase{"0.00", 1.005, "1,01"},            // rounds the value as shown, half away from zero
    FloatCase{"0.00", -2.5, "-2,50"},
    FloatCase{"0.00", -0.001, "0,00"},           // no minus sign on a zero result
    FloatCase{"#,##0.00", 1234567.891, "1.234.567,89"},
    FloatCase{"0", 2.5, "3"},
    FloatCase{"#.##", 0.5, ",5"},
    FloatCase{"0.00 €", 12.3, "12,30 €"},
    FloatCase{"0.00;(0.00)", -3, "(3,00)"},
    FloatCase{"000", 7, "007"}), NamedByPrint());

TEST(FloatToStrTest, UsesFifteenSignificantDigitsAndTheDesignsExponentForm)
{
    // The sum is the double 0.30000000000000004; at fifteen digits the trailing 4 falls away.
    EXPECT_EQ(FloatToStr(0.1 + 0.2), QStringLiteral("0,3"));
    EXPECT_EQ(FloatToStr(1234.5), QStringLiteral("1234,5"));
    EXPECT_EQ(FloatToStr(1e20), QStringLiteral("1E20"));
    EXPECT_EQ(FloatToStr(0.0001), QStringLiteral("0,0001"));
    // The change to exponent form lies between 0.0001 and 0.00001. The exponent carries neither a
    // plus sign nor leading zeros.
    EXPECT_EQ(FloatToStr(0.00001), QStringLiteral("1E-5"));
    EXPECT_EQ(FloatToStr(-7), QStringLiteral("-7"));
}

TEST(ConversionTest, IntegersFollowTheDesignsRules)
{
    EXPECT_EQ(StrToInt(" 42"), 42);
    EXPECT_EQ(StrToInt("-0x1F"), -31);
    EXPECT_EQ(StrToInt("$ff"), 255);
    // A leading blank is accepted, a trailing one is not. The next value, 2147483648, is one more
    // than a 32-bit int holds and gives the default instead of wrapping.
    EXPECT_EQ(StrToIntDef("42 ", 7), 7);
    EXPECT_EQ(StrToIntDef("2147483648", 7), 7);
    try {
        StrToInt("abc");
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("'abc' is not a valid integer value"));
        EXPECT_EQ(e.ClassName(), QStringLiteral("EConvertError"));
    }
}

TEST(ConversionTest, FloatsReadOnlyTheDecimalSeparatorOfTheSettings)
{
    EXPECT_DOUBLE_EQ(StrToFloat(" 12,5 "), 12.5);
    EXPECT_DOUBLE_EQ(StrToFloat("1,5e3"), 1500.0);
    // A point is neither a decimal separator nor skipped as a thousands separator, so \"12.5\"
    // raises instead of becoming 125.
    EXPECT_THROW(StrToFloat("12.5"), EConvertError);
    EXPECT_THROW(StrToFloat("1.234,5"), EConvertError);
    EXPECT_DOUBLE_EQ(StrToFloatDef("", 3.0), 3.0);
}

TEST(ConversionTest, DecimalsOfEveryLengthReadAsTheCLocaleReadsThem)
{
    std::mt19937 random(1213);
    for (int i = 0; i < 20000; ++i) {
        QString digits;
        // Draws the length once, 1 to 18 digits, and counts it down. Lengths above 15 matter
        // because a double cannot hold all such numbers exactly, so rounding has to be right.
        for (int length = 1 + int(random() % 18); length > 0; --length)
            digits += QChar(char16_t(u'0' + random() % 10));
        const qsizetype point = qsizetype(random() % digits.size());
        const QString sign = i % 3 == 0 ? QStringLiteral("-") : (i % 3 == 1 ? QStringLiteral("+") : QString());
        const QString plain = sign + (point == 0 ? digits : digits.left(point) + u'.' + digits.mid(point));
        const double expected = plain.toDouble();
        const double read = StrToFloat(QString(plain).replace(u'.', u','));
        // Comparing the bytes demands the last bit and also tells -0.0 from 0.0, which == would
        // treat as equal.
        ASSERT_EQ(std::memcmp(&read, &expected, sizeof read), 0) << plain.toStdString();
    }
}

TEST(ConversionTest, BooleansTakeWordsAndNumbers)
{
    EXPECT_TRUE(StrToBool("true"));
    EXPECT_FALSE(StrToBool("FALSE"));
    EXPECT_TRUE(StrToBool("-1"));
    EXPECT_FALSE(StrToBool("0"));
    EXPECT_THROW(StrToBool("ja"), EConvertError);
    // True is written as -1, not 1, while reading takes the words in any case. The second argument
    // of BoolToStr asks for words.
    EXPECT_EQ(BoolToStr(true), QStringLiteral("-1"));
    EXPECT_EQ(BoolToStr(false, true), QStringLiteral("False"));
}

TEST(FormatTest, FormatsLikeTheDesignsRuntime)
{
    EXPECT_EQ(Format("%s: %d", {QStringLiteral("Zeile"), 3}), QStringLiteral("Zeile: 3"));
    EXPECT_EQ(Format("%.2f|%5d|%-4s|", {1.005, 42, QStringLiteral("ab")}), QStringLiteral("1,01|   42|ab  |"));
    EXPECT_EQ(Format("%n", {1234567.5}), QStringLiteral("1.234.567,50"));
    EXPECT_EQ(Format("%.4x %.3d %%", {255, 7}), QStringLiteral("00FF 007 %"));
    // The number before the colon picks the argument, counted from 0, so the texts come out in
    // reverse order.
    EXPECT_EQ(Format("%1:s %0:s", {QStringLiteral("a"), QStringLiteral("b")}), QStringLiteral("b a"));
    EXPECT_EQ(Format("%m", {-5.5}), QStringLiteral("-5,50 €"));
    // An argument of the wrong type and a missing argument both raise instead of leaving a gap in
    // the text.
    EXPECT_THROW(Format("%d", {QStringLiteral("x")}), EConvertError);
    EXPECT_THROW(Format("%s %s", {QStringLiteral("x")}), EConvertError);
}

TEST(DateFormatTest, FormatsTokensWithGermanNames)
{
    const TDateTime value = TDateTime::FromQDateTime(QDateTime(QDate(2013, 11, 30), QTime(14, 5, 9, 7)));
    EXPECT_EQ(FormatDateTime("dd.mm.yyyy hh:nn:ss.zzz", value), QStringLiteral("30.11.2013 14:05:09.007"));
    // The token mm means the month, but directly after the hours it means the minutes: 11 in the
    // first group and 05 in the second.
    EXPECT_EQ(FormatDateTime("yy-mm-dd hh-mm-ss", value), QStringLiteral("13-11-30 14-05-09"));
    EXPECT_EQ(FormatDateTime("dddd, d. mmmm yyyy", value), QStringLiteral("Samstag, 30. November 2013"));
    // The slash stands for the date separator of the settings, so it comes out as a point.
    EXPECT_EQ(FormatDateTime("d/m/yy", value), QStringLiteral("30.11.13"));
    // Quoted text is copied as it is, and am/pm switches h to the twelve-hour clock, so 14 becomes
    // 2.
    EXPECT_EQ(FormatDateTime("'Tag' d 'um' h:nn am/pm", value), QStringLiteral("Tag 30 um 2:05 pm"));
    EXPECT_EQ(DateTimeToStr(value), QStringLiteral("30.11.2013 14:05:09"));
    // At midnight the time is left out altogether.
    EXPECT_EQ(DateTimeToStr(TDateTime::FromDate(QDate(2013, 11, 30))), QStringLiteral("30.11.2013"));
}

TEST(DateFormatTest, ALocalTimeGivesTheTextOfItsTDateTime)
{
    // In Europe/Berlin: a time in the spring gap, one in the autumn's repeated hour, a day
    // before 1899-12-30, milliseconds, midnight, and a year beyond TDateTime's range.
    const QDateTime values[] = {
        QDateTime(QDate(2013, 11, 30), QTime(14, 5, 9, 7)), QDateTime(QDate(2026, 3, 29), QTime(2, 30)),
        QDateTime(QDate(2026, 10, 25), QTime(2, 30)),      QDateTime(QDate(1899, 12, 29), QTime(23, 59, 59)),
        QDateTime(QDate(1899, 12, 30), QTime(0, 0)),       QDateTime(QDate(1, 1, 1), QTime(12, 0)),
        QDateTime(QDate(10000, 1, 1), QTime(0, 0)),
    };
    // There are two overloads, one taking the QDateTime directly. Both must give the same text
    // even for times that the clock change skips or repeats.
    for (const QDateTime& value : values)
        EXPECT_EQ(DateTimeToStr(value), DateTimeToStr(TDateTime::FromQDateTime(value))) << value.toString().toStdString();
    EXPECT_EQ(DateTimeToStr(QDateTime()), QString());
}

struct ParseCase
{
    const char* text;
    QDateTime expected; // invalid: the text must be refused
};

// The quotes keep the empty text visible when its case fails.
void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}

class StrToDateTimeTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(StrToDateTimeTest, ParsesInTheOrderOfTheShortDateFormat)
{
    // A fixed today makes the results repeatable, because \"24.12\" takes its year from the clock
    // and two-digit years depend on it too. In 2026 a window reaching back 50 years starts at
    // 1976, so 80 becomes 1980 but 75 becomes 2075.
    ManualClock clock(QDateTime(QDate(2026, 12, 12), QTime(9, 0)));
    ClockGuard guard(clock);
    const ParseCase& c = GetParam();
    TDateTime value;
    const bool ok = TryStrToDateTime(QString::fromUtf8(c.text), value);
    // An invalid expected date means refusal, so this one check covers both outcomes.
    ASSERT_EQ(ok, c.expected.isValid()) << c.text;
    if (ok) {
        EXPECT_EQ(value.ToQDateTime(), c.expected) << c.text;
    }
}

INSTANTIATE_TEST_SUITE_P(German, StrToDateTimeTest, ::testing::Values(
    ParseCase{"30.11.2013", QDateTime(QDate(2013, 11, 30), QTime(0, 0))},
    ParseCase{"1.2.2013 7:05", QDateTime(QDate(2013, 2, 1), QTime(7, 5))},
    ParseCase{"1.2.13 07:05:09", QDateTime(QDate(2013, 2, 1), QTime(7, 5, 9))},
    ParseCase{"1.2.80", QDateTime(QDate(1980, 2, 1), QTime(0, 0))},  // window of 50 years
    ParseCase{"1.2.75", QDateTime(QDate(2075, 2, 1), QTime(0, 0))},
    ParseCase{"24.12", QDateTime(QDate(2026, 12, 24), QTime(0, 0))},  // this year
    ParseCase{"24.12.", QDateTime()},
    ParseCase{"31.02.2013", QDateTime()},
    ParseCase{"2013-11-30", QDateTime()},
    ParseCase{"30.11.2013 25:00", QDateTime()},
    ParseCase{"", QDateTime()}), NamedByPrint());

TEST(DateTimeTest, DayNumbersMatchTheDesign)
{
    EXPECT_DOUBLE_EQ(TDateTime::FromDate(QDate(1970, 1, 1)).Value, 25569.0);
    EXPECT_EQ(TDateTime(25570.5).ToQDateTime(), QDateTime(QDate(1970, 1, 2), QTime(12, 0)));
    // In a negative number the fraction still counts forward from midnight: -1 is the day before
    // 1899-12-30 and .25 is six in the morning of that day.
    EXPECT_EQ(TDateTime(-1.25).ToQDateTime(), QDateTime(QDate(1899, 12, 29), QTime(6, 0)));
    EXPECT_FALSE(TDateTime(std::nan("")).ToQDateTime().isValid());
}

TEST(ClockTest, ManualClockIsInstalledAndRestored)
{
    ManualClock clock(QDateTime(QDate(2020, 2, 29), QTime(23, 59)), 500);
    {
        ClockGuard guard(clock);
        // Sleep moves the manual clock by 60000 ms: 23:59 on the leap day becomes midnight of 1
        // March, and the tick count goes from 500 to 60500.
        Clock::Sleep(60000);
        EXPECT_EQ(Clock::Today(), QDate(2020, 3, 1));
        EXPECT_EQ(Clock::TickCount(), 60500u);
        EXPECT_EQ(Date().ToDate(), QDate(2020, 3, 1));
    }
    // The guard has gone out of scope, so the clock from before is in place again.
    EXPECT_NE(Clock::Today(), QDate(2020, 3, 1));
}

namespace {

/// Offset, daylight flag and zone abbreviation of a winter and a summer instant, as libc gives them.
QString LocalZoneOfWinterAndSummer()
{
    QString result;
    // A winter and a summer instant are both needed: a zone with the right offset but no summer
    // time would agree on only one of them.
    for (const std::time_t instant : {std::time_t(1768478400), std::time_t(1784116800)}) {
        std::tm local{};
        ::localtime_r(&instant, &local);
        result += QStringLiteral("%1 %2 %3;").arg(local.tm_gmtoff).arg(local.tm_isdst).arg(QString::fromUtf8(local.tm_zone));
    }
    return result;
}

} // namespace

TEST(ClockTest, ReadingTheZoneOnceKeepsTheSystemsZoneAndASetTZ)
{
    // TZ is already set in the test process, and the call must leave such a value as it is.
    Clock::ReadLocalTimeZoneOnce();
    EXPECT_STREQ(::getenv("TZ"), "Europe/Berlin");

    // In a child, so this process keeps its TZ.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::unsetenv("TZ");
        ::tzset();
        // The child has dropped TZ, so this is the zone the system itself is set to. The call must
        // then set TZ explicitly without changing any offset, flag or abbreviation.
        const QString systemZone = LocalZoneOfWinterAndSummer();
        Clock::ReadLocalTimeZoneOnce();
        const bool same = LocalZoneOfWinterAndSummer() == systemZone;
        ::_exit(same && std::strcmp(::getenv("TZ"), ":/etc/localtime") == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(CodePageTest, RoundTripsWindows1252)
{
    const QString text = QStringLiteral("Müller € ß „x“");
    const QByteArray bytes = ToCp1252(text);
    EXPECT_EQ(bytes, QByteArray("M\xFCller \x80 \xDF \x84x\x93"));
    EXPECT_EQ(FromCp1252(bytes), text);
    // Characters outside the code page become one question mark each. The emoji takes two UTF-16
    // units and still gives a single mark.
    EXPECT_EQ(ToCp1252(QStringLiteral("Ω😀")), QByteArray("??"));
    EXPECT_FALSE(IsCp1252Representable(QStringLiteral("Ω")));
}

TEST(CurrencyTest, CentsRoundHalfAwayFromZeroAndRoundTiesToEven)
{
    // The double nearest to 1.005 lies slightly below it, so rounding the exact value would give
    // 100. Rounding goes by the amount's fifteen digits, which read 1.005, and gives 101.
    EXPECT_EQ(AmountToCents(1.005), 101);
    EXPECT_EQ(AmountToCents(-1.005), -101);
    EXPECT_EQ(AmountToCents(0.1 + 0.2), 30);
    EXPECT_EQ(AmountToCents(19.99), 1999);
    // Currency holds ten-thousandths: 12.3456 is stored as 123456.
    EXPECT_EQ(Currency::FromDouble(12.3456).Value, 123456);
    EXPECT_EQ(Currency::FromDouble(-0.125).ToCents(), -13);
    // Round takes a tie to the even neighbour, unlike the cents above: 2.5 goes down to 2, 3.5 up
    // to 4.
    EXPECT_EQ(Round(2.5), 2);
    EXPECT_EQ(Round(3.5), 4);
}

TEST(CurrencyTest, CentsAndCurrencyRoundTheAmountsFifteenDigits)
{
    std::mt19937_64 random(20261213);
    std::vector<double> amounts;
    for (int i = 0; i < 20000; ++i) {
        // Powers from 10^-2 to 10^9 spread the amounts from fractions of a cent to hundreds of
        // billions.
        const double magnitude = std::pow(10.0, double(random() % 12) - 2.0);
        amounts.push_back(double(random() % 1000000) / 1000.0 * magnitude);
        // Half a cent or half a hundredth of a cent, and the doubles around it.
        const double edge = (double(random() % 100000000) + 0.5) / (i % 2 == 0 ? 100.0 : 10000.0);
        // Steps through the edge itself and the three nearest doubles on either side, since a
        // rounding error would show first right beside a tie.
        for (int step = -3; step <= 3; ++step) {
            double near = edge;
            for (int k = 0; k < std::abs(step); ++k)
                near = std::nextafter(near, step < 0 ? 0.0 : 1e300);
            amounts.push_back(near);
            amounts.push_back(-near);
        }
    }
    for (const double amount : amounts) {
        // The decimal digits serve as the reference: ScaledInteger(2) gives the cents and
        // ScaledInteger(4) the ten-thousandths that Currency stores.
        const DecimalText digits = DecimalText::FromDouble(amount);
        ASSERT_EQ(AmountToCents(amount), digits.ScaledInteger(2)) << std::setprecision(17) << amount;
        ASSERT_EQ(Currency::FromDouble(amount).Value, digits.ScaledInteger(4)) << std::setprecision(17) << amount;
    }
}

TEST(CurrencyTest, AmountsBeyondSixtyFourBitsStayAtTheLargestCentsOfTheirSign)
{
    // Doubles of this size are 16 apart, so the first amount is stored as 92233720368547760, whose
    // cents exceed the limit of 9223372036854775807. Negative amounts stop at -largest and not at
    // the type's minimum, which has no positive counterpart.
    constexpr qint64 largest = std::numeric_limits<qint64>::max();
    const struct
    {
        double amount;
        qint64 cents;
        const char* why;
    } cases[] = {
        {92233720368547758.0, largest, "just above what 64-bit cents hold"},
        {1e17, largest, "no wrap into a small or negative number"},
        {-1e17, -largest, "the sign is kept"},
        {std::numeric_limits<double>::infinity(), largest, "infinity is no zero"},
        {-std::numeric_limits<double>::infinity(), -largest, "nor is minus infinity"},
        {std::numeric_limits<double>::quiet_NaN(), largest, "an undefined amount is out of every range"},
        {92233720368547.7, 9223372036854770, "near the limit still exact"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AmountToCents(c.amount), c.cents) << c.why;
    // The stored ten-thousandths already stand at the limit, so the cents are that limit divided
    // by 100.
    EXPECT_EQ(Currency::FromDouble(1e17).ToCents(), largest / 100) << "ToCents does not overflow";
}

TEST(ErrorCodeTest, ErrnoMapsOntoWindowsCodesWithTheirTexts)
{
    EXPECT_EQ(WinErrorFromErrno(ENOENT), 2);
    EXPECT_EQ(WinErrorFromErrno(EACCES), 5);
    EXPECT_EQ(WinErrorFromErrno(ENOTEMPTY), 145);
    EXPECT_EQ(SysErrorMessage(5), QStringLiteral("Access is denied."));
    errno = ENOSPC;
    // The code is returned and also kept for GetLastError, so both must agree.
    EXPECT_EQ(SetLastErrorFromErrno(), 112);
    EXPECT_EQ(GetLastError(), 112);
    EXPECT_EQ(EOSError::CreateFromErrorCode(3).Message(), QStringLiteral("The system cannot find the path specified."));
    EXPECT_EQ(EOSError::CreateFromErrorCode(3).ErrorCode(), 3);
}

TEST(ErrorCodeTest, TheFileOperationAndBurnerCodesHaveTheirTexts)
{
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {13, "The data is invalid."},
        {161, "The specified path is invalid."},
        {1100, "The physical end of the tape has been reached."},
        {1127, "While accessing the hard disk, a disk operation failed even after retries."},
        {1392, "The file or directory is corrupted and unreadable."},
        {10000, "An unexpected error occurred while burning the disc."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SysErrorMessage(c.code), QString::fromLatin1(c.text)) << c.code;
        // \"Systemfehler\" begins the fallback text for codes without German words, so its absence
        // shows that the code has a text of its own.
        EXPECT_FALSE(GermanSysErrorMessage(c.code).startsWith(QStringLiteral("Systemfehler"))) << c.code;
    }
}

TEST(ErrorCodeTest, EveryMappedErrnoHasAGermanReasonForTheUser)
{
    const struct
    {
        int errnum;
        const char* reason;
    } cases[] = {
        {ENOSPC, "Kein Speicherplatz auf dem Gerät"},
        {EDQUOT, "Kein Speicherplatz auf dem Gerät"},
        {EFBIG, "Die Datei ist zu groß"},
        {EACCES, "Keine Berechtigung"},
        {EROFS, "Das Dateisystem ist nur lesbar"},
        {ENOENT, "Datei oder Verzeichnis nicht gefunden"},
        {EIO, "Ein-/Ausgabefehler"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GermanSysErrorMessage(WinErrorFromErrno(c.errnum)), QString::fromUtf8(c.reason)) << c.errnum;
    // No code the errno table gives is left without German words.
    for (int errnum = 1; errnum < 134; ++errnum)
        EXPECT_FALSE(GermanSysErrorMessage(WinErrorFromErrno(errnum)).startsWith(QStringLiteral("Systemfehler"))) << errnum;
    // An unknown code gives the fallback with its number, the very prefix the loop above rules
    // out.
    EXPECT_EQ(GermanSysErrorMessage(4711), QStringLiteral("Systemfehler 4711"));
}

TEST(ExceptionTest, CarriesItsClassNameStackAndInnerException)
{
    try {
        try {
            throw EReadError(QStringLiteral("inner"));
        } catch (const EReadError&) {
            // Thrown while the first exception is still being handled, which is how the new one
            // comes to carry it as its inner exception without being given it.
            throw EInvalidOperation(QStringLiteral("outer"));
        }
    } catch (const Exception& e) {
        // The exception is caught by its base class, so the name must come from the type actually
        // thrown.
        EXPECT_EQ(e.ClassName(), QStringLiteral("EInvalidOperation"));
        EXPECT_STREQ(e.what(), "outer");
        EXPECT_FALSE(e.StackTrace().isEmpty());
        ASSERT_TRUE(e.InnerException());
        EXPECT_THROW(std::rethrow_exception(e.InnerException()), EReadError);
    }
}

TEST(CommandLineTest, ParamsAndSwitchesComeFromTheRecordedArguments)
{
    SetCommandLine({"velmo", "/NoGui", "a b", "-debuglog"});
    // The program name is number 0 and is not counted: four recorded arguments give 3.
    EXPECT_EQ(ParamCount(), 3);
    EXPECT_EQ(ParamStr(2), QStringLiteral("a b"));
    EXPECT_EQ(ParamStr(9), QString());
    // Number 0 is given as an absolute path although only \"velmo\" was recorded.
    EXPECT_TRUE(ParamStr(0).startsWith(u'/'));
    EXPECT_TRUE(CmdLine().endsWith(QStringLiteral(" /NoGui \"a b\" -debuglog")));
    // A switch may start with a slash or a hyphen and is found regardless of case. \"a b\" has
    // neither sign in front and so is no switch.
    EXPECT_TRUE(FindCmdLineSwitch("NOGUI"));
    EXPECT_TRUE(FindCmdLineSwitch("DEBUGLOG"));
    EXPECT_FALSE(FindCmdLineSwitch("a b"));
    // Clears the recorded arguments, which would otherwise be seen by later tests in the same
    // process.
    SetCommandLine({});
}

} // namespace
