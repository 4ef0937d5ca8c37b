/*
 * Builds the message texts of the framework exceptions while they are constructed, so a handler
 * receives finished text. Two helpers assemble the texts that depend on which arguments are
 * filled, and the constructors hand the result straight to their base class.
 */
#include "framework/Qev.Exceptions.h"

#include "platform/rtl/Application.h"
#include "platform/rtl/ErrorCodes.h"
#include "platform/rtl/FormatSettings.h"

namespace {

// For "Count", "-1" and "too small" the text is: The parameter Count was invalid: -1     (too
// small). Without a reason it ends after the value.
QString InvalidArgumentText(const QString& paramName, const QString& value, const QString& reason)
{
    QString text = QStringLiteral("The parameter ") + paramName + QStringLiteral(" was invalid: ") + value;
    if (!reason.isEmpty())
        text += QStringLiteral("     (") + reason + u')';
    return text;
}

QString InternetErrorText(int errorCode, const QString& lastResponse)
{
    // Each fallback runs only while the text is still empty, so a server response hides the system
    // text; the code stays available through ErrorCode().
    QString text = lastResponse;
    if (text.isEmpty())
        text = SysErrorMessage(errorCode);
    if (text.isEmpty())
        text = QStringLiteral("No error message for error code ") + IntToStr(errorCode);
    return Trim(text);
}

} // namespace

EArgumentNilException::EArgumentNilException(const QString& paramName)
    : EQevException(QStringLiteral("The parameter \"") + paramName + QStringLiteral("\" was not assigend."))
{
}

EArgumentNilException::EArgumentNilException(const QString& /*paramName*/, const QString& message)
    : EQevException(message)
{
}

EInvalidArgumentValue::EInvalidArgumentValue(const QString& paramName, const QString& value, const QString& reason)
    : EQevException(InvalidArgumentText(paramName, value, reason))
{
}

EUnknownEnumException::EUnknownEnumException(const QString& typeName, int ordinal)
    : EQevException(QStringLiteral("Unexpected enumerator of type %1: %2").arg(typeName).arg(ordinal))
{
}

EUnknownEnumException::EUnknownEnumException(const QString& message) : EQevException(message) {}

EInternetException::EInternetException(int errorCode, const QString& lastResponse)
    : EQevException(InternetErrorText(errorCode, lastResponse)), m_errorCode(errorCode)
{
}

// The title is read at the moment of the raise.
EQEVTestException::EQEVTestException()
    : Exception(QStringLiteral("This is a test Exception of") + u' ' + Application().Title())
{
}
