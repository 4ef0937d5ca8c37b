// velmo_bench_window: the program's start with its main window, as velmo starts it, in the
// home the environment names; prints the milliseconds from the start of main until the
// window is first painted and every paint queued with it is done, then goes to the last
// booking (as Ctrl+End) and prints the milliseconds until the window has painted that, then
// closes the window and ends as the program does. Run it with QT_QPA_PLATFORM=offscreen
// (or under Xvfb).

#include "framework/Qev.CommandLine.h"
#include "framework/Qev.Initialization.h"
#include "platform/clock/Clock.h"
#include "platform/rtl/Application.h"
#include "ui/core/MainDataHost.h"
#include "ui/core/ProgramStart.h"
#include "ui/main.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>

#include <cstdio>

namespace {

/// Notes when a widget of the window is first painted and quits the loop once the paints
/// queued with it are done.
class FirstPaint final : public QObject
{
public:
    FirstPaint(QWidget& window, const QElapsedTimer& clock) : m_window(window), m_clock(clock) {}
    qint64 Milliseconds() const { return m_milliseconds; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (event->type() == QEvent::Paint && !m_seen && widget && widget->window() == &m_window) {
            m_seen = true;
            QTimer::singleShot(0, this, [this] {
                m_milliseconds = m_clock.elapsed();
                QApplication::quit();
            });
        }
        return false;
    }

private:
    QWidget& m_window;
    const QElapsedTimer& m_clock;
    bool m_seen = false;
    qint64 m_milliseconds = -1;
};

QStringList Arguments(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

} // namespace

int main(int argc, char* argv[])
{
    QElapsedTimer clock;
    clock.start();
    Clock::ReadLocalTimeZoneOnce();
    SetCommandLine(Arguments(argc, argv));
    QApplication app(argc, argv);
    SetCommandLine(app.arguments());
    InitializeFramework();
    InitializeMain();
    qint64 milliseconds = -1;
    qint64 toTheEnd = -1;
    {
        TMainWindowServices services;
        TMainDataHost host(services);
        auto form = TQEVForm::Create<TMainForm>(host, services);
        if (!Application().Terminated() && host.Connected()) {
            FirstPaint watch(*form, clock);
            app.installEventFilter(&watch);
            form->show();
            QApplication::exec();
            milliseconds = watch.Milliseconds();
            if (host.Bookings().Active() && !host.Bookings().IsEmpty()) {
                clock.restart();
                // What Ctrl+End does once the form's booking is stored: the grid follows the
                // cursor, and the events it posts (its paint among them) are done.
                host.Bookings().Last();
                QApplication::sendPostedEvents();
                QApplication::processEvents();
                toTheEnd = clock.elapsed();
            }
            app.removeEventFilter(&watch);
            form->close();
        }
        form.reset();
        if (host.Connected())
            host.DisconnectDatabase();
    }
    FinalizeMain();
    FinalizeFramework();
    if (milliseconds < 0) {
        std::fprintf(stderr, "velmo_bench_window: the window was not shown\n");
        return 1;
    }
    std::printf("%lld %lld\n", static_cast<long long>(milliseconds), static_cast<long long>(toTheEnd));
    return 0;
}
