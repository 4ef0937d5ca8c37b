/*
 * Turns asynchronous signals into ordinary calls: OnSignal records the first number and writes
 * each one as a byte into a pipe, and a socket notifier in the application's thread runs ReadPipe,
 * which passes the bytes to the installed handler. Install may be called again: pipe and notifier
 * are reused while they exist, and the handler is replaced. A byte read while no handler is set is
 * held in g_unanswered until AnswerEarlierSignal hands it over.
 */
#include "platform/mainthread/TerminationSignals.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace {

constexpr int Signals[] = {SIGTERM, SIGHUP, SIGINT};

int g_pipe[2] = {-1, -1};
volatile std::sig_atomic_t g_received = 0;
// A signal read from the pipe while no handler was installed (main thread only).
int g_unanswered = 0;

TTerminationSignals::THandler& Handler()
{
    static TTerminationSignals::THandler handler;
    return handler;
}

void OnSignal(int number)
{
    // write may change errno, which would mislead the interrupted code if it is just about to
    // check it.
    const int savedErrno = errno;
    if (g_received == 0)
        g_received = number;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}

void ReadPipe()
{
    unsigned char bytes[16];
    ssize_t count = 0;
    while ((count = ::read(g_pipe[0], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < count; ++i) {
            // A copy, so a handler that calls Install does not destroy the function that is still
            // running.
            if (const TTerminationSignals::THandler handler = Handler())
                handler(bytes[i]);
            else if (g_unanswered == 0)
                g_unanswered = bytes[i];
        }
    }
}

/// A signal that came while nobody answered (early in the start) is answered by the first
/// handler, on the event loop.
void AnswerEarlierSignal()
{
    if (g_unanswered == 0 || !Handler() || !QCoreApplication::instance())
        return;
    const int signal = std::exchange(g_unanswered, 0);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [signal] {
            if (const TTerminationSignals::THandler handler = Handler())
                handler(signal);
        },
        Qt::QueuedConnection);
}

bool CreatePipe()
{
    if (g_pipe[0] >= 0)
        return true;
    // Non-blocking at both ends: ReadPipe leaves its loop once the pipe is empty, and OnSignal
    // cannot hang on a full one.
    return ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) == 0;
}

void CatchSignals()
{
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : Signals)
        ::sigaction(number, &action, nullptr);
}

void WatchPipe()
{
    static QPointer<QSocketNotifier> notifier;
    // The QPointer becomes null when the application deletes its child notifier, so a later
    // Install under a new application creates another.
    if (notifier || !QCoreApplication::instance())
        return;
    notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] { ReadPipe(); });
}

} // namespace

void TTerminationSignals::Install(THandler handler)
{
    Handler() = std::move(handler);
    if (!CreatePipe())
        return;
    // Only after the pipe exists, since OnSignal writes to it.
    CatchSignals();
    WatchPipe();
    AnswerEarlierSignal();
}

int TTerminationSignals::Received()
{
    return g_received;
}

void TTerminationSignals::ClearReceived()
{
    g_received = 0;
}
