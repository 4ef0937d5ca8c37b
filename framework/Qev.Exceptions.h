#pragma once
// The framework's own exceptions with their fixed messages. EQevException and its
// descendants mark programming errors and internet failures; the framework never catches
// them. Each records the exception being handled when it was raised (InnerException).

#include "platform/rtl/Exception.h"

VELMO_DECLARE_EXCEPTION(EQevException, Exception)

class EArgumentNilException : public EQevException
{
public:
    explicit EArgumentNilException(const QString& paramName);
    /// A caller's own text in place of the standard one.
    EArgumentNilException(const QString& paramName, const QString& message);
    QString ClassName() const override { return QStringLiteral("EArgumentNilException"); }
};

class EInvalidArgumentValue : public EQevException
{
public:
    /// The reason, when given, follows in parentheses after five blanks.
    EInvalidArgumentValue(const QString& paramName, const QString& value, const QString& reason = {});
    QString ClassName() const override { return QStringLiteral("EInvalidArgumentValue"); }
};

class EUnknownEnumException : public EQevException
{
public:
    EUnknownEnumException(const QString& typeName, int ordinal);
    /// A caller's own text in place of the standard one.
    explicit EUnknownEnumException(const QString& message);
    QString ClassName() const override { return QStringLiteral("EUnknownEnumException"); }
};

/// A failed internet call: the server's last response text, else the system text of the
/// error code, else a generic text naming the code.
class EInternetException : public EQevException
{
public:
    explicit EInternetException(int errorCode, const QString& lastResponse = {});
    QString ClassName() const override { return QStringLiteral("EInternetException"); }
    int ErrorCode() const { return m_errorCode; }

private:
    int m_errorCode;
};

/// Raised on purpose to try the crash report.
class EQEVTestException : public Exception
{
public:
    EQEVTestException();
    QString ClassName() const override { return QStringLiteral("EQEVTestException"); }
};

/// Raised by the path and file functions.
VELMO_DECLARE_EXCEPTION(EInvalidPathException, Exception)
