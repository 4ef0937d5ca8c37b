#pragma once
// Spreadsheet helpers of the framework.

#include <QString>

/// The spreadsheet column letters of a 1-based column: 1 "A", 26 "Z", 27 "AA", 703 "AAA";
/// empty for 0 or less.
QString XLSColumnName(int column);
