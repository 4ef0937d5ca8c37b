/*
 * Puts the application's banking calls on top of two objects made on first use: BankData for
 * looking up banks, BICs and IBANs, and IBanking for contacts, accounts and segments. The
 * simulated bank is loaded once and shared; its own bank is added to the bank data as soon as both
 * exist, whichever is asked for first. Contacts are searched, created, filled and synchronised in
 * that order by GetSynchronizedContact. GetHBCIBanking gives the process-wide object unless a
 * THBCIBankingGuard has put another in its place. EnsureFunctional checks that all this can work
 * and tries one repair.
 */
#include "payments/HBCIBanking.h"

#include <sys/stat.h>
#include <unistd.h>

#include "framework/Qev.Debug.h"
#include "framework/Qev.PathUtils.h"
#include "framework/Qev.UI.Dialogs.h"
#include "payments/HBCIBanking_p.h"
#include "payments/IbanBicLib.h"
#include "platform/banking/BankingComponentError.h"
#include "platform/banking/SimulatedBank.h"
#include "platform/clock/Clock.h"
#include "platform/rtl/FormatSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

using HBCIBankingParts::ErrorText;

// An empty entry stands for a bank that was not found. The object can still be used, and its
// getters then give empty texts, so callers test GetName or another field instead of a null
// pointer.
THBCIBlzBankInfo::THBCIBlzBankInfo(std::optional<BankEntry> entry)
    : m_entry(std::move(entry))
{
}

// Takes the wanted column as a pointer to a member, so the check for a missing entry is written
// once for all getters.
QString THBCIBlzBankInfo::field(QString BankEntry::*member) const
{
    return m_entry ? (*m_entry).*member : QString();
}

QString THBCIBlzBankInfo::GetBLZ() const { return field(&BankEntry::blz); }
QString THBCIBlzBankInfo::GetName() const { return field(&BankEntry::name); }
QString THBCIBlzBankInfo::GetBIC() const { return field(&BankEntry::bic); }
QString THBCIBlzBankInfo::GetHBCIIP() const { return field(&BankEntry::hbciAddress); }
// Empty whatever the entry holds, as are the other SFX, USR and ID getters; ToString still prints
// their labels.
QString THBCIBlzBankInfo::GetHBCISFX() const { return {}; }
QString THBCIBlzBankInfo::GetHBCIVER() const { return field(&BankEntry::hbciVersion); }
QString THBCIBlzBankInfo::GetHBCIUSR() const { return {}; }
QString THBCIBlzBankInfo::GetHBCIID() const { return {}; }
QString THBCIBlzBankInfo::GetPTANURL() const { return field(&BankEntry::ptanUrl); }
QString THBCIBlzBankInfo::GetPTANSFX() const { return {}; }
QString THBCIBlzBankInfo::GetPTANVER() const { return field(&BankEntry::ptanVersion); }
QString THBCIBlzBankInfo::GetPTANUSR() const { return {}; }
QString THBCIBlzBankInfo::GetPTANID() const { return {}; }

QString THBCIBlzBankInfo::ToString() const
{
    const QStringList lines = {
        QStringLiteral("BLZ: ") + GetBLZ(),           QStringLiteral("NAME: ") + GetName(),
        QStringLiteral("BIC: ") + GetBIC(),           QStringLiteral("HBCI_IP: ") + GetHBCIIP(),
        QStringLiteral("HBCI_SFX: ") + GetHBCISFX(),  QStringLiteral("HBCI_VER: ") + GetHBCIVER(),
        QStringLiteral("HBCI_USR: ") + GetHBCIUSR(),  QStringLiteral("HBCI_ID: ") + GetHBCIID(),
        QStringLiteral("PTAN_URL: ") + GetPTANURL(),  QStringLiteral("PTAN_SFX: ") + GetPTANSFX(),
        QStringLiteral("PTAN_VER: ") + GetPTANVER(),  QStringLiteral("PTAN_USR: ") + GetPTANUSR(),
        QStringLiteral("PTAN_ID: ") + GetPTANID(),
    };
    return lines.join(QStringLiteral("\r\n"));
}

namespace {

void logLine(const QString& line)
{
    TDebug::Log(line);
}

} // namespace

// Only stores the paths. No file is read here, so errors in them show up at the first call that
// needs the data.
THBCIBanking::THBCIBanking(QString systemDataFolder, QString userDataFolder, QString bankFixture)
    : m_systemDataFolder(std::move(systemDataFolder))
    , m_userDataFolder(std::move(userDataFolder))
    , m_bankFixture(std::move(bankFixture))
{
}

THBCIBanking::~THBCIBanking() = default;

// A load that throws, or that gives null, leaves the member null, and the next call tries again.
// BankingComponentError goes out to the caller: GetBankInfo catches it, GetBanking lets it pass.
std::shared_ptr<SimulatedBank> THBCIBanking::simulatedBank()
{
    if (!m_simulatedBank)
        m_simulatedBank = SimulatedBank::fromFile(m_bankFixture);
    return m_simulatedBank;
}

// Called from both GetBanking and GetBankInfo, because either side may be made first. It does
// nothing until both members are set, so the call made when the second one appears is the one that
// adds the entry.
void THBCIBanking::joinSimulatedBankEntry()
{
    if (!m_bankInfo || !m_simulatedBank)
        return;
    const SimulatedBankEntry own = m_simulatedBank->bankEntry();
    // A simulated bank without a bank code has nothing to be looked up by and is left out.
    if (own.blz.isEmpty())
        return;
    BankEntry entry;
    entry.blz = own.blz;
    entry.bic = own.bic;
    entry.name = own.name;
    entry.shortName = own.name;
    entry.city = own.city;
    entry.checkMethod = QStringLiteral("09"); // no check digits
    entry.ptanUrl = own.pinTanUrl;
    entry.ptanVersion = own.hbciVersion;
    entry.hbciVersion = own.hbciVersion;
    m_bankInfo->addExtraEntry(entry);
}

// Turns the exception of a failed load into false, for the banking object's callback and for
// Usable. Only BankingComponentError is caught; others pass through.
bool THBCIBanking::bankDataReadable()
{
    try {
        GetBankInfo().ensureLoaded();
        return true;
    } catch (const BankingComponentError&) {
        return false;
    }
}

std::shared_ptr<IBanking> THBCIBanking::GetBanking()
{
    if (!m_banking) {
        // Must come before the join, which reads the member this call fills and not a parameter.
        auto bank = simulatedBank();
        joinSimulatedBankEntry();
        // The callback reads the bank data only when it is called, not now. It holds this object's
        // address, so it must not be called after this object is gone.
        BankingSetup setup{m_systemDataFolder, m_userDataFolder,
                           [this] { return bankDataReadable(); }};
        // The member is set only when create has returned. If it throws, the next call starts
        // anew, and the second check in EnsureFunctional depends on that.
        m_banking = Banking::create(std::move(setup), std::move(bank));
    }
    return m_banking;
}

std::shared_ptr<IContacts> THBCIBanking::GetContacts()
{
    auto contacts = GetBanking()->contacts();
    // Every call opens the contacts again, so callers need not know whether someone did so before,
    // and a failed open is tried again by the next call.
    contacts->open(0);
    return contacts;
}

BankData& THBCIBanking::GetBankInfo()
{
    if (!m_bankInfo) {
        // Must be set before the simulated bank is joined, since the join returns at once without
        // it. The log function is passed in, so BankData reports through the same debug log.
        m_bankInfo = std::make_unique<BankData>(m_systemDataFolder, m_userDataFolder, logLine);
        try {
            simulatedBank();
        } catch (const BankingComponentError& error) {
            // Real bank data stays usable without the simulated bank. If a later GetBanking can
            // load it, its entry is joined then.
            logLine(QStringLiteral("Simulated bank not joined to the bank data: ")
                    + QString::fromUtf8(error.what()));
        }
        joinSimulatedBankEntry();
    }
    return *m_bankInfo;
}

// The result is not null for an unknown bank; it is an object with empty fields.
std::unique_ptr<THBCIBlzBankInfo> THBCIBanking::GetInfomationForBLZ(const QString& pBLZ)
{
    return std::make_unique<THBCIBlzBankInfo>(GetBankInfo().findByBlz(pBLZ));
}

std::unique_ptr<THBCIBlzBankInfo> THBCIBanking::GetInfomationForBIC(const QString& pBIC)
{
    // A map lookup, so no character of the BIC can change the question.
    return std::make_unique<THBCIBlzBankInfo>(GetBankInfo().findByBic(pBIC));
}

// Tries the text as a bank code first and as a BIC only when that gives no name. Empty means that
// neither lookup knew a name.
QString THBCIBanking::GetBankName(const QString& pBicOrBlz)
{
    const QString name = GetInfomationForBLZ(pBicOrBlz)->GetName();
    return name.isEmpty() ? GetInfomationForBIC(pBicOrBlz)->GetName() : name;
}

// pGood goes in and out: its value is passed to the lookup and replaced by the lookup's answer.
// Empty input and a failed lookup both give an empty text and leave pGood as it was.
QString THBCIBanking::FindBIC(const QString& pIBAN_BLZ, bool& pGood)
{
    if (pIBAN_BLZ.isEmpty())
        return {};
    try {
        // Works on a copy, so that an exception halfway cannot leave a changed value with the
        // caller.
        bool good = pGood;
        const QString bic = GetBankInfo().findBic(pIBAN_BLZ, good);
        pGood = good;
        return bic;
    } catch (const BankingComponentError&) {
        return {};
    }
}

// For typed or printed IBANs: blanks are taken out first, so "DE12 3456" is asked as "DE123456".
// The flag starts as true and its result is dropped.
QString THBCIBanking::FindBIC(const QString& pIBAN_BLZ)
{
    bool good = true;
    return FindBIC(QString(pIBAN_BLZ).remove(QLatin1Char(' ')), good);
}

// Unlike FindBIC this lets exceptions of the bank data through, so callers have to be ready for
// them.
QString THBCIBanking::GenerateIBAN(const QString& pCountryCode, const QString& pValue1_BLZ,
                                   const QString& pValue2_KTO, const QString& pValue3,
                                   const QString& pValue4)
{
    return GetBankInfo().generateIban(pCountryCode, pValue1_BLZ, pValue2_KTO, pValue3, pValue4);
}

bool THBCIBanking::IsIBANValid(const QString& pIBAN)
{
    return !pIBAN.isEmpty() && BankData::isIbanValid(pIBAN);
}

// Surrounding blanks are ignored, and the length must then be 8 characters. With another length
// pXMLInfo comes back empty; for an unknown bank of the right length it holds "<XML/>", the text
// that stands for no result.
bool THBCIBanking::IsKnownBLZ(const QString& pBLZ, QString& pXMLInfo)
{
    const QString blz = pBLZ.trimmed();
    pXMLInfo.clear();
    if (blz.size() != 8)
        return false;
    pXMLInfo = GetBankInfo().xmlOfBlz(blz);
    return pXMLInfo != QStringLiteral("<XML/>");
}

bool THBCIBanking::IsKnownBLZ(const QString& pBLZ)
{
    // Whether the bank is there, without writing out its data: checks ask this per booking.
    const QString blz = pBLZ.trimmed();
    return blz.size() == 8 && GetBankInfo().findByBlz(blz).has_value();
}

bool THBCIBanking::IsKnownBIC(const QString& pBIC)
{
    // Compared with the trimmed BIC, so that blanks around a known BIC do not hide it.
    const QString bic = pBIC.trimmed();
    // Needed because every text starts with an empty one, so any BIC found would otherwise count
    // as a match.
    if (bic.isEmpty())
        return false;
    // The BIC found may be longer than the one asked for: an 8-character BIC is known when the
    // found one has the same 8 characters and a branch code behind them.
    const QString found = GetBankInfo().bicOf(bic);
    // The exact prefix first: it is the usual answer and far cheaper to ask.
    return !found.isEmpty() && (found.startsWith(bic) || found.startsWith(bic, Qt::CaseInsensitive));
}

std::vector<BankListEntry> THBCIBanking::GetXMLBankInformation()
{
    return GetBankInfo().bankList();
}

namespace {

const QString kCountryGermany = QStringLiteral("280");
const QString kPinTanMediaType = QStringLiteral("4");
// The security type for which CreateContact runs the wizard instead of filling a contact itself.
constexpr int kOwnWizard = 2;

// The order in which the contact information lists the properties.
const QStringList kCustomerProperties = {
    QStringLiteral("Contact"), QStringLiteral("SecurityProgID"), QStringLiteral("SecurityMediaID"),
    QStringLiteral("SecurityMediaType"), QStringLiteral("CustomerSystemStatus"), QStringLiteral("BankName"),
    QStringLiteral("UserID"), QStringLiteral("CustomerID"), QStringLiteral("BankUserID"),
    QStringLiteral("CommunicationsService"), QStringLiteral("CommunicationsAddress"),
    QStringLiteral("CommunicationsAddressSuffix"), QStringLiteral("CustomerSystemID"),
    QStringLiteral("SignatureID"), QStringLiteral("HBCIVersion"), QStringLiteral("NeedSynchronisation"),
    QStringLiteral("ManualUPD"), QStringLiteral("UPDVersion"), QStringLiteral("BPDVersion"),
    QStringLiteral("HKVVBVersion"), QStringLiteral("ManualITan"), QStringLiteral("ITanSupported"),
    QStringLiteral("ITANVerfahren"), QStringLiteral("Sicherheitsfunktion"), QStringLiteral("ProductName"),
    QStringLiteral("ProductVersion"), QStringLiteral("SecurityMediaDescription"), QStringLiteral("MinPinLength"),
    QStringLiteral("MaxPinLength"), QStringLiteral("PinOnlyNumeric"), QStringLiteral("PinRequirements"),
    QStringLiteral("CanChangeKeys"), QStringLiteral("CanUpgradeKeys"),
};

// Looks for a part of the type text regardless of case, so "Girokonto" and a longer text with
// "giro" in it both count.
bool IsGiroAccount(const IAccount& account)
{
    const QString type = account.typeText().toUpper();
    return type.contains(QLatin1String("GIRO")) || type.contains(QLatin1String("KONTOKORRENTKONTO"));
}

// "0001234" gives "1234". A number of zeros only gives an empty text, so SameAccountNo treats "0",
// "000" and "" as equal.
QString WithoutLeadingZeros(const QString& number)
{
    qsizetype first = 0;
    while (first < number.size() && number.at(first) == QLatin1Char('0'))
        ++first;
    return number.mid(first);
}

void ShowError(const QString& text)
{
    TDialog::ShowMessage(text, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
}

// Only Yes counts as consent; any other result of the dialog, such as closing it without an
// answer, is a no.
bool Confirmed(const QString& question)
{
    return TDialog::ShowMessage(question, TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo},
                                TMsgDlgBtn::mbYes)
        == mrYes;
}

} // namespace

// A null contact is allowed; every property then reads as empty, and callers such as
// EnsureContactSynchronized need no check of their own.
THBCICustomerAdaptor::THBCICustomerAdaptor(std::shared_ptr<IContact> pCustomer)
    : m_customer(std::move(pCustomer))
{
}

QString THBCICustomerAdaptor::value(const QString& name) const
{
    return m_customer ? m_customer->property(name) : QString();
}

// The getters from here on read the contact anew at each call and keep no copy, so they show
// changes made through setProperty.
QString THBCICustomerAdaptor::GetContact() const { return value(QStringLiteral("Contact")); }
QString THBCICustomerAdaptor::GetSecurityProgID() const { return value(QStringLiteral("SecurityProgID")); }
QString THBCICustomerAdaptor::GetSecurityMediaID() const { return value(QStringLiteral("SecurityMediaID")); }
QString THBCICustomerAdaptor::GetSecurityMediaType() const { return value(QStringLiteral("SecurityMediaType")); }
QString THBCICustomerAdaptor::GetCustomerSystemStatus() const { return value(QStringLiteral("CustomerSystemStatus")); }
QString THBCICustomerAdaptor::GetBankName() const { return value(QStringLiteral("BankName")); }
QString THBCICustomerAdaptor::GetUserID() const { return value(QStringLiteral("UserID")); }
QString THBCICustomerAdaptor::GetCustomerID() const { return value(QStringLiteral("CustomerID")); }
QString THBCICustomerAdaptor::GetBankUserID() const { return value(QStringLiteral("BankUserID")); }
QString THBCICustomerAdaptor::GetCommunicationsService() const { return value(QStringLiteral("CommunicationsService")); }
QString THBCICustomerAdaptor::GetCommunicationsAddress() const { return value(QStringLiteral("CommunicationsAddress")); }
QString THBCICustomerAdaptor::GetCommunicationsAddressSuffix() const { return value(QStringLiteral("CommunicationsAddressSuffix")); }
QString THBCICustomerAdaptor::GetCustomerSystemID() const { return value(QStringLiteral("CustomerSystemID")); }
QString THBCICustomerAdaptor::GetSignatureID() const { return value(QStringLiteral("SignatureID")); }
QString THBCICustomerAdaptor::GetHBCIVersion() const { return value(QStringLiteral("HBCIVersion")); }
// Only the exact text "1" means yes. A missing property, a null contact or any other text means
// that no synchronisation is needed.
bool THBCICustomerAdaptor::GetNeedSynchronisation() const { return value(QStringLiteral("NeedSynchronisation")) == QLatin1String("1"); }
QString THBCICustomerAdaptor::GetManualUPD() const { return value(QStringLiteral("ManualUPD")); }
QString THBCICustomerAdaptor::GetUPDVersion() const { return value(QStringLiteral("UPDVersion")); }
QString THBCICustomerAdaptor::GetBPDVersion() const { return value(QStringLiteral("BPDVersion")); }
QString THBCICustomerAdaptor::GetHKVVBVersion() const { return value(QStringLiteral("HKVVBVersion")); }
QString THBCICustomerAdaptor::GetManualITan() const { return value(QStringLiteral("ManualITan")); }
QString THBCICustomerAdaptor::GetITanSupported() const { return value(QStringLiteral("ITanSupported")); }
QString THBCICustomerAdaptor::GetITANVerfahren() const { return value(QStringLiteral("ITANVerfahren")); }
QString THBCICustomerAdaptor::GetSicherheitsfunktion() const { return value(QStringLiteral("Sicherheitsfunktion")); }
QString THBCICustomerAdaptor::GetProductName() const { return value(QStringLiteral("ProductName")); }
QString THBCICustomerAdaptor::GetProductVersion() const { return value(QStringLiteral("ProductVersion")); }
QString THBCICustomerAdaptor::GetSecurityMediaDescription() const { return value(QStringLiteral("SecurityMediaDescription")); }
QString THBCICustomerAdaptor::GetMinPinLength() const { return value(QStringLiteral("MinPinLength")); }
QString THBCICustomerAdaptor::GetMaxPinLength() const { return value(QStringLiteral("MaxPinLength")); }
QString THBCICustomerAdaptor::GetPinOnlyNumeric() const { return value(QStringLiteral("PinOnlyNumeric")); }
QString THBCICustomerAdaptor::GetPinRequirements() const { return value(QStringLiteral("PinRequirements")); }
QString THBCICustomerAdaptor::GetCanChangeKeys() const { return value(QStringLiteral("CanChangeKeys")); }
QString THBCICustomerAdaptor::GetCanUpgradeKeys() const { return value(QStringLiteral("CanUpgradeKeys")); }

QString THBCICustomerAdaptor::ToString() const
{
    QString text;
    for (const QString& name : kCustomerProperties) {
        // This property is shown as True or False, as its getter returns it, and not as the raw
        // text; the others appear as stored.
        const QString shown = name == QLatin1String("NeedSynchronisation")
            ? (GetNeedSynchronisation() ? QStringLiteral("True") : QStringLiteral("False"))
            : value(name);
        text += name + QLatin1String(" : ") + shown + QLatin1String("\r\n");
    }
    return text;
}

// Searches from the surest mark to the weakest: bank code with user, then contact name, then the
// owner of the account, and last the banking object's own search by name. The result is null only
// when the last step finds nothing either.
std::shared_ptr<IContact> THBCIBanking::findContact(const QString& pBankCode, const QString& pUserID,
                                                    const QString& pContactName, const QString& pAccountNo)
{
    const auto contacts = GetContacts();
    // A full pass of its own, so that an exact match at the end of the list wins over a contact
    // further up that merely has the same name.
    for (int i = 0; i < contacts->count(); ++i) {
        auto contact = contacts->item(i);
        if (contact->property(QStringLiteral("BankCode")) == pBankCode
            && contact->property(QStringLiteral("UserID")) == pUserID)
            return contact;
    }
    for (int i = 0; i < contacts->count(); ++i) {
        auto contact = contacts->item(i);
        if (contact->property(QStringLiteral("Contact")).compare(pContactName, Qt::CaseInsensitive) == 0)
            return contact;
    }
    // Covers a contact that was stored under another name and user but holds the account. An owner
    // that cannot be read is logged, and the search goes on with the name.
    if (const auto account = GetAccount(pAccountNo, pBankCode)) {
        try {
            if (auto owner = account->owner())
                return owner;
        } catch (const BankingComponentError& error) {
            TDebug::Log(QStringLiteral("THBCIBanking.getContact: ") + error.message());
        }
    }
    return GetBanking()->findContactByName(pContactName);
}

// pDTASecurityType matters only when a contact is created.
std::shared_ptr<IContact> THBCIBanking::getContact(const QString& pBankCode, const QString& pUserID,
                                                   const QString& pContactName, const QString& pAccountNo,
                                                   bool pCreateNonExisting, int pDTASecurityType)
{
    if (auto contact = findContact(pBankCode, pUserID, pContactName, pAccountNo))
        return contact;
    if (!pCreateNonExisting)
        return nullptr;
    // Passes false because the search has just been made. CreateContact in turn calls getContact
    // with creation switched off, so the two cannot call each other endlessly.
    return CreateContact(pBankCode, pUserID, pContactName, pAccountNo, pDTASecurityType, false);
}

// Returns the contact found or made, or null. Standard exceptions from any step are logged here
// and do not reach the caller, so null is the only sign of failure.
std::shared_ptr<IContact> THBCIBanking::CreateContact(const QString& pBankCode, const QString& pUserID,
                                                      const QString& pContactName, const QString& pAccountNo,
                                                      int pDTASecurityType, bool pSearchForExisting)
{
    try {
        if (pSearchForExisting) {
            if (auto existing = getContact(pBankCode, pUserID, pContactName, pAccountNo, false, 0))
                return existing;
        }
        if (pDTASecurityType == kOwnWizard)
            return RunNewContactWizard();
        auto contact = GetBanking()->createContact();
        // Already saves the contact once. A failure in the steps after it can therefore leave a
        // stored entry behind, which the catch block removes.
        EnsureContactData(contact, pContactName, pUserID, pBankCode);
        if (pDTASecurityType == kPinTanSecurity)
            SetPinTanSecurity(contact);
        // Stores the security properties, which were set after the save in EnsureContactData.
        contact->save();
        return contact;
    } catch (const std::exception& error) {
        TDebug::Log(QStringLiteral("THBCIBanking.CreateContact: ") + ErrorText(error));
        dropHalfCreatedContact(pBankCode, pUserID);
        return nullptr;
    }
}

// Looks the entry up by country, bank code and user, because the contact object itself is out of
// reach in the catch block. Errors are only logged, so that CreateContact can still return null.
void THBCIBanking::dropHalfCreatedContact(const QString& pBankCode, const QString& pUserID)
{
    try {
        const auto banking = GetBanking();
        if (banking->hasEntry(kCountryGermany, pBankCode, pUserID))
            banking->dropEntry(kCountryGermany, pBankCode, pUserID);
    } catch (const BankingComponentError& error) {
        TDebug::Log(QStringLiteral("THBCIBanking.CreateContact: ") + error.message());
    }
}

// Writes the given values over those of an existing contact too and saves at the end. A null
// contact is ignored.
void THBCIBanking::EnsureContactData(const std::shared_ptr<IContact>& pContact, const QString& pContactName,
                                     const QString& pUserID, const QString& pBankCode)
{
    if (!pContact)
        return;
    pContact->setProperty(QStringLiteral("UserID"), pUserID);
    pContact->setProperty(QStringLiteral("BankCode"), pBankCode);
    pContact->setProperty(QStringLiteral("CountryCode"), kCountryGermany);
    SetCustomerFields(pContact, pBankCode, pContactName);
    pContact->save();
}

void THBCIBanking::SetCustomerFields(const std::shared_ptr<IContact>& pContact, const QString& pBankCode,
                                     const QString& pContactName)
{
    const auto bank = GetInfomationForBLZ(pBankCode);
    pContact->setProperty(QStringLiteral("Contact"), pContactName);
    // The bank's address and version for PIN/TAN go only into contacts of that media type; others
    // get just their name. The type must be set before this point to have an effect.
    if (pContact->property(QStringLiteral("SecurityMediaType")) != kPinTanMediaType)
        return;
    // With a bank code that is not known, name, version and address are written as empty texts,
    // since the lookup then returns an object without an entry.
    pContact->setProperty(QStringLiteral("BankName"), bank->GetName());
    pContact->setProperty(QStringLiteral("HBCIVersion"), bank->GetPTANVER());
    pContact->setProperty(QStringLiteral("CommunicationsAddress"), bank->GetPTANURL());
    pContact->setProperty(QStringLiteral("CommunicationsService"), QStringLiteral("3"));
    pContact->setProperty(QStringLiteral("CommunicationsAddressSuffix"), QStringLiteral("64"));
}

void THBCIBanking::SetPinTanSecurity(const std::shared_ptr<IContact>& pContact)
{
    pContact->setProperty(QStringLiteral("SecurityProgID"), QStringLiteral("DataDesign.BACSecurityTAN"));
    pContact->setProperty(QStringLiteral("SecurityMediaType"), kPinTanMediaType);
}

void THBCIBanking::DeleteContact(std::shared_ptr<IContact>& pContact)
{
    // The caller's pointer is emptied first, so it is null even if the removal throws and nobody
    // goes on using a removed contact.
    const auto contact = std::exchange(pContact, nullptr);
    if (contact)
        contact->remove();
}

// The contact must not be null. It is saved only after a successful synchronisation, so a failed
// one does not store its state from here.
bool THBCIBanking::SynchronizeContact(const std::shared_ptr<IContact>& pContact)
{
    if (!pContact->synchronise(0))
        return false;
    pContact->save();
    return true;
}

// True when nothing needs to be done or the synchronisation worked. Without dialogs a contact that
// needs it gives false and is left untouched, as it also is when the user says no.
bool THBCIBanking::EnsureContactSynchronized(const std::shared_ptr<IContact>& pContact, bool pDialogs)
{
    if (!THBCICustomerAdaptor(pContact).GetNeedSynchronisation())
        return true;
    if (!pDialogs)
        return false;
    if (!Confirmed(QStringLiteral("Your current account requires syncronization with your bank in order to "
                                  "continue. Do wish to do this now?")))
        return false;
    return SynchronizeContact(pContact);
}

// Finds or creates the contact, brings its data up to date, synchronises it and checks that it has
// the account. pKtoNr goes in and out: it changes only when the user accepts the giro account
// offered instead. Null means that there is no usable contact; a missing account alone does not
// give null.
std::shared_ptr<IContact> THBCIBanking::GetSynchronizedContact(const QString& pBLZ, QString& pKtoNr,
                                                               const QString& pUserID, const QString& pKtoName,
                                                               bool pCreateAccount, int pHBCIType)
{
    if (pUserID.isEmpty())
        return nullptr;
    // Searches without creating, so that an unknown bank code is reported before a contact is made
    // for it.
    auto contact = getContact(pBLZ, pUserID, pKtoName, pKtoNr, false, 0);
    if (!contact && GetBankName(pBLZ).isEmpty()) {
        ShowError(QStringLiteral("Zu der angegebenen Bankleitzahl (%1) konnte kein HBCI Datensatz gefunden werden. "
                                 "Bitte überprüfen Sie die Einstellungen zum Konto und wiederholen Sie den Vorgang.")
                      .arg(pBLZ));
        return nullptr;
    }
    if (pCreateAccount && !contact)
        contact = getContact(pBLZ, pUserID, pKtoName, pKtoNr, true, pHBCIType);
    if (!contact)
        return nullptr;
    // Runs for found contacts as well, so they take over the given name. A contact that
    // SetPinTanSecurity has just marked gets the bank's address here, because its media type is
    // now set.
    EnsureContactData(contact, pKtoName, pUserID, pBLZ);
    if (!EnsureContactSynchronized(contact, true))
        return nullptr;
    // Without a bank code the account number or IBAN alone decides within this contact.
    if (GetContactAccount(contact, pKtoNr, QString()))
        return contact;
    const auto giro = GetGiroForContact(contact);
    // The giro account is a substitute to offer, and only a caller that allows creation has the
    // question put to the user.
    if (!giro) {
        ShowError(QStringLiteral("Es konnte für die angegebene Kontonummer kein Konto oder Girokonto gefunden werden. "
                                 "\r\nBitte überprüfen Sie die Angaben."));
    } else if (pCreateAccount
               && Confirmed(QStringLiteral("Zu der angebenen Kontonummer konnte kein passendes Konto gefunden werden. "
                                           "\r\nDas System ermittelte jedoch ein Girokonto mit der Kontonummer %1. "
                                           "Möchten Sie diese übernehmen?")
                                .arg(giro->number()))) {
        pKtoNr = giro->number();
    }
    // Reached after a refusal and after the error message too, so the caller cannot conclude from
    // a contact that pKtoNr belongs to it.
    return contact;
}

// Takes the contacts in their order, and each is tried with the bank code and then without it
// before the next one. An account with the same number but another bank code can therefore be
// returned.
std::shared_ptr<IAccount> THBCIBanking::GetAccount(const QString& pAccountNo, const QString& pBankCode)
{
    const auto contacts = GetContacts();
    for (int i = 0; i < contacts->count(); ++i)
        if (auto account = GetContactAccount(contacts->item(i), pAccountNo, pBankCode))
            return account;
    return nullptr;
}

// An account matches by IBAN or by number. The IBAN carries its bank, so pBankCode is compared
// only for a match by number, where an empty one means any bank.
std::shared_ptr<IAccount> THBCIBanking::findContactAccount(const IContact& pContact, const QString& pAccountNo,
                                                           bool pIsIBAN, const QString& pBankCode) const
{
    for (const auto& account : pContact.accounts()) {
        const bool byIban = pIsIBAN && NormalisedSepaIdentifier(pAccountNo).compare(account->iban(), Qt::CaseInsensitive) == 0;
        // Leading zeros do not count: "0012345" finds the account "12345".
        const bool byNumber = SameAccountNo(account->number(), pAccountNo)
            && (pBankCode.isEmpty() || pBankCode.compare(account->bankCode(), Qt::CaseInsensitive) == 0);
        if (byIban || byNumber)
            return account;
    }
    return nullptr;
}

std::shared_ptr<IAccount> THBCIBanking::GetContactAccount(const std::shared_ptr<IContact>& pContact,
                                                          const QString& pAccountNo, const QString& pBankCode)
{
    if (!pContact)
        return nullptr;
    // Decided once here, so that both searches treat the text the same way.
    const bool isIban = IsValidIban(pAccountNo);
    if (auto account = findContactAccount(*pContact, pAccountNo, isIban, pBankCode))
        return account;
    if (pBankCode.isEmpty())
        return nullptr;
    // The second try ignores the bank code, for accounts that store none or a different one. It
    // comes last so that an exact match is preferred.
    return findContactAccount(*pContact, pAccountNo, isIban, QString());
}

// The first match in the contact's own order is taken; null when the contact is null or has no
// such account.
std::shared_ptr<IAccount> THBCIBanking::GetGiroForContact(const std::shared_ptr<IContact>& pContact)
{
    if (!pContact)
        return nullptr;
    for (const auto& account : pContact->accounts())
        if (IsGiroAccount(*account))
            return account;
    return nullptr;
}

// Only fills the new account and does not save it.
std::shared_ptr<IAccount> THBCIBanking::CreateAccount(const std::shared_ptr<IContact>& pContact,
                                                      const QString& pAccountNo, const QString& pBankCode,
                                                      const QString& pClientName)
{
    auto account = GetBanking()->createAccount();
    account->setOwner(pContact);
    account->setOwnerName(pClientName);
    account->setNumber(pAccountNo);
    account->setBankCode(pBankCode);
    return account;
}

// A BankingComponentError is shown to the user at once, so null from here needs no second message.
// Other exceptions go up, in CreateContact to its own catch block.
std::shared_ptr<IContact> THBCIBanking::RunNewContactWizard()
{
    try {
        return GetBanking()->newContactWizard();
    } catch (const BankingComponentError& error) {
        ShowError(QStringLiteral("Fehler beim Aufruf des Dialoges zur HBCI-Konto-Einrichtung.\r\n") + error.message());
        return nullptr;
    }
}

void THBCIBanking::RunContactsCPL()
{
    try {
        GetBanking()->contactAdministration();
    } catch (const BankingComponentError& error) {
        ShowError(QStringLiteral("Fehler beim Aufruf des Dialoges zur erweiterten HBCI-Einrichtung.\r\n")
                  + error.message());
    }
}

bool THBCIBanking::SameAccountNo(const QString& pAccountNo1, const QString& pAccountNo2)
{
    return WithoutLeadingZeros(pAccountNo1).compare(WithoutLeadingZeros(pAccountNo2), Qt::CaseInsensitive) == 0;
}

// Asks the account first, since what it allows is more exact than what the bank offers in general.
// Otherwise the name of the parameter segment is built by position: "HKSAL" gives "H", "I", "SAL"
// and "S", so "HISALS". The result is -1 when neither knows the segment. The contact may be null
// only if the account has the answer.
int THBCIBanking::DetermineTransactionSegmentVersion(const std::shared_ptr<IContact>& pContactOrCustomer,
                                                     const std::shared_ptr<IAccount>& pAccount,
                                                     const QString& pSegmentType)
{
    if (pAccount) {
        if (const auto allowed = pAccount->allowedTransaction(pSegmentType))
            return *allowed;
    }
    // HKCCS is offered by the parameter segment HICCSS.
    const QString parameterName = pSegmentType.left(1) + QLatin1Char('I') + pSegmentType.mid(2, 3) + QLatin1Char('S');
    // Counts down so that the highest version offered wins: with 5 and 7 present, 7 is returned.
    for (int version = 9; version >= 1; --version)
        if (pContactOrCustomer->findParameterSegment(parameterName, version) >= 0)
            return version;
    // Reached only when versions 9 to 1 are all absent. The segment found by asking with 0 then
    // states its own version.
    const int anyVersion = pContactOrCustomer->findParameterSegment(parameterName, 0);
    return anyVersion >= 0 ? pContactOrCustomer->parameterSegment(anyVersion)->version() : -1;
}

bool THBCIBanking::SupportesTransactionSegment(const std::shared_ptr<IContact>& pContactOrCustomer,
                                               const QString& pSegmentType)
{
    // No account is given, so only the bank's parameter segments decide; a single account may
    // still not be allowed the transaction.
    return DetermineTransactionSegmentVersion(pContactOrCustomer, nullptr, pSegmentType) > 0;
}

std::shared_ptr<ISegment> THBCIBanking::CreateTransactionSegment(const std::shared_ptr<IContact>& pContactOrCustomer,
                                                                 const std::shared_ptr<IAccount>& pAccount,
                                                                 const QString& pSegmentType)
{
    const int version = DetermineTransactionSegmentVersion(pContactOrCustomer, pAccount, pSegmentType);
    // Null tells the caller that the segment is not offered, and no segment is made with a guessed
    // version.
    if (version < 0)
        return nullptr;
    return GetBanking()->createSegment(pSegmentType, version);
}

namespace {

// Points to an object owned by someone else and is set only by THBCIBankingGuard. It has no lock.
THBCIBanking* g_installedBanking = nullptr;

} // namespace

THBCIBanking& GetHBCIBanking()
{
    if (g_installedBanking)
        return *g_installedBanking;
    // Made at the first call that finds no installed object, so a program that installs one before
    // any use does not create this one. The returned reference may change with a guard and should
    // not be kept across one.
    static THBCIBanking instance(BankData::kSystemFolder, GetDefaultAppDataFolder());
    return instance;
}

// Remembers the object installed before, so guards can be nested. They must be destroyed in
// reverse order, and the given object has to live longer than its guard.
THBCIBankingGuard::THBCIBankingGuard(THBCIBanking& banking)
    : m_previous(std::exchange(g_installedBanking, &banking))
{
}

THBCIBankingGuard::~THBCIBankingGuard()
{
    g_installedBanking = m_previous;
}

// The outer catch also covers a failure while the process-wide object is being made, which
// EnsureFunctional itself could not report. reason may be null.
bool THBCIBanking::EnsureDDBACFunctional(QString* reason)
{
    try {
        return GetHBCIBanking().EnsureFunctional(reason);
    } catch (const std::exception& error) {
        if (reason)
            *reason = QString::fromUtf8(error.what());
        TDebug::Log(QStringLiteral("EnsureDDBACFunctional faulted with: ") + QString::fromUtf8(error.what()));
        return false;
    }
}

// Checks, repairs once and checks again. On success at the first check reason is left as it was;
// after a repair it is emptied on success or holds the cause that remains.
bool THBCIBanking::EnsureFunctional(QString* reason)
{
    QString why;
    if (Usable(why))
        return true;
    TDebug::Log(QStringLiteral("EnsureDDBACFunctional faulted with: ") + why);
    // Comes before the reload, so that files made accessible again are within reach when the data
    // is read.
    RepairAccessRights();
    try {
        GetBankInfo().reload();
        TDebug::Log(QStringLiteral("EnsureDDBACFunctional: bank data read again"));
    } catch (const std::exception& error) {
        // A failed reload does not end the method, because the second check finds the state and
        // gives the reason for it.
        TDebug::Log(QStringLiteral("EnsureDDBACFunctional: bank data not read again: ") + QString::fromUtf8(error.what()));
    }
    const bool usable = Usable(why);
    if (!usable)
        TDebug::Log(QStringLiteral("EnsureDDBACFunctional: still not usable: ") + why);
    if (reason)
        *reason = usable ? QString() : why;
    return usable;
}

// Sets reason on every path that returns false, so the caller can log it without a check.
bool THBCIBanking::Usable(QString& reason)
{
    const QString contacts = QDir(m_userDataFolder).filePath(QStringLiteral("banking/contacts.json"));
    try {
        const std::shared_ptr<IBanking> banking = GetBanking();
        // The result is not needed; the call opens the contacts, and a file that cannot be opened
        // shows itself as an exception here.
        GetContacts();
        if (banking->isUsable())
            return true;
        // isUsable only says no. This tells the two causes apart: if the bank data can be read,
        // the folder for the contacts is taken to be the obstacle.
        if (!bankDataReadable()) {
            reason = QStringLiteral("keine lesbare Bankleitzahlendatei in %1 oder %2")
                         .arg(m_systemDataFolder, GetBankInfo().userBankDataFolder());
            return false;
        }
        reason = QStringLiteral("in den Banking-Ordner %1 kann nicht geschrieben werden").arg(QFileInfo(contacts).path());
    } catch (const std::exception& error) {
        reason = QString::fromUtf8(error.what());
        // Adds the contacts file to a message that does not name it yet, so the reader knows where
        // to look.
        if (!reason.contains(contacts))
            reason += QStringLiteral(" (%1)").arg(contacts);
    }
    return false;
}

void THBCIBanking::RepairAccessRights()
{
    const QString contacts = QDir(m_userDataFolder).filePath(QStringLiteral("banking/contacts.json"));
    // Only what belongs to this user, and only the owner's own bits.
    const auto repair = [](const QString& path, mode_t needed, mode_t mode) {
        struct stat info {};
        const QByteArray name = QFile::encodeName(path);
        // Leaves the entry alone if it is missing, belongs to another user or already has the
        // needed bits, so chmod runs only where it changes something.
        if (::stat(name.constData(), &info) != 0 || info.st_uid != ::geteuid() || (info.st_mode & needed) == needed)
            return;
        // The mask removes the file type from the mode, and the old bits stay: a file with 0440
        // becomes 0640, with the group's rights unchanged.
        if (::chmod(name.constData(), (info.st_mode & 07777) | mode) == 0)
            TDebug::Log(QStringLiteral("EnsureDDBACFunctional: rights of %1 given back to its owner").arg(path));
        else
            TDebug::Log(QStringLiteral("EnsureDDBACFunctional: rights of %1 could not be changed").arg(path));
    };
    // The folder comes first, because without its search right stat on the file inside would fail
    // and the file would be passed over.
    repair(QFileInfo(contacts).path(), S_IRWXU, S_IRWXU);
    repair(contacts, S_IRUSR | S_IWUSR, S_IRUSR | S_IWUSR);
}
