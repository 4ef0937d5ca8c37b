/*
 * Splits and joins "/"-separated names by searching for the last delimiter and the last dot;
 * lastIndexOf returning -1 makes the +1 arithmetic work for names without a folder.
 */
#include "platform/rtl/FileName.h"

namespace {
// Index of the dot that starts the extension, -1 when the name part has none.
qsizetype ExtensionDot(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // A dot counts only after the last "/": in "/x.d/file" the dot at 2 lies before the "/" at 4,
    // so there is no extension. In ".profile" the dot at 0 beats -1, so the whole name is the
    // extension.
    return dot > fileName.lastIndexOf(PathDelim) ? dot : -1;
}
}

QString IncludeTrailingPathDelimiter(const QString& path)
{
    if (path.isEmpty() || path.endsWith(PathDelim))
        return path;
    return path + PathDelim;
}

QString ExcludeTrailingPathDelimiter(const QString& path)
{
    if (path.size() > 1 && path.endsWith(PathDelim))
        return path.chopped(1);
    return path;
}

QString ExtractFilePath(const QString& fileName)
{
    return fileName.left(fileName.lastIndexOf(PathDelim) + 1);
}

QString ExtractFileDir(const QString& fileName)
{
    return ExcludeTrailingPathDelimiter(ExtractFilePath(fileName));
}

QString ExtractFileName(const QString& fileName)
{
    return fileName.mid(fileName.lastIndexOf(PathDelim) + 1);
}

QString ExtractFileExt(const QString& fileName)
{
    const qsizetype dot = ExtensionDot(fileName);
    return dot < 0 ? QString() : fileName.mid(dot);
}

QString ChangeFileExt(const QString& fileName, const QString& extension)
{
    const qsizetype dot = ExtensionDot(fileName);
    return (dot < 0 ? fileName : fileName.left(dot)) + extension;
}
