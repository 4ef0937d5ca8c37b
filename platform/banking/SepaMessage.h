#pragma once
// The SEPA message object: a pain.001 credit-transfer or pain.008 direct-debit message,
// either built here (pain.001.002.03, pain.008.002.02 and the default pain.001.001.02 under
// the German namespace urn:swift:xsd:$pain.001.002.02) or loaded from a file of any version.
//
// A built message keeps its data and renders the document in schema order on demand. A
// loaded message keeps the file's document and only changes it where asked (execution date,
// values at listed paths), so a file sent on is the user's file. A built direct-debit
// message holds one payment block per sequence type of its orders, each with its own count
// and control sum; the group header counts them all. Values are read and set by path from a
// closed list; any other path raises BankingComponentError. Objects are shared
// (std::shared_ptr) because segments and callers hold them as the component's references.

#include "platform/banking/BankAccount.h"
#include "platform/banking/SepaAmount.h"
#include "platform/banking/SepaXml.h"

#include <QDate>
#include <QMap>
#include <QStringList>
#include <QString>

#include <memory>
#include <vector>

class ISegment;
class SepaMessage;

/// One order (credit transfer or direct debit) of a message.
class SepaOrder
{
public:
    /// Ten-thousandths, held rounded to cents.
    qint64 amount() const { return m_amount; }
    /// Rounds to cents, half away from zero.
    void setAmount(qint64 tenThousandths);
    /// A loaded order's amount as the file writes it; its amount() is 0 when the text is no
    /// amount (ParseSepaAmount).
    QString amountText() const { return m_amountText; }
    QString currency() const { return m_currency; }
    void setCurrency(const QString& currency);
    /// The counterparty: creditor of a transfer, debtor of a debit.
    std::shared_ptr<IAccount> account() const { return m_account; }
    void setAccount(const std::shared_ptr<IAccount>& account);
    QString remittanceText() const { return m_remittance; }
    void setRemittanceText(const QString& text);
    QString endToEndId() const { return m_endToEndId; }
    void setEndToEndId(const QString& id);
    /// A built direct debit's sequence type, one of SepaSequenceTypes(); "OOFF" until set.
    /// The debits of a message go into one payment block per sequence type.
    QString sequenceType() const { return m_sequenceType; }
    void setSequenceType(const QString& sequenceType);

    QString value(const QString& path) const;
    void setValue(const QString& path, const QString& value);

    /// One line, no namespace declarations, the order element without attributes.
    QString xml() const;
    /// The same as UTF-8 appended to Out: a writer of many orders builds no string per order.
    void appendXml(QByteArray& out) const;

private:
    friend class SepaMessage;
    void refuseChangeWhenLoaded() const;

    std::weak_ptr<const SepaMessage> m_message;
    bool m_loaded = false;
    qint64 m_amount = 0;
    QString m_amountText;
    QString m_currency = QStringLiteral("EUR");
    std::shared_ptr<IAccount> m_account;
    QString m_remittance;
    QString m_endToEndId = QStringLiteral("NOTPROVIDED");
    QString m_sequenceType = QStringLiteral("OOFF");
    QMap<QString, QString> m_values;
    QString m_loadedXml;
};

class SepaMessage : public std::enable_shared_from_this<SepaMessage>
{
public:
    /// A new credit-transfer message with the default descriptor "pain.001.001.02".
    static std::shared_ptr<SepaMessage> create();
    /// Raises BankingComponentError for a missing or malformed file.
    static std::shared_ptr<SepaMessage> loadFile(const QString& path);
    static std::shared_ptr<SepaMessage> loadXml(const QByteArray& xml);

    ~SepaMessage();
    SepaMessage(const SepaMessage&) = delete;
    SepaMessage& operator=(const SepaMessage&) = delete;

    /// The message version: "pain.001.002.03", ...; "" for a document of no pain version.
    QString descriptor() const { return m_descriptor; }
    /// The message's identification (GrpHdr/MsgId), new for every message.
    QString msgId() const { return m_msgId; }
    /// Only for built messages, and only the three versions built here.
    void setDescriptor(const QString& descriptor);
    bool isLoaded() const { return m_loaded != nullptr; }

    QString value(const QString& path) const;
    void setValue(const QString& path, const QString& value);

    std::shared_ptr<SepaOrder> addOrder();
    const std::vector<std::shared_ptr<SepaOrder>>& orders() const { return m_orders; }

    /// 1999-01-01 ("no date requested") until set.
    QDate executionDate() const;
    void setExecutionDate(const QDate& date);

    std::shared_ptr<IAccount> orderingAccount() const { return m_orderingAccount; }
    void setOrderingAccount(const std::shared_ptr<IAccount>& account);

    /// The segment this message travels with; the segment keeps the message alive, the
    /// message only refers back to it.
    void attachToSegment(const std::shared_ptr<ISegment>& segment);
    std::shared_ptr<ISegment> attachedSegment() const { return m_segment.lock(); }

    /// The document as UTF-8 XML with declaration.
    QByteArray xml() const;
    /// Written whole (temporary file, rename); raises BankingComponentError on failure.
    void save(const QString& path) const;

    QString orderXml(const SepaOrder& order) const;
    /// OrderXml's text as UTF-8 appended to Out; nothing for an order of another message.
    void appendOrderXml(const SepaOrder& order, QByteArray& out) const;

private:
    SepaMessage();
    XmlDocPtr render() const;
    void renderPaymentBlock(xmlNode* message, const std::vector<const SepaOrder*>& orders,
                            const QString& sequenceType, const QString& id) const;
    void loadDocument(XmlDocPtr doc);
    void readLoadedOrders();
    const xmlNode* messageElement(const xmlDoc* doc) const;
    QString loadedPaymentSum(const xmlNode* root) const;

    QString m_descriptor;
    XmlDocPtr m_loaded;
    QString m_msgId;
    QString m_paymentInfoId;
    QDateTime m_created;
    QDate m_executionDate = QDate(1999, 1, 1);
    QString m_localInstrument = QStringLiteral("CORE");
    QString m_paymentControlSum;   // set by path; computed when empty
    QString m_paymentTxCount;      // set by path; counted when empty
    std::shared_ptr<IAccount> m_orderingAccount;
    std::vector<std::shared_ptr<SepaOrder>> m_orders;
    std::weak_ptr<ISegment> m_segment;
};

/// The direct-debit sequence types, in the order their payment blocks follow one another:
/// one-off first.
const QStringList& SepaSequenceTypes();
