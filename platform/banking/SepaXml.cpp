/*
 * Turns bytes into an owned libxml2 tree, finds and edits elements in it, and writes trees back
 * out as text. Searches compare local names, so a document's prefixes and namespace make no
 * difference to them. The node pointers handed out belong to the document and are valid only as
 * long as its XmlDocPtr lives. Text crosses between Qt and libxml2 as UTF-8.
 */
#include "platform/banking/SepaXml.h"

#include "platform/banking/BankingComponentError.h"

#include <libxml/parser.h>

namespace {

// Borrows the array's memory, so the array must outlive the use of the pointer; a caller keeps it
// in a named local.
const xmlChar* Utf8(const QByteArray& bytes)
{
    return reinterpret_cast<const xmlChar*>(bytes.constData());
}

QString FromXml(const xmlChar* text)
{
    return text ? QString::fromUtf8(reinterpret_cast<const char*>(text)) : QString();
}

// toHtmlEscaped also escapes the double quote, which element text writes plainly, so that step is
// undone there. A literal "&quot;" in the text survives, because its ampersand has already become
// "&amp;" and the replacement no longer matches it.
QString Escaped(const QString& text, bool inAttribute)
{
    QString result = text.toHtmlEscaped();
    if (!inAttribute)
        result.replace(QLatin1String("&quot;"), QLatin1String("\""));
    return result;
}

// Appends piece by piece: an order is written element by element for every row of a file.
void WriteElement(const xmlNode* element, bool withAttributes, QString& out)
{
    const QString name = LocalName(element);
    out += QLatin1Char('<');
    out += name;
    if (withAttributes)
        for (const xmlAttr* attr = element->properties; attr; attr = attr->next) {
            // A copy allocated by libxml2, hence the xmlFree below. It is null for an attribute
            // without a value, which comes out as name="".
            xmlChar* value = xmlNodeListGetString(element->doc, attr->children, 1);
            out += QLatin1Char(' ');
            out += FromXml(attr->name);
            out += QLatin1String("=\"");
            out += Escaped(FromXml(value), true);
            out += QLatin1Char('"');
            xmlFree(value);
        }
    out += QLatin1Char('>');
    for (const xmlNode* child = element->children; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE)
            WriteElement(child, true, out);
        else if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
            const QString text = FromXml(child->content);
            // Blank text between elements is indentation and is dropped, but blank text that is
            // the only child is content: <Nm> </Nm> keeps its space.
            if (!text.trimmed().isEmpty() || !element->children->next)
                out += Escaped(text, false);
        }
    }
    out += QLatin1String("</");
    out += name;
    out += QLatin1Char('>');
}

} // namespace

XmlDocPtr ParseXmlSafely(const QByteArray& data)
{
    // No XML_PARSE_NOENT and no XML_PARSE_DTDLOAD: external entities are never fetched.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    XmlDocPtr doc(xmlReadMemory(data.constData(), int(data.size()), nullptr, nullptr, options));
    if (!doc || !xmlDocGetRootElement(doc.get()))
        throw BankingComponentError(QStringLiteral("The file is not well-formed XML"));
    return doc;
}

QString LocalName(const xmlNode* node)
{
    return node ? FromXml(node->name) : QString();
}

// An empty name matches every child element. A null parent gives an empty list, so lookups can be
// chained without checks.
std::vector<xmlNode*> ChildElements(const xmlNode* parent, const QString& localName)
{
    std::vector<xmlNode*> result;
    if (!parent)
        return result;
    for (xmlNode* child = parent->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE && (localName.isEmpty() || LocalName(child) == localName))
            result.push_back(child);
    return result;
}

xmlNode* FirstChildElement(const xmlNode* parent, const QString& localName)
{
    const auto children = ChildElements(parent, localName);
    return children.empty() ? nullptr : children.front();
}

// Takes the first match at each step and never goes back: if the first of two PmtInf elements
// lacks the next name, the result is null even when the second has it. An empty list returns the
// start itself.
xmlNode* ElementAtPath(const xmlNode* start, const QStringList& names)
{
    auto* node = const_cast<xmlNode*>(start);
    for (const QString& name : names) {
        node = FirstChildElement(node, name);
        if (!node)
            return nullptr;
    }
    return node;
}

QString ElementText(const xmlNode* element)
{
    QString text;
    if (!element)
        return text;
    for (const xmlNode* child = element->children; child; child = child->next)
        if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE)
            text += FromXml(child->content);
    return text.trimmed();
}

// xmlNodeSetContent reads its argument as markup-encoded text, so a bare "&" would be taken for an
// entity reference. Encoded first, "A & B" goes in as "A &amp; B" and is stored as "A & B" again.
void SetElementText(xmlNode* element, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    xmlChar* encoded = xmlEncodeSpecialChars(element->doc, Utf8(utf8));
    xmlNodeSetContent(element, encoded);
    xmlFree(encoded);
}

xmlNode* AppendElement(xmlNode* parent, const char* name, const QString& text)
{
    xmlNode* child = xmlNewChild(parent, parent->ns, reinterpret_cast<const xmlChar*>(name), nullptr);
    if (!text.isNull())
        SetElementText(child, text);
    return child;
}

QString OneLineElementXml(const xmlNode* element)
{
    QString out;
    if (element)
        WriteElement(element, false, out);
    return out;
}

QByteArray DocumentXml(xmlDoc* doc)
{
    xmlChar* buffer = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(doc, &buffer, &size, "UTF-8", 1);
    // Copies the buffer, which is why libxml2's memory can be released before returning.
    QByteArray result(reinterpret_cast<const char*>(buffer), size);
    xmlFree(buffer);
    return result;
}
