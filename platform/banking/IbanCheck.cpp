#include "platform/banking/IbanCheck.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

struct CountryLength
{
    std::string_view country;
    int length;
};

// IBAN lengths of the SWIFT IBAN registry, sorted by country code. The French overseas
// territories and the British crown dependencies have their own entries there.
constexpr auto kRegistryLengths = std::to_array<CountryLength>({
    {"AD", 24}, {"AE", 23}, {"AL", 28}, {"AT", 20}, {"AX", 18}, {"AZ", 28}, {"BA", 20}, {"BE", 16},
    {"BG", 22}, {"BH", 22}, {"BI", 27}, {"BL", 27}, {"BR", 29}, {"BY", 28}, {"CH", 21}, {"CR", 22},
    {"CY", 28}, {"CZ", 24}, {"DE", 22}, {"DJ", 27}, {"DK", 18}, {"DO", 28}, {"EE", 20}, {"EG", 29},
    {"ES", 24}, {"FI", 18}, {"FK", 18}, {"FO", 18}, {"FR", 27}, {"GB", 22}, {"GE", 22}, {"GF", 27},
    {"GG", 22}, {"GI", 23}, {"GL", 18}, {"GP", 27}, {"GR", 27}, {"GT", 28}, {"HR", 21}, {"HU", 28},
    {"IE", 22}, {"IL", 23}, {"IM", 22}, {"IQ", 23}, {"IS", 26}, {"IT", 27}, {"JE", 22}, {"JO", 30},
    {"KW", 30}, {"KZ", 20}, {"LB", 28}, {"LC", 32}, {"LI", 21}, {"LT", 20}, {"LU", 20}, {"LV", 21},
    {"LY", 25}, {"MC", 27}, {"MD", 24}, {"ME", 22}, {"MF", 27}, {"MK", 19}, {"MN", 20}, {"MQ", 27},
    {"MR", 27}, {"MT", 31}, {"MU", 30}, {"NC", 27}, {"NI", 28}, {"NL", 18}, {"NO", 15}, {"OM", 23},
    {"PF", 27}, {"PK", 24}, {"PL", 28}, {"PM", 27}, {"PS", 29}, {"PT", 25}, {"QA", 29}, {"RE", 27},
    {"RO", 24}, {"RS", 22}, {"RU", 33}, {"SA", 24}, {"SC", 31}, {"SD", 18}, {"SE", 24}, {"SI", 19},
    {"SK", 24}, {"SM", 27}, {"SO", 23}, {"ST", 25}, {"SV", 28}, {"TF", 27}, {"TL", 23}, {"TN", 24},
    {"TR", 26}, {"UA", 29}, {"VA", 22}, {"VG", 24}, {"WF", 27}, {"XK", 20}, {"YT", 27},
});

bool isUpperLetter(QChar c)
{
    return c >= QLatin1Char('A') && c <= QLatin1Char('Z');
}

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Remainder modulo 97 of the number a text stands for once every letter is replaced by
// its value 10 to 35, taken digit by digit so that no length overflows; Rest is the
// remainder of a text before it, so that texts are taken one after the other unjoined.
int remainder97(QStringView text, int rest = 0)
{
    for (const QChar c : text) {
        const int value = isDigit(c) ? c.unicode() - '0' : c.unicode() - 'A' + 10;
        rest = value < 10 ? (rest * 10 + value) % 97 : (rest * 100 + value) % 97;
    }
    return rest;
}

bool isUpperLetterOrDigit(QChar c)
{
    return isUpperLetter(c) || isDigit(c);
}

/// The length the registry gives a country of two upper-case letters; 0 for none.
int lengthInRegistry(std::string_view country)
{
    const auto found = std::lower_bound(
        kRegistryLengths.begin(), kRegistryLengths.end(), country,
        [](const CountryLength& entry, std::string_view key) { return entry.country < key; });
    return found != kRegistryLengths.end() && found->country == country ? found->length : 0;
}

bool hasFormalShape(const QString& iban)
{
    if (iban.size() < 5 || !isUpperLetter(iban[0]) || !isUpperLetter(iban[1]))
        return false;
    if (!isDigit(iban[2]) || !isDigit(iban[3]))
        return false;
    const int digits = (iban[2].unicode() - '0') * 10 + (iban[3].unicode() - '0');
    if (digits < 2 || digits > 98)
        return false;
    return std::all_of(iban.begin(), iban.end(), isUpperLetterOrDigit);
}

} // namespace

QString IbanCheck::normalized(const QString& iban)
{
    // An IBAN is mostly stored as the check reads it: shared then, not copied.
    if (std::all_of(iban.begin(), iban.end(), isUpperLetterOrDigit))
        return iban;
    QString text = iban.toUpper();
    text.remove(QLatin1Char(' '));
    return text;
}

int IbanCheck::registeredLength(const QString& countryCode)
{
    const QByteArray code = countryCode.toUpper().toLatin1();
    return lengthInRegistry(std::string_view(code.constData(), static_cast<size_t>(code.size())));
}

bool IbanCheck::isValid(const QString& iban)
{
    const QString text = normalized(iban);
    if (!hasFormalShape(text))
        return false;
    // The formal shape starts with two upper-case letters.
    const char country[] = {char(text[0].unicode()), char(text[1].unicode())};
    const int length = lengthInRegistry(std::string_view(country, 2));
    if (length != 0 && text.size() != length)
        return false;
    // The country and check digits count after the rest of the IBAN.
    const QStringView view(text);
    return remainder97(view.left(4), remainder97(view.mid(4))) == 1;
}

QString IbanCheck::checkDigits(const QString& countryCode, const QString& bban)
{
    const int digits = 98 - remainder97(bban + countryCode.toUpper() + QStringLiteral("00"));
    return QStringLiteral("%1").arg(digits, 2, 10, QLatin1Char('0'));
}
