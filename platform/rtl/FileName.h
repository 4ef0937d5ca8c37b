#pragma once
// The runtime's file-name functions, read the POSIX way: "/" is the only separator and
// "\" is an ordinary character of a name. Pure text: nothing here touches the disk.

#include <QChar>
#include <QString>

inline constexpr QChar PathDelim = u'/';

/// Path with a trailing "/"; an empty path stays empty.
QString IncludeTrailingPathDelimiter(const QString& path);
/// Path without a trailing "/"; the root "/" stays the root.
QString ExcludeTrailingPathDelimiter(const QString& path);
/// The folder part up to and including the last "/"; "" when there is none.
QString ExtractFilePath(const QString& fileName);
/// The folder part without its trailing "/", except for the root.
QString ExtractFileDir(const QString& fileName);
/// The text after the last "/".
QString ExtractFileName(const QString& fileName);
/// The extension with its dot: from the last "." of the name part; "" when there is none.
QString ExtractFileExt(const QString& fileName);
/// The name with its extension replaced by extension (given with its dot, or "" to drop it).
QString ChangeFileExt(const QString& fileName, const QString& extension);
