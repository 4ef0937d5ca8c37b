#include "platform/rtl/Exception.h"

#include "platform/rtl/ErrorCodes.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <memory>

namespace {
constexpr int kMaxFrames = 64;

QString Demangled(const char* symbolLine)
{
    // backtrace_symbols gives "file(mangled+0xoff) [0xaddr]".
    QString line = QString::fromLocal8Bit(symbolLine);
    const int open = line.indexOf(u'(');
    const int plus = line.indexOf(u'+', open);
    if (open < 0 || plus <= open + 1)
        return line;
    const QByteArray mangled = line.mid(open + 1, plus - open - 1).toLocal8Bit();
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(mangled.constData(), nullptr, nullptr, &status), &std::free);
    if (status != 0 || !name)
        return line;
    return line.left(open + 1) + QString::fromLocal8Bit(name.get()) + line.mid(plus);
}
}

Exception::Exception(QString message) : m_frames(kMaxFrames)
{
    SetMessage(message);
    m_frames.resize(backtrace(m_frames.data(), kMaxFrames));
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
