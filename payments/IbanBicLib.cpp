/*
 * Checks an IBAN without bank data, using a built-in country table and the mod 97 sum. IsValidIban
 * strips the blanks, asks FindIbanCountry for the expected length, moves the first four characters
 * to the end, turns the letters into numbers and takes the remainder of the long digit string. An
 * unknown country skips the length comparison but not the sum. The functions keep no state between
 * calls, so their order is free.
 */
#include "payments/IbanBicLib.h"

#include <array>

namespace {

struct CountryRow
{
    const char* country;
    const char* isoCode;
    // Compared with the length after blanks are removed. The 0 in the US row means that no text
    // starting with US passes, since at least 5 characters are required.
    int ibanLength;
    const char* currencyCode;
    const char* currencyName;
};

// The first row with a matching code wins; no code occurs twice.
constexpr std::array<CountryRow, 45> kCountries = {{
    {"Andorra", "AD", 24, "EUR", "Euro"},
    {"Belgien", "BE", 16, "EUR", "Euro"},
    {"Bosnien und Herzegowina", "BA", 20, "BAM", "Konvertible Mark"},
    {"Bulgarien", "BG", 22, "BGN", "Bulgarische Lew"},
    {"Dänemark", "DK", 18, "DKK", "Dänische Krone"},
    {"Deutschland", "DE", 22, "EUR", "Euro"},
    {"Estland", "EE", 20, "EEK", "Estische Krone"},
    {"Färöer", "FO", 18, "DKK", "Dänische Krone"},
    {"Finnland", "FI", 18, "EUR", "Euro"},
    {"Frankreich", "FR", 27, "EUR", "Euro"},
    {"Gibraltar", "GI", 23, "GIP", "Gibraltar-Pfund"},
    {"Griechenland", "GR", 27, "EUR", "Euro"},
    {"Grönland", "GL", 18, "DKK", "Dänische Krone"},
    {"Irland", "IE", 22, "EUR", "Euro"},
    {"Island", "IS", 26, "ISK", "Isländische Krone"},
    {"Israel", "IL", 23, "ILS", "Schekel"},
    {"Italien", "IT", 27, "EUR", "Euro"},
    {"Kroatien", "HR", 21, "HRK", "Kuna"},
    {"Lettland", "LV", 21, "LVL", "Lats"},
    {"Liechtenstein", "LI", 21, "CHF", "Schweizer Franken"},
    {"Litauen", "LT", 20, "LTL", "Litas"},
    {"Luxemburg", "LU", 20, "EUR", "Euro"},
    {"Malta", "MT", 31, "EUR", "Euro"},
    {"Marokko", "MA", 24, "MAD", "Dirham"},
    {"Mazedonien", "MK", 19, "MKD", "Mazedonischer Denar"},
    {"Monaco", "MC", 27, "EUR", "Euro"},
    {"Niederlande", "NL", 18, "EUR", "Euro"},
    {"Norwegen", "NO", 15, "NOK", "Norwegische Krone"},
    {"Österreich", "AT", 20, "EUR", "Euro"},
    {"Polen", "PL", 28, "PLN", "Złoty"},
    {"Portugal", "PT", 25, "EUR", "Euro"},
    {"Rumänien", "RO", 24, "RON", "Leu"},
    {"San Marino", "SM", 27, "EUR", "Euro"},
    {"Schweden", "SE", 24, "SEK", "Schwedische Krone"},
    {"Schweiz", "CH", 21, "CHF", "Schweizer Franken"},
    {"Serbien", "RS", 22, "RSD", "Serbischer Dinar"},
    {"Slowakei", "SK", 24, "SKK", "Slowakische Krone"},
    {"Slowenien", "SI", 19, "EUR", "Euro"},
    {"Spanien", "ES", 24, "EUR", "Euro"},
    {"Tschechien", "CZ", 24, "CZK", "Tschechische Krone"},
    {"Tunesien", "TN", 24, "TND", "Tunesischer Dinar"},
    {"Ungarn", "HU", 28, "HUF", "Forint"},
    {"Vereinigtes Königreich", "GB", 22, "GBP", "Pfund Sterling"},
    {"Zypern", "CY", 28, "EUR", "Euro"},
    {"Vereinigte Staaten", "US", 0, "USD", "US-Dollar"},
}};

constexpr int kMinIbanLength = 5;
constexpr int kMaxIbanLength = 34;
constexpr int kMod97ChunkDigits = 9;

} // namespace

void FindIbanCountry(const QString& code, TIbanBicData& row)
{
    // Reset first, so a miss leaves ISOCode empty; IsValidIban reads that as an unknown country.
    row = TIbanBicData();
    for (const CountryRow& country : kCountries) {
        const QString isoCode = QString::fromLatin1(country.isoCode);
        if (code.compare(isoCode, Qt::CaseInsensitive) == 0) {
            row = TIbanBicData{QString::fromUtf8(country.country), isoCode, country.ibanLength,
                               isoCode, QString::fromLatin1(country.currencyCode),
                               QString::fromUtf8(country.currencyName)};
            return;
        }
    }
}

QString IbanLettersToDigits(const QString& text)
{
    QString digits;
    // A letter becomes two digits, so twice the length is the upper bound.
    digits.reserve(text.size() * 2);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9')
            digits += c;
        else if (u >= u'A' && u <= u'Z')
            digits += QString::number(u - u'A' + 10);
        else if (u >= u'a' && u <= u'z')
            digits += QString::number(u - u'a' + 10);
    }
    return digits;
}

int IbanMod97(const QString& digits)
{
    // The string may be far longer than a 64-bit integer holds, so it is reduced nine digits at a
    // time, with the remainder put in front of what is left. Example: 1234567890123 gives head
    // 123456789, remainder 39, then 390123, remainder 86. A remainder has at most two digits, so
    // each pass shortens the text by at least seven and the loop ends.
    QString rest = digits;
    while (rest.size() > kMod97ChunkDigits) {
        bool ok = false;
        const qint64 head = rest.left(kMod97ChunkDigits).toLongLong(&ok);
        if (!ok)
            return 0;
        rest = QString::number(head % 97) + rest.mid(kMod97ChunkDigits);
    }
    bool ok = false;
    const qint64 value = rest.toLongLong(&ok);
    // Empty text fails the conversion too and yields 0, which IsValidIban refuses because it wants
    // 1.
    return ok ? int(value % 97) : 0;
}

bool IsValidIban(const QString& text)
{
    QString iban = text;
    iban.remove(u' ');
    if (iban.size() < kMinIbanLength || iban.size() > kMaxIbanLength)
        return false;
    TIbanBicData country;
    FindIbanCountry(iban.left(2), country);
    if (!country.ISOCode.isEmpty() && iban.size() != country.IBANLength)
        return false;
    // Country code and check digits go to the end before the sum, so ABCD1234 becomes 1234ABCD.
    const QString rearranged = iban.mid(4) + iban.left(2) + iban.mid(2, 2);
    return IbanMod97(IbanLettersToDigits(rearranged)) == 1;
}
