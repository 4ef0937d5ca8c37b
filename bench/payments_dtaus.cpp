// Writing and reading a DTAUS file of 100,000 payments with three purpose lines each
// (256 bytes per record, 25.6 MB). Run: build/bench/bench_payments_dtaus
// Targets: at least 50 MB/s for writing and for reading.

#include "PeakMemory.h"
#include "payments/QevDTA.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>


namespace {

constexpr int kPayments = 100000;

// Sets the folder and the ordering party's details, which both benchmarks need before WriteFile is
// called.
void SetUpWriter(TQevDTA& dta, const QString& folder)
{
    dta.SetPath(folder);
    dta.SetAuftraggeberName("Velmo Benchmark");
    dta.SetAuftraggeberBLZ(16050000);
    dta.SetAuftraggeberKontoNr(3503007767);
}

// Start and Finish enclose the bookings, and the writer can be used again afterwards, as
// BM_WriteDTAUS does in each iteration.
void WriteFile(TQevDTA& dta)
{
    dta.Start();
    for (int i = 0; i < kPayments; ++i) {
        QStringList lines{"Rechnung 2026-" + QString::number(i), "Kundennummer 4711", "Vielen Dank"};
        // Amounts run from 19.99 to 118.99 and then repeat; payment 250 is 69.99.
        dta.Buchung("Müller & Söhne GmbH", 1234567890, 37040044, 19.99 + i % 100, lines);
    }
    dta.Finish();
}

void BM_WriteDTAUS(benchmark::State& state)
{
    QTemporaryDir folder;
    TQevDTA dta;
    SetUpWriter(dta, folder.path());
    qint64 bytes = 0;
    for (auto _ : state) {
        WriteFile(dta);
        // Adds the size actually on disk after each pass, so the rate rests on real output.
        bytes += QFileInfo(dta.Path() + dta.FileName).size();
    }
    state.SetBytesProcessed(bytes);
    // The peak belongs to the whole process and never falls, so a benchmark that runs later also
    // shows what earlier ones used.
    state.counters["peak_rss_MB"] = PeakRssMB();
}
BENCHMARK(BM_WriteDTAUS)->Unit(benchmark::kMillisecond);

void BM_ReadDTAUS(benchmark::State& state)
{
    QTemporaryDir folder;
    TQevDTA writer;
    SetUpWriter(writer, folder.path());
    WriteFile(writer);
    const qint64 size = QFileInfo(writer.Path() + writer.FileName).size();
    TQevDTA reader;
    reader.SetPath(folder.path());
    // The handler does nothing, so the time is that of reading and parsing.
    reader.OnDTAImport = [](const QString&, qint64, qint64, double, const QStringList&, bool, const QString&) {};
    for (auto _ : state) {
        reader.PrepareImport();
        reader.Import();
    }
    // Every iteration reads the same file, so its size is measured once and multiplied.
    state.SetBytesProcessed(size * state.iterations());
    state.counters["peak_rss_MB"] = PeakRssMB();
}
BENCHMARK(BM_ReadDTAUS)->Unit(benchmark::kMillisecond);

} // namespace
