/*
 * Builds the about box's notices by asking each library for its version at run time and joining
 * the lines with line breaks.
 */
#include "ui/core/AboutNotices.h"

#include <QStringList>
#include <QtGlobal>

#include <ktoblzcheck.h>
#include <libxml/parser.h>
#include <sqlite3.h>
#include <zip.h>

namespace {

/// libxml2 gives its version as one number, 21004 for 2.10.4.
QString LibXmlVersion()
{
    // 21004 / 10000 is 2, 21004 / 100 % 100 is 10 and 21004 % 100 is 4. Text that is not a plain
    // number counts as 0.
    const int number = QString::fromLatin1(xmlParserVersion).toInt();
    return QStringLiteral("%1.%2.%3").arg(number / 10000).arg(number / 100 % 100).arg(number % 100);
}

} // namespace

QString AboutNotices()
{
    const QStringList lines = {
        QStringLiteral("Qt ") + QString::fromLatin1(qVersion()),
        QStringLiteral("SQLite ") + QString::fromLatin1(sqlite3_libversion()),
        QStringLiteral("libxml2 ") + LibXmlVersion(),
        QStringLiteral("libzip ") + QString::fromLatin1(zip_libzip_version()),
        QStringLiteral("libktoblzcheck ") + QString::fromLatin1(AccountNumberCheck_libraryVersion()),
        QStringLiteral("Symbole: Adwaita-Symbolthema des GNOME-Projekts (CC-BY-SA 3.0 oder LGPL 3)"),
    };
    return lines.join(u'\n');
}
