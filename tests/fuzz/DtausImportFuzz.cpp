// The DTAUS importer and its reader on any bytes: the only way out is EImportException,
// and every payment it hands on has an amount a payment file can carry.

#include "FuzzInput.h"

#include "storage/Velmo.Import.h"
#include "storage/Velmo.Import.TransactionFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TDTAFileImporter importer(nullptr, TTransactionType::ttTransaction, WriteFuzzInput(data, size, ".txt"));
    RunPaymentImporter(importer);
    return 0;
}
