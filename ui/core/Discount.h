#pragma once
// The cash-discount computation behind the dialog "Skontoberechnung": from an invoice's gross
// amount and a discount percentage the discount and the net amount, and the purpose lines
// (27 characters each) that document the deduction. Amounts are Currency values; the
// discount is rounded half away from zero to the cent. Without a widget; the dialog only
// shows what these functions give.

#include "platform/rtl/Currency.h"
#include "ui/core/EntryFieldHelpers.h"

#include <QString>
#include <QStringList>

/// What the user entered into the dialog.
struct TDiscountInput
{
    QString CustomerNumber;
    QString InvoiceNumber;
    QString GrossText;
    QString PercentText;
    QString BookingAccount;
    bool SmallDiscount = false;
    /// The option AnzVwz: how many purpose lines a booking shows.
    int PurposeLineCount = 3;
};

/// The preview of the lines, each cut to 27 characters; empty where no line goes.
struct TDiscountPreview
{
    QString Net;
    QString Customer;
    QString Invoice;
    QString Gross;
    QString Discount;
    QString NetLine;
    QString BookingAccount;
};

/// Two decimals with the user's separators, no currency symbol; with Plus a positive value
/// gets a "+".
QString FormatMoney(bool plus, Currency value);
/// The gross edit's text read as the booking form reads an amount ("1.234,56", "1,234.56"),
/// with a leading sign allowed (a credit note is negative); a text that is no amount has an
/// Issue and is never read as another amount.
TAmountText CheckGrossText(const QString& text);
/// The gross edit's text as currency; 0 when it is empty or no amount.
Currency ReadGross(const QString& text);
/// The gross amount as the edit shows it once read ("1.234,56", "-12,00").
QString GrossShown(qint64 cents);
/// The percentage edit's text; 0 when it is no number.
double ReadPercent(const QString& text);
/// The edit text for an amount handed to the dialog.
QString GrossText(Currency gross);
/// The edit text for a percentage handed to the dialog.
QString PercentText(double percent);
/// Gross × percentage / 100 to the cent; 0 when that is no number.
Currency DiscountAmount(Currency gross, double percent);
Currency NetAmount(Currency gross, double percent);
/// The lines that go into the booking's purpose.
QStringList DiscountPurposeLines(const TDiscountInput& input);
/// DiscountPurposeLines joined by CR LF.
QString BuildPurposeLines(const TDiscountInput& input);
TDiscountPreview DiscountPreview(const TDiscountInput& input);
/// The text the percentage edit shows after reading a value above 100.
QString ClampedPercentText();
/// Why OK cannot close the dialog, or "" when it can.
QString DiscountCloseRefusal(const TDiscountInput& input);
