/*
 * Passes the calls of payment runs and automation on to the window's data host or to optional
 * callbacks, skipping a callback that is not set. It keeps an account object of its own, built on
 * first use and dropped when this class switches the account, opens the settings or disconnects.
 */
#include "ui/core/MainDataAutomationHost.h"

#include "payments/Velmo.Account.h"
#include "ui/core/DataHost.h"

TMainDataAutomationHost::TMainDataAutomationHost(IMainDataHost& host) : m_host(host) {}

TMainDataAutomationHost::~TMainDataAutomationHost() = default;

TDatamod& TMainDataAutomationHost::Data()
{
    return *Datamod();
}

TVelmoAccount& TMainDataAutomationHost::Account()
{
    if (!m_account)
        m_account = std::make_unique<TVelmoAccount>(m_host.Accounts());
    return *m_account;
}

// References obtained from Account() end here; the next call builds the object anew.
void TMainDataAutomationHost::DropAccount()
{
    m_account.reset();
}

void TMainDataAutomationHost::SwitchAccount(const QString& name)
{
    m_host.SwitchAccount(name);
    DropAccount();
}

void TMainDataAutomationHost::BuchungenReopen()
{
    if (m_host.Connected())
        m_host.BuchungenReopen();
}

void TMainDataAutomationHost::DisconnectDatabase()
{
    DropAccount();
    if (m_host.Connected())
        m_host.DisconnectDatabase();
}

bool TMainDataAutomationHost::PostTransaction(bool silent)
{
    // Without a callback there is no form to store, so the step counts as done.
    return OnPostTransaction ? OnPostTransaction(silent) : true;
}

void TMainDataAutomationHost::SetGridActive(bool active)
{
    if (OnGridActive)
        OnGridActive(active);
}

void TMainDataAutomationHost::HideSplash()
{
    if (OnHideSplash)
        OnHideSplash();
}

void TMainDataAutomationHost::ShowStatus(const QString& text)
{
    if (OnStatus)
        OnStatus(text);
}

bool TMainDataAutomationHost::OpenSettings()
{
    if (!OnOpenSettings)
        return false;
    OnOpenSettings();
    DropAccount();
    return true;
}
