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
#include <ucontext.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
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
char g_folder[kPathSize] = {};
char g_reportPath[kPathSize + 64] = {};
timespec g_start = {};
std::atomic<bool> g_installed{false};
/// The thread that writes the report; 0 while none does.
std::atomic<pid_t> g_reportingThread{0};
static_assert(std::atomic<pid_t>::is_always_lock_free);

/// Appends to a fixed buffer; what does not fit is cut.
class TFixedText
{
public:
    TFixedText(char* buffer, std::size_t size) : m_buffer(buffer), m_size(size) { m_buffer[0] = '\0'; }

    TFixedText& Text(const char* text)
    {
        while (*text != '\0' && m_length + 1 < m_size)
            m_buffer[m_length++] = *text++;
        m_buffer[m_length] = '\0';
        return *this;
    }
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
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = unsigned(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const unsigned month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    const long long year = (long long)yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day, unsigned(rest / 3600), unsigned(rest % 3600 / 60), unsigned(rest % 60)};
}

void AppendFileName(TFixedText& text, long long seconds, long pid)
{
    const TCivilTime time = CivilTime(seconds);
    text.Text("Velmo-")
        .Number(time.year, 10, 4).Number(time.month, 10, 2).Number(time.day, 10, 2)
        .Text("-")
        .Number(time.hour, 10, 2).Number(time.minute, 10, 2).Number(time.second, 10, 2)
        .Text("-").Number(pid).Text(".txt");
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

/// The lines "MemTotal:" and "MemAvailable:" of /proc/meminfo.
void CopyMemoryLines(int fd)
{
    char buffer[4096];
    const int source = ::open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
    if (source < 0)
        return;
    const ssize_t length = ::read(source, buffer, sizeof(buffer) - 1);
    ::close(source);
    if (length <= 0)
        return;
    buffer[length] = '\0';
    for (char* line = buffer; *line != '\0';) {
        char* end = line;
        while (*end != '\0' && *end != '\n')
            ++end;
        if (StartsWith(line, "MemTotal:") || StartsWith(line, "MemAvailable:")) {
            WriteAll(fd, line, std::size_t(end - line));
            WriteAll(fd, "\n", 1);
        }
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
    while ((length = ::read(source, buffer, sizeof(buffer))) > 0 || (length < 0 && errno == EINTR))
        if (length > 0)
            WriteAll(fd, buffer, std::size_t(length));
    ::close(source);
}

/// The raw frames, starting at the interrupted instruction: the handler's own frames and
/// the kernel's signal trampoline are left out.
void WriteFrames(int fd, const void* context)
{
    void* frames[kMaxFrames];
    const int count = ::backtrace(frames, kMaxFrames);
    const std::uintptr_t interrupted = InstructionPointer(context);
    int first = 0;
    for (int i = 0; i < count; ++i)
        if (std::uintptr_t(frames[i]) == interrupted) {
            first = i;
            break;
        }
    char line[64];
    for (int i = first; i < count; ++i) {
        TFixedText text(line, sizeof(line));
        text.Text("#").Number(unsigned(i - first)).Text(" ").Hex(std::uintptr_t(frames[i])).Text("\n");
        WriteText(fd, text);
    }
}

void WriteSignalLines(int fd, int number, const siginfo_t* info, const void* context, const timespec& now)
{
    const SignalText* signal = FindSignalText(number);
    char buffer[512];
    TFixedText text(buffer, sizeof(buffer));
    text.Text("Exception Date : ");
    AppendDate(text, now.tv_sec);
    text.Text("\nException Type : ").Text(signal != nullptr ? signal->name : "signal")
        .Text("\nException Message : ").Text(signal != nullptr ? signal->description : "Signal")
        .Text(" (signal ").Number(unsigned(number)).Text(", code ")
        .Text(info != nullptr && info->si_code < 0 ? "-" : "")
        .Number(info != nullptr ? unsigned(info->si_code < 0 ? -info->si_code : info->si_code) : 0u)
        .Text(", address ").Hex(info != nullptr ? std::uintptr_t(info->si_addr) : 0).Text(")")
        .Text("\nInstruction Pointer : ").Hex(InstructionPointer(context))
        .Text("\nThread ID : ").Number(unsigned(::syscall(SYS_gettid)))
        .Text("\nUp Time : ");
    timespec monotonic = {};
    ::clock_gettime(CLOCK_MONOTONIC, &monotonic);
    text.Number((unsigned long long)(monotonic.tv_sec - g_start.tv_sec)).Text(" s\n");
    WriteText(fd, text);
}

/// Writes the raw report; false when its file could not be made.
bool WriteReport(int number, const siginfo_t* info, const void* context)
{
    timespec now = {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    TFixedText path(g_reportPath, sizeof(g_reportPath));
    path.Text(g_folder).Text("/");
    AppendFileName(path, now.tv_sec, long(::getpid()));
    const int fd = ::open(g_reportPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    WriteAll(fd, g_header.data(), g_header.size());
    WriteSignalLines(fd, number, info, context, now);
    CopyMemoryLines(fd);
    WriteAll(fd, "Call Stack :\n", 13);
    WriteFrames(fd, context);
    WriteAll(fd, "Memory Map :\n", 13);
    CopyFile(fd, "/proc/self/maps");
    ::close(fd);
    return true;
}

void TellStandardError(bool written)
{
    char buffer[kPathSize + 128];
    TFixedText text(buffer, sizeof(buffer));
    text.Text("Velmo wurde unerwartet beendet. ");
    if (written)
        text.Text("Fehlerbericht: ").Text(g_reportPath).Text("\n");
    else
        text.Text("Der Fehlerbericht konnte nicht geschrieben werden.\n");
    WriteText(STDERR_FILENO, text);
}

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
    if (!g_reportingThread.compare_exchange_strong(reporting, self)) {
        if (reporting != self)
            WaitForTheReportingThread();
        EndBySignal(number);
        return;
    }
    TellStandardError(WriteReport(number, info, context));
    EndBySignal(number);
}

/// Like mkdir -p, each new folder with mode 0700.
void MakeFolders(const std::string& folder)
{
    for (std::size_t slash = folder.find('/', 1); ; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        ::mkdir(part.c_str(), 0700);
        if (slash == std::string::npos)
            return;
    }
}

struct TAlternateStack
{
    void* memory = nullptr;
    ~TAlternateStack()
    {
        if (memory == nullptr)
            return;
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
    g_installed.store(false);
    MakeFolders(setup.Folder);
    TFixedText folder(g_folder, sizeof(g_folder));
    folder.Text(setup.Folder.c_str());
    g_header = setup.Header;
    ::clock_gettime(CLOCK_MONOTONIC, &g_start);
    // glibc loads its unwinder at the first call; that must not happen inside the handler.
    void* warmUp[2];
    ::backtrace(warmUp, 2);
    g_installed.store(true);
    InstallAlternateStack();
    struct sigaction action = {};
    action.sa_sigaction = &HandleFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int number : kSignals)
        ::sigaction(number, &action, nullptr);
}

void InstallAlternateStack()
{
    thread_local TAlternateStack stack;
    if (!g_installed.load() || stack.memory != nullptr)
        return;
    stack.memory = std::malloc(kAlternateStackSize);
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

} // namespace CrashHandler
