/*
 * Draws a cell of the booking grid so that faulty rows stand out. The row is copied into a small
 * data set of its own and validated there, and the resulting state decides the look. Without an
 * image list an error changes the cell's colours; with one the colours stay and a picture is
 * painted over the finished cell.
 */
#include "ui/BookingGridHighlighting.h"

#include "platform/db/DataSet.h"
#include "platform/rtl/Exception.h"

#include <QAbstractItemView>
#include <QPainter>

namespace {

const QColor ErrorFontColor(204, 0, 0);
const QColor ErrorBackground(255, 128, 128);
// These two are positions in the caller's image list, so its order must match them.
constexpr int OutOfDatePicture = 1;
constexpr int ErrorPicture = 2;
constexpr int PictureOffset = 2;
constexpr int PictureSize = 16;

} // namespace

// Returns the validator's state for one row; the text of the issue is dropped, as drawing needs
// the state alone.
TTransactionState TXDBGridHelper::RowState(DataSet& data, int row, bool pIgnoreEmptyValues, bool pWarnOnSwitched)
{
    // The check reads a current row; a copy of the drawn row leaves the grid's cursor alone.
    DataSet copy;
    // Both sets then have the same fields in the same order, which lets the loop below copy by
    // index.
    copy.SetFieldDefs(data.FieldDefs());
    copy.CreateDataSet();
    copy.Append();
    for (int field = 0; field < data.FieldCount(); ++field)
        copy.Fields(field).SetValue(data.RowValue(row, field));
    copy.Post();
    QString issue;
    try {
        return TValidate::ContainsErrors(copy, issue, pWarnOnSwitched, pIgnoreEmptyValues, true);
    } catch (const Exception&) {
        // A row whose check throws is shown as an error, and the exception does not escape into
        // the painting.
        return TTransactionState::tsError;
    }
}

void TXDBGridHelper::CellColoredHighlighting(QAbstractItemView& pGrid, DataSet& data, QPainter& painter,
                                             QStyleOptionViewItem option, const QModelIndex& index,
                                             const QList<QIcon>* pImageList, bool pIgnoreEmptyValues,
                                             bool pWarnOnSwitched)
{
    const TTransactionState state = RowState(data, index.row(), pIgnoreEmptyValues, pWarnOnSwitched);
    if (!pImageList && state == TTransactionState::tsError) {
        // A selected cell is filled with the highlight colour, so the error shows in its text;
        // elsewhere it shows in the background. The option is a copy, so neither change reaches
        // other cells.
        if (option.state.testFlag(QStyle::State_Selected))
            option.palette.setColor(QPalette::HighlightedText, ErrorFontColor);
        else
            option.backgroundBrush = ErrorBackground;
    }
    // The cell is drawn first, since it would otherwise cover the picture.
    pGrid.style()->drawControl(QStyle::CE_ItemViewItem, &option, &painter, &pGrid);
    if (!pImageList)
        return;
    // A state other than out of date or error gives -1 and no picture.
    const int picture = state == TTransactionState::tsOutOfDate ? OutOfDatePicture
        : state == TTransactionState::tsError                   ? ErrorPicture
                                                                : -1;
    // A list too short for the picture is tolerated: with two icons, position 1 is drawn and
    // position 2 is left out.
    if (picture >= 0 && picture < pImageList->size())
        pImageList->at(picture).paint(&painter, option.rect.left() + PictureOffset,
                                      option.rect.top() + PictureOffset, PictureSize, PictureSize);
}
