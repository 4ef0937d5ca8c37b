#pragma once
// Small makers of the settings dialog's controls and its two kinds of question, shared by
// its pages.

#include <QString>

class QWidget;
class TQEVSpinEdit;

/// Names Widget (the name tests and the help find it by) and returns it.
template <class Widget>
Widget* Named(Widget* widget, const QString& name)
{
    widget->setObjectName(name);
    return widget;
}

/// A number field from Minimum to Maximum.
TQEVSpinEdit* NewSpin(const QString& name, QWidget* parent, int minimum, int maximum);

/// A question with Yes and No; true for Yes. No is the answer taken where nobody can
/// answer: the questions replace what the user has.
bool AskYes(const QString& text);

void ShowError(const QString& text);
