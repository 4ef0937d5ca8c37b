/*
 * Hooks an event filter into the combo box's line edit, so that key presses are tested with
 * IsValidChar before the edit sees them.
 */
#include "framework/Qev.UI.ComboBox.h"

#include "framework/Qev.UI.Edit.h"

#include <QKeyEvent>
#include <QLineEdit>

TQevComboBox::TQevComboBox(QWidget* parent)
    : QComboBox(parent)
{
    setEditable(true);
    // A combo box has no line edit until setEditable(true) has run.
    lineEdit()->installEventFilter(this);
}

bool TQevComboBox::IsValidChar(QChar c) const
{
    return m_validChars.isEmpty() || c.unicode() <= 26 || m_validChars.contains(c);
}

bool TQevComboBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lineEdit() && event->type() == QEvent::KeyPress
        && DropRefusedKey(*static_cast<QKeyEvent*>(event), [this](QChar c) { return IsValidChar(c); }))
        return true;
    return QComboBox::eventFilter(watched, event);
}
