// The help the program ships: the help map, its pages and the links between them, the
// shortcut list against the action table, every help context and keyword the code asks for,
// and the manual the build renders.

#include "framework/Qev.UI.Form.h"
#include "platform/rtl/Application.h"
#include "ui/core/ActionTable.h"

#include "support/ReportPdf.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include <gtest/gtest.h>

namespace {

// Built at compile time from the fixtures folder, two levels up. The tests therefore read the
// pages and sources in the source tree, not an installed copy. HelpFolder uses SourceRoot, so it
// has to stay below it: within one file, globals are initialized from top to bottom.
const QString SourceRoot = QStringLiteral(VELMO_FIXTURES_DIR "/../..");
const QDir HelpFolder(SourceRoot + QStringLiteral("/resources/help"));

// Gives a null string when the file can't be opened, so a missing file looks like one without
// content. Malformed UTF-8 is replaced silently, which is why the encoding test reads the bytes
// itself.
QString Read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

/// The map's lines as key -> page, in order.
QList<std::pair<QString, QString>> MapLines()
{
    QList<std::pair<QString, QString>> lines;
    for (const QString& raw : Read(HelpFolder.filePath("velmo.hlpmap")).split(u'\n')) {
        const QString line = raw.trimmed();
        const qsizetype equals = line.indexOf(u'=');
        // Position 0 would be an empty key and -1 a line without an equals sign; both are skipped,
        // as are comments. "0 = index.html" becomes the pair "0" and "index.html", split at the
        // first equals sign.
        if (!line.startsWith(u'#') && equals > 0)
            lines.append({line.left(equals).trimmed(), line.mid(equals + 1).trimmed()});
    }
    return lines;
}

QStringList HtmlPages()
{
    return HelpFolder.entryList({"*.html"}, QDir::Files, QDir::Name);
}

// Collects the first group of each match. A pattern without a group yields null strings, so the
// size of the list still counts the matches; the heading check relies on that.
QStringList Captured(const QString& text, const QString& pattern)
{
    QStringList values;
    for (const QRegularExpressionMatch& match : QRegularExpression(pattern).globalMatch(text))
        values << match.captured(1);
    return values;
}

/// Sets the shipped map as the help file for a test and puts the previous one back.
class ShippedHelpFile
{
public:
    ShippedHelpFile() : m_previous(Application().HelpFile())
    {
        Application().SetHelpFile(HelpFolder.filePath("velmo.hlpmap"));
    }
    ~ShippedHelpFile() { Application().SetHelpFile(m_previous); }

private:
    QString m_previous;
};

TEST(HelpPagesTest, EveryPageOfTheMapExistsAndEveryPageIsReachable)
{
    const auto lines = MapLines();
    // An unreadable or empty map would let the loop below pass without checking anything.
    ASSERT_FALSE(lines.isEmpty());
    QSet<QString> mapped;
    for (const auto& [key, page] : lines) {
        EXPECT_TRUE(HelpFolder.exists(page)) << key.toStdString() << " = " << page.toStdString();
        mapped.insert(page);
    }
    const QString index = Read(HelpFolder.filePath("index.html"));
    for (const QString& page : HtmlPages()) {
        // Every page goes into the manual, which follows the map, and is listed in the contents.
        EXPECT_TRUE(mapped.contains(page)) << page.toStdString() << " is in no line of the map";
        // The contents page needn't list itself. The link must be the bare file name: one that
        // leads to an anchor in the page doesn't count as its entry.
        EXPECT_TRUE(page == "index.html" || index.contains(QStringLiteral("href=\"%1\"").arg(page)))
            << page.toStdString() << " is not listed in the contents";
    }
}

TEST(HelpPagesTest, PagesAreGermanUtf8ForThisProgram)
{
    for (const QString& page : HtmlPages()) {
        QFile file(HelpFolder.filePath(page));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QStringDecoder utf8(QStringDecoder::Utf8);
        // The decoder works lazily: the conversion happens when its result becomes a QString.
        // hasError() says something about the bytes only after this line.
        const QString text = utf8(bytes);
        EXPECT_FALSE(utf8.hasError()) << page.toStdString();
        EXPECT_TRUE(text.contains("<html lang=\"de\">")) << page.toStdString();
        EXPECT_TRUE(text.contains("<meta charset=\"utf-8\">")) << page.toStdString();
        EXPECT_EQ(Captured(text, "<h1[^>]*>").size(), 1) << page.toStdString() << ": one heading starts each manual page";
        EXPECT_FALSE(text.contains("Windows")) << page.toStdString();
    }
}

TEST(HelpPagesTest, EveryLinkLeadsToAPageAndAnchorOfTheHelp)
{
    for (const QString& page : HtmlPages()) {
        const QString text = Read(HelpFolder.filePath(page));
        // The attribute names are in a non-capturing group, so the first capture is the link's
        // target.
        for (const QString& link : Captured(text, "(?:href|src)=\"([^\"]*)\"")) {
            const std::string where = page.toStdString() + ": " + link.toStdString();
            // A colon marks a scheme such as "https:" or "mailto:", so the help has to manage with
            // relative links.
            EXPECT_FALSE(link.contains(':')) << where << " leaves the help";
            const qsizetype hash = link.indexOf(u'#');
            // "a.html#b" splits into file "a.html" and anchor "b". "#b" leaves the file empty and
            // means the page itself; "a.html" has no anchor to look for.
            const QString target = hash < 0 ? link : link.left(hash);
            const QString anchor = hash < 0 ? QString() : link.mid(hash + 1);
            const QString targetFile = target.isEmpty() ? page : target;
            ASSERT_TRUE(HelpFolder.exists(targetFile)) << where;
            EXPECT_TRUE(anchor.isEmpty()
                        || Read(HelpFolder.filePath(targetFile)).contains(QStringLiteral("id=\"%1\"").arg(anchor)))
                << where;
        }
    }
}

/// A shortcut as German keyboards name it.
QString GermanKeys(const QString& shortcut)
{
    // Whole key names are replaced and unknown ones stay: "Ctrl+Del" becomes "Strg+Entf", "Ctrl+W"
    // becomes "Strg+W". A plus key survives too, since the empty parts from splitting "Ctrl++" are
    // joined again to "Strg++".
    static const QHash<QString, QString> names = {{"Ctrl", "Strg"}, {"Del", "Entf"}, {"Home", "Pos1"},
                                                  {"End", "Ende"},  {"Left", "←"},   {"Right", "→"}};
    QStringList keys = shortcut.split(u'+');
    for (QString& key : keys)
        key = names.value(key, key);
    return keys.join(u'+');
}

TEST(HelpPagesTest, TheShortcutListIsTheActionTables)
{
    QMap<QString, QString> expected;
    // Actions with an empty shortcut don't belong in the list. Captions lose their mnemonic mark,
    // because the page shows plain text. The map is keyed by shortcut, so of two actions sharing
    // one, the later row wins.
    for (const TActionRow& row : ActionTable())
        if (*row.Shortcut)
            expected.insert(GermanKeys(QString::fromLatin1(row.Shortcut)), QString::fromUtf8(row.Caption).remove(u'&'));
    const QString page = Read(HelpFolder.filePath("tastenkuerzel.html"));
    // (?s) lets the dot cross line ends, and the lazy match stops at the first closing tag.
    // Without such a table, value(0) gives a null string and no row is listed.
    const QString table = Captured(page, "(?s)<table id=\"aktionen\">(.*?)</table>").value(0);
    QMap<QString, QString> listed;
    for (const QRegularExpressionMatch& row :
         QRegularExpression("<tr><td><kbd>([^<]*)</kbd></td><td>([^<]*)</td></tr>").globalMatch(table))
        listed.insert(row.captured(1), row.captured(2));
    // Comparing whole maps finds missing, surplus and differently captioned shortcuts alike. A row
    // whose markup departs from the pattern counts as missing.
    EXPECT_EQ(listed, expected);
}

TEST(HelpPagesTest, EveryHelpContextAndKeywordTheProgramAsksForHasItsPage)
{
    // Seeded with what the help actions ask for, so these are checked whether or not the search
    // below finds them in the sources.
    QSet<int> contexts{0};
    QSet<QString> keywords{"Inhalt", "faq"};
    for (const char* folder : {"ui", "storage", "framework"}) {
        QDirIterator files(SourceRoot + u'/' + QString::fromLatin1(folder), {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString code = Read(files.next());
            // Matches both spellings, a property call such as "HelpContext", 60 and an assignment
            // such as HelpContext = 60. A context given by a named constant isn't found.
            for (const QString& number : Captured(code, "HelpContext\"?\\s*[,=]\\s*(\\d+)"))
                contexts.insert(number.toInt());
            for (const QString& keyword : Captured(code, "\"HelpKeyword\",\\s*QStringLiteral\\(\"([^\"]+)\"\\)"))
                keywords.insert(keyword);
        }
    }
    // Context 0 is seeded, so more than 5 means that the search found at least five others; a
    // pattern that no longer fits the code fails here instead of passing on an almost empty set.
    ASSERT_GT(contexts.size(), 5) << "the search for the contexts finds them";
    ShippedHelpFile helpFile;
    for (const int context : contexts)
        EXPECT_FALSE(THtmlHelpBackend::ContextPage(context).isEmpty()) << "context " << context;
    for (const QString& keyword : keywords) {
        EXPECT_FALSE(THtmlHelpBackend::KeywordPage(keyword).isEmpty()) << keyword.toStdString();
        bool isNumber = false;
        keyword.toInt(&isNumber);
        EXPECT_FALSE(isNumber) << "a keyword that is a number would be read as a context";
    }
}

TEST(HelpPagesTest, TheBuildRendersTheManualFromThePages)
{
    const QString manual = QStringLiteral(VELMO_BUILT_HELP "/Velmo-Handbuch.pdf");
    QFile file(manual);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << manual.toStdString();
    // Reads the file signature first, so a build step that left some other output under this name
    // is told apart from wrong text in the manual.
    EXPECT_TRUE(file.read(5) == "%PDF-");
    const QString text = PdfText(manual);
    EXPECT_TRUE(text.contains("Velmo-Handbuch"));
    // The pages of the map, umlauts and all, arrive.
    EXPECT_TRUE(text.contains("Neue Überweisung aus Vorlage erstellen"));
    EXPECT_TRUE(text.contains("Tastenkürzel"));
    EXPECT_FALSE(text.contains("Inhalt · Tastenkürzel")) << "the pages' navigation line stays out of the manual";
}

} // namespace
