#include "platform/rtl/Currency.h"

#include "platform/rtl/DecimalText.h"

#include <cmath>

Currency Currency::FromDouble(double amount)
{
    return Currency{DecimalText::FromDouble(amount).ScaledInteger(4)};
}

qint64 Currency::ToCents() const
{
    const qint64 magnitude = (Value < 0 ? -Value : Value);
    const qint64 cents = (magnitude + 50) / 100;
    return Value < 0 ? -cents : cents;
}

qint64 AmountToCents(double amount)
{
    return DecimalText::FromDouble(amount).ScaledInteger(2);
}

qint64 Round(double value)
{
    return std::llrint(value);
}
