#pragma once
// Money: the design's Currency (four decimals) as an int64 of ten-thousandths, and the one
// conversion of a double amount into whole cents that payment files and checks share.

#include <QtGlobal>

struct Currency
{
    qint64 Value = 0; // ten-thousandths

    static Currency FromDouble(double amount);
    static Currency FromCents(qint64 cents) { return Currency{cents * 100}; }
    double ToDouble() const { return double(Value) / 10000.0; }
    /// Whole cents, half away from zero.
    qint64 ToCents() const;

    friend bool operator==(Currency a, Currency b) { return a.Value == b.Value; }
    friend auto operator<=>(Currency a, Currency b) { return a.Value <=> b.Value; }
    Currency operator+(Currency other) const { return Currency{Value + other.Value}; }
    Currency operator-(Currency other) const { return Currency{Value - other.Value}; }
    Currency& operator+=(Currency other) { Value += other.Value; return *this; }
};

/// An amount carried as double in whole cents, rounded half away from zero from the value
/// as the design's runtime shows it (15 significant digits), so 1.005 gives 101. The one
/// rounding of an amount on its way into a payment file or a check. Beyond 64 bits, and for
/// an infinite or undefined amount, the largest value (of the sign).
qint64 AmountToCents(double amount);

/// The design's Round: ties to even.
qint64 Round(double value);
