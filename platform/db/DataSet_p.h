#pragma once
// Inside DataSet: what its reading, writing and cursor parts share.

#include "platform/db/DataSet.h"

#include <QString>
#include <QVariant>


namespace DataSetParts {

/// Rows read together when a row read by keys is first looked at: a view's page, or a walk's
/// next stretch, costs one statement.
constexpr int KeyBatch = 64;

inline QString Quoted(QString name)
{
    return u'"' + name.replace(u'"', QStringLiteral("\"\"")) + u'"';
}

inline bool SameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

inline bool SameStored(const QVariant& a, const QVariant& b)
{
    return a.isNull() == b.isNull() && a.metaType() == b.metaType() && a == b;
}

}

template <class Signal, class... Args>
void DataSet::Notify(Signal signal, Args... args)
{
    if (m_disableCount == 0)
        (this->*signal)(args...);
}
