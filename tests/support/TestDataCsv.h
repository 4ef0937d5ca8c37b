#pragma once
// The rows of a comma-separated reference file without quoting, the header line left out.

#include <QStringList>

#include <vector>

/// Rows of TestDataPath(Relative), each split at ","; line ends trimmed.
std::vector<QStringList> TestDataCsvRows(const QString& relative);
