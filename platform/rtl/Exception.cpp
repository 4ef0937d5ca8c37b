#include "platform/rtl/Exception.h"

#include "platform/rtl/ErrorCodes.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {
constexpr int kMaxFrames = 64;

// Functions that are not exported (static, anonymous namespace) have no name to show:
// their module and offset still let a developer find them.
QString ProcedureName(void* address)
{
    Dl_info info{};
    if (dladdr(address, &info) == 0)
        return QStringLiteral("0x") + QString::number(quintptr(address), 16);
    if (info.dli_sname)
        return DemangledName(info.dli_sname);
    const quintptr offset = quintptr(address) - quintptr(info.dli_fbase);
    return QString::fromLocal8Bit(info.dli_fname) + QStringLiteral("+0x") + QString::number(offset, 16);
}

QString Demangled(const char* symbolLine)
{
    // backtrace_symbols gives "file(mangled+0xoff) [0xaddr]".
    QString line = QString::fromLocal8Bit(symbolLine);
    const int open = line.indexOf(u'(');
    const int plus = line.indexOf(u'+', open);
    if (open < 0 || plus <= open + 1)
        return line;
    const QByteArray mangled = line.mid(open + 1, plus - open - 1).toLocal8Bit();
    return line.left(open + 1) + DemangledName(mangled.constData()) + line.mid(plus);
}
}

QString DemangledName(const char* mangled)
{
    if (mangled == nullptr)
        return {};
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    return status == 0 && name ? QString::fromLocal8Bit(name.get()) : QString::fromLocal8Bit(mangled);
}

// Never inlined, so that callers know it is one level of the stack.
[[gnu::noinline]] std::vector<void*> CurrentStackFrames()
{
    std::vector<void*> frames(kMaxFrames);
    frames.resize(backtrace(frames.data(), kMaxFrames));
    // The address sanitiser's wrapper of backtrace adds a level of its own before this one;
    // the caller's level, found by its return address, comes right after this one's.
    const auto caller = std::find(frames.begin(), frames.end(), __builtin_return_address(0));
    if (caller != frames.end() && caller != frames.begin())
        frames.erase(frames.begin(), caller - 1);
    return frames;
}

Exception::Exception(QString message) : m_frames(CurrentStackFrames())
{
    SetMessage(message);
    m_inner = std::current_exception();
}

void Exception::SetMessage(const QString& message)
{
    m_message = message;
    m_utf8 = message.toUtf8();
}

QStringList Exception::StackTrace() const
{
    QStringList result;
    std::unique_ptr<char*, decltype(&std::free)> symbols(
        backtrace_symbols(m_frames.data(), int(m_frames.size())), &std::free);
    if (!symbols)
        return result;
    for (size_t i = 0; i < m_frames.size(); ++i)
        result << Demangled(symbols.get()[i]);
    return result;
}

QStringList CallStackProcedureNames(int skip)
{
    const std::vector<void*> frames = CurrentStackFrames();
    QStringList result;
    // CurrentStackFrames and this function are the first two levels.
    for (size_t i = size_t(qMax(0, skip)) + 2; i < frames.size(); ++i) {
        result << ProcedureName(frames[i]);
    }
    return result;
}

EOSError::EOSError(QString message, int errorCode)
    : Exception(std::move(message)), m_errorCode(errorCode)
{
}

EOSError EOSError::CreateFromErrorCode(int code)
{
    return EOSError(SysErrorMessage(code), code);
}

void RaiseLastOSError()
{
    RaiseLastOSError(GetLastError());
}

void RaiseLastOSError(int code)
{
    if (code == 0)
        throw EOSError(QStringLiteral("A call to an OS function failed"), 0);
    throw EOSError(QStringLiteral("System Error.  Code: %1.\n%2").arg(code).arg(SysErrorMessage(code)),
                   code);
}

QString CurrentExceptionText()
{
    const std::exception_ptr current = std::current_exception();
    if (!current)
        return {};
    try {
        std::rethrow_exception(current);
    } catch (const Exception& e) {
        return e.ClassName() + QStringLiteral(": ") + e.Message();
    } catch (const std::exception& e) {
        return QStringLiteral("std::exception: ") + QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
}
