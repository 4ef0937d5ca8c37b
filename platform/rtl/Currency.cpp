#include "platform/rtl/Currency.h"

#include "platform/rtl/DecimalText.h"

#include <cmath>
#include <limits>

namespace {

/// An infinite or undefined amount counts as beyond every range, so that no check lets it
/// pass as nothing.
qint64 Scaled(double amount, int decimals)
{
    constexpr qint64 kLargest = std::numeric_limits<qint64>::max();
    if (std::isnan(amount))
        return kLargest;
    if (std::isinf(amount))
        return amount < 0 ? -kLargest : kLargest;
    // The 15 digits differ from the amount by less than 5.2e-15 of it, even scaled: an amount
    // farther than that from a rounding edge rounds alike without them. Only amounts that
    // come that close are written out.
    double factor = 1.0;
    for (int i = 0; i < decimals; ++i)
        factor *= 10.0;
    const double scaled = amount * factor;
    constexpr double kFastRange = 1e13;
    if (std::abs(scaled) < kFastRange) {
        const double fromEdge = std::abs(std::abs(scaled - std::trunc(scaled)) - 0.5);
        if (fromEdge > std::abs(scaled) * 1e-14)
            return qint64(std::round(scaled));
    }
    return DecimalText::FromDouble(amount).ScaledInteger(decimals);
}

} // namespace

Currency Currency::FromDouble(double amount)
{
    return Currency{Scaled(amount, 4)};
}

qint64 Currency::ToCents() const
{
    const qint64 magnitude = (Value < 0 ? -Value : Value);
    const qint64 cents = magnitude / 100 + (magnitude % 100 >= 50 ? 1 : 0);
    return Value < 0 ? -cents : cents;
}

qint64 AmountToCents(double amount)
{
    return Scaled(amount, 2);
}

qint64 Round(double value)
{
    return std::llrint(value);
}
