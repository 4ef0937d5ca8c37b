#pragma once
// The process's Qt application object with a window. Every event goes through notify, so
// this is the one place where an exception that an event handler lets through is caught;
// it goes to the application's last resort (TApplicationState::HandleException) and the
// program goes on.

#include <QApplication>

class TQtApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override;
};
