#pragma once
// The online-banking model: the banking object through which the program reaches contacts,
// segments, dialogs and the bank's data objects, over an exchangeable back end (for now
// the simulated bank). Contacts persist in <user data folder>/banking/contacts.json,
// written whole with mode 0600. Main thread only, synchronous; failures raise
// BankingComponentError.

#include "platform/banking/BankContact.h"
#include "platform/banking/DtausFile.h"
#include "platform/banking/SepaMessage.h"

#include <QJsonArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class IContacts
{
public:
    virtual ~IContacts() = default;
    virtual void open(int mode) = 0;
    virtual int count() const = 0;
    virtual std::shared_ptr<IContact> item(int index) const = 0;
};

/// A wizard outcome scripted by the back end: a contact in the contact-store form, or none.
struct ScriptedWizard
{
    bool givesContact = false;
    QJsonObject contact;
};

/// What a back end (a real bank connection or the simulation) does for the model.
class IBankBackend
{
public:
    virtual ~IBankBackend() = default;
    virtual bool isUsable() const = 0;
    /// What every answer of the back end begins with ("" for a real bank).
    virtual QString answerNotice() const = 0;
    /// Contacts the store starts with when it has no file yet (contact-store form).
    virtual QJsonArray initialContacts() const = 0;
    /// Raises when the back end cannot serve a new contact.
    virtual void checkNewContact(const IContact& contact) = 0;
    /// Raises when asking an account for its contact is to fail.
    virtual void checkOwnerLookup() = 0;
    /// Fills the contact's accounts and parameter data; false when the bank refused.
    virtual bool synchronise(Contact& contact) = 0;
    /// A dialog; with no PIN given it is asked. Empty when the user cancelled.
    virtual std::shared_ptr<IDialog> openDialog(Contact& contact, const std::optional<QString>& pin) = 0;
    /// The wizard's outcome when the back end decides it (raises for a scripted error),
    /// none to ask the user.
    virtual std::optional<ScriptedWizard> scriptedWizard() = 0;
    /// Raises when the contact administration is to fail.
    virtual void checkAdministration() = 0;
};

class IBanking
{
public:
    virtual ~IBanking() = default;
    virtual std::shared_ptr<ISegment> createSegment(const QString& code, int version) = 0;
    virtual std::shared_ptr<ISegments> createSegments() = 0;
    /// A fresh list over the stored contacts.
    virtual std::shared_ptr<IContacts> contacts() = 0;
    virtual std::shared_ptr<IContact> findContactByName(const QString& name) = 0;
    /// Whether a contact of (country, bank code, user id) is stored, and its removal.
    virtual bool hasEntry(const QString& country, const QString& bankCode, const QString& userId) = 0;
    virtual void dropEntry(const QString& country, const QString& bankCode, const QString& userId) = 0;
    virtual QString installDir() const = 0;
    virtual void contactAdministration() = 0;
    /// The created contact, or empty when the user cancelled.
    virtual std::shared_ptr<IContact> newContactWizard() = 0;
    virtual bool synchroniseContact(const std::shared_ptr<IContact>& contact) = 0;
    virtual std::shared_ptr<IContact> createContact() = 0;
    virtual std::shared_ptr<IAccount> createAccount() = 0;
    virtual std::shared_ptr<SepaMessage> createSepaMessage() = 0;
    virtual std::shared_ptr<IDtausFile> createDtausFile() = 0;
    /// Bank data readable, contact store writable, back end working.
    virtual bool isUsable() const = 0;
    /// What every answer of the back end begins with ("" for a real bank).
    virtual QString answerNotice() const = 0;
};

/// The folders and hooks the adapter hands the layer.
struct BankingSetup
{
    QString systemDataFolder;
    QString userDataFolder;
    std::function<bool()> bankDataReadable;  // empty: not checked
};

class Banking : public IBanking, public std::enable_shared_from_this<Banking>
{
public:
    static std::shared_ptr<Banking> create(BankingSetup setup, std::shared_ptr<IBankBackend> backend);

    std::shared_ptr<ISegment> createSegment(const QString& code, int version) override;
    std::shared_ptr<ISegments> createSegments() override;
    std::shared_ptr<IContacts> contacts() override;
    std::shared_ptr<IContact> findContactByName(const QString& name) override;
    bool hasEntry(const QString& country, const QString& bankCode, const QString& userId) override;
    void dropEntry(const QString& country, const QString& bankCode, const QString& userId) override;
    QString installDir() const override { return m_setup.systemDataFolder; }
    void contactAdministration() override;
    std::shared_ptr<IContact> newContactWizard() override;
    bool synchroniseContact(const std::shared_ptr<IContact>& contact) override;
    std::shared_ptr<IContact> createContact() override;
    std::shared_ptr<IAccount> createAccount() override;
    std::shared_ptr<SepaMessage> createSepaMessage() override;
    std::shared_ptr<IDtausFile> createDtausFile() override;
    bool isUsable() const override;
    QString answerNotice() const override { return m_backend->answerNotice(); }

    IBankBackend& backend() const { return *m_backend; }
    QString contactStorePath() const;
    void saveContact(const std::shared_ptr<Contact>& contact);
    void removeContact(const Contact* contact);

private:
    Banking(BankingSetup setup, std::shared_ptr<IBankBackend> backend);
    std::vector<std::shared_ptr<Contact>>& storedContacts();
    std::shared_ptr<Contact> contactFromJson(const QJsonObject& json);
    void writeStore();

    BankingSetup m_setup;
    std::shared_ptr<IBankBackend> m_backend;
    std::vector<std::shared_ptr<Contact>> m_contacts;
    bool m_storeRead = false;
};
