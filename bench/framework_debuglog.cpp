// What logging costs while the debug log is off: the design allows one flag test.

#include "framework/Qev.Debug.h"

#include <benchmark/benchmark.h>

static void InactiveLog(benchmark::State& state)
{
    TDebug::SetActive(false);
    const QString text = QStringLiteral("TMainForm.FormCreate: connecting the database");
    for (auto _ : state)
        TDebug::Log(text, false, +1);
}
BENCHMARK(InactiveLog);
