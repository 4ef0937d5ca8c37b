// How fast the field checks and the CSV import's splitting run on realistic amounts.
#include "framework/Qev.StrUtils.h"

#include <benchmark/benchmark.h>

#include <QStringList>

namespace {

// The characters a SEPA purpose line may hold.
const QString kSepaCharacterSet = QStringLiteral("^[A-Za-z0-9/?:().,'+ -]*$");

// Builds the lines from the index alone, so every run checks the same text. Index 30 gives
// "Rechnung 100030 vom 3.05.2024 Kd-Nr. 210 Müller".
QStringList PurposeLines(int count)
{
    QStringList lines;
    lines.reserve(count);
    for (int i = 0; i < count; ++i) {
        QString line = QStringLiteral("Rechnung %1 vom %2.05.2024 Kd-Nr. %3").arg(100000 + i).arg(i % 28 + 1).arg(i * 7);
        // One line in ten fails, 1,000 of the 10,000. The umlaut stands near the end, so the check
        // has to get through most of the line first.
        if (i % 10 == 0)
            line += QStringLiteral(" Müller");   // an umlaut fails the check
        lines << line;
    }
    return lines;
}

// The rows cover the awkward cases of splitting: a separator-like comma inside quotes, doubled
// quotes, unquoted fields and a closing semicolon. Row 5007 has an account ending in 007 and the
// amount "7,50".
QStringList CsvRows(int count)
{
    QStringList rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i)
        rows << QStringLiteral("\"Müller, Hans %1\";DE89370400440532013%2;\"%3,50\";\"Miete \"\"Mai\"\"\";2024-05-01;")
                    .arg(i)
                    .arg(i % 1000, 3, 10, QChar(u'0'))
                    .arg(i % 5000);
    return rows;
}

// The pattern is handed over as text with every line, so whatever MatchesRegEx does to prepare it
// is measured too.
void BM_MatchesRegExSepaCharacterSet(benchmark::State& state)
{
    const QStringList lines = PurposeLines(10000);
    for (auto _ : state) {
        int valid = 0;
        for (const QString& line : lines)
            valid += MatchesRegEx(kSepaCharacterSet, line) ? 1 : 0;
        benchmark::DoNotOptimize(valid);
    }
    state.SetItemsProcessed(state.iterations() * lines.size());
}
BENCHMARK(BM_MatchesRegExSepaCharacterSet)->Unit(benchmark::kMillisecond);

void BM_SplitQuotedTextCsvRows(benchmark::State& state)
{
    const QStringList rows = CsvRows(100000);
    for (auto _ : state) {
        // Adding up the field counts makes use of every split result.
        qsizetype fields = 0;
        for (const QString& row : rows)
            fields += SplitQuotedText(row, u';', u'"', false, true).size();
        benchmark::DoNotOptimize(fields);
    }
    state.SetItemsProcessed(state.iterations() * rows.size());
}
BENCHMARK(BM_SplitQuotedTextCsvRows)->Unit(benchmark::kMillisecond);

} // namespace
