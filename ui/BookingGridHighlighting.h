#pragma once
// Drawing of the booking grids: a cell of a booking whose check fails is marked red, and
// the state column shows the state pictures. Used by a grid's item delegate.

#include "payments/validation.h"

#include <QIcon>
#include <QList>
#include <QModelIndex>
#include <QStyleOptionViewItem>

class QAbstractItemView;
class QPainter;
class DataSet;

class TXDBGridHelper
{
public:
    TXDBGridHelper() = delete;

    /// The verdict on one row of Data (a row of the grid's numbering); an unreadable row is
    /// an error.
    static TTransactionState RowState(DataSet& data, int row, bool pIgnoreEmptyValues, bool pWarnOnSwitched);
    /// Draws one cell (Option as the grid's delegate prepared it) of a grid over Data; the
    /// cell's row is the one validated.
    /// Without pictures an erroneous booking's selected cell gets a dark red font and any
    /// other cell a light red background; with pictures, picture 1 (out of date) or 2
    /// (error) of the list is drawn at the cell's top left plus 2 pixels.
    static void CellColoredHighlighting(QAbstractItemView& pGrid, DataSet& data, QPainter& painter,
                                        QStyleOptionViewItem option, const QModelIndex& index,
                                        const QList<QIcon>* pImageList, bool pIgnoreEmptyValues,
                                        bool pWarnOnSwitched);
};
