#pragma once
// Runs a step on the first event-loop turn in which a top-level window of a given name is
// shown: a test answers a modal dialog the code under test opens. Header-only.

#include "support/ModalScript.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

/// A window not shown while the event loop waits a few seconds fails the test, and so does
/// one still modal a few seconds after its step ran; that one is made to go, so that no
/// test waits for a user.
inline void WhenShown(const char* name, std::function<void(QWidget&)> step)
{
    auto* poll = new QTimer;
    auto waiting = std::make_shared<LoopWaitClock>();
    QObject::connect(poll, &QTimer::timeout, [poll, name, step, waiting] {
        const qint64 waitedMs = waiting->Turn();
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->objectName() == QLatin1String(name) && window->isVisible()) {
                poll->stop();
                poll->deleteLater();
                QTimer::singleShot(ModalScript::AnswerLimitMs, window, [window] {
                    if (window->isVisible() && QApplication::activeModalWidget() == window)
                        RefuseModal(*window, "still open after its answer");
                });
                step(*window);
                return;
            }
        }
        if (waitedMs >= ModalScript::ShowLimitMs) {
            ADD_FAILURE() << "window \"" << name << "\" not shown within " << ModalScript::ShowLimitMs / 1000 << " s";
            poll->stop();
            poll->deleteLater();
        }
    });
    poll->start(10);
}
