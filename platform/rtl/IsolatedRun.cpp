/*
 * Forks a child that runs the work into a byte array and writes the whole array to a pipe. The
 * parent gathers the pipe's bytes until end of file, the deadline or the size cap, then reaps the
 * child and turns its wait status into an outcome. The writer and reader are the two ends of one
 * answer: raw eight-byte values and length-prefixed bytes with no type marks, so both sides must
 * make matching calls in the same order.
 */
#include "platform/rtl/IsolatedRun.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using SteadyClock = std::chrono::steady_clock;

// A pipe may take only part of the bytes at once, so the rest is offered again. A failed write
// ends the child with code 2, which the parent reports as Failed.
void WriteAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            _exit(2);
        data += written;
        left -= written;
    }
}

// The data size the process has now, from /proc/self/statm (its sixth field, in pages);
// read with plain system calls, as nothing else is safe in the child.
rlim_t CurrentDataSize()
{
    char text[256] = {};
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    const ssize_t got = fd < 0 ? -1 : ::read(fd, text, sizeof text - 1);
    if (fd >= 0)
        ::close(fd);
    rlim_t pages = 0;
    int field = 0;
    // Each blank ends a field, so digits count only after five blanks: "9 8 7 6 5 432 0" gives
    // 432, and the sixth blank ends the loop. A failed open or read leaves got at -1 and the
    // result at 0.
    for (ssize_t i = 0; i < got && field < 6; ++i) {
        if (text[i] == ' ')
            ++field;
        else if (field == 5 && text[i] >= '0' && text[i] <= '9')
            pages = pages * 10 + rlim_t(text[i] - '0');
    }
    return pages * rlim_t(::sysconf(_SC_PAGESIZE));
}

// Leaves only through _exit or a signal, so the child never runs on into the parent's half of
// RunIsolated.
[[noreturn]] void RunChild(int fd, const std::function<void(QByteArray&)>& work, quint64 allowed)
{
    // A parser that runs wild on memory fails in the child instead of draining the machine.
    const rlimit memory{CurrentDataSize() + allowed, CurrentDataSize() + allowed};
    ::setrlimit(RLIMIT_DATA, &memory);
    // The parent's handlers (crash report, logout) must not act for the child: a fault
    // here ends the child, which is what the parent watches for.
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTERM, SIGINT, SIGHUP, SIGPIPE})
        sigaction(signal, &standard, nullptr);
    // An exception must not unwind into the stack frames copied from the parent; exit code 3 makes
    // it Failed there.
    try {
        QByteArray output;
        work(output);
        WriteAll(fd, output);
    } catch (...) {
        _exit(3);
    }
    // Neither the parent's exit handlers nor its buffered output belong to the child.
    _exit(0);
}

/// The child's wait status; at the deadline the child is killed first.
int Reap(pid_t child, SteadyClock::time_point deadline, bool& killed)
{
    int status = 0;
    for (;;) {
        // Asked before the clock is looked at, so a child that has already ended is collected with
        // its own status even when the deadline has passed.
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child)
            return status;
        if (done < 0 && errno != EINTR)
            return -1;
        if (SteadyClock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(child, SIGKILL);
    killed = true;
    // SIGKILL takes effect on its own time; the blocking wait collects the child so that no zombie
    // stays behind.
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return status;
}

} // namespace

TIsolatedResult RunIsolated(const std::function<void(QByteArray& output)>& work, std::chrono::milliseconds limit,
                            quint64 memory)
{
    // Taken before the fork, so that one limit covers starting, reading and reaping together.
    const SteadyClock::time_point deadline = SteadyClock::now() + limit;
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return {};
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipe[0]);
        ::close(pipe[1]);
        return {};
    }
    if (child == 0) {
        ::close(pipe[0]);
        RunChild(pipe[1], work, memory);
    }
    ::close(pipe[1]);

    // The parent's write end had to be closed first: while it is open, read would never report the
    // end of the output.
    TIsolatedResult result;
    bool killed = false;
    bool overflow = false;
    pollfd readable{pipe[0], POLLIN, 0};
    char buffer[65536];
    for (;;) {
        // Rounded up, so that 0.4 ms left still waits 1 ms instead of becoming 0 and ending the
        // loop early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
        if (left.count() <= 0)
            break;
        const int ready = ::poll(&readable, 1, int(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        const ssize_t got = ::read(pipe[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        // Checked before appending, so Output never grows past the cap; exactly the cap is still
        // accepted.
        if (result.Output.size() + got > kMaxIsolatedOutput) {
            overflow = true;
            break;
        }
        result.Output.append(buffer, got);
    }
    ::close(pipe[0]);
    // Too much output moves the deadline to now, so that Reap does not sit out the rest of the
    // limit.
    const int status = Reap(child, overflow ? SteadyClock::now() : deadline, killed);
    // Only a kill at the deadline counts as TimedOut. A child killed for overflow falls through to
    // Failed, as do a nonzero exit code and a status of -1.
    if (killed && !overflow)
        result.Outcome = TIsolatedOutcome::TimedOut;
    else if (!killed && status != -1 && WIFSIGNALED(status))
        result.Outcome = TIsolatedOutcome::Crashed;
    else if (!killed && status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        result.Outcome = TIsolatedOutcome::Finished;
    else
        result.Outcome = TIsolatedOutcome::Failed;
    // A child stopped in the middle of writing leaves part of its answer here, which the caller
    // must not get.
    if (result.Outcome != TIsolatedOutcome::Finished)
        result.Output.clear();
    return result;
}

QString TIsolatedResult::FailureText(std::chrono::milliseconds limit) const
{
    switch (Outcome) {
    case TIsolatedOutcome::Finished:
        return {};
    case TIsolatedOutcome::Crashed:
        return QStringLiteral("das Lesen ist abgestürzt");
    case TIsolatedOutcome::TimedOut:
        // The cast drops fractions: a limit of 2500 ms is reported as 2 seconds.
        return QStringLiteral("das Lesen dauerte länger als %1 Sekunden")
            .arg(std::chrono::duration_cast<std::chrono::seconds>(limit).count());
    case TIsolatedOutcome::Failed:
        break;
    }
    return QStringLiteral("das Lesen ist fehlgeschlagen");
}

void TIsolatedWriter::Number(qint64 value)
{
    m_output.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void TIsolatedWriter::Real(double value)
{
    m_output.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// The length goes first, as nothing else marks the end: three bytes of data take 8 + 3 = 11 in the
// output.
void TIsolatedWriter::Bytes(const char* data, qint64 size)
{
    Number(size);
    m_output.append(data, size);
}

void TIsolatedWriter::Text(const char* text)
{
    Bytes(text, text ? qint64(std::strlen(text)) : 0);
}

// Both bounds are inclusive. The eight bytes count as read even when the value is refused.
qint64 TIsolatedReader::Number(qint64 lowest, qint64 highest)
{
    qint64 value = 0;
    Take(&value, sizeof value);
    if (value < lowest || value > highest)
        throw EIsolatedAnswer(QStringLiteral("value %1 out of range").arg(value));
    return value;
}

double TIsolatedReader::Real()
{
    double value = 0;
    Take(&value, sizeof value);
    return value;
}

QByteArray TIsolatedReader::Bytes()
{
    const qint64 size = Number(0, m_answer.size() - m_pos);
    const QByteArray bytes = m_answer.mid(m_pos, size);
    m_pos += size;
    return bytes;
}

void TIsolatedReader::ExpectEnd() const
{
    if (m_pos != m_answer.size())
        throw EIsolatedAnswer(QStringLiteral("%1 bytes left over").arg(m_answer.size() - m_pos));
}

// Copies instead of casting a pointer, since a value may start at an odd offset such as 11. The
// position moves only after the length check has passed.
void TIsolatedReader::Take(void* target, qsizetype size)
{
    if (m_answer.size() - m_pos < size)
        throw EIsolatedAnswer(QStringLiteral("answer ends early"));
    std::memcpy(target, m_answer.constData() + m_pos, size_t(size));
    m_pos += size;
}
