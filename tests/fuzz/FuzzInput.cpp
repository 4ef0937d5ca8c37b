/*
 * Prepares the process for the fuzz targets and runs their importers. The initializer points home
 * and temporary folder at a fresh directory and must run before the first input is written, since
 * QDir::tempPath() follows TMPDIR. Each input then replaces the one before it, and the payment run
 * is the plain run plus a check on every record.
 */
#include "FuzzInput.h"

#include "storage/Velmo.Import.h"
#include "storage/Velmo.Import.TransactionFiles.h"

#include <QDir>
#include <QFile>

#include <cstdlib>

#include <pthread.h>
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // mkdtemp writes the final name over the six X, so this must be a writable array.
    char folder[] = "/tmp/velmo-fuzz-XXXXXX";
    if (!::mkdtemp(folder))
        std::abort();
    for (const char* name : {"HOME", "TMPDIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        ::setenv(name, folder, 1);
    // A third-party reader's fault inside the isolated child is what the child is there for:
    // the parent refuses the file. Only a fault of this process is a finding.
    ::pthread_atfork(nullptr, nullptr, [] { __sanitizer_set_death_callback(nullptr); });
    return 0;
}

QString WriteFuzzInput(const uint8_t* data, size_t size, const char* suffix)
{
    const QString path = QDir::tempPath() + QStringLiteral("/input") + QString::fromLatin1(suffix);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(reinterpret_cast<const char*>(data), qint64(size));
    return path;
}

void RunImporter(TFileImporter& importer)
{
    try {
        importer.Prepare();
        importer.Import();
    } catch (const EImportException&) {
    }
}

void RunPaymentImporter(TTransactionFileImporter& importer)
{
    TImportFields fields;
    fields.Add(QStringLiteral("Betrag"), QStringLiteral("Betrag"));
    importer.SetImportFields(fields);
    importer.OnTransaction = [](TTransaction& record) {
        // Negating the range also catches NaN, which fails both comparisons.
        if (!(record.Amount > 0 && record.Amount < 1e9) || !record.Date.IsValid())
            std::abort();
    };
    RunImporter(importer);
}
