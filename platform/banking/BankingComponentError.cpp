/*
 * Keeps the message as UTF-8 in std::runtime_error and decodes it again in message().
 */
#include "platform/banking/BankingComponentError.h"

BankingComponentError::BankingComponentError(const QString& message)
    : std::runtime_error(message.toStdString())
{
}

QString BankingComponentError::message() const
{
    return QString::fromUtf8(what());
}
