#pragma once
// Writing .xlsx workbooks with libxlsxwriter: text, number and date cells; reading stays in
// Spreadsheet.h.

#include "platform/spreadsheet/Spreadsheet.h"

#include <QString>

#include <vector>

/// Whether libxlsxwriter takes the name for a sheet: 1 to 31 characters, none of
/// "[]:*?/\", no apostrophe at either end.
bool IsValidXlsxSheetName(const QString& name);

/// Writes the sheets in their order, each cell as its kind (numbers and dates with their
/// number format) and the columns' widths, whole or not at all: the workbook
/// goes into a temporary file beside Path, which is renamed over it. An existing file that
/// cannot be written, or a folder that takes no new file, raises EFCreateError; a sheet
/// libxlsxwriter refuses raises ESpreadsheetError. The sheets' names must be valid and
/// unique (case ignored).
void WriteXlsxWorkbook(const QString& path, const std::vector<SpreadsheetSheet>& sheets);
