#pragma once
// Answers the dialog service from a script, so that no test opens a window or waits for a
// user. Each step names the kind of dialog and a fragment its title or text must contain,
// and gives the answer; steps match in any order, each once. Every request is recorded.
// A request no step matches fails the test with its title and text and gets the caller's
// default; steps left over when the presenter goes fail the test too. It installs itself
// for its lifetime. Header-only: only test programs that link the framework include it.
//
//     ScriptedDialogPresenter dialogs;
//     dialogs.Expect(TDialogKind::MessageDialog, "überschreiben", mrYes);
//     ... code that asks ...
//     EXPECT_EQ(dialogs.Requests().size(), 1u);

#include "framework/Qev.UI.Dialogs.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

class ScriptedDialogPresenter final : public IDialogPresenter
{
public:
    struct Step
    {
        TDialogKind Kind;
        QString Fragment;
        TDialogAnswer Answer;
        bool Used = false;
    };

    ScriptedDialogPresenter() = default;

    ~ScriptedDialogPresenter() override
    {
        for (const Step& step : m_steps)
            if (!step.Used)
                ADD_FAILURE() << "dialog step never asked for: \"" << step.Fragment.toStdString() << '"';
    }

    ScriptedDialogPresenter(const ScriptedDialogPresenter&) = delete;
    ScriptedDialogPresenter& operator=(const ScriptedDialogPresenter&) = delete;

    ScriptedDialogPresenter& Expect(TDialogKind kind, const QString& fragment, const TDialogAnswer& answer)
    {
        std::lock_guard lock(m_mutex);
        m_steps.push_back({kind, fragment, answer});
        return *this;
    }

    ScriptedDialogPresenter& Expect(TDialogKind kind, const QString& fragment, int modalResult)
    {
        TDialogAnswer answer;
        answer.ModalResult = modalResult;
        return Expect(kind, fragment, answer);
    }

    TDialogAnswer Present(const TDialogRequest& request) override
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
        for (Step& step : m_steps) {
            if (!step.Used && step.Kind == request.Kind
                && (request.Title.contains(step.Fragment) || request.Text.contains(step.Fragment))) {
                step.Used = true;
                return step.Answer;
            }
        }
        ADD_FAILURE() << "unexpected dialog: title \"" << request.Title.toStdString() << "\", text \""
                      << request.Text.toStdString() << '"';
        return DefaultAnswer(request);
    }

    std::vector<TDialogRequest> Requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Step> m_steps;
    std::vector<TDialogRequest> m_requests;
    TDialogPresenterGuard m_guard{*this};
};
