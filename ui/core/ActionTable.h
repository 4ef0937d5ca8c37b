#pragma once
// The one table of the main window's commands: each row is one action with its name,
// caption, shortcut, hint and picture, in the order in which shortcuts are dispatched.
// Menus, tool bar, ribbon and the grid's pop-up only present these actions (MenuLayout).

#include <QString>

#include <span>

struct TActionRow
{
    const char* Name;
    const char* Caption;
    /// A QKeySequence text; "" for none. Each shortcut stands on one row only.
    const char* Shortcut;
    const char* Hint;
    /// The picture's name in the window's icon resources; "" for none.
    const char* Picture;
};

/// The 53 actions of the main window, in their order.
std::span<const TActionRow> ActionTable();

/// The row of that action name, or nullptr.
const TActionRow* FindActionRow(const QString& name);
