/*
 * A line edit that leaves the text alone while it is typed and reads it when editing ends. Finish
 * rewrites a readable date in its standard form or marks the text with the reason for refusing it,
 * then emits DateChanged. A calendar pick emits editingFinished itself and so takes the same path
 * as typing. A change of text clears the mark through Mark.
 */
#include "ui/DateField.h"

#include "platform/clock/Clock.h"
#include "ui/EntryWidgets.h"
#include "ui/core/EntryFieldHelpers.h"

#include <QAction>
#include <QCalendarWidget>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QStyle>
#include <QToolTip>

TDateField::TDateField(QWidget* parent)
    : QLineEdit(parent)
    , m_calendar(new QCalendarWidget(this))
{
    // The popup flag makes the calendar a window of its own that closes on a click outside,
    // although the field still owns it.
    m_calendar->setWindowFlags(Qt::Popup);
    m_calendar->setGridVisible(true);
    m_calendar->hide();
    QAction* dropDown = addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
    dropDown->setToolTip(QStringLiteral("Kalender"));
    connect(dropDown, &QAction::triggered, this, &TDateField::ShowCalendar);
    connect(m_calendar, &QCalendarWidget::clicked, this, &TDateField::Picked);
    connect(m_calendar, &QCalendarWidget::activated, this, &TDateField::Picked);
    connect(this, &QLineEdit::editingFinished, this, [this] {
        Finish();
        // A dialog has no status bar: the reason shows where the user looks.
        if (!m_issue.isEmpty() && isVisible())
            QToolTip::showText(mapToGlobal(rect().bottomLeft()), m_issue, this);
    });
    // A text corrected, or another booking's date shown, is no longer the refused one.
    connect(this, &QLineEdit::textChanged, this, [this] { Mark({}); });
    setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("00.00.00000")) + 40);
}

QDate TDateField::Date() const
{
    return CheckDateText(text()).Date.value_or(QDate());
}

void TDateField::SetDate(const QDate& date)
{
    // The textChanged this causes clears an earlier refusal; DateChanged is not emitted.
    setText(DateShown(date));
}

void TDateField::Finish()
{
    const TDateText read = CheckDateText(text());
    if (read.Date && text() != DateShown(*read.Date))
        setText(DateShown(*read.Date));
    // Must follow setText, whose textChanged handler clears the issue.
    Mark(read.Issue);
    emit DateChanged(read.Date.value_or(QDate()));
}

void TDateField::ShowCalendar()
{
    const QDate shown = Date();
    // Opens on today when the field is empty or unreadable.
    m_calendar->setSelectedDate(shown.isValid() ? shown : Clock::Today());
    m_calendar->adjustSize();
    m_calendar->move(mapToGlobal(rect().bottomLeft()));
    m_calendar->show();
    m_calendar->setFocus();
}

void TDateField::Picked(const QDate& date)
{
    m_calendar->hide();
    setFocus(Qt::PopupFocusReason);
    setText(DateShown(date));
    // setText emits neither of these signals. textEdited makes the pick count as user input, and
    // editingFinished runs Finish.
    emit textEdited(text());
    emit editingFinished();
}

void TDateField::Mark(const QString& issue)
{
    // The same issue again is not reported, so typing in an unmarked field causes no IssueChanged
    // per key.
    if (issue == m_issue)
        return;
    m_issue = issue;
    MarkRefusedText(this, issue);
    emit IssueChanged(issue);
}

void TDateField::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    // The flag is just noted here: selecting now would be undone by the mouse press that follows
    // and places the cursor.
    if (event->reason() == Qt::MouseFocusReason)
        m_selectAllOnRelease = true;
}

void TDateField::mousePressEvent(QMouseEvent* event)
{
    // In a window not yet active the focus arrives only after the click, for another reason.
    if (!hasFocus())
        m_selectAllOnRelease = true;
    QLineEdit::mousePressEvent(event);
}

void TDateField::mouseReleaseEvent(QMouseEvent* event)
{
    QLineEdit::mouseReleaseEvent(event);
    // If the user dragged over part of the date, that selection is kept.
    if (m_selectAllOnRelease && !hasSelectedText())
        selectAll();
    m_selectAllOnRelease = false;
}

void TDateField::keyPressEvent(QKeyEvent* event)
{
    const bool altDown = event->key() == Qt::Key_Down && event->modifiers() == Qt::AltModifier;
    // Modifiers must match exactly, so Alt+F4 does not open the calendar and goes to the line
    // edit.
    if (altDown || (event->key() == Qt::Key_F4 && event->modifiers() == Qt::NoModifier)) {
        ShowCalendar();
        return;
    }
    QLineEdit::keyPressEvent(event);
}
