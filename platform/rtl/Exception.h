#pragma once
// The base of every exception the program raises, and the runtime's own classes.
// Thrown by value, caught by const reference. Each class answers its design name
// through ClassName(), which messages and logs show.

#include <QString>
#include <QStringList>

#include <exception>
#include <vector>

class Exception : public std::exception
{
public:
    explicit Exception(QString message = {});
    ~Exception() override = default;

    const QString& Message() const { return m_message; }
    void SetMessage(const QString& message);
    virtual QString ClassName() const { return QStringLiteral("Exception"); }
    const char* what() const noexcept override { return m_utf8.constData(); }

    /// The call stack at construction, one symbolised frame per entry.
    QStringList StackTrace() const;
    /// The same stack as return addresses, innermost first.
    const std::vector<void*>& Frames() const { return m_frames; }
    /// The exception being handled when this one was made, if any.
    std::exception_ptr InnerException() const { return m_inner; }
    void SetInnerException(std::exception_ptr inner) { m_inner = std::move(inner); }

private:
    QString m_message;
    QByteArray m_utf8;
    std::vector<void*> m_frames;
    std::exception_ptr m_inner;
};

/// Declares an exception class with its design name that takes a message.
#define VELMO_DECLARE_EXCEPTION(Name, Base)                                        \
    class Name : public Base                                                       \
    {                                                                              \
    public:                                                                        \
        using Base::Base;                                                          \
        QString ClassName() const override { return QStringLiteral(#Name); }       \
    };

VELMO_DECLARE_EXCEPTION(EAbort, Exception)
VELMO_DECLARE_EXCEPTION(EConvertError, Exception)
VELMO_DECLARE_EXCEPTION(EInvalidOperation, Exception)
VELMO_DECLARE_EXCEPTION(EInvalidPointer, Exception)
VELMO_DECLARE_EXCEPTION(EArgumentException, Exception)
VELMO_DECLARE_EXCEPTION(EArgumentOutOfRangeException, EArgumentException)
VELMO_DECLARE_EXCEPTION(ENotSupportedException, Exception)
VELMO_DECLARE_EXCEPTION(EListError, Exception)
VELMO_DECLARE_EXCEPTION(ERangeError, Exception)
VELMO_DECLARE_EXCEPTION(EInOutError, Exception)
VELMO_DECLARE_EXCEPTION(EStreamError, Exception)
VELMO_DECLARE_EXCEPTION(EFileStreamError, EStreamError)
VELMO_DECLARE_EXCEPTION(EFCreateError, EFileStreamError)
VELMO_DECLARE_EXCEPTION(EFOpenError, EFileStreamError)
VELMO_DECLARE_EXCEPTION(EReadError, EStreamError)
VELMO_DECLARE_EXCEPTION(EWriteError, EStreamError)

/// An operating-system failure with its Windows error code.
class EOSError : public Exception
{
public:
    explicit EOSError(QString message = {}, int errorCode = 0);
    /// Message = the system's text for Code.
    static EOSError CreateFromErrorCode(int code);
    QString ClassName() const override { return QStringLiteral("EOSError"); }
    int ErrorCode() const { return m_errorCode; }

private:
    int m_errorCode;
};

/// Raises EOSError for the thread's last error ("System Error.  Code: %d.\n%s").
[[noreturn]] void RaiseLastOSError();
[[noreturn]] void RaiseLastOSError(int code);

/// The demangled function names on the calling thread's stack, starting with the function
/// that calls this one after skipping `skip` levels; "module+0xoffset" for a level that no
/// exported symbol covers.
QStringList CallStackProcedureNames(int skip = 0);

/// The calling thread's stack as return addresses, innermost first; the first entry is
/// this function's own level.
std::vector<void*> CurrentStackFrames();
/// The readable form of a mangled C++ name; Mangled itself when it is none.
QString DemangledName(const char* mangled);

/// The class name and message of the exception in flight, for logs; "" outside a handler.
QString CurrentExceptionText();
