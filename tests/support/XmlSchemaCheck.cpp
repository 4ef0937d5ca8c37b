#include "XmlSchemaCheck.h"

#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

#include <memory>

namespace {

void CollectError(void* sink, xmlErrorPtr error)
{
    auto* messages = static_cast<QString*>(sink);
    *messages += QStringLiteral("line %1: %2").arg(error->line).arg(QString::fromUtf8(error->message).trimmed()) + QLatin1Char('\n');
}

} // namespace

QString XmlSchemaErrors(const QByteArray& xml, const QString& schemaPath)
{
    QString messages;
    std::unique_ptr<xmlSchemaParserCtxt, decltype(&xmlSchemaFreeParserCtxt)> parser(
        xmlSchemaNewParserCtxt(schemaPath.toUtf8().constData()), xmlSchemaFreeParserCtxt);
    xmlSchemaSetParserStructuredErrors(parser.get(), CollectError, &messages);
    std::unique_ptr<xmlSchema, decltype(&xmlSchemaFree)> schema(xmlSchemaParse(parser.get()), xmlSchemaFree);
    if (!schema)
        return QStringLiteral("schema %1 not readable\n").arg(schemaPath) + messages;
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
        xmlReadMemory(xml.constData(), int(xml.size()), nullptr, nullptr, XML_PARSE_NONET), xmlFreeDoc);
    if (!doc)
        return QStringLiteral("document not well-formed\n");
    std::unique_ptr<xmlSchemaValidCtxt, decltype(&xmlSchemaFreeValidCtxt)> validator(
        xmlSchemaNewValidCtxt(schema.get()), xmlSchemaFreeValidCtxt);
    xmlSchemaSetValidStructuredErrors(validator.get(), CollectError, &messages);
    if (xmlSchemaValidateDoc(validator.get(), doc.get()) != 0 && messages.isEmpty())
        messages = QStringLiteral("invalid\n");
    return messages;
}
