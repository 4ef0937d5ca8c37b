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
/// xsd/pain.001.002.02.xsd for urn:swift:xsd:$pain.001.002.02, ...), and against the German
/// banks' schema where one exists (GermanBankSchemaErrors). A document whose namespace has
/// no schema there fails. "" when the document validates.
QString SepaSchemaErrors(const QByteArray& xml);

/// The German banks' stricter schemas (xsd/dk-gbic, DFÜ-Abkommen Anlage 3 version 3.0) are
/// written for the ISO versions pain.001.001.03 and pain.008.001.02; a pain.001.00x.03 or
/// pain.008.00x.02 document is checked under that version's namespace against the ISO
/// schema and the German banks' one. "" when it validates or when no German schema exists
/// for its version.
QString GermanBankSchemaErrors(const QByteArray& xml);
