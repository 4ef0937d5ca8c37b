/*
 * Builds the account pop-up and carries out the choice made in it. Each filling discards the old
 * entries, adds a checkable entry per account up to a limit, and then two entries that trigger
 * actions of the window. An account entry carries only its zero-based position; choosing it goes
 * through the runner, which calls back to move the accounts data set to that record and switch to
 * the account named there.
 */
#include "ui/AccountMenu.h"

#include "payments/VelmoOptions.h"
#include "platform/db/DataSet.h"
#include "ui/MainMenus.h"
#include "ui/core/DataHost.h"

#include <QActionGroup>

namespace {

constexpr int MaxAccountItems = 20;

QString MenuText(const QString& name)
{
    // Qt reads a single & as a shortcut mark, so "Meier & Co" must become "Meier && Co" to show
    // its ampersand.
    return QString(name).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

// The host and the action table are kept by reference and must outlive the menu.
TAccountMenu::TAccountMenu(IMainDataHost& host, const QHash<QString, QAction*>& actions, TRunner run, QWidget* parent)
    : QMenu(parent)
    , m_host(host)
    , m_actions(actions)
    , m_run(std::move(run))
{
    setObjectName(QStringLiteral("PopupMenuKonten"));
}

void TAccountMenu::Fill()
{
    clear();
    // The group is a child of the menu but not one of its actions, so clear() leaves it; without
    // this each filling would add another. On the first call it is null, which delete accepts.
    delete m_group;
    m_group = new QActionGroup(this);
    if (m_host.Accounts().Active())
        AddAccounts();
    addSeparator()->setObjectName(QStringLiteral("KontenPopupSeparator2"));
    for (const auto& [itemName, actionName] : {std::pair{"AccountWizzard", "ActionAccountWizard"},
                                               std::pair{"Settings", "Einstellungen"}}) {
        // Both names must be in the action table, as value() gives null for an unknown one and the
        // caption is read at once.
        QAction* action = m_actions.value(QString::fromLatin1(actionName));
        QString caption = action->text();
        if (!caption.endsWith(QStringLiteral("...")))
            caption += QStringLiteral("...");
        // AddItem names the entry after its action; the menu's own name replaces that here.
        AddItem(this, action, caption)->setObjectName(QString::fromLatin1(itemName));
    }
}

void TAccountMenu::AddAccounts()
{
    DataSet& accounts = m_host.Accounts();
    // The loop moves the shared cursor through the accounts; attached views stay still until
    // EnableControls.
    accounts.DisableControls();
    // Remembers the current record by its number to return to it after the loop; null stands for
    // an empty table.
    const QVariant number = accounts.RowCount() > 0 ? accounts.FieldByName(QStringLiteral("Nr")).Value() : QVariant();
    const int count = std::min(accounts.RecordCount(), MaxAccountItems);
    for (int tag = 0; tag < count; ++tag) {
        // Tags count from 0 and records from 1, so tag 0 is record 1.
        accounts.SetRecNo(tag + 1);
        const QString name = accounts.FieldByName(QStringLiteral("Konto")).AsString();
        QAction* item = addAction(MenuText(name));
        item->setObjectName(QStringLiteral("KontenPopupKonto_%1").arg(tag));
        item->setData(tag);
        item->setCheckable(true);
        item->setActionGroup(m_group);
        item->setChecked(name == GlobalOptions().KontoAktuell);
        // Listens to triggered, not toggled, so the setChecked above starts no switch.
        connect(item, &QAction::triggered, this, [this, tag] { m_run([this, tag] { SwitchTo(tag); }); });
    }
    if (!number.isNull())
        accounts.Locate(QStringLiteral("Nr"), number);
    accounts.EnableControls();
}

void TAccountMenu::SwitchTo(int tag)
{
    DataSet& accounts = m_host.Accounts();
    accounts.SetRecNo(tag + 1);
    m_host.SwitchAccount(accounts.FieldByName(QStringLiteral("Konto")).AsString());
}
