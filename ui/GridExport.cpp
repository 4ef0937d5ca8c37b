#include "ui/GridExport.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QTableView>

#include <cmath>

void ScaleGridColumns(QTableView& grid)
{
    QAbstractItemModel* model = grid.model();
    if (!model)
        return;
    double total = 0;
    for (int column = 0; column < model->columnCount(); ++column) {
        if (!grid.isColumnHidden(column))
            total += grid.columnWidth(column);
    }
    if (total <= 0)
        return;
    const double clientWidth = grid.viewport()->width();
    for (int column = 0; column < model->columnCount(); ++column) {
        if (!grid.isColumnHidden(column))
            grid.setColumnWidth(column, int(std::lround(clientWidth * grid.columnWidth(column) / total)));
    }
}
