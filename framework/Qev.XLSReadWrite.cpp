/*
 * Holds an export workbook in memory and saves it as XLSX. The factory binds the file name,
 * removes an XLSX without data, reads what is left and starts afresh if that fails. Exports then
 * ask for a sheet by prefix: the name is cleaned, dated or numbered until it is free, and the
 * sheet is placed in front. Added sheets reach the file only through Write.
 */
#include "framework/Qev.XLSReadWrite.h"

#include "framework/Qev.FileUtils.h"
#include "platform/clock/Clock.h"
#include "platform/rtl/FileName.h"
#include "platform/spreadsheet/XlsxWriter.h"

namespace {

constexpr int kMaxSheetName = 31;

// Each replacement works on the result of the one before: "C:\Größe" becomes "C__Groesse". The
// name can grow, so its length is checked afterwards. Characters outside the table stay, and
// AddSheetWithName still tests the result.
QString SheetNameCharacters(QString name)
{
    static const std::pair<const char16_t*, const char16_t*> replacements[] = {
        {u":", u"_"}, {u"\\", u"_"}, {u"'", u"_"}, {u"ä", u"ae"}, {u"Ä", u"Ae"}, {u"ö", u"oe"},
        {u"Ö", u"Oe"}, {u"ü", u"ue"}, {u"Ü", u"Ue"}, {u"ß", u"ss"}};
    for (const auto& [from, to] : replacements)
        name.replace(QString::fromUtf16(from), QString::fromUtf16(to));
    return name;
}

bool IsXlsxName(const QString& fileName)
{
    return ExtractFileExt(fileName).compare(QStringLiteral(".xlsx"), Qt::CaseInsensitive) == 0;
}

} // namespace

TQEVXLSReadWrite::TQEVXLSReadWrite()
{
    m_sheets.emplace_back().name = QStringLiteral("Sheet1");
}

std::unique_ptr<TQEVXLSReadWrite> TQEVXLSReadWrite::CreateForFile(const QString& pFileName)
{
    auto workbook = std::make_unique<TQEVXLSReadWrite>();
    workbook->SetFilename(pFileName);
    if (!TFile::Exists(pFileName)) {
        TDirectory::Force(ExtractFilePath(pFileName));
        return workbook;
    }
    // IsEmpty is false for a file it cannot read, so such a file is not deleted here.
    if (IsXlsxName(pFileName) && workbook->IsEmpty())
        TFile::Delete(pFileName, false);
    try {
        // Asked again because the file may just have been deleted.
        if (TFile::Exists(pFileName))
            workbook->Read();
    } catch (const ESpreadsheetError&) {
        workbook = std::make_unique<TQEVXLSReadWrite>();
        workbook->SetFilename(pFileName);
    }
    return workbook;
}

// Another extension leaves the version as it was; it does not switch back to xvExcel97.
void TQEVXLSReadWrite::SetFilename(const QString& value)
{
    m_fileName = value;
    if (IsXlsxName(value))
        m_version = TXLSVersion::xvExcel2007;
}

bool TQEVXLSReadWrite::IsEmpty() const
{
    try {
        const auto workbook = SpreadsheetWorkbook::Open(m_fileName);
        for (const QString& name : workbook->SheetNames()) {
            const std::optional<SpreadsheetSheet> sheet = workbook->ReadSheet(name);
            if (sheet && sheet->LastRow() > 0)
                return false;
        }
        return true;
    } catch (const ESpreadsheetError&) {
        return false;
    }
}

void TQEVXLSReadWrite::Read()
{
    const auto workbook = SpreadsheetWorkbook::Open(m_fileName);
    // Collected apart, so an error halfway leaves m_sheets unchanged.
    std::vector<SpreadsheetSheet> sheets;
    for (const QString& name : workbook->SheetNames()) {
        std::optional<SpreadsheetSheet> sheet = workbook->ReadSheet(name);
        if (!sheet)
            continue;
        sheet->name = name;
        sheets.push_back(std::move(*sheet));
    }
    // A file that yields no sheet keeps the default one.
    if (!sheets.empty())
        m_sheets = std::move(sheets);
}

bool TQEVXLSReadWrite::HasSheet(const QString& name) const
{
    return std::any_of(m_sheets.cbegin(), m_sheets.cend(), [&](const SpreadsheetSheet& sheet) {
        return sheet.name.compare(name, Qt::CaseInsensitive) == 0;
    });
}

QString TQEVXLSReadWrite::GetUniqueSheetName(const QString& pSheetNamePrefix, bool pAlwaysAddDate) const
{
    QString name = SheetNameCharacters(pSheetNamePrefix);
    if (!name.isEmpty()) {
        // A name the file format cannot hold gets the date as a taken one does.
        if (!pAlwaysAddDate && name.size() <= kMaxSheetName && !HasSheet(name))
            return name;
        name += u' ';
    }
    // The date takes 17 characters, so a prefix of up to 13 plus the space fits whole. With a
    // prefix of 20, only the first 10 characters of the date remain.
    name = (name + Clock::Now().toString(QStringLiteral("yy-MM-dd hh-mm-ss"))).left(kMaxSheetName);
    if (!HasSheet(name))
        return name;
    for (int number = 2;; ++number) {
        const QString suffix = QStringLiteral(" (%1)").arg(number);
        // Makes room for the suffix: " (2)" leaves 27 characters of the name, " (10)" leaves 26.
        name = name.left(kMaxSheetName - int(suffix.size()));
        if (!HasSheet(name + suffix))
            return name + suffix;
    }
}

SpreadsheetSheet& TQEVXLSReadWrite::AddSheetWithUniqueName(const QString& pSheetPrefix)
{
    return AddSheetWithName(GetUniqueSheetName(pSheetPrefix, pSheetPrefix.isEmpty()));
}

SpreadsheetSheet& TQEVXLSReadWrite::AddSheetWithName(const QString& pSheetName)
{
    // The front sheet is reused while it has no rows. The reference returned points into m_sheets,
    // so adding another sheet can invalidate it.
    if (m_sheets.empty() || m_sheets.front().LastRow() > 0)
        m_sheets.insert(m_sheets.begin(), SpreadsheetSheet{});
    SpreadsheetSheet& sheet = m_sheets.front();
    // Cleared first, or a reused "Sheet1" would find its own name taken when "Sheet1" is asked
    // for.
    sheet.name.clear();
    sheet.name = IsValidXlsxSheetName(pSheetName) && !HasSheet(pSheetName) ? pSheetName : DefaultSheetName();
    return sheet;
}

QString TQEVXLSReadWrite::DefaultSheetName() const
{
    // Starts at the number of sheets, so with three sheets "Sheet3" is tried first.
    for (int number = int(m_sheets.size());; ++number) {
        const QString name = QStringLiteral("Sheet%1").arg(number);
        if (!HasSheet(name))
            return name;
    }
}

void TQEVXLSReadWrite::Write() const
{
    if (m_version == TXLSVersion::xvExcel97)
        throw ESpreadsheetError(QStringLiteral("XLS-Dateien können nicht geschrieben werden."));
    WriteXlsxWorkbook(m_fileName, m_sheets);
}

QString XLSColumnName(int column)
{
    QString letters;
    // The letters have no zero digit, hence the minus 1. Column 28: 27 % 26 = 1 gives "B", 27 / 26
    // = 1 gives "A" in front, so "AB".
    for (; column > 0; column = (column - 1) / 26)
        letters.prepend(QChar(u'A' + (column - 1) % 26));
    return letters;
}
