#include "ui/ActionTable.h"

#include <QAction>
#include <QKeySequence>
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
        window.addAction(action);
        actions.insert(action->objectName(), action);
    }
    return actions;
}
