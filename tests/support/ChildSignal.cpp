/*
 * Checks that a child is still running before kill() is called, once through QProcess and once
 * through waitid(). Both overloads end in Send, and each refusal becomes an assertion failure with
 * the step and the reason.
 */
#include "support/ChildSignal.h"

#include <QProcess>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/wait.h>

namespace {

::testing::AssertionResult Refused(const char* step, int signal, const std::string& why)
{
    return ::testing::AssertionFailure() << "signal " << signal << " at step \"" << step << "\" not sent: " << why;
}

::testing::AssertionResult Send(pid_t child, int signal, const char* step)
{
    if (::kill(child, signal) != 0)
        return Refused(step, signal, std::string("kill failed: ") + std::strerror(errno));
    return ::testing::AssertionSuccess();
}

} // namespace

::testing::AssertionResult SignalChild(const QProcess& child, int signal, const char* step)
{
    // Qt reaps an ended child only while its events run, so an id still given is still ours.
    const qint64 id = child.processId();
    if (id <= 0 || child.state() != QProcess::Running)
        return Refused(step, signal, "the child process has ended or never started");
    return Send(pid_t(id), signal, step);
}

::testing::AssertionResult SignalChild(pid_t child, int signal, const char* step)
{
    if (child <= 0)
        return Refused(step, signal, "no child process id (" + std::to_string(child) + ")");
    // With WNOHANG a running child also gives 0, and si_pid, zeroed beforehand, then stays 0.
    // WNOWAIT leaves an ended child unreaped, so the caller's own wait still gets its status.
    siginfo_t info{};
    if (::waitid(P_PID, id_t(child), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return Refused(step, signal, std::string("not a child of this process: ") + std::strerror(errno));
    if (info.si_pid != 0)
        return Refused(step, signal, "the child process has ended");
    return Send(child, signal, step);
}
