#pragma once
// Answers the modal windows a test's code under test opens, in order. Header-only.

#include <QApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <deque>
#include <functional>

/// Answers the modal widgets that open while an exec() runs, in order: each step gets the
/// next one. A modal widget no step is left for fails the test and is closed, and so does
/// one still open a few seconds after its step ran, so that no test waits for a user;
/// steps left over fail the test too.
class ModalScript
{
public:
    ModalScript()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start(10);
    }
    ~ModalScript()
    {
        if (!m_steps.empty())
            ADD_FAILURE() << m_steps.size() << " modal window(s) never shown";
    }
    ModalScript(const ModalScript&) = delete;
    ModalScript& operator=(const ModalScript&) = delete;

    void Then(std::function<void(QWidget&)> step) { m_steps.push_back(std::move(step)); }

private:
    static constexpr int AnswerLimitMs = 5000;

    void Poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (modal == m_answered) {
            if (m_closeBy.hasExpired())
                Refuse(*modal, "still open after its answer");
            return;
        }
        m_answered = modal;
        m_closeBy.setRemainingTime(AnswerLimitMs);
        if (m_steps.empty()) {
            Refuse(*modal, "unexpected");
            return;
        }
        const auto step = std::move(m_steps.front());
        m_steps.pop_front();
        step(*modal);
    }
    static void Refuse(QWidget& modal, const char* why)
    {
        ADD_FAILURE() << why << ": modal window \"" << modal.windowTitle().toStdString() << '"';
        modal.close();
    }

    QTimer m_timer;
    std::deque<std::function<void(QWidget&)>> m_steps;
    QPointer<QWidget> m_answered;
    QDeadlineTimer m_closeBy;
};
