#pragma once
// The rows of the main window's action tables (name, caption, shortcut, hint, picture) and the actions made from them.

#include <QHash>
#include <QString>

#include <span>

class QAction;
class QMenu;
class QWidget;

struct TActionRow
{
    const char* Name;
    const char* Caption;
    const char* Shortcut;
    const char* Hint;
    const char* Icon = "";
};

/// One action per row on the window, named, with shortcut, hint and picture; keyed by name.
QHash<QString, QAction*> CreateWindowActions(QWidget& window, std::span<const TActionRow> rows);

/// A menu entry with its own caption that runs an action and follows its enabling.
QAction* AddItem(QMenu* menu, QAction* action, const QString& caption);
