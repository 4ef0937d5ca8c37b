/*
 * Connects a table view to the bookings dataset through a model that exists only while the list is
 * attached. SetActive builds the model, hands over the view's selection model, makes the signal
 * connections and lets ShowColumns lay out the columns. After that a model reset runs ShowColumns
 * again, and a scroll of the dataset runs ShowCurrentRow. The amount column is painted by a
 * delegate that passes its cells on to TXDBGridHelper.
 */
#include "ui/BookingListGrid.h"

#include "platform/db/DataSet.h"
#include "platform/db/DataSetTableModel.h"
#include "ui/MainMenus.h"
#include "ui/Velmo.XDBGridHelper.h"

#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTableView>

namespace {

constexpr int StateColumnWidth = 80;

/// Column titles of the booking list.
class TBookingListModel final : public DataSetTableModel
{
public:
    using DataSetTableModel::DataSetTableModel;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // The title is replaced for display alone; the field keeps its name, so the FieldByName
        // lookups below still use EmpfaengerName.
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
            const QString name = DataSetTableModel::headerData(section, orientation, role).toString();
            if (name == QLatin1String("EmpfaengerName"))
                return QStringLiteral("Name");
        }
        return DataSetTableModel::headerData(section, orientation, role);
    }
};

/// The state column: red when the booking's check fails, with the state pictures.
class TStateColumnDelegate final : public QStyledItemDelegate
{
public:
    // The empty icon at position 0 is a filler: the highlighting draws picture 1 or 2 of the list,
    // so the warning and the error icon must stay at those positions.
    TStateColumnDelegate(QAbstractItemView& grid, DataSet& data)
        : QStyledItemDelegate(&grid)
        , m_grid(grid)
        , m_data(data)
        , m_pictures{QIcon(), ActionPicture("dialog-warning"), ActionPicture("dialog-error")}
    {
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem prepared = option;
        initStyleOption(&prepared, index);
        // Set after initStyleOption, which may fill in the alignment from the model and would
        // overwrite an earlier value.
        prepared.displayAlignment = Qt::AlignRight | Qt::AlignVCenter;
        // With both flags false, empty values count in the check and switched bookings raise no
        // warning.
        TXDBGridHelper::CellColoredHighlighting(m_grid, m_data, *painter, prepared, index, &m_pictures,
                                                false, false);
    }

private:
    QAbstractItemView& m_grid;
    DataSet& m_data;
    QList<QIcon> m_pictures;
};

} // namespace

TBookingListGrid::TBookingListGrid(QTableView& grid, DataSet& bookings)
    : QObject(&grid)
    , m_grid(grid)
    , m_bookings(bookings)
{
}

void TBookingListGrid::SetActive(bool active)
{
    if (!active) {
        m_grid.setEnabled(false);
        // The view lets go of the model before it is deleted. Deleting it also ends the modelReset
        // and scrolled connections, which have it as sender or context.
        m_grid.setModel(nullptr);
        delete m_model;
        m_model = nullptr;
        delete m_stateDelegate;
        m_stateDelegate = nullptr;
        return;
    }
    // Attaching twice changes nothing, so the connections below are made once per model.
    if (m_model)
        return;
    m_model = new TBookingListModel(m_bookings, &m_grid);
    m_grid.setModel(m_model);
    // Must follow setModel, which gives the view a new selection model; one fetched earlier would
    // belong to the former model.
    m_model->SetSelectionModel(m_grid.selectionModel());
    // Marks the current row without moving the cursor again.
    connect(m_grid.selectionModel(), &QItemSelectionModel::currentRowChanged, &m_grid, [this](const QModelIndex& current) {
        m_grid.selectionModel()->select(current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    });
    // Reopening the dataset makes its fields anew, and the model with them.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { ShowColumns(); });
    // The view scrolls only to a current cell it shows; the cursor's may stand in a hidden column.
    connect(&m_bookings, &DataSet::scrolled, m_model, [this] { ShowCurrentRow(); });
    ShowColumns();
    m_grid.setEnabled(true);
}

void TBookingListGrid::ShowColumns()
{
    // Without an open dataset the columns stay as they are; the modelReset connection brings the
    // call back after reopening.
    if (!m_bookings.Active())
        return;
    const int nameColumn = m_bookings.FieldByName(QStringLiteral("EmpfaengerName")).Index();
    const int amountColumn = m_bookings.FieldByName(QStringLiteral("Betrag")).Index();
    m_bookings.FieldByName(QStringLiteral("Betrag")).SetDisplayFormat(QStringLiteral("0.00"));
    for (int column = 0; column < m_model->columnCount(); ++column) {
        m_grid.setColumnHidden(column, column != nameColumn && column != amountColumn);
        // Clears the delegate everywhere first, because the amount field may have had another
        // index before the dataset was reopened.
        m_grid.setItemDelegateForColumn(column, nullptr);
    }
    QHeaderView* header = m_grid.horizontalHeader();
    // moveSection expects visual positions, while a field index is a logical one. With five
    // columns and the amount at position 1, it moves from 1 to 4; on a second run it is already at
    // 4 and stays there.
    header->moveSection(header->visualIndex(amountColumn), header->count() - 1);
    if (!m_stateDelegate)
        m_stateDelegate = new TStateColumnDelegate(m_grid, m_bookings);
    m_grid.setItemDelegateForColumn(amountColumn, m_stateDelegate);
    m_grid.setColumnWidth(amountColumn, StateColumnWidth);
    if (m_bookings.CurrentRow() >= 0)
        m_grid.selectionModel()->select(m_model->index(m_bookings.CurrentRow(), 0),
                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    AdjustColumns();
}

void TBookingListGrid::ShowCurrentRow()
{
    const int row = m_bookings.CurrentRow();
    if (row < 0 || row >= m_model->rowCount() || !m_grid.isVisible())
        return;
    // The index points at the name column because that one is shown; a hidden column has no
    // rectangle to test.
    const QModelIndex current = m_model->index(row, m_bookings.FieldByName(QStringLiteral("EmpfaengerName")).Index());
    // A row that is even partly visible counts as in view, so the list does not jump while the
    // cursor moves among visible rows.
    if (m_grid.visualRect(current).intersects(m_grid.viewport()->rect()))
        return;
    // Rows the model has just fetched up to the cursor count for the scroll range only once laid out.
    m_grid.doItemsLayout();
    m_grid.scrollTo(current);
}

void TBookingListGrid::AdjustColumns()
{
    if (!m_model || !m_grid.isVisible() || !m_grid.isEnabled())
        return;
    const int nameColumn = m_bookings.FieldByName(QStringLiteral("EmpfaengerName")).Index();
    const int amountColumn = m_bookings.FieldByName(QStringLiteral("Betrag")).Index();
    // A viewport of 300 pixels with a state column of 80 leaves 220 for the name. A result of zero
    // or less is not applied, and an unchanged width is not set again.
    const int width = m_grid.viewport()->width() - m_grid.columnWidth(amountColumn);
    if (width > 0 && width != m_grid.columnWidth(nameColumn))
        m_grid.setColumnWidth(nameColumn, width);
}
