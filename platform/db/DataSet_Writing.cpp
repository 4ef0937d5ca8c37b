/*
 * Carries the current row of a DataSet through editing and writes the result to the update table.
 * Edit and BeginNewRow open a change, SetActiveValue records values and marks the changed fields,
 * and Post or Cancel closes it. These steps share m_state, m_original and m_changed, which the
 * write-back half uses to choose the columns of its INSERT or UPDATE. A dataset in memory takes
 * the same path without a statement.
 */
#include "platform/db/DataSet.h"

#include "platform/db/Command.h"
#include "platform/db/DataSet_p.h"
#include "platform/db/DbError.h"
#include "platform/db/PackedRow.h"

#include <algorithm>

using DataSetParts::Quoted;
using DataSetParts::SameStored;

// ---- editing

void DataSet::Edit()
{
    CheckActive();
    if (m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert)
        return;
    if (IsEmpty()) {
        Insert();
        return;
    }
    CheckCanModify();
    Fire(BeforeEdit);
    // Unpacking comes before the copy because m_original must hold the cell values: Cancel puts
    // them back and WriteUpdate compares against them.
    Unpack(*CurrentRowData());
    m_original = CurrentRowData()->Values;
    m_changed.assign(m_fields.size(), false);
    m_modified = false;
    SetState(TDataSetState::dsEdit);
    Notify(&DataSet::recordChanged);
    Fire(AfterEdit);
}

void DataSet::Insert()
{
    CheckBrowseMode();
    CheckCanModify();
    Fire(BeforeInsert);
    Fire(BeforeScroll);
    // A negative cursor becomes 0, since BeginNewRow uses the position as an offset into
    // m_visible.
    BeginNewRow(std::max(m_cursor, 0));
}

void DataSet::Append()
{
    CheckBrowseMode();
    CheckCanModify();
    Fire(BeforeInsert);
    Fire(BeforeScroll);
    BeginNewRow(RowCount());
}

// Adds an empty row to m_rows, which owns it, and to m_visible, which only points to it. The
// position counts visible rows, so the place in m_rows has to be looked up. With rows A, B, C of
// which A and C are visible, position 1 means C, and the new row lands between B and C.
void DataSet::BeginNewRow(int position)
{
    // Taken before m_cursor moves; Cancel looks for this row to return to it.
    m_rowBeforeInsert = CurrentRowData();
    RowPtr row = NewRow();
    row->Values.resize(m_fields.size());
    Row* added = row.get();
    Notify(&DataSet::rowAboutToBeInserted, position);
    // Read by keys the rows are all visible, in the same places.
    const auto before = position >= RowCount() ? m_rows.end()
        : m_byKeys ? m_rows.begin() + position
        : std::find_if(m_rows.begin(), m_rows.end(),
                       [this, position](const auto& r) { return r.get() == m_visible[static_cast<size_t>(position)]; });
    InsertRowAt(before, std::move(row));
    m_visible.insert(m_visible.begin() + position, added);
    m_cursor = position;
    m_bof = m_eof = false;
    m_original.clear();
    m_changed.assign(m_fields.size(), false);
    m_modified = false;
    SetState(TDataSetState::dsInsert);
    Notify(&DataSet::rowInserted, position);
    Notify(&DataSet::scrolled);
    Fire(AfterInsert);
    FireAfterScroll();
}

// The state changes only after the write has returned, so an exception from WriteInsert or
// WriteUpdate leaves the dataset in edit or insert mode, with m_original and m_changed intact.
void DataSet::Post()
{
    CheckActive();
    if (m_state != TDataSetState::dsEdit && m_state != TDataSetState::dsInsert)
        throw DataSetError(QStringLiteral("Dataset not in edit or insert mode"));
    Fire(BeforePost);
    Row& row = *CurrentRowData();
    if (InMemory()) {
        // Only a new row draws a key; an edited one keeps the key it has.
        if (m_state == TDataSetState::dsInsert)
            row.Key = m_nextMemoryKey++;
    } else if (m_state == TDataSetState::dsInsert) {
        WriteInsert(row);
    } else {
        WriteUpdate(row);
    }
    m_modified = false;
    m_original.clear();
    SetState(TDataSetState::dsBrowse);
    Notify(&DataSet::recordChanged);
    Fire(AfterPost);
}

void DataSet::Cancel()
{
    if (m_state != TDataSetState::dsEdit && m_state != TDataSetState::dsInsert)
        return;
    Fire(BeforeCancel);
    const bool inserting = m_state == TDataSetState::dsInsert;
    if (inserting) {
        Fire(BeforeScroll);
        RemoveRow(m_cursor);
        // Back to the row that was current before the new one.
        const auto previous = std::find(m_visible.cbegin(), m_visible.cend(), m_rowBeforeInsert);
        // When no row was current before the insert, nothing is found and the cursor stays where
        // RemoveRow left it.
        if (previous != m_visible.cend())
            ScrollTo(static_cast<int>(previous - m_visible.cbegin()));
        // RemoveRow sets m_eof when the new row was the last, as an appended one is. Back on an
        // existing row, both flags are cleared.
        m_bof = m_eof = m_visible.empty();
    } else {
        CurrentRowData()->Values = m_original;
        Notify(&DataSet::recordChanged);
    }
    m_modified = false;
    m_original.clear();
    SetState(TDataSetState::dsBrowse);
    Fire(AfterCancel);
    if (inserting)
        FireAfterScroll();
}

void DataSet::Delete()
{
    CheckActive();
    // A row still being inserted is not in the table yet, so dropping it is enough and no DELETE
    // runs.
    if (m_state == TDataSetState::dsInsert) {
        Cancel();
        return;
    }
    if (IsEmpty())
        throw DataSetError(QStringLiteral("Cannot perform this operation on an empty dataset"));
    CheckCanModify();
    Fire(BeforeDelete);
    Fire(BeforeScroll);
    // The database goes first: when WriteDelete throws, the row stays in the dataset.
    if (!InMemory())
        WriteDelete(*CurrentRowData());
    RemoveRow(m_cursor);
    m_modified = false;
    m_original.clear();
    SetState(TDataSetState::dsBrowse);
    Fire(AfterDelete);
    FireAfterScroll();
}

void DataSet::RemoveRow(int position)
{
    Notify(&DataSet::rowAboutToBeRemoved, position);
    Row* removed = VisibleRow(position);
    // The row leaves the unpacked rows and m_visible before EraseRow drops it, so neither keeps a
    // pointer to a row that is gone.
    ForgetUnpacked(removed);
    m_visible.erase(m_visible.begin() + position);
    EraseRow(removed);
    // Measured after the erase: of three visible rows, removing position 2 leaves two, and 2 >= 2
    // marks it as the last.
    const bool wasLast = position >= RowCount();
    ScrollTo(position);
    m_bof = m_visible.empty();
    m_eof = m_visible.empty() || wasLast;
    Notify(&DataSet::rowRemoved, position);
    Notify(&DataSet::scrolled);
}

QVariant DataSet::ActiveValue(int field) const
{
    const Row* row = m_judged ? m_judged : CurrentRowData();
    return row ? CellValue(*row, field) : QVariant();
}

// Reads a cell straight from the packed bytes. Without a row or packed data it returns false and
// leaves value untouched; Field then falls back to ActiveValue.
bool DataSet::ActiveRawValue(int field, PackedRow::RawValue& value) const
{
    const Row* row = m_judged ? m_judged : CurrentRowData();
    if (!row || row->Packed.isEmpty())
        return false;
    // The offsets are kept in the dataset, not in the row, so they have to be located for this row
    // before one is used.
    LocateCells(*row);
    value = PackedRow::RawValueAtOffset(row->Packed, m_cellOffsets.at(static_cast<size_t>(field)));
    return true;
}

void DataSet::SetActiveValue(int field, const QVariant& value)
{
    if (m_state != TDataSetState::dsEdit && m_state != TDataSetState::dsInsert)
        throw DataSetError(QStringLiteral("Dataset not in edit or insert mode"));
    const auto index = static_cast<size_t>(field);
    Unpack(*CurrentRowData());
    CurrentRowData()->Values.at(index) = value;
    // Judged anew at each assignment: 5 changed to 7 and back to 5 counts as unchanged. For a new
    // row m_original is empty, so the insert test must come first.
    m_changed[index] = m_state == TDataSetState::dsInsert || !SameStored(value, m_original[index]);
    m_modified = true;
    Notify(&DataSet::recordChanged);
}

// ---- write-back

Command& DataSet::Cached(const QString& sql)
{
    for (auto& [text, command] : m_commandCache)
        if (text == sql)
            return *command;
    // The cache holds commands by pointer, so a reference handed out earlier stays valid when the
    // cache grows.
    m_commandCache.emplace_back(sql, std::make_unique<Command>(*m_connection, sql));
    return *m_commandCache.back().second;
}

QString DataSet::KeyColumn() const
{
    return m_hasRowid ? QStringLiteral("rowid") : Quoted(Fields(m_keyField).OriginColumn());
}

// Names only assigned, writable fields with an origin column, so the table's defaults fill the
// other columns. ReadBack fetches those when m_readBackInserts is set; otherwise the row learns
// just its new key.
void DataSet::WriteInsert(Row& row)
{
    std::vector<size_t> written;
    for (const auto& field : m_fields) {
        const auto index = static_cast<size_t>(field->Index());
        if (!field->ReadOnly() && !field->OriginColumn().isEmpty() && m_changed[index])
            written.push_back(index);
    }
    Command& insert = InsertOf(written);
    for (size_t i = 0; i < written.size(); ++i)
        insert.BindAt(static_cast<int>(i) + 1, row.Values[written[i]]);
    insert.Exec();
    const qint64 key = insert.LastInsertId();
    if (m_readBackInserts) {
        ReadBack(row, key);
        return;
    }
    row.Key = key;
    if (m_keyField >= 0)
        row.Values[static_cast<size_t>(m_keyField)] = key;
}

Command& DataSet::InsertOf(const std::vector<size_t>& written)
{
    // Rows appended one after another mostly fill the same fields: one statement for them.
    for (auto& [fields, command] : m_insertCache)
        if (fields == written)
            return *command;
    QStringList columns;
    QStringList parameters;
    for (const size_t index : written) {
        columns << Quoted(m_fields[index]->OriginColumn());
        // Numbered by place in the list, not by field: fields 0 and 2 become :p0 and :p1, which
        // WriteInsert binds at positions 1 and 2.
        parameters << QStringLiteral(":p%1").arg(parameters.size());
    }
    const QString table = Quoted(m_updateTable);
    const QString sql = columns.isEmpty()
        ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table)
        : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, columns.join(u", "), parameters.join(u", "));
    m_insertCache.emplace_back(written, std::make_unique<Command>(*m_connection, sql));
    return *m_insertCache.back().second;
}

void DataSet::ReadBack(Row& row, const QVariant& key)
{
    // Built once and reused. Entry i of m_readBackFields is the field for result column i, so both
    // lists must skip the same fields.
    if (!m_readBack) {
        QStringList columns;
        m_readBackFields.clear();
        for (const auto& field : m_fields) {
            if (field->OriginColumn().isEmpty())
                continue;
            columns << Quoted(field->OriginColumn());
            m_readBackFields.push_back(static_cast<size_t>(field->Index()));
        }
        if (columns.isEmpty())
            return;
        m_readBack = std::make_unique<Command>(*m_connection, QStringLiteral("SELECT %1 FROM %2 WHERE rowid = :key")
                                                                  .arg(columns.join(u", "), Quoted(m_updateTable)));
    }
    m_readBack->BindAt(1, key);
    if (!m_readBack->Step())
        throw DbError::RowDeleted();
    for (size_t i = 0; i < m_readBackFields.size(); ++i)
        row.Values[m_readBackFields[i]] = m_readBack->ColumnValue(static_cast<int>(i));
    // An unfinished SELECT would hold its read transaction open in SQLite, so the statement is
    // reset once the values are copied.
    m_readBack->Reset();
    row.Key = key;
}

void DataSet::WriteUpdate(Row& row)
{
    QStringList assignments;
    std::vector<size_t> written;
    for (const auto& field : m_fields) {
        const auto index = static_cast<size_t>(field->Index());
        if (field->ReadOnly() || field->OriginColumn().isEmpty() || !m_changed[index]
            || SameStored(row.Values[index], m_original[index]))
            continue;
        assignments << QStringLiteral("%1 = :p%2").arg(Quoted(field->OriginColumn())).arg(written.size());
        written.push_back(index);
    }
    // Nothing differs from the original, so no statement runs and Post still completes.
    if (written.empty())
        return;
    // The text holds parameters instead of values, so edits that touch the same columns share one
    // cached command.
    Command& update = Cached(QStringLiteral("UPDATE %1 SET %2 WHERE %3 = :key")
                                 .arg(Quoted(m_updateTable), assignments.join(u", "), KeyColumn()));
    for (size_t i = 0; i < written.size(); ++i)
        update.Bind(QStringLiteral(":p%1").arg(i), row.Values[written[i]]);
    update.Bind(QStringLiteral(":key"), row.Key);
    update.Exec();
    // SQLite counts a matched row even when its values stay the same, so 0 means that no row has
    // this key any more.
    if (update.Changes() == 0)
        throw DbError::RowDeleted();
}

void DataSet::WriteDelete(const Row& row)
{
    Command& remove = Cached(QStringLiteral("DELETE FROM %1 WHERE %2 = :key").arg(Quoted(m_updateTable), KeyColumn()));
    remove.Bind(QStringLiteral(":key"), row.Key);
    remove.Exec();
    if (remove.Changes() == 0)
        throw DbError::RowDeleted();
}
