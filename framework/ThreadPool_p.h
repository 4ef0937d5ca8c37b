#pragma once
// Inside the worker pool: what the pool and its load measurement share.

#include <QtGlobal>

namespace ThreadPoolParts {

inline bool TickWithin(quint64 since, quint64 now, quint64 limit)
{
    return now >= since && now - since < limit;
}

}
