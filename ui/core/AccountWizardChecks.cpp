/*
 * Backs the account wizard by copying what the view's edits hold into one account object, checking
 * it page by page and, on finishing, appending it to the caller's dataset. The checks build on
 * each other: the basic data goes in first, and the bank check reads the owner back from the
 * account object. ValidatePages therefore runs before both the finish and the online-banking test.
 * The remaining functions need no wizard object: they look up bank names and BICs, store the SEPA
 * option, list the online-banking types and move the placeholder account's bookings to a new
 * account.
 */
#include "ui/core/AccountWizardChecks.h"

#include "framework/Qev.UI.Dialogs.h"
#include "payments/HBCIBanking.h"
#include "payments/Transaction.h"
#include "payments/Velmo.Account.h"
#include "payments/VelmoOptions.h"
#include "platform/db/Command.h"
#include "platform/db/DataSet.h"
#include "platform/db/Transaction.h"
#include "storage/DataModule.h"
#include "ui/core/OnlineBankingSetup.h"

namespace {

// The answer for a text of the wrong length as well as for a code whose lookup finds no name.
const QString kUnknownBank = QStringLiteral("UNBEKANNTES INSTITUT");
// Marks the placeholder row in Kontos. Both statements of ReplacePlaceholderAccount select by it,
// so they must use the same value.
const QString kPlaceholderBankCode = QStringLiteral("99999999");

}

// The account object writes to the same dataset that NameTaken searches. View and dataset are held
// by reference and must outlive this object.
TAccountWizardChecks::TAccountWizardChecks(IAccountWizardView& view, DataSet& accounts)
    : m_view(view)
    , m_accounts(accounts)
    , m_account(std::make_unique<TVelmoDatabaseSerializableAccount>(&accounts))
{
}

// Defined here because the header only forward-declares the account class, and unique_ptr needs
// the complete type to delete it.
TAccountWizardChecks::~TAccountWizardChecks() = default;

void TAccountWizardChecks::Warn(const QString& text, int page)
{
    TDialog::ShowMessage(text, TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
    m_view.ShowPage(page);
}

bool TAccountWizardChecks::NameTaken(const QString& name) const
{
    // Ignoring case, as the table's unique index on the name does.
    if (!m_accounts.Active())
        return false;
    // The column index is looked up once, and the rows are then read by number. A closed dataset
    // has already counted as "not taken".
    const int column = m_accounts.FieldByName(QStringLiteral("Konto")).Index();
    for (int row = 0; row < m_accounts.RowCount(); ++row)
        if (m_accounts.RowValue(row, column).toString().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Checks in page order and stops after the shown page: on wpHomebanking (2) the basic, bank and
// homebanking data are checked, the SEPA data is not. The account object is dereferenced without a
// test, so this must not run after Cancel.
bool TAccountWizardChecks::ValidatePages()
{
    const QString name = m_view.AccountName().trimmed();
    // Name and owner are stored before they are tested. ValidateBankPage needs the owner to build
    // its bank account, and the later checks see the trimmed texts.
    m_account->SetKonto(name);
    m_account->SetAuftraggeber(m_view.OwnerName().trimmed());
    if (name.isEmpty()) {
        Warn(QStringLiteral("Bitte geben Sie einen Namen für das Konto an."), wpBasic);
        return false;
    }
    if (NameTaken(name)) {
        Warn(QStringLiteral("Es existiert bereits ein Konto mit dem Namen \"%1\". Bitte ändern Sie den Namen des "
                            "neuen Kontos.")
                 .arg(name),
             wpBasic);
        return false;
    }
    if (m_account->GetAuftraggeber().isEmpty()) {
        Warn(QStringLiteral("Bitte geben Sie einen Inhabernamen an."), wpBasic);
        return false;
    }
    const int page = m_view.CurrentPage();
    if (page == wpBasic)
        return true;
    // The page checks show only their message; turning to the failing page is done here, after the
    // message is closed.
    if (!ValidateBankPage()) {
        m_view.ShowPage(wpAccount);
        return false;
    }
    if (page == wpAccount)
        return true;
    if (!ValidateHomebankingPage()) {
        m_view.ShowPage(wpHomebanking);
        return false;
    }
    if (page == wpHomebanking)
        return true;
    if (!ValidateSEPAPage()) {
        m_view.ShowPage(wpSEPA);
        return false;
    }
    return true;
}

bool TAccountWizardChecks::ValidateBankPage()
{
    const QString accountNo = m_view.AccountNo().trimmed();
    const QString bankCode = m_view.BankCode().trimmed();
    const auto warn = [](const QString& text) {
        TDialog::ShowMessage(text, TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
        return false;
    };
    // An IBAN is enough by itself, and the bank-code edit is then not matched. Otherwise both the
    // account number and the bank code must have the right form.
    if (!TTransaction::MatchesIBAN(accountNo)
        && !(TTransaction::MatchesKontoNr(accountNo) && TTransaction::MatchesBLZ(bankCode)))
        return warn(QStringLiteral("Kontonummer und/oder Bankleitzahl sind inkorrekt."));
    TTransactionAccount bankAccount(accountNo, bankCode, m_account->GetAuftraggeber(), {});
    // The test bank's accounts skip the national check, but an account number is still required.
    const bool testBank = bankAccount.GetBLZ() == THBCIBanking::kTestBankCode && !bankAccount.GetKontoNr().isEmpty();
    if (!testBank && !bankAccount.IsValidNational())
        return warn(QStringLiteral("Die Angaben bzgl. Konto und Bank sind inkorrekt. Es können nur deutsche IBANs "
                                   "eingegeben werden."));
    // Stored are the number and bank code as the bank account object gives them, not the edits'
    // texts, so the bank name is looked up with that bank code too.
    m_account->SetKontoNr(bankAccount.GetKontoNr());
    m_account->SetBLZ(bankAccount.GetBLZ());
    m_account->SetKreditinstitut(GetHBCIBanking().GetBankName(bankAccount.GetBLZ()));
    m_account->SetZentralBank(m_view.ZentralBank());
    QString error;
    if (!TVelmoAccount::ValidateBasicAccountData(*m_account, error))
        return warn(error);
    return true;
}

bool TAccountWizardChecks::ValidateHomebankingPage()
{
    m_account->SetHBCITyp(m_view.HBCIType());
    m_account->SetBenutzerkennung(m_view.UserID().trimmed());
    // A user id is demanded only for types above 0; type 0 passes with an empty one.
    if (m_account->GetHBCITyp() > 0 && m_account->GetBenutzerkennung().isEmpty()) {
        TDialog::ShowMessage(QStringLiteral("Bitte geben Sie Ihre Benutzerkennung für das Online-Banking ein."),
                             TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
        return false;
    }
    return true;
}

bool TAccountWizardChecks::ValidateSEPAPage()
{
    m_account->SetSEPACreditorID(m_view.CreditorID().trimmed());
    m_account->SetAddress(m_view.Address().trimmed());
    QString error;
    // The last argument is true only when a creditor id was entered.
    if (TVelmoAccount::ValidateAccount(*m_account, error, !m_account->GetSEPACreditorID().isEmpty()))
        return true;
    TDialog::ShowMessage(error, TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
    return false;
}

// ValidatePages reaches only as far as the shown page, so all four pages are checked only while
// wpSEPA is shown.
bool TAccountWizardChecks::FinishWizard()
{
    if (!ValidatePages())
        return false;
    // Only ESerializeError becomes a message and false, which lets the wizard stay open; other
    // exceptions go on to the caller.
    try {
        m_account->Serialize();
    } catch (const ESerializeError& error) {
        TDialog::ShowMessage(error.Message(), TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
        return false;
    }
    return true;
}

void TAccountWizardChecks::TestHBCI()
{
    if (!ValidatePages())
        return;
    // The PAIN version is chosen afterwards whatever the outcome of the test was.
    ShowHBCITestOutcome(m_account->TestHBCI());
    m_account->SelectBestPAINVersion();
}

void TAccountWizardChecks::Cancel()
{
    m_account.reset();
}

QString TAccountWizardChecks::BankNameFor(const QString& bankCode)
{
    const QString code = bankCode.trimmed();
    if (code.isEmpty())
        return {};
    // Only 8 characters (a bank code) or 11 (a full BIC) are looked up. While the user is still
    // typing, "1234567" with its 7 characters is answered as unknown without a lookup.
    if (code.size() != 8 && code.size() != 11)
        return kUnknownBank;
    const QString name = GetHBCIBanking().GetBankName(code);
    return name.isEmpty() ? kUnknownBank : name;
}

QString TAccountWizardChecks::BICForIBAN(const QString& accountNo)
{
    const QString iban = accountNo.trimmed();
    if (!TTransaction::MatchesGermanIBAN(iban))
        return {};
    return GetHBCIBanking().FindBIC(iban);
}

void TAccountWizardChecks::SetSEPADebits(bool on)
{
    GlobalOptions().DebitAsSEPADebit = on;
}

QList<THBCITypeEntry> HBCITypes()
{
    QList<THBCITypeEntry> types;
    TDatamod* datamod = Datamod();
    if (datamod && datamod->BetterADODataSetHBCI().Active()) {
        DataSet& rows = datamod->BetterADODataSetHBCI();
        const int id = rows.FieldByName(QStringLiteral("ID")).Index();
        const int text = rows.FieldByName(QStringLiteral("Typ")).Index();
        for (int row = 0; row < rows.RowCount(); ++row)
            types.append({rows.RowValue(row, id).toInt(), rows.RowValue(row, text).toString()});
    }
    // Also reached when the table is open but has no rows, so the list is never empty.
    if (types.isEmpty())
        types = {{0, QStringLiteral("HBCI deaktiviert")}, {1, QStringLiteral("HBCI+ (PIN/TAN)")},
                 {2, QStringLiteral("RDH-Datei / Chipkarte")}};
    return types;
}

void ReplacePlaceholderAccount(Connection& connection, const QString& newAccount)
{
    // Covers both statements: if one throws, Commit is not reached and the bookings are not moved
    // without the account being deleted.
    Transaction transaction(connection);
    // Must run before the DELETE, because the subselect finds the bookings through the very Kontos
    // rows that are deleted next. NewAccount is the account's name, as KontoID is compared with
    // the column Konto.
    Command bookings(connection, QStringLiteral("UPDATE Buchungen SET KontoID = :target WHERE KontoID IN "
                                                "(SELECT Konto FROM Kontos WHERE BLZ = :placeholder)"));
    bookings.Bind(QStringLiteral("target"), newAccount);
    bookings.Bind(QStringLiteral("placeholder"), kPlaceholderBankCode);
    bookings.Exec();
    Command accounts(connection, QStringLiteral("DELETE FROM Kontos WHERE BLZ = :placeholder"));
    accounts.Bind(QStringLiteral("placeholder"), kPlaceholderBankCode);
    accounts.Exec();
    transaction.Commit();
}
