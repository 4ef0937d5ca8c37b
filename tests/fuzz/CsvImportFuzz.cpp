// The CSV importer on any bytes, every column chosen: the only way out is EImportException.

#include "FuzzInput.h"

#include "storage/Velmo.Import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr int kFields = 8;
    TCSVFileImporter importer(nullptr, TTransactionType::ttTransaction, WriteFuzzInput(data, size, ".csv"), u';', 1);
    TImportFields fields;
    // Only the field at kAmountField gets a second name; the others carry an empty one.
    for (int i = 0; i < kFields; ++i)
        fields.Add(QStringLiteral("F%1").arg(i), i == TFileImporter::kAmountField ? QStringLiteral("Betrag") : QString());
    importer.SetImportFields(fields);
    // One entry per field, so this list must grow or shrink together with kFields.
    importer.ColumnChoices = {1, 2, 3, 4, 5, 6, 7, 8};
    // An abort rather than an exception, because RunImporter would swallow an EImportException.
    importer.OnRowOutput = [](QObject*, std::vector<QVariant>& row, TTransactionType&) {
        if (row.size() != std::size_t(kFields))
            std::abort();
    };
    RunImporter(importer);
    return 0;
}
