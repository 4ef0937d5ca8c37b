/*
 * Serves contacts from one list in memory, which storedContacts() fills on first use from the JSON
 * file or, if there is none, from the back end. Adding or removing a contact changes that list and
 * then rewrites the whole file through writeStore(). The wizard and synchronisation both end in
 * saveContact(), and the user is prompted only where the back end has not scripted the outcome.
 * Contacts are handed weak_from_this(), so the object must be owned by a shared_ptr, which
 * create() provides.
 */
#include "platform/banking/BankingModel.h"

#include "platform/banking/BankingComponentError.h"
#include "platform/banking/BankingUi.h"
#include "platform/rtl/SaveFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Holds its own copy of the pointer vector: later additions and removals do not shift its indexes,
// but the contacts themselves are shared with the store.
class ContactList : public IContacts
{
public:
    explicit ContactList(std::vector<std::shared_ptr<Contact>> contacts) : m_contacts(std::move(contacts)) {}
    void open(int) override {}
    int count() const override { return int(m_contacts.size()); }
    std::shared_ptr<IContact> item(int index) const override
    {
        if (index < 0 || index >= count())
            throw BankingComponentError(QStringLiteral("Contact index %1 out of range").arg(index));
        return m_contacts[std::size_t(index)];
    }

private:
    std::vector<std::shared_ptr<Contact>> m_contacts;
};

// A stored contact without a country code matches any country; bank code and user ID must be equal
// exactly.
bool SameEntry(const IContact& contact, const QString& country, const QString& bankCode, const QString& userId)
{
    const QString contactCountry = contact.property(QStringLiteral("CountryCode"));
    return (contactCountry.isEmpty() || contactCountry == country)
        && contact.property(QStringLiteral("BankCode")) == bankCode
        && contact.property(QStringLiteral("UserID")) == userId;
}

/// Makes the folder of the contacts with its missing parents; the folder itself is its
/// owner's alone (0700), as it holds the users' bank logins.
bool MakeStoreFolder(const QString& folder)
{
    // mkdir() does not make missing parents, so mkpath() comes first. mkdir() also fails when the
    // folder already exists; isDir() accepts that case and leaves the folder's mode as it is.
    return QDir().mkpath(QFileInfo(folder).path())
        && (QDir().mkdir(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)
            || QFileInfo(folder).isDir());
}

} // namespace

Banking::Banking(BankingSetup setup, std::shared_ptr<IBankBackend> backend)
    : m_setup(std::move(setup))
    , m_backend(std::move(backend))
{
}

std::shared_ptr<Banking> Banking::create(BankingSetup setup, std::shared_ptr<IBankBackend> backend)
{
    // make_shared cannot reach the private constructor, hence the plain new.
    return std::shared_ptr<Banking>(new Banking(std::move(setup), std::move(backend)));
}

QString Banking::contactStorePath() const
{
    return QDir(m_setup.userDataFolder).filePath(QStringLiteral("banking/contacts.json"));
}

// Only builds the contact; adding it to the list is left to the caller.
std::shared_ptr<Contact> Banking::contactFromJson(const QJsonObject& json)
{
    auto contact = std::make_shared<Contact>(weak_from_this());
    contact->readJson(json);
    return contact;
}

// Returns the live list, so changes through the reference change the store in memory. An
// unreadable or damaged file raises before the list or m_storeRead is touched, and the next call
// tries again.
std::vector<std::shared_ptr<Contact>>& Banking::storedContacts()
{
    if (m_storeRead)
        return m_contacts;
    QFile file(contactStorePath());
    QJsonArray entries = m_backend->initialContacts();
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            throw BankingComponentError(QStringLiteral("File %1 could not be read: %2").arg(file.fileName(), file.errorString()));
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
        if (error.error != QJsonParseError::NoError)
            throw BankingComponentError(QStringLiteral("File %1 is damaged: %2").arg(file.fileName(), error.errorString()));
        // An existing file replaces the back end's initial contacts entirely, even with an empty
        // array, so removed contacts do not come back at the next start.
        entries = document.object().value(QLatin1String("contacts")).toArray();
    }
    for (const QJsonValue& entry : entries)
        m_contacts.push_back(contactFromJson(entry.toObject()));
    m_storeRead = true;
    return m_contacts;
}

void Banking::writeStore()
{
    QJsonArray entries;
    for (const auto& contact : storedContacts())
        entries.append(contact->toJson());
    const QString path = contactStorePath();
    if (!MakeStoreFolder(QFileInfo(path).path()))
        throw BankingComponentError(QStringLiteral("Folder %1 could not be created").arg(QFileInfo(path).path()));
    // fchmod() needs the open handle, so the chain must begin with open(); each later step runs
    // only if the one before succeeded.
    QSaveFile file(path);
    // The temporary file is made private before a byte is written.
    const bool written = file.open(QIODevice::WriteOnly) && ::fchmod(file.handle(), S_IRUSR | S_IWUSR) == 0
        && file.write(QJsonDocument(QJsonObject{{QStringLiteral("contacts"), entries}}).toJson()) >= 0
        && CommitWhole(file);
    if (!written)
        throw BankingComponentError(QStringLiteral("File %1 could not be written: %2").arg(path, file.errorString()));
}

void Banking::saveContact(const std::shared_ptr<Contact>& contact)
{
    auto& contacts = storedContacts();
    // Contacts are compared by pointer, not by bank code or user ID. A new one must pass
    // checkNewContact() first: if that raises, it is neither listed nor written. A known one only
    // causes the file to be rewritten.
    if (std::find(contacts.begin(), contacts.end(), contact) == contacts.end()) {
        m_backend->checkNewContact(*contact);
        contacts.push_back(contact);
    }
    writeStore();
}

void Banking::removeContact(const Contact* contact)
{
    auto& contacts = storedContacts();
    const auto found = std::find_if(contacts.begin(), contacts.end(), [contact](const auto& c) { return c.get() == contact; });
    if (found == contacts.end())
        return;
    // The list may hold the last reference, so the raw pointer must not be used after this. An
    // unknown contact has already returned without a write.
    contacts.erase(found);
    writeStore();
}

std::shared_ptr<ISegment> Banking::createSegment(const QString& code, int version)
{
    // The code is stored in upper case, so "hirms" gives "HIRMS"; SegmentFromJson keeps the case
    // it reads.
    return std::make_shared<Segment>(code.toUpper(), version);
}

std::shared_ptr<ISegments> Banking::createSegments()
{
    return std::make_shared<SegmentList>();
}

std::shared_ptr<IContacts> Banking::contacts()
{
    return std::make_shared<ContactList>(storedContacts());
}

// Ignores case; if several contacts share the name, the first in store order is returned.
std::shared_ptr<IContact> Banking::findContactByName(const QString& name)
{
    for (const auto& contact : storedContacts())
        if (contact->property(QStringLiteral("Contact")).compare(name, Qt::CaseInsensitive) == 0)
            return contact;
    return nullptr;
}

bool Banking::hasEntry(const QString& country, const QString& bankCode, const QString& userId)
{
    const auto& contacts = storedContacts();
    return std::any_of(contacts.begin(), contacts.end(),
                       [&](const auto& contact) { return SameEntry(*contact, country, bankCode, userId); });
}

void Banking::dropEntry(const QString& country, const QString& bankCode, const QString& userId)
{
    auto& contacts = storedContacts();
    // remove_if moves the contacts to keep to the front and returns their new end. Dropping A from
    // A, B, A leaves B in front, and the erase below cuts off the other two places. Without a
    // match the file is not rewritten.
    const auto kept = std::remove_if(contacts.begin(), contacts.end(),
                                     [&](const auto& contact) { return SameEntry(*contact, country, bankCode, userId); });
    if (kept == contacts.end())
        return;
    contacts.erase(kept, contacts.end());
    writeStore();
}

void Banking::contactAdministration()
{
    // Raises before the prompt opens if the administration is to fail.
    m_backend->checkAdministration();
    BankingPrompt::contactAdministration();
}

std::shared_ptr<IContact> Banking::newContactWizard()
{
    // A scripted outcome bypasses the user, and one without a contact counts as a cancelled
    // wizard. A scripted contact still goes through saveContact() and its check.
    if (const auto scripted = m_backend->scriptedWizard()) {
        if (!scripted->givesContact)
            return nullptr;
        auto contact = contactFromJson(scripted->contact);
        saveContact(contact);
        return contact;
    }
    const auto request = BankingPrompt::newContactWizard();
    if (!request)
        return nullptr;
    auto contact = std::make_shared<Contact>(weak_from_this());
    contact->setProperty(QStringLiteral("BankCode"), request->bankCode);
    contact->setProperty(QStringLiteral("UserID"), request->userId);
    // The request carries only bank code, user ID and contact name, so country code and media type
    // are set to fixed values here.
    contact->setProperty(QStringLiteral("CountryCode"), QStringLiteral("280"));
    contact->setProperty(QStringLiteral("Contact"), request->contactName);
    contact->setProperty(QStringLiteral("SecurityMediaType"), QStringLiteral("4"));
    saveContact(contact);
    return contact;
}

bool Banking::synchroniseContact(const std::shared_ptr<IContact>& contact)
{
    // The cast gives null for an empty pointer as well as for another IContact class, so both
    // raise the error below.
    auto* own = dynamic_cast<Contact*>(contact.get());
    if (!own)
        throw BankingComponentError(QStringLiteral("The contact does not belong to this banking object"));
    if (!m_backend->synchronise(*own))
        return false;
    // Saved only after the back end has succeeded. A contact from createContact(), which is not
    // stored on creation, enters the list here.
    saveContact(std::static_pointer_cast<Contact>(own->shared_from_this()));
    return true;
}

std::shared_ptr<IContact> Banking::createContact()
{
    return std::make_shared<Contact>(weak_from_this());
}

std::shared_ptr<IAccount> Banking::createAccount()
{
    return std::make_shared<Account>();
}

std::shared_ptr<SepaMessage> Banking::createSepaMessage()
{
    return SepaMessage::create();
}

std::shared_ptr<IDtausFile> Banking::createDtausFile()
{
    return std::make_shared<DtausFile>();
}

// Although const, this creates the store folder if it is missing, but only once the back end and
// bank data checks have passed.
bool Banking::isUsable() const
{
    if (!m_backend->isUsable())
        return false;
    if (m_setup.bankDataReadable && !m_setup.bankDataReadable())
        return false;
    const QString folder = QFileInfo(contactStorePath()).path();
    // Write access to the folder matters because QSaveFile creates its temporary file beside the
    // target.
    return MakeStoreFolder(folder) && ::access(QFile::encodeName(folder).constData(), W_OK) == 0;
}
