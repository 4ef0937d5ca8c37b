/*
 * Passes a dataset's signals on to the form while enabled. Moves, record changes and requeries all
 * become DataChange; signals that arrive while it is off are dropped, and SetEnabled makes up for
 * them with one report of each kind.
 */
#include "ui/core/DataSource.h"

#include "platform/db/DataSet.h"

TDataSource::TDataSource(DataSet& dataSet, QObject* parent)
    : QObject(parent)
    , m_dataSet(dataSet)
{
    connect(&dataSet, &DataSet::scrolled, this, &TDataSource::ForwardData);
    connect(&dataSet, &DataSet::recordChanged, this, &TDataSource::ForwardData);
    connect(&dataSet, &DataSet::dataSetChanged, this, &TDataSource::ForwardData);
    connect(&dataSet, &DataSet::stateChanged, this, &TDataSource::ForwardState);
}

void TDataSource::SetEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    // Set before reporting, because both forwarders test it.
    m_enabled = enabled;
    emit EnabledChanged(enabled);
    if (enabled) {
        ForwardState();
        ForwardData();
    }
}

void TDataSource::ForwardData()
{
    if (m_enabled)
        emit DataChange();
}

void TDataSource::ForwardState()
{
    if (m_enabled)
        emit StateChange();
}

TDataSourcePause::TDataSourcePause(TDataSource& source)
    : m_source(source)
    , m_wasEnabled(source.Enabled())
{
    m_source.SetEnabled(false);
}

TDataSourcePause::~TDataSourcePause()
{
    // Restores the earlier state, so an inner pause ending inside an outer one leaves the source
    // off.
    m_source.SetEnabled(m_wasEnabled);
}
