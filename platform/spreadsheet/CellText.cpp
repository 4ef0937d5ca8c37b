/*
 * Turns numbers, dates, times and strings handed over by libraries into cell text under one set of
 * format settings. The two string functions parse first and then go through the number and date
 * functions, so a value reads alike whether it came as a double or as text. A string they cannot
 * parse comes back as it was, untrimmed.
 */
#include "platform/spreadsheet/CellText.h"

#include <QDateTime>
#include <QRegularExpression>

#include <cmath>

namespace {

// Doubles hold every whole number up to 2^53 exactly; beyond that a digit string would
// pretend a precision the value does not have.
constexpr double kLargestExactWhole = 9007199254740992.0;

// A day has 86400 seconds. Rounding the whole value lets a time a hair before midnight carry into
// the next day, so date and time come from the same instant.
TDateTime RoundedToSecond(TDateTime value)
{
    return TDateTime(std::round(value.Value * 86400.0) / 86400.0);
}

} // namespace

QString NumberCellText(double value, const TFormatSettings& settings)
{
    // The range is tested before the cast, since a double outside qint64 has no defined
    // conversion.
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) <= kLargestExactWhole)
        return QString::number(static_cast<qint64>(value));
    return FloatToStr(value, settings);
}

QString DateCellText(TDateTime value, const TFormatSettings& settings)
{
    const TDateTime rounded = RoundedToSecond(value);
    const QString date = FormatDateTime(settings.ShortDateFormat, rounded, settings);
    if (rounded.ToTime().msecsSinceStartOfDay() == 0)
        return date;
    return date + u' ' + TimeCellText(rounded, settings);
}

QString TimeCellText(TDateTime value, const TFormatSettings& settings)
{
    return FormatDateTime(QStringLiteral("hh:nn:ss"), RoundedToSecond(value), settings);
}

QString IsoDateTimeCellText(const QString& iso, const TFormatSettings& settings)
{
    // Both halves are optional, so a lone "T" matches too; having neither date nor time, it is
    // returned unchanged below.
    static const QRegularExpression pattern(
        QStringLiteral("^(?:(\\d{4})-(\\d{2})-(\\d{2}))?[ T]?(?:(\\d{2}):(\\d{2}):(\\d{2})(?:\\.\\d+)?)?$"));
    const auto match = pattern.match(iso.trimmed());
    if (iso.trimmed().isEmpty() || !match.hasMatch())
        return iso;
    const bool hasDate = !match.captured(1).isEmpty();
    const bool hasTime = !match.captured(4).isEmpty();
    const QTime time = hasTime ? QTime(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt())
                               : QTime(0, 0);
    if (!time.isValid())
        return iso;
    // "06:34:00" is 23640000 ms, about 0.2736 of a day.
    if (!hasDate)
        return hasTime ? TimeCellText(TDateTime(time.msecsSinceStartOfDay() / 86400000.0), settings) : iso;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    if (!date.isValid())
        return iso;
    return DateCellText(TDateTime::FromQDateTime(QDateTime(date, time)), settings);
}

QString DotDecimalCellText(const QString& text, const TFormatSettings& settings)
{
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    const QString trimmed = text.trimmed();
    if (!number.match(trimmed).hasMatch())
        return text;
    // The dot settings serve the parsing; the result is written with the caller's.
    TFormatSettings dot = settings;
    dot.DecimalSeparator = u'.';
    dot.ThousandSeparator = QChar();
    double value = 0.0;
    if (!TryStrToFloat(trimmed, value, dot))
        return text;
    return NumberCellText(value, settings);
}
