// Importing 100,000 CSV rows through Prepare and Import into a row handler that does
// nothing: UTF-8 with quoted fields, and Windows-1252.

#include "BenchMain.h"

#include "platform/rtl/CodePage.h"
#include "storage/Velmo.Import.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

constexpr int kRows = 100000;

QString WriteRows(const QTemporaryDir& folder, bool utf8)
{
    QString text;
    text.reserve(kRows * 80);
    // Row 107 gets the amount 1.234,07, because i % 100 is padded to two digits, and a purpose
    // with 107 in doubled quotes. The semicolon inside the name and those doubled quotes break the
    // columns unless the reader honours the quoting.
    for (int i = 0; i < kRows; ++i)
        text += QStringLiteral("\"Müller; Hans\";\"DE02120300000000202051\";BYLADEM1001;\"1.234,%1\";\"Rechnung \"\"%2\"\"\"\r\n")
                    .arg(i % 100, 2, 10, QLatin1Char('0'))
                    .arg(i);
    const QString path = folder.filePath(utf8 ? QStringLiteral("rows-utf8.csv") : QStringLiteral("rows-1252.csv"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    // Both files hold the same text; the umlaut takes two bytes in UTF-8 and one in Windows-1252.
    file.write(utf8 ? text.toUtf8() : ToCp1252(text));
    return path;
}

void ImportRows(benchmark::State& state, bool utf8)
{
    QTemporaryDir folder;
    const QString path = WriteRows(folder, utf8);
    TImportFields fields;
    // Five fields, F0 to F4, one for each column of a written row; ColumnChoices below counts
    // those columns from 1.
    for (int i = 0; i < 5; ++i)
        fields.Add(QStringLiteral("F%1").arg(i), QStringLiteral("F%1").arg(i));
    for (auto _ : state) {
        // Built anew in each pass, so its construction is timed along with Prepare and Import.
        TCSVFileImporter importer(nullptr, TTransactionType::ttTransaction, path, u';', 0);
        importer.SetImportFields(fields);
        importer.ColumnChoices = {1, 2, 3, 4, 5};
        int rows = 0;
        importer.OnRowOutput = [&](QObject*, std::vector<QVariant>&, TTransactionType&) { ++rows; };
        importer.Prepare();
        importer.Import();
        benchmark::DoNotOptimize(rows);
    }
    // Lets the library report rows per second.
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_ImportCsvUtf8Quoted(benchmark::State& state)
{
    ImportRows(state, true);
}
BENCHMARK(BM_ImportCsvUtf8Quoted)->Unit(benchmark::kMillisecond);

void BM_ImportCsvWindows1252(benchmark::State& state)
{
    ImportRows(state, false);
}
BENCHMARK(BM_ImportCsvWindows1252)->Unit(benchmark::kMillisecond);

} // namespace

// The progress display is a window, so the run needs an application object.
int main(int argc, char** argv)
{
    // Has to be set before the application is constructed, which is when Qt picks its platform.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    return RunBenchmarks(argc, argv);
}
