#pragma once
// Ordering-party accounts: a row of table Kontos as an object that the program asks for the
// account's data, bound to the online-banking contact and account of the process-wide
// adapter (GetHBCIBanking) when one exists. TVelmoAccount only reads; its setters raise
// EAbstractError. TVelmoDatabaseSerializableAccount also sets and writes itself back.
// The class functions check an account's data before export or sending. Main thread only.

#include "platform/banking/BankContact.h"
#include "platform/rtl/Exception.h"

#include <QString>

#include <memory>

class DataSet;

/// Calling an operation that this kind of account does not implement.
VELMO_DECLARE_EXCEPTION(EAbstractError, Exception)
/// Appending without a dataset to append to.
VELMO_DECLARE_EXCEPTION(EInvalidInsert, Exception)
/// Every database failure of writing an account back; "Error on serializing to database: ...".
VELMO_DECLARE_EXCEPTION(ESerializeError, Exception)

/// The bits of GetSupportedPAINVersions.
enum TPAINVersionBit : quint8 {
    painCreditTransfer02 = 1,  // pain.001.00x.02
    painCreditTransfer03 = 2,  // pain.001.00x.03
    painDirectDebit01 = 4,     // pain.008.00x.01
    painDirectDebit02 = 8,     // pain.008.00x.02
};

class TCustomVelmoAccount
{
public:
    virtual ~TCustomVelmoAccount() = default;

    virtual QString GetKonto() const = 0;
    virtual QString GetKontoNr() const = 0;
    virtual QString GetBLZ() const = 0;
    virtual QString GetKreditinstitut() const = 0;
    virtual QString GetBIC() const = 0;
    virtual int GetHBCITyp() const = 0;
    virtual QString GetIBAN() const = 0;
    virtual QString GetAuftraggeber() const = 0;
    virtual bool IsHBCI() const = 0;
    virtual bool IsSEPA() const = 0;
    virtual QString GetSEPACreditorID() const = 0;
    virtual QString GetAddress() const = 0;
    virtual bool UsesPAIN00100203() const = 0;
    virtual quint8 GetSupportedPAINVersions() const = 0;
    virtual QString GetBenutzerkennung() const = 0;
    virtual void SetKonto(const QString& value) = 0;
    virtual void SetKontoNr(const QString& value) = 0;
    virtual void SetBLZ(const QString& value) = 0;
    virtual void SetKreditinstitut(const QString& value) = 0;
    virtual void SetBIC(const QString& value) = 0;
    virtual void SetHBCITyp(int value) = 0;
    virtual void SetIBAN(const QString& value) = 0;
    virtual void SetAuftraggeber(const QString& value) = 0;
    virtual void SetSEPACreditorID(const QString& value) = 0;
    virtual void SetAddress(const QString& value) = 0;
    virtual void SetUsesPAIN00100203(bool value) = 0;
    virtual void SetSupportedPAINVersions(quint8 value) = 0;
    virtual void SetBenutzerkennung(const QString& value) = 0;
};

/// How the online-banking test of an account ended (the user is told by the window).
enum class THBCITestOutcome
{
    NoContact,             ///< no contact could be found or made; already reported
    Created,               ///< the contact is there; its kind needs no synchronisation
    Synchronized,          ///< the contact is there and synchronised with the bank
    SynchronizationFailed  ///< the contact is there, but the bank refused to synchronise it
};

class TVelmoAccount : public TCustomVelmoAccount
{
public:
    /// Reads the dataset's current row and binds the online-banking contact.
    explicit TVelmoAccount(DataSet& pDataSet);

    QString GetKonto() const override { return Konto; }
    QString GetKontoNr() const override { return KontoNr; }
    QString GetBLZ() const override { return BLZ; }
    QString GetKreditinstitut() const override { return Kreditinstitut; }
    /// The bound online-banking account's BIC when IsSEPA, else "".
    QString GetBIC() const override;
    int GetHBCITyp() const override { return HBCITyp; }
    /// The bound online-banking account's IBAN when IsSEPA, else "".
    QString GetIBAN() const override;
    QString GetAuftraggeber() const override { return Auftraggeber; }
    bool IsHBCI() const override { return HBCITyp > 0; }
    /// A bound online-banking account with IBAN and BIC.
    bool IsSEPA() const override;
    QString GetSEPACreditorID() const override { return SEPACreditorID; }
    QString GetAddress() const override { return Address; }
    /// Raises ERangeError "Unknown PAIN version" for a version other than 2 or 3.
    bool UsesPAIN00100203() const override;
    /// What the bank's SEPA parameters name (TPAINVersionBit); 15 without online banking.
    quint8 GetSupportedPAINVersions() const override;
    QString GetBenutzerkennung() const override { return Benutzerkennung; }
    void SetKonto(const QString& value) override;
    void SetKontoNr(const QString& value) override;
    void SetBLZ(const QString& value) override;
    /// Does nothing.
    void SetKreditinstitut(const QString& value) override;
    void SetBIC(const QString& value) override;
    void SetHBCITyp(int value) override;
    void SetIBAN(const QString& value) override;
    void SetAuftraggeber(const QString& value) override;
    void SetSEPACreditorID(const QString& value) override;
    void SetAddress(const QString& value) override;
    void SetUsesPAIN00100203(bool value) override;
    void SetSupportedPAINVersions(quint8 value) override;
    void SetBenutzerkennung(const QString& value) override;

    /// Reads the dataset's current row (Kontos) and binds again; the PAIN cache stays.
    void Reload(DataSet& pDataSet);
    /// Looks the contact and its account up again (never creating one).
    void BindHBCIContact();
    std::shared_ptr<IContact> GetHBCIContact() const { return HBCIContact; }
    std::shared_ptr<IAccount> GetHBCIAccount() const { return HBCIAccount; }

    /// With a SEPA account: pain.001.002.03 when the bank names a .03 transfer format, else
    /// pain.001.001.02 when it names a .02 one. True when it chose. Needs the setters.
    bool SelectBestPAINVersion();
    /// Before sending online: the synchronised contact, a corrected account number, the
    /// best PAIN version. False (with a message) when there is no contact.
    bool Synchronize();
    /// The account wizard's test: finds or creates the contact, fills and synchronises it.
    THBCITestOutcome TestHBCI();

    /// Holder name, then account number and bank code (any number at the test bank).
    static bool ValidateBasicAccountData(const TVelmoAccount& pAccount, QString& pErrorInfo);
    /// With pCheckSEPADebit also the creditor id (as a whole) and the address.
    static bool ValidateAccount(const TVelmoAccount& pAccount, QString& pErrorInfo, bool pCheckSEPADebit);

protected:
    /// Reads no row and binds nothing.
    TVelmoAccount();

    std::shared_ptr<IContact> HBCIContact;
    std::shared_ptr<IAccount> HBCIAccount;
    QString Konto;
    QString BLZ;
    QString Kreditinstitut;
    bool ZentralBank = false;
    QString KontoNr;
    QString Benutzerkennung;
    QString Auftraggeber;
    QString SEPACreditorID;
    QString Address;
    int HBCITyp = 0;
    int PAINVersionTransaction = 0;
    /// Kept as read, so that writing the account back never changes its payment type.
    int DefaultType = 0;
    mutable quint8 SupportedPAINCache = 0;

private:
    std::shared_ptr<IContact> findHBCIContact(bool pCreate) const;
};

/// An account that writes itself to table Kontos.
class IPersistentAccount
{
public:
    virtual ~IPersistentAccount() = default;
    virtual void Serialize() = 0;
};

class TVelmoDatabaseSerializableAccount : public TVelmoAccount, public IPersistentAccount
{
public:
    /// Keeps the dataset (not owned; may be none) without reading a row: a new account
    /// with PAIN version 3 and no online banking, bound with its empty data. Call Reload to
    /// edit an existing one.
    explicit TVelmoDatabaseSerializableAccount(DataSet* pDataSet);

    void SetKonto(const QString& value) override { Konto = value; }
    void SetKontoNr(const QString& value) override { KontoNr = value; }
    void SetBLZ(const QString& value) override { BLZ = value; }
    void SetKreditinstitut(const QString& value) override { Kreditinstitut = value; }
    /// Takes the bank code of the bank with that BIC; an unknown BIC leaves it.
    void SetBIC(const QString& value) override;
    void SetHBCITyp(int value) override { HBCITyp = value; }
    /// Bank code and account number from the IBAN (characters 5-12 and 13-22).
    void SetIBAN(const QString& value) override;
    void SetAuftraggeber(const QString& value) override { Auftraggeber = value; }
    void SetSEPACreditorID(const QString& value) override { SEPACreditorID = value; }
    void SetAddress(const QString& value) override { Address = value; }
    void SetUsesPAIN00100203(bool value) override { PAINVersionTransaction = value ? 3 : 2; }
    void SetBenutzerkennung(const QString& value) override { Benutzerkennung = value; }
    /// The account is held at a Land central bank or the Bundesbank (column ZentralBank).
    void SetZentralBank(bool value) { ZentralBank = value; }

    using TVelmoAccount::Reload;
    /// Raises EInvalidInsert without a dataset, as Serialize and Update do.
    void Reload();
    /// Appends the account as a new row with the next Nr.
    void Serialize() override;
    /// One above the highest Nr of the accounts' rows (1 for none): Nr finds an account again,
    /// so no two share one.
    static qint64 NextNr(const DataSet& accounts);
    /// Writes the account over the row of the same name.
    void Update();

private:
    DataSet& AssignedDataSet() const;
    void WriteFields();
    void Post();

    DataSet* AccountDataSet;
};
