/*
 * Turns a help context or keyword into a page and shows it. A lookup reads the map file afresh and
 * takes the first matching entry in file order; nothing is cached, so an edited map counts from
 * the next request. The static page functions only look up, while the Show calls also open the
 * page and report whether help was given.
 */
#include "framework/Qev.UI.HelpBackend.h"

#include "framework/Qev.SystemUtils.h"
#include "framework/Qev.UI.HelpWindow.h"
#include "platform/rtl/Application.h"
#include "platform/rtl/FileName.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QTextStream>

#include <utility>

namespace {

/// The map file's pages: key -> page path.
QList<std::pair<QString, QString>> HelpMap()
{
    QList<std::pair<QString, QString>> map;
    QFile file(Application().HelpFile());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return map;
    const QString folder = IncludeTrailingPathDelimiter(QFileInfo(file.fileName()).path());
    QTextStream stream(&file);
    while (!stream.atEnd()) {
        const QString line = stream.readLine().trimmed();
        const qsizetype equals = line.indexOf(u'=');
        // Skips lines without "=" or with nothing before it. Only the first "=" splits, so a page
        // path may contain more of them.
        if (line.startsWith(u'#') || equals <= 0)
            continue;
        const QString page = line.mid(equals + 1).trimmed();
        map.append({line.left(equals).trimmed(), QFileInfo(page).isAbsolute() ? page : folder + page});
    }
    return map;
}

/// In the desktop's browser, else (none installed, or it cannot open the page) in the
/// program's own help window.
bool OpenHelpPage(const QString& page)
{
    const auto showHere = [page] { THelpWindow::ShowPage(page); };
    const int result = TExecute::ShellOpen(page, showHere);
    if (result < 0)
        return false;
    // A result from 0 to 32 means the desktop did not take the page, yet help still counts as
    // given.
    if (result <= 32)
        showHere();
    return true;
}

} // namespace

bool THtmlHelpBackend::ShowContext(int context)
{
    const QString page = ContextPage(context);
    return !page.isEmpty() && OpenHelpPage(page);
}

bool THtmlHelpBackend::ShowKeyword(const QString& keyword)
{
    const QString page = KeywordPage(keyword);
    return !page.isEmpty() && OpenHelpPage(page);
}

QString THtmlHelpBackend::ContextPage(int context)
{
    for (const auto& [key, page] : HelpMap()) {
        bool isNumber = false;
        // A key that is no number converts to 0, so without isNumber context 0 would match the
        // first text keyword.
        if (key.toInt(&isNumber) == context && isNumber)
            return QFileInfo::exists(page) ? page : QString();
    }
    return {};
}

QString THtmlHelpBackend::KeywordPage(const QString& keyword)
{
    // An empty keyword is a prefix of every key and would open the first page of the map.
    if (keyword.isEmpty())
        return {};
    for (const auto& [key, page] : HelpMap())
        if (key.startsWith(keyword, Qt::CaseInsensitive))
            return QFileInfo::exists(page) ? page : QString();
    return {};
}
