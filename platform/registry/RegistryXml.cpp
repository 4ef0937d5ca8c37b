/*
 * Turns a registry tree into XML text and back. SerializeRegistry builds a libxml2 document by
 * walking the keys recursively and dumps it to bytes; ParseRegistry lets libxml2 build the
 * document, then walks it with the mirror-image recursion to fill a fresh RegKey. Both directions
 * share the type names and the hex fallback for text XML cannot hold, so a change on one side
 * needs its match on the other. Reading is all or nothing: the first unknown element, missing name
 * or bad value ends the walk with a reason and no tree.
 */
#include "platform/registry/RegistryXml.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <cctype>
#include <mutex>
#include <optional>

namespace {

// Freeing the document releases every node linked into it, so the raw node pointers used while
// building need no owner of their own.
struct XmlDocFree
{
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using XmlDoc = std::unique_ptr<xmlDoc, XmlDocFree>;

// Strings handed out by libxml2 come from its own allocator and must go back through xmlFree.
struct XmlCharFree
{
    void operator()(xmlChar* text) const { xmlFree(text); }
};
using XmlText = std::unique_ptr<xmlChar, XmlCharFree>;

const xmlChar* X(const char* text)
{
    return reinterpret_cast<const xmlChar*>(text);
}

// The pointer is borrowed from the array. A temporary passed in lives until the end of the full
// expression, which is long enough because xmlNewProp copies the value.
const xmlChar* X(const QByteArray& text)
{
    return reinterpret_cast<const xmlChar*>(text.constData());
}

// libxml2 wants its global state set up before several threads use it. The first caller does it,
// and callers arriving meanwhile wait until it is done.
void InitParserOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

constexpr const char* kHex = "hex";

// Indexed by the numeric value of RegValueType when writing and by fixed position in ValueOf, so
// this order must match the enum's.
const char* const kTypeNames[] = {"REG_SZ", "REG_DWORD", "REG_QWORD", "REG_BINARY"};

// The character ranges of XML 1.0. Besides most control characters they leave out the surrogates,
// U+FFFE and U+FFFF.
bool IsXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF)
        || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

bool XmlCanCarry(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A proper pair stands for a code point from U+10000 to U+10FFFF, all of which XML allows,
        // so both units are passed without a range check.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        // A surrogate that gets here is a lone one. It has no valid UTF-8 form and would be lost
        // in toUtf8.
        if (c.isSurrogate() || !IsXmlChar(c.unicode()))
            return false;
    }
    return true;
}

// Four digits per unit, high byte first, so that Utf16OfHex can rebuild the units exactly: "A"
// followed by U+0001 becomes 00410001.
QByteArray HexOfUtf16(const QString& text)
{
    QByteArray hex;
    hex.reserve(text.size() * 4);
    for (const QChar c : text)
        hex += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return hex;
}

/// Hex digits without blanks, or nothing when anything else is in the text.
std::optional<QByteArray> BytesOfHex(QByteArray hex)
{
    // Line breaks and tabs become single spaces, which are then removed, so hex wrapped over
    // several lines is accepted.
    hex = hex.simplified().replace(' ', QByteArray());
    // fromHex would quietly skip foreign characters and accept an odd number of digits. Both are
    // ruled out first, or a typing slip would change the data unnoticed.
    if (hex.size() % 2 != 0)
        return std::nullopt;
    for (const char c : hex)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
    return QByteArray::fromHex(hex);
}

std::optional<QString> Utf16OfHex(const QByteArray& hex)
{
    const std::optional<QByteArray> bytes = BytesOfHex(hex);
    // A unit takes two bytes, so 004100 with its three bytes is refused.
    if (!bytes || bytes->size() % 2 != 0)
        return std::nullopt;
    QString text;
    // The cast to quint8 keeps a low byte from 0x80 up from sign-extending into the high one. The
    // bytes 20 AC give the unit 0x20AC.
    for (qsizetype i = 0; i < bytes->size(); i += 2)
        text += QChar(char16_t((quint8(bytes->at(i)) << 8) | quint8(bytes->at(i + 1))));
    return text;
}

// ---- writing

void SetText(xmlNode* node, const char* attribute, const char* marker, const QString& text)
{
    // The marker is written for hex only, so the reader takes a missing marker as plain text.
    const bool plain = XmlCanCarry(text);
    xmlNewProp(node, X(attribute), X(plain ? text.toUtf8() : HexOfUtf16(text)));
    if (!plain)
        xmlNewProp(node, X(marker), X(kHex));
}

// hexEncoded is set only for a string that had to fall back to hex. Binary data gets no marker,
// because ValueOf decodes it by its type alone.
QByteArray DataText(const RegValue& value, bool& hexEncoded)
{
    hexEncoded = false;
    switch (value.Type()) {
    case RegValueType::String: {
        const QString& text = std::get<QString>(value.Data);
        hexEncoded = !XmlCanCarry(text);
        return hexEncoded ? HexOfUtf16(text) : text.toUtf8();
    }
    case RegValueType::DWord:
        return QByteArray::number(std::get<quint32>(value.Data));
    case RegValueType::QWord:
        return QByteArray::number(std::get<quint64>(value.Data));
    case RegValueType::Binary:
        return std::get<QByteArray>(value.Data).toHex().toUpper();
    }
    return {};
}

void AddValue(xmlNode* parent, const QString& name, const RegValue& value)
{
    xmlNode* node = xmlNewChild(parent, nullptr, X("value"), nullptr);
    SetText(node, "name", "name-encoding", name);
    xmlNewProp(node, X("type"), X(kTypeNames[static_cast<int>(value.Type())]));
    bool hexEncoded = false;
    const QByteArray content = DataText(value, hexEncoded);
    if (hexEncoded)
        xmlNewProp(node, X("encoding"), X(kHex));
    // This call takes raw text; &, < and > are escaped when the document is dumped. An empty value
    // stays an element without text, which ContentOf reads back as empty.
    if (!content.isEmpty())
        xmlNodeAddContentLen(node, X(content), int(content.size()));
}

// Writes the values of a key before its subkeys and goes depth-first. ReadChildren does not depend
// on that order and accepts the two mixed.
void AddChildren(xmlNode* node, const RegKey& key)
{
    for (const auto& [name, value] : key.Values())
        AddValue(node, name, value);
    for (const auto& [name, subkey] : key.Keys()) {
        xmlNode* child = xmlNewChild(node, nullptr, X("key"), nullptr);
        SetText(child, "name", "name-encoding", name);
        AddChildren(child, *subkey);
    }
}

// ---- reading

std::optional<QByteArray> Attribute(const xmlNode* node, const char* name)
{
    // xmlGetProp gives null only for an absent attribute. One that is present but empty gives an
    // empty array, so name="" still counts as a name.
    XmlText text(xmlGetProp(node, X(name)));
    if (!text)
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char*>(text.get()));
}

bool IsHexMarked(const xmlNode* node, const char* marker)
{
    const std::optional<QByteArray> value = Attribute(node, marker);
    return value && *value == kHex;
}

QByteArray ContentOf(const xmlNode* node)
{
    XmlText text(xmlNodeGetContent(node));
    return text ? QByteArray(reinterpret_cast<const char*>(text.get())) : QByteArray();
}

// Plain text cannot fail here; only hex can give nothing.
std::optional<QString> TextOf(const QByteArray& raw, bool hexEncoded)
{
    return hexEncoded ? Utf16OfHex(raw) : std::optional<QString>(QString::fromUtf8(raw));
}

std::optional<QString> NameOf(const xmlNode* node)
{
    const std::optional<QByteArray> raw = Attribute(node, "name");
    if (!raw)
        return std::nullopt;
    return TextOf(*raw, IsHexMarked(node, "name-encoding"));
}

// The type attribute picks the decoder. A missing type becomes an empty text, which matches no
// name and ends in nothing, just like an unknown one.
std::optional<RegValue> ValueOf(const xmlNode* node)
{
    const QByteArray type = Attribute(node, "type").value_or(QByteArray());
    const QByteArray content = ContentOf(node);
    bool ok = false;
    if (type == kTypeNames[0]) {
        // String content is not trimmed, unlike the numbers below, since blanks are part of the
        // value.
        const std::optional<QString> text = TextOf(content, IsHexMarked(node, "encoding"));
        return text ? std::optional<RegValue>(RegValue{*text}) : std::nullopt;
    }
    if (type == kTypeNames[1]) {
        // The conversion fails on empty text and on overflow, so 4294967296 is an error and does
        // not wrap to 0.
        const quint32 number = content.trimmed().toUInt(&ok, 10);
        return ok ? std::optional<RegValue>(RegValue{number}) : std::nullopt;
    }
    if (type == kTypeNames[2]) {
        const quint64 number = content.trimmed().toULongLong(&ok, 10);
        return ok ? std::optional<RegValue>(RegValue{number}) : std::nullopt;
    }
    if (type == kTypeNames[3]) {
        // An element without digits is an empty byte array, not an error.
        const std::optional<QByteArray> bytes = BytesOfHex(content);
        return bytes ? std::optional<RegValue>(RegValue{*bytes}) : std::nullopt;
    }
    return std::nullopt;
}

bool IsBlankText(const xmlNode* node)
{
    return ContentOf(node).trimmed().isEmpty();
}

/// Fills key from the children of node; false with the reason in error on anything unknown.
bool ReadChildren(const xmlNode* node, RegKey& key, QString& error)
{
    for (const xmlNode* child = node->children; child; child = child->next) {
        // Comments and the indentation between elements are skipped. Stray text or CDATA gets an
        // empty element name below and is refused.
        if (child->type == XML_COMMENT_NODE || (child->type == XML_TEXT_NODE && IsBlankText(child)))
            continue;
        const QByteArray element = child->type == XML_ELEMENT_NODE
            ? QByteArray(reinterpret_cast<const char*>(child->name)) : QByteArray();
        const std::optional<QString> name = NameOf(child);
        if ((element != "key" && element != "value") || !name) {
            error = QStringLiteral("unexpected content in line %1").arg(child->line);
            return false;
        }
        if (element == "key") {
            // The recursion fills the key just created. The failing call has already set error, so
            // it is passed up unchanged.
            if (!ReadChildren(child, key.CreateKey(*name), error))
                return false;
            continue;
        }
        std::optional<RegValue> value = ValueOf(child);
        if (!value) {
            error = QStringLiteral("invalid value \"%1\" in line %2").arg(*name).arg(child->line);
            return false;
        }
        key.SetValue(*name, std::move(*value));
    }
    return true;
}

QString LastXmlError()
{
    const xmlError* last = xmlGetLastError();
    if (!last || !last->message)
        return QStringLiteral("not well-formed XML");
    // libxml2 ends its messages with a line break, which trimmed removes.
    return QStringLiteral("line %1: %2").arg(last->line).arg(QString::fromUtf8(last->message).trimmed());
}

}

QByteArray SerializeRegistry(const RegKey& root, const QString& rootName)
{
    InitParserOnce();
    XmlDoc doc(xmlNewDoc(X("1.0")));
    xmlNode* top = xmlNewNode(nullptr, X("registry"));
    xmlDocSetRootElement(doc.get(), top);
    xmlNewProp(top, X("root"), X(rootName.toUtf8()));
    AddChildren(top, root);

    xmlChar* buffer = nullptr;
    int size = 0;
    // Format 1 indents the output. libxml2 adds no blanks inside an element that holds text, so
    // values keep their exact content.
    xmlDocDumpFormatMemoryEnc(doc.get(), &buffer, &size, "UTF-8", 1);
    // Takes over the buffer, so that it is freed after the QByteArray has copied it.
    XmlText owned(buffer);
    return QByteArray(reinterpret_cast<const char*>(buffer), size);
}

std::unique_ptr<RegKey> ParseRegistry(const QByteArray& xml, QString& error)
{
    InitParserOnce();
    // Drops an error left by an earlier parse on this thread, which LastXmlError could otherwise
    // report as the reason.
    xmlResetLastError();
    // NONET keeps the parser off the network, and the other two flags keep its messages out of the
    // error stream. The encoding given here overrides the one the file declares.
    XmlDoc doc(xmlReadMemory(xml.constData(), int(xml.size()), "registry.xml", "UTF-8",
                             XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc) {
        error = LastXmlError();
        return nullptr;
    }
    // Entities could make a small file expand without end; the format has no use for them.
    if (doc->intSubset) {
        error = QStringLiteral("a document type declaration is not allowed");
        return nullptr;
    }
    // Only the name of the top element is checked; its root attribute is written but not read
    // back.
    const xmlNode* top = xmlDocGetRootElement(doc.get());
    if (!top || QByteArray(reinterpret_cast<const char*>(top->name)) != "registry") {
        error = QStringLiteral("the root element is not <registry>");
        return nullptr;
    }
    auto root = std::make_unique<RegKey>();
    if (!ReadChildren(top, *root, error))
        return nullptr;
    return root;
}
