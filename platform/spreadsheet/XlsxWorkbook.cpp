/*
 * Reads .xlsx workbooks: libzip inflates a part into memory, libxml2 streams through it, and
 * handlers pick out the elements needed. The constructor follows the package's relationships to
 * the workbook part, collects sheet names and parts, then loads shared strings and styles, which
 * cells refer to by position. A sheet's part is read when asked for, from the archive that stays
 * open in the object. Missing shared strings or styles are tolerated at first, while a missing
 * workbook or sheet part, malformed XML or an impossible cell position raises an error.
 */
#include "platform/spreadsheet/XlsxWorkbook.h"

#include "platform/spreadsheet/CellText.h"

#include <QFile>
#include <QSet>

#include <libxml/xmlreader.h>
#include <zip.h>

#include <functional>

namespace {

// The last segment of a relationship's type with its slash, the form ReadRelationships uses as
// key.
const QString kOfficeDocumentType = QStringLiteral("/officeDocument");
const QString kSharedStringsType = QStringLiteral("/sharedStrings");
const QString kStylesType = QStringLiteral("/styles");

[[noreturn]] void RaiseDamaged(const QString& detail)
{
    throw ESpreadsheetError(QStringLiteral("die Excel-Datei ist beschädigt (%1)").arg(detail));
}

struct XmlReaderDeleter
{
    void operator()(xmlTextReader* reader) const { xmlFreeTextReader(reader); }
};

// One part streamed element by element. The handler sees each start and end of an element
// and may ask to skip the element's content.
class PartReader
{
public:
    enum class Event { Start, End };

    // The bytes are neither copied here nor by libxml2, so the array must outlive the reader; a
    // temporary would not do. XML_PARSE_NONET keeps the parser from fetching anything over the
    // network.
    PartReader(const QByteArray& data, const QString& partName)
        : m_data(data)
        , m_partName(partName)
        , m_reader(xmlReaderForMemory(m_data.constData(), int(m_data.size()), nullptr, nullptr,
                                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING))
    {
        if (!m_reader)
            RaiseDamaged(m_partName);
    }

    QString LocalName() const
    {
        return QString::fromUtf8(reinterpret_cast<const char*>(xmlTextReaderConstLocalName(m_reader.get())));
    }

    // A missing attribute gives a null string, which callers test with isEmpty. libxml2 hands out
    // a copy that has to be freed here.
    QString Attribute(const char* name) const
    {
        xmlChar* value = xmlTextReaderGetAttribute(m_reader.get(), reinterpret_cast<const xmlChar*>(name));
        const QString text = value ? QString::fromUtf8(reinterpret_cast<const char*>(value)) : QString();
        xmlFree(value);
        return text;
    }

    /// An attribute by local name, whatever its prefix ("r:id").
    QString AttributeByLocalName(const QString& localName) const
    {
        QString found;
        if (xmlTextReaderMoveToFirstAttribute(m_reader.get()) != 1)
            return found;
        do {
            if (LocalName() == localName) {
                found = QString::fromUtf8(reinterpret_cast<const char*>(xmlTextReaderConstValue(m_reader.get())));
                break;
            }
        } while (xmlTextReaderMoveToNextAttribute(m_reader.get()) == 1);
        // Back to the element: left on an attribute, the reader would give that attribute's name
        // for the element's.
        xmlTextReaderMoveToElement(m_reader.get());
        return found;
    }

    bool IsEmptyElement() const { return xmlTextReaderIsEmptyElement(m_reader.get()) == 1; }

    /// The text inside the current element; moves past it.
    QString ElementText()
    {
        if (IsEmptyElement())
            return {};
        xmlChar* text = xmlTextReaderReadString(m_reader.get());
        const QString result = text ? QString::fromUtf8(reinterpret_cast<const char*>(text)) : QString();
        xmlFree(text);
        return result;
    }

    /// Calls handler per element event; a true answer to Start skips the element's content.
    void Walk(const std::function<bool(Event, PartReader&)>& handler)
    {
        // Start and End arrive in document order, text nodes are passed over. An element whose
        // content is skipped gets no End, unless it was empty, so a handler must not rely on End
        // after answering true.
        int step = xmlTextReaderRead(m_reader.get());
        while (step == 1) {
            const int type = xmlTextReaderNodeType(m_reader.get());
            bool skip = false;
            if (type == XML_READER_TYPE_ELEMENT) {
                // Noted before the handler runs, since the handler may move the reader. libxml2
                // reports no end for <c/>, so the End event is supplied here and handlers can
                // treat <c/> like <c></c>.
                const bool empty = IsEmptyElement();
                skip = handler(Event::Start, *this);
                if (empty)
                    handler(Event::End, *this);
            } else if (type == XML_READER_TYPE_END_ELEMENT) {
                handler(Event::End, *this);
            }
            step = skip ? xmlTextReaderNext(m_reader.get()) : xmlTextReaderRead(m_reader.get());
        }
        // 0 is the regular end of the document, a negative step a parse error. What the handler
        // gathered before the error is given up with the exception.
        if (step < 0)
            RaiseDamaged(QStringLiteral("XML in %1 nicht wohlgeformt in Zeile %2")
                             .arg(m_partName)
                             .arg(xmlTextReaderGetParserLineNumber(m_reader.get())));
    }

private:
    const QByteArray& m_data;
    QString m_partName;
    std::unique_ptr<xmlTextReader, XmlReaderDeleter> m_reader;
};

// Keeps the trailing slash, so a target can be appended directly; "" for a part at the top of the
// package.
QString FolderOf(const QString& partName)
{
    const int slash = partName.lastIndexOf(u'/');
    return slash < 0 ? QString() : partName.left(slash + 1);
}

// A relationship target relative to the part that names it; "/xl/x.xml" is absolute.
QString ResolvedPart(const QString& sourcePart, const QString& target)
{
    if (target.startsWith(u'/'))
        return target.mid(1);
    // From "xl/worksheets/sheet1.xml" the target "../styles.xml" gives
    // "xl/worksheets/../styles.xml", and ".." takes "worksheets" away again: "xl/styles.xml". A
    // ".." above the top of the package is ignored.
    QStringList parts = (FolderOf(sourcePart) + target).split(u'/', Qt::SkipEmptyParts);
    QStringList resolved;
    for (const QString& part : parts) {
        if (part == QLatin1String(".."))
            resolved.isEmpty() ? void() : resolved.removeLast();
        else if (part != QLatin1String("."))
            resolved << part;
    }
    return resolved.join(u'/');
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels". Without a slash, lastIndexOf is -1, the
// folder is empty and the name is kept whole.
QString RelationshipsPartOf(const QString& partName)
{
    const int slash = partName.lastIndexOf(u'/');
    return partName.left(slash + 1) + QStringLiteral("_rels/") + partName.mid(slash + 1) + QStringLiteral(".rels");
}

/// The codes of the built-in number formats that are no dates; "" for "General" and others.
QString BuiltInNumberFormat(int id)
{
    static const QHash<int, QString> codes{{1, QStringLiteral("0")},       {2, QStringLiteral("0.00")},
                                           {3, QStringLiteral("#,##0")},   {4, QStringLiteral("#,##0.00")},
                                           {9, QStringLiteral("0%")},      {10, QStringLiteral("0.00%")},
                                           {11, QStringLiteral("0.00E+00")}, {49, QStringLiteral("@")}};
    return codes.value(id);
}

// For these ids BuiltInNumberFormat gives "", so SetDate chooses its own format for such cells.
bool IsBuiltInDateFormat(int id)
{
    return (id >= 14 && id <= 22) || (id >= 45 && id <= 47);
}

// d, m, y, h or s outside quotes and brackets; the character after "\", "_" and "*" is
// a literal or a padding character, not a code.
bool IsDateFormatCode(const QString& code)
{
    // In #,##0 "Std" the d stands in quotes, and in [Red]0.00 the letters stand in brackets, so
    // neither is a date. [h]:mm is one through its mm.
    bool quoted = false;
    int bracketDepth = 0;
    for (int i = 0; i < code.size(); ++i) {
        const QChar c = code[i].toLower();
        if (quoted) {
            quoted = c != u'"';
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u'[') {
            ++bracketDepth;
        } else if (c == u']') {
            // A stray "]" must not push the depth below 0, or the codes after it would be
            // overlooked.
            bracketDepth = std::max(0, bracketDepth - 1);
        } else if (bracketDepth == 0) {
            if (c == u'\\' || c == u'_' || c == u'*')
                ++i;
            else if (c == u'd' || c == u'm' || c == u'y' || c == u'h' || c == u's')
                return true;
        }
    }
    return false;
}

// "BC12" -> column 55, row 12; false for anything else.
bool ParseCellReference(const QString& reference, int& row, int& column)
{
    // For "BC12", B gives 2 and C gives 2 * 26 + 3 = 55; the rest, "12", is the row. Row and
    // column may have been written even when the answer is false.
    int i = 0;
    column = 0;
    while (i < reference.size() && reference[i].isLetter() && reference[i].unicode() < 128) {
        column = column * 26 + (reference[i].toUpper().unicode() - 'A' + 1);
        // Checked per letter, so a long run of letters stops here before the number can overflow.
        if (column > SpreadsheetSheet::kMaxColumn)
            return false;
        ++i;
    }
    bool ok = false;
    row = reference.mid(i).toInt(&ok);
    return column > 0 && ok && row > 0 && row <= SpreadsheetSheet::kMaxRow;
}

TDateTime SerialToDateTime(double serial, bool date1904)
{
    // Day 0 of the 1904 system is 1 January 1904, which is day 1462 in the other one.
    if (date1904)
        return TDateTime(serial + 1462.0);
    // Serials below 61 count the 29 February 1900 that never was.
    return TDateTime(serial < 61.0 ? serial + 1.0 : serial);
}

} // namespace

// Closes the archive without writing anything back.
void XlsxWorkbook::ZipDiscard::operator()(zip* archive) const
{
    zip_discard(archive);
}

// A package that names no workbook part falls back to the usual place. The relationships have to
// be read first, as they say where the workbook is.
XlsxWorkbook::XlsxWorkbook(const QString& path)
{
    int error = 0;
    m_zip.reset(zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error));
    if (!m_zip)
        RaiseDamaged(QStringLiteral("kein gültiges Zip-Archiv"));
    QHash<QString, QString> packageTypes;
    ReadRelationships(QString(), &packageTypes);
    const QString workbookPart = packageTypes.value(kOfficeDocumentType, QStringLiteral("xl/workbook.xml"));
    ReadWorkbook(workbookPart);
}

// Nothing when the archive has no such part, so callers decide whether they can do without it; a
// part that is there but too large or unreadable raises.
std::optional<QByteArray> XlsxWorkbook::ReadPart(const QString& partName) const
{
    const QByteArray name = partName.toUtf8();
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat(m_zip.get(), name.constData(), ZIP_FL_NOCASE, &stat) != 0)
        return std::nullopt;
    // The size counts only if libzip marks it as valid. The check refuses an oversized part before
    // any of it is inflated.
    if ((stat.valid & ZIP_STAT_SIZE) && stat.size > quint64(kMaxPartSize))
        RaiseDamaged(QStringLiteral("%1 ist zu groß").arg(partName));
    // The deleter closes the entry on the raising paths below as well.
    const std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(zip_fopen_index(m_zip.get(), stat.index, 0), zip_fclose);
    if (!file)
        RaiseDamaged(partName);
    QByteArray data;
    char buffer[65536];
    zip_int64_t got = 0;
    // The size in the directory may lie; the bound holds for what really inflates.
    while ((got = zip_fread(file.get(), buffer, sizeof buffer)) > 0) {
        data.append(buffer, got);
        if (data.size() > kMaxPartSize)
            RaiseDamaged(QStringLiteral("%1 ist zu groß").arg(partName));
    }
    // 0 ends the loop at the end of the part; a negative result is a read error, and the partial
    // data must not pass for the whole.
    if (got < 0)
        RaiseDamaged(partName);
    return data;
}

// Targets by relationship id and, if asked for, by type as well. A part without relationships
// gives an empty result. When a type occurs more than once, the last target stays.
QHash<QString, QString> XlsxWorkbook::ReadRelationships(const QString& partName, QHash<QString, QString>* byType) const
{
    QHash<QString, QString> byId;
    const QString relsPart = partName.isEmpty() ? QStringLiteral("_rels/.rels") : RelationshipsPartOf(partName);
    const auto data = ReadPart(relsPart);
    if (!data)
        return byId;
    PartReader reader(*data, relsPart);
    reader.Walk([&](PartReader::Event event, PartReader& r) {
        if (event != PartReader::Event::Start || r.LocalName() != QLatin1String("Relationship"))
            return false;
        // Targets are relative to the part that owns the relationships, not to the .rels file they
        // are written in.
        const QString target = ResolvedPart(partName, r.Attribute("Target"));
        byId.insert(r.Attribute("Id"), target);
        if (byType) {
            const QString type = r.Attribute("Type");
            // A type is a long URI; only the piece from its last slash on serves as key, so the
            // namespace before it does not matter.
            byType->insert(type.mid(type.lastIndexOf(u'/')), target);
        }
        return false;
    });
    return byId;
}

void XlsxWorkbook::ReadWorkbook(const QString& workbookPart)
{
    const auto data = ReadPart(workbookPart);
    if (!data)
        RaiseDamaged(QStringLiteral("%1 fehlt").arg(workbookPart));
    QHash<QString, QString> partsByType;
    // Needed before the walk, because the sheet elements name their parts by relationship id.
    const QHash<QString, QString> partsById = ReadRelationships(workbookPart, &partsByType);
    PartReader reader(*data, workbookPart);
    reader.Walk([&](PartReader::Event event, PartReader& r) {
        if (event != PartReader::Event::Start)
            return false;
        const QString name = r.LocalName();
        if (name == QLatin1String("workbookPr")) {
            const QString date1904 = r.Attribute("date1904");
            m_date1904 = date1904 == QLatin1String("1") || date1904.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        } else if (name == QLatin1String("sheet")) {
            // Names and parts grow together, so one index serves both. An id without a
            // relationship leaves an empty part name, which ReadSheet reports as a missing sheet.
            m_sheetNames << r.Attribute("name");
            m_sheetParts << partsById.value(r.AttributeByLocalName(QStringLiteral("id")));
        }
        return false;
    });
    // A workbook without shared strings or styles is accepted; a cell that refers to a shared
    // string then raises when its sheet is read, and style numbers count as unknown.
    if (partsByType.contains(kSharedStringsType))
        ReadSharedStrings(partsByType.value(kSharedStringsType));
    if (partsByType.contains(kStylesType))
        ReadStyles(partsByType.value(kStylesType));
}

void XlsxWorkbook::ReadSharedStrings(const QString& partName)
{
    const auto data = ReadPart(partName);
    if (!data)
        return;
    QString current;
    PartReader reader(*data, partName);
    reader.Walk([&](PartReader::Event event, PartReader& r) {
        const QString name = r.LocalName();
        if (event == PartReader::Event::End) {
            // Cells refer to strings by position, so an empty entry is added too; leaving it out
            // would shift the texts after it.
            if (name == QLatin1String("si"))
                m_sharedStrings << current;
            return false;
        }
        if (name == QLatin1String("si"))
            current.clear();
        else if (name == QLatin1String("t"))
            current += r.ElementText();
        // Phonetic hints are no part of the text.
        return name == QLatin1String("rPh");
    });
}

// Builds two lists indexed by a cell's style number: whether the style is a date, and its format
// code. Custom formats are looked up while the cell formats pass, which relies on the numFmt
// elements standing before cellXfs, as the format prescribes.
void XlsxWorkbook::ReadStyles(const QString& partName)
{
    const auto data = ReadPart(partName);
    if (!data)
        return;
    QHash<int, QString> customFormats;
    bool inCellFormats = false;
    PartReader reader(*data, partName);
    reader.Walk([&](PartReader::Event event, PartReader& r) {
        const QString name = r.LocalName();
        // xf elements also occur in cellStyleXfs; counting those would shift the style numbers,
        // which refer to cellXfs alone.
        if (name == QLatin1String("cellXfs"))
            inCellFormats = event == PartReader::Event::Start && !r.IsEmptyElement();
        if (event != PartReader::Event::Start)
            return false;
        if (name == QLatin1String("numFmt")) {
            customFormats.insert(r.Attribute("numFmtId").toInt(), r.Attribute("formatCode"));
        } else if (name == QLatin1String("xf") && inCellFormats) {
            const int id = r.Attribute("numFmtId").toInt();
            // A code given in the file takes precedence over the built-in one with the same id.
            const QString code = customFormats.value(id, BuiltInNumberFormat(id));
            m_dateStyles << (IsBuiltInDateFormat(id) || (customFormats.contains(id) && IsDateFormatCode(code)));
            m_styleFormats << code;
        }
        return false;
    });
}

// PutCell comes here with the values it cannot store as a number: typed ones, and untyped ones
// that do not parse.
QString XlsxWorkbook::CellText(const QString& type, int style, const QString& value) const
{
    if (type == QLatin1String("s")) {
        bool ok = false;
        const int index = value.trimmed().toInt(&ok);
        // A reference to no known string refuses the sheet instead of passing its number on as
        // text.
        if (!ok || index < 0 || index >= m_sharedStrings.size())
            RaiseDamaged(QStringLiteral("Verweis auf unbekannten Text %1").arg(value));
        return m_sharedStrings[index];
    }
    if (type == QLatin1String("b"))
        return BoolToStr(value.trimmed() == QLatin1String("1"), true);
    if (type == QLatin1String("d"))
        return IsoDateTimeCellText(value);
    if (!type.isEmpty() && type != QLatin1String("n"))
        return value;   // str, inlineStr, e
    if (style >= 0 && style < m_dateStyles.size() && m_dateStyles[style]) {
        double serial = 0.0;
        bool ok = false;
        serial = value.trimmed().toDouble(&ok);
        if (ok)
            return DateCellText(SerialToDateTime(serial, m_date1904));
    }
    return DotDecimalCellText(value);
}

// Chooses how a cell is stored: a plain number keeps its value and format, as a date if its style
// says so, and the rest becomes text. An empty value does not parse, ends as empty text and sets
// nothing.
void XlsxWorkbook::PutCell(SpreadsheetSheet& sheet, int row, int column, const QString& type, int style,
                           const QString& value) const
{
    bool isNumber = false;
    const double number = type.isEmpty() || type == QLatin1String("n") ? value.trimmed().toDouble(&isNumber) : 0.0;
    if (!isNumber) {
        sheet.SetCell(row, column, CellText(type, style, value));
        return;
    }
    // Both style lists have the same length, so this one check covers the access to either.
    const bool known = style >= 0 && style < m_styleFormats.size();
    if (known && m_dateStyles[style])
        sheet.SetDate(row, column, SerialToDateTime(number, m_date1904), m_styleFormats[style]);
    else
        sheet.SetNumber(row, column, number, known ? m_styleFormats[style] : QString());
}

// Row, column, type, style and value live outside the handler because a cell is spread over
// several events: its start sets them, its children fill the value, its end stores it.
std::optional<SpreadsheetSheet> XlsxWorkbook::ReadSheet(const QString& name)
{
    const int index = SheetIndex(m_sheetNames, name);
    if (index < 0)
        return std::nullopt;
    const QString partName = m_sheetParts[index];
    const auto data = partName.isEmpty() ? std::nullopt : ReadPart(partName);
    if (!data)
        RaiseDamaged(QStringLiteral("Tabelle %1 fehlt").arg(name));
    SpreadsheetSheet sheet;
    sheet.name = m_sheetNames[index];
    int row = 0;
    int column = 0;
    QString type;
    int style = -1;
    QString value;
    bool inCell = false;
    PartReader reader(*data, partName);
    reader.Walk([&](PartReader::Event event, PartReader& r) {
        const QString element = r.LocalName();
        if (event == PartReader::Event::End) {
            // The cell can be stored only now, since its v or t elements come after its start.
            if (element == QLatin1String("c") && inCell) {
                PutCell(sheet, row, column, type, style, value);
                inCell = false;
            }
            return false;
        }
        if (element == QLatin1String("row")) {
            const QString number = r.Attribute("r");
            // A row without a number follows the last one: after row 7 it is row 8. A number that
            // does not parse becomes 0 and is refused below.
            row = number.isEmpty() ? row + 1 : number.toInt();
            if (row < 1 || row > SpreadsheetSheet::kMaxRow)
                RaiseDamaged(QStringLiteral("Zeile %1").arg(number));
            // Restarts the count, so a first cell without a reference lands in column 1.
            column = 0;
        } else if (element == QLatin1String("c")) {
            const QString reference = r.Attribute("r");
            // After a cell at C5, one without a reference goes to column 4. A reference sets the
            // row as well and so overrides the row element's number.
            if (reference.isEmpty())
                ++column;
            else if (!ParseCellReference(reference, row, column))
                RaiseDamaged(QStringLiteral("Zelle %1").arg(reference));
            type = r.Attribute("t");
            const QString styleText = r.Attribute("s");
            // -1 stands for no style and fails the range check in PutCell, so the cell is stored
            // without a format.
            style = styleText.isEmpty() ? -1 : styleText.toInt();
            value.clear();
            inCell = true;
        } else if (inCell && element == QLatin1String("v")) {
            value = r.ElementText();
        } else if (inCell && element == QLatin1String("t")) {
            value += r.ElementText();   // inline string, plain or in runs
        } else if (element == QLatin1String("f") || element == QLatin1String("rPh")) {
            // The formula itself is skipped; its last computed result stands in v. Phonetic hints
            // contain t elements that would otherwise be added to the cell's text.
            return true;
        }
        return false;
    });
    return sheet;
}
