#pragma once
// Answers the banking layer's prompts from fields the test sets and records what was
// asked; an empty answer counts as cancelled. Register it with RegisterBankingUi and
// unregister it (nullptr) when the test ends. Header-only.

#include "platform/banking/BankingUi.h"

#include <QStringList>

#include <functional>
#include <optional>

class ScriptedBankingUi : public IBankingUi
{
public:
    std::optional<QString> pin, tan;
    std::optional<NewContactRequest> wizard;
    int administrationCalls = 0;
    QStringList asked;
    /// Runs while the PIN is asked, as another user would meanwhile.
    std::function<void()> whileAskingPin;

    std::optional<QString> askPin(const QString& contactName) override
    {
        asked << QStringLiteral("PIN ") + contactName;
        if (whileAskingPin)
            whileAskingPin();
        return pin;
    }
    std::optional<QString> askTan(const QString&) override { asked << QStringLiteral("TAN"); return tan; }
    std::optional<NewContactRequest> newContactWizard() override { return wizard; }
    void contactAdministration() override { ++administrationCalls; }
};
