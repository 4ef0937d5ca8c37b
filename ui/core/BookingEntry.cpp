/*
 * Keeps the entry form, the current row of the bookings data set and the helper services in step.
 * Typed text reaches the row through UpdateRecord; PostTransaction then fills the mandate fields,
 * posts the row and checks it, and drops a booking that counts as empty. StateChanged sets
 * m_modified as soon as the row is edited or inserted, and while the before-scroll handler is
 * attached that flag makes a cursor move post the booking first. Code that moves the cursor as a
 * side effect of posting, appending, deleting or requerying holds a ScrollHandlerPause so that it
 * does not set off such a post itself.
 */
#include "ui/core/BookingEntry.h"

#include "framework/Qev.UI.Dialogs.h"
#include "payments/Transaction.h"
#include "payments/Velmo.SEPA.MandateStorage.h"
#include "payments/VelmoOptions.h"
#include "platform/clock/Clock.h"
#include "platform/db/Command.h"
#include "platform/db/DataSet.h"
#include "platform/rtl/FormatSettings.h"
#include "storage/DataModule.h"
#include "storage/OpenBookingsIndex.h"
#include "ui/core/EntryFieldHelpers.h"

#include <array>
#include <optional>

namespace {

// Purpose lines count from 1, as in IEntryView::PurposeText, while the arrays that buffer them
// count from 0, hence the line - 1 wherever they are filled or read.
constexpr int PurposeLines = 14;
constexpr int DirectDebit = static_cast<int>(TTransactionType::ttDirectDebit);

// Midnight of the current day, so date fields filled from it carry no time of day.
QDateTime Today()
{
    return QDateTime(Clock::Today(), QTime(0, 0));
}

/// 0 also for a text that is no amount.
double AmountOf(const QString& text)
{
    return CheckAmountText(text).Value().toDouble();
}

// A template only: SetTransactionTypeUI copies it and sets the type, the mandate visibility and
// the multi-mandate mark on the copy.
const TTransactionTypeLook DebitLook{
    DirectDebit,
    false,
    QStringLiteral("Zahlungspflichtiger: Name, Vorname / Firma"),
    QStringLiteral("Konto-Nr. / IBAN des Zahlungspfl."),
    QStringLiteral("Empfänger: Name, Vorname / Firma"),
    0xFFC6C6,
    0xE05959,
    false,
};

// Serves every type other than direct debit; the 0 is replaced by the actual type on the copy.
const TTransactionTypeLook TransferLook{
    0,
    false,
    QStringLiteral("Empfänger: Name, Vorname / Firma"),
    QStringLiteral("Konto-Nr. / IBAN des Empfängers"),
    QStringLiteral("Auftraggeber: Name, Vorname / Firma"),
    0xFFCC9A,
    0xE4931E,
    false,
};

} // namespace

// The tests build on each other, so their order matters. A debit with debitAsSEPADebit off and
// lastschriftAlsAAuftrag on becomes "Abbuchungsauftrag"; with both on it passes the two middle
// tests and becomes the mandate for Firmenlastschriften.
TPrintActionText PrintActionTextFor(int type, bool debitAsSEPADebit, bool lastschriftAlsAAuftrag)
{
    if (type != DirectDebit)
        return {QStringLiteral("Übe&rweisungsträger bedrucken..."),
                QStringLiteral("Druckt die Überweisungsdaten in Überweisungsformulare")};
    if (!debitAsSEPADebit && lastschriftAlsAAuftrag)
        return {QStringLiteral("Abb&uchungsauftrag drucken"),
                QStringLiteral("Drucken eines Abbuchungsauftrages für Lastschriften")};
    if (!debitAsSEPADebit)
        return {QStringLiteral("Einz&ugsermächtigung drucken"),
                QStringLiteral("Drucken einer Einzugsermächtigung für Lastschriften")};
    if (lastschriftAlsAAuftrag)
        return {QStringLiteral("Lastschriftmandat drucken"),
                QStringLiteral("Drucken eines SEPA-Mandats für Firmenlastschriften")};
    return {QStringLiteral("Lastschriftmandat drucken"),
            QStringLiteral("Drucken eines SEPA-Mandats für Basislastschriften")};
}

/// Takes the before-scroll handler off for its lifetime, when it was on.
class TBookingEntry::ScrollHandlerPause
{
public:
    // Remembers the state before detaching, which makes pauses nestable: when BuchungenNew calls
    // PostTransaction, the inner pause finds the handler already off and leaves it off, and only
    // the outer one puts it back.
    explicit ScrollHandlerPause(TBookingEntry& entry)
        : m_entry(entry)
        , m_wasAttached(entry.m_scrollHandlerAttached)
    {
        m_entry.DetachScrollHandler();
    }
    // Runs on every way out of the scope, early returns and exceptions included.
    ~ScrollHandlerPause()
    {
        if (m_wasAttached)
            m_entry.AttachScrollHandler();
    }
    // A copy would put the handler back at its own end, while the original pause is still meant to
    // hold.
    ScrollHandlerPause(const ScrollHandlerPause&) = delete;
    ScrollHandlerPause& operator=(const ScrollHandlerPause&) = delete;

private:
    TBookingEntry& m_entry;
    bool m_wasAttached;
};

// Only listens to the data source; the before-scroll handler stays off until AttachScrollHandler
// is called. The view, store, source and services are held by reference and must outlive this
// object.
TBookingEntry::TBookingEntry(IEntryView& view, IBookingStore& store, TDataSource& sync,
                             TMainWindowServices& services, QObject* parent)
    : QObject(parent)
    , m_view(view)
    , m_store(store)
    , m_sync(sync)
    , m_services(services)
{
    connect(&sync, &TDataSource::DataChange, this, &TBookingEntry::DataChanged);
    connect(&sync, &TDataSource::StateChange, this, &TBookingEntry::StateChanged);
}

// The handler captures this, so it must not stay in the data set after the object is gone. The
// store must still exist at this point.
TBookingEntry::~TBookingEntry()
{
    DetachScrollHandler();
}

DataSet& TBookingEntry::Bookings() const
{
    return m_store.Bookings();
}

// A closed data set is never asked for its row count.
bool TBookingEntry::HasCurrentRow() const
{
    return Bookings().Active() && Bookings().RowCount() > 0;
}

bool TBookingEntry::Editing() const
{
    const TDataSetState state = Bookings().State();
    return state == TDataSetState::dsEdit || state == TDataSetState::dsInsert;
}

void TBookingEntry::AttachScrollHandler()
{
    Bookings().BeforeScroll = [this](DataSet&) { BookingsBeforeScroll(); };
    m_scrollHandlerAttached = true;
}

void TBookingEntry::DetachScrollHandler()
{
    // Without this test, a BeforeScroll handler set by somebody else would be cleared.
    if (!m_scrollHandlerAttached)
        return;
    Bookings().BeforeScroll = nullptr;
    m_scrollHandlerAttached = false;
}

// Posts silently, since a move through the list is no moment for dialogs. The result is not used,
// so a booking that fails the check does not hold up the move.
void TBookingEntry::BookingsBeforeScroll()
{
    if (m_modified)
        PostTransaction(true);
}

bool TBookingEntry::IsTransactionEmpty()
{
    if (!HasCurrentRow())
        return true;
    const DataSet& row = Bookings();
    return row.FieldByName(QStringLiteral("EmpfaengerName")).AsString().isEmpty()
        && row.FieldByName(QStringLiteral("EmpfaengerBLZ")).AsString().isEmpty()
        && row.FieldByName(QStringLiteral("EmpfaengerKtoNr")).AsString().isEmpty()
        && row.FieldByName(QStringLiteral("Vwz1")).AsString().isEmpty()
        && row.FieldByName(QStringLiteral("Betrag")).AsFloat() == 0.0;
}

// Judges the texts on the form, where blanks alone count as nothing. Purpose text is not
// considered, unlike in IsTransactionEmpty.
bool TBookingEntry::IsFormEmpty() const
{
    if (!Trim(m_view.Text(TEntryField::Name)).isEmpty() || !Trim(m_view.Text(TEntryField::Account)).isEmpty()
        || !Trim(m_view.Text(TEntryField::BankCode)).isEmpty())
        return false;
    // With VwzTerminRestore on, an amount alone does not make a booking: a form holding only 12,50
    // is empty then, and not empty with the option off.
    return GlobalOptions().VwzTerminRestore || AmountOf(m_view.Text(TEntryField::Amount)) == 0.0;
}

// Copies the form into a scratch row with the same field definitions and has that checked, so the
// check sees what is typed and leaves the real row untouched.
TTransactionState TBookingEntry::ValidateCurrentTransaction(QString& pMessage)
{
    // With the source switched off this is an error without a message, so callers must have their
    // TDataSourcePause ended before they come here.
    if (!m_sync.Enabled())
        return TTransactionState::tsError;
    DataSet row;
    row.SetFieldDefs(Bookings().FieldDefs());
    row.CreateDataSet();
    row.Append();
    // The form has no text for these two, so they come from the current row.
    for (const char* name : {"BLZUnknown", "Zahlungsschluessel"})
        row.FieldByName(QString::fromLatin1(name)).SetValue(Bookings().FieldByName(QString::fromLatin1(name)).Value());
    row.FieldByName(QStringLiteral("Datum")).SetValue(m_view.ExecutionDate());
    row.FieldByName(QStringLiteral("SEPAMandateDate")).SetValue(m_view.MandateDate());
    // An unreadable amount or date ends the check with its own reason, because the scratch row
    // could only hold a missing value and not say why.
    const TAmountText amount = CheckAmountText(m_view.Text(TEntryField::Amount));
    if (!amount.Issue.isEmpty()) {
        pMessage = amount.Issue;
        return TTransactionState::tsError;
    }
    // The first issue wins, so a bad execution date is told before a bad mandate date.
    for (const QString& dateIssue : {m_view.ExecutionDateIssue(), m_view.MandateDateIssue()}) {
        if (!dateIssue.isEmpty()) {
            pMessage = dateIssue;
            return TTransactionState::tsError;
        }
    }
    row.FieldByName(QStringLiteral("Betrag")).SetValue(amount.Value());
    row.FieldByName(QStringLiteral("EmpfaengerName")).SetValue(m_view.Text(TEntryField::Name));
    row.FieldByName(QStringLiteral("EmpfaengerKtoNr")).SetValue(m_view.Text(TEntryField::Account));
    row.FieldByName(QStringLiteral("EmpfaengerBLZ")).SetValue(m_view.Text(TEntryField::BankCode));
    row.FieldByName(QStringLiteral("SEPAMandateReference")).SetValue(m_view.Text(TEntryField::MandateReference));
    for (int line = 1; line <= PurposeLines; ++line)
        row.FieldByName(TDatamod::PurposeFieldName(line)).SetValue(m_view.PurposeText(line));
    row.Post();
    return TValidate::ContainsErrors(row, pMessage, true, false, true);
}

// PostTransaction asks this after DoPost, so false tells that the booking did not pass and not
// that it was kept out of the store. The silent way accepts tsOutOfDate, which ValidateBuchung
// refuses.
bool TBookingEntry::ValidateBeforePost(bool pSilentMode)
{
    if (IsTransactionEmpty())
        return false;
    if (!pSilentMode)
        return ValidateBuchung();
    m_modified = false;
    QString message;
    return ValidateCurrentTransaction(message) != TTransactionState::tsError;
}

// The gate before a move or a duplication: true means the caller may go on. That includes having
// no row at all and having just deleted an empty booking; false means the data set is closed, the
// source is off or the user was shown an error.
bool TBookingEntry::ValidateBuchung()
{
    m_templateLoading = false;
    ScrollHandlerPause pause(*this);
    m_services.CardInput->ClearStripeBuffer();
    if (!Bookings().Active())
        return false;
    if (!HasCurrentRow())
        return true;
    // The focused control has not yet written its text to the row, so without this the tests below
    // would judge an outdated row.
    m_view.UpdateRecord();
    // Either one being empty is enough to delete here, whereas a silent PostTransaction wants
    // both.
    if (IsTransactionEmpty() || IsFormEmpty()) {
        DeleteTransaction();
        return true;
    }
    if (!m_sync.Enabled())
        return false;
    if (Editing()) {
        // The pause must end with this block, because ValidateCurrentTransaction reports an error
        // while the source is off.
        TDataSourcePause syncOff(m_sync);
        m_services.EntryFieldHelpers->LookUpBankName();
    }
    QString message;
    const TTransactionState state = ValidateCurrentTransaction(message);
    if (state == TTransactionState::tsOutOfDate || state == TTransactionState::tsError) {
        TDialog::ShowMessage(message, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
        return false;
    }
    return true;
}

// Returns true only for a booking that is stored and passed the check. False covers an empty
// booking that was deleted, a conflict while posting and a failed check.
bool TBookingEntry::PostTransaction(bool pSilentMode)
{
    m_view.UpdateRecord();
    // Take a row with nothing but a first purpose line: the form counts as empty, the row does
    // not. A silent call keeps it, a call with dialogs deletes it.
    if ((pSilentMode && IsTransactionEmpty() && IsFormEmpty()) || (!pSilentMode && IsFormEmpty())) {
        DeleteTransaction();
        return false;
    }
    {
        // Both pauses end with this block: the check further down needs the source switched on
        // again.
        TDataSourcePause syncOff(m_sync);
        ScrollHandlerPause pause(*this);
        // The account's default type decides here, not the type of the row.
        if (GlobalOptions().DebitAsSEPADebit && m_store.AccountDefaultType() == DirectDebit) {
            // The store's refusals (also a missing creditor id) are told, never fatal.
            try {
                // Must come before the reads below, since it may turn the account into an IBAN and
                // fill in the reference under which the mandate is stored.
                UpdateMandateFields();
                const QString reference = Bookings().FieldByName(QStringLiteral("SEPAMandateReference")).AsString();
                if (!reference.isEmpty())
                    m_store.MandateManager().InsertOrUpdateMandate(
                        Bookings().FieldByName(QStringLiteral("EmpfaengerKtoNr")).AsString(), reference,
                        Bookings().FieldByName(QStringLiteral("SEPAMandateDate")).AsDateTime().date(),
                        m_view.MultiMandate());
            } catch (const EMandatePredictableException& error) {
                // In silent mode the refusal stays untold; the booking is posted in both cases.
                if (!pSilentMode)
                    TDialog::ShowMessage(error.Message(), TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
            }
        }
        // Asked only now because UpdateMandateFields may itself have put the row into edit state.
        if (Editing()) {
            try {
                m_store.DoPost();
            } catch (const EMultiUserDatabaseException&) {
                // The store has already reported the conflict. m_modified keeps its value, so a
                // booking marked as changed is tried again at the next move.
                return false;
            }
        }
    }
    if (!ValidateBeforePost(pSilentMode))
        return false;
    m_modified = false;
    // Reached only after a passed check, so a refused booking neither becomes a template nor loses
    // its import error.
    if (GlobalOptions().VorlageRestore)
        m_services.Templates->AddOrUpdateTemplate(false);
    m_services.ImportErrors->RemoveImportError(Bookings().FieldByName(QStringLiteral("ID")).AsInteger());
    return true;
}

// Deletes without asking; the question to the user belongs to BuchungLoeschen. A conflict raised
// by DoDelete goes on to the caller.
void TBookingEntry::DeleteTransaction()
{
    if (!HasCurrentRow())
        return;
    ScrollHandlerPause pause(*this);
    m_store.DoDelete();
}

// Reads account and bank code from the form but writes IBAN and BIC to the row. An account that
// already is an IBAN, or that gives no valid SEPA account, leaves the row as it is.
void TBookingEntry::ConvertToIBAN()
{
    if (TTransaction::MatchesIBAN(m_view.Text(TEntryField::Account)))
        return;
    TTransactionAccount account(m_view.Text(TEntryField::Account), m_view.Text(TEntryField::BankCode), {}, {});
    if (!account.IsValidSEPA())
        return;
    // Entering edit state only when needed keeps a row that is being inserted in its insert state.
    if (!Editing())
        Bookings().Edit();
    Bookings().FieldByName(QStringLiteral("EmpfaengerKtoNr")).SetValue(account.GetIBAN());
    Bookings().FieldByName(QStringLiteral("EmpfaengerBLZ")).SetValue(account.GetBIC());
}

// Brings the row's mandate reference and date in line with the mandate store, which is searched by
// IBAN; hence the conversion first and the early return when there is still no IBAN.
void TBookingEntry::UpdateMandateFields()
{
    ConvertToIBAN();
    // The row, not the edit: a switched-off source leaves the edit showing the old text.
    const QString iban = Bookings().FieldByName(QStringLiteral("EmpfaengerKtoNr")).AsString();
    if (!TTransaction::MatchesIBAN(iban))
        return;
    try {
        if (!Editing())
            m_store.DoEdit();
    } catch (const EMultiUserDatabaseException& error) {
        TDialog::ShowMessage(error.Message(), TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
        return;
    }
    Field& reference = Bookings().FieldByName(QStringLiteral("SEPAMandateReference"));
    Field& date = Bookings().FieldByName(QStringLiteral("SEPAMandateDate"));
    const QString typedReference = m_view.Text(TEntryField::MandateReference);
    // A new mandate is dated as the form says; only an empty date there makes it today's,
    // and a text that is no date leaves it without one.
    const QVariant typedDate = m_view.MandateDate();
    const bool refused = !m_view.MandateDateIssue().isEmpty();
    const QVariant newMandateDate = typedDate.isNull() && !refused ? QVariant(Today()) : typedDate;
    QString storedReference;
    QDate grantDate;
    // Say the store holds M1 for this IBAN. An empty reference on the form, or M1, takes over M1
    // with its grant date; M2 counts as a new mandate, so only the date is set and the row's
    // reference stays as it is.
    if (m_store.MandateManager().FindMandate(iban, storedReference, grantDate)) {
        if (!typedReference.isEmpty() && typedReference != storedReference) {
            date.SetValue(newMandateDate);
            return;
        }
        reference.SetValue(storedReference);
        date.SetValue(QDateTime(grantDate, QTime(0, 0)));
        // PostTransaction reads this mark back when it stores the mandate, so it has to be set
        // before that.
        m_view.SetMultiMandate(true);
        return;
    }
    // Without a stored mandate a typed reference is kept, and only an empty one is replaced by a
    // generated one.
    if (typedReference.isEmpty())
        reference.SetValue(TDirectDebit::CreateSEPAMandateReference(Bookings()));
    date.SetValue(newMandateDate);
}

int TBookingEntry::CurrentRowType()
{
    return static_cast<int>(TTransaction::GetTransactionTypeOfRow(Bookings()));
}

// A stored mandate for the account is not enough, its reference must be the row's too. A refusal
// by the store counts as no, because this is asked while the form is merely being drawn.
bool TBookingEntry::MultiMandateStored()
{
    QString reference;
    QDate grantDate;
    try {
        return m_store.MandateManager().FindMandate(Bookings().FieldByName(QStringLiteral("EmpfaengerKtoNr")).AsString(),
                                                    reference, grantDate)
            && reference == Bookings().FieldByName(QStringLiteral("SEPAMandateReference")).AsString();
    } catch (const EMandatePredictableException&) {
        return false;
    }
}

void TBookingEntry::SetPrintActionCaption(int type)
{
    const TGlobalOptions& options = GlobalOptions();
    m_view.ShowPrintActionText(PrintActionTextFor(type, options.DebitAsSEPADebit, options.LastschriftAlsAAuftrag));
}

// Works on a copy, as the two looks are shared constants. The multi-mandate mark stays off unless
// the mandate fields show and there is a row to look up.
void TBookingEntry::SetTransactionTypeUI(int type)
{
    SetPrintActionCaption(type);
    TTransactionTypeLook look = type == DirectDebit ? DebitLook : TransferLook;
    look.Type = type;
    look.MandateFieldsVisible = GlobalOptions().DebitAsSEPADebit && type == DirectDebit;
    if (look.MandateFieldsVisible && HasCurrentRow())
        look.MultiMandateChecked = MultiMandateStored();
    m_view.ShowTransactionType(look);
}

// Goes by the row's own type even when the row is still empty, which lets BuchungenNew show the
// type it has just taken over. DataChanged shows the account's default for an empty row instead.
void TBookingEntry::LastschriftAction()
{
    SetTransactionTypeUI(HasCurrentRow() ? CurrentRowType() : m_store.AccountDefaultType());
}

void TBookingEntry::DataChanged()
{
    if (!Bookings().Active())
        return;
    if (IsTransactionEmpty())
        SetTransactionTypeUI(m_store.AccountDefaultType());
    else
        LastschriftAction();
}

// Appending a row sets the mark as well, which is why BuchungenNew and DuplicateBuchung clear it
// at their end. Leaving the edit state does not clear it.
void TBookingEntry::StateChanged()
{
    if (Editing())
        m_modified = true;
}

// The index is used directly as a TTransactionType, so the order of the list must match the values
// of the enum.
void TBookingEntry::TransactionTypeChosen(int index)
{
    m_store.SetAccountDefaultType(index);
    TTransaction::SetTransactiontype(static_cast<TTransactionType>(index));
    m_view.Focus(TEntryField::Name, true);
}

// The bank code comes before the account. An unreadable amount counts as an empty one, because
// AmountOf gives 0 for it.
void TBookingEntry::FocusFirstEmptyField()
{
    if (m_view.Text(TEntryField::Name).isEmpty())
        m_view.Focus(TEntryField::Name);
    else if (m_view.Text(TEntryField::BankCode).isEmpty())
        m_view.Focus(TEntryField::BankCode);
    else if (m_view.Text(TEntryField::Account).isEmpty())
        m_view.Focus(TEntryField::Account);
    else if (m_view.MandateReferenceVisible())
        m_view.Focus(TEntryField::MandateReference);
    else if (AmountOf(m_view.Text(TEntryField::Amount)) == 0.0)
        m_view.Focus(TEntryField::Amount);
    else
        m_view.FocusPurpose(1);
}

void TBookingEntry::BuchungenNew()
{
    // The handler goes back on also when the form was empty, so moving still saves edits.
    ScrollHandlerPause pause(*this);
    if (m_view.WindowVisible())
        m_view.Focus(TEntryField::Name);
    // An empty form already is the new booking, so no second blank row is added.
    if (IsFormEmpty())
        return;
    PostTransaction(true);
    // A refused amount is carried over as none, never as 0,00.
    const QVariant amount = CheckAmountText(m_view.Text(TEntryField::Amount)).Value();
    std::array<QString, PurposeLines> purposes;
    for (int line = 1; line <= PurposeLines; ++line)
        purposes[line - 1] = m_view.PurposeText(line);
    // These stay null or unset when there is no row left, for instance because PostTransaction
    // deleted the only one.
    QVariant date, mandateDate;
    std::optional<TTransactionType> type;
    QString key;
    if (HasCurrentRow()) {
        date = Bookings().FieldByName(QStringLiteral("Datum")).Value();
        mandateDate = Bookings().FieldByName(QStringLiteral("SEPAMandateDate")).Value();
        type = TTransaction::GetTransactionTypeOfRow(Bookings());
        key = Bookings().FieldByName(QStringLiteral("Zahlungsschluessel")).AsString();
    }
    DataSet& row = Bookings();
    row.Append();
    row.FieldByName(QStringLiteral("PrintOptions")).SetValue(0);
    // Defaults that are replaced further down when the user keeps purpose, amount and date.
    row.FieldByName(QStringLiteral("Datum")).SetValue(Today());
    row.FieldByName(QStringLiteral("SEPAMandateDate")).SetValue(Today());
    // Must come before LastschriftAction, which reads the type back from the new row.
    if (type)
        TakeOverTransactionType(*type, key);
    LastschriftAction();
    if (m_view.KeepPurposeAmountDate()) {
        row.FieldByName(QStringLiteral("Betrag")).SetValue(amount);
        for (int line = 1; line <= PurposeLines; ++line)
            row.FieldByName(TDatamod::PurposeFieldName(line)).SetValue(purposes[line - 1]);
        row.FieldByName(QStringLiteral("Datum")).SetValue(date);
        row.FieldByName(QStringLiteral("SEPAMandateDate")).SetValue(mandateDate);
    }
    // Append has set the mark; cleared, a new row nobody has typed in is not posted at the next
    // move.
    m_modified = false;
}

void TBookingEntry::TakeOverTransactionType(TTransactionType type, const QString& key)
{
    // The previous booking's kind with a key that fits it: a key of another kind, or none,
    // would store a booking of one kind marked as another.
    TTransaction::SetTransactiontype(type);
    // A direct debit takes no key along, and an empty key has nothing to give.
    if (type == TTransactionType::ttDirectDebit || key.isEmpty())
        return;
    // A key that cannot be converted is treated like one of another kind: it is not carried over
    // and the booking goes on.
    try {
        if (TTransaction::GetDTATransactionTypeOf(key) == type)
            Bookings().FieldByName(QStringLiteral("Zahlungsschluessel")).SetAsString(key);
    } catch (const EConvertError&) {
    }
}

// Finishes the booking with dialogs; a refused or empty one ends here, before the list is reopened
// and before printing.
void TBookingEntry::ABuchungAbschluss()
{
    if (!PostTransaction(false))
        return;
    m_store.BuchungenReopen();
    const TGlobalOptions& options = GlobalOptions();
    // Prints only debits whose form is a mandate or an Einzugsermächtigung. With
    // LastschriftAlsAAuftrag on and DebitAsSEPADebit off the form would be an Abbuchungsauftrag,
    // and nothing is printed.
    if (options.PrintDebtOrderImmediately && HasCurrentRow()
        && Bookings().FieldByName(QStringLiteral("Lastschrift")).AsInteger() == 1
        && (!options.LastschriftAlsAAuftrag || options.DebitAsSEPADebit) && m_services.Printing->Available())
        m_services.Printing->PrintCurrentForm();
}

// Editing lets the very first booking be deleted while it is still being entered and no record is
// stored.
bool TBookingEntry::CanDelete() const
{
    return Bookings().Active() && (Bookings().RecordCount() > 0 || Editing());
}

// Stores a pending edit, asks, deletes, requeries and returns to the same place in the list. A
// conflict while posting or deleting ends it at once.
void TBookingEntry::BuchungLoeschen()
{
    ScrollHandlerPause pause(*this);
    m_view.UpdateRecord();
    try {
        if (Editing())
            m_store.DoPost();
    } catch (const EMultiUserDatabaseException&) {
        return;
    }
    const int recNo = Bookings().RecNo();
    std::optional<int> deletedId;
    // An empty form skips the question and the deletion; the requery and the repositioning still
    // take place.
    if (!IsFormEmpty()) {
        const int kind = Bookings().FieldByName(QStringLiteral("Lastschrift")).AsInteger() == 1 ? 1 : 0;
        if (TDialog::Show(QStringLiteral("Wollen Sie diese %1 wirklich löschen?").arg(TransactionKindNames[kind]),
                          TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, TMsgDlgBtn::mbNo)
            == mrYes) {
            // Read before the deletion, because afterwards the current row is another one or none.
            const int id = Bookings().FieldByName(QStringLiteral("ID")).AsInteger();
            try {
                m_store.DoDelete();
            } catch (const EMultiUserDatabaseException&) {
                return;
            }
            deletedId = id;
        }
    }
    m_store.DoBuchungsRequery();
    // With 5 bookings, deleting number 3 leaves the cursor on 3, the one that followed. Deleting
    // number 5 leaves only 4, so 5 is out of range and the last one is taken.
    if (recNo > 0 && recNo <= Bookings().RecordCount())
        Bookings().SetRecNo(recNo);
    else
        Bookings().Last();
    if (deletedId)
        m_services.ImportErrors->RemoveImportError(*deletedId);
    m_modified = false;
}

bool TBookingEntry::CanDeleteAll() const
{
    return HasCurrentRow();
}

void TBookingEntry::BuchungenLoeschAlle()
{
    if (!HasCurrentRow())
        return;
    if (TDialog::Show(QStringLiteral("Wollen Sie wirklich alle offenen Buchungen löschen?"),
                      TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, TMsgDlgBtn::mbNo)
        != mrYes)
        return;
    // Cancelled and not posted, as the row would be deleted right afterwards anyway.
    if (Editing())
        Bookings().Cancel();
    {
        ScrollHandlerPause pause(*this);
        // Limited to the open bookings of the current account, so those that MarkAsDone has closed
        // stay.
        Command deleteAll(m_store.Database(),
                          QStringLiteral("DELETE FROM Buchungen WHERE KontoID = :konto AND Offen = 1"));
        deleteAll.Bind(QStringLiteral("konto"), GlobalOptions().KontoAktuell);
        TOpenBookingsIndex::RetryRebuilt(m_store.Database(), [&deleteAll] { deleteAll.Exec(); });
        // The statement goes past the data set, which would otherwise go on showing the deleted
        // rows.
        m_store.DoBuchungsRequery();
    }
    m_services.ImportErrors->Clear();
    m_modified = false;
}

bool TBookingEntry::CanDuplicate() const
{
    return !IsFormEmpty();
}

// Takes the values from the form before BuchungenNew appends a row and writes them into that row
// afterwards, so they also replace whatever BuchungenNew carried over. The mandate reference is
// not copied.
void TBookingEntry::DuplicateBuchung()
{
    if (!ValidateBuchung())
        return;
    const double amount = AmountOf(m_view.Text(TEntryField::Amount));
    const QString name = m_view.Text(TEntryField::Name);
    const QString account = m_view.Text(TEntryField::Account);
    const QString bankCode = m_view.Text(TEntryField::BankCode);
    std::array<QString, PurposeLines> purposes;
    for (int line = 1; line <= PurposeLines; ++line)
        purposes[line - 1] = m_view.PurposeText(line);
    const QDateTime date = Bookings().FieldByName(QStringLiteral("Datum")).AsDateTime();
    const int type = CurrentRowType();
    BuchungenNew();
    DataSet& row = Bookings();
    row.FieldByName(QStringLiteral("Vorlage")).SetValue(GlobalOptions().VorlageRestore);
    row.FieldByName(QStringLiteral("Betrag")).SetValue(amount);
    row.FieldByName(QStringLiteral("EmpfaengerName")).SetValue(name);
    row.FieldByName(QStringLiteral("EmpfaengerKtoNr")).SetValue(account);
    row.FieldByName(QStringLiteral("EmpfaengerBLZ")).SetValue(bankCode);
    for (int line = 1; line <= PurposeLines; ++line)
        row.FieldByName(TDatamod::PurposeFieldName(line)).SetValue(purposes[line - 1]);
    // Drops the time of day; a booking without a valid date gives a copy without one.
    row.FieldByName(QStringLiteral("Datum")).SetValue(date.isValid() ? QVariant(QDateTime(date.date(), QTime(0, 0))) : QVariant());
    row.FieldByName(QStringLiteral("PrintOptions")).SetValue(0);
    TTransaction::SetTransactiontype(static_cast<TTransactionType>(type));
    m_modified = false;
    m_view.Focus(TEntryField::Name);
}

// First and last go through the check with dialogs and stay put when it fails, unlike the single
// steps back and next.
void TBookingEntry::BuchungenFirst()
{
    if (ValidateBuchung())
        Bookings().First();
}

void TBookingEntry::BuchungenLast()
{
    if (ValidateBuchung())
        Bookings().Last();
}

// Posts silently and moves whatever the outcome. After a successful post m_modified is clear, so
// the before-scroll handler does not post a second time.
void TBookingEntry::BuchungenBack()
{
    PostTransaction(true);
    Bookings().Prior();
}

void TBookingEntry::BuchungenNext()
{
    PostTransaction(true);
    Bookings().Next();
}

int TBookingEntry::Position() const
{
    // A new row not yet stored has no record number; it counts where the list shows it.
    const int recNo = Bookings().RecNo();
    // CurrentRow counts from 0: an unstored row with record number -1 at CurrentRow 4 has position
    // 5.
    return recNo < 0 ? Bookings().CurrentRow() + 1 : recNo;
}

bool TBookingEntry::CanMoveBack() const
{
    return Bookings().Active() && Position() > 1;
}

bool TBookingEntry::CanMoveForward() const
{
    // An unstored row at position 6 behind 5 stored records gives 6 < 5, so there is no way
    // forward from it.
    return Bookings().Active() && Bookings().RecordCount() > 0 && Position() < Bookings().RecordCount();
}

bool TBookingEntry::CanMarkAsDone() const
{
    return Bookings().Active() && Bookings().RecordCount() > 0;
}

// Checks the row itself, not a copy made from the form, so UpdateRecord has to come first.
// Clearing Offen closes the booking, and the requery then brings the list up to date.
void TBookingEntry::MarkAsDone()
{
    ScrollHandlerPause pause(*this);
    m_view.UpdateRecord();
    QString issue;
    if (TValidate::ContainsErrors(Bookings(), issue, true, GlobalOptions().DruckLeereBetraege, false)
        == TTransactionState::tsError) {
        TDialog::ShowMessage(QStringLiteral("Ungültige Buchungen können nicht als 'ausgeführt' markiert werden.\r\n")
                                 + issue,
                             TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
        return;
    }
    // The store has already reported a conflict, so it is not shown again here.
    try {
        Bookings().Edit();
        Bookings().FieldByName(QStringLiteral("Erstelldatum")).SetValue(Clock::Now());
        Bookings().FieldByName(QStringLiteral("Ausfuehrungsart")).SetValue(QStringLiteral("Benutzer"));
        Bookings().FieldByName(QStringLiteral("Offen")).SetValue(false);
        m_store.DoPost();
        m_store.DoBuchungsRequery();
    } catch (const EMultiUserDatabaseException&) {
    }
}
