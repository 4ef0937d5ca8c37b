#pragma once
// An account of the online-banking model: one of a contact's accounts (from the bank's
// user parameter data), the ordering or counterparty account of a SEPA message, or a
// placeholder the caller makes. Plain data; shared between the objects that refer to it.

#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class IContact;

class IAccount
{
public:
    virtual ~IAccount() = default;

    /// The contact the account belongs to; empty for a free account. Raises
    /// BankingComponentError when the back end cannot answer.
    virtual std::shared_ptr<IContact> owner() const = 0;
    virtual void setOwner(const std::shared_ptr<IContact>& contact) = 0;

    virtual QString number() const = 0;
    virtual void setNumber(const QString& number) = 0;
    virtual QString subAccount() const = 0;
    virtual QString countryCode() const = 0;  // numeric, "280" for Germany
    virtual void setCountryCode(const QString& code) = 0;
    virtual QString bankCode() const = 0;
    virtual void setBankCode(const QString& bankCode) = 0;
    virtual QString currency() const = 0;
    virtual QString name1() const = 0;
    virtual QString name2() const = 0;
    virtual QString ownerName() const = 0;
    virtual void setOwnerName(const QString& name) = 0;
    virtual QString typeText() const = 0;  // "Girokonto", "Sparbuch", ...

    virtual bool hasSepaData() const = 0;  // IBAN and BIC both present
    virtual QString iban() const = 0;
    /// Stored upper-case without blanks.
    virtual void setIban(const QString& iban) = 0;
    virtual QString bic() const = 0;
    virtual void setBic(const QString& bic) = 0;

    /// The segment version the bank allows for this account, none when not allowed.
    virtual std::optional<int> allowedTransaction(const QString& segmentCode) const = 0;

    /// The holder's name: the owner name, else both name parts joined by a blank.
    QString holderName() const;
};

struct AccountData
{
    QString number, subAccount, countryCode = QStringLiteral("280"), bankCode;
    QString currency = QStringLiteral("EUR"), name1, name2, ownerName, typeText, iban, bic;
    QMap<QString, int> allowedVersions;  // segment code -> version
};

/// Hook the back end sets to refuse an owner lookup (a scripted failure).
using OwnerLookupCheck = std::function<void()>;

class Account : public IAccount
{
public:
    Account() = default;
    explicit Account(AccountData data);

    const AccountData& data() const { return m_data; }
    void setOwnerLookupCheck(OwnerLookupCheck check) { m_ownerCheck = std::move(check); }

    std::shared_ptr<IContact> owner() const override;
    void setOwner(const std::shared_ptr<IContact>& contact) override;
    QString number() const override { return m_data.number; }
    void setNumber(const QString& number) override { m_data.number = number; }
    QString subAccount() const override { return m_data.subAccount; }
    QString countryCode() const override { return m_data.countryCode; }
    void setCountryCode(const QString& code) override { m_data.countryCode = code; }
    QString bankCode() const override { return m_data.bankCode; }
    void setBankCode(const QString& bankCode) override { m_data.bankCode = bankCode; }
    QString currency() const override { return m_data.currency; }
    QString name1() const override { return m_data.name1; }
    QString name2() const override { return m_data.name2; }
    QString ownerName() const override { return m_data.ownerName; }
    void setOwnerName(const QString& name) override { m_data.ownerName = name; }
    QString typeText() const override { return m_data.typeText; }
    bool hasSepaData() const override;
    QString iban() const override { return m_data.iban; }
    void setIban(const QString& iban) override;
    QString bic() const override { return m_data.bic; }
    void setBic(const QString& bic) override;
    std::optional<int> allowedTransaction(const QString& segmentCode) const override;

private:
    AccountData m_data;
    std::weak_ptr<IContact> m_owner;
    OwnerLookupCheck m_ownerCheck;
};

/// IBAN or BIC as the schemas take it: blanks removed, upper-case.
QString NormalisedSepaIdentifier(const QString& text);
