#pragma once
// The process's peak resident memory, for the benchmarks' counters.

#include <sys/resource.h>

inline double PeakRssMB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}
