// The history dialog's work on 100,000 processed bookings of one account: a word search
// over the names and the 14 purpose lines (every tenth booking holds the word) with the
// grid's model filled, and the CSV export of every row shown.

#include "BenchHome.h"
#include "BenchMain.h"
#include "PeakMemory.h"

#include "payments/Velmo.SEPA.MandateStorage.h"
#include "payments/VelmoOptions.h"
#include "platform/db/Command.h"
#include "platform/db/Connection.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSetTableModel.h"
#include "platform/db/Transaction.h"
#include "ui/core/BookingHistory.h"
#include "ui/core/DataSetExport.h"

#include <QCoreApplication>

#include <memory>
#include <numeric>

namespace {

constexpr int kRows = 100000;

/// A home with a bookings database of kRows processed bookings of "Konto 1", and the
/// history over it.
class THistoryHome
{
public:
    // When the home is not ready this stops early and leaves m_mandates and m_history null, which
    // is why callers must test Ready before using History.
    THistoryHome()
    {
        GlobalOptions().KontoAktuell = QStringLiteral("Konto 1");
        if (!Ready())
            return;
        Db.Open(m_home.DatabaseFolder() + QStringLiteral("/velmo.mdb"));
        Fill();
        // The history is given a reference to the mandate manager, so the manager has to exist
        // first.
        m_mandates = std::make_unique<TSEPAMandateManager>(Db);
        m_history = std::make_unique<TBookingHistory>(Db, *m_mandates, [] {});
    }
    // Members are destroyed only after this body has run, so without the two resets the history
    // and the mandate manager would still be there when the connection closes. The history goes
    // first because it refers to the manager. Both resets do nothing on null pointers.
    ~THistoryHome()
    {
        m_history.reset();
        m_mandates.reset();
        Db.Close();
    }
    bool Ready() const { return m_home.Ready(); }
    QString PathOf(const QString& name) const { return m_home.PathOf(name); }
    /// Only when Ready.
    TBookingHistory& History() { return *m_history; }

private:
    void Fill()
    {
        // One transaction for all the rows, so that they are not committed one by one.
        Transaction transaction(Db);
        Command insert(Db, QStringLiteral(
                               "INSERT INTO Buchungen (KontoID, EmpfaengerName, EmpfaengerKtoNr, EmpfaengerBLZ, Betrag, "
                               "Vwz1, Vwz2, Vwz3, Datum, Offen, Ausfuehrungsart, Erstelldatum) VALUES ('Konto 1', :name, "
                               ":iban, 'COBADEFFXXX', :amount, :vwz1, 'Kundennummer 4711', :vwz3, "
                               "'2026-01-15 00:00:00', 0, 'SEPA-Datei', :processed)"));
        for (int row = 0; row < kRows; ++row) {
            insert.Bind(QStringLiteral("name"), QStringLiteral("Empfänger Nummer %1").arg(row));
            // Sixteen fixed characters and six digits give the 22 of a German IBAN; row 42 ends in
            // 000042. More than a million rows would make the number longer than its padding.
            insert.Bind(QStringLiteral("iban"), QStringLiteral("DE02120300000000%1").arg(row, 6, 10, QLatin1Char('0')));
            insert.Bind(QStringLiteral("amount"), 10.0 + row % 1000);
            insert.Bind(QStringLiteral("vwz1"), QStringLiteral("Rechnung %1").arg(row));
            // Rows 0, 10, 20 and so on hold the searched word, which makes 10,000 hits. No other
            // column may contain it, or the count checked after the search would be off.
            insert.Bind(QStringLiteral("vwz3"), row % 10 == 0 ? QStringLiteral("Miete Januar") : QStringLiteral("Ware"));
            // Spreads the dates over 2025. Row 40 gives month 5 and day 13; the day never passes
            // 28, so it is valid in every month.
            insert.Bind(QStringLiteral("processed"),
                        QStringLiteral("2025-%1-%2 12:00:00").arg(1 + row % 12, 2, 10, QLatin1Char('0')).arg(1 + row % 28, 2, 10, QLatin1Char('0')));
            insert.Exec();
        }
        transaction.Commit();
    }

    // Before Db: the home's start-up state outlives the connection.
    TBenchHome m_home;

public:
    Connection Db;

private:
    std::unique_ptr<TSEPAMandateManager> m_mandates;
    std::unique_ptr<TBookingHistory> m_history;
};

void BM_WordSearchWithTheGridFilled(benchmark::State& state)
{
    THistoryHome home;
    if (!home.Ready()) {
        state.SkipWithError("no database from the template");
        return;
    }
    TBookingHistory& history = home.History();
    DataSetTableModel model(history.Bookings());
    THistoryFilter filter;
    // Lower case on purpose of the check below: the rows hold the word with a capital, so the
    // expected count is only reached if the search ignores case.
    filter.SearchText = QStringLiteral("miete");
    for (auto _ : state) {
        history.ApplyHistoryFilter(filter);
        // The model hands out its rows in portions, as a scrolling grid asks for them. Fetching
        // until nothing is left puts the cost of every hit into the timing.
        while (model.canFetchMore({}))
            model.fetchMore({});
    }
    // Guards the measurement: a search that finds too few or too many rows is reported as an error
    // and not as a good time.
    if (model.rowCount() != kRows / 10)
        state.SkipWithError("the search found the wrong rows");
    state.counters["rows"] = model.rowCount();
    state.counters["peak_MB"] = PeakRssMB();
}
BENCHMARK(BM_WordSearchWithTheGridFilled)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CsvExportOfAllRows(benchmark::State& state)
{
    THistoryHome home;
    if (!home.Ready()) {
        state.SkipWithError("no database from the template");
        return;
    }
    TBookingHistory& history = home.History();
    // Has to run before the rows are counted, because the list below is sized from what the
    // history shows.
    history.ShowAll(THistoryFilter{});
    std::vector<int> rows(size_t(history.Bookings().RowCount()));
    // Selects every row by its index, from 0 to the row count minus one, in the order shown.
    std::iota(rows.begin(), rows.end(), 0);
    const TDataSetExport exporter(history.Bookings(), TBookingHistory::BookingCaptions(), TBookingHistory::HiddenFields(),
                                  TExportHeaderKind::Captions, rows);
    const QString path = home.PathOf(QStringLiteral("historie.csv"));
    for (auto _ : state) {
        // The exporter is built once outside the loop, so only the writing is timed; each pass
        // writes to the same path.
        if (!exporter.ToCsv(path, u';'))
            state.SkipWithError("the export failed");
    }
    state.counters["rows"] = double(rows.size());
    state.counters["file_MB"] = double(QFileInfo(path).size()) / (1024 * 1024);
    state.counters["peak_MB"] = PeakRssMB();
}
BENCHMARK(BM_CsvExportOfAllRows)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    // Created before the benchmarks run, so that the Qt code they use finds an application object.
    QCoreApplication application(argc, argv);
    return RunBenchmarks(argc, argv);
}
