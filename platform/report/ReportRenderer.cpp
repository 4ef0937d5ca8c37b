/*
 * Lays a report out page by page and paints it through QPainter. Each report page hands its bands
 * in order to Place, which expands their texts, measures them, starts a new page where they do not
 * fit, and moves a vertical cursor down. Pass is also the value source of the expressions, so its
 * page number, current row and row band must be right before a text is expanded. Render runs two
 * passes: the first has no painter and finds the page total, the second draws with that total.
 * Both share one Notes object, so a problem met twice is reported once.
 */
#include "platform/report/ReportRenderer.h"

#include "platform/db/DataSet.h"
#include "platform/report/Report.h"
#include "platform/rtl/FormatSettings.h"

#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QLoggingCategory>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <numeric>

Q_LOGGING_CATEGORY(lcReportRender, "velmo.report")

namespace {

// Objects are placed in pixels of 96 per inch while paper and margins are in millimetres; 297 mm
// comes to about 1122.5 pixels.
constexpr double kPixelsPerMm = 96.0 / 25.4;
// The space between a memo's frame and its text.
constexpr double kGapX = 2;
constexpr double kGapY = 1;

bool IsColor(TReportColor color)
{
    // A value above 0xFFFFFF stands for "no colour"; fills, frames and shape outlines are then
    // left out.
    return color <= 0xFFFFFF;
}

QColor ToQColor(TReportColor color)
{
    // Red sits in the lowest byte: 0x0000FF is red and 0xFF0000 is blue, the reverse of the usual
    // RGB notation.
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

QFont ToQFont(const TReportFont& font)
{
    // The size is set in pixels, not points, so lay-out does not depend on the device and the
    // painter's scaling enlarges the text with everything else. Qt wants a pixel size above zero,
    // hence the lower limit of 1. Style is a bit set: 3 gives bold italic.
    QFont result(font.Name);
    result.setPixelSize(std::max(1, qRound(font.Height)));
    result.setBold(font.Style & 1);
    result.setItalic(font.Style & 2);
    result.setUnderline(font.Style & 4);
    result.setStrikeOut(font.Style & 8);
    return result;
}

/// Measuring is most of a long list's lay-out: one font's metrics serve all its memos.
const QFontMetricsF& Metrics(const TReportFont& font)
{
    static QHash<QString, QFontMetricsF> cache;
    // The colour is left out of the key because it does not change any measurement.
    const QString key = font.Name + QLatin1Char('|') + QString::number(font.Height) + QLatin1Char('|') +
                        QString::number(font.Style);
    auto found = cache.find(key);
    if (found == cache.end())
        found = cache.insert(key, QFontMetricsF(ToQFont(font)));
    // The reference points into the cache, where inserting another font may move the entries; use
    // it before asking for the metrics of a different font.
    return *found;
}

/// The width a memo's text lines have between its gaps.
double LineWidth(const ReportObject& memo)
{
    // A memo 100 wide leaves 96 for its lines. The minimum of 1 keeps the width positive for memos
    // narrower than the two gaps.
    return std::max(1.0, memo.Width - 2 * kGapX);
}

/// A word longer than the line (a name or an IBAN of wide capitals) is broken where the
/// line ends, as the report designer does, rather than cut off at the frame.
bool HasWordWiderThanLine(const ReportObject& memo, const QString& text)
{
    const QFontMetricsF& metrics = Metrics(memo.Font);
    const double width = LineWidth(memo);
    // When the whole text fits on one line, each of its words does too, which spares most short
    // texts the split.
    if (metrics.horizontalAdvance(text) <= width)
        return false;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList words = text.split(blanks, Qt::SkipEmptyParts);
    return std::any_of(words.cbegin(), words.cend(),
                       [&](const QString& word) { return metrics.horizontalAdvance(word) > width; });
}

int TextFlags(const ReportObject& memo, const QString& text)
{
    // Measuring and drawing both take their flags from here, so lines break at the same places in
    // both. TextWrapAnywhere allows a break inside any word, so it is added just for texts that
    // have a word too wide for the line. Without WordWrap a text breaks at its own line ends
    // alone.
    int flags = 0;
    if (memo.WordWrap)
        flags = Qt::TextWordWrap | (HasWordWiderThanLine(memo, text) ? Qt::TextWrapAnywhere : 0);
    switch (memo.HAlign) {
    case TReportHAlign::haLeft: flags |= Qt::AlignLeft; break;
    case TReportHAlign::haCenter: flags |= Qt::AlignHCenter; break;
    case TReportHAlign::haRight: flags |= Qt::AlignRight; break;
    case TReportHAlign::haBlock: flags |= Qt::AlignJustify; break;
    }
    switch (memo.VAlign) {
    case TReportVAlign::vaTop: flags |= Qt::AlignTop; break;
    case TReportVAlign::vaCenter: flags |= Qt::AlignVCenter; break;
    case TReportVAlign::vaBottom: flags |= Qt::AlignBottom; break;
    }
    return flags;
}

/// The room the memo's text takes, its gaps included; trailing empty lines do not count and
/// an empty text takes none. Wider than the memo when a line or word does not fit across.
QSizeF TextSize(const ReportObject& memo, const QString& text)
{
    QString shown = text;
    while (!shown.isEmpty() && shown.back().isSpace())
        shown.chop(1);
    // The default QSizeF is -1 by -1, so an empty text exceeds no frame.
    if (shown.isEmpty())
        return {};
    // The room is practically endless downwards, so the result tells the full height of the
    // wrapped text. Just the size is used; where the vertical alignment puts the text in that room
    // does not matter.
    const QRectF room(0, 0, LineWidth(memo), 1e7);
    const QRectF needed = Metrics(memo.Font).boundingRect(room, TextFlags(memo, shown) & ~Qt::AlignJustify, shown);
    return {needed.width() + 2 * kGapX, needed.height() + 2 * kGapY};
}

QPageLayout PageLayout(const ReportPage& page)
{
    // QPageSize is given the upright size and the orientation turns it: paper 297 wide and 210
    // high becomes 210 by 297 in landscape.
    const QSizeF portrait(std::min(page.PaperWidth, page.PaperHeight), std::max(page.PaperWidth, page.PaperHeight));
    QPageLayout layout(QPageSize(portrait, QPageSize::Millimeter),
                       page.PaperWidth > page.PaperHeight ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0));
    // The device's margins are zero and its origin is the paper's corner; DrawBand adds the report
    // page's own margins.
    layout.setMode(QPageLayout::FullPageMode);
    return layout;
}

/// Messages noted once per report, over both passes.
class Notes
{
public:
    void Note(const QString& message)
    {
        if (!m_noted.contains(message)) {
            m_noted.insert(message);
            qCDebug(lcReportRender) << "Report" << m_fileName << message;
        }
    }
    void NoteOverflow(const QString& object, const QString& text)
    {
        // The text is part of the message, so a memo that overflows with the same text on several
        // pages is listed once, but with two different texts twice.
        const QString message = QStringLiteral("text of \"%1\" needs more room than its frame: %2").arg(object, text);
        // This test has to come before Note, which enters the message into m_noted; after it, no
        // overflow would be listed.
        if (!m_noted.contains(message))
            m_overflows.push_back({m_fileName, object, text});
        Note(message);
    }
    const std::vector<ReportOverflow>& Overflows() const { return m_overflows; }
    explicit Notes(const QString& fileName) : m_fileName(fileName) {}

private:
    QString m_fileName;
    QSet<QString> m_noted;
    std::vector<ReportOverflow> m_overflows;
};

/// Where a band's objects stand once its texts are known, relative to the band.
struct BandLayout
{
    // One rectangle per object of the band, hidden ones included, under the same index as in
    // band.Objects.
    std::vector<QRectF> Rects;
    double Height = 0;
};

/// One lay-out of the whole report; draws when it has a painter.
class Pass final : public IReportValues
{
public:
    // Device and painter belong together: both are given for a drawing pass and neither for a
    // counting one.
    Pass(const Report& report, Notes& notes, int totalPages, QPagedPaintDevice* device = nullptr,
         QPainter* painter = nullptr)
        : m_report(report), m_notes(notes), m_totalPages(totalPages), m_device(device), m_painter(painter)
    {
    }

    // The result is the number of the last page started. The page number is not reset here, so
    // each run needs a new Pass.
    int Run()
    {
        for (const ReportPage& page : m_report.Pages())
            RunPage(page);
        return m_pageNo;
    }

    std::optional<QVariant> FieldValue(const QString& dataSet, const QString& field) const override
    {
        const DataSet* data = m_report.BoundDataSet(dataSet);
        // FieldIndex answers -1 for a null or closed data set as well, so data can be used after
        // the test.
        const int index = FieldIndex(data, field);
        if (index < 0)
            return std::nullopt;
        // While a master row is placed, its own data set is read at that row without moving the
        // data set's cursor. Other data sets, and this one in headers and footers, are read at
        // their current row; with no current row the value is NULL.
        const bool inBand = m_rowBand && m_rowBand->DataSetName.compare(dataSet, Qt::CaseInsensitive) == 0;
        const int row = inBand ? m_row : data->CurrentRow();
        return row < 0 ? QVariant() : data->RowValue(row, index);
    }

    std::optional<QVariant> Variable(const QString& name) const override
    {
        if (name == QLatin1String("Page#"))
            return m_pageNo;
        if (name == QLatin1String("TotalPages#"))
            return m_totalPages;
        if (name == QLatin1String("Line#"))
            return m_row + 1;
        if (name == QLatin1String("Date"))
            return Date().ToDate();
        if (name == QLatin1String("Time"))
            return TimeToStr(Time());
        return std::nullopt;
    }

    std::optional<double> Sum(const QString& dataSet, const QString& field, const QString& band) const override
    {
        const DataSet* data = m_report.BoundDataSet(dataSet);
        const int index = FieldIndex(data, field);
        // The band just has to exist; the rows added up are those of the data set. They are read
        // again at each evaluation, and a NULL counts as 0.
        if (index < 0 || !m_report.FindBand(band))
            return std::nullopt;
        double sum = 0;
        for (int row = 0; row < data->RowCount(); ++row)
            sum += data->RowValue(row, index).toDouble();
        return sum;
    }

    std::optional<int> Count(const QString& band) const override
    {
        const ReportBand* found = m_report.FindBand(band);
        return found ? std::optional<int>(Rows(*found)) : std::nullopt;
    }

private:
    int FieldIndex(const DataSet* data, const QString& field) const
    {
        if (!data || !data->Active())
            return -1;
        // The key joins the data set's address and the lower-case field name, so equal field names
        // of two data sets stay apart. Unknown fields are remembered too, as -1, and the fields of
        // a data set must not change during a pass.
        const QString key = QString::number(quintptr(data)) + QLatin1Char('.') + field.toLower();
        const auto cached = m_fieldIndex.constFind(key);
        if (cached != m_fieldIndex.cend())
            return *cached;
        int index = -1;
        // The search does not stop at a match, so among fields of the same name the last one
        // counts.
        for (int i = 0; i < data->FieldCount(); ++i)
            if (data->Fields(i).FieldName().compare(field, Qt::CaseInsensitive) == 0)
                index = i;
        m_fieldIndex.insert(key, index);
        return index;
    }

    int Rows(const ReportBand& band) const
    {
        // A band without a data set prints a fixed number of rows. One whose data set is not
        // bound, or is closed, prints none.
        if (band.DataSetName.isEmpty())
            return band.RowCount;
        const DataSet* data = m_report.BoundDataSet(band.DataSetName);
        if (!data) {
            m_notes.Note(QStringLiteral("has no data set \"%1\" bound").arg(band.DataSetName));
            return 0;
        }
        return data->Active() ? data->RowCount() : 0;
    }

    // ---- bands and pages

    static bool IsFrameBand(TReportBandKind kind)
    {
        // These bands are placed by their kind at set moments, not by their position in the list,
        // so Attached looks past them.
        return kind == TReportBandKind::ReportTitle || kind == TReportBandKind::PageHeader ||
               kind == TReportBandKind::PageFooter || kind == TReportBandKind::ReportSummary;
    }

    /// The header or footer next to the master band at `index`, looking in `step`'s direction.
    const ReportBand* Attached(const std::vector<ReportBand>& bands, size_t index, int step, TReportBandKind kind) const
    {
        // The index is signed so that a step back from 0 gives -1 and ends the loop. With Header,
        // PageHeader, MasterData, the search from 2 passes the page header and finds the header at
        // 0; another master band in between would end it with nothing.
        for (qsizetype i = qsizetype(index) + step; i >= 0 && i < qsizetype(bands.size()); i += step) {
            if (bands[size_t(i)].Kind == kind)
                return &bands[size_t(i)];
            if (!IsFrameBand(bands[size_t(i)].Kind))
                return nullptr;
        }
        return nullptr;
    }

    bool IsAttached(const std::vector<ReportBand>& bands, const ReportBand& band) const
    {
        // Bands are compared by address, so `band` must be an element of `bands` and not a copy.
        for (size_t i = 0; i < bands.size(); ++i)
            if (bands[i].Kind == TReportBandKind::MasterData &&
                (Attached(bands, i, -1, TReportBandKind::Header) == &band ||
                 Attached(bands, i, 1, TReportBandKind::Footer) == &band))
                return true;
        return false;
    }

    void RunPage(const ReportPage& page)
    {
        // The page must be set first: StartPage and all height calculations read it.
        m_page = &page;
        StartPage(true);
        const std::vector<ReportBand>& bands = page.Bands;
        for (size_t i = 0; i < bands.size(); ++i) {
            const ReportBand& band = bands[i];
            switch (band.Kind) {
            case TReportBandKind::MasterData:
                RunMaster(band, Attached(bands, i, -1, TReportBandKind::Header),
                          Attached(bands, i, 1, TReportBandKind::Footer));
                break;
            case TReportBandKind::Header:
            case TReportBandKind::Footer:
                // An attached header or footer is printed by RunMaster together with its rows;
                // placing it here too would print it twice.
                if (!IsAttached(bands, band))
                    Place(band);
                break;
            default:
                break;
            }
        }
        // Summaries follow all other content, wherever they stand in the list, and come before the
        // page footers that EndPage prints.
        for (const ReportBand& band : bands)
            if (band.Kind == TReportBandKind::ReportSummary)
                Place(band);
        EndPage();
    }

    void RunMaster(const ReportBand& master, const ReportBand* header, const ReportBand* footer)
    {
        if (header)
            Place(*header);
        // Set after the header has been placed: if the header itself caused a page break,
        // StartPage would otherwise print it and Place would print it again.
        m_reprintHeader = header && header->ReprintOnNewPage ? header : nullptr;
        const int rows = Rows(master);
        for (int row = 0; row < rows; ++row) {
            // The first row stays on the page of its header; a break comes between rows, not
            // before them.
            if (master.StartNewPage && row > 0)
                NewPage();
            m_rowBand = &master;
            m_row = row;
            Place(master);
            m_rowBand = nullptr;
        }
        // The footer sees the last row's number: after 12 rows m_row is 11 and "Line#" gives 12.
        // With no rows it is -1, and header and footer are still printed.
        m_row = rows - 1;
        // Cleared before the footer, so a footer that moves to a new page does not bring the
        // column header along.
        m_reprintHeader = nullptr;
        if (footer)
            Place(*footer);
        m_row = -1;
    }

    double PrintableHeight() const
    {
        // A page of 297 mm with margins of 10 mm at top and bottom leaves 277 mm, about 1047
        // pixels.
        return (m_page->PaperHeight - m_page->TopMargin - m_page->BottomMargin) * kPixelsPerMm;
    }

    double FooterHeight() const
    {
        // The designed heights are added up, not those after stretching, so the room kept free is
        // the same whatever the footer's texts hold.
        double height = 0;
        for (const ReportBand& band : m_page->Bands)
            if (band.Kind == TReportBandKind::PageFooter)
                height += band.Height;
        return height;
    }

    void StartPage(bool firstOfPage)
    {
        // Counted before any band is placed, so the page headers already show the new number.
        ++m_pageNo;
        // QPainter::begin has opened the first page of the device, so newPage is called from the
        // second on.
        if (m_painter && m_pageNo > 1) {
            // A printer keeps its layout while it prints; only a report page of other paper asks for one.
            if (const QPageLayout layout = PageLayout(*m_page); !m_device->pageLayout().isEquivalentTo(layout))
                m_device->setPageLayout(layout);
            m_device->newPage();
        }
        m_y = 0;
        // A page break can happen in the middle of placing a master row. The row band is put aside
        // so that the page's own bands read their data sets at the current row, and is restored
        // for the row still to come.
        const ReportBand* savedRowBand = std::exchange(m_rowBand, nullptr);
        // PlaceHere is used because Place could ask for a new page and so come back here.
        for (const ReportBand& band : m_page->Bands)
            if ((firstOfPage && band.Kind == TReportBandKind::ReportTitle) || band.Kind == TReportBandKind::PageHeader)
                PlaceHere(band);
        if (m_reprintHeader)
            PlaceHere(*m_reprintHeader);
        m_rowBand = savedRowBand;
        // Headers do not count as content. A band too tall for any page is therefore placed below
        // them instead of causing one new page after another.
        m_pageHasContent = false;
    }

    void EndPage()
    {
        const ReportBand* savedRowBand = std::exchange(m_rowBand, nullptr);
        // Footers stand at the foot of the page, however far the content reached. The page number
        // has not moved on yet, so they show the page being closed.
        m_y = PrintableHeight() - FooterHeight();
        for (const ReportBand& band : m_page->Bands)
            if (band.Kind == TReportBandKind::PageFooter)
                PlaceHere(band);
        m_rowBand = savedRowBand;
    }

    void NewPage()
    {
        EndPage();
        StartPage(false);
    }

    /// The band at the cursor, on a new page when it does not fit and the page holds more
    /// than its headers; a band taller than a page is cut off at the page's foot.
    void Place(const ReportBand& band)
    {
        // With 1000 printable pixels and a footer of 40, a band 60 high stays at 900, where it
        // ends at 960 exactly, and moves to a new page from 901.
        if (m_pageHasContent && m_y + Layout(band, Texts(band)).Height > PrintableHeight() - FooterHeight())
            NewPage();
        PlaceHere(band);
        m_pageHasContent = true;
    }

    void PlaceHere(const ReportBand& band)
    {
        // The texts are expanded here again and not taken over from Place, because a page break in
        // between changes "Page#" and with it perhaps the height.
        const std::vector<QString> texts = Texts(band);
        const BandLayout layout = Layout(band, texts);
        NoteOverflows(band, texts, layout);
        if (m_painter)
            DrawBand(band, texts, layout);
        // The cursor moves after drawing, since DrawBand reads m_y as the band's top.
        m_y += layout.Height;
    }

    std::vector<QString> Texts(const ReportBand& band) const
    {
        std::vector<QString> texts;
        texts.reserve(band.Objects.size());
        for (const ReportObject& object : band.Objects) {
            if (object.Kind != TReportObjectKind::Memo || !object.Visible) {
                // An empty entry keeps texts and objects under the same index. Hidden memos are
                // not evaluated, so they cannot report a failure.
                texts.emplace_back();
                continue;
            }
            bool failed = false;
            texts.push_back(object.Text.Expand(*this, object.DisplayFormat, failed));
            if (failed)
                m_notes.Note(QStringLiteral("cannot compute a value of \"%1\"").arg(object.Name));
        }
        return texts;
    }

    static bool Stretches(const ReportObject& object)
    {
        return object.Visible && object.Kind == TReportObjectKind::Memo &&
               object.StretchMode == TReportStretchMode::smActualHeight;
    }

    /// A memo that stretches is as high as its text; in a band of fixed height it only grows.
    /// What stands below a growing memo (its top at or under the memo's designed foot, so a
    /// row of label and value stays together) moves down by as much, and so does the foot of
    /// a band of fixed height. A stretched band is as high
    /// as its visible objects reach; a memo of maximal height reaches down to the band's foot.
    static BandLayout Layout(const ReportBand& band, const std::vector<QString>& texts)
    {
        const size_t count = band.Objects.size();
        BandLayout layout;
        layout.Rects.resize(count);
        std::vector<double> growth(count, 0);
        for (size_t i = 0; i < count; ++i) {
            const ReportObject& object = band.Objects[i];
            double height = object.Height;
            if (Stretches(object)) {
                const double needed = TextSize(object, texts[i]).height();
                // A memo designed 20 high whose text needs 50 has a growth of 30. In a stretched
                // band a text that needs 12 shrinks the memo to 12, but the growth stays 0 and
                // nothing below moves up.
                height = band.Stretched ? needed : std::max(height, needed);
                growth[i] = std::max(0.0, height - object.Height);
            }
            layout.Rects[i] = QRectF(object.Left, object.Top, object.Width, height);
        }
        // Going from top to bottom makes pushed[j] final before a lower object reads it.
        std::vector<size_t> byTop(count);
        std::iota(byTop.begin(), byTop.end(), size_t(0));
        std::stable_sort(byTop.begin(), byTop.end(),
                         [&](size_t a, size_t b) { return band.Objects[a].Top < band.Objects[b].Top; });
        std::vector<double> pushed(count, 0);
        double footShift = 0;
        for (size_t i : byTop) {
            const ReportObject& object = band.Objects[i];
            for (size_t j : byTop) {
                // Objects with the same top do not push each other, and the sorted order lets the
                // search stop at the first of them.
                const ReportObject& above = band.Objects[j];
                if (above.Top >= object.Top)
                    break;
                // Half a pixel of overlap still counts as below. Pushes add up along a column but
                // not side by side: under a memo grown by 30 and then one grown by 10 an object
                // moves 40, under two neighbours with these growths 30. An object that moves
                // without growing needs no handling, as what stands under it also stands under the
                // memo that pushed it.
                if (growth[j] > 0 && above.Top + above.Height <= object.Top + 0.5)
                    pushed[i] = std::max(pushed[i], pushed[j] + growth[j]);
            }
            layout.Rects[i].translate(0, pushed[i]);
            footShift = std::max(footShift, pushed[i] + growth[i]);
        }
        layout.Height = band.Height + footShift;
        // The height is taken afresh from the objects and may end up below the designed one. Memos
        // of maximal height are left out because their own height follows from the band's. A band
        // without objects keeps its designed height.
        if (band.Stretched && count > 0) {
            layout.Height = 0;
            for (size_t i = 0; i < count; ++i)
                if (band.Objects[i].Visible && band.Objects[i].StretchMode != TReportStretchMode::smMaxHeight)
                    layout.Height = std::max(layout.Height, layout.Rects[i].bottom());
        }
        // This has to wait for the band's height: in a band 80 high a memo with its top at 5
        // becomes 75 high, though not lower than designed.
        for (size_t i = 0; i < count; ++i)
            if (band.Objects[i].Kind == TReportObjectKind::Memo &&
                band.Objects[i].StretchMode == TReportStretchMode::smMaxHeight)
                layout.Rects[i].setHeight(std::max(band.Objects[i].Height, layout.Height - layout.Rects[i].top()));
        return layout;
    }

    /// Every visible text that needs more room than its frame gives it.
    void NoteOverflows(const ReportBand& band, const std::vector<QString>& texts, const BandLayout& layout) const
    {
        // Below a tenth of a pixel the difference is rounding, not a cut letter.
        constexpr double kTolerance = 0.1;
        for (size_t i = 0; i < band.Objects.size(); ++i) {
            const ReportObject& object = band.Objects[i];
            if (!object.Visible || object.Kind != TReportObjectKind::Memo)
                continue;
            // TextSize includes the gaps, so it is compared with the whole frame, at its height
            // after stretching.
            const QSizeF needed = TextSize(object, texts[i]);
            if (needed.width() > layout.Rects[i].width() + kTolerance ||
                needed.height() > layout.Rects[i].height() + kTolerance)
                m_notes.NoteOverflow(object.Name, texts[i]);
        }
    }

    // ---- drawing

    void DrawBand(const ReportBand& band, const std::vector<QString>& texts, const BandLayout& layout)
    {
        // From here on drawing uses the lay-out's pixels; at 600 dpi each becomes 6.25 device
        // pixels.
        const double scaleX = m_device->logicalDpiX() / 96.0;
        const double scaleY = m_device->logicalDpiY() / 96.0;
        for (size_t i = 0; i < band.Objects.size(); ++i) {
            const ReportObject& object = band.Objects[i];
            if (!object.Visible)
                continue;
            m_painter->save();
            // Each object starts from a clean transform. Scaling comes before moving, so margins
            // and cursor are given in lay-out pixels; save and restore keep pens, brushes and
            // fonts from reaching the next object.
            m_painter->resetTransform();
            m_painter->scale(scaleX, scaleY);
            m_painter->translate(m_page->LeftMargin * kPixelsPerMm, m_page->TopMargin * kPixelsPerMm + m_y);
            DrawObject(object, layout.Rects[i], texts[i]);
            m_painter->restore();
        }
    }

    void DrawObject(const ReportObject& object, const QRectF& rect, const QString& text)
    {
        switch (object.Kind) {
        case TReportObjectKind::Memo:
            // Fill, text, frame: a later step paints over an earlier one, so the frame stays
            // visible on top.
            DrawFill(object, rect);
            m_painter->setFont(ToQFont(object.Font));
            m_painter->setPen(ToQColor(object.Font.Color));
            m_painter->drawText(rect.adjusted(kGapX, kGapY, -kGapX, -kGapY), TextFlags(object, text), text);
            DrawFrame(object, rect);
            break;
        case TReportObjectKind::Line:
            m_painter->setPen(QPen(ToQColor(object.Frame.Color), object.Frame.Width));
            // The line runs from the top left corner to the opposite one: a height of 0 gives a
            // horizontal line, a width of 0 a vertical one.
            m_painter->drawLine(QPointF(rect.left(), rect.top()),
                                QPointF(rect.left() + object.Width, rect.top() + object.Height));
            break;
        case TReportObjectKind::Shape:
            m_painter->setPen(IsColor(object.Frame.Color) ? QPen(ToQColor(object.Frame.Color), object.Frame.Width)
                                                          : QPen(Qt::NoPen));
            m_painter->setBrush(IsColor(object.Fill) ? QBrush(ToQColor(object.Fill)) : QBrush(Qt::NoBrush));
            if (object.Ellipse)
                m_painter->drawEllipse(rect);
            else
                m_painter->drawRect(rect);
            break;
        case TReportObjectKind::CheckBox:
            DrawFill(object, rect);
            DrawFrame(object, rect);
            if (IsChecked(object))
                DrawCheckMark(object, rect);
            break;
        case TReportObjectKind::Picture:
            DrawPicture(object, rect);
            break;
        }
    }

    void DrawFill(const ReportObject& object, const QRectF& rect)
    {
        if (IsColor(object.Fill))
            m_painter->fillRect(rect, ToQColor(object.Fill));
    }

    void DrawFrame(const ReportObject& object, const QRectF& rect)
    {
        // Typ is a bit set with one bit per side: 1 left, 2 right, 4 top, 8 bottom; 15 draws the
        // full frame.
        if (!object.Frame.Typ || !IsColor(object.Frame.Color))
            return;
        m_painter->setPen(QPen(ToQColor(object.Frame.Color), object.Frame.Width));
        if (object.Frame.Typ & 1)
            m_painter->drawLine(rect.topLeft(), rect.bottomLeft());
        if (object.Frame.Typ & 2)
            m_painter->drawLine(rect.topRight(), rect.bottomRight());
        if (object.Frame.Typ & 4)
            m_painter->drawLine(rect.topLeft(), rect.topRight());
        if (object.Frame.Typ & 8)
            m_painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    }

    bool IsChecked(const ReportObject& box) const
    {
        // Without a text the designed state counts. A value that cannot be computed is noted and
        // leaves the box empty. This runs just when drawing, as Texts skips check boxes.
        if (box.Text.IsEmpty())
            return box.Checked;
        const std::optional<QVariant> value = box.Text.SingleValue(*this);
        if (!value)
            m_notes.Note(QStringLiteral("cannot compute the state of \"%1\"").arg(box.Name));
        return value && ReportValueIsTrue(*value);
    }

    void DrawCheckMark(const ReportObject& box, const QRectF& rect)
    {
        // The mark fills a centred square, not the whole box: in a box of 30 by 20 the side is 20,
        // the inset 4 on each edge, and the pen 2.5 wide.
        const double side = std::min(rect.width(), rect.height());
        const QRectF mark(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
        const QRectF inner = mark.adjusted(side * 0.2, side * 0.2, -side * 0.2, -side * 0.2);
        m_painter->setPen(QPen(Qt::black, std::max(1.0, side / 8)));
        if (box.CrossStyle) {
            m_painter->drawLine(inner.topLeft(), inner.bottomRight());
            m_painter->drawLine(inner.topRight(), inner.bottomLeft());
        } else {
            // The tick goes from the middle of the left edge down to the foot at 40 percent of the
            // width, then up to the top right corner.
            const QPointF points[] = {QPointF(inner.left(), inner.center().y()),
                                      QPointF(inner.left() + inner.width() * 0.4, inner.bottom()),
                                      inner.topRight()};
            m_painter->drawPolyline(points, 3);
        }
    }

    void DrawPicture(const ReportObject& picture, const QRectF& rect)
    {
        const QImage image(picture.PicturePath);
        if (image.isNull()) {
            if (!picture.PicturePath.isEmpty())
                m_notes.Note(QStringLiteral("cannot read the picture %1").arg(picture.PicturePath));
            return;
        }
        // The picture keeps its proportions and sits in the top left corner: one of 400 by 200 in
        // a frame of 100 by 100 is drawn 100 by 50. Smaller pictures are enlarged.
        QSizeF size = image.size();
        size.scale(rect.size(), Qt::KeepAspectRatio);
        m_painter->drawImage(QRectF(rect.topLeft(), size), image);
    }

    // Report and notes are held by reference and must outlive the pass.
    const Report& m_report;
    Notes& m_notes;
    const int m_totalPages;
    QPagedPaintDevice* m_device;
    QPainter* m_painter;

    const ReportPage* m_page = nullptr;
    int m_pageNo = 0;
    // The cursor, in lay-out pixels below the top margin.
    double m_y = 0;
    bool m_pageHasContent = false;
    // Set just while a row of a master band is being placed, and null while page bands are printed
    // in between.
    const ReportBand* m_rowBand = nullptr;
    int m_row = -1;
    const ReportBand* m_reprintHeader = nullptr;
    // Mutable because the lookups of the value interface are const.
    mutable QHash<QString, int> m_fieldIndex;
};

} // namespace

int ReportRenderer::CountPages(const Report& report)
{
    Notes notes(report.FileName());
    // The page total is not known here, so "TotalPages#" gives 0 while counting.
    return Pass(report, notes, 0).Run();
}


int ReportRenderer::Render(const Report& report, QPagedPaintDevice& device, std::vector<ReportOverflow>* overflows)
{
    // Both early returns leave *overflows as the caller passed it.
    if (report.PageCount() == 0)
        return 0;
    Notes notes(report.FileName());
    const int totalPages = Pass(report, notes, 0).Run();
    // Set before the painter begins, because that opens the first page and StartPage sets a layout
    // from the second page on.
    device.setPageLayout(PageLayout(report.Pages().front()));
    QPainter painter;
    if (!painter.begin(&device)) {
        notes.Note(QStringLiteral("cannot paint on the printer"));
        return 0;
    }
    // A new Pass starts again at page 0 with no row; the notes go on from the counting pass.
    const int pages = Pass(report, notes, totalPages, &device, &painter).Run();
    painter.end();
    if (overflows)
        *overflows = notes.Overflows();
    return pages;
}
