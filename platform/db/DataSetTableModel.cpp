#include "platform/db/DataSetTableModel.h"

#include "platform/db/DataSet.h"

#include <QItemSelectionModel>
#include <QScopedValueRollback>

DataSetTableModel::DataSetTableModel(DataSet& dataSet, QObject* parent)
    : QAbstractTableModel(parent), m_dataSet(dataSet)
{
    connect(&m_dataSet, &DataSet::dataSetChanged, this, [this] {
        beginResetModel();
        endResetModel();
        FollowDataSet();
    });
    connect(&m_dataSet, &DataSet::rowAboutToBeInserted, this,
            [this](int row) { beginInsertRows({}, row, row); });
    connect(&m_dataSet, &DataSet::rowInserted, this, [this] { endInsertRows(); });
    // While a row goes, the view moves its current row off it; that move must not reach the
    // dataset, which would post the row being removed (a cancelled new row, say).
    connect(&m_dataSet, &DataSet::rowAboutToBeRemoved, this, [this](int row) {
        m_following = true;
        beginRemoveRows({}, row, row);
    });
    connect(&m_dataSet, &DataSet::rowRemoved, this, [this] {
        endRemoveRows();
        m_following = false;
        FollowDataSet();
    });
    connect(&m_dataSet, &DataSet::recordChanged, this, &DataSetTableModel::RefreshCurrentRow);
    connect(&m_dataSet, &DataSet::scrolled, this, &DataSetTableModel::FollowDataSet);
}

int DataSetTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || !m_dataSet.Active() ? 0 : m_dataSet.RowCount();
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
    const QScopedValueRollback following(m_following, true);
    const int column = std::max(m_selection->currentIndex().column(), 0);
    m_selection->setCurrentIndex(index(m_dataSet.CurrentRow(), column), QItemSelectionModel::NoUpdate);
}

void DataSetTableModel::FollowView(const QModelIndex& current)
{
    if (m_following || !current.isValid())
        return;
    const QScopedValueRollback following(m_following, true);
    m_dataSet.MoveToRow(current.row());
}

void DataSetTableModel::RefreshCurrentRow()
{
    const int row = m_dataSet.CurrentRow();
    if (row >= 0 && row < rowCount())
        emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}
