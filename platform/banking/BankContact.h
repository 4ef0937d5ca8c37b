#pragma once
// An online-banking contact: the access of one user at one bank, with named properties,
// the bank's parameter data (BPD) and the user's accounts (UPD). Dialogs, synchronisation
// and saving go to the banking object that made the contact.

#include "platform/banking/BankAccount.h"
#include "platform/banking/BankSegment.h"

#include <QJsonObject>
#include <QMap>
#include <QStringList>

#include <memory>
#include <vector>

class IReply;
class Banking;

/// One HBCI dialog of a contact.
class IDialog
{
public:
    virtual ~IDialog() = default;
    virtual std::shared_ptr<IReply> begin(int kind, const QString& customerId, int flags) = 0;
    /// The reply, or empty when the bank gave none. Raises BankingComponentError.
    virtual std::shared_ptr<IReply> execute(const std::shared_ptr<ISegment>& segment) = 0;
    /// 4 while the dialog is open.
    virtual int state() const = 0;
    virtual std::shared_ptr<IReply> end() = 0;
};

class IContact
{
public:
    virtual ~IContact() = default;
    virtual QString property(const QString& name) const = 0;
    virtual void setProperty(const QString& name, const QString& value) = 0;
    virtual QStringList propertyNames() const = 0;

    /// Index of the parameter segment with that code and version (0 = any version), or -1.
    virtual int findParameterSegment(const QString& code, int version) const = 0;
    virtual int parameterSegmentCount() const = 0;
    virtual std::shared_ptr<ISegment> parameterSegment(int index) const = 0;
    /// Replaces the BPD by a file in the fixture format ({"bpd": [...]}).
    virtual void loadBankParameters(const QString& path) = 0;

    /// A dialog with the given PIN; empty when it could not be opened for a known reason.
    virtual std::shared_ptr<IDialog> openDialog(const QString& pin) = 0;
    /// A dialog for which the PIN is asked; empty when the user cancelled.
    virtual std::shared_ptr<IDialog> openDialogAsking() = 0;

    virtual std::vector<std::shared_ptr<IAccount>> accounts() const = 0;
    /// False when the bank reported a failure.
    virtual bool synchronise(int mode) = 0;
    virtual void save() = 0;
    virtual void remove() = 0;
    /// The contact as readable text ("Kontoinformationen").
    virtual QString description() const = 0;
};

class Contact : public IContact, public std::enable_shared_from_this<Contact>
{
public:
    explicit Contact(std::weak_ptr<Banking> banking);

    QString property(const QString& name) const override { return m_properties.value(name); }
    void setProperty(const QString& name, const QString& value) override { m_properties.insert(name, value); }
    QStringList propertyNames() const override { return m_properties.keys(); }
    int findParameterSegment(const QString& code, int version) const override;
    int parameterSegmentCount() const override { return int(m_bpd.size()); }
    std::shared_ptr<ISegment> parameterSegment(int index) const override;
    void loadBankParameters(const QString& path) override;
    std::shared_ptr<IDialog> openDialog(const QString& pin) override;
    std::shared_ptr<IDialog> openDialogAsking() override;
    std::vector<std::shared_ptr<IAccount>> accounts() const override;
    bool synchronise(int mode) override;
    void save() override;
    void remove() override;
    QString description() const override;

    void setBankParameters(std::vector<std::shared_ptr<Segment>> bpd) { m_bpd = std::move(bpd); }
    void setAccounts(const std::vector<AccountData>& accounts);
    void setDescription(const QString& text) { m_description = text; }

    /// The contact-store and fixture form: {"properties": {...}, "accounts": [...],
    /// "bpd": [...], "description": "..."}.
    QJsonObject toJson() const;
    void readJson(const QJsonObject& json);

private:
    std::shared_ptr<Banking> banking() const;

    std::weak_ptr<Banking> m_banking;
    QMap<QString, QString> m_properties;
    std::vector<std::shared_ptr<Segment>> m_bpd;
    std::vector<std::shared_ptr<Account>> m_accounts;
    QString m_description;
};

AccountData AccountFromJson(const QJsonObject& json);
QJsonObject AccountToJson(const AccountData& data);
