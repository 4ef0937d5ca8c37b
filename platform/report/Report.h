#pragma once
// A report template loaded from a file in the documented subset of the .fr3 format
// (README.md): pages, bands and objects, with their expressions compiled. The program sets
// objects by name (texts, check marks, visibility) and page margins, binds the data sets
// the template names, and ReportRenderer draws it. Main thread only.

#include "platform/report/ReportExpression.h"

#include <QHash>
#include <QString>

#include <vector>

class DataSet;

/// Colours are the design's numbers: blue, green, red from the high byte down.
using TReportColor = quint32;
/// "No colour" (no fill, no frame).
constexpr TReportColor kReportColorNone = 0x1FFFFFFF;

enum class TReportBandKind { ReportTitle, PageHeader, Header, MasterData, Footer, ReportSummary, PageFooter };
enum class TReportObjectKind { Memo, Line, Shape, CheckBox, Picture };
enum class TReportHAlign { haLeft, haCenter, haRight, haBlock };
enum class TReportVAlign { vaTop, vaCenter, vaBottom };
enum class TReportStretchMode { smDontStretch, smActualHeight, smMaxHeight };

struct TReportFont
{
    QString Name = QStringLiteral("Arial");
    /// Pixels at 96 dpi.
    double Height = 13;
    /// 1 bold, 2 italic, 4 underline, 8 strike-out.
    int Style = 0;
    TReportColor Color = 0;
};

struct TReportFrame
{
    /// 1 left, 2 right, 4 top, 8 bottom.
    int Typ = 0;
    double Width = 1;
    TReportColor Color = 0;
};

/// An object of a band. Positions are pixels at 96 dpi, relative to the band.
struct ReportObject
{
    QString Name;
    TReportObjectKind Kind = TReportObjectKind::Memo;
    double Left = 0, Top = 0, Width = 0, Height = 0;
    bool Visible = true;
    TReportFrame Frame;
    TReportColor Fill = kReportColorNone;

    // Memo
    ReportText Text;
    TReportFont Font;
    TReportHAlign HAlign = TReportHAlign::haLeft;
    TReportVAlign VAlign = TReportVAlign::vaTop;
    bool WordWrap = true;
    TReportDisplayFormat DisplayFormat;
    TReportStretchMode StretchMode = TReportStretchMode::smDontStretch;

    // Shape
    bool Ellipse = false;

    // Check box: Checked, unless Text names a field that gives the state.
    bool Checked = false;
    bool CrossStyle = true;

    // Picture: the absolute path of the linked file.
    QString PicturePath;

    /// The memo's text as it stands; brackets in it are printed, not expanded.
    void SetText(const QString& text) { Text = ReportText::Literal(text); }
    void SetChecked(bool checked) { Checked = checked; }
    void SetVisible(bool visible) { Visible = visible; }
};

struct ReportBand
{
    QString Name;
    TReportBandKind Kind = TReportBandKind::MasterData;
    double Height = 0;
    QString DataSetName;
    int RowCount = 1;
    bool StartNewPage = false;
    bool ReprintOnNewPage = false;
    bool Stretched = false;
    std::vector<ReportObject> Objects;
};

struct ReportPage
{
    QString Name;
    /// Millimetres; the paper as it lies, so a landscape page is wider than high.
    double PaperWidth = 210, PaperHeight = 297;
    bool Landscape = false;
    double LeftMargin = 10, TopMargin = 10, RightMargin = 10, BottomMargin = 10;
    /// In file order.
    std::vector<ReportBand> Bands;
};

class Report
{
public:
    /// Largest template file read.
    static constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;

    /// False, with the report left empty and FileName() "", for a missing or unreadable file
    /// or one that is no template of the subset; the reason goes to the debug log.
    bool LoadFromFile(const QString& path);
    /// The loaded template's path; "" while none is loaded.
    const QString& FileName() const { return m_fileName; }
    void Clear();

    /// The data set a template's name refers to (ignoring case); not owned, null unbinds.
    void BindDataSet(const QString& name, DataSet* dataSet);
    DataSet* BoundDataSet(const QString& name) const;

    /// By name, ignoring case; null when there is none.
    ReportObject* FindObject(const QString& name);
    /// On one page (0-based); null when there is none.
    ReportObject* FindObject(int page, const QString& name);
    /// A page's left and top margin in millimetres; nothing for a page that is not there.
    void SetMargins(int page, double leftMm, double topMm);

    int PageCount() const { return int(m_pages.size()); }
    const std::vector<ReportPage>& Pages() const { return m_pages; }
    /// The master-data band of that name; null when there is none.
    const ReportBand* FindBand(const QString& name) const;

private:
    QString m_fileName;
    std::vector<ReportPage> m_pages;
    QHash<QString, DataSet*> m_dataSets;
};
