#pragma once
// TFindDialog ("Suchen") and TReplaceDialog ("Ersetzen"): the main window's non-modal find
// and replace dialogs over the open bookings. They only collect the text and the whole-word
// choice and report the button pressed; TBookingSearch does the work. Case never matters and
// the search always goes forward, so neither choice is offered.

#include "ui/core/BookingSearch.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QGridLayout;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

class TFindDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TFindDialog(QWidget* parent);

    TSearchRequest Request() const;
    /// Empties the search text and shows the dialog, not modal.
    void Open();
    QLineEdit* SearchText() const { return m_text; }

    /// "&Weitersuchen".
    std::function<void()> OnFind;

protected:
    /// Tab goes as the dialog reads: the fields top down, the check box, then the buttons.
    void OrderTabs();

    QGridLayout* m_fields = nullptr;
    QVBoxLayout* m_buttons = nullptr;

private:
    QLineEdit* m_text = nullptr;
    QCheckBox* m_wholeWord = nullptr;
};

class TReplaceDialog : public TFindDialog
{
    Q_OBJECT

public:
    explicit TReplaceDialog(QWidget* parent);

    TSearchRequest Request() const;
    QLineEdit* ReplaceText() const { return m_replace; }

    /// "&Ersetzen" and "&Alle ersetzen".
    std::function<void()> OnReplace;
    std::function<void()> OnReplaceAll;

private:
    QLineEdit* m_replace = nullptr;
};
