#pragma once
// Validation of an XML document against an XSD file with libxml2, for tests of every SEPA
// document the program writes.

#include <QByteArray>
#include <QString>

/// libxml2's messages, one per line, when `xml` does not validate against the schema
/// file; "" when it does.
QString XmlSchemaErrors(const QByteArray& xml, const QString& schemaPath);

/// Validates a SEPA document against the schema its root's namespace names, from the shared
/// test data (xsd/pain.001.002.03.xsd for urn:iso:std:iso:20022:tech:xsd:pain.001.002.03,
/// xsd/pain.001.002.02.xsd for urn:swift:xsd:$pain.001.002.02, ...). A document whose
/// namespace has no schema there fails. "" when the document validates.
QString SepaSchemaErrors(const QByteArray& xml);
