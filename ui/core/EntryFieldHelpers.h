#pragma once
// The small rules of the entry form that make typing fast and catch typos early: the bank
// name under the bank code, the BIC from a German IBAN, the amount check, the keyboard flow
// and the layout of the purpose lines, the payee name completed from the templates, and the
// cash discount written into the booking. The window hands its events here and shows the
// outcome through IEntryView. Main thread only.

#include "platform/rtl/Currency.h"
#include "ui/core/BookingEntry.h"
#include "ui/core/MainWindowServices.h"

#include <QDate>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

class Connection;
class DataSet;

/// The characters a payee name or a purpose line may hold (a regular-expression class body).
QString PurposeCharacterClass();

/// An amount text read as a whole, typed or pasted (blanks around it ignored): "1.234,56",
/// "1,234.56" and "1234,56" are 1.234,56, "1.000.000" is a million. A single "," is the
/// decimal comma, a single "." the decimal point unless three digits follow it (a thousands
/// point); at most two decimals and at most 999.999.999,99. Any other text is no amount, and
/// Issue says why: it is never read as another amount.
struct TAmountText
{
    /// The amount in cents; none for an empty text or one that is no amount.
    std::optional<qint64> Cents;
    /// Why the text is no amount, a German sentence for the user; empty otherwise.
    QString Issue;

    /// The amount as the bookings table keeps it; null without one.
    QVariant Value() const;
};
TAmountText CheckAmountText(const QString& text);
/// An amount as the form shows it: thousands points, two decimals ("1.234,56").
QString AmountShown(qint64 cents);

/// A date text read as a whole, typed, pasted or imported (blanks around it ignored):
/// "18.01.2027", "18.1.27", "18012027", "180127" and "2027-01-18" are the 18th of January
/// 2027; a two-digit year lies in 2000 to 2099. A text that is no day of the calendar, or no
/// date at all, is none, and Issue says why: it is never read as another day.
struct TDateText
{
    /// None for an empty text or one that is no date.
    std::optional<QDate> Date;
    /// Why the text is no date, a German sentence for the user; empty otherwise.
    QString Issue;

    /// The date as the bookings table keeps it (midnight); null without one.
    QVariant Value() const;
};
TDateText CheckDateText(const QString& text);
/// A date as the form shows it ("18.01.2027"); empty for none.
QString DateShown(const QDate& date);

/// Height of the entry panel for that many purpose lines.
int PurposePanelHeight(int lineCount);
/// Whether an open booking of the current account in Database has text in the first purpose
/// line beyond LineCount; false while Bookings, the list of them, is closed.
bool PurposeLinesOverflow(Connection& database, const DataSet& bookings, int lineCount);

/// The first calculator program found on PATH ("" when there is none).
QString CalculatorProgram();
/// Starts it detached; false when there is none or it did not start.
bool StartCalculator();

/// What the cash-discount dialog gave back after OK.
struct TDiscountOutcome
{
    Currency Gross;
    Currency Net;
    double Percent = 0.0;
    bool SmallDiscount = false;
    /// The lines, joined by CR LF.
    QString PurposeText;
};

class TEntryFieldHelpers final : public IEntryFieldHelpers
{
public:
    /// The bank's name for a bank code or a BIC; false when none is known.
    using TFindBank = std::function<bool(const QString& code, QString& name)>;

    TEntryFieldHelpers(IEntryView& view, IBookingStore& store, DataSet& templates, TFindBank findBank);

    /// The bank name for the bank-code field (the hidden action InstSuchen).
    void LookUpBankName() override;
    void AdjustVerwendungszwecke() override;
    void LayOutPurposeLines() override;
    void WarnOfHiddenPurposeLines() override;

    /// Entering the bank-code field: an empty one gets the BIC of the IBAN in the account
    /// field.
    void BankCodeEntered();
    /// The amount field changed: a mark of a refused amount goes.
    void AmountChanged();
    /// The amount is complete (the field is left or the booking stored): it is read as a
    /// whole and shown as read; a text that is no amount stays as typed, marked with the
    /// reason.
    void AmountFinished();
    /// A key typed into purpose line Line (1-14): Enter, Backspace or an allowed character
    /// may move on to the next line or back to the previous one. True when the key is used
    /// up here; false leaves it to the field.
    bool PurposeKey(int line, QChar key);
    /// Puts CR LF separated lines into the 14 purpose lines (the rest emptied).
    void SetPurposeLines(const QString& text);
    /// The purpose lines that are not empty, joined by CR LF.
    QString GetPurposeText() const;

    /// ID of the newest template of the current account whose payee name begins with
    /// Prefix (compared literally, case ignored); -1 when there is none.
    int FindTemplateByNamePrefix(const QString& prefix);
    /// A key was released in the name field: the name is completed from the templates,
    /// the completed part selected.
    void NameTyped();

    /// Writes the discount's net amount and lines into the booking. RememberedGross is the
    /// gross amount as the dialog read it before it was shown.
    void ApplyDiscount(Currency rememberedGross, const TDiscountOutcome& outcome);

private:
    DataSet& Bookings() const;
    bool Editing() const;
    /// Puts the booking into edit state; false on a conflict with another user.
    bool EditBooking();

    IEntryView& m_view;
    IBookingStore& m_store;
    DataSet& m_templates;
    TFindBank m_findBank;
};
