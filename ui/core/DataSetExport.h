#pragma once
// Writing rows of a dataset into a CSV file or a new sheet of a workbook: the exports of
// the grids in the history dialog, without a widget. The caller names the rows in the
// order the grid shows them and the captions of the grid's columns by field position.

#include <QChar>
#include <QString>
#include <QStringList>

#include <vector>

class DataSet;

/// What the spreadsheet export reports its progress to, and where the user cancels it.
class IDataSetExportProgress
{
public:
    virtual ~IDataSetExportProgress() = default;
    virtual void Start(int maximum) = 0;
    virtual bool IsCancelled() = 0;
    virtual void Advance(int rows) = 0;
    virtual void Finish() = 0;
};

enum class TExportHeaderKind { FieldNames = 0, Captions = 1 };

class TDataSetExport
{
public:
    /// Rows are of the dataset's RowCount numbering; a field is left out when its name
    /// equals one of ExcludedFields, case ignored. The dataset's cursor is not moved.
    TDataSetExport(const DataSet& data, QStringList captions, const QStringList& excludedFields,
                   TExportHeaderKind headerKind, std::vector<int> rows);
    /// Fields: the dataset's field positions, in the order they are written (a grid's shown
    /// columns in its order).
    TDataSetExport(const DataSet& data, QStringList captions, std::vector<int> fields, TExportHeaderKind headerKind,
                   std::vector<int> rows);

    /// The header's texts, one per exported field.
    QStringList Header() const;
    /// The exported fields' texts of a row as the grid shows them (Field::DisplayText, so
    /// amounts with their two decimals; "" for NULL), yes and no as "Ja" and "Nein", and a
    /// date with its time when any exported row of its column has one.
    QStringList RowTexts(int row) const;

    /// Every line, the header first, is each text followed by the delimiter, unquoted, and
    /// ends in CRLF; the file is Windows-1252 and written whole or not at all. False for an
    /// empty name or any write failure.
    bool ToCsv(const QString& fileName, QChar delimiter) const;
    /// A new sheet in front of the workbook's (TQEVXLSReadWrite::CreateForFile), the header
    /// in row 1; amounts (floating-point fields) are number cells in "#,##0.00", dates date
    /// cells in one format per column (as RowTexts), every other value a text cell as
    /// RowTexts has it; each column as wide as its longest text. On cancel the rows so far
    /// are written and the result is false; false too for an empty name, an XLS name and a
    /// failed write.
    bool ToExcel(const QString& filePath, IDataSetExportProgress* progress) const;

private:
    const DataSet& m_data;
    QStringList m_captions;
    std::vector<int> m_fields;
    TExportHeaderKind m_headerKind;
    std::vector<int> m_rows;
};
