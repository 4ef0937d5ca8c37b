#pragma once
// An integer spin edit whose up-down position counts in steps of Increment, with an
// optional check box at its left that enables it: while the box is shown and not ticked
// the edit takes no focus, and pressing an arrow ticks it first.

#include "framework/Qev.Exceptions.h"

#include <QAbstractSpinBox>

#include <climits>

class QCheckBox;

VELMO_DECLARE_EXCEPTION(EQEVSpinEditException, EQevException)

class TQEVSpinEdit : public QAbstractSpinBox
{
    Q_OBJECT
    Q_PROPERTY(int Value READ Value WRITE SetValue)
    Q_PROPERTY(int MinValue READ MinValue WRITE SetMinValue)
    Q_PROPERTY(int MaxValue READ MaxValue WRITE SetMaxValue)
    Q_PROPERTY(int Increment READ Increment WRITE SetIncrement)
    Q_PROPERTY(bool ShowIncrementDividedValue READ ShowIncrementDividedValue WRITE SetShowIncrementDividedValue)
    Q_PROPERTY(bool ShowCheckBox READ ShowCheckBox WRITE SetShowCheckBox)
    Q_PROPERTY(bool Checked READ Checked WRITE SetChecked)

public:
    explicit TQEVSpinEdit(QWidget* parent = nullptr);

    /// Position x Increment, within MinValue..MaxValue.
    int Value() const;
    void SetValue(int value);
    int MinValue() const { return m_minValue; }
    /// Raises EQEVSpinEditException for a value other than 0 above a MaxValue other than 0.
    void SetMinValue(int value);
    int MaxValue() const { return m_maxValue; }
    /// 0 means the largest integer; raises EQEVSpinEditException below MinValue.
    void SetMaxValue(int value);
    int Increment() const { return m_increment; }
    /// Only values above 0 are taken.
    void SetIncrement(int value);
    bool ShowIncrementDividedValue() const { return m_showDivided; }
    void SetShowIncrementDividedValue(bool value);
    bool ShowCheckBox() const { return m_showCheckBox; }
    void SetShowCheckBox(bool value);
    bool Checked() const { return m_checked; }
    void SetChecked(bool value);

    /// Digits, control characters except Enter, "." and, with a negative MinValue, "-".
    virtual bool IsValidChar(QChar c) const;

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;

signals:
    /// The text or the tick changed (OnChange).
    void Changed();
    /// The check box was clicked, or ticked by an arrow (OnCheckBoxClick).
    void CheckBoxClick();

protected:
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void TakeText(const QString& text);
    void RefreshText();
    void ClickCheckBox(bool checked);
    void UpdateFocusAndColour();
    void PlaceCheckBox();
    qint64 Current() const { return qint64(m_position) * m_increment; }

    int m_position = 0;
    int m_minValue = 0;
    int m_maxValue = INT_MAX;
    int m_increment = 1;
    bool m_showDivided = false;
    bool m_showCheckBox = false;
    bool m_checked = false;
    bool m_refreshing = false;
    QCheckBox* m_checkBox = nullptr;
};
