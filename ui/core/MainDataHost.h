#pragma once
// The main window's side of the data module, without a widget: it owns the data module,
// connects and disconnects the database (with the automatic backup), reopens the open
// bookings of the current account, switches accounts, answers the data module's calls
// for a missing database and a restore, and backs up and restores on request. The window
// shows what it reports through the On... events; without a GUI nobody listens. Main
// thread only.

#include "storage/DataModule.h"
#include "ui/core/DataHost.h"
#include "ui/core/DataSource.h"
#include "ui/core/MainWindowServices.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class TSEPAMandateManager;
class TVelmoAccount;

class TMainDataHost : public QObject, public IDataModuleHost, public IMainDataHost
{
    Q_OBJECT

public:
    explicit TMainDataHost(TMainWindowServices& services, QObject* parent = nullptr);
    ~TMainDataHost() override;

    TDatamod& Datamod() { return *m_datamod; }
    /// The current ordering-party account, read from the accounts row on first use.
    TVelmoAccount& GetAccount();
    TSEPAMandateManager& GetMandateManager();
    /// Frees the mandate store; the next use collects again.
    void ResetMandateManager() override;

    // IMainDataHost
    TDataSource& BuchungenSync() override { return *m_buchungenSync; }
    DataSet& Accounts() override;
    DataSet& Templates() override { return m_datamod->BetterADODataSetVorlagen(); }
    bool Connected() override;
    void ConnectToDatabase() override;
    void DisconnectDatabase() override;
    void SwitchAccount(const QString& name) override;
    QString AccountName() override;
    void BackupAccessDB() override;
    void SetMessageBoxes(IMessageBoxes* boxes) override;
    void SetFileDialogs(IFileDialogs* dialogs) override;

    // IDataModuleHost
    void ShowStatusText(const QString& text) override;
    void ShowSummary(const QString& text) override;
    bool SummaryShown() const override { return bool(OnSummary); }
    bool BankSearchByName() const override { return false; }
    QString BankSearchText() const override { return {}; }
    bool PromptForDBOnStartup() override;
    void RestoreAccessDB() override;
    bool ApplicationEnding() const override;

    // IBookingStore
    DataSet& Bookings() override;
    Connection& Database() override;
    void DoEdit() override;
    void DoPost() override;
    void DoDelete() override;
    void DoBuchungsRequery() override;
    void BuchungenReopen() override;
    int AccountDefaultType() override;
    void SetAccountDefaultType(int type) override;
    TSEPAMandateManager& MandateManager() override { return GetMandateManager(); }

    /// Starts the program again (default: the program file, detached, without parameters).
    std::function<void()> Restart;
    void RestartProgram() override { Restart(); }
    void ShowSummaryNow() override { m_datamod->UpdateSummary(); }


private:
    void FinishPendingExports();
    bool LocateAccount(const QString& name);
    TModalResult Ask(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons);
    bool CreateDatabaseIn(const QString& folder);
    void ShowAccountName();

    TMainWindowServices& m_services;
    std::unique_ptr<TDatamod> m_datamod;
    std::unique_ptr<TDataSource> m_buchungenSync;
    std::unique_ptr<TVelmoAccount> m_account;
    std::unique_ptr<TSEPAMandateManager> m_mandateManager;
    IMessageBoxes m_defaultBoxes;
    IMessageBoxes* m_boxes = &m_defaultBoxes;
    IFileDialogs m_defaultFileDialogs;
    IFileDialogs* m_fileDialogs = &m_defaultFileDialogs;
};
