/*
 * Holds a SEPA payment message in one of two states: loaded from XML, where the parsed document
 * stays the source of its values, or built from orders and rendered anew whenever its text or a
 * value is asked for. A loaded document is read once into orders that refuse changes, while the
 * message can still replace the text of elements already there. Built orders keep their own values
 * and reach their message through a weak reference to get their XML. In both states a table of
 * paths decides what may be read or set before a document is touched.
 */
#include "platform/banking/SepaMessage.h"

#include "platform/banking/BankSegment.h"
#include "platform/banking/BankingComponentError.h"
#include "platform/banking/SepaOrderXml.h"
#include "platform/clock/Clock.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/SaveFile.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>

#include <libxml/tree.h>

#include <algorithm>

namespace {

// The versions built here; their element layout follows the published schemas.
struct BuiltVersion
{
    const char* descriptor;
    const char* namespaceUri;
    // Name of the element directly below Document, and also the first step a path needs before
    // setValue accepts it on a built message.
    const char* root;
    bool debit;
    bool paymentTxCount;    // PmtInf/NbOfTxs exists
    bool paymentCtrlSum;    // PmtInf/CtrlSum exists
    bool grouping;          // GrpHdr/Grpg "MIXD" required
};

constexpr BuiltVersion kBuiltVersions[] = {
    {"pain.001.001.02", "urn:swift:xsd:$pain.001.002.02", "pain.001.001.02", false, false, false, true},
    {"pain.001.002.03", "urn:iso:std:iso:20022:tech:xsd:pain.001.002.03", "CstmrCdtTrfInitn", false, true, true, false},
    {"pain.008.002.02", "urn:iso:std:iso:20022:tech:xsd:pain.008.002.02", "CstmrDrctDbtInitn", true, true, true, false},
};

// Null for a descriptor outside the table. setDescriptor relies on this to keep a built message on
// a listed version, which is why render can use the result unchecked.
const BuiltVersion* FindBuiltVersion(const QString& descriptor)
{
    for (const BuiltVersion& version : kBuiltVersions)
        if (descriptor == QLatin1String(version.descriptor))
            return &version;
    return nullptr;
}

const QString kLocalInstrumentPath = QStringLiteral("/CstmrDrctDbtInitn/PmtInf/PmtTpInf/LclInstrm/Cd");

// Message paths: the part after the root element, and the root it is bound to ("" = any).
struct MessagePath
{
    QString rest;
    QString root;
    bool settable;
};

// A lookup takes the first entry that fits, and a lookup for setting skips the read-only ones.
// /CstmrCdtTrfInitn/PmtInf/CtrlSum finds its settable entry, while
// /CstmrDrctDbtInitn/PmtInf/CtrlSum fits only the entry for any root and can just be read.
const std::vector<MessagePath>& MessagePaths()
{
    static const std::vector<MessagePath> paths = {
        {QStringLiteral("PmtInf/PmtTpInf/LclInstrm/Cd"), QStringLiteral("CstmrDrctDbtInitn"), true},
        {QStringLiteral("PmtInf/PmtInfId"), QString(), true},
        {QStringLiteral("PmtInf/CtrlSum"), QStringLiteral("CstmrCdtTrfInitn"), true},
        {QStringLiteral("PmtInf/NbOfTxs"), QStringLiteral("CstmrCdtTrfInitn"), true},
        {QStringLiteral("PmtInf/CtrlSum"), QString(), false},
        {QStringLiteral("GrpHdr/CtrlSum"), QString(), false},
        {QStringLiteral("PmtInf/NbOfTxs"), QString(), false},
        {QStringLiteral("PmtInf/CdtrSchmeId/Id/PrvtId/Othr/Id"), QString(), false},
        // The older debit versions name their root after the version.
        {QStringLiteral("PmtInf/PmtTpInf/LclInstrm/Cd"), QString(), false},
    };
    return paths;
}

const QStringList kOrderSetPaths = {
    QStringLiteral("/Purp/Cd"),
    QStringLiteral("/DrctDbtTx/MndtRltdInf/MndtId"),
    QStringLiteral("/DrctDbtTx/MndtRltdInf/DtOfSgntr"),
    QStringLiteral("/DrctDbtTx/MndtRltdInf/AmdmntInd"),
    QStringLiteral("/DrctDbtTx/CdtrSchmeId/Id/PrvtId/Othr/Id"),
    QStringLiteral("/DrctDbtTx/CdtrSchmeId/Id/PrvtId/Othr/SchmeNm/Prtry"),
};
// Read-only: a loaded order may carry a value here, but setValue refuses the path and
// AppendDirectDebit does not write it.
const QString kOldCreditorIdPath = QStringLiteral("/DrctDbtTx/CdtrSchmeId/Id/PrvtId/OthrId/Id");

struct SplitPath
{
    QString root;
    QString rest;
};

// /CstmrDrctDbtInitn/PmtInf/PmtInfId gives the root CstmrDrctDbtInitn and the rest
// PmtInf/PmtInfId. A path without a leading slash or with fewer than two steps gives two empty
// strings, which fit no entry, so the callers refuse it.
SplitPath SplitMessagePath(const QString& path)
{
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!path.startsWith(QLatin1Char('/')) || parts.size() < 2)
        return {};
    return {parts.first(), parts.mid(1).join(QLatin1Char('/'))};
}

[[noreturn]] void RaiseUnknownPath(const QString& path)
{
    throw BankingComponentError(QStringLiteral("Unsupported SEPA path: %1").arg(path));
}

const MessagePath* FindMessagePath(const QString& path, bool forSet)
{
    const SplitPath split = SplitMessagePath(path);
    for (const MessagePath& entry : MessagePaths())
        if (entry.rest == split.rest && (entry.root.isEmpty() || entry.root == split.root)
            && (!forSet || entry.settable))
            return &entry;
    return nullptr;
}

bool IsOrderGetPath(const QString& path)
{
    return kOrderSetPaths.contains(path) || path == kOldCreditorIdPath;
}

QStringList PathSteps(const QString& path)
{
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// Rounding each order before it is summed keeps the control sums equal to the printed amounts:
// three orders of 3333 are held as 3300 each and add up to 0.99, where the unrounded 9999 would be
// written as 1.00 above three lines of 0.33.
qint64 RoundedToCents(qint64 tenThousandths)
{
    return Currency::FromCents(Currency{tenThousandths}.ToCents()).Value;
}

// The time stamp has 17 digits and the random part 8, so a three-letter prefix gives 28
// characters. That leaves room within 35 for the five characters, such as -FRST, that render
// appends to the payment block's identifier. The random part separates identifiers made in the
// same millisecond.
QString NewIdentifier(const QString& prefix)
{
    // Letters and digits only: valid for every identifier type of the three schemas.
    const QString stamp = Clock::Now().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
    const QString random = QString::number(QRandomGenerator::global()->bounded(100000000u))
                               .rightJustified(8, QLatin1Char('0'));
    return (prefix + stamp + random).left(35);
}

QString BicOf(const xmlNode* agent)
{
    const xmlNode* institution = ElementAtPath(agent, {QStringLiteral("FinInstnId")});
    const QString bic = ElementText(FirstChildElement(institution, QStringLiteral("BIC")));
    return bic.isEmpty() ? ElementText(FirstChildElement(institution, QStringLiteral("BICFI"))) : bic;
}

// The three elements of a party are siblings that share its name as a prefix: for Cdtr the name
// comes from Cdtr, the IBAN from CdtrAcct and the BIC from CdtrAgt.
std::shared_ptr<IAccount> PartyAccount(const xmlNode* parent, const QString& party)
{
    AccountData data;
    data.ownerName = ElementText(ElementAtPath(parent, {party, QStringLiteral("Nm")}));
    data.name1 = data.ownerName;
    data.iban = ElementText(ElementAtPath(parent, {party + QLatin1String("Acct"), QStringLiteral("Id"), QStringLiteral("IBAN")}));
    data.bic = BicOf(FirstChildElement(parent, party + QLatin1String("Agt")));
    return std::make_shared<Account>(data);
}

// Gives the element whose text is the date itself, so that executionDate and setExecutionDate read
// and write at the same place, be it a transfer's execution date or a debit's collection date.
const xmlNode* ExecutionDateElement(const xmlNode* paymentInfo)
{
    const xmlNode* date = FirstChildElement(paymentInfo, QStringLiteral("ReqdExctnDt"));
    if (!date)
        date = FirstChildElement(paymentInfo, QStringLiteral("ReqdColltnDt"));
    // Newer versions wrap the date in Dt.
    const xmlNode* inner = FirstChildElement(date, QStringLiteral("Dt"));
    return inner ? inner : date;
}

// A root element named after its version wins; otherwise the version is the end of the namespace,
// so urn:iso:std:iso:20022:tech:xsd:pain.001.002.03 gives pain.001.002.03. The result is empty
// when neither names one, and the message still loads.
QString DetectedDescriptor(const xmlNode* document, const xmlNode* message)
{
    static const QRegularExpression version(QStringLiteral("(pain\\.\\d{3}\\.\\d{3}\\.\\d{2})$"));
    const QString rootName = LocalName(message);
    if (version.match(rootName).hasMatch() && rootName.startsWith(QLatin1String("pain.")))
        return rootName;
    const QString uri = document->ns ? QString::fromUtf8(reinterpret_cast<const char*>(document->ns->href)) : QString();
    const auto match = version.match(uri);
    return match.hasMatch() ? match.captured(1) : QString();
}

// Both tests are needed: a debit whose root is named after its version is known by the descriptor
// alone, and one without a recognised version by its root alone.
bool IsDebitMessage(const QString& descriptor, const xmlNode* message)
{
    return descriptor.startsWith(QLatin1String("pain.008")) || LocalName(message) == QLatin1String("CstmrDrctDbtInitn");
}

} // namespace

// ---- SepaOrder ----

void SepaOrder::refuseChangeWhenLoaded() const
{
    if (m_loaded)
        throw BankingComponentError(QStringLiteral("The orders of a loaded SEPA message cannot be changed"));
}

void SepaOrder::setAmount(qint64 tenThousandths)
{
    refuseChangeWhenLoaded();
    m_amount = RoundedToCents(tenThousandths);
}

void SepaOrder::setCurrency(const QString& currency)
{
    refuseChangeWhenLoaded();
    m_currency = currency.trimmed().toUpper();
}

void SepaOrder::setAccount(const std::shared_ptr<IAccount>& account)
{
    refuseChangeWhenLoaded();
    m_account = account;
}

void SepaOrder::setRemittanceText(const QString& text)
{
    refuseChangeWhenLoaded();
    m_remittance = text;
}

void SepaOrder::setEndToEndId(const QString& id)
{
    refuseChangeWhenLoaded();
    m_endToEndId = id;
}

// Only listed types are accepted because render makes debit blocks for these alone; an order of
// another type would count in the group header but appear in no block.
void SepaOrder::setSequenceType(const QString& sequenceType)
{
    refuseChangeWhenLoaded();
    if (!SepaSequenceTypes().contains(sequenceType))
        throw BankingComponentError(QStringLiteral("Unknown SEPA sequence type: %1").arg(sequenceType));
    m_sequenceType = sequenceType;
}

// A known path that was never set gives an empty text; only an unknown path throws.
QString SepaOrder::value(const QString& path) const
{
    if (!IsOrderGetPath(path))
        RaiseUnknownPath(path);
    return m_values.value(path);
}

void SepaOrder::setValue(const QString& path, const QString& value)
{
    if (!kOrderSetPaths.contains(path))
        RaiseUnknownPath(path);
    refuseChangeWhenLoaded();
    m_values.insert(path, value);
}

QString SepaOrder::xml() const
{
    if (m_loaded)
        return m_loadedXml;
    QByteArray out;
    appendXml(out);
    return QString::fromUtf8(out);
}

// A loaded order carries its own text and needs no message. A built one depends on the message's
// version for its layout, and since the message owns its orders, the order holds it weakly; the
// caller has to keep the message alive until the XML is fetched.
void SepaOrder::appendXml(QByteArray& out) const
{
    if (m_loaded) {
        out += m_loadedXml.toUtf8();
        return;
    }
    const auto message = m_message.lock();
    if (!message)
        throw BankingComponentError(QStringLiteral("The order's SEPA message no longer exists"));
    message->appendOrderXml(*this, out);
}

// ---- SepaMessage: life cycle ----

SepaMessage::SepaMessage()
    : m_descriptor(QStringLiteral("pain.001.001.02"))
    , m_msgId(NewIdentifier(QStringLiteral("VELMO")))
    , m_paymentInfoId(NewIdentifier(QStringLiteral("PMT")))
    , m_created(Clock::Now())
{
}

SepaMessage::~SepaMessage() = default;

// Messages have to live in a shared_ptr: addOrder and readLoadedOrders use weak_from_this and
// attachToSegment uses shared_from_this, which would throw without a shared owner.
std::shared_ptr<SepaMessage> SepaMessage::create()
{
    return std::shared_ptr<SepaMessage>(new SepaMessage());
}

std::shared_ptr<SepaMessage> SepaMessage::loadFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw BankingComponentError(QStringLiteral("File %1 could not be read: %2").arg(path, file.errorString()));
    return loadXml(file.readAll());
}

// The document is read only after create has returned, because weak_from_this is empty until a
// shared_ptr owns the message, and the orders read would then have no link to it.
std::shared_ptr<SepaMessage> SepaMessage::loadXml(const QByteArray& xml)
{
    auto message = create();
    message->loadDocument(ParseXmlSafely(xml));
    return message;
}

// The checks come before any member changes. Descriptor and document must both be set before the
// orders are read, since readLoadedOrders takes the kind of message from the one and the elements
// from the other.
void SepaMessage::loadDocument(XmlDocPtr doc)
{
    const xmlNode* document = xmlDocGetRootElement(doc.get());
    const xmlNode* message = FirstChildElement(document);
    if (LocalName(document) != QLatin1String("Document") || !message)
        throw BankingComponentError(QStringLiteral("The file is not a SEPA document"));
    m_descriptor = DetectedDescriptor(document, message);
    m_loaded = std::move(doc);
    readLoadedOrders();
}

// Debits and transfers mirror each other: in a debit the ordering party is the creditor and each
// order names a debtor, in a transfer it is the other way round. Element names are therefore
// chosen once, and the same loop reads both kinds.
void SepaMessage::readLoadedOrders()
{
    const xmlNode* message = messageElement(m_loaded.get());
    const bool debit = IsDebitMessage(m_descriptor, message);
    const QString orderName = debit ? QStringLiteral("DrctDbtTxInf") : QStringLiteral("CdtTrfTxInf");
    const QString counterparty = debit ? QStringLiteral("Dbtr") : QStringLiteral("Cdtr");
    const auto paymentInfos = ChildElements(message, QStringLiteral("PmtInf"));
    // The message has one ordering account, taken from the first payment block; the orders are
    // gathered from all blocks into one list in document order.
    if (!paymentInfos.empty())
        m_orderingAccount = PartyAccount(paymentInfos.front(), debit ? QStringLiteral("Cdtr") : QStringLiteral("Dbtr"));
    for (const xmlNode* paymentInfo : paymentInfos)
        for (const xmlNode* tx : ChildElements(paymentInfo, orderName)) {
            auto order = std::make_shared<SepaOrder>();
            order->m_message = weak_from_this();
            order->m_loaded = true;
            // A debit has InstdAmt directly in the transaction, a transfer wraps it in Amt.
            const xmlNode* amount = debit ? FirstChildElement(tx, QStringLiteral("InstdAmt"))
                                          : ElementAtPath(tx, {QStringLiteral("Amt"), QStringLiteral("InstdAmt")});
            order->m_amountText = ElementText(amount).trimmed();
            // An amount that cannot be read counts as 0 instead of failing the load; the text as
            // it stood in the file remains in m_amountText.
            if (!ParseSepaAmount(order->m_amountText, order->m_amount))
                order->m_amount = 0;
            // xmlGetProp returns a copy that the caller must release with xmlFree, so the text is
            // converted first and freed right after.
            xmlChar* currency = amount ? xmlGetProp(amount, reinterpret_cast<const xmlChar*>("Ccy")) : nullptr;
            order->m_currency = currency ? QString::fromUtf8(reinterpret_cast<const char*>(currency)) : QString();
            xmlFree(currency);
            order->m_account = PartyAccount(tx, counterparty);
            QStringList lines;
            for (const xmlNode* line : ChildElements(FirstChildElement(tx, QStringLiteral("RmtInf")), QStringLiteral("Ustrd")))
                lines << ElementText(line);
            order->m_remittance = lines.join(QLatin1Char(' '));
            order->m_endToEndId = ElementText(ElementAtPath(tx, {QStringLiteral("PmtId"), QStringLiteral("EndToEndId")}));
            // Every path that SepaOrder::value accepts is filled here, including the read-only old
            // one, so a loaded order answers later without going back to the document.
            for (const QString& path : kOrderSetPaths + QStringList{kOldCreditorIdPath})
                order->m_values.insert(path, ElementText(ElementAtPath(tx, PathSteps(path))));
            // The text is taken once and stays true afterwards: the changes a loaded message
            // allows concern elements of the payment block, not those inside a transaction.
            order->m_loadedXml = OneLineElementXml(tx);
            m_orders.push_back(order);
        }
}

const xmlNode* SepaMessage::messageElement(const xmlDoc* doc) const
{
    return FirstChildElement(xmlDocGetRootElement(const_cast<xmlDoc*>(doc)));
}

// ---- SepaMessage: values ----

void SepaMessage::setDescriptor(const QString& descriptor)
{
    if (isLoaded())
        throw BankingComponentError(QStringLiteral("The version of a loaded SEPA message cannot be changed"));
    if (!FindBuiltVersion(descriptor))
        throw BankingComponentError(QStringLiteral("Unknown SEPA descriptor: %1").arg(descriptor));
    m_descriptor = descriptor;
}

// A single block's text is returned exactly as it stands. Several are parsed and written anew:
// 10.00 and 5.5 are 100000 and 55000 ten-thousandths and give 15.50.
QString SepaMessage::loadedPaymentSum(const xmlNode* message) const
{
    // Several payment blocks: their sum, or nothing when one lacks its control sum, so
    // that a reader falls back to the group header instead of taking the first block's.
    qint64 sum = 0;
    const auto paymentInfos = ChildElements(message, QStringLiteral("PmtInf"));
    if (paymentInfos.size() == 1)
        return ElementText(FirstChildElement(paymentInfos.front(), QStringLiteral("CtrlSum")));
    for (const xmlNode* paymentInfo : paymentInfos) {
        const QString text = ElementText(FirstChildElement(paymentInfo, QStringLiteral("CtrlSum")));
        if (text.isEmpty())
            return {};
        qint64 amount = 0;
        if (!ParseSepaAmount(text, amount))
            return {};
        sum += amount;
    }
    return paymentInfos.empty() ? QString() : SepaAmountText(sum);
}

// An unknown path throws, while a known path for another kind of message gives an empty text. A
// built message is rendered completely for each call, so what is read is what xml would write,
// computed sums included; repeated reads cost a rendering each.
QString SepaMessage::value(const QString& path) const
{
    if (!FindMessagePath(path, false))
        RaiseUnknownPath(path);
    const SplitPath split = SplitMessagePath(path);
    // Owns the rendered document until the method returns; doc and message only point into it.
    XmlDocPtr rendered;
    const xmlDoc* doc = m_loaded.get();
    if (!doc) {
        rendered = render();
        doc = rendered.get();
    }
    const xmlNode* message = messageElement(doc);
    if (LocalName(message) != split.root)
        return {};
    if (split.rest == QLatin1String("PmtInf/CtrlSum"))
        return loadedPaymentSum(message);
    return ElementText(ElementAtPath(message, split.rest.split(QLatin1Char('/'))));
}

void SepaMessage::setValue(const QString& path, const QString& value)
{
    if (!FindMessagePath(path, true))
        RaiseUnknownPath(path);
    const SplitPath split = SplitMessagePath(path);
    // A loaded message only has existing text replaced. No element is created, because one added
    // at the end of its parent could break the order the schema demands; a missing element or a
    // different root throws.
    if (m_loaded) {
        const xmlNode* message = messageElement(m_loaded.get());
        xmlNode* element = LocalName(message) == split.root ? ElementAtPath(message, split.rest.split(QLatin1Char('/'))) : nullptr;
        if (!element)
            throw BankingComponentError(QStringLiteral("The loaded SEPA message has no element %1").arg(path));
        SetElementText(element, value);
        return;
    }
    // A built message keeps the value in a member until the next rendering. The root has to match
    // the version chosen at this moment, so setDescriptor comes before setValue.
    const BuiltVersion* version = FindBuiltVersion(m_descriptor);
    if (split.root != QLatin1String(version->root))
        throw BankingComponentError(QStringLiteral("Path %1 does not belong to a %2 message").arg(path, m_descriptor));
    if (path == kLocalInstrumentPath)
        m_localInstrument = value;
    else if (split.rest == QLatin1String("PmtInf/PmtInfId"))
        m_paymentInfoId = value;
    else if (split.rest == QLatin1String("PmtInf/CtrlSum"))
        m_paymentControlSum = value;
    else
        m_paymentTxCount = value;
}

std::shared_ptr<SepaOrder> SepaMessage::addOrder()
{
    if (isLoaded())
        throw BankingComponentError(QStringLiteral("A loaded SEPA message takes no new orders"));
    auto order = std::make_shared<SepaOrder>();
    order->m_message = weak_from_this();
    m_orders.push_back(order);
    return order;
}

// For a loaded message the first payment block speaks for all; without a block, or with a text
// that is no ISO date, the result is an invalid date.
QDate SepaMessage::executionDate() const
{
    if (!m_loaded)
        return m_executionDate;
    const auto paymentInfos = ChildElements(messageElement(m_loaded.get()), QStringLiteral("PmtInf"));
    if (paymentInfos.empty())
        return {};
    return QDate::fromString(ElementText(ExecutionDateElement(paymentInfos.front())), Qt::ISODate);
}

void SepaMessage::setExecutionDate(const QDate& date)
{
    if (!m_loaded) {
        m_executionDate = date;
        return;
    }
    // Every payment block gets the new date, so that blocks cannot differ from the one
    // executionDate reads. A block without a date element is left as it is.
    for (const xmlNode* paymentInfo : ChildElements(messageElement(m_loaded.get()), QStringLiteral("PmtInf")))
        if (const xmlNode* element = ExecutionDateElement(paymentInfo))
            SetElementText(const_cast<xmlNode*>(element), date.toString(Qt::ISODate));
}

void SepaMessage::setOrderingAccount(const std::shared_ptr<IAccount>& account)
{
    m_orderingAccount = account;
}

// The link goes both ways: the message notes the segment and hands it a shared pointer to itself.
// A null segment just replaces the reference held here.
void SepaMessage::attachToSegment(const std::shared_ptr<ISegment>& segment)
{
    m_segment = segment;
    if (segment)
        segment->attachMessage(shared_from_this());
}

// ---- SepaMessage: output ----

QByteArray SepaMessage::xml() const
{
    // The loaded document is written with the changes setValue and setExecutionDate made in it. A
    // built message is rendered on each call, so its setters have nothing to invalidate; its
    // identifier and creation time are fixed at construction and stay the same in every rendering.
    if (m_loaded)
        return DocumentXml(m_loaded.get());
    return DocumentXml(render().get());
}

void SepaMessage::save(const QString& path) const
{
    // QSaveFile writes to a temporary file, so a failed open or write leaves a file already at the
    // path untouched. The commit comes last and is reached only after a successful write.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(xml()) < 0 || !CommitWhole(file))
        throw BankingComponentError(QStringLiteral("File %1 could not be written: %2").arg(path, file.errorString()));
}

// The order counts: render puts out the debit blocks in this sequence and uses the first type for
// a debit message that has no block otherwise.
const QStringList& SepaSequenceTypes()
{
    static const QStringList types = {QStringLiteral("OOFF"), QStringLiteral("FRST"), QStringLiteral("RCUR"),
                                      QStringLiteral("FNAL")};
    return types;
}

// ---- SepaMessage: rendering a built message in schema order ----

namespace {

void AppendParty(xmlNode* parent, const char* party, const std::shared_ptr<IAccount>& account)
{
    AppendElement(AppendElement(parent, party), "Nm", HolderName(account));
}

void AppendIban(xmlNode* parent, const char* name, const std::shared_ptr<IAccount>& account)
{
    AppendElement(AppendElement(AppendElement(parent, name), "Id"), "IBAN", account ? account->iban() : QString());
}

void AppendBic(xmlNode* parent, const char* name, const std::shared_ptr<IAccount>& account)
{
    AppendElement(AppendElement(AppendElement(parent, name), "FinInstnId"), "BIC", account ? account->bic() : QString());
}

void AppendAmount(xmlNode* parent, const char* name, const SepaOrder& order)
{
    xmlNode* amount = AppendElement(parent, name, SepaAmountText(order.amount()));
    // xmlNewProp copies the value, so the temporary UTF-8 buffer need only last for this call.
    xmlNewProp(amount, reinterpret_cast<const xmlChar*>("Ccy"), reinterpret_cast<const xmlChar*>(order.currency().toUtf8().constData()));
}

void AppendIfSet(xmlNode* parent, const char* name, const QString& value)
{
    if (!value.isEmpty())
        AppendElement(parent, name, value);
}

// Both elements are left out when empty, and they come last in a transaction of either kind.
void AppendPurposeAndRemittance(xmlNode* tx, const SepaOrder& order)
{
    const QString purpose = order.value(QStringLiteral("/Purp/Cd"));
    if (!purpose.isEmpty())
        AppendElement(AppendElement(tx, "Purp"), "Cd", purpose);
    if (!order.remittanceText().isEmpty())
        AppendElement(AppendElement(tx, "RmtInf"), "Ustrd", order.remittanceText());
}

// Elements are appended in the order the schema fixes, so the calls must not be swapped. In a
// transaction the agent comes before the party and its account; in renderPaymentBlock it comes
// after them.
void AppendCreditTransfer(xmlNode* paymentInfo, const SepaOrder& order)
{
    xmlNode* tx = AppendElement(paymentInfo, "CdtTrfTxInf");
    AppendElement(AppendElement(tx, "PmtId"), "EndToEndId", order.endToEndId());
    AppendAmount(AppendElement(tx, "Amt"), "InstdAmt", order);
    AppendBic(tx, "CdtrAgt", order.account());
    AppendParty(tx, "Cdtr", order.account());
    AppendIban(tx, "CdtrAcct", order.account());
    AppendPurposeAndRemittance(tx, order);
}

void AppendDirectDebit(xmlNode* paymentInfo, const SepaOrder& order)
{
    xmlNode* tx = AppendElement(paymentInfo, "DrctDbtTxInf");
    AppendElement(AppendElement(tx, "PmtId"), "EndToEndId", order.endToEndId());
    AppendAmount(tx, "InstdAmt", order);
    xmlNode* debit = AppendElement(tx, "DrctDbtTx");
    xmlNode* mandate = AppendElement(debit, "MndtRltdInf");
    AppendElement(mandate, "MndtId", order.value(QStringLiteral("/DrctDbtTx/MndtRltdInf/MndtId")));
    AppendElement(mandate, "DtOfSgntr", order.value(QStringLiteral("/DrctDbtTx/MndtRltdInf/DtOfSgntr")));
    // The amendment indicator is written only when set, unlike the mandate's identifier and
    // signature date, whose elements appear even with an empty text.
    AppendIfSet(mandate, "AmdmntInd", order.value(QStringLiteral("/DrctDbtTx/MndtRltdInf/AmdmntInd")));
    const QString creditorId = order.value(QStringLiteral("/DrctDbtTx/CdtrSchmeId/Id/PrvtId/Othr/Id"));
    // The whole creditor scheme block depends on the identifier: without one, a scheme name that
    // was set is not written either. With one, an empty scheme name becomes SEPA.
    if (!creditorId.isEmpty()) {
        xmlNode* other = AppendElement(AppendElement(AppendElement(AppendElement(debit, "CdtrSchmeId"), "Id"), "PrvtId"), "Othr");
        AppendElement(other, "Id", creditorId);
        const QString scheme = order.value(QStringLiteral("/DrctDbtTx/CdtrSchmeId/Id/PrvtId/Othr/SchmeNm/Prtry"));
        AppendElement(AppendElement(other, "SchmeNm"), "Prtry", scheme.isEmpty() ? QStringLiteral("SEPA") : scheme);
    }
    AppendBic(tx, "DbtrAgt", order.account());
    AppendParty(tx, "Dbtr", order.account());
    AppendIban(tx, "DbtrAcct", order.account());
    AppendPurposeAndRemittance(tx, order);
}

void AppendOrder(xmlNode* paymentInfo, const SepaOrder& order, bool debit)
{
    if (debit)
        AppendDirectDebit(paymentInfo, order);
    else
        AppendCreditTransfer(paymentInfo, order);
}

qint64 SumOf(const std::vector<std::shared_ptr<SepaOrder>>& orders)
{
    qint64 sum = 0;
    for (const auto& order : orders)
        sum += order->amount();
    return sum;
}

/// The orders of one sequence type in their order; all of them for an empty type.
std::vector<const SepaOrder*> OrdersOf(const std::vector<std::shared_ptr<SepaOrder>>& orders, const QString& sequenceType)
{
    // The pointers are borrowed from the message's list and hold only as long as the orders stay
    // in it, which is enough for one rendering.
    std::vector<const SepaOrder*> chosen;
    for (const auto& order : orders)
        if (sequenceType.isEmpty() || order->sequenceType() == sequenceType)
            chosen.push_back(order.get());
    return chosen;
}

} // namespace

// Builds the group header, then one payment block for a transfer or one per sequence type for a
// debit. Only for messages that are not loaded: their descriptor is a listed version. The document
// owns all nodes from the moment the root is set, and the caller owns the document.
XmlDocPtr SepaMessage::render() const
{
    const BuiltVersion& version = *FindBuiltVersion(m_descriptor);
    XmlDocPtr doc(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0")));
    xmlNode* document = xmlNewDocNode(doc.get(), nullptr, reinterpret_cast<const xmlChar*>("Document"), nullptr);
    xmlDocSetRootElement(doc.get(), document);
    xmlSetNs(document, xmlNewNs(document, reinterpret_cast<const xmlChar*>(version.namespaceUri), nullptr));
    xmlNode* message = AppendElement(document, version.root);

    xmlNode* header = AppendElement(message, "GrpHdr");
    AppendElement(header, "MsgId", m_msgId);
    AppendElement(header, "CreDtTm", m_created.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
    AppendElement(header, "NbOfTxs", QString::number(m_orders.size()));
    // The sum covers the orders of all blocks; a message without orders gets 0.00.
    AppendElement(header, "CtrlSum", SepaAmountText(SumOf(m_orders)));
    if (version.grouping)
        AppendElement(header, "Grpg", QStringLiteral("MIXD"));
    AppendParty(header, "InitgPty", m_orderingAccount);

    if (!version.debit) {
        renderPaymentBlock(message, OrdersOf(m_orders, {}), {}, m_paymentInfoId);
        return doc;
    }
    bool rendered = false;
    // The sequence type stands in the payment block, not in the order, so debits are grouped by
    // it: orders RCUR, FRST, RCUR give a FRST block with one and a RCUR block with two. Their
    // order within a type is kept.
    for (const QString& sequenceType : SepaSequenceTypes()) {
        const auto orders = OrdersOf(m_orders, sequenceType);
        if (orders.empty())
            continue;
        // The suffix keeps the block identifiers distinct within the message.
        renderPaymentBlock(message, orders, sequenceType, m_paymentInfoId + QLatin1Char('-') + sequenceType);
        rendered = true;
    }
    // A debit message without orders still gets one empty block, as a transfer does, so that paths
    // below PmtInf can be read before the first order is added.
    if (!rendered)
        renderPaymentBlock(message, {}, SepaSequenceTypes().front(), m_paymentInfoId);
    return doc;
}

void SepaMessage::renderPaymentBlock(xmlNode* message, const std::vector<const SepaOrder*>& orders,
                                     const QString& sequenceType, const QString& id) const
{
    const BuiltVersion& version = *FindBuiltVersion(m_descriptor);
    // Counts and sums only this block's orders, unlike the group header, which covers the message.
    qint64 sum = 0;
    for (const SepaOrder* order : orders)
        sum += order->amount();
    xmlNode* paymentInfo = AppendElement(message, "PmtInf");
    AppendElement(paymentInfo, "PmtInfId", id);
    AppendElement(paymentInfo, "PmtMtd", version.debit ? QStringLiteral("DD") : QStringLiteral("TRF"));
    // A count or control sum given through setValue is written as it is and is not compared with
    // the orders; the computed one is used only while none is set.
    if (version.paymentTxCount)
        AppendElement(paymentInfo, "NbOfTxs", m_paymentTxCount.isEmpty() ? QString::number(orders.size()) : m_paymentTxCount);
    if (version.paymentCtrlSum)
        AppendElement(paymentInfo, "CtrlSum", m_paymentControlSum.isEmpty() ? SepaAmountText(sum) : m_paymentControlSum);
    xmlNode* paymentType = AppendElement(paymentInfo, "PmtTpInf");
    AppendElement(AppendElement(paymentType, "SvcLvl"), "Cd", QStringLiteral("SEPA"));
    if (version.debit) {
        AppendElement(AppendElement(paymentType, "LclInstrm"), "Cd", m_localInstrument);
        AppendElement(paymentType, "SeqTp", sequenceType);
    }
    const QString date = m_executionDate.toString(Qt::ISODate);
    if (version.debit) {
        AppendElement(paymentInfo, "ReqdColltnDt", date);
        AppendParty(paymentInfo, "Cdtr", m_orderingAccount);
        AppendIban(paymentInfo, "CdtrAcct", m_orderingAccount);
        AppendBic(paymentInfo, "CdtrAgt", m_orderingAccount);
    } else {
        AppendElement(paymentInfo, "ReqdExctnDt", date);
        AppendParty(paymentInfo, "Dbtr", m_orderingAccount);
        AppendIban(paymentInfo, "DbtrAcct", m_orderingAccount);
        AppendBic(paymentInfo, "DbtrAgt", m_orderingAccount);
    }
    AppendElement(paymentInfo, "ChrgBr", QStringLiteral("SLEV"));
    for (const SepaOrder* order : orders)
        AppendOrder(paymentInfo, *order, version.debit);
}

QString SepaMessage::orderXml(const SepaOrder& order) const
{
    QByteArray out;
    appendOrderXml(order, out);
    return QString::fromUtf8(out);
}

// The order is recognised by its address, not by its content; for one that is not in this message
// nothing is appended. The text comes from AppendOrderElement and not from the AppendOrder that
// render uses, so a change to an order's elements in one does not reach the other.
void SepaMessage::appendOrderXml(const SepaOrder& order, QByteArray& out) const
{
    const bool ours = std::any_of(m_orders.begin(), m_orders.end(), [&order](const auto& own) { return own.get() == &order; });
    if (ours)
        AppendOrderElement(out, order, FindBuiltVersion(m_descriptor)->debit);
}
