// The Access reader on any bytes, through its helper process: the only way out is
// EDbSourceError.

#include "FuzzInput.h"

#include "platform/dbsource/DbSource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = WriteFuzzInput(data, size, ".mdb");
    try {
        const auto source = DbSource::Open(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1").arg(path));
        for (const QString& table : source->TableNames())
            source->ReadTable(table);
    } catch (const EDbSourceError&) {
    }
    return 0;
}
