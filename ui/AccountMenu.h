#pragma once
// The account pop-up (PopupMenuKonten): the first accounts by number, the current one
// checked, choosing one makes it current; below them the account wizard and the settings.

#include <QHash>
#include <QMenu>

#include <functional>

class IMainDataHost;
class QActionGroup;

class TAccountMenu final : public QMenu
{
    Q_OBJECT

public:
    /// Runs the switch to a chosen account, showing what it raises.
    using TRunner = std::function<void(const std::function<void()>&)>;

    TAccountMenu(IMainDataHost& host, const QHash<QString, QAction*>& actions, TRunner run, QWidget* parent);

    /// Fills the menu anew from the accounts, as opening it does.
    void Fill();

private:
    void AddAccounts();
    void SwitchTo(int tag);

    IMainDataHost& m_host;
    const QHash<QString, QAction*>& m_actions;
    TRunner m_run;
    QActionGroup* m_group = nullptr;
};
