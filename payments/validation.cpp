/*
 * Judges one booking by a fixed series of checks and stops at the first one that decides. The
 * values come through IBookingValues, so a dataset row and a row without a dataset meet the same
 * rules. The two shorter ContainsErrors overloads wrap the row or fetch today's date and hand on
 * to the last one, which does the work. Name, account, bank and amount come first, then the
 * mandate, the BIC lookup for German IBANs and finally the execution date. Later checks rely on
 * what earlier ones have ruled out.
 */
#include "payments/validation.h"

#include "payments/Transaction.h"
#include "payments/VelmoOptions.h"
#include "platform/clock/Clock.h"
#include "platform/db/DataSet.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/FormatSettings.h"

#include <optional>

namespace {
// Completes a short message to its long form, so the messages it is joined to end in a blank:
// "Bitte überprüfen Sie den Namen " + "oder löschen Sie diese Buchung."
const QString kOrDelete = QStringLiteral("oder löschen Sie diese Buchung.");
const QString kNameIssue = QStringLiteral("Bitte überprüfen Sie den Namen ");
const QString kAccountIssue = QStringLiteral("Bitte überprüfen Sie Kontonummer oder IBAN ");
const QString kBankIssue = QStringLiteral("Bitte überprüfen Sie Bankleitzahl oder BIC ");
const QString kMixedFormsIssue = QStringLiteral(
    "Bitte geben Sie entweder SEPA-Daten (IBAN und BIC) oder nationale Bankdaten (Kontonr. und BLZ) an ");
const QString kAmountIssue = QStringLiteral("Bitte überprüfen Sie den Betrag ");
// From here on the messages are whole sentences without a trailing blank and are reported as they
// stand, even when the long form is asked for.
const QString kUnknownGermanBICIssue = QStringLiteral("BLZ oder BIC ungültig");
const QString kNoMandateReferenceIssue =
    QStringLiteral("Die Lastschrift-Buchung benötigt eine SEPA-Mandatsreferenz.");
const QString kMandateReferenceShapeIssue =
    QStringLiteral("Die SEPA-Mandatreferenz entspricht nicht dem Muster.");
const QString kMandateDateIssue =
    QStringLiteral("Das Ausstellungsdatum des SEPA-Mandats liegt in der Zukunft.");
const QString kExecutionDateIssue = QStringLiteral("Das Fälligkeitsdatum liegt in der Vergangenheit.");

// The field names as constants: a check runs once per booking of an export.
const QString kBankField = QStringLiteral("EmpfaengerBLZ");
const QString kAccountField = QStringLiteral("EmpfaengerKtoNr");
const QString kNameField = QStringLiteral("EmpfaengerName");
const QString kAmountField = QStringLiteral("Betrag");
const QString kMandateReferenceField = QStringLiteral("SEPAMandateReference");
const QString kMandateDateField = QStringLiteral("SEPAMandateDate");
const QString kPaymentKeyField = QStringLiteral("Zahlungsschluessel");
const QString kDateField = QStringLiteral("Datum");
const QString kPrintOptionsField = QStringLiteral("PrintOptions");

bool AmountIsValid(const IBookingValues& row, bool ignoreEmptyValues)
{
    if (row.AmountIsEmpty())
        return ignoreEmptyValues;
    // In whole cents: an amount that rounds to 0.00 is no payment.
    // A text column is read with the program's format settings, never the C locale.
    const qint64 cents = AmountToCents(row.Amount());
    if (cents == 0)
        return ignoreEmptyValues;
    // The limit itself passes: 999,999,999.99 is 99999999999 cents, one cent more fails. A
    // negative amount fails even with ignoreEmptyValues, which excuses just empty and zero.
    return cents > 0 && cents <= kLargestAmountCents;
}

/// The mandate's issue when the row is a SEPA direct debit; nothing for other rows and for
/// a debit whose mandate is in order.
std::optional<QString> MandateIssue(const IBookingValues& row, const QDate& today)
{
    const QString reference = row.MandateReference();
    if (reference.isEmpty())
        return kNoMandateReferenceIssue;
    if (!TTransaction::IsCreditorMandateReference(reference))
        return kMandateReferenceShapeIssue;
    const QDateTime signedAt = row.MandateDate();
    // A missing mandate date is accepted, and so is a mandate signed today; a date from tomorrow
    // on is refused.
    if (signedAt.isValid() && signedAt.date() > today)
        return kMandateDateIssue;
    return std::nullopt;
}

// The option is tested first, so while it is off the payment key is not read and an unreadable one
// raises nothing.
bool IsSEPADirectDebit(const IBookingValues& row)
{
    return GlobalOptions().DebitAsSEPADebit
        && TTransaction::GetDTATransactionTypeOf(row.PaymentKey()) == TTransactionType::ttDirectDebit;
}

// A booking due today is still on time; one due yesterday is late. Unlike the mandate date, a
// missing execution date counts against the booking.
bool IsOutOfDate(const IBookingValues& row, const QDate& today)
{
    const QDateTime executeAt = row.ExecutionDate();
    return !executeAt.isValid() || today > executeAt.date();
}

// Sets the message and yields tsError, so that a failed check can leave ContainsErrors in one
// statement.
TTransactionState Fail(QString& issue, const QString& message)
{
    issue = message;
    return TTransactionState::tsError;
}
}

// ---- TDataSetBookingValues ----

const Field& TDataSetBookingValues::Column(const Field*& known, const QString& name) const
{
    // The reference leads to one of the mutable pointer members, so the lookup is remembered
    // although the method is const. When FieldByName raises, the pointer stays null and the next
    // read looks the column up again.
    if (!known)
        known = &m_row.FieldByName(name);
    return *known;
}

QString TDataSetBookingValues::Name() const
{
    return Column(m_name, kNameField).AsString();
}

// One column holds either a national account number or an IBAN; ContainsErrors tells them apart by
// their form.
QString TDataSetBookingValues::Account() const
{
    return Column(m_account, kAccountField).AsString();
}

// Likewise either a Bankleitzahl or a BIC.
QString TDataSetBookingValues::Bank() const
{
    return Column(m_bank, kBankField).AsString();
}

bool TDataSetBookingValues::AmountIsEmpty() const
{
    // A number is never empty text: only other values are formatted to find out, so that
    // checking a booking does not format its amount.
    const Field& amount = Column(m_amount, kAmountField);
    const QVariant value = amount.Value();
    // A null is settled before its type is asked. A numeric 0.0 is not empty here; AmountIsValid
    // treats it like an empty amount later.
    if (value.isNull())
        return true;
    return value.metaType().id() != QMetaType::Double && amount.AsString().isEmpty();
}

double TDataSetBookingValues::Amount() const
{
    return Column(m_amount, kAmountField).AsFloat();
}

QString TDataSetBookingValues::PaymentKey() const
{
    return Column(m_paymentKey, kPaymentKeyField).AsString();
}

QString TDataSetBookingValues::MandateReference() const
{
    return Column(m_mandateReference, kMandateReferenceField).AsString();
}

QDateTime TDataSetBookingValues::MandateDate() const
{
    return Column(m_mandateDate, kMandateDateField).AsDateTime();
}

QDateTime TDataSetBookingValues::ExecutionDate() const
{
    return Column(m_executionDate, kDateField).AsDateTime();
}

qint64 TDataSetBookingValues::PrintOptions() const
{
    return Column(m_printOptions, kPrintOptionsField).AsInteger();
}

// ---- TValidate ----

TTransactionState TValidate::ContainsErrors(DataSet& pDataSet, QString& pIssue, bool pWarnOnSwitched,
                                            bool pIgnoreEmptyValues, bool pDetailedMessage)
{
    // The wrapper lives for this one call, so each call looks its columns up anew. For a walk over
    // many rows, keep one TDataSetBookingValues and pass it to the other overloads.
    return ContainsErrors(TDataSetBookingValues(pDataSet), pIssue, pWarnOnSwitched, pIgnoreEmptyValues,
                          pDetailedMessage);
}

TTransactionState TValidate::ContainsErrors(const IBookingValues& pRow, QString& pIssue, bool pWarnOnSwitched,
                                            bool pIgnoreEmptyValues, bool pDetailedMessage)
{
    // The clock is read once, so the mandate date and the execution date are judged against the
    // same day even around midnight.
    return ContainsErrors(pRow, pIssue, pWarnOnSwitched, pIgnoreEmptyValues, pDetailedMessage, Clock::Today());
}

TTransactionState TValidate::ContainsErrors(const IBookingValues& pRow, QString& pIssue, bool pWarnOnSwitched,
                                            bool pIgnoreEmptyValues, bool pDetailedMessage, const QDate& pToday)
{
    const auto form = [pDetailedMessage](const QString& shortForm) {
        return pDetailedMessage ? shortForm + kOrDelete : shortForm;
    };
    const QString bank = pRow.Bank();
    const QString account = pRow.Account();
    const QString name = pRow.Name();

    // All four must be empty. A row with just a numeric 0.0 or a name made of blanks is not an
    // empty row: it goes on and fails the name check.
    if (bank.isEmpty() && account.isEmpty() && name.isEmpty() && pRow.AmountIsEmpty())
        return TTransactionState::tsEmpty;
    if (Trim(name).isEmpty())
        return Fail(pIssue, form(kNameIssue));

    // An account that is no valid IBAN gets a second chance as a national account number; it is an
    // error when it fits neither form.
    const bool isIBAN = TTransaction::ValidateIBAN(account);
    if (!isIBAN && !TTransaction::MatchesKontoNr(account))
        return Fail(pIssue, form(kAccountIssue));

    // A BIC passes here by its form alone, while a Bankleitzahl must also be known to the bank
    // data. The lookup runs just for text that already has the form of a Bankleitzahl.
    const bool isBIC = TTransaction::MatchesBIC(bank);
    if (bank.isEmpty() || (!isBIC && (!TTransaction::MatchesBLZ(bank) || !TTransaction::IsKnownBLZ(bank))))
        return Fail(pIssue, form(kBankIssue));
    // Both values have passed one of their two forms by now, so a difference means a mixture: an
    // IBAN with a Bankleitzahl, or an account number with a BIC.
    if (isIBAN != isBIC)
        return Fail(pIssue, form(kMixedFormsIssue));

    if (!AmountIsValid(pRow, pIgnoreEmptyValues))
        return Fail(pIssue, form(kAmountIssue));

    // Kept for the check of swapped printing below, so that the payment key is evaluated once.
    const bool checkedMandate = IsSEPADirectDebit(pRow);
    if (checkedMandate) {
        if (const auto issue = MandateIssue(pRow, pToday))
            return Fail(pIssue, *issue);
    }

    // A booking printed with payee and ordering party swapped; a SEPA debit is let through.
    if (pWarnOnSwitched && pRow.PrintOptions() == 1)
        return checkedMandate ? TTransactionState::tsValid : TTransactionState::tsError;

    // A BIC implies a valid IBAN here, since mixed forms were refused above, so the prefix is the
    // IBAN's country code. BICs for accounts of other countries are not looked up.
    if (isBIC && account.startsWith(QStringLiteral("DE"), Qt::CaseInsensitive) && !TTransaction::IsKnwownBIC(bank))
        return Fail(pIssue, kUnknownGermanBICIssue);

    // Comes last, so that tsOutOfDate tells the caller that the earlier checks found no error and
    // the date alone stands in the way.
    if (IsOutOfDate(pRow, pToday)) {
        pIssue = kExecutionDateIssue;
        return TTransactionState::tsOutOfDate;
    }
    return TTransactionState::tsValid;
}
