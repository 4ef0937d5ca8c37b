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
