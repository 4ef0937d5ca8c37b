#pragma once
// The rules of the "Konto-Assistent" without a widget: the checks of its four pages, the
// online-banking test and the finish that appends the new account, against the wizard's
// account object and a small view (which page is shown, what the edits hold). Messages go
// through the dialog service. Main thread only.

#include <QList>
#include <QString>

#include <memory>

class Connection;
class DataSet;
class TVelmoDatabaseSerializableAccount;

/// The wizard's pages in their order.
enum TAccountWizardPage { wpBasic = 0, wpAccount = 1, wpHomebanking = 2, wpSEPA = 3 };

class IAccountWizardView
{
public:
    virtual ~IAccountWizardView() = default;
    virtual int CurrentPage() const = 0;
    virtual void ShowPage(int page) = 0;
    virtual QString AccountName() const = 0;
    virtual QString OwnerName() const = 0;
    /// Account number or IBAN.
    virtual QString AccountNo() const = 0;
    /// Bank code or BIC.
    virtual QString BankCode() const = 0;
    virtual bool ZentralBank() const = 0;
    /// The online-banking type (0 none, 1 PIN/TAN, 2 key file or chip card).
    virtual int HBCIType() const = 0;
    virtual QString UserID() const = 0;
    virtual QString CreditorID() const = 0;
    virtual QString Address() const = 0;
};

class TAccountWizardChecks
{
public:
    /// Accounts: the caller's accounts dataset, which the finish appends to.
    TAccountWizardChecks(IAccountWizardView& view, DataSet& accounts);
    ~TAccountWizardChecks();
    TAccountWizardChecks(const TAccountWizardChecks&) = delete;
    TAccountWizardChecks& operator=(const TAccountWizardChecks&) = delete;

    /// The account being made; null after Cancel.
    TVelmoDatabaseSerializableAccount* Account() const { return m_account.get(); }

    /// Every page up to the shown one; a failing page is shown with its message.
    bool ValidatePages();
    bool ValidateBankPage();
    bool ValidateHomebankingPage();
    bool ValidateSEPAPage();
    /// All pages, then the new row (Nr = last + 1); false (with a message) when it fails.
    bool FinishWizard();
    /// "&Testen": the contact at the bank is found or made and synchronised, and the best
    /// PAIN version chosen.
    void TestHBCI();
    void Cancel();

    /// What the bank-name label shows for a bank code or BIC: "" for an empty text, the
    /// bank's name, or "UNBEKANNTES INSTITUT".
    static QString BankNameFor(const QString& bankCode);
    /// The BIC of the IBAN in AccountNo, "" when it is none or no BIC is found.
    static QString BICForIBAN(const QString& accountNo);
    /// The wizard's SEPA answer, kept in the options at once (also when it is cancelled).
    static void SetSEPADebits(bool on);

private:
    bool NameTaken(const QString& name) const;
    void Warn(const QString& text, int page);

    IAccountWizardView& m_view;
    DataSet& m_accounts;
    std::unique_ptr<TVelmoDatabaseSerializableAccount> m_account;
};

struct THBCITypeEntry
{
    int ID;
    QString Text;
};

/// The online-banking types (ID, text) of the data module's table, in order; the three
/// known ones while it is not open.
QList<THBCITypeEntry> HBCITypes();

/// After the first account was made: the placeholder account (bank code "99999999") hands
/// its bookings and templates to NewAccount and is deleted, in one transaction.
void ReplacePlaceholderAccount(Connection& connection, const QString& newAccount);
