#pragma once
// The single-byte code page of the design's "system code page" and "ASCII" files:
// Windows-1252. A character it cannot hold becomes "?".

#include <QByteArray>
#include <QString>

QByteArray ToCp1252(const QString& text);
QString FromCp1252(const QByteArray& bytes);
/// The Windows-1252 byte of a UTF-16 code unit, -1 for none (a surrogate has none).
int Cp1252Byte(char16_t c);
/// True when every character of text has a Windows-1252 byte.
bool IsCp1252Representable(const QString& text);
