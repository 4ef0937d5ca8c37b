#include "platform/banking/AccountCheckDigits.h"

#include <ktoblzcheck.h>

namespace {

const AccountNumberCheck& checker()
{
    // An empty bank list: the method always comes from our own record, and an existing
    // empty file keeps the library from reading its own data or complaining.
    static const AccountNumberCheck instance(std::string("/dev/null"));
    return instance;
}

} // namespace

AccountCheckResult AccountCheckDigits::check(const QString& blz, const QString& account,
                                             const QString& method)
{
    switch (checker().check(blz.toStdString(), account.toStdString(), method.toStdString())) {
    case AccountNumberCheck::OK:
        return AccountCheckResult::Passed;
    case AccountNumberCheck::ERROR:
        return AccountCheckResult::Failed;
    default:
        return AccountCheckResult::MethodUnknown;
    }
}
