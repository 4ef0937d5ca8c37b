/*
 * Turns a double into its significant decimal digits and does all further rounding, scaling and
 * formatting on that digit text rather than in binary arithmetic. FromDouble fills sign, digits
 * and exponent, and the other members work from these: 123.45 is held as 12345 with exponent 3,
 * and no digits at all mean zero. FormatWithPattern splits a pattern into sections, picks one by
 * the value's sign and sets its literals around the rounded number.
 */
#include "platform/rtl/DecimalText.h"

#include <QStringList>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

DecimalText DecimalText::FromDouble(double value, int significantDigits)
{
    DecimalText result;
    // Infinite and undefined values come back as zero too, so a caller that must tell them apart
    // has to test the double first.
    if (value == 0 || !std::isfinite(value))
        return result;
    // "d.ddde±x": the digits, then the exponent.
    char buffer[64];
    // The precision of to_chars counts the digits after the point, hence one less than the
    // significant digits.
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific,
                                            qBound(1, significantDigits, 17) - 1);
    Q_ASSERT(error == std::errc());
    const char* p = buffer;
    result.m_negative = *p == '-';
    if (result.m_negative)
        ++p;
    const char* e = std::find(p, static_cast<const char*>(end), 'e');
    for (; p < e; ++p) {
        if (*p != '.')
            result.m_digits += QLatin1Char(*p);
    }
    while (result.m_digits.endsWith(u'0'))
        result.m_digits.chop(1);
    int exponent = 0;
    // from_chars does not accept a leading plus sign, so it is stepped over.
    std::from_chars(e + 1 + (e[1] == '+'), end, exponent);
    // Scientific form has one digit before the point, the stored form none: 1.005 is 1.005e+00
    // there and 0.1005 * 10^1 here.
    result.m_exponent = exponent + 1;
    return result;
}

DecimalText DecimalText::RoundedToDecimals(int decimals) const
{
    // The number of leading digits that survive. For 1.005 with two decimals it is 1 + 2 = 3: 100
    // is kept, and the next digit, 5, makes it 101, so 1.01.
    const int keep = m_exponent + decimals;
    if (keep >= m_digits.size())
        return *this;
    DecimalText result;
    result.m_negative = m_negative;
    // The cut lies before a zero ahead of the first digit, so nothing can round up. With keep at 0
    // it still can: 0.06 with one decimal becomes 0.1.
    if (keep < 0)
        return result;
    QString digits = m_digits.left(keep);
    int exponent = m_exponent;
    if (m_digits[keep] >= u'5') {
        int i = digits.size() - 1;
        while (i >= 0 && digits[i] == u'9')
            digits[i--] = u'0';
        if (i >= 0) {
            digits[i] = QChar(digits[i].unicode() + 1);
        } else {
            // All kept digits were nines, so the carry adds a place: 9.996 with two decimals goes
            // from 999 to 1000 with exponent 2, which is 10.
            digits.prepend(u'1');
            ++exponent;
        }
    }
    while (digits.endsWith(u'0'))
        digits.chop(1);
    result.m_digits = digits;
    result.m_exponent = digits.isEmpty() ? 0 : exponent;
    return result;
}

QString DecimalText::IntegerDigits() const
{
    if (m_exponent <= 0 || m_digits.isEmpty())
        return {};
    // Trailing zeros are not stored, so 1200 is 12 with exponent 4 and gets them back here.
    return m_digits.left(m_exponent).leftJustified(m_exponent, u'0');
}

QString DecimalText::FractionDigits(int decimals) const
{
    QString fraction;
    for (int i = 0; i < decimals; ++i) {
        // Negative for zeros between the point and the first digit: 0.05 has exponent -1, so two
        // decimals read index -1 as 0 and then the 5.
        const int index = m_exponent + i;
        fraction += index >= 0 && index < m_digits.size() ? m_digits[index] : u'0';
    }
    return fraction;
}

qint64 DecimalText::ScaledInteger(int decimals) const
{
    constexpr qint64 kLargest = std::numeric_limits<qint64>::max();
    const int keep = m_exponent + decimals;
    qint64 magnitude = 0;
    for (int i = 0; i < keep; ++i) {
        const int digit = i < m_digits.size() ? m_digits[i].unicode() - u'0' : 0;
        // Beyond 64 bits the value stays at the largest one, which every range check refuses.
        if (magnitude > (kLargest - digit) / 10)
            return m_negative ? -kLargest : kLargest;
        magnitude = magnitude * 10 + digit;
    }
    // The sign is applied afterwards, so halves move away from zero on both sides: -1.005 with two
    // decimals gives -101.
    if (keep >= 0 && keep < m_digits.size() && m_digits[keep] >= u'5' && magnitude < kLargest)
        ++magnitude;
    return m_negative ? -magnitude : magnitude;
}

QString DecimalText::ToGeneral(int precision, QChar decimalSeparator) const
{
    if (IsZero())
        return QStringLiteral("0");
    const QString sign = m_negative ? QStringLiteral("-") : QString();
    // The precision only decides when to switch to an exponent and rounds nothing. 0.0001 still
    // prints in full, 0.00001 as 1E-5.
    if (m_exponent > precision || m_exponent < -3) {
        QString mantissa = m_digits.left(1);
        if (m_digits.size() > 1)
            mantissa += decimalSeparator + m_digits.mid(1);
        return sign + mantissa + u'E' + QString::number(m_exponent - 1);
    }
    QString integer = IntegerDigits();
    if (integer.isEmpty())
        integer = QStringLiteral("0");
    const int decimals = qMax(0, int(m_digits.size()) - m_exponent);
    return sign + integer + (decimals > 0 ? decimalSeparator + FractionDigits(decimals) : QString());
}

QString DecimalText::ToScientific(int precision, QChar decimalSeparator) const
{
    // Short digits are filled up and surplus ones cut, not rounded: 1.5 with precision 3 gives
    // 1.50E+000.
    const QString digits = m_digits.leftJustified(precision, u'0');
    const int exponent = IsZero() ? 0 : m_exponent - 1;
    QString result = m_negative ? QStringLiteral("-") : QString();
    result += digits.left(1);
    if (precision > 1)
        result += decimalSeparator + digits.mid(1, precision - 1);
    result += exponent < 0 ? QStringLiteral("E-") : QStringLiteral("E+");
    return result + QString::number(std::abs(exponent)).rightJustified(3, u'0');
}

namespace {

// One parsed section of a pattern. Decimals between the minimum and the maximum appear only when
// they are not trailing zeros: "0.0##" has 1 and 3.
struct PatternSection
{
    QString prefix;
    QString suffix;
    int minIntegerDigits = 0;
    int minDecimals = 0;
    int maxDecimals = 0;
    bool thousands = false;
    bool hasPlaceholder = false;
};

// A semicolon inside quotes does not split. The quotes stay in the text for ParseSection, and at
// least one section is returned, even for an empty pattern.
QStringList SplitSections(const QString& pattern)
{
    QStringList sections{QString()};
    QChar quote;
    for (const QChar ch : pattern) {
        if (quote.isNull() && (ch == u'\'' || ch == u'"'))
            quote = ch;
        else if (ch == quote)
            quote = QChar();
        if (quote.isNull() && ch == u';')
            sections.append(QString());
        else
            sections.last() += ch;
    }
    return sections;
}

PatternSection ParseSection(const QString& section)
{
    PatternSection result;
    bool inFraction = false;
    QString* literal = &result.prefix;
    for (int i = 0; i < section.size(); ++i) {
        const QChar ch = section[i];
        if (ch == u'\'' || ch == u'"') {
            const int end = section.indexOf(ch, i + 1);
            const int stop = end < 0 ? int(section.size()) : end;
            *literal += section.mid(i + 1, stop - i - 1);
            i = stop;
        } else if (ch == u'0' || ch == u'#') {
            result.hasPlaceholder = true;
            literal = &result.suffix;
            result.suffix.clear();
            if (inFraction) {
                ++result.maxDecimals;
                // A 0 makes the optional places before it required as well: ".#0" needs two
                // decimals.
                if (ch == u'0')
                    result.minDecimals = result.maxDecimals;
            } else if (ch == u'0') {
                ++result.minIntegerDigits;
            }
        } else if (ch == u'.' && !inFraction) {
            inFraction = true;
            result.hasPlaceholder = true;
            literal = &result.suffix;
        } else if (ch == u',' && !inFraction) {
            result.thousands = true;
        } else {
            *literal += ch;
        }
    }
    return result;
}

QString GroupThousands(const QString& digits, QChar separator)
{
    QString result;
    for (int i = 0; i < digits.size(); ++i) {
        // Counted from the right, so 1234567 becomes 1, 234 and 567.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            result += separator;
        result += digits[i];
    }
    return result;
}

} // namespace

QString DecimalText::FormatWithPattern(const QString& pattern, double value, QChar decimalSeparator,
                                       QChar thousandSeparator)
{
    if (!std::isfinite(value))
        return FromDouble(value).ToGeneral(15, decimalSeparator);
    const QStringList sections = SplitSections(pattern);
    int chosen = 0;
    // Chosen by the value before rounding. An empty section falls back to the first one.
    if (value < 0 && sections.size() >= 2 && !sections[1].isEmpty())
        chosen = 1;
    else if (value == 0 && sections.size() >= 3 && !sections[2].isEmpty())
        chosen = 2;
    const PatternSection section = ParseSection(sections[chosen]);
    if (!section.hasPlaceholder) {
        if (pattern.isEmpty())
            return FromDouble(value).ToGeneral(15, decimalSeparator);
        return section.prefix;
    }
    // Rounded before integer and fraction are taken apart, so a carry reaches both: 0.999 with
    // "0.00" gives 1.00.
    const DecimalText rounded = FromDouble(value).RoundedToDecimals(section.maxDecimals);
    QString integer = rounded.IntegerDigits();
    if (integer.size() < section.minIntegerDigits)
        integer = integer.rightJustified(section.minIntegerDigits, u'0');
    if (section.thousands)
        integer = GroupThousands(integer, thousandSeparator);
    QString fraction = rounded.FractionDigits(section.maxDecimals);
    while (fraction.size() > section.minDecimals && fraction.endsWith(u'0'))
        fraction.chop(1);
    QString number = integer;
    if (!fraction.isEmpty())
        number += decimalSeparator + fraction;
    // The negative section brings its own marking, so the minus goes only with the first, and not
    // on a value that rounded to zero.
    const bool sign = chosen == 0 && rounded.IsNegative() && !rounded.IsZero();
    return (sign ? QStringLiteral("-") : QString()) + section.prefix + number + section.suffix;
}
