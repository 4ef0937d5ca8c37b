/*
 * Loads a report template from XML into pages, bands and objects, which the program can then look
 * up and change. LoadFromFile clears the report and calls ReadTemplate, which checks the file and
 * gives each page element to ReadPage; that reads the bands and passes their children to
 * ReadObject. A missing attribute yields a default, while a file that is no template is rejected
 * by throwing NoTemplate. Unknown bands and objects are noted in one skipped list and logged.
 * Pointers from the find methods lead into m_pages and are invalid after the next LoadFromFile or
 * Clear.
 */
#include "platform/report/Report.h"

#include "platform/banking/SepaXml.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <libxml/tree.h>

#include <stdexcept>

Q_LOGGING_CATEGORY(lcReportLoad, "velmo.report")

namespace {

/// Why a file is no template; caught inside LoadFromFile only.
struct NoTemplate : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// A copy of one element's attributes, taken at construction, so lookups no longer touch the XML
// tree. Attribute names must match in case, unlike the values compared in Flag, Color and Choice.
class Attributes
{
public:
    explicit Attributes(const xmlNode* element)
    {
        for (const xmlAttr* attr = element->properties; attr; attr = attr->next) {
            // The 1 asks for entities to be replaced by their text. The string belongs to the
            // caller, hence the xmlFree below; a null one is stored as empty text so that Has
            // still finds the attribute.
            xmlChar* value = xmlNodeListGetString(element->doc, attr->children, 1);
            m_values.insert(QString::fromUtf8(reinterpret_cast<const char*>(attr->name)),
                            value ? QString::fromUtf8(reinterpret_cast<const char*>(value)) : QString());
            xmlFree(value);
        }
    }

    bool Has(const char* name) const { return m_values.contains(QLatin1String(name)); }
    // The fallback stands in for an absent attribute only; one that is present but empty gives the
    // empty text.
    QString Text(const char* name, const QString& fallback = {}) const
    {
        return m_values.value(QLatin1String(name), fallback);
    }

    /// "." or "," as decimal separator, as the designer wrote the user's.
    double Number(const char* name, double fallback) const
    {
        if (!Has(name))
            return fallback;
        bool ok = false;
        const double value = Text(name).trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        return ok ? value : fallback;
    }

    // A present attribute with any text but "True" is false, even an empty one; the fallback
    // covers absence only. Visible="0" thus hides an object.
    bool Flag(const char* name, bool fallback) const
    {
        if (!Has(name))
            return fallback;
        return Text(name).compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
    }

    TReportColor Color(const char* name, TReportColor fallback) const
    {
        if (!Has(name))
            return fallback;
        const QString text = Text(name).trimmed();
        static const QHash<QString, TReportColor> named = {
            {QStringLiteral("clblack"), 0x000000}, {QStringLiteral("clwhite"), 0xFFFFFF},
            {QStringLiteral("clgray"), 0x808080},  {QStringLiteral("clsilver"), 0xC0C0C0},
            {QStringLiteral("clnone"), kReportColorNone}};
        if (named.contains(text.toLower()))
            return named.value(text.toLower());
        bool ok = false;
        // Parsing with 64 bits lets negative 32-bit numbers through as well as unsigned ones. The
        // cast keeps the low 32 bits, so -16777208 becomes 0xFF000008.
        const qlonglong value = text.toLongLong(&ok);
        return ok ? TReportColor(value) : fallback;
    }

    /// One of the names, by its position; the fallback for an absent or unknown one.
    template <class Enum>
    Enum Choice(const char* name, std::initializer_list<const char*> names, Enum fallback) const
    {
        // The position found is cast straight to the enum, so callers must list the names in the
        // enum's order. "haRight" is third in its list, giving 2, the value of
        // TReportHAlign::haRight.
        const QString text = Text(name);
        int index = 0;
        for (const char* candidate : names) {
            if (text.compare(QLatin1String(candidate), Qt::CaseInsensitive) == 0)
                return Enum(index);
            ++index;
        }
        return fallback;
    }

private:
    QHash<QString, QString> m_values;
};

// Takes either a ready bit mask or a comma list of side names. The position of a name is its bit,
// so "ftLeft,ftTop" gives 1 | 4 = 5. Unknown names add nothing, and empty text gives 0.
int FrameTyp(const QString& text)
{
    bool ok = false;
    const int number = text.toInt(&ok);
    if (ok)
        return number;
    int typ = 0;
    const QStringList names = {QStringLiteral("ftLeft"), QStringLiteral("ftRight"), QStringLiteral("ftTop"),
                               QStringLiteral("ftBottom")};
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        for (int bit = 0; bit < names.size(); ++bit)
            if (part.trimmed().compare(names[bit], Qt::CaseInsensitive) == 0)
                typ |= 1 << bit;
    return typ;
}

// Reads what all kinds of object share. The fallbacks equal the member defaults of ReportObject,
// so an absent attribute changes nothing.
void ReadGeometry(const Attributes& a, ReportObject& object)
{
    object.Name = a.Text("Name");
    object.Left = a.Number("Left", 0);
    object.Top = a.Number("Top", 0);
    object.Width = a.Number("Width", 0);
    object.Height = a.Number("Height", 0);
    object.Visible = a.Flag("Visible", true);
    object.Frame.Typ = FrameTyp(a.Text("Frame.Typ"));
    object.Frame.Width = a.Number("Frame.Width", 1);
    object.Frame.Color = a.Color("Frame.Color", 0);
    object.Fill = a.Color("Color", kReportColorNone);
}

ReportText MemoText(const Attributes& a)
{
    // Text wins over Memo.Text whenever it is present, even if it is empty.
    QString text = a.Has("Text") ? a.Text("Text") : a.Text("Memo.Text");
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // The data field counts only for a memo without text of its own; otherwise it is ignored. Both
    // names are needed, since a field cannot be looked up without its data set.
    if (text.isEmpty() && a.Has("DataField") && a.Has("DataSetName"))
        return ReportText::FieldOf(a.Text("DataSetName"), a.Text("DataField"));
    return ReportText::Compile(text);
}

void ReadMemo(const Attributes& a, ReportObject& object)
{
    object.Text = MemoText(a);
    object.Font.Name = a.Text("Font.Name", object.Font.Name);
    // A negative height is pixels; a positive one is the cell height, near enough the same.
    object.Font.Height = std::abs(a.Number("Font.Height", -object.Font.Height));
    // toInt gives 0, the plain style, for absent or non-numeric text.
    object.Font.Style = a.Text("Font.Style").toInt();
    object.Font.Color = a.Color("Font.Color", 0);
    object.HAlign = a.Choice("HAlign", {"haLeft", "haCenter", "haRight", "haBlock"}, TReportHAlign::haLeft);
    object.VAlign = a.Choice("VAlign", {"vaTop", "vaCenter", "vaBottom"}, TReportVAlign::vaTop);
    object.WordWrap = a.Flag("WordWrap", true);
    object.DisplayFormat.Kind = a.Choice("DisplayFormat.Kind", {"fkText", "fkNumeric", "fkDateTime", "fkBoolean"},
                                         TReportFormatKind::fkText);
    object.DisplayFormat.FormatStr = a.Text("DisplayFormat.FormatStr");
    object.DisplayFormat.HideZeros = a.Flag("HideZeros", false);
    object.StretchMode = a.Choice("StretchMode", {"smDontStretch", "smActualHeight", "smMaxHeight"},
                                  TReportStretchMode::smDontStretch);
}

// The element name decides the kind and which further attributes are read. An unknown kind gives
// nothing, and the band is loaded without that object.
std::optional<ReportObject> ReadObject(const xmlNode* element, const QString& templateFolder, QStringList& skipped)
{
    const QString kind = LocalName(element);
    const Attributes a(element);
    ReportObject object;
    ReadGeometry(a, object);
    if (kind == QLatin1String("TfrxMemoView")) {
        object.Kind = TReportObjectKind::Memo;
        ReadMemo(a, object);
        // A faulty expression does not drop the memo. It is logged here with the object's name,
        // and Expand reports it as failed later.
        for (const QString& error : object.Text.Errors())
            qCDebug(lcReportLoad) << "Report object" << object.Name << error;
    } else if (kind == QLatin1String("TfrxLineView")) {
        object.Kind = TReportObjectKind::Line;
    } else if (kind == QLatin1String("TfrxShapeView")) {
        object.Kind = TReportObjectKind::Shape;
        object.Ellipse = a.Text("Shape").compare(QLatin1String("skEllipse"), Qt::CaseInsensitive) == 0;
    } else if (kind == QLatin1String("TfrxCheckBoxView")) {
        object.Kind = TReportObjectKind::CheckBox;
        object.Checked = a.Flag("Checked", false);
        // csCheck alone turns the cross off; an absent or unknown style keeps it.
        object.CrossStyle = a.Text("CheckStyle").compare(QLatin1String("csCheck"), Qt::CaseInsensitive) != 0;
        if (a.Has("DataField") && a.Has("DataSetName"))
            object.Text = ReportText::FieldOf(a.Text("DataSetName"), a.Text("DataField"));
    } else if (kind == QLatin1String("TfrxPictureView")) {
        object.Kind = TReportObjectKind::Picture;
        // A relative link is resolved against the template's folder, not the working directory,
        // and an absolute one is kept. Whether the file exists is not looked at here.
        if (!a.Text("FileLink").isEmpty())
            object.PicturePath = QDir(templateFolder).absoluteFilePath(a.Text("FileLink"));
    } else {
        // A kind is noted once, however often the template uses it.
        if (!skipped.contains(kind))
            skipped << kind;
        return std::nullopt;
    }
    return object;
}

// Names must match exactly, case included. Nothing is returned for any other element, which tells
// ReadPage to skip it.
std::optional<TReportBandKind> BandKind(const QString& element)
{
    static const QHash<QString, TReportBandKind> kinds = {
        {QStringLiteral("TfrxReportTitle"), TReportBandKind::ReportTitle},
        {QStringLiteral("TfrxPageHeader"), TReportBandKind::PageHeader},
        {QStringLiteral("TfrxHeader"), TReportBandKind::Header},
        {QStringLiteral("TfrxMasterData"), TReportBandKind::MasterData},
        {QStringLiteral("TfrxFooter"), TReportBandKind::Footer},
        {QStringLiteral("TfrxReportSummary"), TReportBandKind::ReportSummary},
        {QStringLiteral("TfrxPageFooter"), TReportBandKind::PageFooter}};
    const auto found = kinds.constFind(element);
    return found == kinds.cend() ? std::nullopt : std::optional<TReportBandKind>(*found);
}

ReportPage ReadPage(const xmlNode* element, const QString& templateFolder, QStringList& skipped)
{
    const Attributes a(element);
    ReportPage page;
    page.Name = a.Text("Name");
    page.PaperWidth = a.Number("PaperWidth", page.PaperWidth);
    page.PaperHeight = a.Number("PaperHeight", page.PaperHeight);
    page.Landscape = a.Text("Orientation").compare(QLatin1String("poLandscape"), Qt::CaseInsensitive) == 0;
    // Sizes are kept as the paper lies. A landscape page stored as 210 by 297 is turned into 297
    // by 210; one already stored wide is left alone, so it is not turned back.
    if (page.Landscape && page.PaperWidth < page.PaperHeight)
        std::swap(page.PaperWidth, page.PaperHeight);
    // Absent or unreadable sizes have got their defaults by now, so this catches sizes given as
    // zero or less. The exception ends the whole load, not just this page.
    if (page.PaperWidth <= 0 || page.PaperHeight <= 0)
        throw NoTemplate("a page without paper size");
    page.LeftMargin = a.Number("LeftMargin", page.LeftMargin);
    page.TopMargin = a.Number("TopMargin", page.TopMargin);
    page.RightMargin = a.Number("RightMargin", page.RightMargin);
    page.BottomMargin = a.Number("BottomMargin", page.BottomMargin);
    for (const xmlNode* child : ChildElements(element)) {
        const std::optional<TReportBandKind> kind = BandKind(LocalName(child));
        // An unknown band is skipped together with the objects in it.
        if (!kind) {
            if (!skipped.contains(LocalName(child)))
                skipped << LocalName(child);
            continue;
        }
        const Attributes b(child);
        ReportBand band;
        band.Kind = *kind;
        band.Name = b.Text("Name");
        band.Height = std::max(0.0, b.Number("Height", 0));
        band.DataSetName = b.Text("DataSetName");
        // The count is read as a double and cut, so 2.9 gives 2; a negative count is raised to 0.
        band.RowCount = std::max(0, int(b.Number("RowCount", 1)));
        band.StartNewPage = b.Flag("StartNewPage", false);
        band.ReprintOnNewPage = b.Flag("ReprintOnNewPage", false);
        band.Stretched = b.Flag("Stretched", false);
        // Objects are added in file order, so of two with the same name FindObject returns the
        // earlier.
        for (const xmlNode* objectElement : ChildElements(child))
            if (std::optional<ReportObject> object = ReadObject(objectElement, templateFolder, skipped))
                band.Objects.push_back(std::move(*object));
        page.Bands.push_back(std::move(band));
    }
    return page;
}

std::vector<ReportPage> ReadTemplate(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        throw NoTemplate("no such file");
    // Checked before readAll, so an oversized file is turned away without being loaded.
    if (file.size() > Report::kMaxFileSize)
        throw NoTemplate("larger than 16 MiB");
    if (!file.open(QIODevice::ReadOnly))
        throw NoTemplate(file.errorString().toStdString());
    XmlDocPtr doc;
    // LoadFromFile catches NoTemplate alone, so any std::exception from parsing is turned into one
    // here instead of reaching its caller.
    try {
        doc = ParseXmlSafely(file.readAll());
    } catch (const std::exception&) {
        throw NoTemplate("not well-formed XML");
    }
    // A template has no use for a document type; one could only pull in entities.
    if (doc->intSubset || doc->extSubset)
        throw NoTemplate("a document type declaration");
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    if (LocalName(root) != QLatin1String("TfrxReport"))
        throw NoTemplate("the root element is not TfrxReport");
    // Made absolute, so the picture paths built on it stay right when the working directory
    // changes.
    const QString folder = QFileInfo(path).absolutePath();
    // Shared by all pages, so the log line below names a kind once for the whole file.
    QStringList skipped;
    std::vector<ReportPage> pages;
    for (const xmlNode* child : ChildElements(root, QStringLiteral("TfrxReportPage")))
        pages.push_back(ReadPage(child, folder, skipped));
    if (pages.empty())
        throw NoTemplate("no TfrxReportPage");
    if (!skipped.isEmpty())
        qCDebug(lcReportLoad) << "Report" << path << "ignores" << skipped.join(QStringLiteral(", "));
    return pages;
}

} // namespace

bool Report::LoadFromFile(const QString& path)
{
    // Done before reading, so a failed load leaves nothing of the previous template behind.
    Clear();
    try {
        // The assignment happens only if ReadTemplate returns. If it throws on a later page, the
        // pages already read are discarded and m_pages stays empty.
        m_pages = ReadTemplate(path);
    } catch (const NoTemplate& reason) {
        qCDebug(lcReportLoad) << "Report" << path << "not loaded:" << reason.what();
        return false;
    }
    m_fileName = path;
    return true;
}

// The data set bindings stay, so they can be made before LoadFromFile and survive a change of
// template.
void Report::Clear()
{
    m_fileName.clear();
    m_pages.clear();
}

// Names are stored in lower case and BoundDataSet lowers its argument too, which is how case is
// ignored. Binding a name again replaces the earlier entry. The raw pointer must be unbound before
// its data set is destroyed.
void Report::BindDataSet(const QString& name, DataSet* dataSet)
{
    if (dataSet)
        m_dataSets.insert(name.toLower(), dataSet);
    else
        m_dataSets.remove(name.toLower());
}

DataSet* Report::BoundDataSet(const QString& name) const
{
    return m_dataSets.value(name.toLower(), nullptr);
}

// Goes through the pages in order, so a name used on several pages gives the object on the first
// of them.
ReportObject* Report::FindObject(const QString& name)
{
    for (int page = 0; page < PageCount(); ++page)
        if (ReportObject* object = FindObject(page, name))
            return object;
    return nullptr;
}

ReportObject* Report::FindObject(int page, const QString& name)
{
    // The check comes before the conversion to size_t, which would turn a negative page into a
    // huge index.
    if (page < 0 || page >= PageCount())
        return nullptr;
    for (ReportBand& band : m_pages[size_t(page)].Bands)
        for (ReportObject& object : band.Objects)
            if (object.Name.compare(name, Qt::CaseInsensitive) == 0)
                return &object;
    return nullptr;
}

// The right and bottom margins keep the template's values.
void Report::SetMargins(int page, double leftMm, double topMm)
{
    if (page < 0 || page >= PageCount())
        return;
    m_pages[size_t(page)].LeftMargin = leftMm;
    m_pages[size_t(page)].TopMargin = topMm;
}

// Compares the name alone, whatever the band's Kind, and the first match in page and file order
// wins.
const ReportBand* Report::FindBand(const QString& name) const
{
    for (const ReportPage& page : m_pages)
        for (const ReportBand& band : page.Bands)
            if (band.Name.compare(name, Qt::CaseInsensitive) == 0)
                return &band;
    return nullptr;
}
