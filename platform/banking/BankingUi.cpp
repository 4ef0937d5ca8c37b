/*
 * Forwards each prompt to the single registered implementation; without one, questions return
 * nullopt and the administration call does nothing.
 */
#include "platform/banking/BankingUi.h"

namespace {

// Returns a reference so that RegisterBankingUi() can replace the pointer. The static is created
// on first call, whichever function comes first.
std::shared_ptr<IBankingUi>& Registered()
{
    static std::shared_ptr<IBankingUi> ui;
    return ui;
}

} // namespace

void RegisterBankingUi(std::shared_ptr<IBankingUi> ui)
{
    Registered() = std::move(ui);
}

namespace BankingPrompt {

std::optional<QString> askPin(const QString& contactName)
{
    return Registered() ? Registered()->askPin(contactName) : std::nullopt;
}

std::optional<QString> askTan(const QString& orderDescription)
{
    return Registered() ? Registered()->askTan(orderDescription) : std::nullopt;
}

std::optional<NewContactRequest> newContactWizard()
{
    return Registered() ? Registered()->newContactWizard() : std::nullopt;
}

void contactAdministration()
{
    if (Registered())
        Registered()->contactAdministration();
}

} // namespace BankingPrompt
