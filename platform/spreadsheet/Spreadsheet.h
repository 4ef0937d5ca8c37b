#pragma once
// Reading workbooks: .xls (BIFF) through freexl, .xlsx/.xlsm through our own reader. The
// format is chosen by the file's first bytes, not its name. A sheet is read whole, its
// cells as text (CellText.h); the importers stand on this, so that a damaged file fails
// before the first row is handed on.

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

/// A workbook that cannot be read; the message is a German reason for the user
/// ("die Arbeitsmappe ist mit einem Kennwort geschützt").
VELMO_DECLARE_EXCEPTION(ESpreadsheetError, Exception)

/// What a cell holds. A number or date cell has its value and number format besides its text.
enum class TSpreadsheetCellKind : quint8 { Text, Number, Date };

class SpreadsheetSheet
{
public:
    QString name;
    /// 1-based row numbers up to the last used row; 0 for an empty sheet.
    int LastRow() const { return int(m_rows.size()); }
    int LastColumn() const { return m_lastColumn; }
    /// 1-based; "" outside the used range. Numbers and dates as CellText.h writes them.
    QString Cell(int row, int column) const;
    TSpreadsheetCellKind CellKind(int row, int column) const;
    /// A number cell's value or a date cell's day number (TDateTime's); 0 for other cells.
    double CellNumber(int row, int column) const;
    /// A number or date cell's number format ("#,##0.00", "dd.mm.yyyy"); "" when it has none.
    QString CellFormat(int row, int column) const;
    /// An empty text sets nothing, so only cells with a value count as used.
    void SetCell(int row, int column, const QString& text);
    void SetNumber(int row, int column, double value, const QString& format);
    /// Without a format "dd.mm.yyyy", with " hh:mm:ss" when the time is not midnight.
    void SetDate(int row, int column, TDateTime value, const QString& format = {});
    /// A column's width in characters of the default font; 0 for the default width. Only
    /// written (.xlsx), never read.
    double ColumnWidth(int column) const;
    void SetColumnWidth(int column, double width);

    /// The largest row and column numbers a workbook may use.
    static constexpr int kMaxRow = 1048576;
    static constexpr int kMaxColumn = 16384;

private:
    struct StoredCell
    {
        int Column = 0;
        TSpreadsheetCellKind Kind = TSpreadsheetCellKind::Text;
        /// 1-based into m_formats; 0 for none.
        quint16 Format = 0;
        QString Text;
        double Number = 0;
    };
    const StoredCell* Find(int row, int column) const;
    void Put(int row, StoredCell cell);
    quint16 FormatIndex(const QString& format);

    // Rows hold their cells sparse, sorted by column: a far-right cell costs no padding.
    using Row = std::vector<StoredCell>;
    std::vector<Row> m_rows;
    int m_lastColumn = 0;
    QStringList m_formats;
    std::vector<double> m_columnWidths;
};

class SpreadsheetWorkbook
{
public:
    virtual ~SpreadsheetWorkbook() = default;
    /// Raises ESpreadsheetError for a file that is no workbook we can read.
    static std::unique_ptr<SpreadsheetWorkbook> Open(const QString& path);

    virtual QStringList SheetNames() const = 0;
    /// The sheet by name (case ignored); nothing when there is none. Raises
    /// ESpreadsheetError when the sheet's data is damaged.
    virtual std::optional<SpreadsheetSheet> ReadSheet(const QString& name) = 0;

protected:
    /// The index of the sheet name in names, case ignored; -1 when none.
    static int SheetIndex(const QStringList& names, const QString& name);
};
