#pragma once
// The program's workbook for exports, and the spreadsheet column letters.

#include "platform/spreadsheet/Spreadsheet.h"

#include <QString>

#include <memory>
#include <vector>

enum class TXLSVersion { xvExcel97, xvExcel2007 };

/// A workbook bound to a file: its sheets of text, number and date cells, the first in
/// front. Exports add one sheet each with a valid, unique name. Only XLSX is written (no
/// library writes XLS); older sheets of an existing file keep their texts, numbers and
/// dates, but their formulas and other formatting are lost when the workbook is written
/// again. Main thread only.
class TQEVXLSReadWrite
{
public:
    /// A fresh workbook: one empty sheet "Sheet1".
    TQEVXLSReadWrite();

    /// A workbook for the file: an existing XLSX whose sheets are all empty is deleted; an
    /// existing file is read, and one that cannot be read gives a fresh workbook that
    /// replaces it when written; for a missing file its folder is created.
    static std::unique_ptr<TQEVXLSReadWrite> CreateForFile(const QString& pFileName);

    const QString& Filename() const { return m_fileName; }
    /// An extension ".xlsx" (any case) selects xvExcel2007.
    void SetFilename(const QString& value);
    TXLSVersion Version() const { return m_version; }
    void SetExcel2007(bool value) { m_version = value ? TXLSVersion::xvExcel2007 : TXLSVersion::xvExcel97; }

    /// Reads the file: true when every sheet is empty, false when a sheet holds data or the
    /// file cannot be read.
    bool IsEmpty() const;
    /// A valid sheet name not yet in use (case ignored): umlauts spelt out, ":", "\" and "'"
    /// as "_", the clock's date and time "yy-mm-dd hh-mm-ss" added when asked, when the name
    /// is taken or too long, at most 31 characters, " (2)", " (3)"... while taken.
    QString GetUniqueSheetName(const QString& pSheetNamePrefix, bool pAlwaysAddDate) const;
    /// A sheet under GetUniqueSheetName's name; an empty prefix always gets the date.
    SpreadsheetSheet& AddSheetWithUniqueName(const QString& pSheetPrefix);
    /// The first sheet when it is empty, else a new sheet in front, named pSheetName; a name
    /// the file format refuses leaves the default name "SheetN".
    SpreadsheetSheet& AddSheetWithName(const QString& pSheetName);

    const std::vector<SpreadsheetSheet>& Sheets() const { return m_sheets; }
    /// Writes the workbook to the file name, whole or not at all. Raises ESpreadsheetError
    /// for xvExcel97 and for what the writer refuses, EFCreateError when the file cannot be
    /// written.
    void Write() const;

private:
    void Read();
    bool HasSheet(const QString& name) const;
    QString DefaultSheetName() const;

    QString m_fileName;
    TXLSVersion m_version = TXLSVersion::xvExcel97;
    std::vector<SpreadsheetSheet> m_sheets;
};

/// The spreadsheet column letters of a 1-based column: 1 "A", 26 "Z", 27 "AA", 703 "AAA";
/// empty for 0 or less.
QString XLSColumnName(int column);
