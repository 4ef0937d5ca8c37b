/*
 * Turns static table rows into actions owned by a window, and makes menu entries that stand in for
 * such actions under another caption. An entry is an action of its own: state flows from the
 * source action to it, and a click flows back as a trigger of the source.
 */
#include "ui/ActionTable.h"

#include <QAction>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QWidget>

QHash<QString, QAction*> CreateWindowActions(QWidget& window, std::span<const TActionRow> rows)
{
    QHash<QString, QAction*> actions;
    for (const TActionRow& row : rows) {
        auto* action = new QAction(QString::fromUtf8(row.Caption), &window);
        action->setObjectName(QString::fromLatin1(row.Name));
        action->setShortcut(QKeySequence(QString::fromLatin1(row.Shortcut)));
        action->setStatusTip(QString::fromUtf8(row.Hint));
        action->setToolTip(QString::fromUtf8(row.Hint));
        // An empty string means no picture; the pointer itself must not be null.
        if (*row.Icon)
            action->setIcon(QIcon(QStringLiteral(":/icons/%1.png").arg(QString::fromLatin1(row.Icon))));
        // Adding the action to the window lets its shortcut work even when no menu holds it.
        window.addAction(action);
        // With a repeated name the later row wins in the table, though both actions stay on the
        // window.
        actions.insert(action->objectName(), action);
    }
    return actions;
}

QAction* AddItem(QMenu* menu, QAction* action, const QString& caption)
{
    auto* item = menu->addAction(action->icon(), caption);
    item->setObjectName(action->objectName() + QStringLiteral("Item"));
    item->setStatusTip(action->statusTip());
    item->setCheckable(action->isCheckable());
    auto follow = [item, action] {
        item->setEnabled(action->isEnabled());
        item->setChecked(action->isChecked());
    };
    // The signal reports later changes only, so the present state is copied once by hand.
    follow();
    // With the entry as context, the connection ends when the entry is deleted, for instance by
    // clearing its menu.
    QObject::connect(action, &QAction::changed, item, follow);
    // For a checkable action the click toggles the entry first; the trigger then toggles the
    // source, whose change signal brings both to the same state.
    QObject::connect(item, &QAction::triggered, action, [action] { action->trigger(); });
    return item;
}
