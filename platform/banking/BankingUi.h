#pragma once
// The prompts of online banking: PIN, TAN, the new-contact wizard and the contact
// administration. The user interface registers its implementation at start-up, tests a
// scripted one; with none registered every prompt counts as cancelled. Main thread only.

#include <QString>

#include <memory>
#include <optional>

struct NewContactRequest
{
    QString bankCode;
    QString userId;
    QString contactName;
};

class IBankingUi
{
public:
    virtual ~IBankingUi() = default;
    /// The PIN for the contact, or none when the user cancelled.
    virtual std::optional<QString> askPin(const QString& contactName) = 0;
    /// The TAN for the order, or none when the user cancelled.
    virtual std::optional<QString> askTan(const QString& orderDescription) = 0;
    /// The data of the contact to create, or none when the user cancelled.
    virtual std::optional<NewContactRequest> newContactWizard() = 0;
    virtual void contactAdministration() = 0;
};

/// Replaces the registered implementation; an empty pointer unregisters it.
void RegisterBankingUi(std::shared_ptr<IBankingUi> ui);

namespace BankingPrompt {
std::optional<QString> askPin(const QString& contactName);
std::optional<QString> askTan(const QString& orderDescription);
std::optional<NewContactRequest> newContactWizard();
void contactAdministration();
} // namespace BankingPrompt
