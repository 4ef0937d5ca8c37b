#include "platform/dbsource/AccessDatabase.h"

#include "platform/spreadsheet/CellText.h"

#include <QFile>
#include <QFileInfo>

#include <mdbtools.h>

#include <cstdlib>
#include <vector>

namespace {

struct TableDeleter
{
    void operator()(MdbTableDef* table) const { mdb_free_tabledef(table); }
};
using TablePtr = std::unique_ptr<MdbTableDef, TableDeleter>;

// libmdb writes numbers with the process's C library, whose decimal point follows the
// locale; either point is read.
QString NumberText(const QString& text)
{
    return DotDecimalCellText(QString(text).replace(u',', u'.'));
}

QString CellText(int columnType, const QByteArray& raw)
{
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

MdbHandle* Mdb(void* handle)
{
    return static_cast<MdbHandle*>(handle);
}

} // namespace

AccessDatabase::AccessDatabase(const QString& path)
{
    if (!QFileInfo(path).isFile())
        throw EDbSourceError(QStringLiteral("Die Datei '%1' wurde nicht gefunden.").arg(path));
    // Jet 3 files carry no code page of their own; theirs is the Windows one.
    ::setenv("MDB_JET3_CHARSET", "CP1252", 0);
    MdbHandle* mdb = mdb_open(QFile::encodeName(path).constData(), MDB_NOFLAGS);
    if (!mdb)
        throw EDbSourceError(QStringLiteral("Die Datei '%1' ist keine Access-Datenbank.").arg(path));
    mdb_set_date_fmt(mdb, "%Y-%m-%d %H:%M:%S");
    mdb_set_boolean_fmt_numbers(mdb);
    if (!mdb_read_catalog(mdb, MDB_TABLE)) {
        mdb_close(mdb);
        throw EDbSourceError(QStringLiteral("Das Verzeichnis der Datenbank '%1' ist nicht lesbar.").arg(path));
    }
    m_handle = mdb;
}

AccessDatabase::~AccessDatabase()
{
    if (m_handle)
        mdb_close(Mdb(m_handle));
}

QStringList AccessDatabase::TableNames()
{
    QStringList names;
    for (unsigned int i = 0; i < Mdb(m_handle)->num_catalog; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(Mdb(m_handle)->catalog, i));
        if (entry->object_type == MDB_TABLE && !mdb_is_system_table(entry))
            names << QString::fromUtf8(entry->object_name);
    }
    return names;
}

DbSourceTable AccessDatabase::ReadTable(const QString& table)
{
    QByteArray name = table.toUtf8();
    TablePtr definition(mdb_read_table_by_name(Mdb(m_handle), name.data(), MDB_TABLE));
    if (!definition || !mdb_read_columns(definition.get()))
        throw EDbSourceTableError(QStringLiteral("Table '%1' not found").arg(table));
    mdb_rewind_table(definition.get());
    DbSourceTable result;
    const unsigned int columnCount = definition->num_cols;
    std::vector<QByteArray> values(columnCount, QByteArray(int(Mdb(m_handle)->bind_size), '\0'));
    std::vector<int> lengths(columnCount, 0);
    std::vector<int> types(columnCount, 0);
    for (unsigned int i = 0; i < columnCount; ++i) {
        auto* column = static_cast<MdbColumn*>(g_ptr_array_index(definition->columns, i));
        result.columns << QString::fromUtf8(column->name);
        types[i] = column->col_type;
        mdb_bind_column(definition.get(), int(i) + 1, values[i].data(), &lengths[i]);
    }
    while (mdb_fetch_row(definition.get())) {
        QStringList row;
        row.reserve(int(columnCount));
        for (unsigned int i = 0; i < columnCount; ++i)
            row << (lengths[i] > 0 ? CellText(types[i], QByteArray(values[i].constData(), std::min(lengths[i], int(values[i].size())))) : QString());
        result.rows.push_back(std::move(row));
    }
    return result;
}
