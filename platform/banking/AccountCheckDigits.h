#pragma once
// German account check digits through libktoblzcheck, with the check method the caller
// takes from its own bank record, so that a newer bank-code file needs no data file of
// the library.

#include <QString>

enum class AccountCheckResult
{
    Passed,
    /// The library does not implement the method: the account is not disproved.
    MethodUnknown,
    Failed,
};

class AccountCheckDigits
{
public:
    AccountCheckDigits() = delete;

    /// Checks an account number (up to 10 digits) of bank code Blz by Method ("00" to
    /// "E4"); some methods read the bank code too.
    static AccountCheckResult check(const QString& blz, const QString& account,
                                    const QString& method);

    /// Passed or MethodUnknown.
    static bool notDisproved(AccountCheckResult result)
    {
        return result != AccountCheckResult::Failed;
    }
};
