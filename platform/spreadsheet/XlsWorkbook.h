#pragma once
// .xls workbooks (BIFF) through freexl, which reads the file in a short-lived child
// process: a crash, a hang over 10 s or an unreadable answer of it is a damaged file.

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
    QByteArray m_path;
    QStringList m_sheetNames;
};
