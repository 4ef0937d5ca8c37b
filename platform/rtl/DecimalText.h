#pragma once
// A double as the decimal digits the design's runtime formats from: at most 15 significant
// digits, so 1.005 formats with two decimals as 1.01 just as it was typed.

#include <QChar>
#include <QString>

class DecimalText
{
public:
    static DecimalText FromDouble(double value, int significantDigits = 15);

    /// Rounded half away from zero to the given number of decimals.
    DecimalText RoundedToDecimals(int decimals) const;
    bool IsZero() const { return m_digits.isEmpty(); }
    bool IsNegative() const { return m_negative; }
    /// Digits before the decimal point ("" for values below 1).
    QString IntegerDigits() const;
    /// Exactly `decimals` digits after the point, zero-padded.
    QString FractionDigits(int decimals) const;
    /// The whole value in units of 10^-decimals, rounded half away from zero; beyond 64
    /// bits the largest value of the sign.
    qint64 ScaledInteger(int decimals) const;

    QString ToGeneral(int precision, QChar decimalSeparator) const;
    QString ToScientific(int precision, QChar decimalSeparator) const;

    static QString FormatWithPattern(const QString& pattern, double value, QChar decimalSeparator,
                                     QChar thousandSeparator);

private:
    bool m_negative = false;
    QString m_digits;   // significant digits, no leading or trailing zeros
    int m_exponent = 0; // value = 0.<digits> * 10^exponent
};
