// Build step: renders the help pages into one PDF, the manual "Velmo-Handbuch.pdf". The pages
// come in the order of their first line in the help map; links become plain text, and each
// page starts on a new sheet. Needs a Qt platform, so the build runs it offscreen.
//
//     MakeHelpManual <output.pdf> <help folder> <version>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QStringList>
#include <QTextDocument>

#include <cstdio>

namespace {

QString ReadText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(file.errorString()));
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

/// The pages of the help map, each once, in the order the map names them first.
QStringList PagesOfMap(const QString& mapText)
{
    QStringList pages;
    for (const QString& raw : mapText.split(u'\n')) {
        const QString line = raw.trimmed();
        const qsizetype equals = line.indexOf(u'=');
        if (line.startsWith(u'#') || equals <= 0)
            continue;
        const QString page = line.mid(equals + 1).trimmed();
        if (!pages.contains(page))
            pages.append(page);
    }
    return pages;
}

/// A page's body for the manual: without the navigation line and with links as plain text.
QString ManualBody(const QString& html)
{
    static const QRegularExpression body(QStringLiteral("<body[^>]*>(.*)</body>"),
                                         QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression navigation(QStringLiteral("<p class=\"navigation\">.*?</p>"),
                                               QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression link(QStringLiteral("<a [^>]*>(.*?)</a>"),
                                         QRegularExpression::DotMatchesEverythingOption);
    QString text = body.match(html).captured(1);
    text.remove(navigation);
    text.replace(link, QStringLiteral("\\1"));
    text.replace(QStringLiteral("<table"), QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\""));
    text.replace(QStringLiteral("<h1"), QStringLiteral("<h1 style=\"page-break-before: always\""));
    return text;
}

bool WritePdf(const QString& target, const QString& html)
{
    QTextDocument document;
    QFont font;
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(10);
    document.setDefaultFont(font);
    document.setDefaultStyleSheet(QStringLiteral("kbd, code { font-family: monospace; } th { background: #f0f0f0; }"));
    document.setHtml(html);
    // Written beside the target and renamed, so that a failed run leaves no half manual.
    const QString partial = target + QStringLiteral(".part");
    {
        QPdfWriter writer(partial);
        writer.setTitle(QStringLiteral("Velmo-Handbuch"));
        writer.setCreator(QStringLiteral("Velmo"));
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 20, 20, 20),
                                         QPageLayout::Millimeter));
        document.print(&writer);
    }
    QFile::remove(target);
    if (QFileInfo(partial).size() > 0 && QFile::rename(partial, target))
        return true;
    std::fprintf(stderr, "%s: cannot be written\n", qPrintable(target));
    QFile::remove(partial);
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: MakeHelpManual <output.pdf> <help folder> <version>\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[2]));
    const QStringList pages = PagesOfMap(ReadText(folder.filePath(QStringLiteral("velmo.hlpmap"))));
    if (pages.isEmpty())
        return 1;
    QString html = QStringLiteral("<h1 style=\"font-size: 28pt; margin-top: 200px\">Velmo-Handbuch</h1>"
                                  "<p>Version %1</p>")
                       .arg(QString::fromLocal8Bit(argv[3]));
    for (const QString& page : pages) {
        const QString text = ReadText(folder.filePath(page));
        if (text.isEmpty())
            return 1;
        html += ManualBody(text);
    }
    return WritePdf(QString::fromLocal8Bit(argv[1]), html) ? 0 : 1;
}
