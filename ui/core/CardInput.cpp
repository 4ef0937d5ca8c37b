/*
 * Writes a card's account number, bank code and payee name into the current row of the bookings
 * dataset. ApplyCardData first brings that row into an edit or insert state, then sets the fields
 * in a fixed order: the payee lookup reads the bank code back from the row, so account and bank
 * code must be set before the name. BankCodeOf and KnownPayee only supply values, and the focus
 * ends in the amount field.
 */
#include "ui/core/CardInput.h"

#include "payments/Transaction.h"
#include "platform/db/Command.h"
#include "platform/db/DataSet.h"
#include "ui/core/BankCodeSearch.h"
#include "ui/core/BookingEntry.h"

namespace {

constexpr int PanBankPartLength = 5;

bool Editing(const DataSet& bookings)
{
    return bookings.State() == TDataSetState::dsEdit || bookings.State() == TDataSetState::dsInsert;
}

} // namespace

TCardData::TCardData(TBookingEntry& entry, IEntryView& view, IBookingStore& store, IEntryFieldHelpers& helpers)
    : m_entry(entry)
    , m_view(view)
    , m_store(store)
    , m_helpers(helpers)
{
}

void TCardData::ApplyCardData(const QString& AccountNo, const QString& BankNo)
{
    if (AccountNo.isEmpty() || BankNo.isEmpty())
        return;
    DataSet& bookings = m_store.Bookings();
    // Both name and account must be showing: a form with a name but no account is filled in place,
    // and its name is kept further down.
    const bool newBooking = !m_entry.TemplateLoading() && !m_view.Text(TEntryField::Name).isEmpty()
        && !m_view.Text(TEntryField::Account).isEmpty();
    if (newBooking) {
        if (Editing(bookings))
            m_entry.PostTransaction(true);
        bookings.Append();
        // A card gives a payee's account: the new booking pays, whatever kind came before.
        TTransaction::SetTransactiontype(TTransactionType::ttTransaction);
    } else {
        if (!Editing(bookings))
            m_store.DoEdit();
        // What the user typed into the focused field stays.
        m_view.UpdateRecord();
    }
    bookings.FieldByName(QStringLiteral("EmpfaengerKtoNr")).SetAsString(AccountNo);
    const QString bankCode = BankCodeOf(BankNo);
    if (!bankCode.isEmpty())
        bookings.FieldByName(QStringLiteral("EmpfaengerBLZ")).SetAsString(bankCode);
    Field& name = bookings.FieldByName(QStringLiteral("EmpfaengerName"));
    if (name.AsString().isEmpty())
        name.SetAsString(KnownPayee(AccountNo, bookings.FieldByName(QStringLiteral("EmpfaengerBLZ")).AsString()));
    m_helpers.LookUpBankName();
    m_view.Focus(TEntryField::Amount, true);
}

QString TCardData::BankCodeOf(const QString& BankNo) const
{
    // Only a length of five marks a bank part that needs translating; an eight-digit code goes
    // through unchanged.
    if (BankNo.size() != PanBankPartLength)
        return BankNo;
    QString code, bankName, bic;
    if (m_banks && m_banks->GetBankDataForPAN(BankNo, code, bankName, bic))
        return code;
    return {};
}

QString TCardData::KnownPayee(const QString& AccountNo, const QString& BankCode)
{
    Command newest(m_store.Database(), QStringLiteral("SELECT EmpfaengerName FROM Buchungen WHERE EmpfaengerKtoNr = "
                                                      ":kto AND EmpfaengerBLZ = :blz ORDER BY ID DESC LIMIT 1"));
    newest.Bind(QStringLiteral("kto"), AccountNo);
    newest.Bind(QStringLiteral("blz"), BankCode);
    const QString known = newest.QuerySingleValue().toString();
    // An empty result, also from a newest booking without a name, gives a made-up one: account
    // 1234567 becomes "Kunde 1234567".
    return known.isEmpty() ? QStringLiteral("Kunde ") + AccountNo : known;
}
