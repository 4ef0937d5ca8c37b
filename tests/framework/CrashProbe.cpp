// A program that installs the crash reporter as main() does and then crashes as its first
// argument says; the crash report tests run it as a child and read its report. A second
// argument "report-window" lets the crash start the report window without a GUI, and
// "symbolize" has the report symbolized as a run without a window does; otherwise the
// report stays raw. "sent" has a child process of its own send it SIGSEGV; the child
// writes its process id to standard output first.
// "/CRASHREPORT <report> [--symbolize-only]" is the report window's start: it symbolizes
// the report and, started by a crash, writes the file CRASH_PROBE_MARKER names.

#include "framework/Qev.EurekaLog.h"
#include "platform/crash/CrashHandler.h"
#include "platform/crash/CrashSymbolizer.h"
#include "platform/rtl/Application.h"
#include "platform/thread/Thread.h"

#include <QFile>
#include <QStringList>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>

#include <unistd.h>

namespace {

// The faults below are the probe's purpose; the sanitised build must let them happen.
#define PROBE_FAULT [[gnu::noinline, gnu::no_sanitize("undefined", "address")]]

PROBE_FAULT void CrashProbeNullWrite()
{
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

PROBE_FAULT int CrashProbeDivide(int divisor)
{
    // Both volatile: the compiler would answer 1 / x without dividing.
    volatile int dividend = 1;
    volatile int zero = divisor;
    return dividend / zero;
}

/// Deeper than any stack; the bound only keeps the compiler from calling it endless.
PROBE_FAULT int CrashProbeRecurse(int depth)
{
    volatile char frame[256];
    frame[0] = char(depth);
    if (depth > 1000000000)
        return 0;
    return CrashProbeRecurse(depth + 1) + frame[0];
}

[[gnu::noinline]] void CrashProbeThrow()
{
    throw std::runtime_error("probe");
}

[[gnu::noinline]] void CrashProbeLeaveNoexcept() noexcept
{
    CrashProbeThrow();
}

/// The report window's part the tests can see.
int ShowReport(const QString& report, bool symbolizeOnly)
{
    if (!symbolizeOnly) {
        QFile marker(qEnvironmentVariable("CRASH_PROBE_MARKER"));
        if (marker.open(QIODevice::WriteOnly))
            marker.write(report.toUtf8());
    }
    return CrashSymbolizer::SymbolizeFile(report) ? 0 : 1;
}

/// The crash comes from outside: a child names itself and sends its parent SIGSEGV.
void CrashProbeSentSignal()
{
    const pid_t parent = ::getpid();
    if (::fork() == 0) {
        const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
        ::write(STDOUT_FILENO, pid.constData(), size_t(pid.size()));
        // Only to the parent that forked it, never to whatever adopted an orphan.
        if (::getppid() == parent)
            ::kill(parent, SIGSEGV);
        ::_exit(0);
    }
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}

class TCrashingThread : public TThread
{
protected:
    void Execute() override { CrashProbeNullWrite(); }
};

} // namespace

int main(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    SetCommandLine(arguments);
    TEurekaUtils::ConfigureOptions();
    const char* what = argc > 1 ? argv[1] : "";
    if (std::strcmp(what, "/CRASHREPORT") == 0)
        return ShowReport(ParamStr(2), ParamStr(3) == QStringLiteral("--symbolize-only"));
    CrashHandler::SetReportWindowAllowed(argc > 2 && std::strcmp(argv[2], "report-window") == 0);
    CrashHandler::SetSymbolizerAllowed(argc > 2 && std::strcmp(argv[2], "symbolize") == 0);
    if (std::strcmp(what, "segv") == 0)
        CrashProbeNullWrite();
    else if (std::strcmp(what, "abort") == 0)
        std::abort();
    else if (std::strcmp(what, "terminate") == 0)
        CrashProbeLeaveNoexcept();
    else if (std::strcmp(what, "fpe") == 0)
        return CrashProbeDivide(0);
    else if (std::strcmp(what, "overflow") == 0)
        return CrashProbeRecurse(0);
    else if (std::strcmp(what, "sent") == 0)
        CrashProbeSentSignal();
    else if (std::strcmp(what, "thread-segv") == 0) {
        auto thread = std::make_shared<TCrashingThread>();
        thread->Start();
        // The thread's crash ends the process.
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    return 0;
}
