#pragma once
// The formal IBAN check of ISO 13616 and the German IBAN's check digits. Knows nothing of
// banks: whether an account exists is the bank data's question.

#include <QString>

class IbanCheck
{
public:
    IbanCheck() = delete;

    /// Blanks removed, upper-cased: two letters, check digits 02-98, letters and digits
    /// only, the country's length from the SWIFT IBAN registry, remainder 1 modulo 97.
    /// A country the registry does not list is judged by the remainder alone.
    static bool isValid(const QString& iban);

    /// The IBAN's length in the country, 0 when the registry does not list it.
    static int registeredLength(const QString& countryCode);

    /// The two check digits for a country code and an upper-case BBAN of letters and
    /// digits.
    static QString checkDigits(const QString& countryCode, const QString& bban);

    /// The text with every blank removed and upper-cased, as the check reads it.
    static QString normalized(const QString& iban);
};
