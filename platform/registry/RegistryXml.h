#pragma once
// The registry file: UTF-8 XML that a person can read and mend in any editor.
//
//   <registry root="HKEY_CURRENT_USER">
//     <key name="Software">
//       <value name="Nummer" type="REG_DWORD">7</value>
//     </key>
//   </registry>
//
// Types are REG_SZ, REG_DWORD, REG_QWORD (decimal) and REG_BINARY (upper-case hex). A name
// or text that XML 1.0 cannot carry (control characters other than tab, LF and CR, lone
// surrogates) is written as the hex digits of its UTF-16 units, marked by name-encoding="hex"
// or encoding="hex". Document order is creation order.

#include "platform/registry/RegistryTree.h"

#include <QByteArray>
#include <QString>

#include <memory>

QByteArray SerializeRegistry(const RegKey& root, const QString& rootName);

/// The tree the file holds; null, with the reason in error, for anything that is not a
/// well-formed registry file (so that nothing in it is dropped unseen).
std::unique_ptr<RegKey> ParseRegistry(const QByteArray& xml, QString& error);
