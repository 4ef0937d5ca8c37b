#pragma once
// The date field of the entry form and the dialogs: a text field read as a whole when it is
// left, with the calendar to drop down beside it. What it cannot read stays as typed,
// marked light red with the reason; it is never taken as another day.

#include <QDate>
#include <QLineEdit>

class QCalendarWidget;

class TDateField : public QLineEdit
{
    Q_OBJECT

public:
    explicit TDateField(QWidget* parent = nullptr);

    /// The date the field holds; invalid while it is empty or holds no date.
    QDate Date() const;
    /// Shows Date (empty for an invalid one), as read, without a signal.
    void SetDate(const QDate& date);
    /// Why the text is no date; empty while the field holds a date or nothing.
    QString Issue() const { return m_issue; }
    /// Reads the text as a whole now, as leaving the field does.
    void Finish();
    /// Drops the calendar down under the field.
    void ShowCalendar();
    QCalendarWidget* CalendarWidget() const { return m_calendar; }

signals:
    /// The text was read: typed and left, or picked in the calendar; an invalid Date for an
    /// empty or refused text.
    void DateChanged(const QDate& date);
    /// The field's reason for refusing its text changed (empty: no more refusal).
    void IssueChanged(const QString& issue);

protected:
    /// A click that brings the focus selects the whole date, so that typing replaces it.
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    /// Alt+Down and F4 drop the calendar down.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Mark(const QString& issue);
    void Picked(const QDate& date);

    QCalendarWidget* m_calendar = nullptr;
    QString m_issue;
    bool m_selectAllOnRelease = false;
};
