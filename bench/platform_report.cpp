// The booking list: 10,000 bookings with three purpose lines each, in an in-memory data set
// with the list's columns, laid out through the shipped "Liste.fr3" and drawn into a PDF file.

#include "PeakMemory.h"
#include "platform/db/DataSet.h"
#include "platform/report/Report.h"
#include "platform/report/ReportRenderer.h"

#include <QGuiApplication>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

constexpr int Bookings = 10000;

/// benchmark_main owns main: the application is made once, on the offscreen platform.
void EnsureApplication()
{
    // QGuiApplication keeps references to argc and argv for its whole life, so they are static and
    // not locals of this call.
    static int argc = 1;
    static char name[] = "bench_platform_report";
    static char* argv[] = {name, nullptr};
    // The platform is chosen while the application is constructed, so the variable has to be set
    // before that. The object is never deleted and lives until the process ends.
    if (!QGuiApplication::instance()) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        new QGuiApplication(argc, argv);
    }
}

// Builds 35 columns, seven named ones and 14 pairs of Vwz and PrnVerw, then appends the rows. Only
// the first three pairs get text; the other eleven stay unset in every row.
void FillBookings(DataSet& bookings)
{
    std::vector<FieldDef> defs = {{"ID", FieldKind::Integer, 0},
                                  {"EmpfaengerName", FieldKind::String, 27},
                                  {"EmpfaengerKtoNr", FieldKind::String, 34},
                                  {"EmpfaengerBLZ", FieldKind::String, 11},
                                  {"Betrag", FieldKind::Float, 0},
                                  {"Datum", FieldKind::DateTime, 0},
                                  {"PrintVerw1", FieldKind::Boolean, 0}};
    for (int i = 1; i <= 14; ++i) {
        defs.push_back({QStringLiteral("Vwz%1").arg(i), FieldKind::String, 27});
        defs.push_back({QStringLiteral("PrnVerw%1").arg(i), FieldKind::String, 27});
    }
    bookings.SetFieldDefs(defs);
    // The field definitions have to be complete by now, since the data set is created from them.
    bookings.CreateDataSet();
    for (int row = 0; row < Bookings; ++row) {
        bookings.Append();
        bookings.FieldByName(QStringLiteral("ID")).SetValue(row + 1);
        bookings.FieldByName(QStringLiteral("EmpfaengerName")).SetValue(QStringLiteral("Empfänger %1").arg(row));
        bookings.FieldByName(QStringLiteral("EmpfaengerKtoNr")).SetValue(QStringLiteral("DE02120300000000202051"));
        bookings.FieldByName(QStringLiteral("EmpfaengerBLZ")).SetValue(QStringLiteral("BYLADEM1001"));
        // Amounts run from 0.00 to 12,498.75 in steps of 1.25.
        bookings.FieldByName(QStringLiteral("Betrag")).SetValue(row * 1.25);
        bookings.FieldByName(QStringLiteral("Datum")).SetValue(QDateTime(QDate(2026, 3, 5), QTime(0, 0)));
        bookings.FieldByName(QStringLiteral("PrintVerw1")).SetValue(false);
        for (int line = 1; line <= 3; ++line) {
            const QString text = QStringLiteral("Rechnung %1 Zeile %2").arg(row).arg(line);
            bookings.FieldByName(QStringLiteral("Vwz%1").arg(line)).SetValue(text);
            bookings.FieldByName(QStringLiteral("PrnVerw%1").arg(line)).SetValue(text);
        }
        bookings.Post();
    }
    // Puts the cursor back on the first row before the data set is handed to the report.
    bookings.First();
}

void RenderBookingList(benchmark::State& state)
{
    EnsureApplication();
    DataSet bookings;
    FillBookings(bookings);
    // The accounts get their columns but no rows; the data set is there so that the second binding
    // has something to point to.
    DataSet accounts;
    accounts.SetFieldDefs({{"Konto", FieldKind::String, 50}, {"Auftraggeber", FieldKind::String, 27}});
    accounts.CreateDataSet();
    Report report;
    if (!report.LoadFromFile(QStringLiteral(VELMO_SOURCE_DIR "/resources/templates/Liste.fr3"))) {
        // SkipWithError only records the failure and does not leave the function, so the return is
        // needed as well.
        state.SkipWithError("Liste.fr3 does not load");
        return;
    }
    // Render receives nothing but the report, so both data sets reach it through these bindings.
    // They are declared before the report and therefore outlive it.
    report.BindDataSet(QStringLiteral("frxDBConnector"), &bookings);
    report.BindDataSet(QStringLiteral("frxKontenConnector"), &accounts);
    QTemporaryDir folder;
    int pages = 0;
    for (auto _ : state) {
        // A new writer in each pass starts the PDF again at the same path.
        QPdfWriter writer(folder.filePath(QStringLiteral("liste.pdf")));
        pages = ReportRenderer::Render(report, writer);
    }
    // The page count comes from the last pass. The memory peak is that of the whole process,
    // including the filling of the data set.
    state.counters["pages"] = pages;
    state.counters["peak_rss_MB"] = PeakRssMB();
}

} // namespace

BENCHMARK(RenderBookingList)->Unit(benchmark::kMillisecond)->Iterations(1);
