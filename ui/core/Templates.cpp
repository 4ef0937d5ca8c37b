/*
 * Writes, replaces and deletes template rows in table Buchungen and copies a chosen template into
 * the booking being entered. Saving goes from the booking row through a search for the same payee,
 * the removal of the old template and the INSERT to a reload of the dataset; InsertTemplateIntoDB
 * uses the same INSERT but neither searches nor reloads. Taking a template reads a dataset row
 * into a TTransaction, which waits in m_kept while a question is asked, and pastes it into the
 * store's booking row. The account comes from GlobalOptions at each use, so the dataset needs
 * VorlagenLaden again after it changes.
 */
#include "ui/core/Templates.h"

#include "framework/Qev.UI.Dialogs.h"
#include "payments/Transaction.h"
#include "payments/Velmo.SEPA.MandateStorage.h"
#include "payments/VelmoOptions.h"
#include "platform/clock/Clock.h"
#include "platform/db/Command.h"
#include "platform/db/DataSet.h"
#include "platform/db/DbError.h"
#include "platform/db/SqlValue.h"
#include "platform/rtl/FormatSettings.h"
#include "storage/DataModule.h"
#include "ui/core/EntryFieldHelpers.h"
#include "ui/core/ImportDrivers.h"

#include <algorithm>
#include <optional>

namespace {

// Sets the number of Vwz columns in the INSERT, the positions of the parameters behind them and
// how many import values are read, so it has to agree with the table's columns.
constexpr int PurposeLines = 14;
// The widths from here on cut import rows only; a template made from a booking takes the booking's
// texts at full length.
constexpr int PurposeWidth = 27;
constexpr int NameWidth = 27;
constexpr int AccountWidth = 34;
constexpr int BankWidth = 11;
// Positions of an import row's values.
constexpr int ValueName = 0;
constexpr int ValueFirstName = 1;
constexpr int ValueAccount = 2;
constexpr int ValueBank = 3;
constexpr int ValueAmount = 4;
constexpr int ValueFirstPurpose = 8;

// A template is either a booking that carries the mark or a pure template row. The outer
// parentheses keep the OR together when the condition is appended behind an AND.
const QString TemplateRowCondition =
    QStringLiteral("((Vorlage = 1 AND Ausfuehrungsart = 'Unbekannt') OR Ausfuehrungsart = 'Vorlage')");

/// The values of one template row to be written.
struct TTemplateRow
{
    // A variant rather than a string, so that a missing name is stored as NULL.
    QVariant Name;
    QString Account;
    QString Bank;
    QVariant Amount;
    QStringList Purposes;
    QString MandateReference;
    QDate MandateDate;
    /// The payment key and the direct-debit mark of the booking the template was made from.
    QVariant Key;
    bool Debit = false;
};

// Import rows may be shorter than the highest position asked for: an index past the end gives an
// empty text, just as a null value does.
QString ValueText(const std::vector<QVariant>& values, int index)
{
    return index < int(values.size()) && !values[size_t(index)].isNull() ? values[size_t(index)].toString().trimmed()
                                                                         : QString();
}

// Separators go before the cut, so they use up none of the width: a 34-character IBAN written in
// blocks of four keeps all its characters.
QString AccountText(const std::vector<QVariant>& values, int index, int width)
{
    return WithoutAccountSeparators(ValueText(values, index)).left(width);
}

/// The amount of an import row as the import reads it; null when empty or no amount.
QVariant ImportedAmount(const std::vector<QVariant>& values)
{
    // A cell that is already a number is taken as it stands, in whole currency units; only text
    // goes through the parser and its cents.
    if (ValueAmount < int(values.size())) {
        const QVariant& value = values[size_t(ValueAmount)];
        if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Int
            || value.typeId() == QMetaType::LongLong)
            return value.toDouble();
    }
    const QString text = ValueText(values, ValueAmount);
    if (text.isEmpty())
        return {};
    // The parser delivers cents, so 1250 becomes 12.5. A refused text gives NULL and the template
    // is still written, only without an amount.
    const TImportAmount amount = ImportAmount(text, FormatSettings().DecimalSeparator);
    return amount.Refusal.isEmpty() ? QVariant(double(amount.Cents) / 100.0) : QVariant();
}

// Built at the first call and kept, so each later call hands Prepared the same text.
const QString& TemplateInsertSql()
{
    static const QString sql = [] {
        QString purposeColumns;
        QString purposeValues;
        for (int line = 1; line <= PurposeLines; ++line) {
            purposeColumns += QStringLiteral(", Vwz%1").arg(line);
            purposeValues += QStringLiteral(", :v%1").arg(line);
        }
        // The columns and the VALUES list have to stay in step: %1 and %2 each stand for the 14
        // purpose entries directly behind the amount. Fixed values such as Vorlage = 1 take no
        // parameter and therefore have no entry in TemplateParameter.
        return QStringLiteral("INSERT INTO Buchungen (EmpfaengerName, EmpfaengerKtoNr, EmpfaengerBLZ, Betrag%1, "
                              "SEPAMandateReference, SEPAMandateDate, Datum, Offen, Vorlage, Abbuchungsauftrag, KontoID, "
                              "BLZUnknown, Lastschrift, PrintOptions, Ausfuehrungsart, Zahlungsschluessel) VALUES (:name, "
                              ":accno, :bankid, :amount%2, :mandate, :mandate_date, :now, 0, 1, 0, :accid, 1, :debit, 0, "
                              "'Vorlage', :key)")
            .arg(purposeColumns, purposeValues);
    }();
    return sql;
}

/// The template INSERT's parameters by position, in the order its text names them: an
/// import binds them for every row.
enum TemplateParameter {
    ParameterName = 1,
    ParameterAccount,
    ParameterBank,
    ParameterAmount,
    ParameterFirstPurpose,
    // The purpose lines take positions 5 to 18, so the mandate reference is 19 and the payment
    // key, the last one, 24. A new placeholder in the SQL needs its entry here at the same place.
    ParameterMandate = ParameterFirstPurpose + PurposeLines,
    ParameterMandateDate,
    ParameterNow,
    ParameterAccountId,
    ParameterDebit,
    ParameterKey
};

/// The stored text of a mandate's day; NULL for none.
QVariant MandateDayText(QDate day, LocalMidnight& midnight)
{
    return day.isValid() ? QVariant(SqlDateTimeText(midnight.Of(day))) : QVariant();
}

/// Raises DbError.
void WriteTemplateRow(Connection& database, const TTemplateRow& row, const QString& nowText,
                      const QVariant& mandateDateText)
{
    // An import writes a template per row: the statement is prepared once.
    Command& insert = database.Prepared(TemplateInsertSql());
    // The statement is reused, so every one of its parameters is bound on every call; one left out
    // could carry over the value of the row before.
    insert.BindAt(ParameterName, row.Name);
    insert.BindTextAt(ParameterAccount, row.Account);
    insert.BindTextAt(ParameterBank, row.Bank);
    insert.BindAt(ParameterAmount, row.Amount);
    for (int line = 1; line <= PurposeLines; ++line) {
        // A list shorter than 14 lines is allowed: lines that are missing or empty are stored as
        // NULL.
        const QString text = line <= row.Purposes.size() ? row.Purposes[line - 1] : QString();
        if (text.isEmpty())
            insert.BindNullAt(ParameterFirstPurpose + line - 1);
        else
            insert.BindTextAt(ParameterFirstPurpose + line - 1, text);
    }
    insert.BindTextAt(ParameterMandate, row.MandateReference);
    insert.BindAt(ParameterMandateDate, mandateDateText);
    insert.BindTextAt(ParameterNow, nowText);
    insert.BindTextAt(ParameterAccountId, GlobalOptions().KontoAktuell);
    insert.BindIntegerAt(ParameterDebit, row.Debit ? 1 : 0);
    insert.BindAt(ParameterKey, row.Key);
    insert.Exec();
}

void ShowError(const QString& text)
{
    TDialog::ShowMessage(text, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
}

} // namespace

// Both references are only held, so the store and the dataset have to outlive this object.
TTemplates::TTemplates(IBookingStore& store, DataSet& templates)
    : m_store(store)
    , m_templates(templates)
{
}

// Defined here because the header only forward-declares TTransaction, and destroying the
// unique_ptrs in m_kept needs the complete type.
TTemplates::~TTemplates() = default;

// The pointers are borrowed and never deleted here. AskNewBookingForTemplate, TemplateChosen,
// InsertTemplates, ValidateNumerics and SaveAsBlankTemplate use them without a check and may be
// called only while a form is attached.
void TTemplates::AttachEntry(TBookingEntry* entry, IEntryView* view)
{
    m_entry = entry;
    m_view = view;
}

DataSet& TTemplates::Bookings() const
{
    return m_store.Bookings();
}

bool TTemplates::Editing() const
{
    const TDataSetState state = Bookings().State();
    return state == TDataSetState::dsEdit || state == TDataSetState::dsInsert;
}

QString TTemplates::Account() const
{
    return GlobalOptions().KontoAktuell;
}

void TTemplates::VorlagenLaden()
{
    // The dataset is closed before the account is bound, and opening it then runs the query for
    // that account.
    m_templates.Close();
    m_templates.SetParameter(QStringLiteral("konto"), Account());
    m_templates.Open();
    m_store.ResetMandateManager();
    // Without a form the reload ends here, as only the form's name completion needs the list.
    if (!m_view)
        return;
    const int nameColumn = m_templates.FieldByName(QStringLiteral("EmpfaengerName")).Index();
    QStringList names;
    for (int row = 0; row < m_templates.RowCount(); ++row) {
        const QString name = m_templates.RowValue(row, nameColumn).toString();
        if (!name.isEmpty())
            names << name.toUpper();
    }
    // Sorted after the change to upper case, so the spelling of a name has no influence on its
    // place. Two templates with the same name both stay in the list.
    names.sort();
    m_view->SetTemplateNames(names);
}

int TTemplates::IsTemplateAlreadyAvail(const QString& accountId, const QString& bankId)
{
    // IFNULL lets a stored NULL match an empty account number or bank code, so payees without a
    // bank code are found as well.
    Command query(m_store.Database(),
                  QStringLiteral("SELECT Max(ID) FROM Buchungen WHERE KontoID = :konto AND IFNULL(EmpfaengerKtoNr, '') = :kto "
                                 "AND IFNULL(EmpfaengerBLZ, '') = :blz AND ")
                      + TemplateRowCondition);
    query.Bind(QStringLiteral("konto"), Account());
    query.Bind(QStringLiteral("kto"), accountId);
    query.Bind(QStringLiteral("blz"), bankId);
    // Max(ID) returns a row even when nothing matches; its value is then NULL, which reads as an
    // empty text and becomes -1.
    const QVariant id = query.QuerySingleValue();
    return id.toString().isEmpty() ? -1 : id.toInt();
}

// True means that the way is free for a new template: either there was none for this payee or the
// old one has been deleted. False leaves the caller nothing to insert.
bool TTemplates::HandleTemplateIsAlreadyAvail(const QString& accountId, const QString& bankId, bool promptOverwrite)
{
    const int id = IsTemplateAlreadyAvail(accountId, bankId);
    if (id < 0)
        return true;
    if (promptOverwrite) {
        if (TDialog::Show(QStringLiteral("Es ist bereits eine Vorlage mit gleicher BLZ und Kontonummer vorhanden. "
                                         "Möchten Sie diese wirklich überschreiben?"),
                          TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, TMsgDlgBtn::mbNo)
            != mrYes)
            return false;
    } else if (!Bookings().Active() || Bookings().RowCount() == 0
               || !Bookings().FieldByName(QStringLiteral("Vorlage")).AsBoolean()) {
        // Without a question an old template is replaced only when the current booking itself
        // carries the template mark; otherwise the old one stays.
        return false;
    }
    try {
        DeleteTemplate(id);
    } catch (const DbError&) {
        ShowError(QStringLiteral("Es trat ein Fehler beim Anlegen der Vorlage auf. Abgebrochen."));
        return false;
    }
    return true;
}

bool TTemplates::AddOrUpdateTemplate(bool promptOverwrite)
{
    // InsertTemplateFromBooking reads the fields of the current row, so without one there is
    // nothing to store.
    if (!Bookings().Active() || Bookings().RowCount() == 0)
        return false;
    // The old template has to go before the new row is written: DeleteTemplate works by payee
    // account and would otherwise delete the new row too.
    if (!HandleTemplateIsAlreadyAvail(Bookings().FieldByName(QStringLiteral("EmpfaengerKtoNr")).AsString(),
                                      Bookings().FieldByName(QStringLiteral("EmpfaengerBLZ")).AsString(), promptOverwrite))
        return false;
    if (!InsertTemplateFromBooking())
        return false;
    // The name completion and the template list find the new template at once.
    VorlagenLaden();
    return true;
}

bool TTemplates::InsertTemplateFromBooking()
{
    const DataSet& booking = Bookings();
    auto text = [&booking](const QString& field) { return booking.FieldByName(field).AsString(); };
    TTemplateRow row;
    row.Name = booking.FieldByName(QStringLiteral("EmpfaengerName")).Value();
    row.Account = text(QStringLiteral("EmpfaengerKtoNr"));
    row.Bank = text(QStringLiteral("EmpfaengerBLZ"));
    const Field& amount = booking.FieldByName(QStringLiteral("Betrag"));
    // An empty field stays NULL instead of turning into an amount of 0.
    row.Amount = amount.AsString().isEmpty() ? QVariant() : QVariant(amount.AsFloat());
    for (int line = 1; line <= PurposeLines; ++line)
        row.Purposes << text(TDatamod::PurposeFieldName(line));
    row.MandateReference = text(QStringLiteral("SEPAMandateReference"));
    row.MandateDate = booking.FieldByName(QStringLiteral("SEPAMandateDate")).AsDateTime().date();
    row.Key = booking.FieldByName(QStringLiteral("Zahlungsschluessel")).Value();
    row.Debit = TTransaction::GetTransactionTypeOfRow(booking) == TTransactionType::ttDirectDebit;
    try {
        WriteTemplateRow(m_store.Database(), row, SqlDateTimeText(Clock::Now()), MandateDayText(row.MandateDate, m_midnight));
    } catch (const DbError&) {
        return false;
    }
    return true;
}

bool TTemplates::InsertTemplateIntoDB(const std::vector<QVariant>& values)
{
    const QString surname = ValueText(values, ValueName);
    const QString firstName = ValueText(values, ValueFirstName);
    // "Muster" and "Anna" become "Muster, Anna"; when one of the two is missing, the other stands
    // alone without a comma.
    const QString name = surname.isEmpty() || firstName.isEmpty() ? surname + firstName
                                                                  : surname + QStringLiteral(", ") + firstName;
    TTemplateRow row;
    // Cut after joining, so surname, comma and first name share the 27 characters.
    row.Name = name.isEmpty() ? QVariant() : QVariant(name.left(NameWidth));
    row.Account = AccountText(values, ValueAccount, AccountWidth);
    row.Bank = AccountText(values, ValueBank, BankWidth);
    row.Amount = ImportedAmount(values);
    row.Purposes.reserve(PurposeLines);
    for (int line = 1; line <= PurposeLines; ++line)
        row.Purposes << ValueText(values, ValueFirstPurpose + line - 1).left(PurposeWidth);
    // The rows of one import run share its moment instead of reading the clock each.
    // A refused row fails the import that writes it, as a refused booking does.
    if (m_runMoment.isValid()) {
        // The mandate date of an imported template is the day of the run, while its mandate
        // reference and payment key stay empty and it is not marked as a direct debit.
        WriteTemplateRow(m_store.Database(), row, m_runMomentText, m_runDayText);
        return true;
    }
    const QDateTime now = Clock::Now();
    WriteTemplateRow(m_store.Database(), row, SqlDateTimeText(now), MandateDayText(now.date(), m_midnight));
    return true;
}

// A valid moment starts a run and fixes both texts for all its rows; an invalid one ends it, and
// InsertTemplateIntoDB reads the clock for each row again.
void TTemplates::SetRunMoment(const QDateTime& moment)
{
    m_runMoment = moment;
    m_runMomentText = moment.isValid() ? SqlDateTimeText(moment) : QString();
    m_runDayText = moment.isValid() ? SqlDateTimeText(m_midnight.Of(moment.date())) : QString();
}

void TTemplates::DeleteTemplate(int id)
{
    // The payee is read first, because the statements below reach all rows of that payee and not
    // just the one with this ID. An unknown ID changes nothing.
    Command find(m_store.Database(), QStringLiteral("SELECT Ausfuehrungsart, IFNULL(EmpfaengerKtoNr, ''), "
                                                    "IFNULL(EmpfaengerBLZ, '') FROM Buchungen WHERE ID = :id"));
    find.Bind(QStringLiteral("id"), id);
    if (!find.Step())
        return;
    const QString kind = find.ColumnValue(0).toString();
    const QString accountNumber = find.ColumnValue(1).toString();
    const QString bankCode = find.ColumnValue(2).toString();
    // The values are copied out by now; the reset ends the read before the same table is written.
    find.Reset();
    // The parentheses around the OR keep the account condition valid for both halves, so rows of
    // other accounts are never touched.
    const QString recipient = QStringLiteral("KontoID = :konto AND (ID = :id OR (IFNULL(EmpfaengerKtoNr, '') = :kto "
                                             "AND IFNULL(EmpfaengerBLZ, '') = :blz))");
    auto run = [&](const QString& sql) {
        Command command(m_store.Database(), sql);
        command.Bind(QStringLiteral("konto"), Account());
        command.Bind(QStringLiteral("id"), id);
        command.Bind(QStringLiteral("kto"), accountNumber);
        command.Bind(QStringLiteral("blz"), bankCode);
        command.Exec();
    };
    // For a marked booking the mark is cleared and the row stays. With ID 7 marked and ID 9 a pure
    // template of the same payee, 7 loses its mark here and 9 is deleted below.
    if (kind.compare(QStringLiteral("Vorlage"), Qt::CaseInsensitive) != 0)
        run(QStringLiteral("UPDATE Buchungen SET Vorlage = 0 WHERE ") + recipient);
    run(QStringLiteral("DELETE FROM Buchungen WHERE Ausfuehrungsart = 'Vorlage' AND ") + recipient);
}

std::unique_ptr<TTransaction> TTemplates::ReadTemplate(int id)
{
    // A kept template is handed out once and leaves the map; a second request for the same ID
    // reads the dataset.
    if (auto kept = m_kept.extract(id))
        return std::move(kept.mapped());
    // Locate moves the dataset's current row, which is the row TakeTemplateForName compares with
    // and CopyFromDataset reads.
    if (!m_templates.Active() || !m_templates.Locate(QStringLiteral("ID"), id))
        return nullptr;
    auto payment = std::make_unique<TTransaction>(nullptr, nullptr, TTransactionType::ttTransaction, 0.0, QStringList{},
                                                  TDateTime());
    payment->CopyFromDataset(m_templates);
    return payment;
}

void TTemplates::KeepChosen(const QList<int>& ids)
{
    // Cleared first, so ReadTemplate takes every ID from the dataset and not from an earlier
    // choice. An ID listed twice is taken out of the map and put back, which leaves one entry; IDs
    // without a template are left out.
    m_kept.clear();
    for (int id : ids)
        if (std::unique_ptr<TTransaction> payment = ReadTemplate(id))
            m_kept[id] = std::move(payment);
}

void TTemplates::VorlageEintragen(int id, bool useAllTemplateData)
{
    // Read before the form or the booking is touched, so an unknown ID leaves both as they were.
    const std::unique_ptr<TTransaction> payment = ReadTemplate(id);
    if (!payment)
        return;
    // The kind the form shows stays: the template gives the payee, never the direction.
    const std::optional<int> shownType = m_view ? std::optional<int>(m_view->ShownTransactionType()) : std::nullopt;
    if (m_view)
        m_view->UpdateRecord();
    try {
        // The fields can be set only in edit or insert state; a new row from BuchungenNew that is
        // already in that state is used as it is.
        if (!Editing())
            m_store.DoEdit();
    } catch (const EMultiUserDatabaseException&) {
        ShowError(QStringLiteral("Die Buchung kann nicht erstellt werden, da die Datenbank durch einen anderen Benutzer "
                                 "belegt ist."));
        return;
    }
    DataSet& booking = Bookings();
    payment->PasteIntoDatset(booking, !useAllTemplateData);
    // These fields are set after the paste so that they win over what the template brought: the
    // booking belongs to the current account, is no template itself and is dated today at
    // midnight.
    booking.FieldByName(QStringLiteral("KontoID")).SetValue(Account());
    booking.FieldByName(QStringLiteral("Vorlage")).SetValue(false);
    booking.FieldByName(QStringLiteral("Datum")).SetValue(QDateTime(Clock::Today(), QTime(0, 0)));
    if (shownType)
        TTransaction::SetTransactiontype(static_cast<TTransactionType>(*shownType));
    // With this option the template's mandate reference is not taken over; it is emptied in the
    // row and in the form's field alike.
    if (GlobalOptions().DebitAsSEPADebit) {
        booking.FieldByName(QStringLiteral("SEPAMandateReference")).SetValue(QVariant());
        if (m_view)
            m_view->SetText(TEntryField::MandateReference, QString());
    }
    if (m_entry)
        m_entry->FocusFirstEmptyField();
}

// False has two meanings, a form that needed no question and the answer "Nein", so callers look at
// cancelled to learn whether to go on.
bool TTemplates::AskNewBookingForTemplate(bool& cancelled)
{
    cancelled = false;
    if (m_entry->IsFormEmpty() || !m_entry->Modified()) {
        m_entry->BuchungenNew();
        return false;
    }
    switch (TDialog::Show(QStringLiteral("Soll für die ausgewählte Vorlage eine neue Buchung erstellt werden? Wählen Sie "
                                         "„Nein“, um die aktuelle Buchung zu überschreiben."),
                          TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbCancel},
                          TMsgDlgBtn::mbYes)) {
    case mrYes:
        m_entry->BuchungenNew();
        return true;
    case mrNo:
        return false;
    // Everything but yes and no counts as cancelling, and the booking stays untouched.
    default:
        cancelled = true;
        return false;
    }
}

void TTemplates::TemplateChosen(const QString& name)
{
    m_entry->SetModified(true);
    try {
        const bool found = m_templates.Active()
            && m_templates.Locate(QStringLiteral("EmpfaengerName"), name, TLocateOptions{TLocateOption::loCaseInsensitive});
        const int id = found ? m_templates.FieldByName(QStringLiteral("ID")).AsInteger() : -1;
        // Reads the template before the question, since BuchungenNew may store the current booking
        // and change the templates. A name that was not found passes -1, which still drops what an
        // earlier choice had kept.
        KeepChosen({id});
        bool cancelled = false;
        AskNewBookingForTemplate(cancelled);
        if (!cancelled && found)
            VorlageEintragen(id, !GlobalOptions().VwzTerminRestore);
    } catch (const DbError& error) {
        ShowError(QStringLiteral("Datenbankfehler beim Einfügen der Buchung. ") + error.Message());
    }
}

bool TTemplates::TakeTemplateForName(const QString& name)
{
    // Only the dataset's current row is compared, without a search through the others; blanks
    // around the names and their case don't count.
    if (!m_templates.Active() || m_templates.RowCount() == 0
        || Trim(name).compare(Trim(m_templates.FieldByName(QStringLiteral("EmpfaengerName")).AsString()),
                              Qt::CaseInsensitive)
               != 0)
        return false;
    VorlageEintragen(m_templates.FieldByName(QStringLiteral("ID")).AsInteger(), !GlobalOptions().VwzTerminRestore);
    return true;
}

void TTemplates::InsertTemplates(const QList<int>& ids, bool onlyAccountData)
{
    // The whole template is used only when neither the caller nor the option VwzTerminRestore
    // limits it.
    const bool useAll = !onlyAccountData && !GlobalOptions().VwzTerminRestore;
    for (int i = 0; i < ids.size(); ++i) {
        if (ids[i] < 0)
            continue;
        VorlageEintragen(ids[i], useAll);
        // A template that could not be put in leaves no empty booking behind.
        if (Editing() && m_entry->IsTransactionEmpty())
            Bookings().Cancel();
        else if (Editing())
            m_store.DoPost();
        // A new row is opened only between two templates: for IDs 5 and 9, template 5 goes into
        // the current booking and is posted, then 9 goes into a new one, and no further row
        // follows.
        if (i + 1 < ids.size())
            m_entry->BuchungenNew();
    }
}

// Checks the texts shown in the form, not the booking row. Account number and bank code may be
// empty, and only the first problem found is reported.
bool TTemplates::ValidateNumerics()
{
    const QString account = m_view->Text(TEntryField::Account);
    const QString bank = m_view->Text(TEntryField::BankCode);
    const QString amount = m_view->Text(TEntryField::Amount);
    const QString suffix = QStringLiteral("oder löschen Sie diese Buchung.");
    QString problem;
    if (!account.isEmpty() && !TTransaction::MatchesIBAN(account) && !TTransaction::MatchesKontoNr(account))
        problem = QStringLiteral("Bitte überprüfen Sie Kontonummer oder IBAN ");
    else if (!bank.isEmpty() && !TTransaction::MatchesBIC(bank) && !TTransaction::MatchesBLZ(bank))
        problem = QStringLiteral("Bitte überprüfen Sie Bankleitzahl oder BIC ");
    else if (!CheckAmountText(amount).Issue.isEmpty())
        problem = QStringLiteral("Bitte überprüfen Sie den Betrag ");
    if (problem.isEmpty())
        return true;
    ShowError(problem + suffix);
    return false;
}

void TTemplates::SaveAsBlankTemplate()
{
    // Brings the form's input into the booking row first, because the check for an empty booking
    // and the template itself read from there.
    m_view->UpdateRecord();
    if (m_entry->IsTransactionEmpty() || !ValidateNumerics())
        return;
    if (!AddOrUpdateTemplate(true)) {
        // The old template may already be deleted although the new one was not written, so the
        // list is read again to show what is really there.
        VorlagenLaden();
        return;
    }
    // A booking complete enough to be posted may be kept beside its template, and "Nein" is the
    // default so that it is not lost by a quick Enter.
    if (m_entry->ValidateBeforePost(true)) {
        if (TDialog::Show(QStringLiteral("Die Vorlage wurde gespeichert.\r\nMöchten Sie die gültige Buchung löschen?"),
                          TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, TMsgDlgBtn::mbNo)
            == mrYes)
            m_entry->DeleteTransaction();
        else
            m_entry->PostTransaction(true);
        return;
    }
    // An incomplete booking was only the pattern for the template and is removed without a
    // question.
    m_entry->DeleteTransaction();
    TDialog::ShowMessage(QStringLiteral("Die Vorlage wurde gespeichert."), TMsgDlgType::mtInformation,
                         {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
}
