#pragma once
// The sidebar's list of open bookings (dbg_offenenav) over the bookings dataset: only the
// name and the state columns, the state drawn in the booking check's colours with its
// pictures, the name column filling the rest of the width. While the list is detached it
// shows nothing and follows nothing. Main thread only.

#include <QObject>

class DataSet;
class DataSetTableModel;
class QStyledItemDelegate;
class QTableView;

class TBookingListGrid final : public QObject
{
    Q_OBJECT

public:
    TBookingListGrid(QTableView& grid, DataSet& bookings);

    /// Attaches the list to the bookings, or detaches it.
    void SetActive(bool active);
    bool Active() const { return m_model != nullptr; }
    /// Only the name and the state (amount) columns, the state drawn with its pictures.
    void ShowColumns();
    /// The name column takes the width the state column leaves.
    void AdjustColumns();

private:
    /// Scrolls the cursor's row into view.
    void ShowCurrentRow();

    QTableView& m_grid;
    DataSet& m_bookings;
    DataSetTableModel* m_model = nullptr;
    QStyledItemDelegate* m_stateDelegate = nullptr;
};
