// velmo_bench_window: the program's start with its main window, as velmo starts it, in the
// home the environment names; prints the milliseconds from the start of main until the
// window is first painted and every paint queued with it is done, then goes to the last
// booking as Ctrl+End does and prints the milliseconds until the list of open bookings has
// painted itself on its last row (-1 when it did not get there), then closes the window and
// ends as the program does. Run it with QT_QPA_PLATFORM=offscreen (or under Xvfb).

#include "framework/Qev.CommandLine.h"
#include "framework/Qev.Initialization.h"
#include "platform/clock/Clock.h"
#include "platform/db/DataSet.h"
#include "platform/rtl/Application.h"
#include "ui/core/MainDataHost.h"
#include "ui/core/ProgramStart.h"
#include "ui/main.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTableView>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

/// Waits, at most a minute, for the first paint of a widget that Painted accepts, then for
/// every paint queued with it; what main does after that must not be lost to QApplication::
/// quit, which closes the windows.
class PaintWait final : public QObject
{
public:
    explicit PaintWait(std::function<bool(QWidget&)> painted) : m_painted(std::move(painted))
    {
        qApp->installEventFilter(this);
    }
    ~PaintWait() override { qApp->removeEventFilter(this); }
    /// The milliseconds on Clock at that paint's end; -1 when none came.
    qint64 Milliseconds(const QElapsedTimer& clock)
    {
        m_clock = &clock;
        QTimer::singleShot(60000, &m_loop, &QEventLoop::quit);
        m_loop.exec();
        return m_milliseconds;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (event->type() == QEvent::Paint && !m_seen && m_clock && widget && m_painted(*widget)) {
            m_seen = true;
            QTimer::singleShot(0, this, [this] {
                m_milliseconds = m_clock->elapsed();
                m_loop.quit();
            });
        }
        return false;
    }

private:
    std::function<bool(QWidget&)> m_painted;
    QEventLoop m_loop;
    const QElapsedTimer* m_clock = nullptr;
    bool m_seen = false;
    qint64 m_milliseconds = -1;
};

/// Ctrl+End in the window, timed until the list has painted its viewport with the last
/// booking current; -1 when the list is hidden or stands elsewhere.
qint64 ToTheLastBooking(TMainForm& form, DataSet& bookings)
{
    auto* list = form.findChild<QTableView*>(QStringLiteral("dbg_offenenav"));
    QAction* last = form.Action(QStringLiteral("BuchungenLast"));
    if (!list || !list->isVisible() || !last || !last->isEnabled())
        return -1;
    QElapsedTimer clock;
    clock.start();
    PaintWait wait([list](QWidget& widget) { return &widget == list->viewport(); });
    last->trigger();
    const qint64 milliseconds = wait.Milliseconds(clock);
    const int lastRow = list->model()->rowCount() - 1;
    const QModelIndex lastName = list->model()->index(lastRow, bookings.FieldByName(QStringLiteral("EmpfaengerName")).Index());
    const bool onTheLast = bookings.CurrentRow() == bookings.RowCount() - 1 && bookings.CurrentRow() == lastRow
        && list->visualRect(lastName).intersects(list->viewport()->rect());
    return onTheLast ? milliseconds : -1;
}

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
            QWidget& window = *form;
            PaintWait firstPaint([&window](QWidget& widget) { return widget.window() == &window; });
            form->show();
            milliseconds = firstPaint.Milliseconds(clock);
            // What the window does once it is painted, before the user can press a key.
            QApplication::processEvents();
            toTheEnd = ToTheLastBooking(*form, host.Bookings());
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

