/*
 * Turns amount texts with an unknown decimal separator into numbers, and takes separators out of
 * account numbers. The value and the decimals of an amount both rest on DecimalPosition, called
 * after blanks are removed, so they agree on where the fraction starts.
 */
#include "ui/core/ImportDrivers.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

/// Where the decimal separator of an amount number text without blanks stands; -1 for none.
qsizetype DecimalPosition(const QString& text)
{
    const qsizetype dot = text.lastIndexOf(u'.');
    const qsizetype comma = text.lastIndexOf(u',');
    qsizetype decimal = qMax(dot, comma);
    // With one kind of separator, "1.234.567" gives -1, while a single one, as in "12,5", stays
    // the decimal separator. With both kinds the later wins: "1.234,56" gives 5.
    if (dot < 0 || comma < 0) {
        const QChar separator = dot >= 0 ? u'.' : u',';
        if (text.count(separator) > 1)
            decimal = -1;
    }
    return decimal;
}

} // namespace

double AmountNumberValue(QString text)
{
    text.remove(u' ').remove(u'\t');
    const qsizetype decimal = DecimalPosition(text);
    QString digits;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isDigit())
            digits += text[i];
        else if (i == decimal)
            digits += u'.';
    }
    // "1.234,56" arrives here as "1234.56"; a text without digits gives 0.
    return digits.toDouble();
}

QString AmountNumberDecimals(QString text)
{
    text.remove(u' ').remove(u'\t');
    const qsizetype decimal = DecimalPosition(text);
    return decimal < 0 ? QString() : text.mid(decimal + 1);
}

QString WithoutAccountSeparators(const QString& text)
{
    // Most numbers have no separator: the pattern runs only on the others.
    const bool plain = std::all_of(text.cbegin(), text.cend(),
                                   [](QChar c) { return c.unicode() < 0x80 && c.isLetterOrNumber(); });
    if (plain)
        return text;
    static const QRegularExpression separators(QStringLiteral("[\\s_-]"));
    return QString(text).remove(separators);
}

const QString& AmountNumberPattern()
{
    static const QString digits = QStringLiteral("(\\d{1,3}(?:[.,]\\d{3})+(?:[.,]\\d{1,2})?|\\d+(?:[.,]\\d{1,3})?)");
    return digits;
}
