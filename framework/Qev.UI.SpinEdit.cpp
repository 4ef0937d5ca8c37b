/*
 * Keeps a whole number as a step count, m_position, and derives the number by multiplying with the
 * increment and clamping. Typed numbers, arrow buttons and arrow keys change it through SetValue,
 * which stores the position and lets RefreshText rewrite the line edit and emit Changed if the
 * text differs. Set bounds and increment before the value, because a later increment rescales it.
 * The optional check box governs focus and text colour, while the arrow buttons keep working and
 * tick it.
 */
#include "framework/Qev.UI.SpinEdit.h"

#include "framework/Qev.SystemUtils.h"
#include "framework/Qev.UI.Edit.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>

namespace {

constexpr int CheckBoxWidth = 15;

// Sums and products are formed in 64 bits and narrowed here, so INT_MAX + 10 ends at INT_MAX
// instead of wrapping.
int ClampToInt(qint64 value)
{
    return int(std::clamp<qint64>(value, INT_MIN, INT_MAX));
}

QString BoundsText(int minValue, int maxValue)
{
    return QStringLiteral("QEVSpinEdit MinValue (") + QString::number(minValue)
         + QStringLiteral(") is higher than MaxValue (") + QString::number(maxValue) + u')';
}

} // namespace

TQEVSpinEdit::TQEVSpinEdit(QWidget* parent)
    : QAbstractSpinBox(parent)
{
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    // textEdited fires for user input but not for setText, so the text written by RefreshText is
    // not read back as typed.
    connect(lineEdit(), &QLineEdit::textEdited, this, &TQEVSpinEdit::TakeText);
    RefreshText();
}

int TQEVSpinEdit::Value() const
{
    // The stored position may lie below the bounds: with MinValue 5 and Increment 10 it is 0, yet
    // Value gives 5.
    return int(std::clamp<qint64>(Current(), m_minValue, m_maxValue));
}

void TQEVSpinEdit::SetValue(int value)
{
    const int clamped = std::clamp(value, m_minValue, m_maxValue);
    // The division drops the remainder: 27 with Increment 10 becomes position 2, read back as 20.
    m_position = clamped / m_increment;
    RefreshText();
}

void TQEVSpinEdit::SetMinValue(int value)
{
    if (value != 0 && m_maxValue != 0 && value > m_maxValue)
        throw EQEVSpinEditException(BoundsText(value, m_maxValue));
    m_minValue = value;
    if (Current() < value)
        SetValue(value);
}

void TQEVSpinEdit::SetMaxValue(int value)
{
    if (value == 0)
        value = INT_MAX;
    if (value < m_minValue)
        throw EQEVSpinEditException(BoundsText(m_minValue, value));
    m_maxValue = value;
    if (Current() > value)
        SetValue(value);
}

void TQEVSpinEdit::SetIncrement(int value)
{
    if (value <= 0)
        return;
    // The position stays as it is, so position 3 reads as 3 with Increment 1 and as 15 with
    // Increment 5.
    m_increment = value;
    RefreshText();
}

void TQEVSpinEdit::SetShowIncrementDividedValue(bool value)
{
    m_showDivided = value;
    RefreshText();
}

void TQEVSpinEdit::SetShowCheckBox(bool value)
{
    m_showCheckBox = value;
    if (value && !m_checkBox) {
        m_checkBox = new QCheckBox(this);
        m_checkBox->setFocusPolicy(Qt::NoFocus);
        // setChecked does not emit clicked, so SetChecked can update the box without reporting a
        // click.
        connect(m_checkBox, &QCheckBox::clicked, this, &TQEVSpinEdit::ClickCheckBox);
    }
    if (m_checkBox) {
        m_checkBox->setVisible(value);
        m_checkBox->setChecked(m_checked);
    }
    lineEdit()->setTextMargins(value ? CheckBoxWidth + 2 : 0, 0, 0, 0);
    PlaceCheckBox();
    UpdateFocusAndColour();
}

void TQEVSpinEdit::SetChecked(bool value)
{
    m_checked = value;
    if (m_checkBox)
        m_checkBox->setChecked(value);
    UpdateFocusAndColour();
}

void TQEVSpinEdit::ClickCheckBox(bool checked)
{
    SetChecked(checked);
    if (!checked && parentWidget())
        parentWidget()->setFocus();
    emit CheckBoxClick();
    emit Changed();
}

void TQEVSpinEdit::UpdateFocusAndColour()
{
    const bool enabled = !m_showCheckBox || m_checked;
    // Focus is withheld instead of disabling the widget, which would also disable the box inside
    // it.
    setFocusPolicy(enabled ? Qt::StrongFocus : Qt::NoFocus);
    if (!enabled && hasFocus())
        clearFocus();
    QPalette colours = lineEdit()->palette();
    colours.setColor(QPalette::Text, palette().color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    lineEdit()->setPalette(colours);
}

void TQEVSpinEdit::PlaceCheckBox()
{
    if (!m_checkBox)
        return;
    const QRect edit = lineEdit()->geometry();
    m_checkBox->setGeometry(edit.left() + 2, edit.top(), CheckBoxWidth, edit.height());
}

bool TQEVSpinEdit::IsValidChar(QChar c) const
{
    if (c.isDigit() || c == u'.')
        return true;
    if (c == u'-')
        return m_minValue < 0;
    return c.category() == QChar::Other_Control && c != u'\r';
}

QValidator::State TQEVSpinEdit::validate(QString& input, int&) const
{
    return std::all_of(input.cbegin(), input.cend(), [this](QChar c) { return IsValidChar(c); })
               ? QValidator::Acceptable
               : QValidator::Invalid;
}

void TQEVSpinEdit::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // The base class would route these keys to stepBy, which also ticks the box. With Shift,
    // Increment 5 moves 20 to 70.
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
        const qint64 step = qint64(m_increment) * ((event->modifiers() & Qt::ShiftModifier) ? 10 : 1);
        const qint64 wanted = key == Qt::Key_Up ? Current() + step : std::max<qint64>(Current() - step, m_minValue);
        SetValue(ClampToInt(wanted));
        event->accept();
        return;
    }
    if (!DropRefusedKey(*event, [this](QChar c) { return IsValidChar(c); }))
        QAbstractSpinBox::keyPressEvent(event);
}

void TQEVSpinEdit::stepBy(int steps)
{
    ProcessPaintMessages();
    if (m_showCheckBox && !m_checked) {
        if (m_checkBox)
            m_checkBox->setChecked(true);
        ClickCheckBox(true);
    }
    const qint64 current = Current();
    if (steps > 0 && current < m_maxValue)
        SetValue(ClampToInt(current + qint64(m_increment) * steps));
    else if (steps < 0 && current > m_minValue)
        SetValue(ClampToInt(std::max<qint64>(current + qint64(m_increment) * steps, m_minValue)));
    if (Current() < m_minValue)
        SetValue(m_minValue);
}

QAbstractSpinBox::StepEnabled TQEVSpinEdit::stepEnabled() const
{
    // Both arrows stay live at the bounds too, since a press must still reach stepBy to tick the
    // box.
    return StepUpEnabled | StepDownEnabled;
}

void TQEVSpinEdit::TakeText(const QString& text)
{
    if (m_refreshing)
        return;
    // Empty text and a lone minus are unfinished input: the text stays as typed until focus
    // leaves, the first setting position 0, the second keeping the old position.
    if (text.isEmpty())
        m_position = 0;
    else if (text != u'-') {
        bool ok = false;
        const qint64 typed = text.toLongLong(&ok);
        qint64 value = ok ? ClampToInt(typed) : 0;
        if (m_showDivided)
            value *= m_increment;
        // Both sides: a text far below zero must not wrap into a value never typed.
        SetValue(ClampToInt(value));
    }
    emit Changed();
}

void TQEVSpinEdit::RefreshText()
{
    const QString text = QString::number(m_showDivided ? m_position : Value());
    if (lineEdit()->text() == text)
        return;
    m_refreshing = true;
    lineEdit()->setText(text);
    m_refreshing = false;
    emit Changed();
}

void TQEVSpinEdit::focusOutEvent(QFocusEvent* event)
{
    QAbstractSpinBox::focusOutEvent(event);
    RefreshText();
}

void TQEVSpinEdit::resizeEvent(QResizeEvent* event)
{
    // The base class lays out the line edit first; PlaceCheckBox reads that geometry.
    QAbstractSpinBox::resizeEvent(event);
    PlaceCheckBox();
}
