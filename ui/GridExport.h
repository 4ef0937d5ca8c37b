#pragma once
// Helpers shared by the dialogs with booking grids.

class QTableView;

/// Fits the visible columns to the grid's width, keeping their proportions; nothing for a
/// grid without columns.
void ScaleGridColumns(QTableView& grid);
