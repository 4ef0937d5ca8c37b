/*
 * Filters what reaches a line edit by key, paste or assignment. Keys go through FilterKey, which
 * sends the paste shortcut to Paste and the rest to DropRefusedKey; Paste and setText strip their
 * text with TransformString, so IsValidChar is the one test behind all three.
 */
#include "framework/Qev.UI.Edit.h"

#include "framework/Qev.Debug.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QContextMenuEvent>
#include <QMenu>

#include <algorithm>
#include <memory>

TQEVEdit::TQEVEdit(QWidget* parent)
    : QLineEdit(parent)
{
}

bool TQEVEdit::IsValidChar(QChar c) const
{
    return m_validChars.isEmpty() || c.unicode() <= 26 || m_validChars.contains(c);
}

QString TQEVEdit::TransformString(const QString& text) const
{
    QString result;
    for (const QChar c : text)
        if (IsValidChar(c))
            result += c;
    return result;
}

void TQEVEdit::setText(const QString& text)
{
    QLineEdit::setText(TransformString(text));
}

void TQEVEdit::Paste()
{
    try {
        insert(TransformString(QGuiApplication::clipboard()->text()));
    } catch (...) {
        TDebug::Log(QStringLiteral("QEVEdit.Paste"), true);
    }
}

void TQEVEdit::keyPressEvent(QKeyEvent* event)
{
    if (!FilterKey(*event, [this] { Paste(); }, [this](QChar c) { return IsValidChar(c); }))
        QLineEdit::keyPressEvent(event);
}

void TQEVEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    // Focus by Tab or from code leaves this false, so a later click just places the cursor.
    m_selectOnClick = m_autoSelect && event->reason() == Qt::MouseFocusReason;
}

void TQEVEdit::contextMenuEvent(QContextMenuEvent* event)
{
    ExecContextMenuWithPaste(*this, *event, [this] { Paste(); });
}

void TQEVEdit::mouseReleaseEvent(QMouseEvent* event)
{
    QLineEdit::mouseReleaseEvent(event);
    if (m_selectOnClick) {
        m_selectOnClick = false;
        // Done at the release, as the press that gave the focus goes on to place the cursor and
        // would undo an earlier selection.
        selectAll();
    }
}

void ExecContextMenuWithPaste(QLineEdit& edit, QContextMenuEvent& event, const std::function<void()>& paste)
{
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    for (QAction* action : menu->actions()) {
        if (action->objectName() == QLatin1String("edit-paste")) {
            // The item's own connection goes first; otherwise one click would insert the clipboard
            // twice, once unfiltered.
            QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
            QObject::connect(action, &QAction::triggered, &edit, paste);
        }
    }
    menu->exec(event.globalPos());
}

bool DropRefusedKey(QKeyEvent& event, const std::function<bool(QChar)>& isValid)
{
    const QString typed = event.text();
    // An arrow key has empty text and Backspace a control character, so none_of holds and both
    // pass.
    if (std::none_of(typed.cbegin(), typed.cend(), [&](QChar c) { return c.isPrint() && !isValid(c); }))
        return false;
    QApplication::beep();
    event.accept();
    return true;
}

bool FilterKey(QKeyEvent& event, const std::function<void()>& paste, const std::function<bool(QChar)>& isValid)
{
    if (!event.matches(QKeySequence::Paste))
        return DropRefusedKey(event, isValid);
    paste();
    event.accept();
    return true;
}
