// The workbook readers on any bytes: .xlsx in this process, .xls through its helper
// process; the only way out is ESpreadsheetError.

#include "FuzzInput.h"

#include "platform/spreadsheet/Spreadsheet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        const auto workbook = SpreadsheetWorkbook::Open(WriteFuzzInput(data, size, ".xls"));
        for (const QString& name : workbook->SheetNames())
            if (const auto sheet = workbook->ReadSheet(name))
                for (int row = 1; row <= sheet->LastRow(); ++row)
                    sheet->Cell(row, sheet->LastColumn());
    } catch (const ESpreadsheetError&) {
    }
    return 0;
}
