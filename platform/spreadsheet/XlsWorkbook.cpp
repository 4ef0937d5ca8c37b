#include "platform/spreadsheet/XlsWorkbook.h"

#include "platform/rtl/IsolatedRun.h"
#include "platform/spreadsheet/CellText.h"

#include <QFile>

#include <freexl.h>

#include <climits>
#include <cstring>

// freexl has crashed and read past its buffers on crafted files, so it only ever runs in a
// child process (IsolatedRun.h). The child sends raw values: numbers and freexl's own
// UTF-8 or ISO texts, each as a kind byte and its payload; the parent checks every length
// and turns the values into cell texts.

namespace {

constexpr std::chrono::seconds kReadLimit(10);
// freexl's code when it answers success without a handle.
constexpr qint64 kNoWorkbook = FREEXL_NULL_HANDLE;
constexpr qint64 kObfuscated = 1;

enum class Kind : char
{
    Int = 'i',
    Double = 'd',
    Text = 't',
    IsoDateTime = 'z',
    End = 'e',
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

void PutNumber(QByteArray& out, qint64 value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void PutText(QByteArray& out, const char* text)
{
    const qint64 length = text ? qint64(std::strlen(text)) : 0;
    PutNumber(out, length);
    out.append(text, length);
}

void PutCell(QByteArray& out, unsigned int row, unsigned short column, const FreeXL_CellValue& cell)
{
    const auto put = [&](Kind kind) {
        PutNumber(out, row);
        PutNumber(out, column);
        out.append(char(kind));
    };
    switch (cell.type) {
    case FREEXL_CELL_INT:
        put(Kind::Int);
        PutNumber(out, cell.value.int_value);
        break;
    case FREEXL_CELL_DOUBLE:
        put(Kind::Double);
        out.append(reinterpret_cast<const char*>(&cell.value.double_value), sizeof(double));
        break;
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
        put(Kind::Text);
        PutText(out, cell.value.text_value);
        break;
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME:
    case FREEXL_CELL_TIME:
        put(Kind::IsoDateTime);
        PutText(out, cell.value.text_value);
        break;
    default:
        break;
    }
}

/// The open handle, or its failure code written to Out.
const void* OpenInChild(const QByteArray& path, QByteArray& out)
{
    const void* handle = nullptr;
    const int opened = freexl_open(path.constData(), &handle);
    if (opened != FREEXL_OK || !handle) {
        PutNumber(out, opened != FREEXL_OK ? opened : kNoWorkbook);
        return nullptr;
    }
    PutNumber(out, FREEXL_OK);
    return handle;
}

void ReadNamesInChild(const QByteArray& path, QByteArray& out)
{
    const void* handle = OpenInChild(path, out);
    if (!handle)
        return;
    unsigned int info = 0;
    const bool obfuscated = freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED;
    PutNumber(out, obfuscated ? kObfuscated : 0);
    unsigned int sheetCount = 0;
    freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &sheetCount);
    sheetCount = std::min(sheetCount, 0x10000u);
    PutNumber(out, sheetCount);
    for (unsigned int i = 0; i < sheetCount; ++i) {
        const char* name = nullptr;
        PutText(out, freexl_get_worksheet_name(handle, static_cast<unsigned short>(i), &name) == FREEXL_OK ? name : nullptr);
    }
    freexl_close(handle);
}

void ReadCellsInChild(const QByteArray& path, int index, QByteArray& out)
{
    const void* handle = OpenInChild(path, out);
    if (!handle)
        return;
    unsigned int rows = 0;
    unsigned short columns = 0;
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
    PutNumber(out, -1);
    PutNumber(out, 0);
    out.append(char(Kind::End));
    PutNumber(out, result);
    freexl_close(handle);
}

// ---- the parent's side ----

/// Reads the child's answer; any value that runs past the end or out of range is damage.
class Answer
{
public:
    explicit Answer(QByteArray bytes) : m_bytes(std::move(bytes)) {}

    qint64 Number(qint64 lowest, qint64 highest)
    {
        qint64 value = 0;
        Take(&value, sizeof value);
        if (value < lowest || value > highest)
            RaiseGarbage();
        return value;
    }

    double Real()
    {
        double value = 0;
        Take(&value, sizeof value);
        return value;
    }

    Kind NextKind()
    {
        char kind = 0;
        Take(&kind, 1);
        return Kind(kind);
    }

    QByteArray Text()
    {
        const qint64 length = Number(0, m_bytes.size() - m_pos);
        const QByteArray text = m_bytes.mid(m_pos, length);
        m_pos += length;
        return text;
    }

    void ExpectEnd() const
    {
        if (m_pos != m_bytes.size())
            RaiseGarbage();
    }

private:
    [[noreturn]] static void RaiseGarbage() { RaiseDamaged(QStringLiteral("unlesbare Antwort des Lesers")); }

    void Take(void* target, qsizetype size)
    {
        if (m_bytes.size() - m_pos < size)
            RaiseGarbage();
        std::memcpy(target, m_bytes.constData() + m_pos, size_t(size));
        m_pos += size;
    }

    QByteArray m_bytes;
    qsizetype m_pos = 0;
};

Answer RunReader(const std::function<void(QByteArray&)>& work)
{
    TIsolatedResult result = RunIsolated(work, kReadLimit);
    switch (result.Outcome) {
    case TIsolatedOutcome::Finished:
        break;
    case TIsolatedOutcome::Crashed:
        RaiseDamaged(QStringLiteral("das Lesen ist abgestürzt"));
    case TIsolatedOutcome::TimedOut:
        RaiseDamaged(QStringLiteral("das Lesen dauerte länger als %1 Sekunden").arg(kReadLimit.count()));
    case TIsolatedOutcome::Failed:
        RaiseDamaged(QStringLiteral("das Lesen ist fehlgeschlagen"));
    }
    Answer answer(std::move(result.Output));
    if (const qint64 opened = answer.Number(INT_MIN, INT_MAX); opened != FREEXL_OK)
        RaiseDamaged(opened);
    return answer;
}

QString CellText(Kind kind, Answer& answer)
{
    switch (kind) {
    case Kind::Int:
        return QString::number(answer.Number(INT_MIN, INT_MAX));
    case Kind::Double:
        return NumberCellText(answer.Real());
    case Kind::Text:
        return QString::fromUtf8(answer.Text());
    case Kind::IsoDateTime:
        return IsoDateTimeCellText(QString::fromLatin1(answer.Text()));
    case Kind::End:
        break;
    }
    RaiseDamaged(QStringLiteral("unlesbare Antwort des Lesers"));
}

} // namespace

XlsWorkbook::XlsWorkbook(const QString& path) : m_path(QFile::encodeName(path))
{
    Answer answer = RunReader([this](QByteArray& out) { ReadNamesInChild(m_path, out); });
    if (answer.Number(0, kObfuscated) == kObfuscated)
        throw ESpreadsheetError(QStringLiteral("die Arbeitsmappe ist mit einem Kennwort geschützt"));
    const qint64 sheetCount = answer.Number(0, 0x10000);
    for (qint64 i = 0; i < sheetCount; ++i)
        m_sheetNames << QString::fromUtf8(answer.Text());
    answer.ExpectEnd();
}

XlsWorkbook::~XlsWorkbook() = default;

std::optional<SpreadsheetSheet> XlsWorkbook::ReadSheet(const QString& name)
{
    const int index = SheetIndex(m_sheetNames, name);
    if (index < 0)
        return std::nullopt;
    Answer answer = RunReader([this, index](QByteArray& out) { ReadCellsInChild(m_path, index, out); });
    SpreadsheetSheet sheet;
    sheet.name = m_sheetNames[index];
    for (;;) {
        const qint64 row = answer.Number(-1, UINT_MAX);
        const qint64 column = answer.Number(0, USHRT_MAX);
        const Kind kind = answer.NextKind();
        if (row < 0 || kind == Kind::End)
            break;
        sheet.SetCell(int(std::min<qint64>(row + 1, INT_MAX)), int(column) + 1, CellText(kind, answer));
    }
    if (const qint64 read = answer.Number(INT_MIN, INT_MAX); read != FREEXL_OK)
        RaiseDamaged(read);
    answer.ExpectEnd();
    return sheet;
}
