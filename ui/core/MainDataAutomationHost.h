#pragma once
// The main window's data host as the payment runs and the automation see it. The window
// fills in what only it has (storing the form's booking, the grid, the splash, the status
// bar, the owner of progress dialogs); without a window those do nothing. Main thread only.

#include "ui/core/AutomationServices.h"

#include <functional>
#include <memory>

class IMainDataHost;

class TMainDataAutomationHost final : public IAutomationHost
{
public:
    explicit TMainDataAutomationHost(IMainDataHost& host);
    ~TMainDataAutomationHost() override;

    TDatamod& Data() override;
    TVelmoAccount& Account() override;
    void DropAccount() override;
    void SwitchAccount(const QString& name) override;
    void BuchungenReopen() override;
    void DisconnectDatabase() override;
    bool PostTransaction(bool silent) override;
    void SetGridActive(bool active) override;
    void HideSplash() override;
    QObject* OwnerForm() override { return Owner; }
    void ShowStatus(const QString& text) override;
    bool OpenSettings() override;

    std::function<bool(bool silent)> OnPostTransaction;
    std::function<void(bool active)> OnGridActive;
    std::function<void(const QString& text)> OnStatus;
    std::function<void()> OnHideSplash;
    std::function<void()> OnOpenSettings;
    QObject* Owner = nullptr;

private:
    IMainDataHost& m_host;
    std::unique_ptr<TVelmoAccount> m_account;
};
