#pragma once
// A data source on a dataset, in place of the VCL's TDataSource: views and handlers follow
// the dataset through it, and switching it off (Enabled false) lets code change the
// dataset without the entry controls following or writing back. Main thread only.

#include <QObject>

class DataSet;

class TDataSource : public QObject
{
    Q_OBJECT

public:
    explicit TDataSource(DataSet& dataSet, QObject* parent = nullptr);

    DataSet& Data() const { return m_dataSet; }
    bool Enabled() const { return m_enabled; }
    /// Switching on reports the dataset's state and row again.
    void SetEnabled(bool enabled);

signals:
    /// The current row or its values changed (a different row, a requery, a field edit).
    void DataChange();
    /// The dataset changed its state (browse, edit, insert, inactive).
    void StateChange();
    void EnabledChanged(bool enabled);

private:
    void ForwardData();
    void ForwardState();

    DataSet& m_dataSet;
    bool m_enabled = true;
};

/// Switches a data source off for its lifetime and back to what it was.
class TDataSourcePause
{
public:
    explicit TDataSourcePause(TDataSource& source);
    ~TDataSourcePause();
    TDataSourcePause(const TDataSourcePause&) = delete;
    TDataSourcePause& operator=(const TDataSourcePause&) = delete;

private:
    TDataSource& m_source;
    bool m_wasEnabled;
};
