/*
 * Keeps IBAN and BIC in one normalised form by passing them through NormalisedSepaIdentifier in
 * the constructor and in both setters. The owning contact is held weakly, so an account does not
 * keep its contact alive.
 */
#include "platform/banking/BankAccount.h"

#include <algorithm>

QString IAccount::holderName() const
{
    if (!ownerName().trimmed().isEmpty())
        return ownerName().trimmed();
    return (name1() + QLatin1Char(' ') + name2()).trimmed();
}

Account::Account(AccountData data)
    : m_data(std::move(data))
{
    m_data.iban = NormalisedSepaIdentifier(m_data.iban);
    m_data.bic = NormalisedSepaIdentifier(m_data.bic);
}

std::shared_ptr<IContact> Account::owner() const
{
    // The hook runs before the owner is read, so an exception from it reaches the caller instead
    // of a result.
    if (m_ownerCheck)
        m_ownerCheck();
    return m_owner.lock();
}

void Account::setOwner(const std::shared_ptr<IContact>& contact)
{
    m_owner = contact;
}

bool Account::hasSepaData() const
{
    return !m_data.iban.isEmpty() && !m_data.bic.isEmpty();
}

void Account::setIban(const QString& iban)
{
    m_data.iban = NormalisedSepaIdentifier(iban);
}

void Account::setBic(const QString& bic)
{
    m_data.bic = NormalisedSepaIdentifier(bic);
}

std::optional<int> Account::allowedTransaction(const QString& segmentCode) const
{
    // The lookup is by upper-case code, so the map's keys must be upper-case, as AccountFromJson
    // stores them.
    const auto found = m_data.allowedVersions.constFind(segmentCode.toUpper());
    if (found == m_data.allowedVersions.constEnd())
        return std::nullopt;
    return found.value();
}

QString NormalisedSepaIdentifier(const QString& text)
{
    // Most identifiers are stored as written: shared, not copied character by character.
    const auto unchanged = [](QChar c) {
        return (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
    };
    if (std::all_of(text.cbegin(), text.cend(), unchanged))
        return text;
    // For example "de12 3456" becomes "DE123456".
    QString result;
    for (const QChar c : text)
        if (!c.isSpace())
            result += c.toUpper();
    return result;
}
