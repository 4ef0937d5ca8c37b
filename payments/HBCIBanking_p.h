#pragma once
// Inside the online-banking adapter: what its contact and sending parts share.

#include "platform/banking/BankingComponentError.h"
#include "platform/rtl/Exception.h"

#include <QString>

#include <exception>

namespace HBCIBankingParts {

inline QString ErrorText(const std::exception& error)
{
    if (const auto* component = dynamic_cast<const BankingComponentError*>(&error))
        return component->message();
    if (const auto* own = dynamic_cast<const Exception*>(&error))
        return own->Message();
    return QString::fromUtf8(error.what());
}

}
