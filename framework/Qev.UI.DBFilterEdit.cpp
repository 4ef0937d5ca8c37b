/*
 * Guards a line edit by two routes. Typed keys pass through FilterKey with IsValidChar as the test
 * and are turned into capitals on the way, while pasted text is inserted first and the whole
 * result is then checked, with a return to the earlier text on failure. Both routes rest on the
 * same bit set of 256 codes.
 */
#include "framework/Qev.UI.DBFilterEdit.h"

#include "framework/Qev.StrUtils.h"
#include "framework/Qev.UI.Edit.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>

#include <QKeyEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>

const QString TQevDBFilterEdit::DefaultValidChars = QStringLiteral(
    " ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyzÄÖÜäöüß0123456789.,&-/+*$%");

TQevDBFilterEdit::TQevDBFilterEdit(QWidget* parent)
    : QLineEdit(parent)
{
    SetValidChars(DefaultValidChars);
}

QString TQevDBFilterEdit::ValidChars() const
{
    QString chars;
    for (char16_t code = 0; code < 256; ++code)
        if (m_validChars.test(code))
            chars += QChar(code);
    // The set keeps neither order nor repeats: after SetValidChars("BAA") this gives "AB".
    return chars;
}

void TQevDBFilterEdit::SetValidChars(const QString& value)
{
    m_validChars.reset();
    for (const QChar c : value)
        m_validChars.set(c.unicode() & 0xFF);
}

void TQevDBFilterEdit::SetWaterMark(const QString& value)
{
    m_waterMark = value;
    update();
}

bool TQevDBFilterEdit::IsValidChar(QChar c) const
{
    return InSet(c) || (c.unicode() >= 1 && c.unicode() <= 27);
}

void TQevDBFilterEdit::Paste()
{
    const QString previous = text();
    // A copied cell of a spreadsheet ends with a line break, which no field takes.
    static const QRegularExpression lineBreaks(QStringLiteral("^[\\r\\n\\t]+|[\\r\\n\\t]+$"));
    const QString pasted = QGuiApplication::clipboard()->text().remove(lineBreaks);
    insert(m_upperCase ? UpperCased(pasted) : pasted);
    QString result = text();
    if (result.isEmpty())
        return;
    // With no blank in the set, pasting " AB 1" into an empty field is trimmed to "AB 1"; the
    // inner blank then fails the check below and the field ends up empty again.
    if (!m_validChars.test(u' ')) {
        result = result.trimmed();
        setText(result);
    }
    if (!std::all_of(result.cbegin(), result.cend(), [this](QChar c) { return InSet(c); })) {
        setText(previous);
        QApplication::beep();
    }
}

void TQevDBFilterEdit::keyPressEvent(QKeyEvent* event)
{
    if (FilterKey(*event, [this] { Paste(); }, [this](QChar c) { return IsValidChar(c); }))
        return;
    const QString upper = m_upperCase ? UpperCased(event->text()) : event->text();
    if (upper == event->text()) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    // A key event's text is fixed once made, so a copy carries the capitals.
    QKeyEvent capital(event->type(), event->key(), event->modifiers(), event->nativeScanCode(),
                      event->nativeVirtualKey(), event->nativeModifiers(), upper, event->isAutoRepeat(),
                      quint16(event->count()), event->device());
    QLineEdit::keyPressEvent(&capital);
    // Qt looks at the original event to decide whether the parent gets the key too.
    event->setAccepted(capital.isAccepted());
}

void TQevDBFilterEdit::contextMenuEvent(QContextMenuEvent* event)
{
    // QLineEdit::paste is not virtual, so the menu has to be led to Paste explicitly.
    ExecContextMenuWithPaste(*this, *event, [this] { Paste(); });
}

void TQevDBFilterEdit::paintEvent(QPaintEvent* event)
{
    QLineEdit::paintEvent(event);
    if (m_waterMark.isEmpty() || !text().isEmpty() || hasFocus())
        return;
    QPainter painter(this);
    QFont font(QStringLiteral("Arial"), -1);
    font.setPointSizeF(this->font().pointSizeF());
    font.setItalic(true);
    painter.setFont(font);
    painter.setPen(palette().color(QPalette::PlaceholderText));
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect area = style()->subElementRect(QStyle::SE_LineEditContents, &option, this)
                           .adjusted(textMargins().left() + 2, 0, -textMargins().right(), 0);
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, m_waterMark);
}
