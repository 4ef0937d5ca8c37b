#include "platform/spreadsheet/XlsWorkbook.h"

#include "platform/spreadsheet/CellText.h"

#include <QFile>

#include <freexl.h>

namespace {

[[noreturn]] void RaiseDamaged(int code)
{
    throw ESpreadsheetError(QStringLiteral("die Excel-Datei ist beschädigt (Fehler %1)").arg(code));
}

QString CellText(const FreeXL_CellValue& cell)
{
    switch (cell.type) {
    case FREEXL_CELL_INT:
        return QString::number(cell.value.int_value);
    case FREEXL_CELL_DOUBLE:
        return NumberCellText(cell.value.double_value);
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
        return QString::fromUtf8(cell.value.text_value);
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME:
    case FREEXL_CELL_TIME:
        return IsoDateTimeCellText(QString::fromLatin1(cell.value.text_value));
    default:
        return {};
    }
}

} // namespace

XlsWorkbook::XlsWorkbook(const QString& path)
{
    const int opened = freexl_open(QFile::encodeName(path).constData(), &m_handle);
    // freexl may answer success without a handle for a workbook it cannot take apart.
    if (opened != FREEXL_OK || !m_handle) {
        freexl_close(m_handle);
        m_handle = nullptr;
        RaiseDamaged(opened != FREEXL_OK ? opened : FREEXL_NULL_HANDLE);
    }
    unsigned int info = 0;
    if (freexl_get_info(m_handle, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED) {
        freexl_close(m_handle);
        m_handle = nullptr;
        throw ESpreadsheetError(QStringLiteral("die Arbeitsmappe ist mit einem Kennwort geschützt"));
    }
    unsigned int sheetCount = 0;
    freexl_get_info(m_handle, FREEXL_BIFF_SHEET_COUNT, &sheetCount);
    for (unsigned int i = 0; i < sheetCount && i <= 0xFFFF; ++i) {
        const char* name = nullptr;
        if (freexl_get_worksheet_name(m_handle, static_cast<unsigned short>(i), &name) == FREEXL_OK)
            m_sheetNames << QString::fromUtf8(name);
        else
            m_sheetNames << QString();
    }
}

XlsWorkbook::~XlsWorkbook()
{
    if (m_handle)
        freexl_close(m_handle);
}

std::optional<SpreadsheetSheet> XlsWorkbook::ReadSheet(const QString& name)
{
    const int index = SheetIndex(m_sheetNames, name);
    if (index < 0)
        return std::nullopt;
    if (const int selected = freexl_select_active_worksheet(m_handle, static_cast<unsigned short>(index)); selected != FREEXL_OK)
        RaiseDamaged(selected);
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (const int measured = freexl_worksheet_dimensions(m_handle, &rows, &columns); measured != FREEXL_OK)
        RaiseDamaged(measured);
    SpreadsheetSheet sheet;
    sheet.name = m_sheetNames[index];
    for (unsigned int row = 0; row < rows; ++row)
        for (unsigned short column = 0; column < columns; ++column) {
            FreeXL_CellValue cell;
            if (const int read = freexl_get_cell_value(m_handle, row, column, &cell); read != FREEXL_OK)
                RaiseDamaged(read);
            sheet.SetCell(int(row) + 1, int(column) + 1, CellText(cell));
        }
    return sheet;
}
