#pragma once
// .xlsx/.xlsm workbooks: the zip package read with libzip, each part streamed through
// libxml2's reader without network access, DTD or entity loading. Sheet order and names
// come from the workbook part, the 1904 date system is honoured, cells formatted as dates
// by their style become date texts (and date cells), numbers number cells with their format, formulas give their cached value.

#include "platform/spreadsheet/Spreadsheet.h"

#include <QHash>
#include <QVector>

#include <memory>

struct zip;

class XlsxWorkbook : public SpreadsheetWorkbook
{
public:
    /// A part that inflates beyond this is refused as damaged.
    static constexpr qint64 kMaxPartSize = qint64(256) << 20;

    /// Reads the workbook part, shared strings and styles; raises ESpreadsheetError.
    explicit XlsxWorkbook(const QString& path);
    ~XlsxWorkbook() override = default;
    XlsxWorkbook(const XlsxWorkbook&) = delete;
    XlsxWorkbook& operator=(const XlsxWorkbook&) = delete;

    QStringList SheetNames() const override { return m_sheetNames; }
    std::optional<SpreadsheetSheet> ReadSheet(const QString& name) override;

private:
    /// The part's bytes; empty optional when the package has no such part.
    std::optional<QByteArray> ReadPart(const QString& partName) const;
    QHash<QString, QString> ReadRelationships(const QString& partName, QHash<QString, QString>* byType) const;
    void ReadWorkbook(const QString& workbookPart);
    void ReadSharedStrings(const QString& partName);
    void ReadStyles(const QString& partName);
    QString CellText(const QString& type, int style, const QString& value) const;
    /// The cell into the sheet: a number or date with its value and format, else its text.
    void PutCell(SpreadsheetSheet& sheet, int row, int column, const QString& type, int style, const QString& value) const;

    struct ZipDiscard
    {
        void operator()(zip* archive) const;
    };

    // Held before the first part is read, so a constructor that throws still lets go of it.
    std::unique_ptr<zip, ZipDiscard> m_zip;
    QStringList m_sheetNames;
    QStringList m_sheetParts;
    bool m_date1904 = false;
    QStringList m_sharedStrings;
    QVector<bool> m_dateStyles;
    /// The number format code of each cell style; "" for "General".
    QStringList m_styleFormats;
};
