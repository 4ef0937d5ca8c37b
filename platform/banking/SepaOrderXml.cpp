#include "platform/banking/SepaOrderXml.h"

#include "platform/banking/SepaAmount.h"
#include "platform/banking/SepaMessage.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

QString HolderName(const std::shared_ptr<IAccount>& account)
{
    return account ? account->holderName() : QString();
}

namespace {

/// The ASCII characters but the escaped ones.
constexpr std::array<bool, 0x80> WrittenAsTheyAre(std::string_view escaped)
{
    std::array<bool, 0x80> set{};
    set.fill(true);
    for (const char c : escaped)
        set[size_t(c)] = false;
    return set;
}
/// What an element's text and an attribute write as it is.
constexpr std::array<bool, 0x80> kAsItIsInText = WrittenAsTheyAre("&<>");
constexpr std::array<bool, 0x80> kAsItIsInAttribute = WrittenAsTheyAre("&<>\"");

/// An order's element as the rendered document has it, one line, written straight into a
/// byte array: a writer asks once per order, and a file may hold a million of them. The
/// bytes go through a cursor into room made ahead, so that a short piece of markup costs
/// no call into the array; the array takes its final size when the stream ends.
class OrderXmlStream
{
public:
    explicit OrderXmlStream(QByteArray& out)
        : m_out(out)
        , m_used(out.size())
    {
    }
    ~OrderXmlStream() { m_out.resize(m_cursor ? m_cursor - m_out.constData() : m_used); }
    OrderXmlStream(const OrderXmlStream&) = delete;
    OrderXmlStream& operator=(const OrderXmlStream&) = delete;

    void open(std::string_view name)
    {
        room(name.size() + 2);
        put('<');
        put(name);
        put('>');
    }
    void close(std::string_view name)
    {
        room(name.size() + 3);
        put('<');
        put('/');
        put(name);
        put('>');
    }
    void element(std::string_view name, const QString& text)
    {
        open(name);
        appendText(text, false);
        close(name);
    }
    void elementIfSet(std::string_view name, const QString& text)
    {
        if (!text.isEmpty())
            element(name, text);
    }
    /// <Outer><Inner>text</Inner></Outer>
    void nested(std::string_view outer, std::string_view inner, const QString& text)
    {
        open(outer);
        element(inner, text);
        close(outer);
    }
    void amount(std::string_view name, const SepaOrder& order)
    {
        room(name.size() + 8);
        put('<');
        put(name);
        put(" Ccy=\"");
        appendText(order.currency(), true);
        room(2 + kLongestSepaAmountText);
        put("\">");
        m_cursor = WriteSepaAmountText(m_cursor, order.amount());
        close(name);
    }
    void bic(std::string_view name, const std::shared_ptr<IAccount>& account)
    {
        open(name);
        nested("FinInstnId", "BIC", account ? account->bic() : QString());
        close(name);
    }
    void iban(std::string_view name, const std::shared_ptr<IAccount>& account)
    {
        open(name);
        nested("Id", "IBAN", account ? account->iban() : QString());
        close(name);
    }
    void party(std::string_view name, const std::shared_ptr<IAccount>& account)
    {
        nested(name, "Nm", HolderName(account));
    }

private:
    /// At most the bytes of "&quot;" per UTF-16 unit; UTF-8 takes at most three.
    static constexpr qsizetype kLongestEscape = 6;

    /// Room for Count more bytes at the cursor.
    void room(qsizetype count)
    {
        if (m_end - m_cursor >= count)
            return;
        if (m_cursor)
            m_used = m_cursor - m_out.constData();
        // Growing by at least a chunk keeps the array's own growth rare.
        m_out.resize(m_used + std::max<qsizetype>(count, 1024));
        m_cursor = m_out.data() + m_used;
        m_end = m_out.data() + m_out.size();
    }
    void put(char c) { *m_cursor++ = c; }
    void put(std::string_view text)
    {
        std::memcpy(m_cursor, text.data(), text.size());
        m_cursor += text.size();
    }

    /// Escaped as the document writes it: "&", "<" and ">" always, the double quote only in
    /// attributes; text outside ASCII as Qt encodes it.
    void appendText(const QString& text, bool inAttribute)
    {
        const QChar* chars = text.constData();
        const qsizetype size = text.size();
        room(size * kLongestEscape);
        const auto& asItIs = inAttribute ? kAsItIsInAttribute : kAsItIsInText;
        for (qsizetype i = 0; i < size;) {
            const char16_t c = chars[i].unicode();
            if (c < asItIs.size() && asItIs[c]) {
                put(char(c));
                ++i;
                continue;
            }
            if (c >= 0x80) {
                qsizetype end = i + 1;
                while (end < size && chars[end].unicode() >= 0x80)
                    ++end;
                const QByteArray utf8 = QStringView(chars + i, end - i).toUtf8();
                put(std::string_view(utf8.constData(), size_t(utf8.size())));
                i = end;
                continue;
            }
            if (c == u'&')
                put("&amp;");
            else if (c == u'<')
                put("&lt;");
            else if (c == u'>')
                put("&gt;");
            else
                put("&quot;");
            ++i;
        }
    }

    QByteArray& m_out;
    /// The bytes of the array in use while no room was made yet.
    qsizetype m_used;
    char* m_cursor = nullptr;
    char* m_end = nullptr;
};

void StreamPurposeAndRemittance(OrderXmlStream& xml, const SepaOrder& order)
{
    const QString purpose = order.value(QStringLiteral("/Purp/Cd"));
    if (!purpose.isEmpty())
        xml.nested("Purp", "Cd", purpose);
    if (!order.remittanceText().isEmpty())
        xml.nested("RmtInf", "Ustrd", order.remittanceText());
}

/// The counterparty's bank, name and account, then purpose and remittance.
void StreamCounterpartyAndPurpose(OrderXmlStream& xml, const SepaOrder& order, const char* agent, const char* party,
                                  const char* account)
{
    xml.bic(agent, order.account());
    xml.party(party, order.account());
    xml.iban(account, order.account());
    StreamPurposeAndRemittance(xml, order);
}

void StreamCreditTransfer(OrderXmlStream& xml, const SepaOrder& order)
{
    xml.open("CdtTrfTxInf");
    xml.nested("PmtId", "EndToEndId", order.endToEndId());
    xml.open("Amt");
    xml.amount("InstdAmt", order);
    xml.close("Amt");
    StreamCounterpartyAndPurpose(xml, order, "CdtrAgt", "Cdtr", "CdtrAcct");
    xml.close("CdtTrfTxInf");
}

void StreamDirectDebit(OrderXmlStream& xml, const SepaOrder& order)
{
    xml.open("DrctDbtTxInf");
    xml.nested("PmtId", "EndToEndId", order.endToEndId());
    xml.amount("InstdAmt", order);
    xml.open("DrctDbtTx");
    xml.open("MndtRltdInf");
    xml.element("MndtId", order.value(QStringLiteral("/DrctDbtTx/MndtRltdInf/MndtId")));
    xml.element("DtOfSgntr", order.value(QStringLiteral("/DrctDbtTx/MndtRltdInf/DtOfSgntr")));
    xml.elementIfSet("AmdmntInd", order.value(QStringLiteral("/DrctDbtTx/MndtRltdInf/AmdmntInd")));
    xml.close("MndtRltdInf");
    const QString creditorId = order.value(QStringLiteral("/DrctDbtTx/CdtrSchmeId/Id/PrvtId/Othr/Id"));
    if (!creditorId.isEmpty()) {
        xml.open("CdtrSchmeId");
        xml.open("Id");
        xml.open("PrvtId");
        xml.open("Othr");
        xml.element("Id", creditorId);
        const QString scheme = order.value(QStringLiteral("/DrctDbtTx/CdtrSchmeId/Id/PrvtId/Othr/SchmeNm/Prtry"));
        xml.nested("SchmeNm", "Prtry", scheme.isEmpty() ? QStringLiteral("SEPA") : scheme);
        xml.close("Othr");
        xml.close("PrvtId");
        xml.close("Id");
        xml.close("CdtrSchmeId");
    }
    xml.close("DrctDbtTx");
    StreamCounterpartyAndPurpose(xml, order, "DbtrAgt", "Dbtr", "DbtrAcct");
    xml.close("DrctDbtTxInf");
}

} // namespace

void AppendOrderElement(QByteArray& out, const SepaOrder& order, bool debit)
{
    OrderXmlStream xml(out);
    if (debit)
        StreamDirectDebit(xml, order);
    else
        StreamCreditTransfer(xml, order);
}
