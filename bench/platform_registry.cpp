// One registry commit (lock, write the whole file, fsync, rename) into a store of 2000 values.

#include "platform/registry/RegistryStore.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void RegistryCommitInto2000Values(benchmark::State& state)
{
    QTemporaryDir folder;
    // Has to come before the store is fetched and filled, so that the values land in the temporary
    // folder.
    RegistryStore::SetRootFolder(folder.path());
    RegistryStore& store = RegistryStore::Of(HKEY_CURRENT_USER);
    store.Change([](RegKey& root) {
        RegKey& key = root.Create({"Software", "Qev Software", "Velmo"});
        for (int i = 0; i < 2000; ++i)
            key.SetValue(QStringLiteral("Option%1").arg(i), RegValue{QStringLiteral("value %1").arg(i)});
        return 0;
    });
    // Counts up so that each commit carries a new value and never repeats the previous one.
    quint32 counter = 0;
    for (auto _ : state) {
        const int result = store.Change([&](RegKey& root) {
            root.Create({"Software", "Qev Software", "TQevDTA"}).SetValue(QStringLiteral("Nummer"), RegValue{++counter});
            return 0;
        });
        benchmark::DoNotOptimize(result);
    }
    // The root folder is static state that outlives this function, while the temporary folder is
    // deleted when it returns.
    RegistryStore::SetRootFolder(QString());
}

}

BENCHMARK(RegistryCommitInto2000Values)->Unit(benchmark::kMillisecond);
