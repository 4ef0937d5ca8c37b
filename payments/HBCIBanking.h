#pragma once
// The online-banking adapter: the one object through which the program reaches the
// banking layer. It asks the bank data which bank a bank code or BIC names, which BIC an
// IBAN or bank code has, whether an IBAN is valid and what IBAN an account gives, and it
// holds the banking object whose back end, for now, is the simulated test bank. One
// process-wide instance (GetHBCIBanking), created on first use, main thread only.
//
// Questions that need the bank-code file raise BankingComponentError while no file can be
// read, and so does GetBanking while the test bank's fixture cannot be read; the next
// call tries again.

#include "platform/banking/BankData.h"
#include "platform/banking/BankingModel.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

/// One bank entry, as the bank data gave it; every getter gives "" for an unknown bank.
/// HBCI and PIN/TAN access data exist only for the simulated bank; suffix, user and id
/// are always empty.
class THBCIBlzBankInfo
{
public:
    explicit THBCIBlzBankInfo(std::optional<BankEntry> entry);

    QString GetBLZ() const;
    QString GetName() const;
    QString GetBIC() const;
    QString GetHBCIIP() const;
    QString GetHBCISFX() const;
    QString GetHBCIVER() const;
    QString GetHBCIUSR() const;
    QString GetHBCIID() const;
    QString GetPTANURL() const;
    QString GetPTANSFX() const;
    QString GetPTANVER() const;
    QString GetPTANUSR() const;
    QString GetPTANID() const;

    /// "BLZ: …", "NAME: …" and so on, one line per getter, joined by CR LF.
    QString ToString() const;

private:
    QString field(QString BankEntry::*member) const;

    std::optional<BankEntry> m_entry;
};

class SimulatedBank;

class THBCIBanking
{
public:
    /// The test bank that travels inside the program.
    static inline const QString kTestBankFixture = QStringLiteral(":/banking/testbank.json");

    /// The system's data folder, the program's user data folder (bank data and contacts)
    /// and the simulated bank's fixture.
    THBCIBanking(QString systemDataFolder, QString userDataFolder,
                 QString bankFixture = kTestBankFixture);
    ~THBCIBanking();
    THBCIBanking(const THBCIBanking&) = delete;
    THBCIBanking& operator=(const THBCIBanking&) = delete;

    /// The banking object, created on first use; the simulated bank's own entry joins the
    /// bank data then at the latest.
    std::shared_ptr<IBanking> GetBanking();
    /// A fresh, opened list of the stored contacts on every call.
    std::shared_ptr<IContacts> GetContacts();
    /// The bank data, created on first use, with the simulated bank's entry when its
    /// fixture can be read.
    BankData& GetBankInfo();

    /// The caller owns the result; an unknown bank code gives an entry without values.
    std::unique_ptr<THBCIBlzBankInfo> GetInfomationForBLZ(const QString& pBLZ);
    /// A BIC of 8 characters finds the first bank whose BIC begins with it, any other
    /// length only the bank with exactly that BIC; case is ignored.
    std::unique_ptr<THBCIBlzBankInfo> GetInfomationForBIC(const QString& pBIC);
    /// The name for the text as a bank code, else as a BIC, else "".
    QString GetBankName(const QString& pBicOrBlz);
    /// The BIC of a German IBAN or a bank code; "" for an empty text. pGood tells whether
    /// one was found; a failing bank data gives "" and leaves pGood as it was.
    QString FindBIC(const QString& pIBAN_BLZ, bool& pGood);
    /// As above, with every blank removed first.
    QString FindBIC(const QString& pIBAN_BLZ);
    /// The standard German IBAN; "" when the bank data cannot give it (see BankData).
    QString GenerateIBAN(const QString& pCountryCode, const QString& pValue1_BLZ,
                         const QString& pValue2_KTO, const QString& pValue3,
                         const QString& pValue4);
    bool IsIBANValid(const QString& pIBAN);
    /// The trimmed bank code must have 8 characters; pXMLInfo receives the bank's XML
    /// ("<XML/>" when unknown, "" when not asked).
    bool IsKnownBLZ(const QString& pBLZ, QString& pXMLInfo);
    bool IsKnownBLZ(const QString& pBLZ);
    /// True when the bank found for the trimmed BIC has a BIC equal to it or beginning
    /// with it, case ignored.
    bool IsKnownBIC(const QString& pBIC);
    /// Every bank's main entry, in bank-code order, for the bank-code search.
    std::vector<BankListEntry> GetXMLBankInformation();

private:
    std::shared_ptr<SimulatedBank> simulatedBank();
    /// Adds the simulated bank's entry once both exist; adding it again replaces it.
    void joinSimulatedBankEntry();
    bool bankDataReadable();

    QString m_systemDataFolder;
    QString m_userDataFolder;
    QString m_bankFixture;
    std::unique_ptr<BankData> m_bankInfo;
    std::shared_ptr<SimulatedBank> m_simulatedBank;
    std::shared_ptr<IBanking> m_banking;
};

/// The process-wide adapter over the installed bank data and the program's data folder.
THBCIBanking& GetHBCIBanking();
