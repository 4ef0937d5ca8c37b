#pragma once
// The one error of the banking layer: a call into the online-banking component that
// failed. Callers that must tell a component failure from other errors catch exactly this.

#include <QString>

#include <stdexcept>

class BankingComponentError : public std::runtime_error
{
public:
    explicit BankingComponentError(const QString& message);

    /// The message as the user may see it.
    QString message() const;
};
