/*
 * Keeps a cursor over rows held in memory and serves navigation, searching, filtering and field
 * reads from them. m_rows owns the rows, m_visible points at those the filter lets through, and
 * m_cursor is an index into m_visible, or -1 when nothing is shown. Moves share one order: settle
 * an open edit, fire BeforeScroll, place the cursor, set m_bof and m_eof, send the scrolled
 * signal, then run the AfterScroll handlers. Reads first fetch rows that an on-demand Open left
 * pending, so even a const call can run the query. Cell values are decoded from the packed row on
 * first use and kept for one row at a time.
 */
#include "platform/db/DataSet.h"

#include "platform/db/Command.h"
#include "platform/db/DataSet_p.h"
#include "platform/db/DbError.h"
#include "platform/db/PackedRow.h"
#include "platform/db/RowReadAhead.h"

#include <algorithm>

namespace {

// Only qint64 and double count as numbers; a value of another type is compared as text by
// ValueMatches.
bool IsNumber(const QVariant& value)
{
    const int type = value.metaType().id();
    return type == QMetaType::LongLong || type == QMetaType::Double;
}

// Null matches only null, numbers compare by value and the rest as text. The options act on text
// alone: with loPartialKey a wanted 12 still does not find a stored 123.
bool ValueMatches(const QVariant& stored, const FieldDef& def, const QVariant& wanted,
                  TLocateOptions options)
{
    if (wanted.isNull() || stored.isNull())
        return wanted.isNull() && stored.isNull();
    const QVariant target = Field::Storable(def, wanted);
    if (IsNumber(stored) && IsNumber(target)) {
        // Two integers are compared as integers because double is exact only up to 2^53:
        // 9007199254740993 would otherwise equal 9007199254740992. Mixed types go through double,
        // so 5 finds 5.0.
        if (stored.metaType() == target.metaType())
            return stored == target;
        return stored.toDouble() == target.toDouble();
    }
    const Qt::CaseSensitivity sensitivity = options.Contains(TLocateOption::loCaseInsensitive)
                                                ? Qt::CaseInsensitive
                                                : Qt::CaseSensitive;
    const QString text = stored.toString();
    if (options.Contains(TLocateOption::loPartialKey))
        return text.startsWith(target.toString(), sensitivity);
    return text.compare(target.toString(), sensitivity) == 0;
}

}

using DataSetParts::KeyBatch;
using DataSetParts::SameName;
using DataSetParts::SameStored;

DataSet::DataSet(Connection& connection, QObject* parent) : QObject(parent), m_connection(&connection)
{
}

// Leaves m_connection null, which is what InMemory() tests.
DataSet::DataSet(QObject* parent) : QObject(parent)
{
}

// Defined here because the header only forward-declares Command and RowReadAhead, and the
// unique_ptr members need the complete types to delete them.
DataSet::~DataSet() = default;

void DataSet::SetCommandText(const QString& sql)
{
    Close();
    m_commandText = sql;
}

void DataSet::SetParameter(const QString& name, const QVariant& value)
{
    // One leading colon is dropped, so ":id" and "id" set the same entry and the later call wins.
    m_parameters.insert(name.startsWith(u':') ? name.mid(1) : name, value);
}

// Only remembers the order; rows already read keep their places.
void DataSet::SetLocalOrder(const QString& field, TextOrder order)
{
    m_localOrderField = field;
    m_localTextOrder = order;
}

void DataSet::SetUpdateTable(const QString& table)
{
    Close();
    m_explicitUpdateTable = table;
}

std::vector<FieldDef> DataSet::FieldDefs() const
{
    if (m_fields.empty())
        return m_memoryDefs;
    std::vector<FieldDef> defs;
    for (const auto& field : m_fields)
        defs.push_back(field->Def());
    return defs;
}

void DataSet::SetFieldDefs(const std::vector<FieldDef>& defs)
{
    if (!InMemory())
        throw DataSetError(QStringLiteral("Field definitions belong to an in-memory dataset"));
    Close();
    m_memoryDefs = defs;
    m_fields.clear();
    // The name cache holds bare pointers into m_fields, so it must be emptied whenever the fields
    // are destroyed.
    m_fieldsByName.clear();
    m_rows.clear();
}

void DataSet::CreateDataSet()
{
    if (!InMemory())
        throw DataSetError(QStringLiteral("CreateDataSet needs an in-memory dataset"));
    Close();
    m_fields.clear();
    m_fieldsByName.clear();
    m_rows.clear();
    // FieldCount() is evaluated before the push, so it is the new field's own index: 0 for the
    // first, 1 for the second.
    for (const FieldDef& def : m_memoryDefs)
        m_fields.push_back(std::make_unique<Field>(*this, FieldCount(), def, QString(), false));
    Open();
}

// ---- state

bool DataSet::CanModify() const
{
    return InMemory() || (!m_updateTable.isEmpty() && !m_forwardOnly);
}

void DataSet::CheckActive() const
{
    if (!Active())
        throw DataSetError(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

void DataSet::CheckCanModify() const
{
    if (!CanModify())
        throw DataSetError(QStringLiteral("Cannot modify a read-only dataset"));
}

// Leaves edit or insert state before the cursor or the rows change. Post and Cancel can alter the
// row set, so positions worked out before this call may no longer hold afterwards.
void DataSet::CheckBrowseMode()
{
    CheckActive();
    if (m_state != TDataSetState::dsEdit && m_state != TDataSetState::dsInsert)
        return;
    if (m_modified)
        Post();
    else
        Cancel();
}

void DataSet::SetState(TDataSetState state)
{
    if (m_state == state)
        return;
    // The state changes before the signal, so a slot that asks State() sees the new one.
    m_state = state;
    Notify(&DataSet::stateChanged);
}

void DataSet::Fire(const TDataSetNotifyEvent& event)
{
    if (event)
        event(*this);
}

void DataSet::FireAfterScroll()
{
    // Works on a copy, so a handler may subscribe or unsubscribe without invalidating the
    // iteration; such changes count from the next scroll.
    const std::vector<Subscriber> subscribers = m_subscribers;
    for (auto it = subscribers.crbegin(); it != subscribers.crend(); ++it)
        it->Handler(*this);
    Fire(AfterScroll);
}

// ---- cursor

DataSet::Row* DataSet::CurrentRowData() const
{
    ReadPendingRows();
    if (m_cursor < 0 || m_cursor >= RowCount())
        return nullptr;
    return VisibleRow(m_cursor);
}

void DataSet::LocateCells(const Row& row) const
{
    // The address alone identifies the cached row. This holds only as long as ForgetUnpacked is
    // called when a row is unpacked or freed.
    if (m_unpackedRow == &row)
        return;
    PackedRow::Offsets(row.Packed, m_cellOffsets);
    // The previous row's values stay until overwritten: only the flags say what is read.
    m_unpacked.resize(m_cellOffsets.size());
    m_cellRead.assign(m_cellOffsets.size(), false);
    m_unpackedRow = &row;
}

// An empty Packed means the row's values live in Values. Otherwise the cell is decoded at its
// offset once and answered from the cache until another row is read.
QVariant DataSet::CellValue(const Row& row, int field) const
{
    const auto index = static_cast<size_t>(field);
    if (row.Packed.isEmpty())
        return row.Values.at(index);
    LocateCells(row);
    if (!m_cellRead.at(index)) {
        m_unpacked[index] = PackedRow::ValueAtOffset(row.Packed, m_cellOffsets[index]);
        m_cellRead[index] = true;
    }
    return m_unpacked[index];
}

void DataSet::Unpack(Row& row)
{
    if (row.Packed.isEmpty())
        return;
    // Values must be filled before Packed is dropped, since an empty Packed is the mark that sends
    // readers to Values.
    row.Values = PackedRow::Values(row.Packed);
    row.Packed = QByteArray();
    ForgetUnpacked(&row);
}

// Null forgets the cached row whichever it is; otherwise only a match is dropped.
void DataSet::ForgetUnpacked(const Row* row)
{
    // Also when a row goes: a new one may take its address.
    if (!row || m_unpackedRow == row) {
        m_unpackedRow = nullptr;
        m_unpacked.clear();
        m_cellRead.clear();
    }
}

// Moves the cursor alone; flags, signals and events are left to the caller. With 5 rows, 9 becomes
// 4 and -3 becomes 0. The empty case is split off because std::clamp needs its upper bound not
// below its lower.
void DataSet::ScrollTo(int row)
{
    ReadPendingRows();
    m_cursor = m_visible.empty() ? -1 : std::clamp(row, 0, RowCount() - 1);
}

void DataSet::First()
{
    CheckBrowseMode();
    Fire(BeforeScroll);
    // A walk still on its first row needs no second query. Once past it, the earlier rows are
    // gone, so the query runs again and m_visible is rebuilt from the new row.
    if (Walking() && m_walkRow > 1) {
        StartWalk();
        RebuildVisible();
    }
    ScrollTo(0);
    m_bof = true;
    m_eof = m_visible.empty();
    Notify(&DataSet::scrolled);
    FireAfterScroll();
}

void DataSet::Last()
{
    CheckBidirectional();
    CheckBrowseMode();
    Fire(BeforeScroll);
    ScrollTo(RowCount() - 1);
    m_eof = true;
    m_bof = m_visible.empty();
    Notify(&DataSet::scrolled);
    FireAfterScroll();
}

void DataSet::Next()
{
    MoveBy(1);
}

void DataSet::Prior()
{
    MoveBy(-1);
}

int DataSet::MoveBy(int distance)
{
    CheckBrowseMode();
    ReadPendingRows();
    // The flags decide here, not the position: Next on the last row still goes ahead, moves 0 rows
    // and sets m_eof. That is how a loop on Eof gets to handle the last row before it ends.
    if (distance == 0 || (distance > 0 && m_eof) || (distance < 0 && m_bof))
        return 0;
    if (Walking())
        return WalkBy(distance);
    Fire(BeforeScroll);
    const int old = m_cursor;
    int target = m_cursor + distance;
    m_bof = m_eof = false;
    // With 5 rows and the cursor at 3, moving by 4 aims at 7, lands on 4, sets m_eof and returns
    // 1.
    if (target >= RowCount()) {
        target = RowCount() - 1;
        m_eof = true;
    }
    if (target < 0) {
        target = 0;
        m_bof = true;
    }
    ScrollTo(target);
    Notify(&DataSet::scrolled);
    FireAfterScroll();
    return m_cursor - old;
}

bool DataSet::Bof() const
{
    ReadPendingRows();
    return m_bof;
}

bool DataSet::Eof() const
{
    ReadPendingRows();
    return m_eof;
}

int DataSet::RecNo() const
{
    // The position and the flags mean nothing until pending rows are read.
    ReadPendingRows();
    if (m_state == TDataSetState::dsInsert)
        return -1;
    if (Walking())
        return m_visible.empty() ? 0 : m_walkRow;
    return m_cursor + 1;
}

void DataSet::SetRecNo(int recNo)
{
    // Numbers outside the rows are ignored by MoveToRow: 0 becomes row -1 and nothing moves.
    MoveToRow(recNo - 1);
}

int DataSet::RowCount() const
{
    ReadPendingRows();
    return static_cast<int>(m_visible.size());
}

int DataSet::RecordCount() const
{
    // A walk holds one row only, so each call here costs a counting query.
    if (Walking() && Active())
        return CountRows();
    return RowCount() - (m_state == TDataSetState::dsInsert ? 1 : 0);
}

int DataSet::RecordCountUpTo(int limit) const
{
    // At the first row, the rows read ahead answer without a query of their own.
    if (m_walkAhead && m_walkRow == 1 && limit <= RowReadAhead::kCountableAhead)
        return 1 + m_walkAhead->RowsAhead(limit - 1);
    if (Walking() && Active())
        return CountRows(limit);
    return std::min(RecordCount(), limit);
}

bool DataSet::IsEmpty() const
{
    // A walk that has read a row is not empty, also at its end.
    if (Walking())
        return m_visible.empty();
    return RecordCount() == 0;
}

int DataSet::CurrentRow() const
{
    ReadPendingRows();
    return m_cursor;
}

// Field reads see Row while this lives, also when a filter or reader throws.
struct DataSet::JudgingRow
{
    JudgingRow(const DataSet& dataSet, Row* row) : judged(dataSet.m_judged) { judged = row; }
    ~JudgingRow() { judged = nullptr; }
    Row*& judged;
};

QVariant DataSet::RowValue(int row, int field, bool displayText) const
{
    if (row < 0 || row >= RowCount() || field < 0 || field >= FieldCount())
        return {};
    // Reads another row through the ordinary fields without moving the cursor. VisibleRow may
    // first have to fetch that row by its key.
    const JudgingRow judging(*this, VisibleRow(row));
    return displayText ? QVariant(Fields(field).DisplayText()) : Fields(field).Value();
}

QString DataSet::RowString(int row, int field) const
{
    if (row < 0 || row >= RowCount() || field < 0 || field >= FieldCount())
        return {};
    const JudgingRow judging(*this, VisibleRow(row));
    return Fields(field).AsString();
}

QVariant DataSet::RowStoredValue(int row, int field) const
{
    if (row < 0 || row >= RowCount() || field < 0 || field >= FieldCount())
        return {};
    const JudgingRow judging(*this, VisibleRow(row));
    return ActiveValue(field);
}

void DataSet::MoveToRow(int row)
{
    CheckActive();
    if (row < 0 || row >= RowCount() || row == m_cursor)
        return;
    // Remembers the row itself, because settling the edit can shift positions. With an unposted
    // new row at 0, a move to row 3 cancels it and the target is then found at 2.
    Row* target = VisibleRow(row);
    CheckBrowseMode();
    const auto found = std::find(m_visible.cbegin(), m_visible.cend(), target);
    if (found == m_visible.cend())
        return;
    Fire(BeforeScroll);
    ScrollTo(static_cast<int>(found - m_visible.cbegin()));
    m_bof = m_eof = false;
    Notify(&DataSet::scrolled);
    FireAfterScroll();
}

// ---- finding

bool DataSet::Locate(const QString& keyFields, const QVariant& keyValues, TLocateOptions options)
{
    CheckBidirectional();
    CheckBrowseMode();
    std::vector<Field*> fields;
    for (const QString& name : keyFields.split(u';', Qt::SkipEmptyParts))
        fields.push_back(&FieldByName(name.trimmed()));
    const QVariantList values = keyValues.metaType().id() == QMetaType::QVariantList
                                    ? keyValues.toList()
                                    : QVariantList{keyValues};
    if (values.size() != static_cast<qsizetype>(fields.size()))
        throw DataSetError(QStringLiteral("Locate needs one value per key field"));
    // Fires before the search, so listeners get BeforeScroll without an AfterScroll when nothing
    // matches; the cursor and flags then stay as they were.
    Fire(BeforeScroll);
    // An exact search on the key field alone is answered from the keys, without reading rows. The
    // scan below has to fetch unread rows to compare them.
    if (m_byKeys && fields.size() == 1 && fields.front()->Index() == m_keyField && options.IsEmpty()) {
        const int row = VisibleIndexOfKey(Field::Storable(fields.front()->Def(), values.front()));
        if (row < 0)
            return false;
        ScrollTo(row);
        m_bof = m_eof = false;
        Notify(&DataSet::scrolled);
        FireAfterScroll();
        return true;
    }
    // Starts at the first row wherever the cursor stands, and leaves a row at its first field that
    // differs.
    for (int row = 0; row < RowCount(); ++row) {
        const Row* candidate = VisibleRow(row);
        bool matches = true;
        for (size_t i = 0; matches && i < fields.size(); ++i)
            matches = ValueMatches(CellValue(*candidate, fields[i]->Index()), fields[i]->Def(),
                                   values[static_cast<qsizetype>(i)], options);
        if (matches) {
            ScrollTo(row);
            m_bof = m_eof = false;
            Notify(&DataSet::scrolled);
            FireAfterScroll();
            return true;
        }
    }
    return false;
}

QVariant DataSet::Bookmark() const
{
    const Row* row = CurrentRowData();
    return row ? row->Key : QVariant();
}

bool DataSet::BookmarkValid(const QVariant& bookmark) const
{
    CheckBidirectional();
    ReadPendingRows();
    return VisibleIndexOfKey(bookmark) >= 0;
}

void DataSet::GotoBookmark(const QVariant& bookmark)
{
    CheckBidirectional();
    CheckBrowseMode();
    ReadPendingRows();
    // Searched only after the edit is settled, since that can move or remove rows. A missing key
    // throws before any event fires.
    const int found = VisibleIndexOfKey(bookmark);
    if (found < 0)
        throw DataSetError(QStringLiteral("Record not found"));
    Fire(BeforeScroll);
    ScrollTo(found);
    m_bof = m_eof = false;
    Notify(&DataSet::scrolled);
    FireAfterScroll();
}

Field* DataSet::FindField(const QString& name) const
{
    // Callers ask for the same fields row after row, each in its one spelling.
    if (const auto known = m_fieldsByName.constFind(name); known != m_fieldsByName.cend())
        return known.value();
    // The first field whose name matches wins. A miss is not cached, so an unknown name scans the
    // fields on every call.
    for (const auto& field : m_fields)
        if (SameName(field->FieldName(), name)) {
            m_fieldsByName.insert(name, field.get());
            return field.get();
        }
    return nullptr;
}

Field& DataSet::FieldByName(const QString& name) const
{
    if (Field* field = FindField(name))
        return *field;
    throw DataSetError(QStringLiteral("Field '%1' not found").arg(name));
}

// ---- filter and controls

void DataSet::SetFiltered(bool filtered)
{
    if (m_filtered == filtered)
        return;
    m_filtered = filtered;
    if (Active())
        ApplyFilter();
}

void DataSet::SetRowFilter(RowFilter filter)
{
    m_rowFilter = std::move(filter);
    if (Active() && m_filtered)
        ApplyFilter();
}

void DataSet::ApplyFilter()
{
    CheckBidirectional();
    CheckBrowseMode();
    RebuildVisible();
    // The old position may lie beyond the new rows, so the cursor is reset before dataSetChanged
    // lets listeners read.
    m_cursor = m_visible.empty() ? -1 : 0;
    Notify(&DataSet::dataSetChanged);
    First();
}

void DataSet::RebuildVisible()
{
    m_visible.clear();
    // A filter judges every row.
    for (int first = 0; m_byKeys && m_filtered && first < static_cast<int>(m_rows.size()); first += KeyBatch)
        ReadBatch(first, std::min(first + KeyBatch, static_cast<int>(m_rows.size())));
    if (!m_filtered)
        m_visible.reserve(m_rows.size());
    // Unfiltered rows known only by key go in as null, which keeps m_visible in step with m_rows;
    // VisibleRow fetches them later.
    for (const auto& row : m_rows)
        if (!m_filtered || Accepts(row.get()))
            m_visible.push_back(row.get());
}

bool DataSet::Accepts(Row* row)
{
    const JudgingRow judging(*this, row);
    // The row filter is asked first, and OnFilterRecord only about rows it accepted. The handler
    // starts from true, so leaving accept alone keeps the row.
    bool accept = !m_rowFilter || m_rowFilter(*this);
    if (accept && OnFilterRecord)
        OnFilterRecord(*this, accept);
    return accept;
}

void DataSet::DisableControls()
{
    ++m_disableCount;
}

void DataSet::EnableControls()
{
    // Calls nest: after two disables the first enable stays silent and the second sends the
    // signal. A surplus call at zero does nothing.
    if (m_disableCount > 0 && --m_disableCount == 0)
        emit dataSetChanged();
}

int DataSet::SubscribeAfterScroll(TDataSetNotifyEvent handler)
{
    m_subscribers.push_back({m_nextSubscriberId, std::move(handler)});
    // Ids count up from 1 and are not reused, so removing with an old id cannot hit a newer
    // subscriber.
    return m_nextSubscriberId++;
}

void DataSet::UnsubscribeAfterScroll(int id)
{
    std::erase_if(m_subscribers, [id](const Subscriber& subscriber) { return subscriber.Id == id; });
}
