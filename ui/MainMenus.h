#pragma once
// The classic presentation of the main window's actions, built from MenuLayout: the cool
// bar CoolBar1 with the menu bar MainMenu and the tool bar ActionToolBar1 as its two
// bands, and the booking list's pop-up menu. Items present the window's actions and follow
// their enabling and checked state.

#include "ui/core/MenuLayout.h"

#include <QHash>
#include <QString>

class QAction;
class QIcon;
class QMenu;
class QMenuBar;
class QToolBar;
class QWidget;
class TQevCoolBar;

using TWindowActions = QHash<QString, QAction*>;

/// The picture of that name (empty: none) in its small size and its large one for the ribbon.
QIcon ActionPicture(const char* name);

/// Makes Item present Action: it follows the action's enabling, checked state, hint and
/// caption (an own caption stands until the action's caption changes), and triggering it
/// runs the action.
void PresentAction(QAction* item, QAction* action, const QString& caption);

/// A menu entry with its own caption (empty: the action's, kept up to date) that runs the
/// action and follows its enabling; it shows the action's shortcut without taking it.
QAction* AddItem(QMenu* menu, QAction* action, const QString& caption);

/// Adds Items to Menu: sub-menus, separators, headings as sections.
void AddMenuItems(QMenu& menu, const QList<TMenuItem>& items, const TWindowActions& actions);

struct TClassicMenus
{
    TQevCoolBar* CoolBar = nullptr;
    QMenuBar* MainMenu = nullptr;
    QToolBar* ToolBar = nullptr;
};

/// The cool bar with the menu bar and the tool bar, as a child of Window.
TClassicMenus CreateClassicMenus(QWidget& window, const TWindowActions& actions);

/// PopupMenuGrid as a child of Parent.
QMenu* CreateGridPopupMenu(QWidget& parent, const TWindowActions& actions);
