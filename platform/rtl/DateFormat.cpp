// Date and time formatting and parsing of the process's format settings.
#include "platform/rtl/FormatSettings.h"

#include "platform/clock/Clock.h"
#include "platform/rtl/Exception.h"

#include <cmath>
#include <optional>

namespace {

// Length of the run of one letter from position i, whatever its case: "yyYY" counts as 4. The
// letter must be passed in lower case. Format passes the character at i itself, so the result is
// at least 1 and its loop moves on.
int CountRun(const QString& format, int i, QChar letter)
{
    int n = 0;
    while (i + n < format.size() && format[i + n].toLower() == letter)
        ++n;
    return n;
}

// Asked for the whole format before the first field is written, because the hour usually stands
// ahead of the marker that turns it into twelve-hour form.
bool UsesAmPm(const QString& format)
{
    return format.contains(QLatin1String("am/pm"), Qt::CaseInsensitive) || format.contains(QLatin1String("a/p"), Qt::CaseInsensitive)
        || format.contains(QLatin1String("ampm"), Qt::CaseInsensitive);
}

QString TwoDigits(int value)
{
    return QString::number(value).rightJustified(2, u'0');
}

// Writes one date and time by walking a format string run by run. The settings are held by
// reference and must outlive the formatter; the formats inside them are expanded by calling Format
// again on the same object.
class DateTimeFormatter
{
public:
    DateTimeFormatter(const TFormatSettings& settings, const QDateTime& value)
        : m_settings(settings), m_date(value.date()), m_time(value.time())
    {
    }

    // The depth counts nested expansions. A short date format that itself contains "c" or "ddddd"
    // would call itself without end, so from depth 2 on such fields yield nothing.
    QString Format(const QString& format, int depth = 0)
    {
        QString out;
        const bool twelveHour = UsesAmPm(format);
        // The last field letter written, kept to tell minutes from months when an "m" comes up.
        QChar lastToken;
        int i = 0;
        while (i < format.size()) {
            const QChar ch = format[i];
            const QChar lower = ch.toLower();
            // Quoted text is copied unread, so letters in it are not taken for fields. Without a
            // closing quote the rest of the format counts as quoted.
            if (ch == u'"' || ch == u'\'') {
                const int end = format.indexOf(ch, i + 1);
                const int stop = end < 0 ? int(format.size()) : end;
                out += format.mid(i + 1, stop - i - 1);
                i = stop + 1;
                continue;
            }
            // Tried before the run is counted: the markers mix several letters, and a lone "a"
            // would otherwise be copied as plain text.
            if (lower == u'a' && TryAmPm(format, i, out))
                continue;
            const int n = CountRun(format, i, lower);
            switch (lower.unicode()) {
            case u'd': out += Day(n, depth); break;
            case u'm':
                // Straight after an hour field "m" means minutes, elsewhere the month: "hh:mm" at
                // 09:05 gives the minutes 05, while "yyyy-mm" gives the month. The colon between
                // does not matter, as separators leave lastToken alone.
                out += lastToken == u'h' ? (n == 1 ? QString::number(m_time.minute()) : TwoDigits(m_time.minute()))
                                         : Month(n);
                break;
            // One or two letters give the last two digits of the year, three or more the full year
            // with at least four: 2024 becomes 24 or 2024.
            case u'y': out += n <= 2 ? TwoDigits(m_date.year() % 100) : QString::number(m_date.year()).rightJustified(4, u'0'); break;
            case u'h': {
                // In twelve-hour form both midnight and noon show as 12, and 13 shows as 1.
                int hour = m_time.hour();
                if (twelveHour)
                    hour = hour % 12 == 0 ? 12 : hour % 12;
                out += n == 1 ? QString::number(hour) : TwoDigits(hour);
                break;
            }
            case u'n': out += n == 1 ? QString::number(m_time.minute()) : TwoDigits(m_time.minute()); break;
            case u's': out += n == 1 ? QString::number(m_time.second()) : TwoDigits(m_time.second()); break;
            case u'z': out += n == 1 ? QString::number(m_time.msec()) : QString::number(m_time.msec()).rightJustified(3, u'0'); break;
            case u't': out += depth < 2 ? Format(n == 1 ? m_settings.ShortTimeFormat : m_settings.LongTimeFormat, depth + 1) : QString(); break;
            case u'c':
                if (depth < 2) {
                    out += Format(m_settings.ShortDateFormat, depth + 1);
                    // Midnight is left out, so a value that is a plain date prints without a time.
                    if (m_time.msecsSinceStartOfDay() != 0)
                        out += u' ' + Format(m_settings.LongTimeFormat, depth + 1);
                }
                break;
            case u'/': out += m_settings.DateSeparator; break;
            case u':': out += m_settings.TimeSeparator; break;
            default: out += QString(n, ch); break;
            }
            // Even a letter that is no field and was copied as it stands replaces the last token,
            // so in "h:n m" the "m" is the month again. The expansions "c" and "t" leave it as it
            // was.
            if (lower.isLetter() && lower != u'c' && lower != u't')
                lastToken = lower;
            i += n;
        }
        return out;
    }

private:
    // The run length picks the form: number, two digits, short name, long name, then the whole
    // short date for five letters and the long date for more.
    QString Day(int n, int depth)
    {
        switch (n) {
        case 1: return QString::number(m_date.day());
        case 2: return TwoDigits(m_date.day());
        // Qt counts weekdays from 1 for Monday to 7 for Sunday; the remainder puts Sunday at index
        // 0 and Saturday at 6, the order in which the name lists are read.
        case 3: return m_settings.ShortDayNames[m_date.dayOfWeek() % 7];
        case 4: return m_settings.LongDayNames[m_date.dayOfWeek() % 7];
        case 5: return depth < 2 ? Format(m_settings.ShortDateFormat, depth + 1) : QString();
        default: return depth < 2 ? Format(m_settings.LongDateFormat, depth + 1) : QString();
        }
    }

    QString Month(int n)
    {
        switch (n) {
        case 1: return QString::number(m_date.month());
        case 2: return TwoDigits(m_date.month());
        case 3: return m_settings.ShortMonthNames[m_date.month() - 1];
        default: return m_settings.LongMonthNames[m_date.month() - 1];
        }
    }

    // Writes the marker at i, if there is one, and moves i past it; without a match i and out stay
    // untouched and the caller goes on with the letter. "am/pm" and "a/p" give fixed English
    // letters, in capitals if the marker's first letter is one, while "ampm" takes the words from
    // the settings.
    bool TryAmPm(const QString& format, int& i, QString& out)
    {
        const bool pm = m_time.hour() >= 12;
        if (format.mid(i, 5).compare(QLatin1String("am/pm"), Qt::CaseInsensitive) == 0) {
            const QString word = pm ? QStringLiteral("pm") : QStringLiteral("am");
            out += format[i].isUpper() ? word.toUpper() : word;
            i += 5;
            return true;
        }
        if (format.mid(i, 3).compare(QLatin1String("a/p"), Qt::CaseInsensitive) == 0) {
            const QChar letter = pm ? u'p' : u'a';
            out += format[i].isUpper() ? letter.toUpper() : letter;
            i += 3;
            return true;
        }
        if (format.mid(i, 4).compare(QLatin1String("ampm"), Qt::CaseInsensitive) == 0) {
            out += pm ? m_settings.TimePMString : m_settings.TimeAMString;
            i += 4;
            return true;
        }
        return false;
    }

    const TFormatSettings& m_settings;
    QDate m_date;
    QTime m_time;
};

enum class DatePart { Day, Month, Year };

// The order in which day, month and year first occur in the short date format, used to assign the
// numbers of a typed date: "M/d/yyyy" gives month, day, year.
QList<DatePart> DateOrder(const QString& shortDateFormat)
{
    QList<DatePart> order;
    for (const QChar ch : shortDateFormat) {
        const QChar lower = ch.toLower();
        // Every character but d and m maps to Year here; the test below then drops those that are
        // not a "y".
        const DatePart part = lower == u'd' ? DatePart::Day : lower == u'm' ? DatePart::Month : DatePart::Year;
        if ((lower == u'd' || lower == u'm' || lower == u'y') && !order.contains(part))
            order.append(part);
    }
    // A format that lacks one of the parts falls back to day, month, year, so that ScanDate can
    // index three entries.
    if (order.size() != 3)
        order = {DatePart::Day, DatePart::Month, DatePart::Year};
    return order;
}

// Reads a date or time from left to right, with m_pos as the shared position. A failed scan leaves
// the position where it stopped, so another attempt needs a new scanner or a reset. Text and
// settings are held by reference and must outlive it.
class DateTimeScanner
{
public:
    DateTimeScanner(const QString& text, const TFormatSettings& settings) : m_text(text), m_settings(settings) {}

    std::optional<QDate> ScanDate()
    {
        SkipBlanks();
        QList<int> numbers;
        QList<int> lengths;
        for (;;) {
            int length = 0;
            const std::optional<int> number = ScanNumber(length);
            if (!number)
                return std::nullopt;
            numbers << *number;
            lengths << length;
            // After a separator another number must follow, so "1/2/" fails here. The third number
            // ends the date without a look at what comes next: the last slash of "1/2/2024/" is
            // left for AtEnd to find.
            if (numbers.size() == 3 || !Accept(m_settings.DateSeparator))
                break;
        }
        // A lone number is no date. This is what lets TryStrToDateTime go on to read "12:30" as a
        // time.
        if (numbers.size() < 2)
            return std::nullopt;
        const QList<DatePart> order = DateOrder(m_settings.ShortDateFormat);
        // A length of 4 keeps the current year, used when none was typed, out of the two-digit
        // window below.
        int day = 0, month = 0, year = Clock::Today().year(), yearLength = 4;
        if (numbers.size() == 2) {
            // Day and month in the format's order; the year is this year.
            int k = 0;
            for (DatePart part : order) {
                if (part == DatePart::Day) day = numbers[k++];
                else if (part == DatePart::Month) month = numbers[k++];
            }
        } else {
            for (int k = 0; k < 3; ++k) {
                if (order[k] == DatePart::Day) day = numbers[k];
                else if (order[k] == DatePart::Month) month = numbers[k];
                else { year = numbers[k]; yearLength = lengths[k]; }
            }
        }
        // The number of digits typed decides, not the value: "24" is moved into a century, "0024"
        // stays the year 24.
        if (yearLength <= 2)
            year = WindowedYear(year);
        const QDate date(year, month, day);
        // QDate also accepts years outside 1 to 9999, so the range needs its own check.
        if (!date.isValid() || year < 1 || year > 9999)
            return std::nullopt;
        return date;
    }

    // Only the hour is required, so "9" reads as 09:00. Each separator that is found must be
    // followed by a number, and an AM or PM word may close the time.
    std::optional<QTime> ScanTime()
    {
        SkipBlanks();
        int length = 0;
        const std::optional<int> hour = ScanNumber(length);
        if (!hour)
            return std::nullopt;
        int minute = 0, second = 0, msec = 0;
        if (Accept(m_settings.TimeSeparator)) {
            const std::optional<int> m = ScanNumber(length);
            if (!m)
                return std::nullopt;
            minute = *m;
            if (Accept(m_settings.TimeSeparator)) {
                const std::optional<int> s = ScanNumber(length);
                if (!s)
                    return std::nullopt;
                second = *s;
                if (Accept(m_settings.DecimalSeparator) || Accept(u'.')) {
                    const std::optional<int> z = ScanNumber(length);
                    if (!z)
                        return std::nullopt;
                    // The digits are a count of milliseconds, not a decimal fraction: "10:00:01.5"
                    // means 5 ms. A count above 999 is refused by the QTime check below.
                    msec = *z;
                }
            }
        }
        SkipBlanks();
        int h = *hour;
        const int amPm = ScanAmPm();
        if (amPm != 0) {
            // With a marker the hour must be 1 to 12. The remainder then turns 12 AM into 0, and
            // 12 PM into 0 + 12 = 12.
            if (h == 0 || h > 12)
                return std::nullopt;
            h = h % 12 + (amPm == 2 ? 12 : 0);
        }
        const QTime time(h, minute, second, msec);
        if (!time.isValid())
            return std::nullopt;
        return time;
    }

    // Callers use this to refuse text left over after a successful scan; trailing blanks are
    // allowed.
    bool AtEnd()
    {
        SkipBlanks();
        return m_pos >= m_text.size();
    }

    void Rewind() { m_pos = 0; }

private:
    // Places a two-digit year in the hundred years that start the window's length before this
    // year. In 2025 with a window of 50 the base is 1975: 80 becomes 1980, while 30 first becomes
    // 1930, lies below the base and moves to 2030. A window of 0 or less means the current
    // century.
    int WindowedYear(int year) const
    {
        const int window = m_settings.TwoDigitYearCenturyWindow;
        if (window <= 0)
            return year + Clock::Today().year() / 100 * 100;
        const int base = Clock::Today().year() - window;
        year += base / 100 * 100;
        if (year < base)
            year += 100;
        return year;
    }

    // Returns 1 for AM, 2 for PM and 0 for neither, moving past the word it finds. It does not
    // skip blanks itself; ScanTime does so first.
    int ScanAmPm()
    {
        const QString rest = m_text.mid(m_pos);
        struct Word { QString text; int kind; };
        const Word words[] = {{QStringLiteral("AM"), 1}, {QStringLiteral("PM"), 2},
                              {m_settings.TimeAMString, 1}, {m_settings.TimePMString, 2}};
        for (const Word& word : words) {
            // Any text starts with an empty string, so a setting left empty would otherwise match
            // everywhere.
            if (!word.text.isEmpty() && rest.startsWith(word.text, Qt::CaseInsensitive)) {
                m_pos += word.text.size();
                return word.kind;
            }
        }
        return 0;
    }

    void SkipBlanks()
    {
        while (m_pos < m_text.size() && m_text[m_pos] == u' ')
            ++m_pos;
    }

    // Blanks around a separator are allowed, as in "1 / 2". They stay skipped even when the
    // character is not there.
    bool Accept(QChar ch)
    {
        SkipBlanks();
        if (m_pos < m_text.size() && m_text[m_pos] == ch) {
            ++m_pos;
            return true;
        }
        return false;
    }

    // Also reports how many digits were read, which ScanDate needs to recognise a short year.
    std::optional<int> ScanNumber(int& length)
    {
        SkipBlanks();
        const int start = m_pos;
        int value = 0;
        // Nine digits at most, so that the value, up to 999999999, cannot overflow an int. Further
        // digits stay unread.
        while (m_pos < m_text.size() && m_text[m_pos] >= u'0' && m_text[m_pos] <= u'9' && m_pos - start < 9)
            value = value * 10 + (m_text[m_pos++].unicode() - u'0');
        length = m_pos - start;
        if (length == 0)
            return std::nullopt;
        return value;
    }

    const QString& m_text;
    const TFormatSettings& m_settings;
    int m_pos = 0;
};

QString InvalidText(const char* what, const QString& text)
{
    return QStringLiteral("'%1' is not a valid %2").arg(text, QLatin1String(what));
}

} // namespace

// An invalid date or one out of range gives an empty text. An empty format stands for "c", the
// short date with the time.
QString FormatDateTime(const QString& format, TDateTime value, const TFormatSettings& settings)
{
    const QDateTime dateTime = value.ToQDateTime();
    if (!dateTime.isValid())
        return {};
    return DateTimeFormatter(settings, dateTime).Format(format.isEmpty() ? QStringLiteral("c") : format);
}

QString DateToStr(TDateTime value, const TFormatSettings& settings)
{
    return FormatDateTime(settings.ShortDateFormat, value, settings);
}

QString TimeToStr(TDateTime value, const TFormatSettings& settings)
{
    return FormatDateTime(settings.LongTimeFormat, value, settings);
}

QString DateTimeToStr(TDateTime value, const TFormatSettings& settings)
{
    return FormatDateTime(QStringLiteral("c"), value, settings);
}

QString DateTimeToStr(const QDateTime& value, const TFormatSettings& settings)
{
    // A local time read back from its own date and time is itself again, so the text is
    // made from Value without the round trip through TDateTime's local time.
    if (!value.isValid() || !TDateTime::FromQDateTime(value).IsValid())
        return {};
    return DateTimeFormatter(settings, value).Format(QStringLiteral("c"));
}

// The whole text must be a date. On failure value keeps what it held before.
bool TryStrToDate(const QString& text, TDateTime& value, const TFormatSettings& settings)
{
    DateTimeScanner scanner(text, settings);
    const std::optional<QDate> date = scanner.ScanDate();
    if (!date || !scanner.AtEnd())
        return false;
    value = TDateTime::FromDate(*date);
    return true;
}

bool TryStrToTime(const QString& text, TDateTime& value, const TFormatSettings& settings)
{
    DateTimeScanner scanner(text, settings);
    const std::optional<QTime> time = scanner.ScanTime();
    if (!time || !scanner.AtEnd())
        return false;
    // The time as a fraction of a day, on day 0: 06:00 is 21600000 / 86400000 = 0.25.
    value = TDateTime(time->msecsSinceStartOfDay() / 86400000.0);
    return true;
}

// Takes a date, a date with a time, or a time alone, which lands on day 0. Once a date was read, a
// bad rest fails at once and is not tried as a time.
bool TryStrToDateTime(const QString& text, TDateTime& value, const TFormatSettings& settings)
{
    DateTimeScanner scanner(text, settings);
    if (const std::optional<QDate> date = scanner.ScanDate()) {
        QTime time(0, 0);
        if (!scanner.AtEnd()) {
            const std::optional<QTime> scanned = scanner.ScanTime();
            if (!scanned || !scanner.AtEnd())
                return false;
            time = *scanned;
        }
        // Built from both parts together, since before the epoch the fraction has to be subtracted
        // from the day number rather than added.
        value = TDateTime::FromQDateTime(QDateTime(*date, time));
        return true;
    }
    // Reads the text from its start with a new scanner, as ScanDate has already moved this one.
    return TryStrToTime(text, value, settings);
}

// Throws EConvertError with the text quoted where TryStrToDate returns false; the two functions
// below do the same for their kinds.
TDateTime StrToDate(const QString& text, const TFormatSettings& settings)
{
    TDateTime value;
    if (!TryStrToDate(text, value, settings))
        throw EConvertError(InvalidText("date", text));
    return value;
}

TDateTime StrToTime(const QString& text, const TFormatSettings& settings)
{
    TDateTime value;
    if (!TryStrToTime(text, value, settings))
        throw EConvertError(InvalidText("time", text));
    return value;
}

TDateTime StrToDateTime(const QString& text, const TFormatSettings& settings)
{
    TDateTime value;
    if (!TryStrToDateTime(text, value, settings))
        throw EConvertError(InvalidText("date and time", text));
    return value;
}
