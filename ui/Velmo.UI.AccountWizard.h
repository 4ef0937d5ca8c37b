#pragma once
// "Konto-Assistent": the wizard that makes a new ordering-party account in four pages
// (name and owner, bank account, online banking, SEPA direct debits). A view over
// TAccountWizardChecks, which holds the rules; the account is appended to the caller's
// accounts dataset only when the user finishes. Main thread only.

#include "ui/core/AccountWizardChecks.h"
#include "ui/core/MainWindowServices.h"

#include <QWizard>

#include <memory>

class DataSet;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QWidget;
class IMainDataHost;

class TAccountWizardForm final : public QWizard, private IAccountWizardView
{
    Q_OBJECT

public:
    /// Accounts: the accounts dataset the new row is appended to; BankSearch: the bank-code
    /// search behind "Bankleitzahl suchen ...".
    TAccountWizardForm(DataSet& accounts, IBankCodeSearch& bankSearch, QWidget* parent = nullptr);
    ~TAccountWizardForm() override;

    /// The account made; null when the user cancelled (or has not finished yet).
    TVelmoDatabaseSerializableAccount* Account() const;
    /// The name of the account made; "" when none was made.
    QString CreatedAccount() const;

    bool validateCurrentPage() override;
    void initializePage(int id) override;
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // IAccountWizardView
    int CurrentPage() const override { return currentId(); }
    void ShowPage(int page) override;
    QString AccountName() const override;
    QString OwnerName() const override;
    QString AccountNo() const override;
    QString BankCode() const override;
    bool ZentralBank() const override;
    int HBCIType() const override;
    QString UserID() const override;
    QString CreditorID() const override;
    QString Address() const override;

    void OrderButtons();
    void AddBasicPage();
    void AddAccountPage();
    void AddHomebankingPage();
    void AddSEPAPage();
    void FillHBCITypes();
    void ShowHomebanking();
    void ShowSEPA();
    void ShowBankName();
    void SearchBank();

    IBankCodeSearch& m_bankSearchDialog;
    std::unique_ptr<TAccountWizardChecks> m_checks;
    bool m_finished = false;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_owner = nullptr;
    QLineEdit* m_accountNo = nullptr;
    QLineEdit* m_bankCode = nullptr;
    QLabel* m_bankName = nullptr;
    QCheckBox* m_centralBank = nullptr;
    QPushButton* m_bankSearch = nullptr;
    QRadioButton* m_hbciNo = nullptr;
    QRadioButton* m_hbciYes = nullptr;
    QWidget* m_hbciPanel = nullptr;
    QComboBox* m_hbciType = nullptr;
    QLineEdit* m_userId = nullptr;
    QPushButton* m_test = nullptr;
    QRadioButton* m_sepaNo = nullptr;
    QRadioButton* m_sepaYes = nullptr;
    QWidget* m_sepaPanel = nullptr;
    QLineEdit* m_creditorId = nullptr;
    QPlainTextEdit* m_address = nullptr;
};

/// The main window's account wizards: a new account from the account menu, and the first
/// account that replaces the placeholder "Konto 1".
class TAccountWizardService final : public IAccountWizard
{
public:
    TAccountWizardService(IMainDataHost& host, TMainWindowServices& services, QWidget* owner);
    bool Available() const override { return true; }
    void ExecuteInitial() override;
    QString Execute() override;

private:
    QString Run();

    IMainDataHost& m_host;
    TMainWindowServices& m_services;
    QWidget* m_owner;
};
