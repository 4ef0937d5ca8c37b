// The database layer on a real file with full sync: inserting 100,000 bookings in one
// transaction (through the dataset and through a prepared command), marking them processed
// in 1,000 autocommit statements of 100 IDs each, and walking the open bookings.

#include "platform/db/Command.h"
#include "platform/db/Connection.h"
#include "platform/db/DataSet.h"
#include "platform/db/Schema.h"
#include "platform/db/Transaction.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace {

// Also the highest ID the marking run expects, so it should stay a multiple of BatchSize;
// otherwise the last batch would name IDs that were never inserted.
constexpr int Bookings = 100000;
constexpr int BatchSize = 100;

// A freshly created bookings database in a temporary folder of its own. The order of the members
// matters: path is built from folder, and connection comes last so that it is destroyed first,
// before the folder deletes the file under it.
struct Database
{
    QTemporaryDir folder;
    QString path = folder.filePath(QStringLiteral("velmo.mdb"));
    Connection connection;

    Database()
    {
        Schema::CreateBookingsDatabase(path);
        connection.Open(path);
    }
};

void FillThroughCommand(Connection& connection)
{
    // One transaction spans every insert. Without it each Exec would commit, and sync, on its own.
    Transaction transaction(connection);
    // The statement text is made once, outside the loop; each pass only replaces the three bound
    // values.
    Command insert(connection, QStringLiteral(
        "INSERT INTO Buchungen (KontoID, EmpfaengerName, EmpfaengerKtoNr, EmpfaengerBLZ, Betrag, Vwz1, Datum) "
        "VALUES ('Konto 1', :name, 'DE02120300000000202051', 'BYLADEM1001', :amount, 'Rechnung', :date)"));
    for (int i = 0; i < Bookings; ++i) {
        insert.Bind(QStringLiteral("name"), QStringLiteral("Empfänger %1").arg(i));
        // Amounts run from 0.00 for the first row to 999.99 for the last.
        insert.Bind(QStringLiteral("amount"), i * 0.01);
        insert.Bind(QStringLiteral("date"), QDate(2026, 3, 5));
        insert.Exec();
    }
    transaction.Commit();
}

void InsertThroughCommand(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Database database;
        state.ResumeTiming();
        FillThroughCommand(database.connection);
    }
}

void InsertThroughDataSet(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Database database;
        DataSet bookings(database.connection);
        bookings.SetCommandText(QStringLiteral("SELECT * FROM Buchungen"));
        bookings.Open();
        state.ResumeTiming();
        Transaction transaction(database.connection);
        // These two fields are looked up once and their references reused for every row, while
        // KontoID and Datum are looked up by name in each pass. The timing therefore includes
        // 200,000 lookups. Only four columns are set here against seven in FillThroughCommand, so
        // the two insert timings do not cover equal rows.
        Field& name = bookings.FieldByName(QStringLiteral("EmpfaengerName"));
        Field& amount = bookings.FieldByName(QStringLiteral("Betrag"));
        for (int i = 0; i < Bookings; ++i) {
            bookings.Append();
            bookings.FieldByName(QStringLiteral("KontoID")).SetValue(QStringLiteral("Konto 1"));
            name.SetValue(QStringLiteral("Empfänger %1").arg(i));
            amount.SetValue(i * 0.01);
            bookings.FieldByName(QStringLiteral("Datum")).SetValue(QDate(2026, 3, 5));
            bookings.Post();
        }
        transaction.Commit();
    }
}

// Relies on the new table numbering its rows from 1 without gaps. The first batch covers IDs 1 to
// 100 and the last 99901 to 100000, which makes 1,000 statements. No Transaction is opened, so
// each one commits by itself.
void MarkProcessedInBatches(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Database database;
        FillThroughCommand(database.connection);
        state.ResumeTiming();
        // Integer IDs are the one thing ever written into SQL text.
        for (int first = 1; first <= Bookings; first += BatchSize) {
            QStringList ids;
            for (int id = first; id < first + BatchSize; ++id)
                ids << QString::number(id);
            // The ID list is part of the text, so the command has to be built anew for each batch;
            // the other values stay bound parameters.
            Command mark(database.connection, QStringLiteral(
                "UPDATE Buchungen SET Offen = 0, Ausfuehrungsart = :art, Abbuchungsauftrag = 0, "
                "Erstelldatum = :now WHERE ID IN (%1)").arg(ids.join(u',')));
            mark.Bind(QStringLiteral("art"), QStringLiteral("SEPA-Datei"));
            mark.Bind(QStringLiteral("now"), QDateTime(QDate(2026, 3, 5), QTime(9, 7, 4)));
            mark.Exec();
        }
    }
}

void OpenAndWalkOpenBookings(benchmark::State& state)
{
    // Built once before the loop, because the timed part only reads. Every row belongs to Konto 1,
    // so the account condition drops none of them.
    Database database;
    FillThroughCommand(database.connection);
    for (auto _ : state) {
        DataSet bookings(database.connection);
        bookings.SetCommandText(QStringLiteral(
            "SELECT * FROM Buchungen WHERE KontoID = :konto AND Offen = 1 ORDER BY EmpfaengerName COLLATE VELMO_DE"));
        bookings.SetParameter(QStringLiteral("konto"), QStringLiteral("Konto 1"));
        bookings.Open();
        double sum = 0;
        Field& amount = bookings.FieldByName(QStringLiteral("Betrag"));
        for (bookings.First(); !bookings.Eof(); bookings.Next())
            sum += amount.AsFloat();
        // Keeps the compiler from dropping the sum and with it the reads being measured.
        benchmark::DoNotOptimize(sum);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports ru_maxrss in KiB, hence the division. It is the peak of the whole process, so
    // filling the database counts too.
    state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}

BENCHMARK(InsertThroughCommand)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(InsertThroughDataSet)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(MarkProcessedInBatches)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(OpenAndWalkOpenBookings)->Unit(benchmark::kMillisecond)->Iterations(1);
