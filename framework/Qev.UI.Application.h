#pragma once
// The program's application object with a window: every event goes through notify, where
// an exception that an event handler lets through reaches TEurekaUtils::HandleException
// (the application state's last resort) and the event counts as not handled; the program
// goes on. Its making tells the crash reporter that a report window may be shown.

#include "platform/rtl/QtApplication.h"

class TQevApplication final : public TQtApplication
{
public:
    TQevApplication(int& argc, char** argv);
    ~TQevApplication() override;
};

/// While it lives, SIGTERM, SIGHUP and SIGINT end the program outside the main form's life
/// as they do inside it: the open dialog is closed as if cancelled, so is any opened after
/// the signal, and the application is told to end. A signal caught before it was made is
/// answered at once.
class TDialogsEndOnSignal
{
public:
    TDialogsEndOnSignal();
    ~TDialogsEndOnSignal();
    TDialogsEndOnSignal(const TDialogsEndOnSignal&) = delete;
    TDialogsEndOnSignal& operator=(const TDialogsEndOnSignal&) = delete;
};
