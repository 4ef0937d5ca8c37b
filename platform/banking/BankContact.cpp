/*
 * Holds a bank contact's properties, accounts and parameter segments, and converts them to and
 * from JSON. Opening a dialog, synchronising, saving and removing are passed on to the Banking
 * object, which the contact refers to weakly and which must still exist for these calls. Reading
 * JSON goes through setAccounts, so that loaded accounts get the same owner hook as those set
 * directly. The contact itself must be held by a shared_ptr, because it hands out references to
 * itself.
 */
#include "platform/banking/BankContact.h"

#include "platform/banking/BankingComponentError.h"
#include "platform/banking/BankingModel.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

Contact::Contact(std::weak_ptr<Banking> banking)
    : m_banking(std::move(banking))
{
}

std::shared_ptr<Banking> Contact::banking() const
{
    // The returned shared_ptr keeps the Banking object alive until the caller's expression is
    // finished, so it cannot vanish in the middle of a forwarded call.
    auto banking = m_banking.lock();
    if (!banking)
        throw BankingComponentError(QStringLiteral("The banking object of this contact no longer exists"));
    return banking;
}

int Contact::findParameterSegment(const QString& code, int version) const
{
    // Version 0 matches any version, and the first match in list order wins. The -1 for no match
    // must be tested by the caller, because parameterSegment raises for it.
    for (std::size_t i = 0; i < m_bpd.size(); ++i)
        if (m_bpd[i]->code().compare(code, Qt::CaseInsensitive) == 0 && (version == 0 || m_bpd[i]->version() == version))
            return int(i);
    return -1;
}

std::shared_ptr<ISegment> Contact::parameterSegment(int index) const
{
    if (index < 0 || index >= parameterSegmentCount())
        throw BankingComponentError(QStringLiteral("Parameter segment index %1 out of range").arg(index));
    return m_bpd[std::size_t(index)];
}

void Contact::loadBankParameters(const QString& path)
{
    // Built aside and moved in at the end: if reading or converting raises, the previous segments
    // stay. A file without "bpd" yields an empty list and so clears them.
    std::vector<std::shared_ptr<Segment>> bpd;
    for (const QJsonValue& segment : ReadJsonObjectFile(path).value(QLatin1String("bpd")).toArray())
        bpd.push_back(SegmentFromJson(segment.toObject()));
    m_bpd = std::move(bpd);
}

std::shared_ptr<IDialog> Contact::openDialog(const QString& pin)
{
    return banking()->backend().openDialog(*this, pin);
}

std::shared_ptr<IDialog> Contact::openDialogAsking()
{
    // The missing value, unlike an empty string, tells the back end that no PIN was given.
    return banking()->backend().openDialog(*this, std::nullopt);
}

std::vector<std::shared_ptr<IAccount>> Contact::accounts() const
{
    std::vector<std::shared_ptr<IAccount>> result;
    // The owner is set on each call and not in setAccounts, which may run before a shared_ptr
    // holds the contact; shared_from_this would throw then. The cast is needed because this method
    // is const and setOwner takes a mutable contact.
    auto self = std::const_pointer_cast<Contact>(shared_from_this());
    for (const auto& account : m_accounts) {
        account->setOwner(self);
        result.push_back(account);
    }
    return result;
}

void Contact::setAccounts(const std::vector<AccountData>& accounts)
{
    // Accounts handed out earlier live on with their holders but no longer belong to this list.
    m_accounts.clear();
    const std::weak_ptr<Banking> banking = m_banking;
    for (const AccountData& data : accounts) {
        auto account = std::make_shared<Account>(data);
        // The hook captures the Banking object weakly, so an account that outlives it can still be
        // asked for its owner; the check is then skipped.
        account->setOwnerLookupCheck([banking] {
            if (auto owner = banking.lock())
                owner->backend().checkOwnerLookup();
        });
        m_accounts.push_back(account);
    }
}

bool Contact::synchronise(int)
{
    return banking()->synchroniseContact(shared_from_this());
}

void Contact::save()
{
    banking()->saveContact(shared_from_this());
}

void Contact::remove()
{
    banking()->removeContact(this);
}

QString Contact::description() const
{
    if (!m_description.isEmpty())
        return m_description;
    // Without a description of its own the contact shows its properties, one "key: value" line
    // each.
    QStringList lines;
    for (auto it = m_properties.constBegin(); it != m_properties.constEnd(); ++it)
        lines << it.key() + QLatin1String(": ") + it.value();
    return lines.join(QLatin1String("\r\n"));
}

QJsonObject Contact::toJson() const
{
    QJsonObject properties;
    for (auto it = m_properties.constBegin(); it != m_properties.constEnd(); ++it)
        properties.insert(it.key(), it.value());
    QJsonArray accounts;
    for (const auto& account : m_accounts)
        accounts.append(AccountToJson(account->data()));
    QJsonArray bpd;
    for (const auto& segment : m_bpd)
        bpd.append(SegmentToJson(*segment));
    QJsonObject json{{QStringLiteral("properties"), properties},
                     {QStringLiteral("accounts"), accounts},
                     {QStringLiteral("bpd"), bpd}};
    // Written just when one was set, so that the text description() builds from the properties is
    // not stored and keeps following them.
    if (!m_description.isEmpty())
        json.insert(QStringLiteral("description"), m_description);
    return json;
}

void Contact::readJson(const QJsonObject& json)
{
    // Properties are merged: those named in the JSON are added or overwritten, others stay.
    // Accounts, segments and description are replaced, and become empty when their key is absent.
    const QJsonObject properties = json.value(QLatin1String("properties")).toObject();
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it)
        m_properties.insert(it.key(), it.value().toString());
    std::vector<AccountData> accounts;
    for (const QJsonValue& account : json.value(QLatin1String("accounts")).toArray())
        accounts.push_back(AccountFromJson(account.toObject()));
    setAccounts(accounts);
    std::vector<std::shared_ptr<Segment>> bpd;
    for (const QJsonValue& segment : json.value(QLatin1String("bpd")).toArray())
        bpd.push_back(SegmentFromJson(segment.toObject()));
    m_bpd = std::move(bpd);
    m_description = json.value(QLatin1String("description")).toString();
}

AccountData AccountFromJson(const QJsonObject& json)
{
    AccountData data;
    const auto text = [&json](const char* key, const QString& fallback = QString()) {
        // The fallback serves for a missing key and for a value that is no string; an empty string
        // in the JSON stays empty.
        return json.value(QLatin1String(key)).toString(fallback);
    };
    data.number = text("number");
    data.subAccount = text("subAccount");
    data.countryCode = text("country", QStringLiteral("280"));
    data.bankCode = text("blz");
    data.currency = text("currency", QStringLiteral("EUR"));
    data.name1 = text("name1");
    data.name2 = text("name2");
    data.ownerName = text("owner");
    data.typeText = text("type");
    data.iban = NormalisedSepaIdentifier(text("iban"));
    data.bic = NormalisedSepaIdentifier(text("bic"));
    const QJsonObject allowed = json.value(QLatin1String("allowed")).toObject();
    // Upper-case keys, because Account::allowedTransaction looks codes up that way: "hkccs" is
    // stored and found as "HKCCS".
    for (auto it = allowed.constBegin(); it != allowed.constEnd(); ++it)
        data.allowedVersions.insert(it.key().toUpper(), it.value().toInt());
    return data;
}

QJsonObject AccountToJson(const AccountData& data)
{
    QJsonObject allowed;
    for (auto it = data.allowedVersions.constBegin(); it != data.allowedVersions.constEnd(); ++it)
        allowed.insert(it.key(), it.value());
    // The key names must match those AccountFromJson reads; a key changed on one side alone would
    // lose its value on the next load.
    return {{QStringLiteral("number"), data.number},     {QStringLiteral("subAccount"), data.subAccount},
            {QStringLiteral("country"), data.countryCode}, {QStringLiteral("blz"), data.bankCode},
            {QStringLiteral("currency"), data.currency}, {QStringLiteral("name1"), data.name1},
            {QStringLiteral("name2"), data.name2},       {QStringLiteral("owner"), data.ownerName},
            {QStringLiteral("type"), data.typeText},     {QStringLiteral("iban"), data.iban},
            {QStringLiteral("bic"), data.bic},           {QStringLiteral("allowed"), allowed}};
}
