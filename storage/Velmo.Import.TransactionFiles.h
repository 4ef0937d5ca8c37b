#pragma once
// The importers of payment files: SEPA XML and DTAUS files turned into payment records,
// handed on one by one; and the SEPA importer as the reader of the files sent online.

#include "storage/Velmo.Import.h"

#include <functional>
#include <memory>
#include <vector>

class SepaMessage;
class TQevDTA;

/// The base of the importers that hand on payment records.
class TTransactionFileImporter : public TFileImporter
{
public:
    using TTransactionEvent = std::function<void(TTransaction& transaction)>;

    using TFileImporter::TFileImporter;
    ~TTransactionFileImporter() override;

    double ControlSum() const { return m_controlSum; }
    int TransactionCount() const { return m_transactionCount; }
    TDateTime ExecutionDate() const { return m_executionDate; }
    virtual void SetExecutionDate(TDateTime date);
    TTransactionAccount* InitiatorAccount() const { return m_initiatorAccount.get(); }
    bool DebitOrder() const { return m_debitOrder; }

    /// The record belongs to the importer and is freed right after the event.
    TTransactionEvent OnTransaction;

protected:
    virtual void CreateInitiatorAccount() = 0;
    virtual void PrepareInitiator();
    void SetInitiatorAccount(std::unique_ptr<TTransactionAccount> account) { m_initiatorAccount = std::move(account); }
    /// Raises EImportException naming the payment unless its amount lies between 0,01 and
    /// 999.999.999,99.
    void CheckAmount(double amount, const QString& written, int number, const QString& name) const;
    /// The whole file is refused for one of its payments.
    [[noreturn]] void RefusePayment(int number, const QString& name, const QString& reason) const;
    /// Hands the prepared records on, one per row, until the user cancels.
    void HandOn(std::vector<std::unique_ptr<TTransaction>>& records);

    double m_controlSum = 0.0;
    int m_transactionCount = 0;
    bool m_debitOrder = false;

private:
    TDateTime m_executionDate;
    std::unique_ptr<TTransactionAccount> m_initiatorAccount;
};

class TSEPAXMLImporter : public TTransactionFileImporter
{
public:
    TSEPAXMLImporter(QObject* pOwner, TTransactionType pDefaultTransactionType, const QString& pPath);
    ~TSEPAXMLImporter() override;

    void Prepare() override;
    void Import() override;
    /// Also the SEPA message's execution date.
    void SetExecutionDate(TDateTime date) override;

    std::shared_ptr<SepaMessage> Message() const { return m_message; }
    TSEPAStandard Standard() const { return m_standard; }
    QString CreditorIdentifier() const { return m_creditorIdentifier; }
    bool B2B() const { return m_debitOrder; }

protected:
    void CreateInitiatorAccount() override;

private:
    /// The count and sum a file states of its orders: in its group header, in a payment block.
    struct TStatedTotals
    {
        QString Count;
        QString Sum;
        int Orders = 0;
    };

    QString MessageRoot(const QByteArray& xml);
    void RecogniseStandard();
    void ReadControlSum();
    void ReadCreditorIdentifier();
    void ReadExecutionDate();
    void ConvertOrders();
    /// Refuses a file whose stated counts or sums differ from its orders.
    void CheckStatedTotals() const;
    void CheckStated(const TStatedTotals& stated, int orders, qint64 cents) const;

    std::shared_ptr<SepaMessage> m_message;
    TSEPAStandard m_standard = TSEPAStandard::ss001X02;
    QString m_root;
    QString m_namespace;
    TStatedTotals m_header;
    std::vector<TStatedTotals> m_blocks;
    std::vector<qint64> m_orderCents;
    QString m_creditorIdentifier;
    std::vector<std::unique_ptr<TTransaction>> m_records;
};

class TDTAFileImporter : public TTransactionFileImporter
{
public:
    TDTAFileImporter(QObject* pOwner, TTransactionType pDefaultTransactionType, const QString& pPath);
    ~TDTAFileImporter() override;

    void Prepare() override;
    void Import() override;

    TQevDTA& Reader() const { return *m_reader; }

protected:
    void CreateInitiatorAccount() override;

private:
    void CollectRecord(const QString& name, qint64 konto, qint64 blz, double betrag, const QStringList& vwz,
                       const QString& key);

    std::unique_ptr<TQevDTA> m_reader;
    std::vector<std::unique_ptr<TTransaction>> m_records;
};

/// Makes the SEPA importer the reader of the files the online-banking adapter sends. Runs
/// once when the program starts; calling it again changes nothing.
void RegisterSEPAImporterForSending();
