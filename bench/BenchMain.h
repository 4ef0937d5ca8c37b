#pragma once
// The main() of the benchmarks that make their own Qt application (benchmark_main has none):
// they run the benchmarks the command line selects with this once the application lives.

#include <benchmark/benchmark.h>

inline int RunBenchmarks(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
