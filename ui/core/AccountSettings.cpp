/*
 * Lets the settings dialog edit, add, rename and delete accounts, and keeps the bookings, which
 * refer to their account by name, in step. Edits go to the current row of the accounts data set;
 * leaving it passes through AskSaveAccountChanges, ValidateAccountPage and PostAccount. The first
 * write opens one outer transaction in BeginChanges, which CommitChanges makes final and
 * CancelChanges drops. m_entries and m_texts mirror the rows by position, so they are refilled
 * after changes to the rows.
 */
#include "ui/core/AccountSettings.h"

#include "framework/Qev.StrUtils.h"
#include "framework/Qev.UI.Dialogs.h"
#include "payments/HBCIBanking.h"
#include "payments/Transaction.h"
#include "payments/Velmo.Account.h"
#include "payments/VelmoOptions.h"
#include "platform/db/Command.h"
#include "platform/db/DataSet.h"
#include "platform/db/DbError.h"
#include "platform/db/Transaction.h"
#include "storage/PendingSends.h"

#include <algorithm>

namespace {

// Also a marker: ValidateAccountPage refuses this name, so the user has to replace it.
const QString kNewAccountName = QStringLiteral("Neues Konto");
const QString kUnknownBank = QStringLiteral("UNBEKANNTES INSTITUT");
const QString kRenameFailed = QStringLiteral(
    "Fehler beim Umbenennen des Kontos. Stellen Sie sicher, dass der Name nicht doppelt vorkommt.");
const QString kNameExists = QStringLiteral(
    "Es existiert bereits ein Konto mit diesem Namen. Geben Sie einen anderen Namen für das Konto ein.");
constexpr int kInstituteLength = 58;

/// The bank's name as the institute field holds it: upper case, as typed names become.
QString InstituteOf(const QString& bankCode)
{
    // An empty result tells the callers to leave the institute field as it is.
    return GetHBCIBanking().GetBankName(bankCode).left(kInstituteLength).toUpper();
}

void Show(const QString& text, TMsgDlgType type)
{
    TDialog::ShowMessage(text, type, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
}

// Anything but Yes counts as No. The delete questions pass mbNo as the default, so that a hasty
// Enter deletes nothing.
bool AskYes(const QString& text, TMsgDlgBtn defaultButton = TMsgDlgBtn::mbYes)
{
    return TDialog::ShowMessage(text, TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, defaultButton)
           == mrYes;
}

/// How many rows of Account's bookings table satisfy Condition.
int CountOf(Connection& connection, const QString& account, const QString& condition)
{
    // The condition becomes part of the SQL text, so pass only fixed text in it; the account name
    // is bound as a parameter.
    Command count(connection, QStringLiteral("SELECT count(*) FROM Buchungen WHERE KontoID = :konto AND ") + condition);
    count.Bind(QStringLiteral("konto"), account);
    return count.QuerySingleValue().toInt();
}

/// The delete question with what the account holds, which goes with it.
QString DeleteQuestion(Connection& connection, const QString& account)
{
    const int open = CountOf(connection, account, QStringLiteral("Offen = 1"));
    // IFNULL keeps bookings without an Ausfuehrungsart in this count: NULL <> 'Vorlage' is not
    // true in SQL and would drop them. The three conditions exclude each other, so no booking is
    // counted twice.
    const int history = CountOf(connection, account, QStringLiteral("Offen = 0 AND IFNULL(Ausfuehrungsart, '') <> 'Vorlage'"));
    const int templates = CountOf(connection, account, QStringLiteral("Offen = 0 AND Ausfuehrungsart = 'Vorlage'"));
    const QString holds = open + history + templates == 0
        ? QStringLiteral("Das Konto „%1“ hat keine Buchungen und keine Vorlagen.").arg(account)
        : QStringLiteral("Das Konto „%1“ hat %2, %3 in der Historie und %4. Sie werden mit dem Konto gelöscht, wenn Sie "
                         "die Einstellungen mit OK schließen.")
              .arg(account, CountedNoun(open, QStringLiteral("offene Buchung"), QStringLiteral("offene Buchungen")),
                   CountedNoun(history, QStringLiteral("ausgeführte Buchung"), QStringLiteral("ausgeführte Buchungen")),
                   CountedNoun(templates, QStringLiteral("Vorlage"), QStringLiteral("Vorlagen")));
    return QStringLiteral("Wollen Sie dieses Konto wirklich löschen?\r\n\r\n") + holds
           + QStringLiteral("\r\n„Abbrechen“ behält das Konto mit allem.");
}

/// An online send of Account whose outcome is not known yet: its bookings may have
/// reached the bank, so they must not go.
bool HasUnfinishedSend(Connection& connection, const QString& account)
{
    const QList<TPendingSend> sends = TPendingSends::Unfinished(connection);
    return std::any_of(sends.cbegin(), sends.cend(), [&account](const TPendingSend& send) {
        return send.Account.compare(account, Qt::CaseInsensitive) == 0;
    });
}

}

TAccountSettings::TAccountSettings(Connection& connection, DataSet& accounts)
    : m_connection(connection)
    , m_accounts(accounts)
{
    // Runs before the row changes, so m_storedName keeps the name the bookings still use while a
    // new one is typed. The list, the renaming and the deletion rely on it.
    m_accounts.BeforeEdit = [this](DataSet& rows) { m_storedName = rows.FieldByName(QStringLiteral("Konto")).AsString(); };
}

TAccountSettings::~TAccountSettings() = default;

QString TAccountSettings::Text(const char* field) const
{
    return m_accounts.FieldByName(QLatin1String(field)).AsString();
}

// An equal value is not written, so a browsed row does not enter the edit state, and count as
// modified, for nothing.
void TAccountSettings::SetText(const char* field, const QString& value)
{
    if (Text(field) == value)
        return;
    if (m_accounts.State() == TDataSetState::dsBrowse)
        m_accounts.Edit();
    m_accounts.FieldByName(QLatin1String(field)).SetValue(value);
}

void TAccountSettings::Focus(TAccountControl control)
{
    if (OnFocus)
        OnFocus(control);
}

// Entry i belongs to row i; NameTakenByOther and SelectAccount depend on that. The number shown is
// the position, not Nr: a first row named Giro reads "Konto 1: Giro". With locate, the current row
// also moves to the account in KontoAktuell. A closed data set leaves both lists empty.
void TAccountSettings::FillAccountList(bool locate)
{
    m_entries.clear();
    m_texts.clear();
    if (!m_accounts.Active())
        return;
    const int nr = m_accounts.FieldByName(QStringLiteral("Nr")).Index();
    const int name = m_accounts.FieldByName(QStringLiteral("Konto")).Index();
    // -1 matches no row, so outside the edit state each name comes from the row itself.
    const int edited = m_accounts.State() == TDataSetState::dsEdit ? m_accounts.CurrentRow() : -1;
    for (int row = 0; row < m_accounts.RowCount(); ++row) {
        // A name being typed is no account's yet: the list shows the stored one.
        const TAccountData entry{m_accounts.RowValue(row, nr).toLongLong(),
                                 row == edited ? m_storedName : m_accounts.RowValue(row, name).toString()};
        m_entries << entry;
        m_texts << QStringLiteral("Konto %1: %2").arg(row + 1).arg(entry.Name);
    }
    if (locate)
        m_accounts.Locate(QStringLiteral("Konto"), GlobalOptions().KontoAktuell, {TLocateOption::loCaseInsensitive});
}

int TAccountSettings::CurrentIndex() const
{
    return m_accounts.Active() ? m_accounts.CurrentRow() : -1;
}

QString TAccountSettings::CurrentName() const
{
    // An open but empty data set has no row to read a name from.
    return m_accounts.Active() && m_accounts.RowCount() > 0 ? Text("Konto") : QString();
}

bool TAccountSettings::AccountModified() const
{
    // A new row counts as modified from the start, even with nothing typed.
    return m_accounts.State() == TDataSetState::dsEdit || m_accounts.State() == TDataSetState::dsInsert;
}

// Case is ignored, so "giro" collides with "Giro" on another row, while the current row may change
// the case of its own name. The names compared are those of the last FillAccountList, and the
// caller trims the name passed in.
bool TAccountSettings::NameTakenByOther(const QString& name) const
{
    const int current = CurrentIndex();
    for (int row = 0; row < m_entries.size(); ++row)
        if (row != current && m_entries.at(row).Name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void TAccountSettings::ConvertIbanToNational()
{
    // The account-number edit takes an IBAN; the row keeps the national form the account
    // object and the payment files read.
    const QString iban = Text("KontoNr").trimmed();
    // Anything that is not a valid German IBAN is left untouched, so a national account number
    // passes through unchanged.
    if (!TTransaction::MatchesGermanIBAN(iban) || !TTransaction::ValidateIBAN(iban))
        return;
    QString bankCode;
    QString accountNo;
    if (!TTransaction::GetBLZandKontoFromIBAN(iban, bankCode, accountNo))
        return;
    // A German IBAN holds the bank code in characters 5 to 12 and the account number in the last
    // ten: DE89370400440532013000 carries bank code 37040044. SetText puts a browsed row into the
    // edit state, so the converted values are posted later.
    SetText("KontoNr", accountNo);
    SetText("BLZ", bankCode);
    const QString institute = InstituteOf(bankCode);
    if (!institute.isEmpty())
        SetText("Kreditinstitut", institute);
}

bool TAccountSettings::CheckAccountData()
{
    // Has to run first, because the fields copied below are read after the conversion.
    ConvertIbanToNational();
    // A temporary copy with trimmed values, used for the check alone; the row itself is not
    // trimmed here.
    TVelmoDatabaseSerializableAccount account(nullptr);
    account.SetKontoNr(Text("KontoNr").trimmed());
    account.SetBLZ(Text("BLZ").trimmed());
    account.SetAuftraggeber(Text("Auftraggeber").trimmed());
    account.SetKonto(Text("Konto").trimmed());
    account.SetBenutzerkennung(Text("Benutzerkennung").trimmed());
    QString error;
    if (TVelmoAccount::ValidateAccount(account, error, false))
        return true;
    Show(error, TMsgDlgType::mtError);
    Focus(TAccountControl::AccountNo);
    return false;
}

// Stops at the first problem, reports it and moves the focus to the control concerned. True means
// the row is posted or had no changes to post.
bool TAccountSettings::ValidateAccountPage()
{
    if (!m_accounts.Active() || m_accounts.RowCount() == 0)
        return false;
    const QString name = Text("Konto").trimmed();
    if (name.isEmpty() || name.compare(kNewAccountName, Qt::CaseInsensitive) == 0) {
        Show(QStringLiteral("Bitte geben Sie einen Kontonamen an."), TMsgDlgType::mtError);
        Focus(TAccountControl::Name);
        return false;
    }
    // A refilled list holds the new row too: its own name is no other account's.
    if (m_accounts.State() == TDataSetState::dsInsert && NameTakenByOther(name)) {
        Show(kNameExists, TMsgDlgType::mtWarning);
        Focus(TAccountControl::Name);
        return false;
    }
    if (!CheckAccountData())
        return false;
    // Checked after CheckAccountData, because converting an IBAN there may have filled in the
    // institute.
    if (Text("Kreditinstitut").trimmed().isEmpty()) {
        Show(QStringLiteral("Bitte geben Sie den Namen des Kreditinstituts an."), TMsgDlgType::mtWarning);
        Focus(TAccountControl::Institute);
        return false;
    }
    // With HBCITyp 0 the account needs no user ID; with any other value it does.
    if (m_accounts.FieldByName(QStringLiteral("HBCITyp")).AsInteger() != 0 && Text("Benutzerkennung").trimmed().isEmpty()) {
        Show(QStringLiteral("Bitte geben Sie eine Benutzerkennung an."), TMsgDlgType::mtWarning);
        Focus(TAccountControl::UserID);
        return false;
    }
    return PostAccount();
}

// Writes the row and, on a rename, moves its bookings in the same inner transaction, so that
// neither is changed without the other.
bool TAccountSettings::PostAccount()
{
    if (!AccountModified())
        return true;
    const bool inserting = m_accounts.State() == TDataSetState::dsInsert;
    const QString name = Text("Konto").trimmed();
    // Refused before anything is written: another account's bookings must never be joined.
    if (NameTakenByOther(name)) {
        Show(inserting ? kNameExists : kRenameFailed, inserting ? TMsgDlgType::mtWarning : TMsgDlgType::mtError);
        Focus(TAccountControl::Name);
        return false;
    }
    // The bookings name their account: the edited row's name as stored (names are unique)
    // says whose bookings move.
    const QString oldName = inserting ? QString() : m_storedName;
    try {
        // The outer transaction has to be open before the inner one starts, so that a posted
        // account still depends on CommitChanges.
        BeginChanges();
        Transaction transaction(m_connection);
        // This comparison heeds case, unlike NameTakenByOther: changing "giro" to "Giro" moves the
        // bookings too. A new row has an empty old name and moves none.
        if (!oldName.isEmpty() && oldName != name) {
            Command rename(m_connection, QStringLiteral("UPDATE Buchungen SET KontoID = :name WHERE KontoID = :old"));
            rename.Bind(QStringLiteral("name"), name);
            rename.Bind(QStringLiteral("old"), oldName);
            rename.Exec();
        }
        // The trimmed name is stored, so that it equals the one just given to the bookings.
        m_accounts.FieldByName(QStringLiteral("Konto")).SetValue(name);
        m_accounts.Post();
        transaction.Commit();
    } catch (const DbError&) {
        Show(kRenameFailed, TMsgDlgType::mtError);
        // The inner transaction is already gone here, destroyed as the exception left the try
        // block. If Post failed, the row is still being edited and is cancelled; if Commit failed
        // after Post, the row is read again instead.
        if (AccountModified())
            m_accounts.Cancel();
        else
            m_accounts.Refresh();
        FillAccountList(false);
        return false;
    }
    FillAccountList(false);
    return true;
}

// True lets the caller go on: nothing was changed, or the changes were saved. False means it must
// stop, either because validation refused the row, which stays open for editing, or because the
// user answered No and the changes were discarded.
bool TAccountSettings::AskSaveAccountChanges()
{
    if (!AccountModified())
        return true;
    if (AskYes(QStringLiteral("Das Konto '%1' wurde geändert. Möchten Sie die Änderungen speichern?").arg(CurrentName())))
        return ValidateAccountPage();
    m_accounts.Cancel();
    FillAccountList(false);
    return false;
}

bool TAccountSettings::SelectAccount(int index)
{
    if (index < 0 || index >= m_entries.size() || index == CurrentIndex())
        return false;
    // Read before the question below, since saving or discarding refills m_entries and may shift
    // the positions. Nr still finds the chosen row.
    const qint64 nr = m_entries.at(index).Nr;
    if (AccountModified() && !AskSaveAccountChanges())
        return false;
    return m_accounts.Locate(QStringLiteral("Nr"), nr);
}

void TAccountSettings::BankCodeChanged()
{
    if (!m_accounts.Active() || m_accounts.RowCount() == 0)
        return;
    // Spaces go before the length is checked: "370 400 44" becomes "37040044" with 8 characters. 8
    // fits a bank code or short BIC, 11 a long BIC; other lengths give the unknown institute,
    // while a fitting code without a known name keeps the present one.
    const QString bankCode = Text("BLZ").remove(QLatin1Char(' '));
    SetText("BLZ", bankCode);
    if (bankCode.size() != 8 && bankCode.size() != 11) {
        SetText("Kreditinstitut", kUnknownBank);
        return;
    }
    const QString name = InstituteOf(bankCode);
    if (!name.isEmpty())
        SetText("Kreditinstitut", name);
}

void TAccountSettings::OwnerEntered()
{
    // Suggests the account name as owner only while the row is being edited, so merely entering
    // the field changes nothing.
    if (AccountModified() && Text("Auftraggeber").isEmpty())
        SetText("Auftraggeber", Text("Konto").toUpper());
}

void TAccountSettings::AccountNoEntered()
{
    // The number before typing, which AccountNoLeft needs to see whether the user ID was derived
    // from it.
    m_oldKontoNr = Text("KontoNr").trimmed();
}

void TAccountSettings::AccountNoLeft()
{
    if (!m_accounts.Active() || m_accounts.RowCount() == 0)
        return;
    const QString accountNo = Text("KontoNr").trimmed();
    const QString userId = Text("Benutzerkennung");
    // The user ID follows the account number as long as it is empty or equals the old number: with
    // 123 in both, typing 456 changes both to 456, but a user ID ABC stays.
    if (userId.isEmpty() || (accountNo != m_oldKontoNr && userId == m_oldKontoNr))
        SetText("Benutzerkennung", accountNo);
    m_oldKontoNr = accountNo;
    // 22 characters is the length of a German IBAN; shorter national numbers end here.
    if (accountNo.size() != 22 || !GetHBCIBanking().IsIBANValid(accountNo))
        return;
    const QString bic = GetHBCIBanking().FindBIC(accountNo);
    const QString bankCode = Text("BLZ").trimmed();
    // An empty field is filled with the BIC found. A differing entry only brings a warning and is
    // kept.
    if (bankCode.isEmpty())
        SetText("BLZ", bic);
    else if (!bic.isEmpty() && bankCode.compare(bic, Qt::CaseInsensitive) != 0)
        Show(QStringLiteral("Die eingegebene BIC passt nicht zur eingegebenen IBAN.\r\nDie gefundene BIC für diese IBAN "
                            "lautet %1.\r\nBitte überprüfen Sie die BIC.")
                 .arg(bic),
             TMsgDlgType::mtWarning);
}

void TAccountSettings::NewAccount(const std::function<QString()>& runWizard)
{
    if (AccountModified() && !AskSaveAccountChanges())
        return;
    if (AskYes(QStringLiteral("Möchten Sie den Konto-Assistenten zum Anlegen eines neuen Kontos verwenden?"))) {
        // Opened before the wizard runs, so that what it writes on this connection belongs to the
        // outer transaction. An empty name from the wizard means no account was created.
        BeginChanges();
        const QString created = runWizard ? runWizard() : QString();
        if (created.isEmpty())
            return;
        m_accounts.Requery();
        m_accounts.Locate(QStringLiteral("Konto"), created);
        FillAccountList(false);
        return;
    }
    // Taken before Append adds the unnumbered new row.
    const qint64 nr = TVelmoDatabaseSerializableAccount::NextNr(m_accounts);
    m_accounts.Append();
    const auto set = [this](const char* field, const QVariant& value) {
        m_accounts.FieldByName(QLatin1String(field)).SetValue(value);
    };
    set("Nr", nr);
    set("Konto", kNewAccountName);
    set("HBCITyp", 0);
    set("ZentralBank", false);
    set("DefaultType", 0);
    set("PAINVersionTransaction", 3);
    // Only the shown list gets the new line; m_entries keeps the earlier rows. With three accounts
    // the line reads "Konto 4: Neues Konto".
    m_texts << QStringLiteral("Konto %1: %2").arg(m_texts.size() + 1).arg(kNewAccountName);
    Focus(TAccountControl::Name);
}

bool TAccountSettings::CanDelete() const
{
    // The last account cannot be deleted.
    return m_accounts.Active() && m_accounts.RecordCount() > 1;
}

void TAccountSettings::DeleteAccount()
{
    if (!CanDelete())
        return;
    // A row not yet posted has no stored data of its own, so cancelling the insert is enough.
    if (m_accounts.State() == TDataSetState::dsInsert) {
        if (!AskYes(QStringLiteral("Wollen Sie dieses Konto wirklich löschen?"), TMsgDlgBtn::mbNo))
            return;
        m_accounts.Cancel();
    } else if (!DeleteStoredAccount()) {
        return;
    }
    FillAccountList(false);
    GlobalOptions().KontoAktuell = CurrentName();
}

bool TAccountSettings::DeleteStoredAccount()
{
    // While a rename is being typed, the bookings still carry the stored name.
    const QString name = AccountModified() ? m_storedName : Text("Konto");
    try {
        if (HasUnfinishedSend(m_connection, name)) {
            Show(QStringLiteral("Das Konto „%1“ kann nicht gelöscht werden: Bei einer Übertragung an die Bank ist noch "
                                "offen, ob sie angekommen ist. Klären Sie das zuerst im Hauptfenster.")
                     .arg(name),
                 TMsgDlgType::mtError);
            return false;
        }
        if (!AskYes(DeleteQuestion(m_connection, name), TMsgDlgBtn::mbNo))
            return false;
        // Begun only after the user has agreed, so a No opens no transaction.
        BeginChanges();
        if (AccountModified())
            m_accounts.Cancel();
        Command bookings(m_connection, QStringLiteral("DELETE FROM Buchungen WHERE KontoID = :konto"));
        bookings.Bind(QStringLiteral("konto"), name);
        bookings.Exec();
        const int row = m_accounts.CurrentRow();
        m_accounts.Delete();
        m_accounts.Requery();
        // Selects the row that moved up, or the new last one: deleting index 2 of three rows
        // leaves two, and min(2, 1) gives 1.
        m_accounts.MoveToRow(std::min(row, m_accounts.RowCount() - 1));
    } catch (const DbError& error) {
        Show(QStringLiteral("Das Konto „%1“ konnte nicht gelöscht werden: %2").arg(name, error.Message()), TMsgDlgType::mtError);
        return false;
    }
    return true;
}

// Later calls keep the transaction already open, so that all changes up to the commit or cancel
// belong together.
void TAccountSettings::BeginChanges()
{
    if (!m_changes)
        m_changes = std::make_unique<Transaction>(m_connection);
}

void TAccountSettings::CommitChanges()
{
    if (m_changes)
        m_changes->Commit();
    m_changes.reset();
    // What is written stays, also when the dialog is cancelled after all.
    const bool initialExists = std::any_of(m_entries.cbegin(), m_entries.cend(),
                                           [this](const TAccountData& entry) { return entry.Name == InitialAccount; });
    // If the initial account was renamed or deleted, a later CancelChanges would otherwise set
    // KontoAktuell to a name that no longer exists.
    if (!initialExists)
        InitialAccount = CurrentName();
}

void TAccountSettings::CancelChanges()
{
    // The unposted edit is cancelled first; then the outer transaction is dropped without a
    // commit.
    if (AccountModified())
        m_accounts.Cancel();
    m_changes.reset();
    GlobalOptions().KontoAktuell = InitialAccount;
}

void TAccountSettings::AcceptAccount()
{
    const QString name = CurrentName();
    // Without a current account the earlier choice stays.
    if (!name.isEmpty())
        GlobalOptions().KontoAktuell = name;
}
