#pragma once
// Answers the modal windows a test's code under test opens, in order. Header-only.

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <string>

/// The time an event loop has spent waiting for something, told by a timer's turns: each turn
/// adds its gap to the one before, at most a tenth of a second, so that time in which the loop
/// did not run (the test's own work) hardly counts, and a busy machine does not stretch it.
class LoopWaitClock
{
public:
    qint64 Turn()
    {
        if (m_sinceTurn.isValid())
            m_waitedMs += std::min<qint64>(m_sinceTurn.restart(), 100);
        else
            m_sinceTurn.start();
        return m_waitedMs;
    }
    void Reset() { m_waitedMs = 0; }

private:
    QElapsedTimer m_sinceTurn;
    qint64 m_waitedMs = 0;
};

/// Fails the test naming the modal window and why, and makes it go: closed, or when it
/// refuses to close (a confirmation, a message box without a cancel button) rejected or
/// hidden all the same.
inline void RefuseModal(QWidget& modal, const char* why)
{
    ADD_FAILURE() << why << ": modal window \"" << modal.windowTitle().toStdString() << '"';
    modal.close();
    if (!modal.isVisible())
        return;
    if (auto* dialog = qobject_cast<QDialog*>(&modal))
        dialog->done(QDialog::Rejected);
    else
        modal.hide();
}

/// Answers the modal widgets that open while an exec() runs, in order: each step gets the
/// next one. A modal widget no step is left for fails the test and is closed, and so does
/// one still open a few seconds after its step ran, so that no test waits for a user;
/// steps left over fail the test too. A step's modal widget that does not come while the
/// event loop waits a few seconds fails the test at once with the title it was expected
/// under, so that a test waiting for a window that never opens names it before CTest's
/// time limit ends it.
class ModalScript
{
public:
    static constexpr int AnswerLimitMs = 5000;
    static constexpr int ShowLimitMs = 5000;

    ModalScript()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start(PollMs);
    }
    ~ModalScript()
    {
        if (!m_steps.empty())
            ADD_FAILURE() << m_steps.size() << " modal window(s) never shown, the next one "
                          << m_steps.front().name;
    }
    ModalScript(const ModalScript&) = delete;
    ModalScript& operator=(const ModalScript&) = delete;

    void Then(std::function<void(QWidget&)> step) { Then({}, std::move(step)); }
    /// A step for the modal window expected under Title, which names it when it never comes.
    void Then(const std::string& title, std::function<void(QWidget&)> step)
    {
        ++m_count;
        m_steps.push_back({title.empty() ? "of step " + std::to_string(m_count) : '"' + title + '"', std::move(step)});
        m_waiting.Reset();
    }

private:
    static constexpr int PollMs = 10;

    struct Step
    {
        std::string name;
        std::function<void(QWidget&)> answer;
    };

    void Poll()
    {
        const qint64 waitedMs = m_waiting.Turn();
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
            if (!m_steps.empty() && waitedMs >= ShowLimitMs)
                GiveUpTheNextStep();
            return;
        }
        m_waiting.Reset();
        if (modal == m_answered) {
            if (m_closeBy.hasExpired())
                RefuseModal(*modal, "still open after its answer");
            return;
        }
        m_answered = modal;
        m_closeBy.setRemainingTime(AnswerLimitMs);
        if (m_steps.empty()) {
            RefuseModal(*modal, "unexpected");
            return;
        }
        const Step step = std::move(m_steps.front());
        m_steps.pop_front();
        step.answer(*modal);
    }
    void GiveUpTheNextStep()
    {
        ADD_FAILURE() << "modal window " << m_steps.front().name << " not shown within " << ShowLimitMs / 1000 << " s";
        m_steps.pop_front();
        m_waiting.Reset();
    }

    QTimer m_timer;
    std::deque<Step> m_steps;
    int m_count = 0;
    LoopWaitClock m_waiting;
    QPointer<QWidget> m_answered;
    QDeadlineTimer m_closeBy;
};

/// For a test that runs a modal window's loop itself and closes it from a timer: when the
/// window is still modal after a few seconds, the test fails and the window is made to go.
inline void RefuseWhenStillOpen(QWidget& modal)
{
    QTimer::singleShot(ModalScript::AnswerLimitMs, &modal, [&modal] {
        if (QApplication::activeModalWidget() == &modal)
            RefuseModal(modal, "still open after its script");
    });
}
