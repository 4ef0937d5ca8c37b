// The automatic backup's copy of a bookings database of 100,000 open transfers (see
// mainroad/BenchTransfers.h): TDatabaseFile::Copy of bytes changed since the last checked
// copy (read, checked with quick_check, synced, renamed), and of unchanged bytes (the
// remembered check spares the second).
// Run: build/bench/bench_storage_databasecopy

#include "BenchMain.h"
#include "mainroad/BenchTransfers.h"
#include "payments/HBCIBanking.h"
#include "platform/db/Command.h"
#include "platform/db/Connection.h"
#include "storage/VelmoDBUtils.h"

#include <QFileInfo>
#include <QTemporaryDir>

namespace {

constexpr int kBookings = 100000;
const QString kSourceRoot = QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/..");

class Setup
{
public:
    Setup()
    {
        qputenv("VELMO_RESOURCES_DIR", (kSourceRoot + QStringLiteral("/resources")).toUtf8());
        TDatabaseUpdater::SetTemplateFolder(QFileInfo(QStringLiteral(VELMO_BUILT_TEMPLATE)).absolutePath());
        TDatabaseUpdater::CreateDatabaseFromTemplate(m_folder.path());
        THBCIBanking banking{BankData::kSystemFolder, m_folder.filePath(QStringLiteral("user"))};
        THBCIBankingGuard guard{banking};
        Connection db;
        db.Open(DatabasePath());
        TBenchTransfers(banking).InsertOpen(db, QStringLiteral("Konto 1"), kBookings);
    }

    QString DatabasePath() const { return m_folder.filePath(QStringLiteral("velmo.mdb")); }
    QString BackupPath() const { return m_folder.filePath(QStringLiteral("velmo0.backup")); }

    /// One booking changed, as a run's marking changes some.
    void ChangeOneBooking()
    {
        Connection db;
        db.Open(DatabasePath());
        Command(db, QStringLiteral("UPDATE Buchungen SET Offen = 1 - Offen WHERE ID = (SELECT min(ID) FROM Buchungen)")).Exec();
    }

private:
    QTemporaryDir m_folder;
};

/// Lives in main, so that it is gone before Qt's own statics.
Setup* g_setup = nullptr;

void CopyDatabase(benchmark::State& state, bool changed)
{
    Setup& setup = *g_setup;
    TDatabaseFile::Copy(setup.DatabasePath(), setup.BackupPath());
    for (auto _ : state) {
        if (changed) {
            state.PauseTiming();
            setup.ChangeOneBooking();
            state.ResumeTiming();
        }
        TDatabaseFile::Copy(setup.DatabasePath(), setup.BackupPath());
    }
    state.SetBytesProcessed(state.iterations() * QFileInfo(setup.DatabasePath()).size());
}

void BM_CopyChangedDatabase(benchmark::State& state)
{
    CopyDatabase(state, true);
}

void BM_CopyUnchangedDatabase(benchmark::State& state)
{
    CopyDatabase(state, false);
}

} // namespace

BENCHMARK(BM_CopyChangedDatabase)->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_CopyUnchangedDatabase)->Unit(benchmark::kMillisecond)->Iterations(15);

int main(int argc, char** argv)
{
    Setup setup;
    g_setup = &setup;
    return RunBenchmarks(argc, argv);
}
