#pragma once
// Validation of an XML document against an XSD file with libxml2, for tests of every SEPA
// document the program writes.

#include <QByteArray>
#include <QString>

/// libxml2's messages, one per line, when `xml` does not validate against the schema
/// file; "" when it does.
QString XmlSchemaErrors(const QByteArray& xml, const QString& schemaPath);
