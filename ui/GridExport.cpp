/*
 * Writes what a table view shows to CSV or Excel and fits column widths to the view. An export
 * first resolves the grid: the DataSetTableModel under its proxies, the source row of each grid
 * row and the fields of the visible columns. TDataSetExport then gets these lists and writes the
 * file from the dataset. The column handling relies on a model column and the dataset field of the
 * same index being the same thing.
 */
#include "ui/GridExport.h"

#include "framework/Qev.UI.ProgressBar.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSetTableModel.h"
#include "ui/core/DataSetExport.h"

#include <QAbstractItemModel>
#include <QAbstractProxyModel>
#include <QCoreApplication>
#include <QHeaderView>
#include <QTableView>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

namespace {

/// The progress control of the spreadsheet export, with the window kept responsive.
class TGridExportProgress final : public IDataSetExportProgress
{
public:
    explicit TGridExportProgress(IQevProgressControl& control) : m_control(control) {}
    void Start(int maximum) override
    {
        m_control.SetMax(maximum);
        m_control.Show();
        QCoreApplication::processEvents();
    }
    bool IsCancelled() override { return m_control.IsCancelled(); }
    // Pending events run here, so a click on the control's cancel can take effect while the export
    // is still writing.
    void Advance(int rows) override
    {
        QCoreApplication::processEvents();
        m_control.StepBy(rows);
    }
    void Finish() override { m_control.Close(); }

private:
    IQevProgressControl& m_control;
};

/// The model under the grid's proxies and the source row of each grid row.
struct TGridRows
{
    DataSetTableModel* Model = nullptr;
    std::vector<int> SourceRows;
};

// The index must belong to the model passed in; each proxy maps it one level down until a model
// that is no proxy remains.
int SourceRow(const QAbstractItemModel* model, QModelIndex index)
{
    while (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(model)) {
        index = proxy->mapToSource(index);
        model = proxy->sourceModel();
    }
    return index.row();
}

// Null when the innermost model is no DataSetTableModel or the grid has no model; the exports then
// return false.
DataSetTableModel* SourceModel(QAbstractItemModel* model)
{
    while (auto* proxy = qobject_cast<QAbstractProxyModel*>(model))
        model = proxy->sourceModel();
    return qobject_cast<DataSetTableModel*>(model);
}

// Collects source rows in grid order. A grid sorted in reverse over source rows 0, 1, 2 gives 2,
// 1, 0. Without a selection, selectedOnly has no effect and the whole grid is taken.
TGridRows GridRows(QTableView& grid, bool selectedOnly)
{
    QAbstractItemModel* model = grid.model();
    TGridRows rows{SourceModel(model), {}};
    if (!rows.Model)
        return rows;
    // Views learn of the rows in batches; a sorting proxy orders only those it knows.
    while (model->canFetchMore({}))
        model->fetchMore({});
    std::vector<int> viewRows;
    if (selectedOnly && grid.selectionModel() && grid.selectionModel()->hasSelection()) {
        for (const QModelIndex& index : grid.selectionModel()->selectedRows())
            viewRows.push_back(index.row());
        // selectedRows() promises no order, so the rows are sorted back into the order on screen.
        std::sort(viewRows.begin(), viewRows.end());
    } else {
        viewRows.resize(size_t(model->rowCount()));
        std::iota(viewRows.begin(), viewRows.end(), 0);
    }
    for (const int row : viewRows)
        rows.SourceRows.push_back(SourceRow(model, model->index(row, 0)));
    return rows;
}

// Takes hidden columns too, so that a caption's position stays equal to its field index.
QStringList Captions(const QTableView& grid)
{
    QStringList captions;
    for (int column = 0; column < grid.model()->columnCount(); ++column)
        captions << grid.model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    return captions;
}

/// The fields of the columns the grid shows, in the order it shows them, less the excluded.
std::vector<int> ShownFields(const QTableView& grid, const DataSet& data, const QStringList& excludedFields)
{
    const QHeaderView& header = *grid.horizontalHeader();
    std::vector<int> fields;
    // Walks the positions on screen. If column 2 was dragged to the front and column 1 is hidden,
    // the visual order 2, 0, 1 gives the fields 2, 0.
    for (int visual = 0; visual < header.count(); ++visual) {
        const int field = header.logicalIndex(visual);
        if (field < 0 || field >= data.FieldCount() || header.isSectionHidden(field))
            continue;
        if (!excludedFields.contains(data.Fields(field).FieldName(), Qt::CaseInsensitive))
            fields.push_back(field);
    }
    return fields;
}

// Needs rows.Model to be set, and moves SourceRows out, so rows serves one export.
TDataSetExport GridExport(const QTableView& grid, const QStringList& excludedFields, int headerKind, TGridRows& rows)
{
    const DataSet& data = rows.Model->Data();
    return TDataSetExport(data, Captions(grid), ShownFields(grid, data, excludedFields), TExportHeaderKind(headerKind),
                          std::move(rows.SourceRows));
}

} // namespace

void ScaleGridColumns(QTableView& grid)
{
    QAbstractItemModel* model = grid.model();
    if (!model)
        return;
    // The total is taken before a width changes. With widths 100 and 200 in a 600 pixel viewport
    // the columns become 200 and 400; a title needing 250 would keep the first at 250.
    double total = 0;
    for (int column = 0; column < model->columnCount(); ++column) {
        if (!grid.isColumnHidden(column))
            total += grid.columnWidth(column);
    }
    if (total <= 0)
        return;
    const double clientWidth = grid.viewport()->width();
    const QHeaderView& titles = *grid.horizontalHeader();
    for (int column = 0; column < model->columnCount(); ++column) {
        // A cut title ("rwendungszweck") names nothing: the grid scrolls instead.
        if (!grid.isColumnHidden(column))
            grid.setColumnWidth(column, std::max(int(std::lround(clientWidth * grid.columnWidth(column) / total)),
                                                 titles.sectionSizeHint(column)));
    }
}

bool ExportGridToCsv(QTableView& pGrid, const QString& pFileName, const QStringList& pExcludedFields,
                     QChar pDelimiter, bool pSelectedOnly, int pHeaderKind)
{
    if (pFileName.isEmpty())
        return false;
    TGridRows rows = GridRows(pGrid, pSelectedOnly);
    return rows.Model && GridExport(pGrid, pExcludedFields, pHeaderKind, rows).ToCsv(pFileName, pDelimiter);
}

bool ExportGridToExcel(QTableView& pGrid, const QString& pFilePath, const QStringList& pExcludedFields,
                       int pHeaderKind, bool pSelectedOnly, IQevProgressControl* pProgress)
{
    if (pFilePath.isEmpty())
        return false;
    TGridRows rows = GridRows(pGrid, pSelectedOnly);
    if (!rows.Model)
        return false;
    // Lives in this scope so that the adapter outlasts the ToExcel call; without a control the
    // export gets a null pointer.
    std::optional<TGridExportProgress> progress;
    if (pProgress)
        progress.emplace(*pProgress);
    return GridExport(pGrid, pExcludedFields, pHeaderKind, rows)
        .ToExcel(pFilePath, progress ? &*progress : nullptr);
}
