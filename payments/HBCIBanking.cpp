#include "payments/HBCIBanking.h"

#include <sys/stat.h>
#include <unistd.h>

#include "framework/Qev.Debug.h"
#include "framework/Qev.PathUtils.h"
#include "framework/Qev.StrUtils.h"
#include "framework/Qev.UI.Dialogs.h"
#include "payments/IbanBicLib.h"
#include "platform/banking/BankingComponentError.h"
#include "platform/banking/SimulatedBank.h"
#include "platform/clock/Clock.h"
#include "platform/rtl/FormatSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

THBCIBlzBankInfo::THBCIBlzBankInfo(std::optional<BankEntry> entry)
    : m_entry(std::move(entry))
{
}

QString THBCIBlzBankInfo::field(QString BankEntry::*member) const
{
    return m_entry ? (*m_entry).*member : QString();
}

QString THBCIBlzBankInfo::GetBLZ() const { return field(&BankEntry::blz); }
QString THBCIBlzBankInfo::GetName() const { return field(&BankEntry::name); }
QString THBCIBlzBankInfo::GetBIC() const { return field(&BankEntry::bic); }
QString THBCIBlzBankInfo::GetHBCIIP() const { return field(&BankEntry::hbciAddress); }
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

THBCIBanking::THBCIBanking(QString systemDataFolder, QString userDataFolder, QString bankFixture)
    : m_systemDataFolder(std::move(systemDataFolder))
    , m_userDataFolder(std::move(userDataFolder))
    , m_bankFixture(std::move(bankFixture))
{
}

THBCIBanking::~THBCIBanking() = default;

std::shared_ptr<SimulatedBank> THBCIBanking::simulatedBank()
{
    if (!m_simulatedBank)
        m_simulatedBank = SimulatedBank::fromFile(m_bankFixture);
    return m_simulatedBank;
}

void THBCIBanking::joinSimulatedBankEntry()
{
    if (!m_bankInfo || !m_simulatedBank)
        return;
    const SimulatedBankEntry own = m_simulatedBank->bankEntry();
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
        auto bank = simulatedBank();
        joinSimulatedBankEntry();
        BankingSetup setup{m_systemDataFolder, m_userDataFolder,
                           [this] { return bankDataReadable(); }};
        m_banking = Banking::create(std::move(setup), std::move(bank));
    }
    return m_banking;
}

std::shared_ptr<IContacts> THBCIBanking::GetContacts()
{
    auto contacts = GetBanking()->contacts();
    contacts->open(0);
    return contacts;
}

BankData& THBCIBanking::GetBankInfo()
{
    if (!m_bankInfo) {
        m_bankInfo = std::make_unique<BankData>(m_systemDataFolder, m_userDataFolder, logLine);
        try {
            simulatedBank();
        } catch (const BankingComponentError& error) {
            logLine(QStringLiteral("Simulated bank not joined to the bank data: ")
                    + QString::fromUtf8(error.what()));
        }
        joinSimulatedBankEntry();
    }
    return *m_bankInfo;
}

std::unique_ptr<THBCIBlzBankInfo> THBCIBanking::GetInfomationForBLZ(const QString& pBLZ)
{
    return std::make_unique<THBCIBlzBankInfo>(GetBankInfo().findByBlz(pBLZ));
}

std::unique_ptr<THBCIBlzBankInfo> THBCIBanking::GetInfomationForBIC(const QString& pBIC)
{
    // A map lookup, so no character of the BIC can change the question.
    return std::make_unique<THBCIBlzBankInfo>(GetBankInfo().findByBic(pBIC));
}

QString THBCIBanking::GetBankName(const QString& pBicOrBlz)
{
    const QString name = GetInfomationForBLZ(pBicOrBlz)->GetName();
    return name.isEmpty() ? GetInfomationForBIC(pBicOrBlz)->GetName() : name;
}

QString THBCIBanking::FindBIC(const QString& pIBAN_BLZ, bool& pGood)
{
    if (pIBAN_BLZ.isEmpty())
        return {};
    try {
        bool good = pGood;
        const QString bic = GetBankInfo().findBic(pIBAN_BLZ, good);
        pGood = good;
        return bic;
    } catch (const BankingComponentError&) {
        return {};
    }
}

QString THBCIBanking::FindBIC(const QString& pIBAN_BLZ)
{
    bool good = true;
    return FindBIC(QString(pIBAN_BLZ).remove(QLatin1Char(' ')), good);
}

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
    if (bic.isEmpty())
        return false;
    const QString found = GetBankInfo().bicOf(bic);
    return !found.isEmpty() && found.startsWith(bic, Qt::CaseInsensitive);
}

std::vector<BankListEntry> THBCIBanking::GetXMLBankInformation()
{
    return GetBankInfo().bankList();
}

namespace {

const QString kCountryGermany = QStringLiteral("280");
const QString kPinTanMediaType = QStringLiteral("4");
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

bool IsGiroAccount(const IAccount& account)
{
    const QString type = account.typeText().toUpper();
    return type.contains(QLatin1String("GIRO")) || type.contains(QLatin1String("KONTOKORRENTKONTO"));
}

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

bool Confirmed(const QString& question)
{
    return TDialog::ShowMessage(question, TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo},
                                TMsgDlgBtn::mbYes)
        == mrYes;
}

QString ErrorText(const std::exception& error)
{
    if (const auto* component = dynamic_cast<const BankingComponentError*>(&error))
        return component->message();
    if (const auto* own = dynamic_cast<const Exception*>(&error))
        return own->Message();
    return QString::fromUtf8(error.what());
}

/// Ends an open dialog after a failure; a failure of the ending itself must not hide the
/// first one.
void EndDialogQuietly(THBCIDialog& dialog)
{
    try {
        if (dialog.IsOpen())
            dialog.EndDialog();
    } catch (const std::exception& error) {
        TDebug::Log(QStringLiteral("dialog.EndDialog: ") + ErrorText(error));
    }
}

} // namespace

THBCICustomerAdaptor::THBCICustomerAdaptor(std::shared_ptr<IContact> pCustomer)
    : m_customer(std::move(pCustomer))
{
}

QString THBCICustomerAdaptor::value(const QString& name) const
{
    return m_customer ? m_customer->property(name) : QString();
}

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
        const QString shown = name == QLatin1String("NeedSynchronisation")
            ? (GetNeedSynchronisation() ? QStringLiteral("True") : QStringLiteral("False"))
            : value(name);
        text += name + QLatin1String(" : ") + shown + QLatin1String("\r\n");
    }
    return text;
}

std::shared_ptr<IContact> THBCIBanking::findContact(const QString& pBankCode, const QString& pUserID,
                                                    const QString& pContactName, const QString& pAccountNo)
{
    const auto contacts = GetContacts();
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

std::shared_ptr<IContact> THBCIBanking::getContact(const QString& pBankCode, const QString& pUserID,
                                                   const QString& pContactName, const QString& pAccountNo,
                                                   bool pCreateNonExisting, int pDTASecurityType)
{
    if (auto contact = findContact(pBankCode, pUserID, pContactName, pAccountNo))
        return contact;
    if (!pCreateNonExisting)
        return nullptr;
    return CreateContact(pBankCode, pUserID, pContactName, pAccountNo, pDTASecurityType, false);
}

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
        EnsureContactData(contact, pContactName, pUserID, pBankCode);
        if (pDTASecurityType == kPinTanSecurity)
            SetPinTanSecurity(contact);
        contact->save();
        return contact;
    } catch (const std::exception& error) {
        TDebug::Log(QStringLiteral("THBCIBanking.CreateContact: ") + ErrorText(error));
        dropHalfCreatedContact(pBankCode, pUserID);
        return nullptr;
    }
}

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
    if (pContact->property(QStringLiteral("SecurityMediaType")) != kPinTanMediaType)
        return;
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
    const auto contact = std::exchange(pContact, nullptr);
    if (contact)
        contact->remove();
}

bool THBCIBanking::SynchronizeContact(const std::shared_ptr<IContact>& pContact)
{
    if (!pContact->synchronise(0))
        return false;
    pContact->save();
    return true;
}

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

std::shared_ptr<IContact> THBCIBanking::GetSynchronizedContact(const QString& pBLZ, QString& pKtoNr,
                                                               const QString& pUserID, const QString& pKtoName,
                                                               bool pCreateAccount, int pHBCIType)
{
    if (pUserID.isEmpty())
        return nullptr;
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
    EnsureContactData(contact, pKtoName, pUserID, pBLZ);
    if (!EnsureContactSynchronized(contact, true))
        return nullptr;
    if (GetContactAccount(contact, pKtoNr, QString()))
        return contact;
    const auto giro = GetGiroForContact(contact);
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
    return contact;
}

std::shared_ptr<IAccount> THBCIBanking::GetAccount(const QString& pAccountNo, const QString& pBankCode)
{
    const auto contacts = GetContacts();
    for (int i = 0; i < contacts->count(); ++i)
        if (auto account = GetContactAccount(contacts->item(i), pAccountNo, pBankCode))
            return account;
    return nullptr;
}

std::shared_ptr<IAccount> THBCIBanking::findContactAccount(const IContact& pContact, const QString& pAccountNo,
                                                           bool pIsIBAN, const QString& pBankCode) const
{
    for (const auto& account : pContact.accounts()) {
        const bool byIban = pIsIBAN && NormalisedSepaIdentifier(pAccountNo).compare(account->iban(), Qt::CaseInsensitive) == 0;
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
    const bool isIban = IsValidIban(pAccountNo);
    if (auto account = findContactAccount(*pContact, pAccountNo, isIban, pBankCode))
        return account;
    if (pBankCode.isEmpty())
        return nullptr;
    return findContactAccount(*pContact, pAccountNo, isIban, QString());
}

std::shared_ptr<IAccount> THBCIBanking::GetGiroForContact(const std::shared_ptr<IContact>& pContact)
{
    if (!pContact)
        return nullptr;
    for (const auto& account : pContact->accounts())
        if (IsGiroAccount(*account))
            return account;
    return nullptr;
}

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
    for (int version = 9; version >= 1; --version)
        if (pContactOrCustomer->findParameterSegment(parameterName, version) >= 0)
            return version;
    const int anyVersion = pContactOrCustomer->findParameterSegment(parameterName, 0);
    return anyVersion >= 0 ? pContactOrCustomer->parameterSegment(anyVersion)->version() : -1;
}

bool THBCIBanking::SupportesTransactionSegment(const std::shared_ptr<IContact>& pContactOrCustomer,
                                               const QString& pSegmentType)
{
    return DetermineTransactionSegmentVersion(pContactOrCustomer, nullptr, pSegmentType) > 0;
}

std::shared_ptr<ISegment> THBCIBanking::CreateTransactionSegment(const std::shared_ptr<IContact>& pContactOrCustomer,
                                                                 const std::shared_ptr<IAccount>& pAccount,
                                                                 const QString& pSegmentType)
{
    const int version = DetermineTransactionSegmentVersion(pContactOrCustomer, pAccount, pSegmentType);
    if (version < 0)
        return nullptr;
    return GetBanking()->createSegment(pSegmentType, version);
}

// ---- sending ----

namespace {

const QString kNoContact = QStringLiteral("There was no contact given");
const QString kDialogAborted = QStringLiteral("The dialog was aborted");
constexpr int kUserCancelled = -1;
constexpr int kFailureCode = 9000;
constexpr int kDialogOpen = 4;

std::shared_ptr<ISepaFileLoader>& RegisteredSepaFileLoader()
{
    static std::shared_ptr<ISepaFileLoader> loader;
    return loader;
}

QString FileNotFoundText(const QString& path)
{
    return Format(QStringLiteral("File %s was not found"), {path});
}

QString NotSupportedText(const QString& orders)
{
    return Format(QStringLiteral("Your bank does not support the requested action (%s).\r\n"
                                 "A synchronization of your online banking might solve this problem."),
                  {orders});
}

/// FinTS writes amounts with "," whatever the user's settings.
double FinTSAmount(const QString& text)
{
    return QString(text).replace(QLatin1Char(','), QLatin1Char('.')).toDouble();
}

/// The shortest text that reads back as the value, with "," as FinTS wants it.
QString FinTSAmountText(double value)
{
    return QString::number(value, 'f', QLocale::FloatingPointShortest).replace(QLatin1Char('.'), QLatin1Char(','));
}

THBCIResult ResultOfCode(int code)
{
    if (code == kUserCancelled)
        return THBCIResult::hrUserCancel;
    if (code >= 0 && code <= 999)
        return THBCIResult::hrSuccess;
    if (code >= 1000 && code <= 1999)
        return THBCIResult::hrInformation;
    if (code >= 3000 && code <= 3999)
        return THBCIResult::hrWarning;
    return THBCIResult::hrFailure;
}

/// No order segment: the reason goes to the log and, in place of the "not found" text set
/// before, to the user.
std::shared_ptr<ISegment> RefusedOrder(const QString& where, const QString& reason, QString& pResultMessage)
{
    TDebug::Log(where + QStringLiteral(": ") + reason);
    pResultMessage = reason;
    return nullptr;
}

void SaveSentSegments(const ISegments& segments)
{
    if (!TDebug::Active())
        return;
    // Beside the debug log, where whoever reads the log looks; the log may not have
    // written its first line, and so made its folder, yet.
    const QDir folder = QFileInfo(TDebug::GetLogFileName()).dir();
    QDir().mkpath(folder.path());
    try {
        segments.saveToFile(folder.filePath(QStringLiteral("SentSegment.txt")));
    } catch (const BankingComponentError& error) {
        TDebug::Log(QStringLiteral("SentSegment.txt: ") + error.message());
    }
}

} // namespace

void RegisterSepaFileLoader(std::shared_ptr<ISepaFileLoader> loader)
{
    RegisteredSepaFileLoader() = std::move(loader);
}

THBCIDialog::THBCIDialog(std::shared_ptr<IContact> pContactOrCustomer)
    : m_contact(std::move(pContactOrCustomer))
    , m_customer(m_contact)
{
}

bool THBCIDialog::NewDialog(const QString& pPassphrase)
{
    m_dialog = m_contact->openDialog(pPassphrase);
    return m_dialog != nullptr;
}

bool THBCIDialog::NewDialogUI()
{
    m_dialog = m_contact->openDialogAsking();
    return m_dialog != nullptr;
}

std::shared_ptr<IReply> THBCIDialog::BeginDialog()
{
    const QString customerId = m_customer.GetCustomerID();
    return m_dialog->begin(1, customerId.isEmpty() ? m_customer.GetUserID() : customerId, 0);
}

std::shared_ptr<IReply> THBCIDialog::ExecuteSegment(const std::shared_ptr<ISegment>& pSegment)
{
    return m_dialog->execute(pSegment);
}

std::shared_ptr<IReply> THBCIDialog::EndDialog()
{
    return m_dialog->end();
}

bool THBCIDialog::IsOpen() const
{
    return m_dialog && m_dialog->state() == kDialogOpen;
}

void THBCIBanking::FillAccountFields(const std::shared_ptr<IAccount>& pAccount, const std::shared_ptr<ISegment>& pSegment)
{
    if (!pAccount)
        throw EInvalidOperation(QStringLiteral("Account must be set"));
    if (!pSegment)
        throw EInvalidOperation(QStringLiteral("Segment must be set"));
    const QString field = QStringLiteral("AuftraggeberKontoverbindung1");
    pSegment->setText(field, QStringLiteral("Kontonummer1"), pAccount->number());
    pSegment->setText(field, QStringLiteral("Unterkontomerkmal1"), pAccount->subAccount());
    pSegment->setText(field, QStringLiteral("Laenderkennzeichen1"), pAccount->countryCode());
    pSegment->setText(field, QStringLiteral("Kreditinstitutcode1"), pAccount->bankCode());
    if (!pAccount->hasSepaData())
        return;
    pSegment->setText(field, QStringLiteral("IBAN1"), pAccount->iban());
    pSegment->setText(field, QStringLiteral("BIC1"), pAccount->bic());
}

std::shared_ptr<ISegment> THBCIBanking::CreateDTASegment(const std::shared_ptr<IContact>& pContact,
                                                         const std::shared_ptr<IAccount>& pAccount,
                                                         const QString& pFileName, QString& pResultMessage)
{
    pResultMessage = FileNotFoundText(pFileName);
    if (!QFileInfo(pFileName).isFile())
        return nullptr;
    try {
        const auto file = GetBanking()->createDtausFile();
        file->load(pFileName);
        const QString type = file->type();
        QString code;
        if (type == QLatin1String("GK") && SupportesTransactionSegment(pContact, QStringLiteral("HKSUB")))
            code = QStringLiteral("HKSUB");
        else if (type == QLatin1String("LK") && SupportesTransactionSegment(pContact, QStringLiteral("HKSLA")))
            code = QStringLiteral("HKSLA");
        else {
            pResultMessage = NotSupportedText(QStringLiteral("HKSUB, HKSLA"));
            return nullptr;
        }
        auto segment = CreateTransactionSegment(pContact, pAccount, code);
        if (!segment) {
            pResultMessage = NotSupportedText(code);
            return nullptr;
        }
        segment->setDtausFile(QStringLiteral("DTADatensatz1"), 1, file);
        // The older direct-debit order has no sender account fields.
        if (code == QLatin1String("HKSUB") || segment->version() > 4)
            FillAccountFields(pAccount, segment);
        return segment;
    } catch (const BankingComponentError& error) {
        return RefusedOrder(QStringLiteral("THBCIBanking.CreateDTASegment"), error.message(), pResultMessage);
    } catch (const Exception& error) {
        return RefusedOrder(QStringLiteral("THBCIBanking.CreateDTASegment"), error.Message(), pResultMessage);
    }
}

std::shared_ptr<ISegment> THBCIBanking::CreateSegmentSendSEPAFile(const std::shared_ptr<IContact>& pContact,
                                                                  const std::shared_ptr<IAccount>& pAccount,
                                                                  const QString& pSEPAFilePath,
                                                                  QString& pResultMessage)
{
    pResultMessage = FileNotFoundText(pSEPAFilePath);
    if (!QFileInfo(pSEPAFilePath).isFile())
        return nullptr;
    std::unique_ptr<ISepaSendFile> file;
    try {
        const auto loader = RegisteredSepaFileLoader();
        if (!loader)
            throw EInvalidOperation(QStringLiteral("No SEPA file reader registered"));
        file = loader->Prepare(pSEPAFilePath);
    } catch (const Exception& error) {
        pResultMessage = error.Message();
        return nullptr;
    }
    try {
        QString code;
        if (file->ExecutionDate() > Clock::Today()) {
            if (!SupportesTransactionSegment(pContact, QStringLiteral("HKCME"))) {
                pResultMessage = NotSupportedText(QStringLiteral("HKCME"));
                return nullptr;
            }
            code = QStringLiteral("HKCME");
        } else if (file->TransactionCount() < 2) {
            // A single order due now travels without a requested date.
            file->SetExecutionDate(QDate(1999, 1, 1));
            code = QStringLiteral("HKCCS");
        } else {
            if (!SupportesTransactionSegment(pContact, QStringLiteral("HKCCM"))) {
                pResultMessage = NotSupportedText(QStringLiteral("HKCCM"));
                return nullptr;
            }
            code = QStringLiteral("HKCCM");
        }
        auto segment = CreateTransactionSegment(pContact, pAccount, code);
        if (!segment) {
            pResultMessage = NotSupportedText(code);
            return nullptr;
        }
        const auto message = file->Message();
        message->attachToSegment(segment);
        FillAccountFields(pAccount, segment);
        const auto messageSegment = message->attachedSegment();
        messageSegment->setText(QStringLiteral("Summenfeld1"), QStringLiteral("Wert1"), FinTSAmountText(file->ControlSum()));
        messageSegment->setText(QStringLiteral("Summenfeld1"), QStringLiteral("Waehrung1"), pAccount->currency());
        return segment;
    } catch (const BankingComponentError& error) {
        return RefusedOrder(QStringLiteral("THBCIBanking.CreateSegmentSendSEPAFile"), error.message(), pResultMessage);
    } catch (const Exception& error) {
        return RefusedOrder(QStringLiteral("THBCIBanking.CreateSegmentSendSEPAFile"), error.Message(), pResultMessage);
    }
}

std::shared_ptr<ISegment> THBCIBanking::CreateBalanceSegment(const std::shared_ptr<IContact>& pContact,
                                                             const std::shared_ptr<IAccount>& pAccount)
{
    auto segment = CreateTransactionSegment(pContact, pAccount, QStringLiteral("HKSAL"));
    if (!segment)
        return nullptr;
    try {
        FillAccountFields(pAccount, segment);
    } catch (const EInvalidOperation&) {
        return nullptr;
    }
    segment->setText(QStringLiteral("Kontowaehrung1"), 1, pAccount->currency());
    segment->setBoolean(QStringLiteral("AlleKonten1"), 1, false);
    return segment;
}

void THBCIBanking::EvaluateFeedback(const std::shared_ptr<ISegment>& pSegment, int pThreshold, int& pCode,
                                    QString& pText)
{
    const bool hirmsWithFlag = pSegment->code() == QLatin1String("HIRMS") && pSegment->flag();
    for (int group = 2; group <= 100; ++group) {
        const QString codeText = pSegment->text(group, 1);
        if (codeText.isEmpty())
            break;
        bool numeric = false;
        const int code = codeText.toInt(&numeric);
        // Signature segments hold no codes in their groups.
        if (!numeric)
            continue;
        if (hirmsWithFlag && code == 3040 && !pSegment->text(group, 4).isEmpty())
            continue;
        if (code < pThreshold || code == 3060 || code == 9050)
            continue;
        pText = AppendWithSeparator(pText, pSegment->text(group, 3), QStringLiteral(" "));
        pCode = std::max(pCode, code);
    }
}

void THBCIBanking::EvaluateMessage(const std::shared_ptr<IReply>& pReply, int pThreshold, int& pCode, QString& pText)
{
    if (const auto feedback = pReply->feedbackSegment()) {
        EvaluateFeedback(feedback, pThreshold, pCode, pText);
    } else {
        pText = AppendWithSeparator(pText, QStringLiteral("Keine Rückmeldung vom Kreditinstitut!"), QStringLiteral(" "));
        pCode = std::min(pCode, kFailureCode);
    }
    if (pCode == 0)
        pCode = 10;
    int ignored = 0;
    const auto addText = [&](const std::shared_ptr<ISegment>& segment) {
        if (segment)
            EvaluateFeedback(segment, pThreshold, ignored, pText);
    };
    for (const SignatureSegments& signature : pReply->signatures()) {
        addText(signature.head);
        addText(signature.closing);
    }
    for (const TransactionEntry& entry : pReply->transactions())
        addText(entry.feedback);
    for (const auto& segment : pReply->segments())
        if (segment && segment->code() == QLatin1String("HIRMS"))
            addText(segment);
}

void THBCIBanking::EvaluateSegmentReply(const std::shared_ptr<IReply>& pReply, int& pCode, QString& pText)
{
    pCode = 0;
    pText.clear();
    const auto transactions = pReply->transactions();
    if (transactions.empty()) {
        pCode = kFailureCode;
        pText = QStringLiteral("Transaction segment not available.");
        return;
    }
    const TransactionEntry& entry = transactions.front();
    // With an answer to the order, notes below 3000 say nothing the user needs.
    const int threshold = entry.replySegments.empty() ? 0 : 3000;
    if (!entry.feedback)
        EvaluateMessage(pReply, 0, pCode, pText);
    else
        EvaluateFeedback(entry.feedback, threshold, pCode, pText);
}

void THBCIBanking::EvaluateReport(const std::shared_ptr<IReply>& pReply, const std::shared_ptr<ISegment>&,
                                  int& pCode, QString& pText)
{
    EvaluateSegmentReply(pReply, pCode, pText);
    TDebug::Log(QStringLiteral("Report Result : ") + pText + QStringLiteral(" with returnCode: ") + QString::number(pCode));
}

bool THBCIBanking::RunSegments(const std::shared_ptr<IContact>& pContact, const std::shared_ptr<ISegments>& pSegments,
                               const QString& pPassphrase, int& pCode, std::vector<std::shared_ptr<IReply>>& pReplies,
                               QString& pText)
{
    pText = kNoContact;
    if (!pContact)
        return false;
    THBCIDialog dialog(pContact);
    bool opened = false;
    try {
        opened = pPassphrase.isEmpty() ? dialog.NewDialogUI() : dialog.NewDialog(pPassphrase);
    } catch (const std::exception& error) {
        throw EHBCISendException(ErrorText(error));
    }
    if (!opened) {
        pCode = kUserCancelled;
        pText = kDialogAborted;
        return true;
    }
    // Whatever fails while the segments run, the dialog with the bank is ended and the
    // failure becomes the send's error with its text.
    QString failure;
    try {
        dialog.BeginDialog();
        for (int i = 0; i < pSegments->count(); ++i)
            pReplies.push_back(dialog.ExecuteSegment(pSegments->item(i)));
    } catch (const std::exception& error) {
        failure = ErrorText(error);
    } catch (...) {
        failure = QStringLiteral("Unbekannter Fehler während der Übertragung.");
    }
    if (!failure.isNull()) {
        TDebug::Log(QStringLiteral("dialog.ExecuteSegment: ") + failure);
        EndDialogQuietly(dialog);
        throw EHBCISendException(failure);
    }
    if (dialog.IsOpen())
        dialog.EndDialog();
    if (pReplies.empty() || !pReplies.front()) {
        pText = QStringLiteral("The given TAN seems to be invalid");
        return false;
    }
    SaveSentSegments(*pSegments);
    EvaluateReport(pReplies.front(), pSegments->item(0), pCode, pText);
    return pCode < kFailureCode;
}

bool THBCIBanking::RunSingleSegment(const std::shared_ptr<IContact>& pContact, const std::shared_ptr<ISegment>& pSegment,
                                    const QString& pPassphrase, int& pCode, std::shared_ptr<IReply>& pReply,
                                    QString& pText)
{
    const auto segments = GetBanking()->createSegments();
    segments->add(pSegment, 0);
    std::vector<std::shared_ptr<IReply>> replies;
    const bool success = RunSegments(pContact, segments, pPassphrase, pCode, replies, pText);
    pReply = replies.empty() ? nullptr : replies.front();
    return success;
}

THBCIResult THBCIBanking::SendFile(const std::shared_ptr<IContact>& pContact, const std::shared_ptr<IAccount>& pAccount,
                                   const QString& pFileName, QString& pResultMessage, bool pSEPA,
                                   const QString& pPassphrase)
{
    pResultMessage = kNoContact;
    if (!pContact)
        return THBCIResult::hrFailure;
    std::shared_ptr<ISegments> segments;
    try {
        const auto order = pSEPA ? CreateSegmentSendSEPAFile(pContact, pAccount, pFileName, pResultMessage)
                                 : CreateDTASegment(pContact, pAccount, pFileName, pResultMessage);
        if (!order)
            return THBCIResult::hrFailure;
        segments = GetBanking()->createSegments();
        segments->add(order, 0);
        // Without a balance query the order goes alone.
        if (const auto balance = CreateBalanceSegment(pContact, pAccount))
            segments->add(balance, 1);
    } catch (const std::exception& error) {
        // Whatever fails while the orders are put together, nothing was sent.
        pResultMessage = ErrorText(error);
        return THBCIResult::hrFailure;
    }

    int code = 0;
    std::vector<std::shared_ptr<IReply>> replies;
    try {
        RunSegments(pContact, segments, pPassphrase, code, replies, pResultMessage);
    } catch (const std::exception& error) {
        pResultMessage = AppendWithSeparator(ErrorText(error), Format(QStringLiteral("Code: %d"), {code}),
                                             QStringLiteral("\r\n"));
        return THBCIResult::hrFailure;
    }
    if (code == kUserCancelled)
        return THBCIResult::hrUserCancel;
    if (replies.empty() || !replies.front())
        return THBCIResult::hrFailure;

    const THBCIResult result = ResultOfCode(code);
    if (result == THBCIResult::hrWarning || result == THBCIResult::hrFailure)
        pResultMessage = AppendWithSeparator(pResultMessage, Format(QStringLiteral("Code: %d\r\n"), {code}),
                                             QStringLiteral("\r\n"));
    if (replies.size() > 1 && replies[1]) {
        const auto transactions = replies[1]->transactions();
        if (!transactions.empty())
            pResultMessage += QStringLiteral("\r\n")
                + Format(QStringLiteral("Der aktuelle Kontostand beträgt:\r\n%s"),
                         {GetAccountBalanceResponse(transactions.front().replySegments)});
    }
    return result;
}

THBCIResult THBCIBanking::SendDTA(const std::shared_ptr<IContact>& pContact, const std::shared_ptr<IAccount>& pAccount,
                                  const QString& pFileName, QString& pResultMessage, const QString& pPassphrase)
{
    return SendFile(pContact, pAccount, pFileName, pResultMessage, false, pPassphrase);
}

THBCIResult THBCIBanking::SendSepaFile(const std::shared_ptr<IContact>& pContact, const std::shared_ptr<IAccount>& pAccount,
                                       const QString& pFileName, QString& pResultMessage, const QString& pPassphrase)
{
    return SendFile(pContact, pAccount, pFileName, pResultMessage, true, pPassphrase);
}

QString THBCIBanking::GetAccountBalanceResponse(const std::vector<std::shared_ptr<ISegment>>& pSegments)
{
    QStringList lines;
    for (const auto& segment : pSegments) {
        const QString field = QStringLiteral("SaldoGebucht1");
        const double amount = FinTSAmount(segment->text(field, QStringLiteral("Wert1")));
        const bool credit = segment->text(field, QStringLiteral("SollHabenKennzeichen1")) == QLatin1String("C");
        lines << (credit ? QString() : QStringLiteral("-")) + Format(QStringLiteral("%.2f €"), {amount});
    }
    if (lines.isEmpty())
        return QStringLiteral("Der Kontostand konnte nicht abgefragt werden.");
    return lines.join(QStringLiteral("\r\n"));
}

bool THBCIBanking::GetAccountBalance(const std::shared_ptr<IContact>& pContact, const std::shared_ptr<IAccount>& pAccount,
                                     QString& pResult, const QString& pPassphrase)
{
    pResult = QStringLiteral("A synchronization of your online banking might solve this problem.");
    const auto segment = CreateBalanceSegment(pContact, pAccount);
    if (!segment)
        return false;
    int code = 0;
    std::shared_ptr<IReply> reply;
    QString text;
    try {
        if (!RunSingleSegment(pContact, segment, pPassphrase, code, reply, text) || !reply) {
            pResult = text;
            return false;
        }
    } catch (const EHBCISendException& error) {
        pResult = error.Message();
        return false;
    }
    const auto transactions = reply->transactions();
    const std::vector<std::shared_ptr<ISegment>> balances =
        transactions.empty() ? std::vector<std::shared_ptr<ISegment>>() : transactions.front().replySegments;
    pResult = GetAccountBalanceResponse(balances);
    // A simulated bank says so in every answer, this one included.
    const QString notice = GetBanking()->answerNotice();
    if (!notice.isEmpty())
        pResult = notice + QStringLiteral(": ") + pResult;
    return !balances.empty();
}

namespace {

THBCIBanking* g_installedBanking = nullptr;

} // namespace

THBCIBanking& GetHBCIBanking()
{
    if (g_installedBanking)
        return *g_installedBanking;
    static THBCIBanking instance(BankData::kSystemFolder, GetDefaultAppDataFolder());
    return instance;
}

THBCIBankingGuard::THBCIBankingGuard(THBCIBanking& banking)
    : m_previous(std::exchange(g_installedBanking, &banking))
{
}

THBCIBankingGuard::~THBCIBankingGuard()
{
    g_installedBanking = m_previous;
}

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

bool THBCIBanking::EnsureFunctional(QString* reason)
{
    QString why;
    if (Usable(why))
        return true;
    TDebug::Log(QStringLiteral("EnsureDDBACFunctional faulted with: ") + why);
    RepairAccessRights();
    try {
        GetBankInfo().reload();
        TDebug::Log(QStringLiteral("EnsureDDBACFunctional: bank data read again"));
    } catch (const std::exception& error) {
        TDebug::Log(QStringLiteral("EnsureDDBACFunctional: bank data not read again: ") + QString::fromUtf8(error.what()));
    }
    const bool usable = Usable(why);
    if (!usable)
        TDebug::Log(QStringLiteral("EnsureDDBACFunctional: still not usable: ") + why);
    if (reason)
        *reason = usable ? QString() : why;
    return usable;
}

bool THBCIBanking::Usable(QString& reason)
{
    const QString contacts = QDir(m_userDataFolder).filePath(QStringLiteral("banking/contacts.json"));
    try {
        const std::shared_ptr<IBanking> banking = GetBanking();
        GetContacts();
        if (banking->isUsable())
            return true;
        if (!bankDataReadable()) {
            reason = QStringLiteral("keine lesbare Bankleitzahlendatei in %1 oder %2")
                         .arg(m_systemDataFolder, GetBankInfo().userBankDataFolder());
            return false;
        }
        reason = QStringLiteral("in den Banking-Ordner %1 kann nicht geschrieben werden").arg(QFileInfo(contacts).path());
    } catch (const std::exception& error) {
        reason = QString::fromUtf8(error.what());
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
        if (::stat(name.constData(), &info) != 0 || info.st_uid != ::geteuid() || (info.st_mode & needed) == needed)
            return;
        if (::chmod(name.constData(), (info.st_mode & 07777) | mode) == 0)
            TDebug::Log(QStringLiteral("EnsureDDBACFunctional: rights of %1 given back to its owner").arg(path));
        else
            TDebug::Log(QStringLiteral("EnsureDDBACFunctional: rights of %1 could not be changed").arg(path));
    };
    repair(QFileInfo(contacts).path(), S_IRWXU, S_IRWXU);
    repair(contacts, S_IRUSR | S_IWUSR, S_IRUSR | S_IWUSR);
}
