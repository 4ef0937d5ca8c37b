#pragma once
// The payment record: one payment order in memory (TTransaction) with the two accounts it
// moves money between (TTransactionAccount), and the class functions that recognise account
// data: DTAUS payment keys, SEPA purpose codes, the patterns for IBAN, BIC, bank code,
// account number, creditor identifier and mandate reference, the split of long purpose
// lines and the writing of a payment type into the booking being edited. TDirectDebit makes
// SEPA mandate references.
//
// An account keeps the form it was given in (IBAN and BIC, or account number and bank code)
// and derives the other form the first time it is read. Bank-data questions go to the
// online-banking adapter; its BankingComponentError passes to the caller. The record does no
// SQL: it reads and writes fields of the dataset it is given (DataSetError for a missing
// column). Main thread only.

#include "payments/Velmo.SEPA.h"
#include "platform/rtl/DateTime.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <limits>
#include <memory>

class DataSet;

/// The bank-data questions of the payment record. The online-banking adapter
/// (GetHBCIBanking) answers them unless TransactionBankingGuard installs other answers.
class ITransactionBanking
{
public:
    virtual ~ITransactionBanking() = default;
    virtual bool IsIBANValid(const QString& iban) = 0;
    virtual bool IsKnownBLZ(const QString& blz) = 0;
    virtual bool IsKnownBIC(const QString& bic) = 0;
    virtual QString GenerateIBAN(const QString& countryCode, const QString& blz,
                                 const QString& kontoNr) = 0;
    virtual QString FindBIC(const QString& iban) = 0;
};

/// Installs other answers for its lifetime and restores the previous ones (tests).
class TransactionBankingGuard
{
public:
    explicit TransactionBankingGuard(ITransactionBanking& banking);
    ~TransactionBankingGuard();
    TransactionBankingGuard(const TransactionBankingGuard&) = delete;
    TransactionBankingGuard& operator=(const TransactionBankingGuard&) = delete;

private:
    ITransactionBanking* m_previous;
};

/// One account of a payment, given either in SEPA form or in national form.
class TTransactionAccount
{
public:
    TTransactionAccount() = default;
    TTransactionAccount(const QString& pAccountData, const QString& pBankData,
                        const QString& pOwnerName, const QString& pCreditorID);

    /// Classifies raw input: an IBAN with a BIC-shaped or empty bank text is SEPA data, an
    /// account number with a bank-code-shaped or empty bank text national data; an empty
    /// bank text becomes "0", so that it is never derived.
    void FillRawData(const QString& pAccountData, const QString& pBankData,
                     const QString& pOwnerName);
    /// The other account's data in its own form; the creditor identifier is not copied.
    void Assign(TTransactionAccount& pSource);

    // The field, derived first from the other form when it is empty (may stay empty).
    QString GetIBAN();
    QString GetBIC();
    QString GetKontoNr();
    QString GetBLZ();

    /// An account number of 3 to 10 digits at a bank code the bank data knows.
    bool IsValidNational();
    /// The same with the bank data's answers kept in KnownBLZs: a run that checks many
    /// accounts asks once per bank.
    bool IsValidNational(QHash<QString, bool>& knownBLZs);
    /// A valid IBAN; a German one also needs a BIC the bank data knows.
    bool IsValidSEPA();

    QString IBAN;
    QString BIC;
    QString KontoNr;
    QString BLZ;
    QString OwnerName;
    QString CreditorID;
    bool HasSEPAData = false;
    bool HasNationalData = false;

private:
    void DeriveMissingData();
    void DeriveNationalData();
    void DeriveSEPAData();
};

/// One payment order. Built from values, copied from a booking row, or bound to a dataset
/// whose current row's accounts it follows for its lifetime (see the binding constructor).
class TTransaction
{
public:
    /// Bound to DataSet, which must outlive the record or be destroyed first: after every
    /// scroll both accounts describe the new current row (a row whose two fields of an
    /// account are empty leaves that account as it was). Empty field names are not read.
    /// Amount, date and purposes do not follow the row.
    TTransaction(DataSet& pDataSet, const QString& pRecIBANField, const QString& pRecBICField,
                 const QString& pOwnIBANField, const QString& pOwnBICField);
    /// Copies of the accounts given (null for none), type, amount, purposes and date; the
    /// mandate date is today.
    TTransaction(const TTransactionAccount* pInitiatorAccount,
                 const TTransactionAccount* pRecipientAccount, TTransactionType pType,
                 double pAmount, const QStringList& pPurposes, TDateTime pDate);
    ~TTransaction();
    TTransaction(const TTransaction&) = delete;
    TTransaction& operator=(const TTransaction&) = delete;

    /// Fills the record from the current row; always 14 purpose lines; the type as
    /// GetTransactionTypeOfRow reads it.
    void CopyFromDataset(DataSet& pDataset);
    /// Writes the record into the current row, which the caller has put into edit or
    /// insert state. With pAccountDataOnly only the payee and today's date are written.
    void PasteIntoDatset(DataSet& pDataset, bool pAccountDataOnly);

    // Payment keys and purpose codes.

    /// The DTAUS key of a type; empty for a direct debit, whose key depends on the payment.
    static QString GetDTAKeyValueOf(TTransactionType type);
    /// For a direct debit "04000" with Abbuchungsauftrag, else "05000"; else as by type.
    static QString GetDTAKeyValueOf(const TTransaction& pTransaction);
    /// The type of a stored key; raises EConvertError for an unknown key.
    static TTransactionType GetDTATransactionTypeOf(const QString& key);
    /// The type of a booking row: a direct debit when its Lastschrift column says so or its
    /// key is a debit's; else the type of its key, a credit transfer for an empty or unknown one.
    static TTransactionType GetTransactionTypeOfRow(const DataSet& row);
    /// The type of a SEPA purpose code ("SALA", "CBFF"); raises EConvertError otherwise.
    static TTransactionType GetSEPATransactionTypeOf(const QString& purposeCode);

    // Patterns: a match anywhere in the text, case ignored; only BLZ and KontoNr are anchored.

    static bool MatchesIBAN(const QString& expression);
    static bool MatchesGermanIBAN(const QString& expression);
    static bool MatchesBIC(const QString& expression);
    static bool MatchesBLZ(const QString& expression);
    static bool MatchesKontoNr(const QString& expression);
    static bool MatchesCreditorIdentifier(const QString& pValue);
    /// pQEVPattern: the shape of the references TDirectDebit makes.
    static bool MatchesCreditorMandateReference(const QString& pValue, bool pQEVPattern);
    /// The whole text, not only a part of it, is a mandate reference of the SEPA character
    /// set, as the bank's schema requires.
    static bool IsCreditorMandateReference(const QString& pValue);
    /// The whole text, not only a part of it, is a creditor identifier, as the bank's
    /// schema requires.
    static bool IsCreditorIdentifier(const QString& pValue);

    // Bank-data questions.

    static bool ValidateIBAN(const QString& pIBAN);
    static bool IsKnownBLZ(const QString& pBLZ);
    static bool IsKnwownBIC(const QString& pBIC);

    static QString AddLeadingZeroes(const QString& pNumber, int pTotallength);
    /// A German IBAN's bank code (characters 5-12) and account number (13-22, leading zeros
    /// removed); true when both match their patterns. The outputs are filled either way.
    static bool GetBLZandKontoFromIBAN(const QString& pIBAN, QString& pBLZ, QString& pKonto);
    /// Splits lines longer than 27 characters; no line is dropped. With pMaxLines the list
    /// ends once it holds one line more than that: a caller learns that the text was longer
    /// without splitting all of a huge field.
    static void ReArrangePurposes(QStringList& pPurposeList,
                                  qsizetype pMaxLines = std::numeric_limits<qsizetype>::max() - 1);
    /// Writes the type (and the option VorlageRestore) into the current row of the bookings
    /// dataset, putting it into edit state when needed; the row is not posted. Raises
    /// EInvalidOperation when no bookings dataset is registered.
    static void SetTransactiontype(TTransactionType pType);

    std::unique_ptr<TTransactionAccount> RecipientAccount;
    std::unique_ptr<TTransactionAccount> InitiatorAccount;
    TDateTime Date;
    double Amount = 0.0;
    QString MandateReference;
    TDateTime MandateDate;
    QStringList Purposes;
    TTransactionType TransactionType = TTransactionType::ttTransaction;
    bool Abbuchungsauftrag = false;
    /// Nothing sets it yet: imported mandates are stored as single mandates.
    bool RecurringMandate = false;

private:
    void ReadBoundRow();

    QPointer<DataSet> m_dataSet;
    int m_afterScrollSubscription = 0;
    QString m_recIBANField;
    QString m_recBICField;
    QString m_ownIBANField;
    QString m_ownBICField;
};

/// The column of purpose line Line (1 to 14): "Vwz1" to "Vwz14".
const QString& PurposeFieldName(int line);

/// The dataset SetTransactiontype writes into; the data module registers its bookings
/// dataset at start-up (nullptr for none).
void SetBookingsDataSet(DataSet* dataSet);
DataSet* BookingsDataSet();

class TDirectDebit : public TTransaction
{
public:
    TDirectDebit() = delete;

    /// "<last 18 characters of the IBAN>/<ddmmyyyyhhmm>/<counter 000-999>"; the counter is
    /// process-wide and wraps after 999.
    static QString CreateSEPAMandateReference(TTransactionAccount& pReceiverAccount);
    /// For the account of EmpfaengerKtoNr and EmpfaengerBLZ of the current row.
    static QString CreateSEPAMandateReference(DataSet& pDataset);
};

class TSEPA
{
public:
    TSEPA() = delete;

    /// The ISO 3166 numeric code ("040") of the IBAN's country; empty when unknown.
    static QString GetNumericCountryCode(const QString& iban);
};
