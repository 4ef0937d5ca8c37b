/*
 * Tells Qt's views what happens to the dataset's rows and passes the current row between the two
 * sides. The count m_fetched joins the parts: batches, insertions and removals move it, and
 * rowCount reports no more than it or than the dataset holds. A row's coming or going takes two
 * signals, and m_inserting or m_removing remembers in between whether the first half was
 * announced. m_following stops a move made by one side from coming back from the other.
 */
#include "platform/db/DataSetTableModel.h"

#include "platform/db/DataSet.h"

#include <QItemSelectionModel>
#include <QScopedValueRollback>

DataSetTableModel::DataSetTableModel(DataSet& dataSet, QObject* parent)
    : QAbstractTableModel(parent), m_dataSet(dataSet)
{
    Reset();
    // A reset clears the selection model's current index, so FollowDataSet sets it again once
    // endResetModel is through.
    connect(&m_dataSet, &DataSet::dataSetChanged, this, [this] {
        beginResetModel();
        Reset();
        endResetModel();
        FollowDataSet();
    });
    connect(&m_dataSet, &DataSet::rowAboutToBeInserted, this, &DataSetTableModel::BeginInsert);
    connect(&m_dataSet, &DataSet::rowInserted, this, &DataSetTableModel::EndInsert);
    // While a row goes, the view moves its current row off it; that move must not reach the
    // dataset, which would post the row being removed (a cancelled new row, say).
    connect(&m_dataSet, &DataSet::rowAboutToBeRemoved, this, [this](int row) {
        m_following = true;
        BeginRemove(row);
    });
    connect(&m_dataSet, &DataSet::rowRemoved, this, [this] {
        EndRemove();
        // Cleared before FollowDataSet, which returns at once while the flag is set.
        m_following = false;
        FollowDataSet();
    });
    connect(&m_dataSet, &DataSet::recordChanged, this, &DataSetTableModel::RefreshCurrentRow);
    connect(&m_dataSet, &DataSet::scrolled, this, &DataSetTableModel::FollowDataSet);
}

void DataSetTableModel::Reset()
{
    m_fetched = m_dataSet.Active() ? std::min(m_dataSet.RowCount(), kFetchRows) : 0;
}

int DataSetTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || !m_dataSet.Active() ? 0 : std::min(m_fetched, m_dataSet.RowCount());
}

bool DataSetTableModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && m_dataSet.Active() && m_fetched < m_dataSet.RowCount();
}

void DataSetTableModel::fetchMore(const QModelIndex& parent)
{
    // With 600 rows and 256 fetched this announces rows 256 to 511; the next call stops at row
    // 599.
    if (canFetchMore(parent))
        FetchThrough(std::min(m_fetched + kFetchRows, m_dataSet.RowCount()) - 1);
}

void DataSetTableModel::FetchThrough(int row)
{
    // A batch must not start inside an open insert or remove, whose begin and end calls Qt expects
    // to enclose that change alone.
    if (row < m_fetched || m_inserting || m_removing)
        return;
    beginInsertRows({}, m_fetched, row);
    m_fetched = row + 1;
    endInsertRows();
}

// A row inserted among the rows the views know of is announced; one beyond them comes with
// the next batch.
void DataSetTableModel::BeginInsert(int row)
{
    // A row equal to m_fetched is still announced: it lands right behind the last known one, as a
    // row appended to a fully fetched dataset does.
    if (row > m_fetched)
        return;
    m_inserting = true;
    beginInsertRows({}, row, row);
    ++m_fetched;
}

void DataSetTableModel::EndInsert()
{
    if (!m_inserting)
        return;
    m_inserting = false;
    endInsertRows();
}

void DataSetTableModel::BeginRemove(int row)
{
    // The views never heard of this row, so m_fetched stays and EndRemove finds nothing to finish.
    if (row >= m_fetched)
        return;
    m_removing = true;
    beginRemoveRows({}, row, row);
    --m_fetched;
}

void DataSetTableModel::EndRemove()
{
    if (!m_removing)
        return;
    m_removing = false;
    endRemoveRows();
}

int DataSetTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() || !m_dataSet.Active() ? 0 : m_dataSet.FieldCount();
}

QVariant DataSetTableModel::data(const QModelIndex& index, int role) const
{
    // While controls are disabled the dataset may hold rows the view has not heard of.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    return m_dataSet.RowValue(index.row(), index.column(), role == Qt::DisplayRole);
}

bool DataSetTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || index.row() >= rowCount()
        || m_dataSet.Fields(index.column()).ReadOnly())
        return false;
    // The move comes first, as the edit applies to the dataset's current row.
    m_dataSet.MoveToRow(index.row());
    m_dataSet.Edit();
    m_dataSet.Fields(index.column()).SetValue(value);
    return true;
}

QVariant DataSetTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    return section < columnCount() ? QVariant(m_dataSet.Fields(section).FieldName()) : QVariant();
}

Qt::ItemFlags DataSetTableModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    // The column check also keeps Fields from being asked while the dataset is closed, when
    // columnCount is 0.
    if (index.isValid() && index.column() < columnCount() && !m_dataSet.Fields(index.column()).ReadOnly())
        flags |= Qt::ItemIsEditable;
    return flags;
}

void DataSetTableModel::SetSelectionModel(QItemSelectionModel* selection)
{
    m_selection = selection;
    connect(selection, &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { FollowView(current); });
    FollowDataSet();
}

void DataSetTableModel::FollowDataSet()
{
    if (!m_selection || m_following || m_dataSet.CurrentRow() < 0)
        return;
    // index() gives an invalid index for a row that rowCount does not cover, so the rows are
    // fetched first.
    FetchThrough(m_dataSet.CurrentRow());
    const QScopedValueRollback following(m_following, true);
    // The view keeps its column; without a current index the column is -1 and becomes 0.
    const int column = std::max(m_selection->currentIndex().column(), 0);
    m_selection->setCurrentIndex(index(m_dataSet.CurrentRow(), column), QItemSelectionModel::NoUpdate);
}

void DataSetTableModel::FollowView(const QModelIndex& current)
{
    if (m_following || !current.isValid())
        return;
    // A scrolled signal sent during this move finds the flag set, so the view's index is left
    // alone.
    const QScopedValueRollback following(m_following, true);
    m_dataSet.MoveToRow(current.row());
}

void DataSetTableModel::RefreshCurrentRow()
{
    const int row = m_dataSet.CurrentRow();
    if (row >= 0 && row < rowCount())
        emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}
