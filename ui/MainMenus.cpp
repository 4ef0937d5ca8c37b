/*
 * Turns the menu layout's lists into the classic menu bar, tool bar and grid pop-up, looking up
 * the actions in a hash by name. A menu entry is an action of its own that mirrors the window's
 * action through its changed signal and passes a click on to it. The tool bar holds the window's
 * actions themselves, so it needs no mirroring. The window's actions must therefore be in the
 * hash, with their checkable flag set, before the menus are built.
 */
#include "ui/MainMenus.h"

#include "framework/Qev.UI.Coolbar.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>

QIcon ActionPicture(const char* name)
{
    // Without this an empty name would give an icon made from a path with no picture behind it,
    // instead of a null icon.
    if (!*name)
        return {};
    QIcon icon(QStringLiteral(":/icons/%1.png").arg(QString::fromLatin1(name)));
    icon.addFile(QStringLiteral(":/icons/large/%1.png").arg(QString::fromLatin1(name)));
    return icon;
}

void PresentAction(QAction* item, QAction* action, const QString& caption)
{
    item->setIcon(action->icon());
    item->setText(caption.isEmpty() ? action->text() : caption);
    item->setObjectName(action->objectName() + QStringLiteral("Item"));
    // Copied once and not in the follower below, so an action made checkable later would leave its
    // items plain.
    item->setCheckable(action->isCheckable());
    // An own caption stands until the action's caption changes (the account button shows
    // the account's name).
    auto follow = [item, action, ownCaption = !caption.isEmpty(), linked = action->text()] {
        item->setEnabled(action->isEnabled());
        item->setChecked(action->isChecked());
        item->setStatusTip(action->statusTip());
        if (!ownCaption || action->text() != linked)
            item->setText(action->text());
    };
    follow();
    // With the item as context the connection ends when the item is deleted, so the follower
    // cannot reach a dead item.
    QObject::connect(action, &QAction::changed, item, follow);
    QObject::connect(item, &QAction::triggered, action, [action] { action->trigger(); });
}

QAction* AddItem(QMenu* menu, QAction* action, const QString& caption)
{
    auto* item = new QAction(menu);
    PresentAction(item, action, caption);
    // Shown in the menu; only the open menu takes it, so the window's action keeps the key.
    item->setShortcut(action->shortcut());
    item->setShortcutContext(Qt::WidgetShortcut);
    menu->addAction(item);
    return item;
}

void AddMenuItems(QMenu& menu, const QList<TMenuItem>& items, const TWindowActions& actions)
{
    for (const TMenuItem& entry : items) {
        switch (entry.Type) {
        case TMenuItem::Kind::Separator:
            menu.addSeparator();
            break;
        case TMenuItem::Kind::Heading:
            menu.addSection(entry.Caption);
            break;
        case TMenuItem::Kind::SubMenu:
            AddMenuItems(*menu.addMenu(entry.Caption), entry.Items, actions);
            break;
        case TMenuItem::Kind::Action:
            // The picture is taken off after the item is built; the follower leaves icons alone,
            // so it does not come back.
            if (QAction* item = AddItem(&menu, actions.value(entry.Action), entry.Caption); !entry.Picture)
                item->setIcon({});
            break;
        }
    }
}

TClassicMenus CreateClassicMenus(QWidget& window, const TWindowActions& actions)
{
    TClassicMenus menus;
    menus.CoolBar = new TQevCoolBar(&window);
    menus.CoolBar->setObjectName(QStringLiteral("CoolBar1"));
    menus.MainMenu = new QMenuBar(menus.CoolBar);
    menus.MainMenu->setObjectName(QStringLiteral("MainMenu"));
    for (const TMenu& menu : ClassicMenus())
        AddMenuItems(*menus.MainMenu->addMenu(menu.Caption), menu.Items, actions);

    menus.ToolBar = new QToolBar(QStringLiteral("ActionToolBar1"), menus.CoolBar);
    menus.ToolBar->setObjectName(QStringLiteral("ActionToolBar1"));
    menus.ToolBar->setMovable(false);
    menus.ToolBar->setFloatable(false);
    menus.ToolBar->setIconSize(QSize(16, 16));
    for (const QString& name : ClassicToolBar()) {
        // An empty name in the tool bar's list stands for a separator.
        if (name.isEmpty())
            menus.ToolBar->addSeparator();
        else
            menus.ToolBar->addAction(actions.value(name));
    }
    // The account button shows its text beside the icon, because the main window writes the
    // account's name into that action's caption.
    if (auto* account = qobject_cast<QToolButton*>(menus.ToolBar->widgetForAction(actions.value(QStringLiteral("KontoPopup")))))
        account->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    menus.CoolBar->AddBand(menus.MainMenu);
    menus.CoolBar->AddBand(menus.ToolBar, 0, true);
    return menus;
}

QMenu* CreateGridPopupMenu(QWidget& parent, const TWindowActions& actions)
{
    auto* popup = new QMenu(&parent);
    popup->setObjectName(QStringLiteral("PopupMenuGrid"));
    AddMenuItems(*popup, GridPopupMenu(), actions);
    return popup;
}
