/*
 * Reads .xls workbooks by running freexl in a child process and decoding the stream of numbers and
 * texts it writes back. The constructor fetches the sheet names in one run; reading a sheet starts
 * another run, which opens the file afresh because no handle survives the first. Writer and reader
 * share no description of the stream, so the functions of both sides must keep the same order of
 * items: the open code first, then the names or the cells. An answer that does not fit that order
 * or its ranges is reported as a damaged file.
 */
#include "platform/spreadsheet/XlsWorkbook.h"

#include "platform/rtl/IsolatedRun.h"
#include "platform/spreadsheet/CellText.h"

#include <QFile>

#include <freexl.h>

#include <climits>

// freexl has crashed and read past its buffers on crafted files, so it only ever runs in a
// child process (IsolatedRun.h). The child sends raw values: numbers and freexl's own
// UTF-8 or ISO texts, each cell as its place, its kind and its payload; the parent checks
// every value and turns them into cell texts.

namespace {

// Applies to one run, so opening a workbook and reading a sheet each have the full time.
constexpr std::chrono::seconds kReadLimit(10);
// freexl's code when it answers success without a handle.
constexpr qint64 kNoWorkbook = FREEXL_NULL_HANDLE;
constexpr qint64 kObfuscated = 1;

// The numeric values travel in the child's answer, and the parent accepts 0 up to End; a new kind
// belongs before End to stay within that range.
enum class Kind
{
    Int,
    Double,
    Text,
    IsoDateTime,
    End,
};

[[noreturn]] void RaiseDamaged(const QString& detail)
{
    throw ESpreadsheetError(QStringLiteral("die Excel-Datei ist beschädigt (%1)").arg(detail));
}

[[noreturn]] void RaiseDamaged(qint64 code)
{
    RaiseDamaged(QStringLiteral("Fehler %1").arg(code));
}

// ---- the child's side: raw values only ----

void PutCell(TIsolatedWriter& out, unsigned int row, unsigned short column, const FreeXL_CellValue& cell)
{
    // Place and kind go ahead of the payload in the order ReadSheet takes them. As the cases call
    // this themselves, a cell of another type, such as an empty one, writes nothing.
    const auto put = [&](Kind kind) {
        out.Number(row);
        out.Number(column);
        out.Number(qint64(kind));
    };
    switch (cell.type) {
    case FREEXL_CELL_INT:
        put(Kind::Int);
        out.Number(cell.value.int_value);
        break;
    case FREEXL_CELL_DOUBLE:
        put(Kind::Double);
        out.Real(cell.value.double_value);
        break;
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
        put(Kind::Text);
        out.Text(cell.value.text_value);
        break;
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME:
    case FREEXL_CELL_TIME:
        put(Kind::IsoDateTime);
        out.Text(cell.value.text_value);
        break;
    default:
        break;
    }
}

/// The open handle, or its failure code written to Out.
const void* OpenInChild(const QByteArray& path, TIsolatedWriter& out)
{
    const void* handle = nullptr;
    const int opened = freexl_open(path.constData(), &handle);
    // Success without a handle must not send FREEXL_OK, or the parent would go on to read items
    // that were never written.
    if (opened != FREEXL_OK || !handle) {
        out.Number(opened != FREEXL_OK ? opened : kNoWorkbook);
        return nullptr;
    }
    out.Number(FREEXL_OK);
    return handle;
}

void ReadNamesInChild(const QByteArray& path, TIsolatedWriter out)
{
    const void* handle = OpenInChild(path, out);
    if (!handle)
        return;
    unsigned int info = 0;
    const bool obfuscated = freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED;
    out.Number(obfuscated ? kObfuscated : 0);
    unsigned int sheetCount = 0;
    freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &sheetCount);
    // The same bound the parent puts on the count. It also keeps the largest index, 65535, within
    // the unsigned short that freexl takes.
    sheetCount = std::min(sheetCount, 0x10000u);
    out.Number(sheetCount);
    for (unsigned int i = 0; i < sheetCount; ++i) {
        const char* name = nullptr;
        // A name that cannot be read still gets its turn, so the position in the list remains
        // freexl's sheet index.
        out.Text(freexl_get_worksheet_name(handle, static_cast<unsigned short>(i), &name) == FREEXL_OK ? name : nullptr);
    }
    freexl_close(handle);
}

void ReadCellsInChild(const QByteArray& path, int index, TIsolatedWriter out)
{
    const void* handle = OpenInChild(path, out);
    if (!handle)
        return;
    unsigned int rows = 0;
    unsigned short columns = 0;
    // If selecting or measuring fails, the loops below do not run and the code travels to the
    // parent as the outcome.
    int result = freexl_select_active_worksheet(handle, static_cast<unsigned short>(index));
    if (result == FREEXL_OK)
        result = freexl_worksheet_dimensions(handle, &rows, &columns);
    for (unsigned int row = 0; row < rows && result == FREEXL_OK; ++row)
        for (unsigned short column = 0; column < columns && result == FREEXL_OK; ++column) {
            FreeXL_CellValue cell;
            result = freexl_get_cell_value(handle, row, column, &cell);
            if (result == FREEXL_OK)
                PutCell(out, row, column, cell);
        }
    // The cells' end, then the outcome: a failure late in the sheet still refuses it whole.
    out.Number(-1);
    // Fillers for column and kind: the parent reads three numbers before it looks for the end.
    out.Number(0);
    out.Number(qint64(Kind::End));
    out.Number(result);
    freexl_close(handle);
}

// ---- the parent's side ----

TIsolatedReader RunReader(const std::function<void(QByteArray&)>& work)
{
    // Runs the work in the child and hands back its answer with the open code already consumed, so
    // callers start at the first item after it. A run that did not finish, or a failed open,
    // raises here.
    TIsolatedResult result = RunIsolated(work, kReadLimit);
    if (result.Outcome != TIsolatedOutcome::Finished)
        RaiseDamaged(result.FailureText(kReadLimit));
    TIsolatedReader answer(std::move(result.Output));
    if (const qint64 opened = answer.Number(INT_MIN, INT_MAX); opened != FREEXL_OK)
        RaiseDamaged(opened);
    return answer;
}

// Takes exactly the payload PutCell wrote for the kind, which leaves the reader at the next cell.
// End has no payload and counts as an unreadable answer.
QString CellText(Kind kind, TIsolatedReader& answer)
{
    switch (kind) {
    case Kind::Int:
        return QString::number(answer.Number(INT_MIN, INT_MAX));
    case Kind::Double:
        return NumberCellText(answer.Real());
    case Kind::Text:
        return QString::fromUtf8(answer.Bytes());
    case Kind::IsoDateTime:
        return IsoDateTimeCellText(QString::fromLatin1(answer.Bytes()));
    case Kind::End:
        break;
    }
    throw EIsolatedAnswer(QStringLiteral("no cell kind"));
}

[[noreturn]] void RaiseGarbage()
{
    RaiseDamaged(QStringLiteral("unlesbare Antwort des Lesers"));
}

} // namespace

// The path is kept in the file system's encoding, the form freexl_open takes. The password error
// thrown inside the try is no EIsolatedAnswer and so reaches the caller with its own message.
XlsWorkbook::XlsWorkbook(const QString& path) : m_path(QFile::encodeName(path))
{
    try {
        TIsolatedReader answer = RunReader([this](QByteArray& out) { ReadNamesInChild(m_path, TIsolatedWriter(out)); });
        if (answer.Number(0, kObfuscated) == kObfuscated)
            throw ESpreadsheetError(QStringLiteral("die Arbeitsmappe ist mit einem Kennwort geschützt"));
        const qint64 sheetCount = answer.Number(0, 0x10000);
        for (qint64 i = 0; i < sheetCount; ++i)
            m_sheetNames << QString::fromUtf8(answer.Bytes());
        answer.ExpectEnd();
    } catch (const EIsolatedAnswer&) {
        RaiseGarbage();
    }
}

XlsWorkbook::~XlsWorkbook() = default;

std::optional<SpreadsheetSheet> XlsWorkbook::ReadSheet(const QString& name)
{
    const int index = SheetIndex(m_sheetNames, name);
    if (index < 0)
        return std::nullopt;
    SpreadsheetSheet sheet;
    sheet.name = m_sheetNames[index];
    try {
        TIsolatedReader answer = RunReader([this, index](QByteArray& out) { ReadCellsInChild(m_path, index, TIsolatedWriter(out)); });
        for (;;) {
            // The child's rows are unsigned int, so the range goes up to UINT_MAX, with -1 added
            // for the end mark.
            const qint64 row = answer.Number(-1, UINT_MAX);
            const qint64 column = answer.Number(0, USHRT_MAX);
            const auto kind = Kind(answer.Number(0, qint64(Kind::End)));
            if (row < 0 || kind == Kind::End)
                break;
            // freexl counts from 0, the sheet from 1. A row number too large for int is held at
            // INT_MAX and then dropped by the sheet's own limit, but its payload is still read, or
            // the next cell would start in the wrong place. Cells are stored as text, so numbers
            // and dates from .xls have the kind Text.
            sheet.SetCell(int(std::min<qint64>(row + 1, INT_MAX)), int(column) + 1, CellText(kind, answer));
        }
        // The child's outcome follows the end mark; on a failure the cells gathered so far are
        // discarded with the exception.
        if (const qint64 read = answer.Number(INT_MIN, INT_MAX); read != FREEXL_OK)
            RaiseDamaged(read);
        answer.ExpectEnd();
    } catch (const EIsolatedAnswer&) {
        RaiseGarbage();
    }
    return sheet;
}
