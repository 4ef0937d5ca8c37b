/*
 * Turns amounts in ten-thousandths into SEPA decimal text and back. All writing ends in
 * WriteSepaAmountText, which fills a caller's buffer and adds no terminating zero; the other two
 * writers wrap it for a QByteArray and a QString. ParseSepaAmount reads digit by digit and leaves
 * its output untouched when it fails.
 */
#include "platform/banking/SepaAmount.h"

#include "platform/rtl/Currency.h"

#include <charconv>
#include <cstdlib>

QString SepaAmountText(qint64 tenThousandths)
{
    QByteArray text;
    AppendSepaAmountText(text, tenThousandths);
    return QString::fromLatin1(text);
}

char* WriteSepaAmountText(char* target, qint64 tenThousandths)
{
    char* const end = target + kLongestSepaAmountText;
    // Sign and digits both come from the cents, so an amount that rounds to zero gets no minus;
    // 12345000 becomes 123450 cents and the text 1234.50.
    const qint64 cents = Currency{tenThousandths}.ToCents();
    const qint64 magnitude = std::abs(cents);
    if (cents < 0)
        *target++ = '-';
    target = std::to_chars(target, end - 3, magnitude / 100).ptr;
    const int fraction = int(magnitude % 100);
    *target++ = '.';
    *target++ = char('0' + fraction / 10);
    *target++ = char('0' + fraction % 10);
    return target;
}

void AppendSepaAmountText(QByteArray& out, qint64 tenThousandths)
{
    char text[kLongestSepaAmountText];
    out.append(text, WriteSepaAmountText(text, tenThousandths) - text);
}

bool ParseSepaAmount(const QString& text, qint64& tenThousandths)
{
    // Saturating: a huge amount stays huge for the range check instead of wrapping around.
    constexpr qint64 kHeldWhole = 10000000000000;
    const QString s = text.trimmed();
    const auto isDigit = [&s](qsizetype at) { return at < s.size() && s.at(at) >= u'0' && s.at(at) <= u'9'; };
    qsizetype i = 0;
    const bool negative = i < s.size() && s.at(i) == u'-';
    if (i < s.size() && (s.at(i) == u'-' || s.at(i) == u'+'))
        ++i;
    qint64 whole = 0;
    int digits = 0;
    for (; isDigit(i); ++i, ++digits)
        whole = std::min(kHeldWhole, whole * 10 + (s.at(i).unicode() - u'0'));
    qint64 fraction = 0;
    if (i < s.size() && s.at(i) == u'.') {
        ++i;
        // The scale is the worth of the next decimal: in 1234.5 the 5 adds 5000, giving 12345000,
        // and a third decimal meets scale 10 and is refused.
        for (qint64 scale = 1000; isDigit(i); ++i, ++digits, scale /= 10) {
            if (scale < 100)
                return false;
            fraction += (s.at(i).unicode() - u'0') * scale;
        }
    }
    if (digits == 0 || i != s.size())
        return false;
    const qint64 value = whole * 10000 + fraction;
    tenThousandths = negative ? -value : value;
    return true;
}
