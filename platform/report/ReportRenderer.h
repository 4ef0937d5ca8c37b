#pragma once
// Lays out a loaded report over its bound data sets and draws it with QPainter onto a
// printer or PDF writer. Two passes: the first counts the pages, so that "[TotalPages#]"
// is known in the second, which draws. Rows are read with DataSet::RowValue, so no cursor
// moves and no scroll handler runs while printing. Never throws: a value that cannot be
// computed prints as empty text and is noted once per report in the debug log, and so is
// every text that needs more room than its frame (a memo that stretches grows instead).

#include <QString>

#include <vector>

class QPagedPaintDevice;
class Report;

/// A text that needs more room than its frame gives it: it would print cut off.
struct ReportOverflow
{
    QString Template, Object, Text;
};

class ReportRenderer
{
public:
    /// Draws every page on the device, which must not be painted on yet; the page count.
    /// Overflows, when given, receives each text that printed cut off, once.
    static int Render(const Report& report, QPagedPaintDevice& device, std::vector<ReportOverflow>* overflows = nullptr);
    /// The page count a Render would give.
    static int CountPages(const Report& report);
};
