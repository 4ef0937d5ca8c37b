/*
 * Keeps the HBCI fields of the current account row and the matching contact in the banking layer
 * in step. Contacts are looked up from the row's fields each time and not stored; the only cached
 * state is the account object, which GetAccount loads and DropAccount discards. Methods that may
 * change the contact drop that object, so the next use reads the row again. Row changes go through
 * SetField, which starts an edit but does not post it; only Test posts, and only in one case.
 */
#include "ui/core/OnlineBankingSetup.h"

#include "framework/Qev.UI.Dialogs.h"
#include "payments/HBCIBanking.h"
#include "payments/Transaction.h"
#include "payments/Velmo.Account.h"
#include "platform/banking/BankSegment.h"
#include "platform/banking/BankingComponentError.h"
#include "platform/db/DataSet.h"
#include "ui/core/AccountSettings.h"
#include "ui/core/AutomationServices.h"

namespace {

// A security media type as the contact reports it, compared as text. It is a different scale from
// the row's HBCITyp, which is compared with THBCIBanking::kPinTanSecurity.
const QString kPinTanMedia = QStringLiteral("4");
const QString kRecommended = QStringLiteral("(empfohlen)");
const QString kUnsupported = QStringLiteral("(nicht unterstützt)");

void Show(const QString& text, TMsgDlgType type)
{
    TDialog::ShowMessage(text, type, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
}

bool IsPinTan(const std::shared_ptr<IContact>& contact)
{
    return THBCICustomerAdaptor(contact).GetSecurityMediaType() == kPinTanMedia;
}

}

// Stores references only and reads nothing yet, so the dataset and the settings page must outlive
// this object.
TOnlineBankingSetup::TOnlineBankingSetup(DataSet& accounts, TAccountSettings& page)
    : m_accounts(accounts)
    , m_page(page)
{
}

// Defined here because the header only forward-declares the account class, and unique_ptr needs
// the complete type to delete it.
TOnlineBankingSetup::~TOnlineBankingSetup() = default;

// With a closed or empty dataset the object is created without loading and still cached, so rows
// that appear later are not picked up until DropAccount is called. The returned reference is valid
// only until then.
TVelmoDatabaseSerializableAccount& TOnlineBankingSetup::GetAccount()
{
    if (!m_account) {
        m_account = std::make_unique<TVelmoDatabaseSerializableAccount>(&m_accounts);
        if (m_accounts.Active() && m_accounts.RowCount() > 0)
            m_account->Reload();
    }
    return *m_account;
}

void TOnlineBankingSetup::DropAccount()
{
    m_account.reset();
}

// Trimming makes a field that holds only spaces count as empty in the checks below.
QString TOnlineBankingSetup::Text(const char* field) const
{
    return m_accounts.FieldByName(QLatin1String(field)).AsString().trimmed();
}

// An equal value returns before Edit, so that setting what is already there does not put the row
// into edit mode. A row already being inserted or edited is just written to.
void TOnlineBankingSetup::SetField(const char* field, const QVariant& value)
{
    if (m_accounts.FieldByName(QLatin1String(field)).Value() == value)
        return;
    if (m_accounts.State() == TDataSetState::dsBrowse)
        m_accounts.Edit();
    m_accounts.FieldByName(QLatin1String(field)).SetValue(value);
}

int TOnlineBankingSetup::HBCIType() const
{
    return m_accounts.FieldByName(QStringLiteral("HBCITyp")).AsInteger();
}

bool TOnlineBankingSetup::IsInserting() const
{
    return m_accounts.State() == TDataSetState::dsInsert;
}

QString TOnlineBankingSetup::KnownBankName() const
{
    return GetHBCIBanking().GetBankName(Text("BLZ"));
}

void TOnlineBankingSetup::ShowNoBankData() const
{
    Show(QStringLiteral("Zu der angegebenen Bankleitzahl/BIC (%1) konnte kein HBCI Datensatz gefunden werden. Bitte "
                        "überprüfen Sie Ihre Eingaben und wiederholen Sie den Vorgang.")
             .arg(Text("BLZ")),
         TMsgDlgType::mtError);
}

// Gives null without asking the banking layer when the dataset is closed or empty or the type is
// 0. An IBAN in the account number is split into bank code and account number for the search; only
// the local copies change, not the row.
std::shared_ptr<IContact> TOnlineBankingSetup::FindAccountContact()
{
    if (!m_accounts.Active() || m_accounts.RowCount() == 0 || HBCIType() == 0)
        return {};
    QString bankCode = Text("BLZ");
    QString accountNo = Text("KontoNr");
    if (TTransaction::MatchesIBAN(accountNo))
        TTransaction::GetBLZandKontoFromIBAN(accountNo, bankCode, accountNo);
    // A failure can change the row: in browse state SetField starts an edit and sets the type to
    // 0. While the user is inserting or editing, the type is left alone.
    try {
        return GetHBCIBanking().getContact(bankCode, Text("Benutzerkennung"), Text("Konto"), accountNo, false, HBCIType());
    } catch (const BankingComponentError&) {
        // The component's failure: the account is not for online banking then.
        if (!IsInserting() && m_accounts.State() != TDataSetState::dsEdit)
            SetField("HBCITyp", 0);
        return {};
    }
}

// Expects the new type to be in the row already, since the lookup and both branches read it from
// there. Type 0 finds no contact and matches neither branch, so only the cached account is
// dropped.
void TOnlineBankingSetup::HBCITypeChanged()
{
    std::shared_ptr<IContact> contact = FindAccountContact();
    THBCIBanking& banking = GetHBCIBanking();
    if (HBCIType() == THBCIBanking::kPinTanSecurity) {
        if (contact && !IsPinTan(contact))
            banking.DeleteContact(contact);
        if (!contact)
            CreatePinTanContact();
    } else if (HBCIType() == 2) {
        if (contact && IsPinTan(contact))
            banking.DeleteContact(contact);
        if (!contact) {
            // The wizard's user ID is copied into the row because later lookups search by
            // Benutzerkennung; without it they would not ask for the contact just made.
            const std::shared_ptr<IContact> created = banking.RunNewContactWizard();
            if (created)
                SetField("Benutzerkennung", THBCICustomerAdaptor(created).GetUserID());
            else
                SetField("HBCITyp", 0);
        }
    }
    DropAccount();
}

// The checks run from the general to the special: missing fields, then format, then a bank that is
// not known. An empty BLZ is therefore reported as incomplete and not as malformed, and one
// failure shows one message. An empty user ID is filled with the account number beforehand and
// stays filled even if a later check fails.
bool TOnlineBankingSetup::CreatePinTanContact()
{
    if (Text("Benutzerkennung").isEmpty())
        SetField("Benutzerkennung", Text("KontoNr"));
    std::shared_ptr<IContact> contact;
    if (Text("Konto").isEmpty() || Text("BLZ").isEmpty() || Text("KontoNr").isEmpty()
        || Text("Benutzerkennung").isEmpty()) {
        Show(QStringLiteral("Fehler beim Anlegen eines Kontos.\r\nFüllen Sie die obigen Felder zunächst vollständig aus."),
             TMsgDlgType::mtInformation);
    } else if (!TTransaction::MatchesKontoNr(Text("KontoNr")) || !TTransaction::MatchesBLZ(Text("BLZ"))) {
        Show(QStringLiteral("Ihre Eingaben in Kontonummer oder BLZ sind nicht korrekt."), TMsgDlgType::mtError);
    } else if (KnownBankName().isEmpty()) {
        ShowNoBankData();
    } else {
        contact = GetHBCIBanking().CreateContact(Text("BLZ"), Text("Benutzerkennung"), Text("Konto"), Text("KontoNr"),
                                                 HBCIType(), true);
    }
    // A new row falls back to no online banking; an existing one keeps what the user chose.
    if (!contact && IsInserting())
        SetField("HBCITyp", 0);
    return contact != nullptr;
}

// The order matters: the page is validated before the contact is touched, and the account object
// is dropped afterwards so that it cannot hold values from before.
void TOnlineBankingSetup::Test()
{
    // A bank without bank data can have no contact; that says more than the account check.
    if (KnownBankName().isEmpty() && !FindAccountContact()) {
        ShowNoBankData();
        return;
    }
    if (!m_page.ValidateAccountPage())
        return;
    DropAccount();
    THBCIBanking& banking = GetHBCIBanking();
    std::shared_ptr<IContact> contact = FindAccountContact();
    if (Text("Benutzerkennung").isEmpty()) {
        Show(QStringLiteral("Bitte geben Sie eine Benutzerkennung (User ID) an."), TMsgDlgType::mtError);
        return;
    }
    // Removed before the second lookup, so that the test does not go on with a contact left
    // unsynchronised earlier.
    if (contact && THBCICustomerAdaptor(contact).GetNeedSynchronisation())
        banking.DeleteContact(contact);
    contact = banking.getContact(Text("BLZ"), Text("Benutzerkennung"), Text("Konto"), Text("KontoNr"), true, HBCIType());
    if (!contact)
        return;
    banking.EnsureContactData(contact, Text("Konto"), Text("Benutzerkennung"), Text("BLZ"));
    // Only PIN/TAN contacts are synchronised here; for other types the call is not evaluated and
    // the outcome is Created.
    const THBCITestOutcome outcome = HBCIType() != THBCIBanking::kPinTanSecurity ? THBCITestOutcome::Created
                                     : banking.SynchronizeContact(contact)       ? THBCITestOutcome::Synchronized
                                                                                 : THBCITestOutcome::SynchronizationFailed;
    ShowHBCITestOutcome(outcome);
    TVelmoDatabaseSerializableAccount& account = GetAccount();
    // Runs after a failed synchronisation too. 3 stands for PAIN.001.002.03 and 2 for
    // PAIN.001.001.02. SetField turns a browsed row into an edited one, which is then posted; a
    // row still being inserted is left for the caller to post.
    if (account.SelectBestPAINVersion()) {
        SetField("PAINVersionTransaction", account.UsesPAIN00100203() ? 3 : 2);
        if (m_accounts.State() == TDataSetState::dsEdit)
            m_accounts.Post();
    }
}

// Does nothing without a user ID. A missing contact does not stop the administration from opening.
// The account is dropped at the end because the user may have changed contacts there.
void TOnlineBankingSetup::ExtendedConfiguration()
{
    if (Text("Benutzerkennung").isEmpty())
        return;
    THBCIBanking& banking = GetHBCIBanking();
    const std::shared_ptr<IContact> contact =
        banking.getContact(Text("BLZ"), Text("Benutzerkennung"), Text("Konto"), Text("KontoNr"), true, HBCIType());
    if (contact)
        banking.EnsureContactData(contact, Text("Konto"), Text("Benutzerkennung"), Text("BLZ"));
    banking.RunContactsCPL();
    DropAccount();
}

// Needs both the contact and the HBCI account; if either is missing, the clipboard keeps its
// content. The text ends with one line for each parameter segment, or with the heading alone if
// there are none.
void TOnlineBankingSetup::CopyAccountInformation(IClipboard& clipboard)
{
    TVelmoDatabaseSerializableAccount& account = GetAccount();
    const std::shared_ptr<IContact> contact = account.GetHBCIContact();
    if (!contact || !account.GetHBCIAccount()) {
        Show(QStringLiteral("Kontoinformationen nicht verfügbar, da HBCI nicht eingerichtet."), TMsgDlgType::mtError);
        return;
    }
    QString text = QStringLiteral("Kontoinformationen für ") + account.GetKonto() + QStringLiteral("\r\n")
                   + THBCICustomerAdaptor(contact).ToString() + QStringLiteral("\r\n\r\nBankinformationen:\r\n");
    for (int index = 0; index < contact->parameterSegmentCount(); ++index)
        text += contact->parameterSegment(index)->describe() + QStringLiteral("\r\n");
    clipboard.SetText(text);
    Show(QStringLiteral("Kontoinformationen wurden in die Zwischenablage kopiert."), TMsgDlgType::mtInformation);
}

// The positions are fixed: entry 0 is version 03, entry 1 is version 02, and PainSelection and
// PainChosen rely on it. If the bank offers only 02, entry 0 reads "(nicht unterstützt)" and entry
// 1 stands without a remark. An account without SEPA skips the bank's flags.
QStringList TOnlineBankingSetup::PainVersions()
{
    TVelmoDatabaseSerializableAccount& account = GetAccount();
    if (!account.IsSEPA())
        return {QStringLiteral("PAIN.001.002.03 ") + kRecommended, QStringLiteral("PAIN.001.001.02")};
    const quint8 supported = account.GetSupportedPAINVersions();
    return {QStringLiteral("PAIN.001.002.03 ") + ((supported & painCreditTransfer03) ? kRecommended : kUnsupported),
            (supported & painCreditTransfer02) ? QStringLiteral("PAIN.001.001.02")
                                               : QStringLiteral("PAIN.001.001.02 ") + kUnsupported};
}

// Only a stored 2 selects entry 1; any other value, such as 3 or 0, falls back to entry 0.
int TOnlineBankingSetup::PainSelection()
{
    return m_accounts.FieldByName(QStringLiteral("PAINVersionTransaction")).AsInteger() == 2 ? 1 : 0;
}

// An index such as -1 for "nothing selected" throws before the row is touched. The version is
// written before support is checked, so an unsupported choice stays in the row and the user is
// only warned.
void TOnlineBankingSetup::PainChosen(int index)
{
    if (index != 0 && index != 1)
        throw ERangeError(QStringLiteral("Unknown PAIN version"));
    SetField("PAINVersionTransaction", index == 0 ? 3 : 2);
    const quint8 needed = index == 0 ? painCreditTransfer03 : painCreditTransfer02;
    if (!(GetAccount().GetSupportedPAINVersions() & needed))
        Show(QStringLiteral("Diese PAIN-Version wird von Ihrem Konto nicht unterstützt. Wenden Sie sich an Ihre Bank."),
             TMsgDlgType::mtWarning);
}

// NoContact shows nothing. The switch has no default, which lets the compiler point out an outcome
// added later.
void ShowHBCITestOutcome(THBCITestOutcome outcome)
{
    switch (outcome) {
    case THBCITestOutcome::NoContact:
        return;
    case THBCITestOutcome::Created:
        Show(QStringLiteral("Der HBCI-Kontakt für dieses Konto ist eingerichtet."), TMsgDlgType::mtInformation);
        return;
    case THBCITestOutcome::Synchronized:
        Show(QStringLiteral("Der HBCI-Kontakt für dieses Konto ist eingerichtet und mit der Bank synchronisiert."),
             TMsgDlgType::mtInformation);
        return;
    case THBCITestOutcome::SynchronizationFailed:
        Show(QStringLiteral("Der HBCI-Kontakt für dieses Konto ist eingerichtet, aber die Synchronisation mit der Bank ist "
                            "fehlgeschlagen. Bitte prüfen Sie Benutzerkennung und Bankleitzahl und testen Sie erneut."),
             TMsgDlgType::mtError);
        return;
    }
}
