#pragma once
// A table model over a DataSet for QTableView and QDataWidgetMapper, in place of the
// data-aware controls: one column per field, one row per row of the dataset (a new row that
// is not posted yet included). setData writes into that row, putting the dataset into Edit.
// With a selection model given, the view's current row and the dataset's cursor follow
// each other. The dataset must outlive the model.
//
// Views learn of the rows in batches as they scroll (canFetchMore/fetchMore), so that a
// view over a hundred thousand rows lays out only those it has reached; the dataset's
// cursor on a row not yet reached brings the rows up to it.

#include <QAbstractTableModel>
#include <QPointer>

class DataSet;
class QItemSelectionModel;

class DataSetTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit DataSetTableModel(DataSet& dataSet, QObject* parent = nullptr);

    DataSet& Data() const { return m_dataSet; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    /// Rows handed to views in one batch.
    static constexpr int kFetchRows = 256;

    /// Keeps the current index of Selection (a view's selection model over this model) and
    /// the dataset's cursor in step.
    void SetSelectionModel(QItemSelectionModel* selection);

private:
    void Reset();
    void FetchThrough(int row);
    void BeginInsert(int row);
    void EndInsert();
    void BeginRemove(int row);
    void EndRemove();
    void FollowDataSet();
    void FollowView(const QModelIndex& current);
    void RefreshCurrentRow();

    DataSet& m_dataSet;
    QPointer<QItemSelectionModel> m_selection;
    bool m_following = false;
    // Rows the views know of; the dataset may hold more.
    int m_fetched = 0;
    bool m_inserting = false;
    bool m_removing = false;
};
