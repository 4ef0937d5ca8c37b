#include "payments/HBCIBanking.h"

#include "framework/Qev.Debug.h"
#include "framework/Qev.PathUtils.h"
#include "platform/banking/BankingComponentError.h"
#include "platform/banking/SimulatedBank.h"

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
    QString ignored;
    return IsKnownBLZ(pBLZ, ignored);
}

bool THBCIBanking::IsKnownBIC(const QString& pBIC)
{
    // Compared with the trimmed BIC, so that blanks around a known BIC do not hide it.
    const QString bic = pBIC.trimmed();
    if (bic.isEmpty())
        return false;
    const QString found = GetInfomationForBIC(bic)->GetBIC();
    return !found.isEmpty() && found.startsWith(bic, Qt::CaseInsensitive);
}

std::vector<BankListEntry> THBCIBanking::GetXMLBankInformation()
{
    return GetBankInfo().bankList();
}

THBCIBanking& GetHBCIBanking()
{
    static THBCIBanking instance(BankData::kSystemFolder, GetDefaultAppDataFolder());
    return instance;
}
