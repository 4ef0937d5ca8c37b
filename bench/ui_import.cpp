// The window's import path at 100,000 CSV rows: TImportDrivers::Import with AutoClose (as
// "/IMPORT" and a recent source run it) over the benchmark transfers, through the wizard's
// separator detection, header read and automatic assignment into a fresh bookings
// database, one transaction. Each run starts from an empty bookings table.

#include "BenchHome.h"
#include "BenchMain.h"
#include "PeakMemory.h"
#include "mainroad/BenchTransfers.h"

#include "payments/HBCIBanking.h"
#include "payments/VelmoOptions.h"
#include "platform/db/Command.h"
#include "storage/ErrorList.h"
#include "ui/core/ImportDrivers.h"
#include "ui/core/MainDataAutomationHost.h"
#include "ui/core/MainDataHost.h"
#include "ui/core/MainWindowServices.h"

#include <QCoreApplication>

namespace {

constexpr int kRows = 100000;

void BM_ImportCsvThroughTheWizard(benchmark::State& state)
{
    TBenchHome home;
    if (!home.Ready()) {
        state.SkipWithError("no database from the template");
        return;
    }
    GlobalOptions().DBPath = home.DatabaseFolder();
    GlobalOptions().KontoAktuell = QStringLiteral("Konto 1");
    const QString csv = home.PathOf(QStringLiteral("transfers.csv"));
    THBCIBanking banking(BankData::kSystemFolder, home.PathOf(QStringLiteral("banking")));
    if (!TBenchTransfers(banking).WriteCsv(csv, kRows)) {
        state.SkipWithError("the transfers could not be written");
        return;
    }
    TMainWindowServices services;
    TMainDataHost data(services);
    data.ConnectToDatabase();
    TMainDataAutomationHost host(data);
    TErrorList errors;
    TImportDrivers drivers(host, errors);
    drivers.OnShowErrors = {};
    qint64 imported = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Command(data.Database(), QStringLiteral("DELETE FROM Buchungen")).Exec();
        state.ResumeTiming();
        drivers.Import(csv, true, TTransactionType::ttTransaction);
        state.PauseTiming();
        imported = Command(data.Database(), QStringLiteral("SELECT COUNT(*) FROM Buchungen")).QuerySingleValue().toLongLong();
        state.ResumeTiming();
    }
    if (imported != kRows)
        state.SkipWithError("not every row was imported");
    state.SetItemsProcessed(state.iterations() * kRows);
    state.counters["errors"] = errors.Count();
    state.counters["peak_MB"] = PeakRssMB();
    data.DisconnectDatabase();
}
BENCHMARK(BM_ImportCsvThroughTheWizard)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    return RunBenchmarks(argc, argv);
}
