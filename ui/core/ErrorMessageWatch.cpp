/*
 * Counts error-type messages by standing in front of the dialog presenter and of the event log
 * sink: each call is tested, counted if it is an error and then passed on unchanged to what was
 * installed before. The constructor puts both in place and the destructor puts the former ones
 * back, so watches that overlap must end in the reverse order of their creation.
 */
#include "ui/core/ErrorMessageWatch.h"

namespace {

bool IsError(const TDialogRequest& request)
{
    if (request.Kind == TDialogKind::MessageDialog)
        return request.DlgType == TMsgDlgType::mtError;
    return !IsFileDialog(request.Kind) && LogClassOf(request) == TDialogLogClass::Error;
}

}

class TErrorMessageWatch::Sink final : public IEventLogSink
{
public:
    Sink(std::shared_ptr<IEventLogSink> next, int& errors) : m_next(std::move(next)), m_errors(errors) {}

    bool RegisterSource(const QString& source) override { return m_next->RegisterSource(source); }
    bool DeregisterSource(const QString& source) override { return m_next->DeregisterSource(source); }
    bool ReportEvent(const QString& source, int eventType, int eventId, int category, const QString& text) override
    {
        if (eventType == EVENTLOG_ERROR_TYPE)
            ++m_errors;
        return m_next->ReportEvent(source, eventType, eventId, category, text);
    }

private:
    std::shared_ptr<IEventLogSink> m_next;
    int& m_errors;
};

// The order of the members matters: m_presenter must be read before SetPresenter(this) takes
// effect, or Present would call itself.
TErrorMessageWatch::TErrorMessageWatch()
    : m_presenter(TDialog::Presenter()),
      m_previousPresenter(TDialog::SetPresenter(this)),
      m_previousSink(TWindowsEventLog::Sink())
{
    TWindowsEventLog::SetSink(std::make_shared<Sink>(m_previousSink, m_errors));
}

TErrorMessageWatch::~TErrorMessageWatch()
{
    TWindowsEventLog::SetSink(m_previousSink);
    TDialog::SetPresenter(m_previousPresenter);
}

TDialogAnswer TErrorMessageWatch::Present(const TDialogRequest& request)
{
    if (IsError(request))
        ++m_errors;
    return m_presenter.Present(request);
}
