#pragma once
// Helpers shared by the dialogs with booking grids.

#include <QChar>
#include <QString>
#include <QStringList>

class IQevProgressControl;
class QTableView;

/// Fits the visible columns to the grid's width, keeping their proportions, but none
/// narrower than its title; nothing for a grid without columns.
void ScaleGridColumns(QTableView& grid);

/// The rows of the dataset behind the grid (a DataSetTableModel, directly or behind proxy
/// models) in the order the grid shows them, into a CSV file (TDataSetExport::ToCsv): the
/// columns the grid shows, in its order, less pExcludedFields; a hidden column is left out.
/// pHeaderKind: 0 the field names, 1 the column captions. With pSelectedOnly and a
/// selection only the selected rows.
bool ExportGridToCsv(QTableView& pGrid, const QString& pFileName, const QStringList& pExcludedFields,
                     QChar pDelimiter, bool pSelectedOnly, int pHeaderKind);
/// The same into a new sheet of a workbook (TDataSetExport::ToExcel); with a progress
/// control pending events are processed while it runs and the user may cancel.
bool ExportGridToExcel(QTableView& pGrid, const QString& pFilePath, const QStringList& pExcludedFields,
                       int pHeaderKind, bool pSelectedOnly, IQevProgressControl* pProgress = nullptr);
