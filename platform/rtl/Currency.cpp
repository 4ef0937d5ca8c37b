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
