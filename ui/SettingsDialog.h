#pragma once
// "Einstellungen": the modal settings dialog. It edits the ordering-party accounts (rows of
// Kontos, through its own accounts dataset and the field binder), their online banking and
// PAIN version, and the program options, which it fills when shown and writes back on OK;
// it moves the database to another folder and manages the print templates. A view over
// TAccountSettings, TOnlineBankingSetup and TDatabaseFolder, which hold the rules. When the
// database is missing at start it asks only for the database folder. Main thread only.

#include "ui/core/MainWindowServices.h"

#include <QDialog>

#include <memory>

class DataSet;
class IMainDataHost;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class TQEVSpinEdit;
class TQevPrinterComboBox;
class QTabWidget;
class TAccountSettings;
class TQevPathEdit;
class TDataSource;
class TDatabaseFolder;
class TFieldBinder;
class TOnlineBankingSetup;
class TSettingsPrintPage;
enum class TAccountControl;

class TEinstellungenForm final : public QDialog
{
    Q_OBJECT

public:
    /// BankSearch: the bank-code search of the account wizard that "Neues Konto anlegen" opens.
    TEinstellungenForm(IMainDataHost& host, IBankCodeSearch& bankSearch, QWidget* parent = nullptr);
    ~TEinstellungenForm() override;

    /// Only the database folder: the other tabs and groups are hidden, and OK names the
    /// folder without checking the accounts.
    void SetDatabaseOnlyMode(bool value);
    /// The menu kind changed (read after closing).
    bool RibbonChanged() const { return m_ribbonChanged; }

    TAccountSettings& AccountPage() { return *m_accountPage; }
    TOnlineBankingSetup& OnlineBanking() { return *m_onlineBanking; }

protected:
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* CreateAccountsTab();
    QWidget* CreateAccountGroup(QWidget* parent);
    QWidget* CreateOnlineBankingGroup(QWidget* parent);
    QWidget* CreateFilesTab();
    QWidget* CreateProgramTab();
    QWidget* CreateDebitsTab();
    void BindAccountControls();
    void ConnectAccountHandlers();

    void FormShow();
    void FillOptions();
    void WriteOptions();
    void FillAccountList();
    void RefreshAccountDisplay(bool rebuild);
    void ShowRowControls();
    void ShowDatabaseFolderChoice();
    void FocusAccountControl(TAccountControl control);
    void AccountChosen(int index);
    void HBCITypeChosen(int index);
    void UserIdEntered();
    void NewAccount();
    void DeleteAccount();
    void PrintAccountOverview();
    QString ChosenDatabaseFolder() const;
    bool ApplyDatabaseFolder();

    IMainDataHost& m_host;
    IBankCodeSearch& m_bankSearch;
    std::unique_ptr<DataSet> m_accounts;
    std::unique_ptr<TDataSource> m_accountSource;
    std::unique_ptr<TAccountSettings> m_accountPage;
    std::unique_ptr<TOnlineBankingSetup> m_onlineBanking;
    std::unique_ptr<TDatabaseFolder> m_databaseFolder;
    TFieldBinder* m_binder = nullptr;
    bool m_databaseOnly = false;
    bool m_ribbonChanged = false;
    bool m_showing = false;

    QTabWidget* m_tabs = nullptr;
    QWidget* m_accountsTab = nullptr;
    QWidget* m_filesTab = nullptr;
    QWidget* m_programTab = nullptr;
    TSettingsPrintPage* m_printTab = nullptr;
    QWidget* m_debitsTab = nullptr;
    // Konten
    QComboBox* m_accountList = nullptr;
    QPushButton* m_newAccount = nullptr;
    QPushButton* m_deleteAccount = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_owner = nullptr;
    QLineEdit* m_accountNo = nullptr;
    QLineEdit* m_bankCode = nullptr;
    QLineEdit* m_institute = nullptr;
    QLineEdit* m_iban = nullptr;
    QLineEdit* m_bic = nullptr;
    QCheckBox* m_centralBank = nullptr;
    QComboBox* m_hbciType = nullptr;
    QLineEdit* m_userId = nullptr;
    QPushButton* m_test = nullptr;
    QPushButton* m_extended = nullptr;
    QCheckBox* m_successMessage = nullptr;
    // DTA / SEPA
    TQevPathEdit* m_dtaPath = nullptr;
    QCheckBox* m_zip = nullptr;
    QLineEdit* m_zipPassword = nullptr;
    QRadioButton* m_pkzip = nullptr;
    QRadioButton* m_aes = nullptr;
    QLineEdit* m_dtaFileName = nullptr;
    TQEVSpinEdit* m_sheets = nullptr;
    QLineEdit* m_sepaFileName = nullptr;
    QLineEdit* m_creditorId = nullptr;
    QPlainTextEdit* m_address = nullptr;
    QComboBox* m_painVersion = nullptr;
    // Programm
    QGroupBox* m_databaseGroup = nullptr;
    QLabel* m_databaseLabel = nullptr;
    QRadioButton* m_appDataFolder = nullptr;
    QRadioButton* m_commonFolder = nullptr;
    QRadioButton* m_customFolder = nullptr;
    TQevPathEdit* m_databasePath = nullptr;
    TQEVSpinEdit* m_purposeLines = nullptr;
    QGroupBox* m_menuGroup = nullptr;
    QRadioButton* m_classicMenu = nullptr;
    QRadioButton* m_ribbonMenu = nullptr;
    // Lastschriften
    QRadioButton* m_normalForm = nullptr;
    QRadioButton* m_receiptForm = nullptr;
    TQevPrinterComboBox* m_receiptPrinter = nullptr;
    QCheckBox* m_printImmediately = nullptr;
    QRadioButton* m_debitKinds[4] = {};
};

/// The main window's settings dialog.
class TSettingsDialogService final : public ISettingsDialog
{
public:
    TSettingsDialogService(IMainDataHost& host, TMainWindowServices& services, QWidget* owner);
    TSettingsResult Execute() override;
    bool ExecuteDatabasePathOnly() override;

private:
    IMainDataHost& m_host;
    TMainWindowServices& m_services;
    QWidget* m_owner;
};
