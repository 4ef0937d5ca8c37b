#include "payments/Transaction.h"

#include "framework/Qev.StrUtils.h"
#include "platform/clock/Clock.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FormatSettings.h"

#include <QHash>

namespace {
const QString kTransferKey = QStringLiteral("51000");
const QString kSalaryKey = QStringLiteral("53000");
const QString kCBFFPrefix = QStringLiteral("5400");
const QString kDebitOrderKey = QStringLiteral("04000");
const QString kDirectDebitKey = QStringLiteral("05000");

const QHash<QString, QString>& NumericCountryCodes()
{
    static const QHash<QString, QString> codes = {
        {"BE", "056"}, {"BG", "100"}, {"DK", "208"}, {"DE", "280"}, {"EE", "233"}, {"FI", "246"},
        {"FR", "250"}, {"GR", "300"}, {"GB", "826"}, {"IE", "372"}, {"IS", "352"}, {"IT", "380"},
        {"LV", "428"}, {"LI", "438"}, {"LT", "440"}, {"LU", "442"}, {"MT", "470"}, {"NL", "528"},
        {"NO", "578"}, {"AT", "040"}, {"PL", "616"}, {"PT", "620"}, {"RO", "642"}, {"SE", "752"},
        {"CH", "756"}, {"SK", "703"}, {"SI", "705"}, {"ES", "724"}, {"CZ", "203"}, {"HU", "348"},
        {"CY", "196"}};
    return codes;
}
}

QString TTransaction::GetDTAKeyValueOf(TTransactionType type)
{
    switch (type) {
    case TTransactionType::ttTransaction: return kTransferKey;
    case TTransactionType::ttDirectDebit: return {};
    case TTransactionType::ttSalary: return kSalaryKey;
    case TTransactionType::ttCBFF:
        return kCBFFPrefix + QString::number(Clock::Today().year()).at(3);
    }
    return {};
}

TTransactionType TTransaction::GetDTATransactionTypeOf(const QString& key)
{
    if (SameText(key, kTransferKey))
        return TTransactionType::ttTransaction;
    if (SameText(key, kSalaryKey))
        return TTransactionType::ttSalary;
    if (SameText(key.left(4), kCBFFPrefix))
        return TTransactionType::ttCBFF;
    if (key.isEmpty() || SameText(key, kDebitOrderKey) || SameText(key, kDirectDebitKey))
        return TTransactionType::ttDirectDebit;
    throw EConvertError(QStringLiteral("Unknown DTA type-key value"));
}

TTransactionType TTransaction::GetSEPATransactionTypeOf(const QString& purposeCode)
{
    if (SameText(purposeCode, QStringLiteral("CBFF")))
        return TTransactionType::ttCBFF;
    if (SameText(purposeCode, QStringLiteral("SALA")))
        return TTransactionType::ttSalary;
    throw EConvertError(QStringLiteral("Unknown SEPA key value for /Purp/Cd"));
}

bool TTransaction::MatchesIBAN(const QString& expression)
{
    return MatchesRegEx(QStringLiteral("[a-zA-Z]{2}[0-9]{2}[a-zA-Z0-9]{4}[0-9]{7}([a-zA-Z0-9]?){0,16}"),
                        expression);
}

QString TSEPA::GetNumericCountryCode(const QString& iban)
{
    if (!TTransaction::MatchesIBAN(iban))
        return {};
    return NumericCountryCodes().value(iban.left(2));
}
