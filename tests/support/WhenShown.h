#pragma once
// Runs a step on the first event-loop turn in which a top-level window of a given name is
// shown: a test answers a modal dialog the code under test opens. Header-only.

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

inline void WhenShown(const char* name, std::function<void(QWidget&)> step)
{
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, name, step] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->objectName() == QLatin1String(name) && window->isVisible()) {
                poll->stop();
                poll->deleteLater();
                step(*window);
                return;
            }
        }
    });
    poll->start(10);
}
