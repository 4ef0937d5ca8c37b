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
//
// It also finds, creates, fills, synchronises and deletes the online-banking contacts that
// ordering-party accounts are bound to, and finds their accounts; and it sends a DTAUS or
// SEPA payment file to the bank in one dialog with a balance query, reducing the bank's
// answer to a return code, a text and a THBCIResult. Errors of the banking layer propagate,
// except where a function says otherwise.

#include "platform/banking/BankData.h"
#include "platform/banking/BankReply.h"
#include "platform/banking/BankingModel.h"
#include "platform/rtl/Exception.h"

#include <QDate>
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

/// A read-only view of a contact's named properties; "" for every property of no contact.
class THBCICustomerAdaptor
{
public:
    explicit THBCICustomerAdaptor(std::shared_ptr<IContact> pCustomer);

    QString GetContact() const;
    QString GetSecurityProgID() const;
    QString GetSecurityMediaID() const;
    QString GetSecurityMediaType() const;
    QString GetCustomerSystemStatus() const;
    QString GetBankName() const;
    QString GetUserID() const;
    QString GetCustomerID() const;
    QString GetBankUserID() const;
    QString GetCommunicationsService() const;
    QString GetCommunicationsAddress() const;
    QString GetCommunicationsAddressSuffix() const;
    QString GetCustomerSystemID() const;
    QString GetSignatureID() const;
    QString GetHBCIVersion() const;
    /// True when the property reads "1".
    bool GetNeedSynchronisation() const;
    QString GetManualUPD() const;
    QString GetUPDVersion() const;
    QString GetBPDVersion() const;
    QString GetHKVVBVersion() const;
    QString GetManualITan() const;
    QString GetITanSupported() const;
    QString GetITANVerfahren() const;
    QString GetSicherheitsfunktion() const;
    QString GetProductName() const;
    QString GetProductVersion() const;
    QString GetSecurityMediaDescription() const;
    QString GetMinPinLength() const;
    QString GetMaxPinLength() const;
    QString GetPinOnlyNumeric() const;
    QString GetPinRequirements() const;
    QString GetCanChangeKeys() const;
    QString GetCanUpgradeKeys() const;

    /// "Name : value" CR LF per property, NeedSynchronisation as "True" or "False".
    QString ToString() const;

private:
    QString value(const QString& name) const;

    std::shared_ptr<IContact> m_customer;
};

enum class THBCIResult { hrSuccess, hrInformation, hrWarning, hrFailure, hrUserCancel };

/// A failure while a dialog with the bank runs.
VELMO_DECLARE_EXCEPTION(EHBCISendException, Exception)

/// A SEPA file read for sending, as the SEPA importer's Prepare found it.
class ISepaSendFile
{
public:
    virtual ~ISepaSendFile() = default;
    virtual double ControlSum() const = 0;
    virtual int TransactionCount() const = 0;
    virtual QDate ExecutionDate() const = 0;
    /// Stores the date and writes it into the message.
    virtual void SetExecutionDate(const QDate& date) = 0;
    virtual std::shared_ptr<SepaMessage> Message() const = 0;
};

/// Reads SEPA files for sending. The storage layer registers its SEPA importer here, since
/// payments cannot call it; Prepare raises an Exception whose message is meant for the user.
class ISepaFileLoader
{
public:
    virtual ~ISepaFileLoader() = default;
    virtual std::unique_ptr<ISepaSendFile> Prepare(const QString& path) = 0;
};

/// Replaces the registered loader; an empty pointer unregisters it.
void RegisterSepaFileLoader(std::shared_ptr<ISepaFileLoader> loader);

/// One HBCI dialog of a contact. Main thread only.
class THBCIDialog
{
public:
    explicit THBCIDialog(std::shared_ptr<IContact> pContactOrCustomer);

    /// With the PIN given; false when no dialog resulted. Raises BankingComponentError.
    bool NewDialog(const QString& pPassphrase);
    /// The component asks for the PIN; false when the user cancelled.
    bool NewDialogUI();
    /// Begins with the contact's customer id, else its user id.
    std::shared_ptr<IReply> BeginDialog();
    std::shared_ptr<IReply> ExecuteSegment(const std::shared_ptr<ISegment>& pSegment);
    std::shared_ptr<IReply> EndDialog();
    bool IsOpen() const;

private:
    std::shared_ptr<IContact> m_contact;
    THBCICustomerAdaptor m_customer;
    std::shared_ptr<IDialog> m_dialog;
};

class SimulatedBank;

class THBCIBanking
{
public:
    /// The test bank that travels inside the program.
    static inline const QString kTestBankFixture = QStringLiteral(":/banking/testbank.json");
    /// The test bank's code: it takes any account number and needs no BIC of the bank data.
    static inline const QString kTestBankCode = QStringLiteral("70000997");
    /// The online-banking type of an account that signs with PIN and TAN.
    static constexpr int kPinTanSecurity = 1;

    /// The system's data folder, the program's user data folder (bank data and contacts)
    /// and the simulated bank's fixture.
    THBCIBanking(QString systemDataFolder, QString userDataFolder,
                 QString bankFixture = kTestBankFixture);
    ~THBCIBanking();
    THBCIBanking(const THBCIBanking&) = delete;
    THBCIBanking& operator=(const THBCIBanking&) = delete;

    /// Whether the back end works (bank data readable, contacts readable, banking folder
    /// writable); when not, gives the user's own banking folder and contacts.json back the
    /// rights their owner needs and reads the bank data again, one debug-log line per step,
    /// and checks once more. Installs nothing, touches no file of another user and never
    /// rewrites a damaged contacts.json. Never raises; Reason gets why it still fails.
    bool EnsureFunctional(QString* reason = nullptr);
    /// EnsureFunctional of the process-wide adapter.
    static bool EnsureDDBACFunctional(QString* reason = nullptr);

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

    // Contacts and accounts. The security type is the account's online-banking type:
    // 1 PIN/TAN, 2 key file or chip card (the component's wizard), 0 none.

    /// By bank code and user id, else by name, else as the owner of the account, else by
    /// the banking object's name search; else created with pCreateNonExisting.
    std::shared_ptr<IContact> getContact(const QString& pBankCode, const QString& pUserID,
                                         const QString& pContactName, const QString& pAccountNo,
                                         bool pCreateNonExisting, int pDTASecurityType);
    /// Any failure is logged and gives none, dropping a stored entry of the bank and user.
    std::shared_ptr<IContact> CreateContact(const QString& pBankCode, const QString& pUserID,
                                            const QString& pContactName, const QString& pAccountNo,
                                            int pDTASecurityType, bool pSearchForExisting);
    void EnsureContactData(const std::shared_ptr<IContact>& pContact, const QString& pContactName,
                           const QString& pUserID, const QString& pBankCode);
    /// The bank's name and PIN/TAN access only for a contact that is PIN/TAN already.
    void SetCustomerFields(const std::shared_ptr<IContact>& pContact, const QString& pBankCode,
                           const QString& pContactName);
    void SetPinTanSecurity(const std::shared_ptr<IContact>& pContact);
    /// The caller's reference is cleared in every case.
    void DeleteContact(std::shared_ptr<IContact>& pContact);
    bool SynchronizeContact(const std::shared_ptr<IContact>& pContact);
    /// With pDialogs the user is asked before a needed synchronisation.
    bool EnsureContactSynchronized(const std::shared_ptr<IContact>& pContact, bool pDialogs);
    /// The contact to send with, synchronised; pKtoNr may take the number of the contact's
    /// giro account. Messages and questions go through the dialog service.
    std::shared_ptr<IContact> GetSynchronizedContact(const QString& pBLZ, QString& pKtoNr,
                                                     const QString& pUserID, const QString& pKtoName,
                                                     bool pCreateAccount, int pHBCIType);
    std::shared_ptr<IAccount> GetAccount(const QString& pAccountNo, const QString& pBankCode);
    /// By IBAN or account number (and bank code when given, else retried without it).
    std::shared_ptr<IAccount> GetContactAccount(const std::shared_ptr<IContact>& pContact,
                                                const QString& pAccountNo, const QString& pBankCode);
    std::shared_ptr<IAccount> GetGiroForContact(const std::shared_ptr<IContact>& pContact);
    std::shared_ptr<IAccount> CreateAccount(const std::shared_ptr<IContact>& pContact,
                                            const QString& pAccountNo, const QString& pBankCode,
                                            const QString& pClientName);
    /// The new contact, or none (cancelled, or an error that is shown).
    std::shared_ptr<IContact> RunNewContactWizard();
    void RunContactsCPL();
    /// Equal after removing leading zeros, case ignored.
    static bool SameAccountNo(const QString& pAccountNo1, const QString& pAccountNo2);

    // Order segments.

    /// The version the account allows, else the highest the bank's parameters offer (9..1,
    /// then any), else -1 for not offered.
    int DetermineTransactionSegmentVersion(const std::shared_ptr<IContact>& pContactOrCustomer,
                                           const std::shared_ptr<IAccount>& pAccount,
                                           const QString& pSegmentType);
    bool SupportesTransactionSegment(const std::shared_ptr<IContact>& pContactOrCustomer,
                                     const QString& pSegmentType);
    /// None when the bank does not offer the order.
    std::shared_ptr<ISegment> CreateTransactionSegment(const std::shared_ptr<IContact>& pContactOrCustomer,
                                                       const std::shared_ptr<IAccount>& pAccount,
                                                       const QString& pSegmentType);

    // Sending. An empty passphrase lets the component ask for the PIN.

    THBCIResult SendDTA(const std::shared_ptr<IContact>& pContact, const std::shared_ptr<IAccount>& pAccount,
                        const QString& pFileName, QString& pResultMessage, const QString& pPassphrase);
    THBCIResult SendSepaFile(const std::shared_ptr<IContact>& pContact, const std::shared_ptr<IAccount>& pAccount,
                             const QString& pFileName, QString& pResultMessage, const QString& pPassphrase);
    /// The order and the balance query in one dialog; pResultMessage gets the text to show.
    THBCIResult SendFile(const std::shared_ptr<IContact>& pContact, const std::shared_ptr<IAccount>& pAccount,
                         const QString& pFileName, QString& pResultMessage, bool pSEPA,
                         const QString& pPassphrase);
    /// The balance as text in pResult, or why there is none.
    bool GetAccountBalance(const std::shared_ptr<IContact>& pContact, const std::shared_ptr<IAccount>& pAccount,
                           QString& pResult, const QString& pPassphrase);
    /// One line "1.234,56 €" per balance segment ("-" for a debit balance).
    static QString GetAccountBalanceResponse(const std::vector<std::shared_ptr<ISegment>>& pSegments);

    /// HKCME for a later date, HKCCS for one order, else HKCCM; none with the reason in
    /// pResultMessage.
    std::shared_ptr<ISegment> CreateSegmentSendSEPAFile(const std::shared_ptr<IContact>& pContact,
                                                        const std::shared_ptr<IAccount>& pAccount,
                                                        const QString& pSEPAFilePath, QString& pResultMessage);
    /// HKSUB for credit transfers, HKSLA for direct debits; none with the reason.
    std::shared_ptr<ISegment> CreateDTASegment(const std::shared_ptr<IContact>& pContact,
                                               const std::shared_ptr<IAccount>& pAccount,
                                               const QString& pFileName, QString& pResultMessage);
    /// HKSAL; none when not offered or without sender account fields.
    std::shared_ptr<ISegment> CreateBalanceSegment(const std::shared_ptr<IContact>& pContact,
                                                   const std::shared_ptr<IAccount>& pAccount);
    /// Raises EInvalidOperation without account or segment.
    static void FillAccountFields(const std::shared_ptr<IAccount>& pAccount, const std::shared_ptr<ISegment>& pSegment);

    /// Runs the segments in one dialog. False without contact or first reply, or for a code
    /// of 9000 and above; code -1 when the user cancelled. Raises EHBCISendException.
    bool RunSegments(const std::shared_ptr<IContact>& pContact, const std::shared_ptr<ISegments>& pSegments,
                     const QString& pPassphrase, int& pCode, std::vector<std::shared_ptr<IReply>>& pReplies,
                     QString& pText);
    bool RunSingleSegment(const std::shared_ptr<IContact>& pContact, const std::shared_ptr<ISegment>& pSegment,
                          const QString& pPassphrase, int& pCode, std::shared_ptr<IReply>& pReply, QString& pText);
    static void EvaluateReport(const std::shared_ptr<IReply>& pReply, const std::shared_ptr<ISegment>& pSegment,
                               int& pCode, QString& pText);
    static void EvaluateSegmentReply(const std::shared_ptr<IReply>& pReply, int& pCode, QString& pText);
    static void EvaluateMessage(const std::shared_ptr<IReply>& pReply, int pThreshold, int& pCode, QString& pText);
    /// The highest counting code of groups 2..100 and their texts joined by a blank.
    static void EvaluateFeedback(const std::shared_ptr<ISegment>& pSegment, int pThreshold, int& pCode,
                                 QString& pText);

private:
    std::shared_ptr<IContact> findContact(const QString& pBankCode, const QString& pUserID,
                                          const QString& pContactName, const QString& pAccountNo);
    std::shared_ptr<IAccount> findContactAccount(const IContact& pContact, const QString& pAccountNo,
                                                 bool pIsIBAN, const QString& pBankCode) const;
    void dropHalfCreatedContact(const QString& pBankCode, const QString& pUserID);

    std::shared_ptr<SimulatedBank> simulatedBank();
    /// Adds the simulated bank's entry once both exist; adding it again replaces it.
    void joinSimulatedBankEntry();
    bool bankDataReadable();
    bool Usable(QString& reason);
    void RepairAccessRights();

    QString m_systemDataFolder;
    QString m_userDataFolder;
    QString m_bankFixture;
    std::unique_ptr<BankData> m_bankInfo;
    std::shared_ptr<SimulatedBank> m_simulatedBank;
    std::shared_ptr<IBanking> m_banking;
};

/// The process-wide adapter over the installed bank data and the program's data folder,
/// unless THBCIBankingGuard installed another.
THBCIBanking& GetHBCIBanking();

/// Installs an adapter as the process-wide one for its lifetime and restores the previous
/// one (tests against a simulated bank of their own).
class THBCIBankingGuard
{
public:
    explicit THBCIBankingGuard(THBCIBanking& banking);
    ~THBCIBankingGuard();
    THBCIBankingGuard(const THBCIBankingGuard&) = delete;
    THBCIBankingGuard& operator=(const THBCIBankingGuard&) = delete;

private:
    THBCIBanking* m_previous;
};
