#pragma once
// .xls workbooks (BIFF) through freexl.

#include "platform/spreadsheet/Spreadsheet.h"

class XlsWorkbook : public SpreadsheetWorkbook
{
public:
    /// Raises ESpreadsheetError for a damaged, encrypted or unsupported file.
    explicit XlsWorkbook(const QString& path);
    ~XlsWorkbook() override;
    XlsWorkbook(const XlsWorkbook&) = delete;
    XlsWorkbook& operator=(const XlsWorkbook&) = delete;

    QStringList SheetNames() const override { return m_sheetNames; }
    std::optional<SpreadsheetSheet> ReadSheet(const QString& name) override;

private:
    const void* m_handle = nullptr;
    QStringList m_sheetNames;
};
