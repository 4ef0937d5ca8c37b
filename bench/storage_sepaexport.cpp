// A SEPA export run over 100,000 valid credit transfers of one account (see
// mainroad/BenchTransfers.h) in a temporary database:
// TExportSEPAManager::SaveFile without progress dialog writing one pain.001.002.03 file,
// without and with marking the bookings as processed. The database is built and the file
// checked against its schema outside the timed part.
// Run: build/bench/bench_storage_sepaexport
// Targets: under 2 s and under 300 MB peak resident memory (dataset included).

#include "BenchMain.h"
#include "PeakMemory.h"
#include "mainroad/BenchTransfers.h"
#include "payments/HBCIBanking.h"
#include "payments/Velmo.Account.h"
#include "payments/VelmoOptions.h"
#include "platform/clock/Clock.h"
#include "platform/db/Command.h"
#include "storage/DataModule.h"
#include "storage/Velmo.Export.h"
#include "storage/VelmoDBUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

#include <memory>

namespace {

constexpr int kBookings = 100000;
const QString kSourceRoot = QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/..");

bool ValidatesAgainstSchema(const QString& file)
{
    const QByteArray schemaPath = (kSourceRoot + QStringLiteral("/../shared/testdata/xsd/pain.001.002.03.xsd")).toUtf8();
    std::unique_ptr<xmlSchemaParserCtxt, decltype(&xmlSchemaFreeParserCtxt)> parser(
        xmlSchemaNewParserCtxt(schemaPath.constData()), xmlSchemaFreeParserCtxt);
    std::unique_ptr<xmlSchema, decltype(&xmlSchemaFree)> schema(xmlSchemaParse(parser.get()), xmlSchemaFree);
    std::unique_ptr<xmlSchemaValidCtxt, decltype(&xmlSchemaFreeValidCtxt)> validator(
        schema ? xmlSchemaNewValidCtxt(schema.get()) : nullptr, xmlSchemaFreeValidCtxt);
    return validator && xmlSchemaValidateFile(validator.get(), QFile::encodeName(file).constData(), 0) == 0;
}

/// Everything the run needs, built once: options, bank data, a database with the bookings,
/// the data module connected to it, the ordering-party account.
class Setup
{
public:
    Setup()
    {
        qputenv("VELMO_RESOURCES_DIR", (kSourceRoot + QStringLiteral("/resources")).toUtf8());
        m_options->SetFileName(m_folder.filePath(QStringLiteral("Velmo.config")));
        m_options->DBPath = m_folder.path();
        TDatabaseUpdater::SetTemplateFolder(QFileInfo(QStringLiteral(VELMO_BUILT_TEMPLATE)).absolutePath());
        TDatabaseUpdater::CreateDatabaseFromTemplate(m_folder.path());
        datamod.OpenConnection();
        FillDatabase();
        accounts.SetCommandText(QStringLiteral("SELECT * FROM Kontos WHERE Konto = 'Konto 1'"));
        accounts.Open();
        account = std::make_unique<TVelmoAccount>(accounts);
        bookings.SetCommandText(QStringLiteral("SELECT * FROM Buchungen WHERE Offen = 1 ORDER BY ID"));
        bookings.Open();
    }

    QString TargetPath() const { return m_folder.filePath(QStringLiteral("sepa.xml")); }

    void ReopenBookings()
    {
        // Closed first: a requery holds the old rows beside the new ones, twice the dataset,
        // which no export run does.
        bookings.Close();
        Command(datamod.ADOConnectionAccess(), QStringLiteral("UPDATE Buchungen SET Offen = 1")).Exec();
        bookings.Open();
    }

private:
    class NoHost final : public IDataModuleHost
    {
    public:
        void ShowStatusText(const QString&) override {}
        void ShowSummary(const QString&) override {}
        bool BankSearchByName() const override { return false; }
        QString BankSearchText() const override { return {}; }
        bool PromptForDBOnStartup() override { return false; }
        void RestoreAccessDB() override {}
        bool ApplicationEnding() const override { return false; }
    };

    void FillDatabase()
    {
        Connection& db = datamod.ADOConnectionAccess();
        Command(db, QStringLiteral("UPDATE Kontos SET Auftraggeber = 'Velmo Benchmark', KontoNr = '1234567890', "
                                   "BLZ = '10000000', HBCITyp = 0, PAINVersionTransaction = 3 WHERE Konto = 'Konto 1'"))
            .Exec();
        TBenchTransfers(banking).InsertOpen(db, QStringLiteral("Konto 1"), kBookings);
    }

    QTemporaryDir m_folder;
    TOptionsPtr<TGlobalOptions> m_options = TQevGlobalOptions::Create<TGlobalOptions>();
    NoHost m_host;

public:
    THBCIBanking banking{BankData::kSystemFolder, m_folder.filePath(QStringLiteral("user"))};

private:
    THBCIBankingGuard m_guard{banking};

public:
    TDatamod datamod{m_host};
    DataSet accounts{datamod.ADOConnectionAccess()};
    DataSet bookings{datamod.ADOConnectionAccess()};
    std::unique_ptr<TVelmoAccount> account;
};

/// Built on first use and freed before main returns, while Qt's own statics still live.
std::unique_ptr<Setup>& SetupHolder()
{
    static std::unique_ptr<Setup> setup;
    return setup;
}

Setup& SharedSetup()
{
    if (!SetupHolder())
        SetupHolder() = std::make_unique<Setup>();
    return *SetupHolder();
}

void SaveSepaFile(benchmark::State& state, bool markProcessed)
{
    Setup& setup = SharedSetup();
    int written = 0;
    for (auto _ : state) {
        state.PauseTiming();
        setup.ReopenBookings();
        state.ResumeTiming();
        TExportSEPAManager manager(nullptr, QStringLiteral("SEPA-Datei erstellen"));
        manager.DataSet = &setup.bookings;
        manager.Account = setup.account.get();
        manager.TargetPath = setup.TargetPath();
        manager.MarkProcessed = markProcessed;
        manager.SaveFile();
        written = manager.TransactionCount;
    }
    if (written != kBookings || !ValidatesAgainstSchema(setup.TargetPath()))
        state.SkipWithError("the file does not hold every booking or does not validate");
    state.counters["orders"] = written;
    state.counters["peak_rss_MB"] = PeakRssMB();
}

void BM_SaveSepaFile(benchmark::State& state)
{
    SaveSepaFile(state, false);
}

void BM_SaveSepaFileAndMark(benchmark::State& state)
{
    SaveSepaFile(state, true);
}

} // namespace

BENCHMARK(BM_SaveSepaFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SaveSepaFileAndMark)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    Clock::ReadLocalTimeZoneOnce();
    const int status = RunBenchmarks(argc, argv);
    SetupHolder().reset();
    return status;
}
