/*
 * Feeds single bookings to TValidate::ContainsErrors and checks both results, the returned state
 * and the issue text. Each booking starts as a valid national transfer, gets a case's changes laid
 * over it, and goes through the fixture's bookings table, except where a test needs wider fields
 * than that table has. The validator reads two things besides the row and its arguments: the
 * clock, fixed at noon of kToday, and the global option DebitAsSEPADebit. Both have to be set
 * before the call.
 */
#include "payments/validation.h"

#include "payments/Transaction.h"
#include "payments/VelmoOptions.h"
#include "platform/clock/Clock.h"
#include "platform/rtl/Exception.h"

#include "BookingsFixture.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// Put into the issue before each call, so a case can tell an issue left alone from one that was
// overwritten, even with an empty text.
const QString kUntouched = QStringLiteral("(unverändert)");
// Ending of the detailed form. The texts for name, account, bank, mixed data and amount end in a
// blank so that this can follow directly. The BIC, mandate and date texts are complete sentences
// or phrases and get no ending: the unknown BIC case asks for Detailed and still expects
// kUnknownBIC alone.
const QString kOrDelete = QStringLiteral("oder löschen Sie diese Buchung.");
const QString kName = QStringLiteral("Bitte überprüfen Sie den Namen ");
const QString kAccount = QStringLiteral("Bitte überprüfen Sie Kontonummer oder IBAN ");
const QString kBank = QStringLiteral("Bitte überprüfen Sie Bankleitzahl oder BIC ");
const QString kMixed = QStringLiteral(
    "Bitte geben Sie entweder SEPA-Daten (IBAN und BIC) oder nationale Bankdaten (Kontonr. und BLZ) an ");
const QString kAmount = QStringLiteral("Bitte überprüfen Sie den Betrag ");
const QString kUnknownBIC = QStringLiteral("BLZ oder BIC ungültig");
const QString kNoReference = QStringLiteral("Die Lastschrift-Buchung benötigt eine SEPA-Mandatsreferenz.");
const QString kReferenceShape = QStringLiteral("Die SEPA-Mandatreferenz entspricht nicht dem Muster.");
const QString kMandateDate = QStringLiteral("Das Ausstellungsdatum des SEPA-Mandats liegt in der Zukunft.");
const QString kExecutionDate = QStringLiteral("Das Fälligkeitsdatum liegt in der Vergangenheit.");

const QDate kToday(2024, 6, 10);

// Bits to be combined with |. Warn, Ignore and Detailed become arguments of ContainsErrors, while
// SEPADebits goes into the global options, so it is state that outlives the call.
enum Flag { None = 0, Warn = 1, Ignore = 2, Detailed = 4, SEPADebits = 8 };

struct Case
{
    const char* why;
    QVariantMap changes; // to a valid national credit transfer dated today
    int flags;
    TTransactionState state;
    QString issue;
};

// Has to pass every check, since an issue in a case must come from that case's changes alone.
// Datum is midnight although the clock says noon, which passes because dates are compared by day.
QVariantMap ValidTransfer()
{
    return {{"EmpfaengerName", "Max Muster"},
            {"EmpfaengerKtoNr", "532013000"},
            {"EmpfaengerBLZ", "37040044"},
            {"Betrag", 10.0},
            {"Datum", QDateTime(kToday, QTime(0, 0))},
            {"Zahlungsschluessel", "51000"}};
}

// Returns changes only; name, amount and date still come from ValidTransfer. The mandate goes in
// last, so a case may replace the date of 30 days ago with its own.
QVariantMap SEPADebit(const QVariantMap& mandate)
{
    QVariantMap row{{"EmpfaengerKtoNr", "DE89370400440532013000"},
                    {"EmpfaengerBLZ", "COBADEFFXXX"},
                    {"Zahlungsschluessel", ""},
                    {"SEPAMandateDate", QDateTime(kToday.addDays(-30), QTime(0, 0))}};
    row.insert(mandate);
    return row;
}

class ValidationTest : public BookingsTest
{
protected:
    // Sets the option on each call, so a case without SEPADebits switches off what an earlier one
    // switched on. The issue is handed through by reference and keeps the caller's preset text if
    // the validator does not write it.
    TTransactionState Validate(const QVariantMap& row, int flags, QString& issue)
    {
        options->DebitAsSEPADebit = flags & SEPADebits;
        AddBooking(row);
        return TValidate::ContainsErrors(bookings, issue, flags & Warn, flags & Ignore, flags & Detailed);
    }

    // Must stand before clockGuard, which is built from it and has to be destroyed first. Noon
    // leaves room on both sides: a booking dated 18:00 today is later than now and one dated 23:59
    // yesterday is only about twelve hours old.
    ManualClock clock{QDateTime(kToday, QTime(12, 0))};
    ClockGuard clockGuard{clock};
    TOptionsPtr<TGlobalOptions> options = TQevGlobalOptions::Create<TGlobalOptions>();
};

// The blank-name case also has a bad account and a negative amount, yet expects only kName: the
// first failure decides and later ones are not collected.
TEST_F(ValidationTest, JudgesBookingsByTheFirstFailedCheck)
{
    // The amount is judged after rounding to cents: 0.004 becomes 0.00 and fails, 0.005 becomes
    // 0.01 and passes, and 999999999.995 exceeds the limit of 999999999.99. Ignore lets zero and a
    // missing amount pass, but not -5. Dates count by day: a mandate signed at 15:30 today passes
    // at noon, one signed at 00:00 tomorrow does not. For the bank data the country matters: an
    // unknown BIC fails with a German IBAN and passes with an Austrian one.
    const Case cases[] = {
        {"a valid national transfer", {}, None, TTransactionState::tsValid, kUntouched},
        {"a valid SEPA transfer", {{"EmpfaengerKtoNr", "DE89370400440532013000"}, {"EmpfaengerBLZ", "COBADEFFXXX"}},
         None, TTransactionState::tsValid, kUntouched},
        {"only a purpose line",
         {{"EmpfaengerName", QVariant()}, {"EmpfaengerKtoNr", QVariant()}, {"EmpfaengerBLZ", QVariant()},
          {"Betrag", QVariant()}, {"Vwz1", "Miete"}},
         None, TTransactionState::tsEmpty, kUntouched},
        {"a blank name fails first", {{"EmpfaengerName", "   "}, {"EmpfaengerKtoNr", "x"}, {"Betrag", -1}},
         None, TTransactionState::tsError, kName},
        {"the detailed form", {{"EmpfaengerName", ""}}, Detailed, TTransactionState::tsError, kName + kOrDelete},
        {"two digits are no account", {{"EmpfaengerKtoNr", "12"}}, Detailed, TTransactionState::tsError,
         kAccount + kOrDelete},
        {"an IBAN with a wrong check sum", {{"EmpfaengerKtoNr", "DE88370400440532013000"}}, None,
         TTransactionState::tsError, kAccount},
        {"no bank", {{"EmpfaengerBLZ", ""}}, None, TTransactionState::tsError, kBank},
        {"bank codes never start with 9", {{"EmpfaengerBLZ", "97040044"}}, None, TTransactionState::tsError, kBank},
        {"a bank code the bank data does not know", {{"EmpfaengerBLZ", "55555556"}}, Detailed,
         TTransactionState::tsError, kBank + kOrDelete},
        {"an IBAN with a bank code", {{"EmpfaengerKtoNr", "DE89370400440532013000"}}, None,
         TTransactionState::tsError, kMixed},
        {"an account number with a BIC", {{"EmpfaengerBLZ", "COBADEFFXXX"}}, Detailed, TTransactionState::tsError,
         kMixed + kOrDelete},
        {"the largest amount", {{"Betrag", 999999999.99}}, None, TTransactionState::tsValid, kUntouched},
        {"beyond the largest amount", {{"Betrag", 999999999.995}}, None, TTransactionState::tsError, kAmount},
        {"zero", {{"Betrag", 0.0}}, None, TTransactionState::tsError, kAmount},
        {"zero where empty values pass", {{"Betrag", 0.0}}, Ignore, TTransactionState::tsValid, kUntouched},
        {"negative", {{"Betrag", -5.0}}, Ignore, TTransactionState::tsError, kAmount},
        {"no amount", {{"Betrag", QVariant()}}, Detailed, TTransactionState::tsError, kAmount + kOrDelete},
        {"no amount where empty values pass", {{"Betrag", QVariant()}}, Ignore, TTransactionState::tsValid,
         kUntouched},
        {"an amount that rounds to 0.00", {{"Betrag", 0.004}}, None, TTransactionState::tsError, kAmount},
        {"an amount that rounds to 0.01", {{"Betrag", 0.005}}, None, TTransactionState::tsValid, kUntouched},
        {"a debit without mandate while SEPA debits are off", SEPADebit({}), None, TTransactionState::tsValid,
         kUntouched},
        {"a SEPA debit without mandate reference", SEPADebit({}), SEPADebits, TTransactionState::tsError,
         kNoReference},
        {"a reference with a blank and an umlaut", SEPADebit({{"SEPAMandateReference", "ABC ä"}}), SEPADebits,
         TTransactionState::tsError, kReferenceShape},
        {"a reference with a blank", SEPADebit({{"SEPAMandateReference", "REF 1"}}), SEPADebits,
         TTransactionState::tsError, kReferenceShape},
        {"a reference of the SEPA set", SEPADebit({{"SEPAMandateReference", "ABC-123/45"}}), SEPADebits,
         TTransactionState::tsValid, kUntouched},
        {"a mandate signed later today", SEPADebit({{"SEPAMandateReference", "ABC-123/45"},
                                                    {"SEPAMandateDate", QDateTime(kToday, QTime(15, 30))}}),
         SEPADebits, TTransactionState::tsValid, kUntouched},
        {"a mandate signed tomorrow", SEPADebit({{"SEPAMandateReference", "ABC-123/45"},
                                                 {"SEPAMandateDate", QDateTime(kToday.addDays(1), QTime(0, 0))}}),
         SEPADebits, TTransactionState::tsError, kMandateDate},
        {"printed swapped, warned", {{"PrintOptions", 1}}, Warn, TTransactionState::tsError, kUntouched},
        {"printed swapped, not warned", {{"PrintOptions", 1}}, None, TTransactionState::tsValid, kUntouched},
        {"a swapped SEPA debit with its mandate in order",
         SEPADebit({{"SEPAMandateReference", "ABC-123/45"}, {"PrintOptions", 1}}), Warn | SEPADebits,
         TTransactionState::tsValid, kUntouched},
        {"a German IBAN with a BIC the bank data does not know",
         {{"EmpfaengerKtoNr", "DE89370400440532013000"}, {"EmpfaengerBLZ", "NOPEDEFFXXX"}}, Detailed,
         TTransactionState::tsError, kUnknownBIC},
        {"a foreign IBAN with a BIC the bank data does not know",
         {{"EmpfaengerKtoNr", "AT611904300234573201"}, {"EmpfaengerBLZ", "BKAUATWW"}}, None,
         TTransactionState::tsValid, kUntouched},
        {"dated yesterday 23:59", {{"Datum", QDateTime(kToday.addDays(-1), QTime(23, 59))}}, None,
         TTransactionState::tsOutOfDate, kExecutionDate},
        {"dated later today", {{"Datum", QDateTime(kToday, QTime(18, 0))}}, None, TTransactionState::tsValid,
         kUntouched},
    };
    for (const Case& c : cases) {
        QVariantMap row = ValidTransfer();
        // Replaces values of keys already present. A change to QVariant() therefore stores a null
        // in the field; it does not drop the key.
        row.insert(c.changes);
        // Preset anew for each case, or the text of a failed case would still be there when the
        // next valid one is compared.
        QString issue = kUntouched;
        EXPECT_EQ(Validate(row, c.flags, issue), c.state) << c.why;
        // The state alone does not tell whether there is a text: with Warn, PrintOptions 1 gives
        // tsError and leaves the issue as it was.
        EXPECT_EQ(issue, c.issue) << c.why;
    }
}

// Ties the generator to the validator's pattern. If one of them changes without the other, the
// program would reject its own mandate references.
TEST_F(ValidationTest, AReferenceMadeByTheProgramPasses)
{
    TTransactionAccount payer(QStringLiteral("DE89370400440532013000"), QStringLiteral("COBADEFFXXX"), {}, {});
    QVariantMap row = ValidTransfer();
    row.insert(SEPADebit({{"SEPAMandateReference", TDirectDebit::CreateSEPAMandateReference(payer)}}));
    QString issue;
    // The issue is streamed only after Validate has run and the comparison has failed, so it shows
    // the validator's reason.
    EXPECT_EQ(Validate(row, SEPADebits, issue), TTransactionState::tsValid) << issue.toStdString();
}

// ContainsErrors accepts a dataset other than the bookings table, so the length has to be checked
// by the validator and cannot be left to the column width.
TEST_F(ValidationTest, AReferenceOfThirtySixCharactersFromAWiderSourceFailsTheShape)
{
    // The bookings table cuts at 35; an import's source is not cut.
    DataSet source;
    // Every key of the row built below needs a field here. Width 70 keeps all 36 characters of the
    // reference.
    std::vector<FieldDef> fields;
    for (const char* name : {"EmpfaengerName", "EmpfaengerKtoNr", "EmpfaengerBLZ", "Zahlungsschluessel",
                             "SEPAMandateReference"})
        fields.push_back({QString::fromLatin1(name), FieldKind::String, 70});
    for (const char* name : {"SEPAMandateDate", "Datum"})
        fields.push_back({QString::fromLatin1(name), FieldKind::DateTime, 0});
    fields.push_back({QStringLiteral("Betrag"), FieldKind::Float, 0});
    fields.push_back({QStringLiteral("PrintOptions"), FieldKind::Integer, 0});
    // The definitions must be in place before CreateDataSet, which builds the fields from them.
    source.SetFieldDefs(fields);
    source.CreateDataSet();
    source.Append();
    QVariantMap row = ValidTransfer();
    row.insert(SEPADebit({{"SEPAMandateReference", QString(36, QLatin1Char('A'))}}));
    for (auto it = row.cbegin(); it != row.cend(); ++it)
        source.FieldByName(it.key()).SetValue(it.value());
    source.Post();
    // Set by hand because this test bypasses Validate; without it the mandate reference would not
    // be checked.
    options->DebitAsSEPADebit = true;

    QString issue;
    EXPECT_EQ(TValidate::ContainsErrors(source, issue, false, false, true), TTransactionState::tsError);
    // Detailed was asked for, but the shape text comes without the kOrDelete ending.
    EXPECT_EQ(issue, kReferenceShape);
}

// The conversion error is not turned into tsError, so callers have to be ready for an exception
// besides the returned state.
TEST_F(ValidationTest, AnUnreadablePaymentKeyReachesTheCallerWhileSEPADebitsAreOn)
{
    QVariantMap row = ValidTransfer();
    row.insert("Zahlungsschluessel", "99999");
    QString issue;
    // The same row is used twice and only the option differs, which shows that the key is
    // converted for SEPA debits alone.
    EXPECT_EQ(Validate(row, None, issue), TTransactionState::tsValid) << "the key is not read";
    EXPECT_THROW(Validate(row, SEPADebits, issue), EConvertError);
}

} // namespace
