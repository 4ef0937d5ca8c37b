/*
 * Checks XML against XSD files with libxml2 and gives the findings as text, where an empty string
 * means valid. SepaSchemaErrors picks the schema file from the namespace of the document's root
 * and appends what GermanBankSchemaErrors finds; both hand the validation itself to
 * XmlSchemaErrors. That function gathers libxml2's messages through a callback into one string.
 * The schema files come from TestDataPath, so both SEPA checks must run inside a test.
 */
#include "XmlSchemaCheck.h"

#include "TestEnvironment.h"

#include <QFile>
#include <QRegularExpression>

#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

#include <memory>

namespace {

// libxml2 passes back the pointer it was registered with, here the QString to append to. Its
// messages bring their own line end, so they are trimmed before one is added.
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
    // Registered before the schema is parsed, so that faults in the schema itself reach the same
    // text.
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
    // A non-zero result also covers an internal error of the validator. The fallback text keeps a
    // failure without any message from reading as valid.
    if (xmlSchemaValidateDoc(validator.get(), doc.get()) != 0 && messages.isEmpty())
        messages = QStringLiteral("invalid\n");
    return messages;
}

namespace {

/// The namespace of the document's root; "" when it has none or does not parse.
QString RootNamespace(const QByteArray& xml, bool& wellFormed)
{
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
        xmlReadMemory(xml.constData(), int(xml.size()), nullptr, nullptr, XML_PARSE_NONET), xmlFreeDoc);
    const xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    // Separates the two cases that both give an empty string: no usable document, and a root
    // without a namespace.
    wellFormed = root != nullptr;
    return root && root->ns ? QString::fromUtf8(reinterpret_cast<const char*>(root->ns->href)) : QString();
}

} // namespace

QString GermanBankSchemaErrors(const QByteArray& xml)
{
    bool wellFormed = false;
    const QString uri = RootNamespace(xml, wellFormed);
    if (!wellFormed)
        return QStringLiteral("document not well-formed\n");
    static const QList<std::pair<QRegularExpression, QString>> variants = {
        {QRegularExpression(QStringLiteral("^urn:iso:std:iso:20022:tech:xsd:pain\\.001\\.00\\d\\.03$")),
         QStringLiteral("pain.001.001.03")},
        {QRegularExpression(QStringLiteral("^urn:iso:std:iso:20022:tech:xsd:pain\\.008\\.00\\d\\.02$")),
         QStringLiteral("pain.008.001.02")},
    };
    for (const auto& [pattern, version] : variants) {
        if (!pattern.match(uri).hasMatch())
            continue;
        QByteArray iso = xml;
        // Works on a copy: pain.001.003.03 becomes pain.001.001.03 in the namespace, because a
        // schema only knows elements of its own target namespace.
        iso.replace(uri.toUtf8(), "urn:iso:std:iso:20022:tech:xsd:" + version.toUtf8());
        QString errors;
        for (const QString& schema : {QStringLiteral("xsd/%1.xsd"), QStringLiteral("xsd/dk-gbic/%1.GBIC_DK_3.0.xsd")}) {
            const QString found = XmlSchemaErrors(iso, TestDataPath(schema.arg(version)));
            if (!found.isEmpty())
                errors += schema.arg(version) + QStringLiteral(":\n") + found;
        }
        return errors;
    }
    return {};
}

QString SepaSchemaErrors(const QByteArray& xml)
{
    bool wellFormed = false;
    const QString uri = RootNamespace(xml, wellFormed);
    if (!wellFormed)
        return QStringLiteral("document not well-formed\n");
    static const QRegularExpression version(QStringLiteral("^urn:(iso:std:iso:20022:tech:xsd:|swift:xsd:\\$)(pain\\.\\d{3}\\.\\d{3}\\.\\d{2})$"));
    const QRegularExpressionMatch match = version.match(uri);
    const QString schema = TestDataPath(QStringLiteral("xsd/%1.xsd").arg(match.captured(2)));
    // Without a match the captured version is empty and the path means nothing, so the match is
    // tested before the file.
    if (!match.hasMatch() || !QFile::exists(schema))
        return QStringLiteral("no schema for the namespace \"%1\"\n").arg(uri);
    // A pain.001.001.03 document meets the ISO schema in both calls, so a fault against it is
    // listed twice.
    return XmlSchemaErrors(xml, schema) + GermanBankSchemaErrors(xml);
}
