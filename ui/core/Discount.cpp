/*
 * Computes a cash discount from the texts a user typed and turns it into purpose lines, a preview
 * and a reason to refuse OK. Gross and percentage are parsed afresh from the input by ReadGross
 * and ReadPercent wherever they are needed, so the functions share no state and can be called in
 * any order. DiscountAmount is the single place where the discount is rounded; net amount and
 * lines build on it. The one-line builders return an empty string for a line that does not apply,
 * which AppendIfAny then drops.
 */
#include "ui/core/Discount.h"

#include "platform/rtl/FormatSettings.h"

#include <cmath>

namespace {

constexpr int LineWidth = 27;
constexpr qint64 LargestNetCents = 99999999999;
constexpr double LargestPercent = 100.0;

// Label and field width in these formats add up to LineWidth, as in "Rechnung Nr. " with 13
// characters plus 14. The width is only a minimum: a longer value makes the line longer than 27
// characters.
QString Line(const char* format, const QString& value)
{
    return Format(QString::fromLatin1(format), {value});
}

QString CustomerLine(const TDiscountInput& input)
{
    return input.CustomerNumber.isEmpty() ? QString() : Line("Kunden Nr. %16s", input.CustomerNumber);
}

QString InvoiceLine(const TDiscountInput& input)
{
    if (input.InvoiceNumber.isEmpty())
        return {};
    // An unreadable gross text reads as 0 and therefore gets the label for non-negative amounts.
    return ReadGross(input.GrossText) >= Currency{} ? Line("Rechnung Nr. %14s", input.InvoiceNumber)
                                                    : Line("Gesamt %20s", input.InvoiceNumber);
}

QString GrossLine(const TDiscountInput& input)
{
    return input.GrossText.isEmpty() ? QString() : Line("Brutto %20s", FormatMoney(false, ReadGross(input.GrossText)));
}

bool HasDiscount(const TDiscountInput& input)
{
    return !input.PercentText.isEmpty() && ReadPercent(input.PercentText) != 0.0;
}

/// The percentage and the deducted amount, on one line when they fit, else on two.
QStringList DiscountLines(const TDiscountInput& input, bool plus)
{
    const double percent = ReadPercent(input.PercentText);
    const Currency discount = DiscountAmount(ReadGross(input.GrossText), percent);
    const QString s1 = Format(QStringLiteral("%4.2f%% SKONTO"), {percent});
    const QString s2 = FormatMoney(plus, Currency{} - discount);
    // For 3% of 100,00 the parts are "3,00% SKONTO" (12) and "-3,00" (5), which leaves a gap of
    // 10. "100,00% SKONTO" with "-999.999.999,99" needs 29 characters and falls apart into two
    // lines.
    const int gap = LineWidth - int(s1.size()) - int(s2.size());
    const QString joined = s1 + QString(std::max(gap, 0), u' ') + s2;
    if (joined.size() <= LineWidth)
        return {joined};
    return {s1, s2};
}

QString NetLine(const TDiscountInput& input)
{
    return Line("NETTO %21s", FormatMoney(false, NetAmount(ReadGross(input.GrossText), ReadPercent(input.PercentText))));
}

QString BookingAccountLine(const TDiscountInput& input)
{
    return input.BookingAccount.isEmpty() ? QString() : Line("BUKTO %21s", input.BookingAccount);
}

QString SmallDiscountLine(const TDiscountInput& input)
{
    const double percent = ReadPercent(input.PercentText);
    const Currency discount = DiscountAmount(ReadGross(input.GrossText), percent);
    // Passing the percentage through Currency limits its decimals to what that type holds. 2% of
    // 1.000,00 gives "-2% Skonto 20,00".
    return Format(QStringLiteral("-%s%% Skonto %s"),
                  {FloatToStr(Currency::FromDouble(percent).ToDouble()), FormatFloat(QStringLiteral("0.00"), discount.ToDouble())});
}

void AppendIfAny(QStringList& lines, const QString& line)
{
    if (!line.isEmpty())
        lines << line;
}

} // namespace

QString FormatMoney(bool plus, Currency value)
{
    const QString text = FormatFloat(QStringLiteral("#,##0.00"), value.ToDouble());
    return plus && value > Currency{} ? u'+' + text : text;
}

TAmountText CheckGrossText(const QString& text)
{
    QString amount = text.trimmed();
    // One sign is taken off here because CheckAmountText refuses signs; "--5" therefore still ends
    // in an Issue. A lone "-" leaves an empty text, which has neither Cents nor Issue.
    const bool negative = amount.startsWith(u'-');
    if (negative || amount.startsWith(u'+'))
        amount.remove(0, 1);
    TAmountText read = CheckAmountText(amount);
    if (read.Cents && negative)
        read.Cents = -*read.Cents;
    return read;
}

Currency ReadGross(const QString& text)
{
    return Currency::FromCents(CheckGrossText(text).Cents.value_or(0));
}

QString GrossShown(qint64 cents)
{
    return cents < 0 ? u'-' + AmountShown(-cents) : AmountShown(cents);
}

double ReadPercent(const QString& text)
{
    return StrToFloatDef(Trim(text), 0.0);
}

QString GrossText(Currency gross)
{
    return FormatFloat(QStringLiteral("0.00"), gross.ToDouble());
}

QString PercentText(double percent)
{
    return FloatToStr(percent);
}

Currency DiscountAmount(Currency gross, double percent)
{
    const double discount = gross.ToDouble() * percent / 100.0;
    // An infinite or undefined product has no value in cents; the discount then counts as 0 and
    // the net amount equals the gross.
    if (!std::isfinite(discount))
        return {};
    return Currency::FromCents(AmountToCents(discount));
}

Currency NetAmount(Currency gross, double percent)
{
    // Subtracting the rounded discount keeps gross = discount + net to the cent: 99,99 at 3% gives
    // 2,9997, rounded to 3,00, and a net of 96,99.
    return gross - DiscountAmount(gross, percent);
}

QStringList DiscountPurposeLines(const TDiscountInput& input)
{
    if (input.SmallDiscount)
        return {SmallDiscountLine(input)};
    QStringList lines;
    AppendIfAny(lines, CustomerLine(input));
    AppendIfAny(lines, InvoiceLine(input));
    AppendIfAny(lines, GrossLine(input));
    if (HasDiscount(input)) {
        lines << DiscountLines(input, false);
        // The booking account takes the last shown line in place of the net amount.
        if (!(lines.size() + 1 >= input.PurposeLineCount && !input.BookingAccount.isEmpty()))
            lines << NetLine(input);
    }
    if (lines.size() < input.PurposeLineCount)
        AppendIfAny(lines, BookingAccountLine(input));
    return lines;
}

QString BuildPurposeLines(const TDiscountInput& input)
{
    return DiscountPurposeLines(input).join(QStringLiteral("\r\n"));
}

TDiscountPreview DiscountPreview(const TDiscountInput& input)
{
    // SmallDiscount and PurposeLineCount play no part here: the preview fills its fields even
    // where DiscountPurposeLines would leave a line out.
    TDiscountPreview preview;
    preview.Customer = CustomerLine(input).left(LineWidth);
    preview.Invoice = InvoiceLine(input).left(LineWidth);
    preview.BookingAccount = BookingAccountLine(input).left(LineWidth);
    // No amount is shown for a gross text that is none: not even 0,00.
    if (!CheckGrossText(input.GrossText).Issue.isEmpty())
        return preview;
    preview.Net = FormatMoney(false, NetAmount(ReadGross(input.GrossText), ReadPercent(input.PercentText)));
    preview.Gross = GrossLine(input).left(LineWidth);
    if (HasDiscount(input)) {
        preview.Discount = DiscountLines(input, true).join(u' ').left(LineWidth);
        preview.NetLine = NetLine(input).left(LineWidth);
    }
    return preview;
}

QString ClampedPercentText()
{
    return FormatFloat(QStringLiteral("0.0"), LargestPercent);
}

QString DiscountCloseRefusal(const TDiscountInput& input)
{
    // This must come first, because ReadGross turns an unreadable text into 0 and the limits below
    // would accept it.
    if (const QString issue = CheckGrossText(input.GrossText).Issue; !issue.isEmpty())
        return issue;
    const double percent = ReadPercent(input.PercentText);
    // The net amount is tested, not the gross, since a negative percentage raises it:
    // 999.999.999,99 at -1% exceeds the limit.
    if (NetAmount(ReadGross(input.GrossText), percent).ToCents() > LargestNetCents)
        return QStringLiteral("Der resultierende Betrag darf nicht größer als 999.999.999,99 sein. "
                              "Bitte korrigieren Sie ihre Eingaben");
    if (percent > LargestPercent)
        return QStringLiteral("Der Skonto-Betrag darf nicht größer als 100% sein.");
    return {};
}
