#pragma once
// Lays out a loaded report over its bound data sets and draws it with QPainter onto a
// printer or PDF writer. Two passes: the first counts the pages, so that "[TotalPages#]"
// is known in the second, which draws. Rows are read with DataSet::RowValue, so no cursor
// moves and no scroll handler runs while printing. Never throws: a value that cannot be
// computed prints as empty text and is noted once per report in the debug log.

class QPagedPaintDevice;
class Report;

class ReportRenderer
{
public:
    /// Draws every page on the device, which must not be painted on yet; the page count.
    static int Render(const Report& report, QPagedPaintDevice& device);
    /// The page count a Render would give.
    static int CountPages(const Report& report);
};
