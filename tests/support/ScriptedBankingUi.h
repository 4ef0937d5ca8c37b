#pragma once
// Answers the banking layer's prompts from fields the test sets and records what was
// asked; an empty answer counts as cancelled. Register it with RegisterBankingUi and
// unregister it (nullptr) when the test ends. Header-only.

#include "platform/banking/BankingUi.h"

#include <QStringList>

#include <optional>

class ScriptedBankingUi : public IBankingUi
{
public:
    std::optional<QString> pin, tan;
    std::optional<NewContactRequest> wizard;
    int administrationCalls = 0;
    QStringList asked;

    std::optional<QString> askPin(const QString& contactName) override { asked << QStringLiteral("PIN ") + contactName; return pin; }
    std::optional<QString> askTan(const QString&) override { asked << QStringLiteral("TAN"); return tan; }
    std::optional<NewContactRequest> newContactWizard() override { return wizard; }
    void contactAdministration() override { ++administrationCalls; }
};
