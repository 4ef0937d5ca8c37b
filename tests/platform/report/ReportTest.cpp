/*
 * Checks the report engine from template to paper: each test writes a small template, loads it
 * into a Report, renders it to a PDF and reads back text, word positions or pixels. The fixture
 * shares one report, one data set and the path of the last PDF, so the order is Rows if data is
 * needed, then Load, then Printed, and only then a look at positions or overflows. Template
 * lengths are pixels at 96 dpi and margins are millimetres, while the PDF is measured in points;
 * hence the factors 0.75 and 72 / 25.4 in the expectations.
 */
#include "platform/report/Report.h"

#include "platform/db/DataSet.h"
#include "platform/report/ReportRenderer.h"
#include "support/QtPrinters.h"
#include "support/ReportPdf.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

/// A report page around the given bands; A4 with 10 mm margins unless attributes say otherwise.
QString Template(const QString& bands, const QString& pageAttributes = {})
{
    // Both values go into one arg call, which replaces them in a single pass. Chained calls would
    // search the inserted bands again and replace a %2 that belongs to a display format such as
    // %2.2n.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                          "<TfrxReport Version=\"4.0\">\n"
                          "<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" %1>\n%2\n"
                          "</TfrxReportPage>\n</TfrxReport>\n")
        .arg(pageAttributes, bands);
}

// The text is escaped here, so expressions are passed with plain quotes and angle brackets. Text
// that already holds character references would be escaped twice; tests that need these write the
// element out themselves.
QString Memo(const QString& name, const QString& text, const QString& more = {})
{
    return QStringLiteral("<TfrxMemoView Name=\"%1\" Left=\"0\" Top=\"0\" Width=\"600\" Height=\"18\" Text=\"%2\" %3/>")
        .arg(name, text.toHtmlEscaped(), more);
}

// The height defaults to 20, but only if the extra attributes name none: the same attribute twice
// would make the XML malformed and the load fail. The name defaults to the kind plus "Band"; pass
// one where an expression refers to the band, as SUM does with MasterData1.
QString Band(const QString& kind, const QString& objects, const QString& more = {}, const QString& name = {})
{
    const QString height = more.contains(QStringLiteral("Height=")) ? QString() : QStringLiteral("Height=\"20\"");
    return QStringLiteral("<%1 Name=\"%4\" %5 %3>%2</%1>")
        .arg(kind, objects, more, name.isEmpty() ? kind + QStringLiteral("Band") : name, height);
}

// Holds the report together with the data it is bound to, and a temporary directory that takes
// templates and PDFs away with the test.
class ReportTest : public ::testing::Test
{
protected:
    // A second write under the same name replaces the content, which Load relies on when a test
    // loads several templates in a loop.
    QString Write(const QString& name, const QString& content)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content.toUtf8());
        return path;
    }

    // The data set is bound again after each load, under the name d that the templates use. A
    // failed ASSERT leaves only this method; the calling test goes on with whatever the report
    // then holds.
    void Load(const QString& content)
    {
        ASSERT_TRUE(m_report.LoadFromFile(Write(QStringLiteral("t.fr3"), content)));
        m_report.BindDataSet(QStringLiteral("d"), &m_data);
    }

    /// The printed text, pages separated by form feeds.
    QString Printed(int* pages = nullptr)
    {
        // Each run gets its own file name, so a test can print twice and never read the result of
        // the earlier run.
        const QString pdf = m_dir.filePath(QStringLiteral("out%1.pdf").arg(++m_outputs));
        const int count = RenderToPdf(m_report, pdf, &m_overflows);
        if (pages)
            *pages = count;
        // Positions and pixels are read from this path, so Printed has to run before PdfWordLeft,
        // PdfWordBox or DarkPixels.
        m_lastPdf = pdf;
        return PdfText(pdf);
    }

    // Values are matched to fields by position, so each row needs at least as many values as there
    // are definitions.
    void Rows(const std::vector<FieldDef>& defs, const std::vector<QVariantList>& rows)
    {
        m_data.SetFieldDefs(defs);
        m_data.CreateDataSet();
        for (const QVariantList& row : rows) {
            m_data.Append();
            for (size_t i = 0; i < defs.size(); ++i)
                m_data.FieldByName(defs[i].Name).SetValue(row[qsizetype(i)]);
            m_data.Post();
        }
        // Back to the first record, since appending leaves the cursor at the end; the check that
        // printing does not move the cursor counts on record 1.
        m_data.First();
    }

    QTemporaryDir m_dir;
    Report m_report;
    DataSet m_data;
    QString m_lastPdf;
    std::vector<ReportOverflow> m_overflows;
    int m_outputs = 0;
};

/// The renderer's notes while it lives.
class ReportLog
{
public:
    // The lines are static and outlive the object, so they are cleared before the handler goes in;
    // otherwise a test would see the notes of an earlier one.
    ReportLog() { s_lines.clear(), m_previous = qInstallMessageHandler(&ReportLog::Keep); }
    ~ReportLog() { qInstallMessageHandler(m_previous); }
    static QStringList Lines() { return s_lines; }

private:
    static void Keep(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        // Messages of other categories are dropped while the log lives, not passed on to the
        // previous handler.
        if (QLatin1String(context.category) == QLatin1String("velmo.report"))
            s_lines << message;
    }
    // Static because Qt's message handler is a plain function pointer with no room for an object.
    // Two logs alive at once would share these lines.
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

// Prints the same memo with a point and with a comma in its Left. The margin is written with a
// comma both times, so the absolute position checks that spelling as well: 35.43 pt margin +
// 141.73 pt + 1.5 pt gives 178.67 pt.
TEST_F(ReportTest, ReadsNumbersWithEitherDecimalSeparator)
{
    double lefts[2];
    int i = 0;
    for (const char* left : {"188.9765", "188,9765"}) {
        Load(Template(Band(QStringLiteral("TfrxReportTitle"),
                           QStringLiteral("<TfrxMemoView Name=\"M\" Left=\"%1\" Top=\"0\" Width=\"200\" Height=\"18\" "
                                          "Text=\"Kontoinhaber\"/>").arg(QLatin1String(left))),
                      QStringLiteral("LeftMargin=\"12,5\"")));
        Printed();
        lefts[i++] = PdfWordLeft(m_lastPdf, QStringLiteral("Kontoinhaber"));
    }
    // 12.5 mm and 188.98 px at 96 dpi, in points.
    EXPECT_NEAR(lefts[0], 12.5 / 25.4 * 72 + 188.9765 * 0.75 + 1.5, 1.5);
    // Exactly equal, not just near: both spellings have to yield the same number. A comma read as
    // the end of the number would shift the word by the lost fraction.
    EXPECT_DOUBLE_EQ(lefts[0], lefts[1]);
}

// Three pages follow from the sizes: 277 mm between the margins are about 1047 px. Less 20 px each
// for header and footer, 50 rows of 20 px fit, so 120 rows fill two pages and leave 20 rows for
// the third.
TEST_F(ReportTest, RepeatsHeadersAndCountsPagesOverALongList)
{
    std::vector<QVariantList> rows;
    for (int i = 1; i <= 120; ++i)
        rows.push_back({QStringLiteral("Zahler %1").arg(i)});
    Rows({{QStringLiteral("Name"), FieldKind::String, 40}}, rows);
    Load(Template(Band(QStringLiteral("TfrxPageFooter"), Memo(QStringLiteral("F"), QStringLiteral("Seite [Page#] von [TotalPages#]"))) +
                  Band(QStringLiteral("TfrxHeader"), Memo(QStringLiteral("H"), QStringLiteral("Empfaengerspalte")),
                       QStringLiteral("ReprintOnNewPage=\"True\"")) +
                  Band(QStringLiteral("TfrxMasterData"), Memo(QStringLiteral("N"), QStringLiteral("[d.\"Name\"]")),
                       QStringLiteral("DataSetName=\"d\""))));
    int pages = 0;
    // A form feed after the last page would leave an empty part behind it, which is skipped to
    // keep one part per page.
    const QStringList printed = Printed(&pages).split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    ASSERT_EQ(pages, 3);
    ASSERT_EQ(printed.size(), 3);
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        EXPECT_TRUE(printed[page].contains(QStringLiteral("Empfaengerspalte")));
        // Page 1 already prints the total of 3, which is known only when the list has been laid
        // out to its end; the renderer therefore goes over the report twice.
        EXPECT_TRUE(printed[page].contains(QStringLiteral("Seite %1 von 3").arg(page + 1)));
    }
    // The line break keeps "Zahler 10" or "Zahler 100" from passing for the first row.
    EXPECT_TRUE(printed[0].contains(QStringLiteral("Zahler 1\n")));
    EXPECT_TRUE(printed[2].contains(QStringLiteral("Zahler 120")));
    EXPECT_EQ(m_data.RecNo(), 1) << "printing must not move the cursor";
}

// Three short rows would fit on one page. Exactly 3 pages also means that the first row does not
// leave an empty page before it.
TEST_F(ReportTest, StartsANewPageForEachRowWhenAsked)
{
    Rows({{QStringLiteral("Name"), FieldKind::String, 40}}, {{QStringLiteral("A")}, {QStringLiteral("B")}, {QStringLiteral("C")}});
    Load(Template(Band(QStringLiteral("TfrxMasterData"), Memo(QStringLiteral("N"), QStringLiteral("Formular [d.\"Name\"]")),
                       QStringLiteral("DataSetName=\"d\" StartNewPage=\"True\""))));
    int pages = 0;
    const QStringList printed = Printed(&pages).split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    EXPECT_EQ(pages, 3);
    ASSERT_EQ(printed.size(), 3);
    EXPECT_TRUE(printed[2].contains(QStringLiteral("Formular C")));
}

// One band run over two rows with opposite flags shows that expressions are computed anew per row,
// and a footer shows the totals over the band they name. Angle brackets inside square brackets
// mark a field; outside they are plain text.
TEST_F(ReportTest, ExpandsExpressionsPerRow)
{
    // The time is midnight, and the field printed without a format is expected as the date alone,
    // just like the formatted one.
    const QDateTime march5(QDate(2026, 3, 5), QTime(0, 0));
    Rows({{QStringLiteral("Flag"), FieldKind::Boolean, 0},
          {QStringLiteral("Text"), FieldKind::String, 40},
          {QStringLiteral("Betrag"), FieldKind::Float, 0},
          {QStringLiteral("Datum"), FieldKind::DateTime, 0}},
         {{true, QStringLiteral("Verborgen"), 1234.5, march5}, {false, QStringLiteral("Sichtbar"), 0.5, march5}});
    Load(Template(
        Band(QStringLiteral("TfrxMasterData"),
             Memo(QStringLiteral("I"), QStringLiteral("<[IIF(<d.\"Flag\">, '', <d.\"Text\">)]>")) +
                 QStringLiteral("<TfrxMemoView Name=\"D\" Left=\"300\" Top=\"0\" Width=\"300\" Height=\"18\" "
                                "Text=\"[FormatDateTime('dd.mm.yyyy', &lt;d.&quot;Datum&quot;&gt;)]|[d.&quot;Datum&quot;]|"
                                "[IIF(&lt;d.&quot;Text&quot;&gt; = 'Sichtbar', 'gleich', 'anders')]\"/>"),
             QStringLiteral("DataSetName=\"d\""), QStringLiteral("MasterData1")) +
        Band(QStringLiteral("TfrxFooter"),
             Memo(QStringLiteral("S"), QStringLiteral("Summe [SUM(<d.\"Betrag\">, MasterData1)] Anzahl"),
                  QStringLiteral("DisplayFormat.Kind=\"fkNumeric\" DisplayFormat.FormatStr=\"%2.2n\"")) +
                 QStringLiteral("<TfrxMemoView Name=\"C\" Left=\"300\" Top=\"0\" Width=\"200\" Height=\"18\" "
                                "Text=\"[COUNT(MasterData1)] Zeilen\"/>"))));
    const QString printed = Printed();
    // In the first row the flag is true, so IIF gives the empty string and only the literal
    // brackets around the expression are left.
    EXPECT_TRUE(printed.contains(QStringLiteral("<>"))) << printed.toStdString();
    EXPECT_FALSE(printed.contains(QStringLiteral("Verborgen")));
    EXPECT_TRUE(printed.contains(QStringLiteral("<Sichtbar>")));
    EXPECT_TRUE(printed.contains(QStringLiteral("05.03.2026|05.03.2026|anders")));
    EXPECT_TRUE(printed.contains(QStringLiteral("05.03.2026|05.03.2026|gleich")));
    // 1234.5 + 0.5 = 1235, printed by %2.2n with two decimals and German separators.
    EXPECT_TRUE(printed.contains(QStringLiteral("Summe 1.235,00 Anzahl")));
    EXPECT_TRUE(printed.contains(QStringLiteral("2 Zeilen")));
}

// Covers an unknown field, an unknown function and a data set that was not bound. Each one yields
// nothing while the text around it stays: A, B-, Meier, two bare hyphens and C make AB-Meier--C.
TEST_F(ReportTest, PrintsWhatCannotBeComputedAsEmptyText)
{
    Rows({{QStringLiteral("Name"), FieldKind::String, 40}}, {{QStringLiteral("Meier")}});
    Load(Template(Band(QStringLiteral("TfrxReportTitle"),
                       Memo(QStringLiteral("M"), QStringLiteral("A[d.\"Fehlt\"]B-[d.\"Name\"]-[Unbekannt(1)]-[x.\"Name\"]C")))));
    EXPECT_TRUE(Printed().contains(QStringLiteral("AB-Meier--C")));
}

/// Dark pixels inside the rectangle (in pixels at 96 dpi of the page) of the page's picture.
int DarkPixels(const QString& pdfPath, const QRect& area)
{
    // pdftoppm appends .png to the output root it is given, and with -singlefile no page number,
    // so the picture's name is known beforehand. At 96 dpi one picture pixel is one template
    // pixel, so areas can be given in template coordinates.
    const QString png = pdfPath + QStringLiteral(".png");
    QProcess::execute(QStringLiteral("pdftoppm"),
                      {QStringLiteral("-r"), QStringLiteral("96"), QStringLiteral("-png"), QStringLiteral("-singlefile"),
                       pdfPath, pdfPath});
    const QImage image(png);
    // A picture that was not written, for instance because pdftoppm is not installed, shows up
    // here.
    EXPECT_FALSE(image.isNull());
    int dark = 0;
    // Both bounds belong to the area: QRect's bottom and right are the last row and column inside
    // it, so 104 with height 32 runs to 135. The area must lie within the page.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            dark += qGray(image.pixel(x, y)) < 128;
    return dark;
}

TEST_F(ReportTest, DrawsACheckMarkOnlyWhenChecked)
{
    // Margins 0; the box at 100,100 with 40 pixels side; its inside without the frame.
    const QRect inside(104, 104, 32, 32);
    for (bool checked : {false, true}) {
        SCOPED_TRACE(checked);
        Load(Template(Band(QStringLiteral("TfrxReportTitle"),
                           QStringLiteral("<TfrxCheckBoxView Name=\"MultiMandate\" Left=\"100\" Top=\"100\" Width=\"40\" "
                                          "Height=\"40\" Frame.Typ=\"15\" Frame.Width=\"2\" CheckStyle=\"csCross\"/>"),
                           QStringLiteral("Height=\"200\"")),
                      QStringLiteral("LeftMargin=\"0\" TopMargin=\"0\"")));
        // Looked up after each load, since the template was read anew, and in lower case to show
        // that the case of the name does not matter.
        ReportObject* box = m_report.FindObject(0, QStringLiteral("multimandate"));
        ASSERT_NE(box, nullptr);
        box->SetChecked(checked);
        Printed();
        // More than 20 dark pixels count as a mark, so a few from the frame's edge would not pass
        // for one. The comparison with checked tests both directions in one line.
        EXPECT_EQ(DarkPixels(m_lastPdf, inside) > 20, checked);
        // A strip 4 pixels wide, columns 98 to 101, around the box's left edge at 100.
        EXPECT_GT(DarkPixels(m_lastPdf, QRect(98, 98, 4, 44)), 0) << "the frame shows either way";
    }
}

// Five lines in a memo 18 px high force it to grow. The other memos stand below it, beside it and
// diagonally below it, and a second band follows to show that the growth is passed on.
TEST_F(ReportTest, AStretchingMemoGrowsAndMovesWhatStandsBelowItInItsBand)
{
    // The breaks are character references because an XML parser turns plain line breaks in an
    // attribute into blanks.
    const QString lines = QStringLiteral("Erste&#13;&#10;Zweite&#13;&#10;Dritte&#13;&#10;Vierte&#13;&#10;Letzte");
    Load(Template(Band(QStringLiteral("TfrxReportTitle"),
                       QStringLiteral("<TfrxMemoView Name=\"Text\" Left=\"0\" Top=\"0\" Width=\"200\" Height=\"18\" "
                                      "StretchMode=\"smActualHeight\" Text=\"%1\"/>"
                                      "<TfrxMemoView Name=\"Unten\" Left=\"0\" Top=\"24\" Width=\"200\" Height=\"18\" "
                                      "Text=\"Unterschrift\"/>"
                                      "<TfrxMemoView Name=\"Beschriftung\" Left=\"300\" Top=\"24\" Width=\"200\" Height=\"18\" "
                                      "Text=\"Datumszeile\"/>"
                                      "<TfrxMemoView Name=\"Daneben\" Left=\"300\" Top=\"0\" Width=\"200\" Height=\"18\" "
                                      "Text=\"Seitlich\"/>")
                           .arg(lines),
                       QStringLiteral("Height=\"44\"")) +
                  Band(QStringLiteral("TfrxReportSummary"), Memo(QStringLiteral("Folge"), QStringLiteral("Folgeband")))));
    Printed();
    const QRectF last = PdfWordBox(m_lastPdf, QStringLiteral("Letzte"));
    const QRectF below = PdfWordBox(m_lastPdf, QStringLiteral("Unterschrift"));
    const QRectF aside = PdfWordBox(m_lastPdf, QStringLiteral("Seitlich"));
    const QRectF next = PdfWordBox(m_lastPdf, QStringLiteral("Folgeband"));
    // A word that was not found gives an empty box, with which the comparisons below would mean
    // nothing.
    ASSERT_FALSE(last.isNull());
    EXPECT_GT(below.top(), last.bottom()) << "moved below the grown text";
    // Designed distance: top 24 less the bottom edge at 18 is 6 px, or 4.5 pt.
    EXPECT_NEAR(below.top() - last.bottom(), 6 * 0.75, 3) << "keeping the designed distance";
    // The top margin of 10 mm is 28.35 pt; with one pixel more the word is expected near 29.1 pt.
    EXPECT_NEAR(aside.top(), 10 / 25.4 * 72 + 1 * 0.75, 3) << "beside the text: stays";
    // This memo starts at 300, to the right of the growing one, which ends at 200. It moves all
    // the same, because it shares the line at 24 with the signature.
    EXPECT_NEAR(PdfWordBox(m_lastPdf, QStringLiteral("Datumszeile")).top(), below.top(), 0.5) << "the row stays together";
    EXPECT_GT(next.top(), below.bottom()) << "the band grew by as much";
    EXPECT_TRUE(m_overflows.empty());
}

// A text counts as overflowing when it needs more width or height than its frame after wrapping.
// Stretching memos grow and hidden ones are not drawn, so neither is noted.
TEST_F(ReportTest, NotesEveryTextThatNeedsMoreRoomThanItsFrame)
{
    struct Case
    {
        const char* Name;
        QString Attributes, Text;
        bool Overflows;
    };
    const QString threeLines = QStringLiteral("eins&#13;&#10;zwei&#13;&#10;drei");
    // The same IBAN in a width of 60 gives three results: broken into lines it is too tall for 18
    // px, fits into 80 px, and without wrapping it is too wide whatever the height.
    const Case cases[] = {
        {"fits", QStringLiteral("Width=\"200\" Height=\"18\""), QStringLiteral("Kurz"), false},
        {"one line too wide", QStringLiteral("Width=\"60\" Height=\"18\" WordWrap=\"False\""),
         QStringLiteral("Kontoinhaberin Musterfrau"), true},
        {"wrapped below the frame", QStringLiteral("Width=\"60\" Height=\"18\""),
         QStringLiteral("Kontoinhaberin Musterfrau"), true},
        {"lines below the frame", QStringLiteral("Width=\"200\" Height=\"30\""), threeLines, true},
        {"a word wider than a wrapping memo, broken below the frame", QStringLiteral("Width=\"60\" Height=\"18\""),
         QStringLiteral("DE89370400440532013000"), true},
        {"a word wider than a wrapping memo, broken within", QStringLiteral("Width=\"60\" Height=\"80\""),
         QStringLiteral("DE89370400440532013000"), false},
        {"a word wider than a memo that does not wrap", QStringLiteral("Width=\"60\" Height=\"80\" WordWrap=\"False\""),
         QStringLiteral("DE89370400440532013000"), true},
        {"stretching grows instead", QStringLiteral("Width=\"200\" Height=\"18\" StretchMode=\"smActualHeight\""),
         threeLines, false},
        {"hidden", QStringLiteral("Width=\"60\" Height=\"18\" Visible=\"False\""),
         QStringLiteral("Kontoinhaberin Musterfrau"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Load(Template(Band(QStringLiteral("TfrxReportTitle"),
                           QStringLiteral("<TfrxMemoView Name=\"Feld\" Left=\"0\" Top=\"0\" %1 Text=\"%2\"/>")
                               .arg(c.Attributes, c.Text),
                           QStringLiteral("Height=\"100\""))));
        // Made anew for each case, so the notes counted below come from this rendering alone.
        const ReportLog log;
        Printed();
        // m_overflows is kept from case to case, so a 0 after a 1 also shows that a rendering
        // starts the list afresh. The ASSERT guards the access to the first entry below.
        ASSERT_EQ(m_overflows.size(), c.Overflows ? 1u : 0u);
        if (!c.Overflows)
            continue;
        EXPECT_EQ(m_overflows[0].Object, "Feld");
        EXPECT_EQ(m_overflows[0].Template, m_report.FileName());
        const QString text = m_overflows[0].Text;
        // Only the first four characters are compared: the case's text still has its line breaks
        // as character references, while the noted text has been through the XML parser.
        EXPECT_TRUE(text.startsWith(c.Text.left(4))) << text.toStdString();
        ASSERT_EQ(log.Lines().size(), 1) << "once over both passes";
        for (const QString& part : {m_report.FileName(), QStringLiteral("Feld"), text.left(4)})
            EXPECT_TRUE(log.Lines()[0].contains(part)) << log.Lines()[0].toStdString();
    }
}

// Sets a word with no place to break beside a text of two words in the same width; only the first
// may be split inside a word.
TEST_F(ReportTest, AWrappingMemoBreaksAWordWiderThanItsLineAndPrintsItWhole)
{
    // A name of wide capitals and an IBAN have no blank to break at; words that fit still
    // break only between words.
    const QString wide = QStringLiteral("MW").repeated(14).left(27);
    Load(Template(Band(QStringLiteral("TfrxReportTitle"),
                       QStringLiteral("<TfrxMemoView Name=\"Feld\" StretchMode=\"smActualHeight\" Left=\"0\" Top=\"0\" "
                                      "Width=\"120\" Height=\"18\" Font.Height=\"-12\" Text=\"%1\"/>"
                                      "<TfrxMemoView Name=\"Zeilen\" StretchMode=\"smActualHeight\" Left=\"0\" Top=\"40\" "
                                      "Width=\"120\" Height=\"18\" Font.Height=\"-12\" Text=\"Kontoinhaberin Musterfrau\"/>")
                           .arg(wide),
                       QStringLiteral("Height=\"20\""))));
    const QString text = Printed();
    // Both memos stretch, so the added lines must not be noted as overflow.
    EXPECT_TRUE(m_overflows.empty());
    // Removing all white space joins the pieces again. The full name must then be there, which
    // shows that no letter was lost at a break, while the untouched text must not contain it.
    QString squeezed = text;
    squeezed.remove(QRegularExpression(QStringLiteral("\\s+")));
    EXPECT_TRUE(squeezed.contains(wide)) << text.toStdString();
    EXPECT_FALSE(text.contains(wide)) << "on more than one line";
    // A box for the whole word means it was not split; an empty box would be returned for a word
    // cut in two.
    EXPECT_NE(PdfWordBox(m_lastPdf, QStringLiteral("Kontoinhaberin")), QRectF());
    EXPECT_NE(PdfWordBox(m_lastPdf, QStringLiteral("Musterfrau")), QRectF()) << "broken between its words";
}

// Changes a loaded report between two printings, without loading it again.
TEST_F(ReportTest, LeavesOutInvisibleObjectsAndMovesWithTheMargins)
{
    Load(Template(Band(QStringLiteral("TfrxReportTitle"),
                       Memo(QStringLiteral("Sichtbar"), QStringLiteral("Auftraggeber")) +
                           QStringLiteral("<TfrxMemoView Name=\"DateField\" Left=\"0\" Top=\"20\" Width=\"200\" "
                                          "Height=\"18\" Text=\"Datumsfeld\"/>"),
                       QStringLiteral("Height=\"40\"")),
                  QStringLiteral("LeftMargin=\"10\"")));
    Printed();
    const double before = PdfWordLeft(m_lastPdf, QStringLiteral("Auftraggeber"));
    // Without a page number the object is found by its name alone.
    m_report.FindObject(QStringLiteral("DateField"))->SetVisible(false);
    m_report.SetMargins(0, 20, 0);
    const QString printed = Printed();
    EXPECT_FALSE(printed.contains(QStringLiteral("Datumsfeld")));
    // The left margin goes from 10 to 20 mm, so the text has to move right by 10 mm, or 28.35 pt.
    EXPECT_NEAR(PdfWordLeft(m_lastPdf, QStringLiteral("Auftraggeber")) - before, 10 / 25.4 * 72, 0.5);
    EXPECT_EQ(m_report.FindObject(QStringLiteral("NichtDa")), nullptr);
    // The report has one page, so page 3 does not exist; the answer is a null pointer, as for an
    // unknown name.
    EXPECT_EQ(m_report.FindObject(3, QStringLiteral("DateField")), nullptr);
}

// Mixes a script, variables, a data page, a bar code and unknown attributes into a template. The
// load has to succeed and the memo has to print; the unknown object leaves out its text as well.
// The page gives no paper size, so it also has to do without one.
TEST_F(ReportTest, IgnoresWhatIsNotInTheSubset)
{
    Load(QStringLiteral("<?xml version=\"1.0\"?><TfrxReport ScriptLanguage=\"PascalScript\" "
                        "ScriptText.Text=\"begin ShowMessage('x') end.\">"
                        "<Datasets><item DataSetName=\"d\"/></Datasets><Variables/>"
                        "<TfrxDataPage Name=\"Data\"/>"
                        "<TfrxReportPage Name=\"Page1\" Unbekannt=\"1\">"
                        "<TfrxReportTitle Name=\"T\" Height=\"60\" Seltsam=\"ja\">"
                        "<TfrxBarCodeView Name=\"B\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"20\" Text=\"Strichcode\"/>"
                        "<TfrxMemoView Name=\"M\" Left=\"0\" Top=\"30\" Width=\"300\" Height=\"18\" Text=\"Bleibt stehen\" Neu=\"1\"/>"
                        "</TfrxReportTitle></TfrxReportPage></TfrxReport>"));
    const QString printed = Printed();
    EXPECT_TRUE(printed.contains(QStringLiteral("Bleibt stehen")));
    EXPECT_FALSE(printed.contains(QStringLiteral("Strichcode")));
}

// A refused file must leave the report empty, not with the pages of the template loaded before it.
TEST_F(ReportTest, RefusesFilesThatAreNoTemplate)
{
    const QString secret = Write(QStringLiteral("secret.txt"), QStringLiteral("GEHEIMNIS"));
    struct Case
    {
        const char* Name;
        QString Content;
    };
    // Malformed means a page element that is never closed. The external entity names a file that
    // does exist, so its refusal does not come from a missing file. In the last case a data page
    // alone does not count as a page.
    const Case cases[] = {
        {"malformed", QStringLiteral("<TfrxReport><TfrxReportPage></TfrxReport>")},
        {"external entity",
         QStringLiteral("<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file://%1\">]>"
                        "<TfrxReport><TfrxReportPage><TfrxReportTitle Height=\"20\">"
                        "<TfrxMemoView Text=\"&x;\" Width=\"100\" Height=\"20\"/></TfrxReportTitle></TfrxReportPage></TfrxReport>")
             .arg(secret)},
        {"other root", QStringLiteral("<Report><TfrxReportPage/></Report>")},
        {"no page", QStringLiteral("<TfrxReport><TfrxDataPage/></TfrxReport>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Loads a good template first, so that the empty name and the page count of 0 below are
        // the work of the failed load and not the initial state. A page without bands is enough to
        // be accepted.
        ASSERT_TRUE(m_report.LoadFromFile(Write(QStringLiteral("ok.fr3"), Template({}))));
        EXPECT_FALSE(m_report.LoadFromFile(Write(QStringLiteral("bad.fr3"), c.Content)));
        EXPECT_EQ(m_report.FileName(), QString());
        EXPECT_EQ(m_report.PageCount(), 0);
    }
    // A path that does not exist is reported by the return value in the same way as bad content.
    EXPECT_FALSE(m_report.LoadFromFile(m_dir.filePath(QStringLiteral("fehlt.fr3"))));
    EXPECT_EQ(m_report.FileName(), QString());
}

} // namespace
