/*
 * Writes a raw text report when a fatal signal hits the process, and one of the same layout for an
 * exception handed over in normal running. Install fills the globals and then hooks the signals;
 * HandleFatalSignal later reads those globals, takes the recorded report or writes one, starts a
 * helper process on it, names it on standard error and lets the signal's default action end the
 * process. Code on the signal's path builds text in fixed buffers and writes it with write(),
 * because a heap or stdio lock may be held by the very code that was interrupted.
 */
#include "platform/crash/CrashHandler.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

extern char** environ;

namespace {

// Each signal here also has a row in kSignalTexts; one without a row would be reported just as
// "signal" / "Signal".
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// The handler's buffers, some a little over 4 KiB, and the stack walk all live on this stack, so
// weigh larger buffers there against this size.
constexpr std::size_t kAlternateStackSize = 64 * 1024;
constexpr int kMaxFrames = 64;
constexpr std::size_t kPathSize = 4096;

struct SignalText
{
    int number;
    const char* name;
    const char* description;
};

constexpr SignalText kSignalTexts[] = {
    {SIGSEGV, "SIGSEGV", "Segmentation fault"},
    {SIGBUS, "SIGBUS", "Bus error"},
    {SIGILL, "SIGILL", "Illegal instruction"},
    {SIGFPE, "SIGFPE", "Floating point exception"},
    {SIGABRT, "SIGABRT", "Aborted"},
};

// Prepared at installation; the handler only reads them.
std::string g_header;
std::string g_module;
char g_folder[kPathSize] = {};
char g_program[kPathSize] = {};
// The 64 extra bytes are for the file name: a slash, "Velmo-", 15 characters of time, "-", a pid
// of 7 digits, "-99" and ".txt" make 37.
char g_reportPath[kPathSize + 64] = {};
// A writable copy of the report's path, since the argument list of execve takes char* and the path
// arrives as const.
char g_windowReport[kPathSize + 64] = {};
timespec g_start = {};
std::atomic<bool> g_installed{false};
std::atomic<bool> g_windowAllowed{false};
std::atomic<bool> g_symbolizerAllowed{false};
/// The terminate handler's report, which the signal after it takes.
char g_recordedReport[kPathSize + 64] = {};
// Stored after the path has been copied, so a handler that reads true finds the whole path in
// g_recordedReport.
std::atomic<bool> g_recorded{false};
/// The thread that writes the report; 0 while none does.
std::atomic<pid_t> g_reportingThread{0};
// An atomic built on a lock could hang the handler if the signal interrupted the lock's holder.
static_assert(std::atomic<pid_t>::is_always_lock_free);

/// Appends to a fixed buffer; what does not fit is cut.
class TFixedText
{
public:
    // The size must be at least 1, because the ending null is written at once.
    TFixedText(char* buffer, std::size_t size) : m_buffer(buffer), m_size(size) { m_buffer[0] = '\0'; }

    TFixedText& Text(const char* text)
    {
        // One byte stays free for the null, so a buffer of 8 takes 7 characters and the text is
        // ended even when it is cut.
        while (*text != '\0' && m_length + 1 < m_size)
            m_buffer[m_length++] = *text++;
        m_buffer[m_length] = '\0';
        return *this;
    }
    // Digits come out lowest first and are then reversed; 7 with minDigits 2 gives "07", and 0
    // still gives one digit. The arrays hold 23 digits and the null: enough for the 20 decimal
    // digits of the largest 64-bit value, but not for base 2 or a minDigits above 23.
    TFixedText& Number(unsigned long long value, unsigned base = 10, int minDigits = 1)
    {
        char digits[24];
        int count = 0;
        do {
            digits[count++] = "0123456789abcdef"[value % base];
            value /= base;
        } while (value != 0 || count < minDigits);
        char reversed[24];
        for (int i = 0; i < count; ++i)
            reversed[i] = digits[count - 1 - i];
        reversed[count] = '\0';
        return Text(reversed);
    }
    TFixedText& Hex(std::uintptr_t value) { return Text("0x").Number(value, 16); }
    const char* Data() const { return m_buffer; }
    std::size_t Length() const { return m_length; }

private:
    char* m_buffer;
    std::size_t m_size;
    std::size_t m_length = 0;
};

// write() may take only part of the data, so the loop goes on with the rest. An interrupted call
// is repeated; another error, such as a full disk, ends the loop silently and leaves a shorter
// report.
void WriteAll(int fd, const char* data, std::size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        length -= std::size_t(written);
    }
}

void WriteText(int fd, const TFixedText& text)
{
    WriteAll(fd, text.Data(), text.Length());
}

struct TCivilTime
{
    long long year;
    unsigned month, day, hour, minute, second;
};

/// UTC from seconds since the epoch, without the C library's time zone machinery.
TCivilTime CivilTime(long long seconds)
{
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    // Division rounds towards zero, so times before 1970 need a step back: -1 gives day 0 and rest
    // -1, which becomes day -1 and 86399, that is 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Days are now counted from 1 March of year 0. With years starting in March, the leap day is
    // the last day of its year and needs no special case. 146097 is the number of days in 400
    // years.
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = unsigned(days - era * 146097);
    // Takes out the leap days before dividing: day 1460 is the 29 February that ends the fourth
    // year, and (1460 - 1) / 365 gives 3, not 4.
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // The month counts from March as 0. Day 31 of the year gives 157 / 153 = 1, April, and the
    // next line gives 31 - 31 + 1 = 1.
    const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const unsigned month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    // January and February belong to the year that began the March before, hence the 1. Traced for
    // second 0: era 4, yearOfEra 369, dayOfYear 306, monthIndex 10, so 1 January of 369 + 1600 + 1
    // = 1970.
    const long long year = (long long)yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day, unsigned(rest / 3600), unsigned(rest % 3600 / 60), unsigned(rest % 60)};
}

/// The second report of a process within the same second gets "-2" before ".txt", and so on.
void AppendFileName(TFixedText& text, long long seconds, long pid, unsigned attempt = 1)
{
    const TCivilTime time = CivilTime(seconds);
    text.Text("Velmo-")
        .Number(time.year, 10, 4).Number(time.month, 10, 2).Number(time.day, 10, 2)
        .Text("-")
        .Number(time.hour, 10, 2).Number(time.minute, 10, 2).Number(time.second, 10, 2)
        .Text("-").Number(pid);
    // The first attempt has no suffix, so its name equals what ReportFileName gives for the same
    // second and pid.
    if (attempt > 1)
        text.Text("-").Number(attempt);
    text.Text(".txt");
}

void AppendDate(TFixedText& text, long long seconds)
{
    const TCivilTime time = CivilTime(seconds);
    text.Number(time.year, 10, 4).Text("-").Number(time.month, 10, 2).Text("-").Number(time.day, 10, 2)
        .Text(" ").Number(time.hour, 10, 2).Text(":").Number(time.minute, 10, 2).Text(":")
        .Number(time.second, 10, 2).Text(" UTC");
}

const SignalText* FindSignalText(int number)
{
    for (const SignalText& text : kSignalTexts)
        if (text.number == number)
            return &text;
    return nullptr;
}

// Reads the program counter the kernel saved for the interrupted code. It is the exact
// instruction, not a return address. Without a context, or on another processor, the result is 0
// and the report shows "0x0".
std::uintptr_t InstructionPointer(const void* context)
{
    if (context == nullptr)
        return 0;
    const auto* machine = &static_cast<const ucontext_t*>(context)->uc_mcontext;
#if defined(__x86_64__)
    return std::uintptr_t(machine->gregs[REG_RIP]);
#elif defined(__aarch64__)
    return std::uintptr_t(machine->pc);
#else
    (void)machine;
    return 0;
#endif
}

bool StartsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

/// The start of a small file such as those in /proc, ended by a null; its length, 0 when
/// it could not be read.
ssize_t ReadStart(const char* path, char* buffer, std::size_t size)
{
    const int source = ::open(path, O_RDONLY | O_CLOEXEC);
    // The buffer is untouched on this path, so callers must test for 0 before they look at it.
    if (source < 0)
        return 0;
    // A single read, with one byte kept for the null; what lies beyond the buffer is left out.
    const ssize_t length = ::read(source, buffer, size - 1);
    ::close(source);
    buffer[length > 0 ? length : 0] = '\0';
    return length > 0 ? length : 0;
}

/// The lines "MemTotal:" and "MemAvailable:" of /proc/meminfo.
void CopyMemoryLines(int fd)
{
    char buffer[4096];
    if (ReadStart("/proc/meminfo", buffer, sizeof(buffer)) == 0)
        return;
    for (char* line = buffer; *line != '\0';) {
        char* end = line;
        while (*end != '\0' && *end != '\n')
            ++end;
        if (StartsWith(line, "MemTotal:") || StartsWith(line, "MemAvailable:")) {
            WriteAll(fd, line, std::size_t(end - line));
            WriteAll(fd, "\n", 1);
        }
        // Steps over the line break. A last line without one leads to the null, which ends the
        // loop.
        line = *end == '\n' ? end + 1 : end;
    }
}

void CopyFile(int fd, const char* path)
{
    const int source = ::open(path, O_RDONLY | O_CLOEXEC);
    if (source < 0)
        return;
    char buffer[4096];
    ssize_t length = 0;
    // After an interrupted read the length is -1: the loop goes on, but nothing is written. The
    // file passes through in pieces, so its size does not matter.
    while ((length = ::read(source, buffer, sizeof(buffer))) > 0 || (length < 0 && errno == EINTR))
        if (length > 0)
            WriteAll(fd, buffer, std::size_t(length));
    ::close(source);
}

// CrashSymbolizer.cpp reads these lines back: it looks for this exact heading, then for lines that
// start with "#" and have the address as their second word, as in "#0 0x1f".
void WriteFrames(int fd, void* const* frames, int count)
{
    WriteAll(fd, "Call Stack :\n", 13);
    char line[64];
    for (int i = 0; i < count; ++i) {
        TFixedText text(line, sizeof(line));
        text.Text("#").Number(unsigned(i)).Text(" ").Hex(std::uintptr_t(frames[i])).Text("\n");
        WriteText(fd, text);
    }
}

/// The raw frames, starting at the interrupted instruction: the handler's own frames and
/// the kernel's signal trampoline are left out.
void WriteSignalFrames(int fd, const void* context)
{
    void* frames[kMaxFrames];
    const int count = ::backtrace(frames, kMaxFrames);
    const std::uintptr_t interrupted = InstructionPointer(context);
    // Stays 0 when the interrupted address is not among the frames; the whole list is then
    // written, the handler's own frames included. With the handler, the trampoline and then the
    // interrupted address, first becomes 2 and that frame is written as #0.
    int first = 0;
    for (int i = 0; i < count; ++i)
        if (std::uintptr_t(frames[i]) == interrupted) {
            first = i;
            break;
        }
    WriteFrames(fd, frames + first, count - first);
}

/// The whole seconds of the first number in /proc/uptime.
void WriteSystemUpTime(int fd)
{
    char buffer[64];
    const ssize_t length = ReadStart("/proc/uptime", buffer, sizeof(buffer));
    if (length == 0)
        return;
    // Stops at the decimal point: "12345.67 ..." gives 5 digits and writes "12345 s".
    ssize_t digits = 0;
    while (digits < length && buffer[digits] >= '0' && buffer[digits] <= '9')
        ++digits;
    WriteAll(fd, "System Up Time : ", 17);
    WriteAll(fd, buffer, std::size_t(digits));
    WriteAll(fd, " s\n", 3);
}

/// Date and module, the first lines of the exception.
void WriteExceptionDate(int fd, const timespec& now)
{
    char buffer[128];
    TFixedText text(buffer, sizeof(buffer));
    text.Text("Exception Date : ");
    AppendDate(text, now.tv_sec);
    text.Text("\n");
    WriteText(fd, text);
    WriteAll(fd, g_module.data(), g_module.size());
}

/// Thread, up times and memory.
void WriteProcessLines(int fd)
{
    char buffer[128];
    TFixedText text(buffer, sizeof(buffer));
    // The up time is the distance from g_start, which Install took from the same monotonic clock,
    // so setting the system's time does not distort it.
    timespec monotonic = {};
    ::clock_gettime(CLOCK_MONOTONIC, &monotonic);
    text.Text("Thread ID : ").Number(unsigned(::syscall(SYS_gettid)))
        .Text("\nUp Time : ").Number((unsigned long long)(monotonic.tv_sec - g_start.tv_sec)).Text(" s\n");
    WriteText(fd, text);
    WriteSystemUpTime(fd);
    CopyMemoryLines(fd);
}

/// kill(), sigqueue() and tgkill() (abort() among them) name their sender instead of a
/// fault address; other codes below 1 name neither.
bool SentByProcess(int code)
{
    return code == SI_USER || code == SI_QUEUE || code == SI_TKILL;
}

/// ", address 0x..." of a fault, or ", sent by process N (user U)" of a sent signal.
void AppendSignalOrigin(TFixedText& text, const siginfo_t* info)
{
    // The sender's pid and the fault address share storage in siginfo_t, so the code has to be
    // checked before either one is read.
    if (info == nullptr)
        text.Text(", address 0x0");
    else if (SentByProcess(info->si_code))
        text.Text(", sent by process ").Number(unsigned(info->si_pid)).Text(" (user ").Number(unsigned(info->si_uid)).Text(")");
    else if (info->si_code > 0)
        text.Text(", address ").Hex(std::uintptr_t(info->si_addr));
}

void WriteSignalLines(int fd, int number, const siginfo_t* info, const void* context)
{
    const SignalText* signal = FindSignalText(number);
    char buffer[512];
    TFixedText text(buffer, sizeof(buffer));
    // Number takes unsigned values, so the minus sign is written apart: code -6 becomes "-" and 6.
    // The bracket opened here is closed after the origin has been added.
    text.Text("Exception Type : ").Text(signal != nullptr ? signal->name : "signal")
        .Text("\nException Message : ").Text(signal != nullptr ? signal->description : "Signal")
        .Text(" (signal ").Number(unsigned(number)).Text(", code ")
        .Text(info != nullptr && info->si_code < 0 ? "-" : "")
        .Number(info != nullptr ? unsigned(info->si_code < 0 ? -info->si_code : info->si_code) : 0u);
    AppendSignalOrigin(text, info);
    text.Text(")\nInstruction Pointer : ").Hex(InstructionPointer(context)).Text("\n");
    WriteText(fd, text);
}

// Has to be the last part of a report, because the symbolizer takes every line after this heading
// as part of the map.
void WriteMemoryMap(int fd)
{
    WriteAll(fd, "Memory Map :\n", 13);
    CopyFile(fd, "/proc/self/maps");
}

/// A new report file in the folder, its name in Path; -1 when none could be made.
int CreateReport(char* path, std::size_t size)
{
    timespec now = {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    for (unsigned attempt = 1; attempt < 100; ++attempt) {
        TFixedText text(path, size);
        text.Text(g_folder).Text("/");
        AppendFileName(text, now.tv_sec, long(::getpid()), attempt);
        // O_EXCL makes the call fail for a name that exists, so no earlier report is overwritten
        // and two threads cannot share one file.
        const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // Only a taken name is worth another attempt. A missing folder or missing rights would
        // fail for each name alike.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

void WriteHeaderAndDate(int fd)
{
    timespec now = {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    WriteAll(fd, g_header.data(), g_header.size());
    WriteExceptionDate(fd, now);
}

/// Writes the raw report of a signal; false when its file could not be made.
bool WriteSignalReport(int number, const siginfo_t* info, const void* context)
{
    const int fd = CreateReport(g_reportPath, sizeof(g_reportPath));
    if (fd < 0)
        return false;
    // The stack walk comes late because it can itself fault on a damaged stack; the lines written
    // before it are then already in the file.
    WriteHeaderAndDate(fd);
    WriteSignalLines(fd, number, info, context);
    WriteProcessLines(fd);
    WriteSignalFrames(fd, context);
    WriteMemoryMap(fd);
    ::close(fd);
    return true;
}

/// One line: line breaks in Text become blanks.
void WriteLine(int fd, const char* label, const std::string& text)
{
    // Allocates, so it is for exception reports and not for the signal's path. Keeping the text on
    // one line also stops a message that contains a line "Call Stack :" from being taken for the
    // heading.
    std::string line = label + text;
    for (char& c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    line += '\n';
    WriteAll(fd, line.data(), line.size());
}

/// Waits at most 30 s for the helper to end.
void AwaitHelper(pid_t child)
{
    const timespec pause = {0, 50 * 1000 * 1000};
    // 600 steps of 50 ms make the 30 s. A helper still running after that is left to itself.
    for (int step = 0; step < 600; ++step) {
        int status = 0;
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        // An interrupted call is tried again; another failure, such as no child to wait for, ends
        // the wait.
        if (ended == child || (ended < 0 && errno != EINTR))
            return;
        ::nanosleep(&pause, nullptr);
    }
}

/// "<program> /CRASHREPORT <report>" as a process of its own: the report window, which the
/// parent does not wait for, where the program had one; else only its symbolizing
/// ("... --symbolize-only"), awaited, so that the report is resolved when the process ends.
void StartReportHelper(const char* report)
{
    // Read once, so that the parent's decision to wait and the child's arguments agree even if
    // another thread changes the flag.
    const bool window = g_windowAllowed.load();
    if ((!window && !g_symbolizerAllowed.load()) || g_program[0] == '\0')
        return;
    TFixedText argument(g_windowReport, sizeof(g_windowReport));
    argument.Text(report);
    // Unlike fork(), _Fork() runs no pthread_atfork handlers, which could need locks held by the
    // interrupted code.
    const pid_t child = ::_Fork();
    // The parent's path, and also that of a failed fork (-1), where the process simply ends
    // without a helper.
    if (child != 0) {
        if (child > 0 && !window)
            AwaitHelper(child);
        return;
    }
    // The handled signal is blocked here, and execve keeps the mask.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    char crashReport[] = "/CRASHREPORT";
    char symbolizeOnly[] = "--symbolize-only";
    // With the window, the fourth entry is already null and ends the list there; otherwise it is
    // the option and the last entry ends it.
    char* const arguments[] = {g_program, crashReport, g_windowReport, window ? nullptr : symbolizeOnly, nullptr};
    ::execve(g_program, arguments, environ);
    ::_exit(127);
}

void TellStandardError(const char* report)
{
    // Large enough for the longest path: 4159 characters and the 48 around it fit into 4224 bytes.
    char buffer[kPathSize + 128];
    TFixedText text(buffer, sizeof(buffer));
    text.Text("Velmo wurde unerwartet beendet. ");
    if (report != nullptr)
        text.Text("Fehlerbericht: ").Text(report).Text("\n");
    else
        text.Text("Der Fehlerbericht konnte nicht geschrieben werden.\n");
    WriteText(STDERR_FILENO, text);
}

// For a second thread that crashes during the report. If its handler returned, its fault would run
// again, so it sleeps here until the reporting thread ends the process.
[[noreturn]] void WaitForTheReportingThread()
{
    const timespec pause = {0, 100 * 1000 * 1000};
    for (;;)
        ::nanosleep(&pause, nullptr);
}

/// The default action ends the process once the handler returns (the signal is pending,
/// or the faulting instruction runs again).
void EndBySignal(int number)
{
    // The handler has to be replaced first, or the raised signal would lead back into it. Ending
    // by the signal itself lets the parent process see the true cause.
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    ::sigaction(number, &standard, nullptr);
    ::raise(number);
}

void HandleFatalSignal(int number, siginfo_t* info, void* context)
{
    const pid_t self = pid_t(::syscall(SYS_gettid));
    pid_t reporting = 0;
    // The first thread to swap 0 for its id does the report. On failure, reporting receives the
    // holder's id: another thread's means waiting, the own one means that reporting itself raised
    // a fatal signal, so the process ends without a further attempt.
    if (!g_reportingThread.compare_exchange_strong(reporting, self)) {
        if (reporting != self)
            WaitForTheReportingThread();
        EndBySignal(number);
        return;
    }
    const char* report = nullptr;
    // A recorded report comes first, so that the abort after an unhandled exception does not add a
    // second report about SIGABRT.
    if (g_recorded.load())
        report = g_recordedReport;
    else if (WriteSignalReport(number, info, context))
        report = g_reportPath;
    if (report != nullptr)
        StartReportHelper(report);
    // Comes after the helper, so where symbolizing is awaited the path is normally named once the
    // file is finished.
    TellStandardError(report);
    EndBySignal(number);
}

/// Like mkdir -p, each new folder with mode 0700.
void MakeFolders(const std::string& folder)
{
    // The search starts at 1 to pass over the leading slash: "/a/b" makes "/a", then "/a/b". The
    // results of mkdir are ignored because existing folders fail too; a folder that is really
    // missing shows up when CreateReport fails.
    for (std::size_t slash = folder.find('/', 1); ; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        ::mkdir(part.c_str(), 0700);
        if (slash == std::string::npos)
            return;
    }
}

// Owns the signal stack of one thread through a thread_local in InstallAlternateStack, so the
// destructor runs on the thread that used it.
struct TAlternateStack
{
    void* memory = nullptr;
    ~TAlternateStack()
    {
        if (memory == nullptr)
            return;
        // Switched off before the memory is freed; otherwise a signal late in the thread's end
        // would run on freed memory.
        stack_t off = {};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
        std::free(memory);
    }
};

} // namespace

namespace CrashHandler {

void Install(const TCrashHandlerSetup& setup)
{
    // While this is off, InstallAlternateStack does nothing.
    g_installed.store(false);
    g_windowAllowed.store(false);
    MakeFolders(setup.Folder);
    TFixedText folder(g_folder, sizeof(g_folder));
    folder.Text(setup.Folder.c_str());
    g_header = setup.Header;
    g_module = setup.Module;
    // readlink does not write a null, so one byte is kept for it. On failure the path becomes
    // empty and StartReportHelper starts nothing.
    const ssize_t length = ::readlink("/proc/self/exe", g_program, sizeof(g_program) - 1);
    g_program[length > 0 ? length : 0] = '\0';
    ::clock_gettime(CLOCK_MONOTONIC, &g_start);
    // glibc loads its unwinder at the first call; that must not happen inside the handler.
    void* warmUp[2];
    ::backtrace(warmUp, 2);
    // Must be set before the next call, which returns at once without it.
    g_installed.store(true);
    InstallAlternateStack();
    struct sigaction action = {};
    action.sa_sigaction = &HandleFatalSignal;
    // SA_ONSTACK moves the handler to the alternate stack; after a stack overflow there would be
    // no room for it on the normal one. SA_SIGINFO passes the origin and the registers.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // With no further signals blocked, a different fatal signal can interrupt the handler;
    // HandleFatalSignal counts on that for its nested case.
    sigemptyset(&action.sa_mask);
    for (const int number : kSignals)
        ::sigaction(number, &action, nullptr);
}

void InstallAlternateStack()
{
    thread_local TAlternateStack stack;
    // A thread that already has its stack keeps it, so repeated calls are harmless.
    if (!g_installed.load() || stack.memory != nullptr)
        return;
    stack.memory = std::malloc(kAlternateStackSize);
    // Without memory the thread goes on, and its signals are handled on its normal stack.
    if (stack.memory == nullptr)
        return;
    stack_t alternate = {};
    alternate.ss_sp = stack.memory;
    alternate.ss_size = kAlternateStackSize;
    ::sigaltstack(&alternate, nullptr);
}

std::string ReportFileName(long long seconds, long pid)
{
    char buffer[128];
    TFixedText text(buffer, sizeof(buffer));
    AppendFileName(text, seconds, pid);
    return text.Data();
}

void SetReportWindowAllowed(bool allowed)
{
    g_windowAllowed.store(allowed);
}

bool ReportWindowAllowed()
{
    return g_windowAllowed.load();
}

void SetSymbolizerAllowed(bool allowed)
{
    g_symbolizerAllowed.store(allowed);
}

std::string WriteExceptionReport(const TExceptionReport& report)
{
    // A local buffer, because several threads may write reports at once and g_reportPath belongs
    // to the signal handler.
    char path[kPathSize + 64];
    const int fd = CreateReport(path, sizeof(path));
    if (fd < 0)
        return {};
    WriteHeaderAndDate(fd);
    WriteLine(fd, "Exception Type : ", report.Type);
    WriteLine(fd, "Exception Message : ", report.Message);
    WriteProcessLines(fd);
    WriteAll(fd, report.Details.data(), report.Details.size());
    // No "Instruction Pointer" line is written for an exception, so the symbolizer treats frame #0
    // as a return address like the others.
    WriteFrames(fd, report.Frames.data(), int(report.Frames.size()));
    WriteMemoryMap(fd);
    ::close(fd);
    return path;
}

void RecordReportForSignal(const std::string& path)
{
    TFixedText text(g_recordedReport, sizeof(g_recordedReport));
    text.Text(path.c_str());
    // An empty path withdraws the record, and the signal then writes its own report.
    g_recorded.store(!path.empty());
}

} // namespace CrashHandler
