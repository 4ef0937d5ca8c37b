#pragma once
// Inside DataSet: what its reading, writing and cursor parts share.

#include "platform/db/DataSet.h"
#include "platform/rtl/LargePages.h"

#include <QString>
#include <QVariant>

#include <iterator>
#include <vector>

namespace DataSetParts {

/// Rows read together when a row read by keys is first looked at: a view's page, or a walk's
/// next stretch, costs one statement.
constexpr int KeyBatch = 64;

/// Room for Count elements of List, a long one on large pages: a million keys or rows would
/// otherwise cost a fault at the first touch of each small page, more than filling them.
template <class T>
void ReserveOnLargePages(std::vector<T>& list, size_t count)
{
    if (list.capacity() >= count)
        return;
    std::vector<T> room;
    room.reserve(count);
    AdviseLargePages(room.data(), count * sizeof(T));
    room.insert(room.end(), std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
    list.swap(room);
}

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
