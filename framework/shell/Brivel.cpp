#include "framework/shell/Brivel.h"

#include "platform/clock/Clock.h"
#include "platform/rtl/FileName.h"

#include <QDir>
#include <QProcessEnvironment>

namespace {

using SF = TQevShellFolder;

QString EnvironmentValue(const QString& name)
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (environment.contains(name))
        return environment.value(name);
    const QStringList keys = environment.keys();
    for (const QString& key : keys) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return environment.value(key);
    }
    return {};
}

// The Windows names that stored paths carry, read the way this system knows them.
QString AliasValue(const QString& name)
{
    const auto is = [&name](const char* alias) {
        return name.compare(QLatin1String(alias), Qt::CaseInsensitive) == 0;
    };
    if (is("TEMP") || is("TMP"))
        return QDir::tempPath();
    if (is("USERPROFILE"))
        return QDir::homePath();
    if (is("APPDATA"))
        return GetSpecialFolderPath(SF::SF_APPDATA);
    if (is("LOCALAPPDATA"))
        return GetSpecialFolderPath(SF::SF_LOCAL_APPDATA);
    return {};
}

QString PlaceholderValue(const QString& name)
{
    const QString value = EnvironmentValue(name);
    return value.isEmpty() ? AliasValue(name) : value;
}

QString ExpandEnvironmentPlaceholders(const QString& path)
{
    QString result;
    qsizetype from = 0;
    while (from < path.size()) {
        const qsizetype open = path.indexOf(u'%', from);
        const qsizetype close = open < 0 ? -1 : path.indexOf(u'%', open + 1);
        if (close < 0)
            break;
        const QString value = close > open + 1 ? PlaceholderValue(path.mid(open + 1, close - open - 1))
                                               : QString();
        // An unknown name stays whole, so "%DATE%_%TIME%" never reads the variable "_".
        result += value.isEmpty() ? path.mid(from, close + 1 - from) : path.mid(from, open - from) + value;
        from = close + 1;
    }
    return result + path.mid(from);
}

} // namespace

QString ExpandPathPlaceholders(const QString& path)
{
    QString result = ExpandEnvironmentPlaceholders(path);
    const QDateTime now = Clock::Now();
    result.replace(QLatin1String("%DATE%"), now.toString(QStringLiteral("yyyy-MM-dd")),
                   Qt::CaseInsensitive);
    result.replace(QLatin1String("%TIME%"), now.toString(QStringLiteral("HH-mm-ss")),
                   Qt::CaseInsensitive);
    if (result.contains(QLatin1String("%MYDOCUMENTS%"), Qt::CaseInsensitive))
        result.replace(QLatin1String("%MYDOCUMENTS%"), GetSpecialFolderPath(SF::SF_PERSONAL),
                       Qt::CaseInsensitive);
    return result;
}

QString GetSpecialFolderPath(TQevShellFolder specialFolder)
{
    const QString path = SpecialFolderLocation(specialFolder);
    if (!path.isEmpty())
        return path;
    switch (specialFolder) {
    case SF::SF_PROGRAM_FILESX86:
        return SpecialFolderLocation(SF::SF_PROGRAM_FILES);
    case SF::SF_PROGRAM_FILES_COMMONX86:
        return SpecialFolderLocation(SF::SF_PROGRAM_FILES_COMMON);
    case SF::SF_SYSTEMX86:
        return SpecialFolderLocation(SF::SF_SYSTEM);
    default:
        return {};
    }
}

QString GetTempFolderPath()
{
    return IncludeTrailingPathDelimiter(QDir::tempPath());
}

QString GetUserProfileFolder()
{
    return IncludeTrailingPathDelimiter(QDir::homePath());
}
