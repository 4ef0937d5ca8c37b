#pragma once
// Notices every error-type message issued while it lives, whoever issues it (the runs, the
// export, the importers, the data module): with a GUI through the dialog service's
// presenter, without one through the event log, where the dialog service writes instead.
// The command line's exit status is 1 when one was issued. Main thread only.

#include "framework/Qev.UI.Dialogs.h"
#include "framework/Qev.WindowsEventLog.h"

#include <memory>

class TErrorMessageWatch final : public IDialogPresenter
{
public:
    TErrorMessageWatch();
    ~TErrorMessageWatch() override;
    TErrorMessageWatch(const TErrorMessageWatch&) = delete;
    TErrorMessageWatch& operator=(const TErrorMessageWatch&) = delete;

    bool ErrorIssued() const { return m_errors > 0; }

    TDialogAnswer Present(const TDialogRequest& request) override;

private:
    class Sink;

    int m_errors = 0;
    IDialogPresenter& m_presenter;
    IDialogPresenter* m_previousPresenter;
    std::shared_ptr<IEventLogSink> m_previousSink;
};
