#pragma once
// libxml2 helpers of the SEPA message object: safe parsing (no network, no entity
// substitution, no DTD loading), walking elements by local name, and text output.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <libxml/tree.h>

#include <memory>
#include <vector>

struct XmlDocDeleter
{
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using XmlDocPtr = std::unique_ptr<xmlDoc, XmlDocDeleter>;

/// Parses without touching the network or expanding entities. Raises
/// BankingComponentError on malformed input.
XmlDocPtr ParseXmlSafely(const QByteArray& data);

QString LocalName(const xmlNode* node);
std::vector<xmlNode*> ChildElements(const xmlNode* parent, const QString& localName = {});
xmlNode* FirstChildElement(const xmlNode* parent, const QString& localName = {});
/// Follows element local names from `start`; null when a step is missing.
xmlNode* ElementAtPath(const xmlNode* start, const QStringList& names);
/// The element's own text; entity references stay unexpanded and add nothing.
QString ElementText(const xmlNode* element);
/// Replaces the element's children by one text node.
void SetElementText(xmlNode* element, const QString& text);
/// Appends a child in the parent's namespace holding `text` (none when text is null).
xmlNode* AppendElement(xmlNode* parent, const char* name, const QString& text = QString());

/// The element as one line: local names only, no namespace declarations, no attributes
/// on the element itself, attributes of descendants kept.
QString OneLineElementXml(const xmlNode* element);
/// The whole document, UTF-8 with declaration, indented.
QByteArray DocumentXml(xmlDoc* doc);
