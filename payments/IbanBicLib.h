#pragma once
// A self-contained IBAN check: length by country and mod 97, needing no bank data.

#include <QString>

struct TIbanBicData
{
    QString Country;
    QString ISOCode;
    int IBANLength = 0;
    QString IBANCode;
    QString CurrencyCode;
    QString CurrencyName;
};

/// Blanks removed; 5 to 34 characters; the country's length where it is known; mod 97 = 1.
bool IsValidIban(const QString& text);
/// The first row whose ISOCode equals code, ignoring case; an empty row when none does.
void FindIbanCountry(const QString& code, TIbanBicData& row);
/// Upper-cased, digits kept, A..Z as 10..35, everything else dropped.
QString IbanLettersToDigits(const QString& text);
/// The remainder modulo 97 of a digit string of any length; 0 for text that is no number.
int IbanMod97(const QString& digits);
