/*
 * Holds one sheet's cells in memory and picks the reader for a workbook file. The setters turn a
 * value into text, kind and format index and pass it to one insertion routine that keeps each row
 * sorted by column; the getters find the cell again by binary search and fall back to a neutral
 * value. Opening compares the first bytes of the file with two signatures and either builds the
 * matching reader, whose constructor may raise as well, or raises a reason for the user.
 */
#include "platform/spreadsheet/Spreadsheet.h"

#include "platform/spreadsheet/CellText.h"
#include "platform/spreadsheet/XlsWorkbook.h"
#include "platform/spreadsheet/XlsxWorkbook.h"

#include <QFile>

#include <algorithm>
#include <cmath>

namespace {

const QByteArray kCompoundFileMagic("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
const QByteArray kZipMagic("PK\x03\x04", 4);
// An Office file saved with a password to open is a compound file holding these streams
// instead of a zip package; the names are stored in UTF-16.
const QByteArray kEncryptedPackageName = QByteArray::fromRawData("E\0n\0c\0r\0y\0p\0t\0e\0d\0P\0a\0c\0k\0a\0g\0e\0", 32);

// Moves the file position, which is why the encryption check seeks back to the start.
QByteArray ReadHead(QFile& file)
{
    return file.read(8);
}

bool IsEncryptedOfficeFile(QFile& file)
{
    file.seek(0);
    // The directory sits in the first sectors of the small files this check is for; a
    // large file is read only as far as needed.
    const QByteArray head = file.read(1 << 20);
    return head.contains(kEncryptedPackageName);
}

} // namespace

// The pointer leads into the row's vector, so it holds only until the next cell is put.
const SpreadsheetSheet::StoredCell* SpreadsheetSheet::Find(int row, int column) const
{
    if (row < 1 || row > LastRow() || column < 1)
        return nullptr;
    const Row& cells = m_rows[row - 1];
    const auto found = std::lower_bound(cells.begin(), cells.end(), column,
                                        [](const StoredCell& cell, int wanted) { return cell.Column < wanted; });
    // lower_bound gives the first cell at or after the column; a gap in the row therefore yields a
    // cell further right, which the comparison rejects.
    return found != cells.end() && found->Column == column ? &*found : nullptr;
}

QString SpreadsheetSheet::Cell(int row, int column) const
{
    const StoredCell* cell = Find(row, column);
    return cell ? cell->Text : QString();
}

TSpreadsheetCellKind SpreadsheetSheet::CellKind(int row, int column) const
{
    const StoredCell* cell = Find(row, column);
    return cell ? cell->Kind : TSpreadsheetCellKind::Text;
}

double SpreadsheetSheet::CellNumber(int row, int column) const
{
    const StoredCell* cell = Find(row, column);
    return cell ? cell->Number : 0;
}

QString SpreadsheetSheet::CellFormat(int row, int column) const
{
    const StoredCell* cell = Find(row, column);
    // Stored indexes start at 1, so index 1 is m_formats[0].
    return cell && cell->Format > 0 ? m_formats[cell->Format - 1] : QString();
}

void SpreadsheetSheet::SetCell(int row, int column, const QString& text)
{
    if (!text.isEmpty())
        Put(row, {column, TSpreadsheetCellKind::Text, 0, text, 0});
}

void SpreadsheetSheet::SetNumber(int row, int column, double value, const QString& format)
{
    Put(row, {column, TSpreadsheetCellKind::Number, FormatIndex(format), NumberCellText(value), value});
}

void SpreadsheetSheet::SetDate(int row, int column, TDateTime value, const QString& format)
{
    // Rounds to seconds just as DateCellText does, so format and text agree on whether there is a
    // time. 45000.5 days leave a remainder of 43200 seconds, hence a time; 45000.0 leaves 0.
    const bool midnight = std::fmod(std::round(value.Value * 86400.0), 86400.0) == 0.0;
    const QString shown = !format.isEmpty() ? format
                          : midnight        ? QStringLiteral("dd.mm.yyyy")
                                            : QStringLiteral("dd.mm.yyyy hh:mm:ss");
    // The day number is kept unrounded; only the text is rounded to the second.
    Put(row, {column, TSpreadsheetCellKind::Date, FormatIndex(shown), DateCellText(value), value.Value});
}

double SpreadsheetSheet::ColumnWidth(int column) const
{
    return column >= 1 && size_t(column) <= m_columnWidths.size() ? m_columnWidths[size_t(column) - 1] : 0.0;
}

void SpreadsheetSheet::SetColumnWidth(int column, double width)
{
    if (column < 1 || column > kMaxColumn)
        return;
    if (size_t(column) > m_columnWidths.size())
        m_columnWidths.resize(size_t(column));
    m_columnWidths[size_t(column) - 1] = width;
}

// Cells share equal formats through this list: the first format gets index 1, and asking for it
// again gives 1 without a new entry.
quint16 SpreadsheetSheet::FormatIndex(const QString& format)
{
    if (format.isEmpty())
        return 0;
    qsizetype index = m_formats.indexOf(format);
    if (index < 0) {
        index = m_formats.size();
        m_formats << format;
    }
    return quint16(index + 1);
}

// Cells outside the sheet's limits are dropped without an error, so callers need not check their
// positions first. A second cell at the same place replaces the first.
void SpreadsheetSheet::Put(int row, StoredCell cell)
{
    const int column = cell.Column;
    if (row < 1 || column < 1 || row > kMaxRow || column > kMaxColumn)
        return;
    // Must come before the reference to the row is taken, since growing the vector may move its
    // rows.
    if (row > LastRow())
        m_rows.resize(row);
    Row& cells = m_rows[row - 1];
    // For cells arriving in column order this is the row's end, and the insertion shifts nothing.
    const auto found = std::lower_bound(cells.begin(), cells.end(), column,
                                        [](const StoredCell& stored, int wanted) { return stored.Column < wanted; });
    if (found != cells.end() && found->Column == column)
        *found = std::move(cell);
    else
        cells.insert(found, std::move(cell));
    m_lastColumn = std::max(m_lastColumn, column);
}

// With two names that differ only in case, the first one wins.
int SpreadsheetWorkbook::SheetIndex(const QStringList& names, const QString& name)
{
    for (int i = 0; i < names.size(); ++i)
        if (names[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

std::unique_ptr<SpreadsheetWorkbook> SpreadsheetWorkbook::Open(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ESpreadsheetError(QStringLiteral("die Datei lässt sich nicht öffnen (%1)").arg(file.errorString()));
    const QByteArray head = ReadHead(file);
    // A file too short for either signature matches neither and ends in the last error.
    if (head.startsWith(kZipMagic))
        return std::make_unique<XlsxWorkbook>(path);
    if (head.startsWith(kCompoundFileMagic)) {
        // Has to be asked before the .xls reader is chosen, because a protected .xlsx carries the
        // same compound file signature.
        if (IsEncryptedOfficeFile(file))
            throw ESpreadsheetError(QStringLiteral("die Arbeitsmappe ist mit einem Kennwort geschützt"));
        return std::make_unique<XlsWorkbook>(path);
    }
    throw ESpreadsheetError(QStringLiteral("sie ist keine Excel-Arbeitsmappe oder beschädigt"));
}
