#pragma once
// The payment record's class functions: DTAUS payment keys, SEPA purpose codes and the
// patterns that recognise account data.

#include "payments/Velmo.SEPA.h"

#include <QString>

class TTransaction
{
public:
    TTransaction() = delete;

    /// The DTAUS key of a type; empty for a direct debit, whose key depends on the payment.
    static QString GetDTAKeyValueOf(TTransactionType type);
    /// The type of a stored key; raises EConvertError for an unknown key.
    static TTransactionType GetDTATransactionTypeOf(const QString& key);
    /// The type of a SEPA purpose code ("SALA", "CBFF"); raises EConvertError otherwise.
    static TTransactionType GetSEPATransactionTypeOf(const QString& purposeCode);

    /// True when the text contains an IBAN-shaped run anywhere.
    static bool MatchesIBAN(const QString& expression);
};

class TSEPA
{
public:
    TSEPA() = delete;

    /// The ISO 3166 numeric code ("040") of the IBAN's country; empty when unknown.
    static QString GetNumericCountryCode(const QString& iban);
};
