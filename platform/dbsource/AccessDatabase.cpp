#include "platform/dbsource/AccessDatabase.h"

#include "platform/rtl/IsolatedRun.h"
#include "platform/spreadsheet/CellText.h"

#include <QFile>
#include <QFileInfo>

#include <mdbtools.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

// libmdb has ended the program on crafted files (an allocation that glib answers with
// abort), so it only ever runs in a child process (IsolatedRun.h). The child sends the
// raw texts libmdb gives; the parent checks every value and turns them into cell texts.

namespace {

// Large tables take their time; a hang is still cut off.
constexpr std::chrono::seconds kReadLimit(60);
// What no Access file has: Access itself stops at 2 GB a file, 32,768 objects and 255
// columns a table. Crafted files claiming more kept the helper busy up to its limits.
constexpr qint64 kMaxFileSize = qint64(2) << 30;
constexpr unsigned int kMaxObjects = 32768;
constexpr unsigned int kMaxColumns = 255;
// The catalog of the largest Access file takes a few MB; a crafted property list made
// libmdb allocate until the child's general limit, 20 s later.
constexpr quint64 kCatalogMemory = quint64(256) << 20;
// The cell texts of one table; far beyond any table of bookings.
constexpr qsizetype kMaxTableAnswer = qsizetype(256) << 20;

enum Opened : qint64 { kOpened, kNoAccessFile, kNoCatalog, kNoTable, kTooManyObjects, kTooManyColumns };
constexpr qint64 kNoMoreRows = 0;
constexpr qint64 kRow = 1;
constexpr qint64 kTooMuchText = 2;

struct TableDeleter
{
    void operator()(MdbTableDef* table) const { mdb_free_tabledef(table); }
};
using TablePtr = std::unique_ptr<MdbTableDef, TableDeleter>;

// ---- the child's side: raw values only ----

struct MdbCloser
{
    void operator()(MdbHandle* mdb) const { mdb_close(mdb); }
};
using MdbPtr = std::unique_ptr<MdbHandle, MdbCloser>;

/// The handle with its catalog read, or nothing after its failure is written to Out.
MdbPtr OpenInChild(const QByteArray& path, TIsolatedWriter& out)
{
    // libmdb's complaints about the file are no message for the user.
    if (const int quiet = ::open("/dev/null", O_WRONLY); quiet >= 0)
        ::dup2(quiet, STDERR_FILENO);
    MdbPtr mdb(mdb_open(path.constData(), MDB_NOFLAGS));
    if (!mdb) {
        out.Number(kNoAccessFile);
        return nullptr;
    }
    mdb_set_date_fmt(mdb.get(), "%Y-%m-%d %H:%M:%S");
    mdb_set_boolean_fmt_numbers(mdb.get());
    if (!mdb_read_catalog(mdb.get(), MDB_TABLE)) {
        out.Number(kNoCatalog);
        return nullptr;
    }
    if (mdb->num_catalog > kMaxObjects) {
        out.Number(kTooManyObjects);
        return nullptr;
    }
    return mdb;
}

void ReadNamesInChild(const QByteArray& path, TIsolatedWriter out)
{
    const MdbPtr mdb = OpenInChild(path, out);
    if (!mdb)
        return;
    out.Number(kOpened);
    std::vector<const char*> names;
    for (unsigned int i = 0; i < mdb->num_catalog; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        if (entry->object_type == MDB_TABLE && !mdb_is_system_table(entry))
            names.push_back(entry->object_name);
    }
    out.Number(qint64(names.size()));
    for (const char* name : names)
        out.Text(name);
}

void ReadTableInChild(const QByteArray& path, QByteArray table, TIsolatedWriter out)
{
    const MdbPtr mdb = OpenInChild(path, out);
    if (!mdb)
        return;
    TablePtr definition(mdb_read_table_by_name(mdb.get(), table.data(), MDB_TABLE));
    if (!definition || !mdb_read_columns(definition.get())) {
        out.Number(kNoTable);
        return;
    }
    if (definition->num_cols > kMaxColumns) {
        out.Number(kTooManyColumns);
        return;
    }
    out.Number(kOpened);
    mdb_rewind_table(definition.get());
    const unsigned int columnCount = definition->num_cols;
    std::vector<std::vector<char>> values(columnCount, std::vector<char>(mdb->bind_size + 1, '\0'));
    std::vector<int> lengths(columnCount, 0);
    out.Number(columnCount);
    for (unsigned int i = 0; i < columnCount; ++i) {
        auto* column = static_cast<MdbColumn*>(g_ptr_array_index(definition->columns, i));
        out.Text(column->name);
        out.Number(column->col_type);
        mdb_bind_column(definition.get(), int(i) + 1, values[i].data(), &lengths[i]);
    }
    while (mdb_fetch_row(definition.get())) {
        if (out.Size() > kMaxTableAnswer) {
            out.Number(kTooMuchText);
            return;
        }
        out.Number(kRow);
        for (unsigned int i = 0; i < columnCount; ++i)
            out.Bytes(values[i].data(), std::clamp<qint64>(lengths[i], 0, qint64(mdb->bind_size)));
    }
    out.Number(kNoMoreRows);
}

// ---- the parent's side ----

// libmdb writes numbers with the process's C library, whose decimal point follows the
// locale; either point is read.
QString NumberText(const QString& text)
{
    return DotDecimalCellText(QString(text).replace(u',', u'.'));
}

QString CellText(qint64 columnType, const QByteArray& raw)
{
    if (raw.isEmpty())
        return {};
    const QString text = QString::fromUtf8(raw);
    switch (columnType) {
    case MDB_BOOL:
        return BoolToStr(text == QLatin1String("1"), true);
    case MDB_MONEY:
    case MDB_FLOAT:
    case MDB_DOUBLE:
    case MDB_NUMERIC:
        return NumberText(text);
    case MDB_DATETIME:
        return IsoDateTimeCellText(text);
    case MDB_OLE:
    case MDB_BINARY:
    case MDB_COMPLEX:
        return {};
    default:
        return text;
    }
}

} // namespace

AccessDatabase::AccessDatabase(const QString& path) : m_path(path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        throw EDbSourceError(QStringLiteral("Die Datei '%1' wurde nicht gefunden.").arg(path));
    if (info.size() > kMaxFileSize)
        RaiseUnreadable(QStringLiteral("größer als 2 GB, die Grenze jeder Access-Datei"));
    // Jet 3 files carry no code page of their own; theirs is the Windows one.
    ::setenv("MDB_JET3_CHARSET", "CP1252", 0);
    const QByteArray file = QFile::encodeName(path);
    TIsolatedReader answer = Read([file](QByteArray& out) { ReadNamesInChild(file, TIsolatedWriter(out)); }, {},
                                  kCatalogMemory);
    try {
        const qint64 tables = answer.Number(0, INT_MAX);
        for (qint64 i = 0; i < tables; ++i)
            m_tableNames << QString::fromUtf8(answer.Bytes());
        answer.ExpectEnd();
    } catch (const EIsolatedAnswer&) {
        RaiseUnreadable(QStringLiteral("unlesbare Antwort des Lesers"));
    }
}

AccessDatabase::~AccessDatabase() = default;

QStringList AccessDatabase::TableNames()
{
    return m_tableNames;
}

DbSourceTable AccessDatabase::ReadTable(const QString& table)
{
    const QByteArray file = QFile::encodeName(m_path);
    const QByteArray name = table.toUtf8();
    TIsolatedReader answer = Read([file, name](QByteArray& out) { ReadTableInChild(file, name, TIsolatedWriter(out)); },
                                  table, kIsolatedMemory);
    DbSourceTable result;
    try {
        const qint64 columnCount = answer.Number(0, INT_MAX);
        std::vector<qint64> types;
        for (qint64 i = 0; i < columnCount; ++i) {
            result.columns << QString::fromUtf8(answer.Bytes());
            types.push_back(answer.Number(LLONG_MIN, LLONG_MAX));
        }
        qint64 next = kNoMoreRows;
        while ((next = answer.Number(kNoMoreRows, kTooMuchText)) == kRow) {
            QStringList row;
            row.reserve(int(columnCount));
            for (qint64 i = 0; i < columnCount; ++i)
                row << CellText(types[std::size_t(i)], answer.Bytes());
            result.rows.push_back(std::move(row));
        }
        if (next == kTooMuchText)
            RaiseUnreadable(QStringLiteral("die Tabelle '%1' hat mehr als 256 MB Text, mehr als jede Buchungstabelle").arg(table));
        answer.ExpectEnd();
    } catch (const EIsolatedAnswer&) {
        RaiseUnreadable(QStringLiteral("unlesbare Antwort des Lesers"));
    }
    return result;
}

TIsolatedReader AccessDatabase::Read(const std::function<void(QByteArray&)>& work, const QString& table,
                                     quint64 memory) const
{
    TIsolatedResult result = RunIsolated(work, kReadLimit, memory);
    if (result.Outcome != TIsolatedOutcome::Finished)
        RaiseUnreadable(result.FailureText(kReadLimit));
    TIsolatedReader answer(std::move(result.Output));
    qint64 opened = kNoAccessFile;
    try {
        opened = answer.Number(kOpened, kTooManyColumns);
    } catch (const EIsolatedAnswer&) {
        RaiseUnreadable(QStringLiteral("unlesbare Antwort des Lesers"));
    }
    switch (opened) {
    case kNoAccessFile:
        throw EDbSourceError(QStringLiteral("Die Datei '%1' ist keine Access-Datenbank.").arg(m_path));
    case kNoCatalog:
        throw EDbSourceError(QStringLiteral("Das Verzeichnis der Datenbank '%1' ist nicht lesbar.").arg(m_path));
    case kNoTable:
        throw EDbSourceTableError(QStringLiteral("Table '%1' not found").arg(table));
    case kTooManyObjects:
        RaiseUnreadable(QStringLiteral("sie nennt mehr als 32.768 Objekte, die Grenze jeder Access-Datei"));
    case kTooManyColumns:
        RaiseUnreadable(QStringLiteral("die Tabelle '%1' nennt mehr als 255 Spalten, die Grenze jeder Access-Datei").arg(table));
    default:
        break;
    }
    return answer;
}

void AccessDatabase::RaiseUnreadable(const QString& reason) const
{
    throw EDbSourceError(QStringLiteral("Die Access-Datenbank '%1' ist beschädigt (%2).").arg(m_path, reason));
}
