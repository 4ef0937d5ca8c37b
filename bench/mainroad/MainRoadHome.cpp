// velmo_bench_home HOME COUNT: a fresh home for the whole-program benchmarks. Its database
// (made from the built template where Velmo looks for it) holds "Konto 1" with national
// account data and COUNT open credit transfers (see BenchTransfers.h); HOME/transfers.csv
// holds the same transfers for the import and the compared programs. COUNT 0 gives the
// empty database. Exit status 1 when the home cannot be written or exists already.

#include "mainroad/BenchTransfers.h"

#include "payments/HBCIBanking.h"
#include "platform/clock/Clock.h"
#include "platform/db/Command.h"
#include "platform/db/Connection.h"
#include "platform/rtl/Exception.h"
#include "storage/VelmoDBUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace {

const QString kDataFolder = QStringLiteral(".local/share/Qev Software/Velmo");

void WriteHome(const QDir& home, int count)
{
    const QString dataFolder = home.filePath(kDataFolder);
    if (QFileInfo::exists(dataFolder))
        throw Exception(QStringLiteral("%1 holds Velmo data already").arg(home.path()));
    for (const char* folder : {"run", "tmp", ".config", ".cache"})
        home.mkpath(QString::fromLatin1(folder));
    QFile::setPermissions(home.filePath(QStringLiteral("run")), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                     | QFileDevice::ExeOwner);
    TDatabaseUpdater::SetTemplateFolder(QFileInfo(QStringLiteral(VELMO_BUILT_TEMPLATE)).absolutePath());
    if (!QDir().mkpath(dataFolder) || !TDatabaseUpdater::CreateDatabaseFromTemplate(dataFolder))
        throw Exception(QStringLiteral("no database could be made in %1").arg(dataFolder));
    Connection db;
    db.Open(dataFolder + QStringLiteral("/velmo.mdb"));
    Command(db, QStringLiteral("UPDATE Kontos SET Auftraggeber = 'Velmo Benchmark', KontoNr = '1234567890', "
                               "BLZ = '10000000', HBCITyp = 0, DefaultType = 0, PAINVersionTransaction = 3 "
                               "WHERE Konto = 'Konto 1'"))
        .Exec();
    THBCIBanking banking(BankData::kSystemFolder, home.filePath(QStringLiteral("tmp/banking")));
    const TBenchTransfers transfers(banking);
    transfers.InsertOpen(db, QStringLiteral("Konto 1"), count);
    db.Close();
    if (!transfers.WriteCsv(home.filePath(QStringLiteral("transfers.csv")), count))
        throw Exception(QStringLiteral("the transfers could not be written into %1").arg(home.path()));
}

} // namespace

int main(int argc, char* argv[])
{
    Clock::ReadLocalTimeZoneOnce();
    QCoreApplication app(argc, argv);
    bool number = false;
    const int count = argc == 3 ? QString::fromLocal8Bit(argv[2]).toInt(&number) : 0;
    if (!number || count < 0) {
        std::fprintf(stderr, "usage: velmo_bench_home HOME COUNT\n");
        return 2;
    }
    try {
        WriteHome(QDir(QDir().absoluteFilePath(QString::fromLocal8Bit(argv[1]))), count);
    } catch (const Exception& error) {
        std::fprintf(stderr, "velmo_bench_home: %s\n", qPrintable(error.Message()));
        return 1;
    }
    return 0;
}
