#pragma once
// Amounts as the SEPA schemas write them, in ten-thousandths (Currency's unit) rounded to
// cents: "." and two decimals, no exponent.

#include <QByteArray>
#include <QString>

/// The longest amount text: a sign, the digits of a 64-bit whole and two decimals.
inline constexpr qsizetype kLongestSepaAmountText = 24;

/// Ten-thousandths as the schemas write amounts: "." and two decimals.
QString SepaAmountText(qint64 tenThousandths);
/// The same text appended to Out, without a string of its own.
void AppendSepaAmountText(QByteArray& out, qint64 tenThousandths);
/// The same text written at Target, which has room for kLongestSepaAmountText bytes; the
/// end of the text.
char* WriteSepaAmountText(char* target, qint64 tenThousandths);

/// A schema decimal as files write amounts ("1234.5", "+0.01", " 7 ") in ten-thousandths:
/// digits, at most two decimals, no exponent; false for anything else. A magnitude above
/// 10^13 is held as 10^13, so a range check still finds it too large and nothing overflows.
bool ParseSepaAmount(const QString& text, qint64& tenThousandths);
