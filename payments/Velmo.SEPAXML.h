#pragma once
// The SEPA writer: the rows of a bookings dataset become one SEPA XML file, a credit-transfer
// initiation (pain.001) or a direct-debit initiation (pain.008) for an ordering-party
// account. The banking layer's message object builds the group header, the payment block
// and each order; the writer picks the message version, fills the message and the orders,
// checks due dates and assembles the file.
//
// TSEPAStreamFile keeps a single order per payment block in the message: each row fills the
// order of its block, whose XML is appended to the block's spool on the disk (well under 1 KB
// per order), so memory stays flat however many rows; at the end the message's XML is taken
// once, its counts and sums patched, and the file is written from its head, each block's
// spooled orders in place of its one order, and its tail. Transfers make one block; direct
// debits one per sequence type, the one-off debits (OOFF) first, then those under a mandate
// the mandate store knows as recurring (RCUR). Rows that cannot be written validly are left
// out and their IDs listed; the file is written whole or not at all. Main thread only.

#include "payments/Velmo.SEPA.h"
#include "platform/banking/SepaXml.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/Exception.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>

#include <array>
#include <memory>
#include <vector>

class DataSet;
class Field;
class IAccount;
class IBookingValues;
class IContact;
class ISegment;
class SepaMessage;
class SepaOrder;
class TDataSetBookingValues;
class TSEPAMandateManager;
class TSpoolFile;
class TTransactionAccount;
class TVelmoAccount;

VELMO_DECLARE_EXCEPTION(ESEPAException, Exception)
VELMO_DECLARE_EXCEPTION(ESEPAPredictableException, ESEPAException)

/// What the user reads when the SEPA file Path cannot be written; Error is a Windows error code.
QString SEPAWriteErrorMessage(const QString& path, int error);

/// The online-banking contact and account that stand for the ordering party in a message:
/// the account's bound ones, or new ones made for it.
class TSEPADummyAccount
{
public:
    /// Raises ESEPAException when the bank parameters "schema.spa" cannot be loaded into a
    /// new contact.
    explicit TSEPADummyAccount(TVelmoAccount& pAccount);

    std::shared_ptr<IContact> Contact;
    std::shared_ptr<IAccount> Account;
};

/// The purpose lines of a bookings dataset that go into a SEPA file, looked up once for a
/// walk over many rows.
class TSEPAPurposeLines
{
public:
    /// Raises DataSetError for a missing column.
    explicit TSEPAPurposeLines(const DataSet& rows);
    /// The current row's lines joined by blanks.
    QString Joined() const;

private:
    std::array<const Field*, 5> m_lines{};
};

class TSEPASingleTransaction
{
public:
    TSEPASingleTransaction() = delete;

    /// The text in the SEPA character set, upper case: umlauts as two letters (one when
    /// that makes it too long), "&" as "+", every white-space character a blank, anything
    /// else dropped; cut to pMaxLength.
    static QString ReplaceOrRemoveInvalidChars(const QString& pText, int pMaxLength);
    /// The purpose code of a salary or capital-forming row (pain.001.002.03 only) and the
    /// unstructured remittance text from the row's first five purpose lines.
    static void SetExtendedPurpose(SepaOrder& pSepaTransaction, const IBookingValues& pRow,
                                   const TSEPAPurposeLines& pLines, TSEPAStandard pPAINVersion);
};

/// A parsed XML document whose element texts can be set by path.
class TXMLModifier
{
public:
    /// Raises ESEPAException for a document that does not parse.
    explicit TXMLModifier(const QByteArray& pXML);

    /// Walks the path by local element names from the document element (a leading "/" is
    /// ignored; "Name[n]" takes the n-th child of that name) and sets the text of the
    /// element it reaches; a missing step changes nothing.
    void SetValue(const QString& pPath, const QString& pValue);
    /// The document, UTF-8 with declaration, without added formatting.
    QString XML() const;
    /// The text without its leading XML declaration.
    static QString RemoveXMLTag(const QString& pXML);

private:
    XmlDocPtr m_doc;
};

class TSEPAXMLFile
{
public:
    /// Neither the account nor the dataset is owned; both must outlive the writer.
    TSEPAXMLFile(TVelmoAccount& pAccount, DataSet& pDataSet);
    virtual ~TSEPAXMLFile();
    TSEPAXMLFile(const TSEPAXMLFile&) = delete;
    TSEPAXMLFile& operator=(const TSEPAXMLFile&) = delete;

    virtual void SaveToFile() = 0;
    virtual void Start() = 0;
    /// Consumes the current row and moves the dataset on.
    virtual void NextOrder() = 0;
    /// Checks the due date and writes the file.
    virtual void Finish() = 0;

    /// A new message for the account, attached to its order segment, which pSegment keeps
    /// alive (the message only refers to it).
    static void InitateSEPAMessage(TVelmoAccount& pAccount, unsigned pTransactionCount,
                                   TTransactionType pTransactiontype, TSEPAStandard& pSEPAStandard,
                                   std::shared_ptr<SepaMessage>& pSEPAMessage,
                                   std::shared_ptr<ISegment>& pSegment);
    /// The order segment of that code for the dummy contact and account, attached to the
    /// message; ESEPAPredictableException when the bank does not offer it.
    static std::shared_ptr<ISegment> SetMessageTypeSegment(SepaMessage& pSEPAMessage,
                                                           const TSEPADummyAccount& pSEPADummyAccount,
                                                           const QString& pSegmentType);

    // Set by the caller before Start.
    TTransactionType TransactionType = TTransactionType::ttTransaction;
    /// Direct debits between businesses (B2B) instead of core debits.
    bool B2B = false;
    QString FileName;
    /// The file is only sent on its way to the disk: the caller syncs it (TWrittenFile) and
    /// its folder before relying on it, and reports a failure with SEPAWriteErrorMessage.
    bool CallerSyncs = false;
    /// Receives the IDs of the rows left out; owned by the caller, required.
    QList<int>* InvalidIDs = nullptr;
    /// Receives the IDs of the rows written, in their order; owned by the caller, optional.
    QList<int>* WrittenIDs = nullptr;

    // Results, read after Finish.
    Currency ControlSum() const { return m_controlSum; }
    int OrderCount() const { return m_orderCount; }
    /// The earliest date of the rows written; invalid before the first.
    QDate ExecutionDate() const { return m_executionDate; }
    TSEPAStandard SEPAStandard() const { return m_sepaStandard; }
    std::shared_ptr<SepaMessage> SEPAMessage() const { return m_sepaMessage; }

protected:
    TVelmoAccount& m_account;
    DataSet& m_dataSet;
    std::shared_ptr<SepaMessage> m_sepaMessage;
    std::shared_ptr<ISegment> m_segment;
    TSEPAStandard m_sepaStandard = TSEPAStandard::ss001X02;
    Currency m_controlSum;
    int m_orderCount = 0;
    QDate m_executionDate;
};

class TSEPAStreamFile : public TSEPAXMLFile
{
public:
    TSEPAStreamFile(TVelmoAccount& pAccount, DataSet& pDataSet);
    ~TSEPAStreamFile() override;

    void SaveToFile() override;
    void Start() override;
    void NextOrder() override;
    void Finish() override;

private:
    /// The orders of one sequence type (all transfers): the block's one order object of the
    /// message, refilled per row, and the XML of every order written into the block.
    struct TPaymentBlock
    {
        QString SequenceType;
        std::shared_ptr<SepaOrder> Order;
        /// The order's counterparty, refilled per row as well.
        std::shared_ptr<IAccount> Counterparty;
        std::unique_ptr<TSpoolFile> Orders;
        int Count = 0;
        Currency Sum;
    };

    struct TColumns;
    class TRow;

    bool IsDebit() const { return TransactionType == TTransactionType::ttDirectDebit; }
    QString OrderElementName() const;
    void LoadRecurringMandates(const QString& creditorId);
    /// RCUR for a debit under a mandate the store knows as recurring, else OOFF; "" for a
    /// transfer.
    QString SequenceTypeOfRow(const TRow& row) const;
    /// Made on first use; the blocks stay in the order of the message's payment blocks.
    TPaymentBlock& BlockFor(const QString& sequenceType);
    /// The current row passes the booking validation and gives an order the schema takes.
    bool CanBeWritten(const TRow& row, TTransactionAccount& counterparty, const QString& name);
    void RejectCurrentRow();
    void FillOrder(TPaymentBlock& block, const TRow& row, TTransactionAccount& counterparty, const QString& name);
    void AppendOrderXml(TPaymentBlock& block);
    void CheckDueDateAndSetDate();
    void SetPaymentInfoId();
    void SetControlSums();
    QString GetPatchedMessageXml() const;

    std::vector<TPaymentBlock> m_blocks;
    /// One order's XML at a time, on its way into its block's spool.
    QByteArray m_orderXml;
    std::unique_ptr<TSEPAMandateManager> m_mandates;
    /// Looked up in Start for the whole walk.
    std::unique_ptr<TColumns> m_columns;
    /// The day the rows are judged against, read once per run.
    QDate m_today;
};
