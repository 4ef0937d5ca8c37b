/*
 * Opens, reads, sorts, refreshes and closes the rows of a dataset. A query is read in one of three
 * ways: whole into an arena, as a list of keys whose rows are loaded in batches when looked at, or
 * one row at a time in a forward walk; the reading may also be put off until the rows are first
 * needed. PrepareQuery comes first in each, as it settles the update table, the key and the fields
 * the rest relies on. m_rows owns the rows and m_visible points into them, so whatever replaces
 * the rows must rebuild or clear m_visible. When reading by keys, m_keys runs parallel to m_rows.
 */
#include "platform/db/DataSet.h"

#include "platform/db/Command.h"
#include "platform/db/Connection.h"
#include "platform/db/DataSet_p.h"
#include "platform/db/DbError.h"
#include "platform/db/PackedRow.h"
#include "platform/db/RowReadAhead.h"
#include "platform/rtl/LargePages.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>

namespace {

const QString HiddenRowidColumn = QStringLiteral("velmo_rowid");
const QString Unidirectional = QStringLiteral("Operation not allowed on a unidirectional dataset");

using RawValue = PackedRow::RawValue;

/// A row's place in a local order, and where the row is.
struct OrderEntry
{
    RawValue Value;
    // Empty until DecodeTexts fills it; it points into the list returned there, which must outlive
    // the sort.
    QStringView Text;
    qint64 Key;
    // Position in the unsorted list, from which SortLocally fetches the row afterwards.
    size_t Row;
};

/// Decodes each entry's text once, as QString::fromUtf8 reads it, rather than at each of a
/// sort's n·log n comparisons; the entries' texts live in the returned room.
LargePageList<QChar> DecodeTexts(LargePageList<OrderEntry>& entries)
{
    // Stateless, so that a broken sequence at the end of one text does not run into the next.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // The room is summed before anything is decoded, because the entries point into the buffer and
    // it must not move by growing. requiredSpace is an upper bound, so some room at the end may
    // stay unused.
    qsizetype room = 0;
    for (const OrderEntry& entry : entries)
        if (entry.Value.Type == RawValue::Kind::Text)
            room += decoder.requiredSpace(entry.Value.Bytes.size());
    LargePageList<QChar> texts;
    texts.reserve(size_t(room));
    texts.resize(size_t(room));
    QChar* free = texts.data();
    for (OrderEntry& entry : entries) {
        if (entry.Value.Type != RawValue::Kind::Text)
            continue;
        QChar* end = decoder.appendToBuffer(free, entry.Value.Bytes);
        entry.Text = QStringView(free, end - free);
        free = end;
    }
    return texts;
}

/// The database's order of kinds: nulls, numbers, texts, blobs.
int KindRank(RawValue::Kind kind)
{
    switch (kind) {
    case RawValue::Kind::Null: return 0;
    // Integers and floats share a rank, so that 2 and 2.5 are ordered by value and not by kind.
    case RawValue::Kind::Integer:
    case RawValue::Kind::Float: return 1;
    case RawValue::Kind::Text: return 2;
    case RawValue::Kind::Blob: return 3;
    }
    return 0;
}

template <class T>
int Compare(T a, T b)
{
    // Gives -1, 0 or 1: for 3 and 5 it is 0 - 1. Subtracting the values themselves could overflow
    // with 64-bit integers.
    return (a > b) - (a < b);
}

int CompareNumbers(const RawValue& a, const RawValue& b)
{
    // Two integers are compared as such, since a double is exact only up to 2^53: 9007199254740992
    // and 9007199254740993 would come out equal.
    if (a.Type == RawValue::Kind::Integer && b.Type == RawValue::Kind::Integer)
        return Compare(a.IntegerValue, b.IntegerValue);
    const auto number = [](const RawValue& value) {
        return value.Type == RawValue::Kind::Integer ? double(value.IntegerValue) : value.FloatValue;
    };
    return Compare(number(a), number(b));
}

int CompareBytes(QByteArrayView a, QByteArrayView b)
{
    const qsizetype common = std::min(a.size(), b.size());
    // memcmp is left out when one side is empty, as its data pointer may be null. With an equal
    // beginning the shorter value comes first, "ab" before "abc".
    const int compared = common > 0 ? std::memcmp(a.data(), b.data(), size_t(common)) : 0;
    return compared != 0 ? compared : Compare(a.size(), b.size());
}

int CompareAsDatabase(const OrderEntry& a, const OrderEntry& b, DataSet::TextOrder order)
{
    // Different ranks settle the order here, so below this line both values are numbers, both
    // texts, both blobs or both null.
    if (const int kinds = KindRank(a.Value.Type) - KindRank(b.Value.Type))
        return kinds;
    switch (a.Value.Type) {
    case RawValue::Kind::Integer:
    case RawValue::Kind::Float: return CompareNumbers(a.Value, b.Value);
    case RawValue::Kind::Text: return order(a.Text, b.Text);
    case RawValue::Kind::Blob: return CompareBytes(a.Value.Bytes, b.Value.Bytes);
    case RawValue::Kind::Null: break;
    }
    return 0;
}

}

using DataSetParts::KeyBatch;
using DataSetParts::Quoted;
using DataSetParts::SameName;
using DataSetParts::SameStored;

// ---- opening and reading

void DataSet::Open()
{
    if (Active())
        return;
    // No query can define the fields of an in-memory dataset, so they must exist before it opens.
    if (InMemory() && m_fields.empty())
        throw DataSetError(QStringLiteral("Missing data provider or data packet"));
    if (Walking()) {
        StartWalk();
    } else if (!InMemory() && m_readOnDemand) {
        // Prepared for its fields only: a statement never stepped holds no lock.
        PrepareQuery();
        ForgetUnpacked(nullptr);
        ReleaseRows();
        m_rowsPending = true;
    } else if (!InMemory()) {
        ReadRows();
    }
    RebuildVisible();
    m_cursor = m_visible.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_visible.empty();
    SetState(TDataSetState::dsBrowse);
    Notify(&DataSet::dataSetChanged);
    Fire(AfterOpen);
    // While rows are pending IsEmpty is not asked and no scroll event fires, as no row has been
    // read to scroll to.
    if (!m_rowsPending && !IsEmpty())
        FireAfterScroll();
}

// Does the reading that Open put off and leaves the cursor, m_bof and m_eof as an immediate read
// would have. It is const because a mere look at the data may trigger it. ReadRows drops the
// pending flag once the query is prepared, so a statement that fails to prepare leaves the rows
// pending.
void DataSet::ReadPendingRows() const
{
    if (!m_rowsPending)
        return;
    auto& self = const_cast<DataSet&>(*this);
    self.ReadRows();
    self.RebuildVisible();
    self.m_cursor = m_visible.empty() ? -1 : 0;
    self.m_bof = true;
    self.m_eof = m_visible.empty();
}

void DataSet::ReadRows()
{
    std::unique_ptr<Command> query = PrepareQuery();
    // The hidden rowid, when present, is column 0 of the query and is not packed with the fields.
    const int offset = m_hasRowid ? 1 : 0;
    const int keyColumn = KeyQueryColumn();
    ForgetUnpacked(nullptr);
    m_rowsPending = false;
    // The batch statement names the fields and the update table, which PrepareQuery may just have
    // changed.
    m_batchRead.reset();
    if (m_readByKeys && ReadKeys())
        return;
    m_byKeys = false;
    m_keys.clear();
    // Declared before the rows, so that if a step throws, the rows are destroyed while their
    // memory still exists.
    RowArena arena;
    LargePageList<RowPtr> rows;
    QByteArray packed;
    qint64 serial = 1;
    while (query->Step()) {
        // Emptied with resize(0), which keeps the buffer's capacity for the next row.
        packed.resize(0);
        query->PackColumns(packed, offset);
        const char* kept = arena.Copy(packed.constData(), size_t(packed.size()));
        // Without a key column the rows are numbered 1, 2, 3 in the order read.
        QVariant key = keyColumn >= 0 ? query->ColumnValue(keyColumn) : QVariant(serial++);
        // fromRawData does not copy: the packed values stay in the arena, which must live as long
        // as the row. The final true marks the row as arena-made for ReleaseRow.
        rows.emplace_back(new (arena.Allocate(sizeof(Row), alignof(Row)))
                              Row{QByteArray::fromRawData(kept, packed.size()), {}, std::move(key), true});
    }
    if (!m_localOrderField.isEmpty())
        SortLocally(rows);
    // The rows go first: the assignment destroys the old ones, which lie in the old arena, and
    // only then may that arena be replaced.
    m_rows = std::move(rows);
    m_arena = std::move(arena);
}

// Reads just the keys and leaves an empty pointer in m_rows for each, which VisibleRow fills
// later. Returns false, with nothing changed, when the rows could not be found again by key;
// ReadRows then reads them whole.
bool DataSet::ReadKeys()
{
    // Rows are read again from the update table by key, so every column must come from it.
    const bool fromTable = std::all_of(m_fields.cbegin(), m_fields.cend(),
                                       [](const auto& field) { return !field->OriginColumn().isEmpty(); });
    if (m_keyField < 0 || m_hasRowid || !fromTable)
        return false;
    // The command becomes a subquery, so its conditions still decide which keys come back, and its
    // parameters must be bound here too.
    Command query(*m_connection, QStringLiteral("SELECT %1 FROM (%2)").arg(Quoted(Fields(m_keyField).FieldName()), m_commandText));
    for (auto it = m_parameters.cbegin(); it != m_parameters.cend(); ++it)
        query.Bind(it.key(), it.value());
    LargePageList<qint64> keys;
    keys.reserve(KeySpan());
    while (query.Step())
        keys.push_back(query.ColumnInteger(0));
    // ReleaseRows also clears m_keys and m_byKeys, so both are set after it.
    ReleaseRows();
    m_rows.reserve(keys.size());
    m_rows.resize(keys.size());
    m_keys = std::move(keys);
    m_byKeys = true;
    return true;
}

size_t DataSet::KeySpan() const
{
    // Room beyond it is only reserved, never touched; a sparse table grows its room instead.
    // Each end in a query of its own: SQLite seeks a lone min() or max() but scans the
    // whole table for both in one.
    constexpr qint64 LargestSpan = qint64(1) << 22;
    const QString key = Quoted(Fields(m_keyField).OriginColumn());
    const QString table = Quoted(m_updateTable);
    Command span(*m_connection, QStringLiteral("SELECT (SELECT max(%1) FROM %2) - (SELECT min(%1) FROM %2) + 1").arg(key, table));
    // Keys from 5 to 104 give 100. An empty table gives null, which converts to 0, and keys 1 and
    // 10000000 are cut to 4194304.
    return size_t(std::clamp(span.QuerySingleValue().toLongLong(), qint64(0), LargestSpan));
}

// Returns the row at the index, loading its whole batch if it is still unread. Batches start at
// multiples of KeyBatch: were that 100, index 250 would load rows 200 to 299. Unread rows must
// stand at the same position in m_visible and m_rows, as the loop copies them across by position.
DataSet::Row* DataSet::VisibleRow(int index) const
{
    const auto at = static_cast<size_t>(index);
    if (!m_visible[at]) {
        auto& self = const_cast<DataSet&>(*this);
        const int first = index - index % KeyBatch;
        const int end = std::min(first + KeyBatch, static_cast<int>(m_rows.size()));
        self.ReadBatch(first, end);
        for (int row = first; row < end; ++row)
            self.m_visible[static_cast<size_t>(row)] = m_rows[static_cast<size_t>(row)].get();
    }
    return m_visible[at];
}

void DataSet::ReadBatch(int first, int end)
{
    if (!m_batchRead) {
        // Straight from the table by its key: the query's own conditions could lead the
        // database to walk an index of them instead.
        QStringList columns;
        for (const auto& field : m_fields)
            columns << Quoted(field->OriginColumn());
        QStringList keys;
        for (int i = 0; i < KeyBatch; ++i)
            keys << QStringLiteral(":velmo_key%1").arg(i);
        m_batchRead = std::make_unique<Command>(*m_connection, QStringLiteral("SELECT %1 FROM %2 WHERE %3 IN (%4)")
                                                                   .arg(columns.join(u", "), Quoted(m_updateTable),
                                                                        Quoted(Fields(m_keyField).OriginColumn()),
                                                                        keys.join(u", ")));
    }
    // Maps each missing key to its position, because the database may return the rows of an IN
    // list in any order. Rows already loaded, possibly edited, are not read again.
    QHash<qint64, size_t> unread;
    for (int row = first; row < end; ++row) {
        const auto at = static_cast<size_t>(row);
        if (!m_rows[at])
            unread.insert(m_keys[at], at);
    }
    int slot = 0;
    for (auto it = unread.cbegin(); it != unread.cend(); ++it)
        m_batchRead->Bind(QStringLiteral("velmo_key%1").arg(slot++), it.key());
    // Every placeholder is bound anew, or a short batch would ask again for keys of the one
    // before. Null matches no key.
    for (; slot < KeyBatch; ++slot)
        m_batchRead->Bind(QStringLiteral("velmo_key%1").arg(slot), QVariant());
    QByteArray packed;
    const auto keep = [this](const QByteArray& values, qint64 key) {
        const char* kept = m_arena.Copy(values.constData(), size_t(values.size()));
        return RowPtr(new (m_arena.Allocate(sizeof(Row), alignof(Row)))
                          Row{QByteArray::fromRawData(kept, values.size()), {}, QVariant(key), true});
    };
    while (m_batchRead->Step()) {
        // The statement selects the fields in their own order, so the key's field index is its
        // column number too.
        const qint64 key = m_batchRead->ColumnValue(m_keyField).toLongLong();
        const auto found = unread.constFind(key);
        if (found == unread.cend() || m_rows[found.value()])
            continue;
        packed.resize(0);
        m_batchRead->PackColumns(packed, 0);
        m_rows[found.value()] = keep(packed, key);
    }
    // A row gone since its key was read (another user deleted or executed it) shows empty;
    // writing to it fails as for any row deleted meanwhile.
    packed.resize(0);
    for (int field = 0; field < FieldCount(); ++field)
        PackedRow::AppendNull(packed);
    for (auto it = unread.cbegin(); it != unread.cend(); ++it)
        if (!m_rows[it.value()])
            m_rows[it.value()] = keep(packed, it.key());
}

// Searches without loading anything: a loaded row is compared by its own key, an unread one by its
// entry in m_keys. Unread rows have integer keys, so a key of another type can match only loaded
// rows. Returns -1 for a null or unknown key.
int DataSet::VisibleIndexOfKey(const QVariant& key) const
{
    if (key.isNull())
        return -1;
    const bool integer = key.metaType().id() == QMetaType::LongLong;
    const qint64 wanted = integer ? key.toLongLong() : 0;
    for (size_t at = 0; at < m_visible.size(); ++at) {
        const Row* row = m_visible[at];
        if (row ? SameStored(row->Key, key) : integer && m_keys[at] == wanted)
            return static_cast<int>(at);
    }
    return -1;
}

void DataSet::InsertRowAt(LargePageList<RowPtr>::iterator position, RowPtr row)
{
    // The 0 only keeps the lists equally long; the row is present, so its own key is used instead.
    // The offset is taken before the insertion into m_rows, which makes the iterator invalid.
    if (m_byKeys)
        m_keys.insert(m_keys.begin() + (position - m_rows.begin()), 0);
    m_rows.insert(position, std::move(row));
}

// Does nothing for a row not found. m_visible is left as it is and would keep a pointer to the
// destroyed row, so the caller has to rebuild or clear it.
void DataSet::EraseRow(const Row* row)
{
    const auto found = std::find_if(m_rows.begin(), m_rows.end(), [row](const auto& r) { return r.get() == row; });
    if (found == m_rows.end())
        return;
    if (m_byKeys)
        m_keys.erase(m_keys.begin() + (found - m_rows.begin()));
    m_rows.erase(found);
}

// Sorts light entries rather than the rows, then moves the row pointers into the new order. Values
// 30, 10, 20 give entries with Row 1, 2, 0, and the rows are taken in that sequence.
void DataSet::SortLocally(LargePageList<RowPtr>& rows) const
{
    const int field = FieldByName(m_localOrderField).Index();
    LargePageList<OrderEntry> entries;
    entries.reserve(rows.size());
    for (size_t at = 0; at < rows.size(); ++at)
        entries.push_back({PackedRow::RawValueAt(rows[at]->Packed, field), {}, rows[at]->Key.toLongLong(), at});
    // Looks unused below, but the entries' texts point into it, so it must live until the sort is
    // done.
    const LargePageList<QChar> texts = DecodeTexts(entries);
    // A merge sort: the fewest comparisons, each costs a collation.
    const TextOrder order = m_localTextOrder;
    std::stable_sort(entries.begin(), entries.end(), [order](const OrderEntry& a, const OrderEntry& b) {
        const int compared = CompareAsDatabase(a, b, order);
        // Equal values go by key; where the keys are equal too, the stable sort keeps the order
        // read.
        return compared != 0 ? compared < 0 : a.Key < b.Key;
    });
    LargePageList<RowPtr> sorted;
    sorted.reserve(rows.size());
    for (const OrderEntry& entry : entries)
        sorted.push_back(std::move(rows[entry.Row]));
    rows = std::move(sorted);
}

// The rows are cleared before the arena, since their destructors run on memory inside it. Pointers
// in m_visible are dead afterwards.
void DataSet::ReleaseRows()
{
    m_rows.clear();
    m_keys.clear();
    m_byKeys = false;
    m_arena.Clear();
}

// A row in the arena gets only its destructor, which frees what its members own; the memory itself
// goes with the arena. Rows from NewRow are deleted singly.
void DataSet::ReleaseRow::operator()(Row* row) const
{
    if (row->InArena)
        row->~Row();
    else
        delete row;
}

DataSet::RowPtr DataSet::NewRow()
{
    return RowPtr(new Row);
}

// Gives a column of the query, not a field index; the two agree whenever no hidden rowid stands in
// front. Without a known key a field named ID serves, and -1 makes the readers number the rows.
int DataSet::KeyQueryColumn() const
{
    if (m_hasRowid)
        return 0;
    if (m_keyField >= 0)
        return m_keyField;
    const Field* id = FindField(QStringLiteral("ID"));
    return id ? id->Index() : -1;
}

void DataSet::StartWalk()
{
    if (m_filtered)
        throw DataSetError(Unidirectional);
    m_walk = PrepareQuery();
    m_walkKeyColumn = KeyQueryColumn();
    // With uncommitted changes the walk stays on this connection's own statement, which sees them.
    if (m_readAhead && !m_connection->ChangesUncommitted()) {
        m_walkAhead = std::make_unique<RowReadAhead>(*m_connection, m_walk->Sql(), m_parameters,
                                                     m_hasRowid ? 1 : 0, m_walkKeyColumn);
        // Released only now, as the reader ahead takes its SQL, including any hidden rowid, from
        // this statement.
        m_walk.reset();
    }
    m_walkRow = 0;
    ForgetUnpacked(nullptr);
    m_rowsPending = false;
    m_visible.clear();
    ReleaseRows();
    // A walk holds a single row object, refilled at each step; with no result at all the list
    // becomes empty again.
    m_rows.push_back(NewRow());
    if (!StepWalk())
        m_rows.clear();
}

bool DataSet::StepWalk()
{
    // The same row with new values: the values read of the row before stay until overwritten.
    Row& row = *m_rows.front();
    if (!ReadWalkRow(row)) {
        // Finished: the statement lets go of its lock.
        m_walk.reset();
        m_walkAhead.reset();
        return false;
    }
    // The row's address never changes during a walk, so values unpacked from the previous row
    // would otherwise pass for this one's.
    m_unpackedRow = nullptr;
    ++m_walkRow;
    if (m_walkKeyColumn < 0)
        row.Key = QVariant(qint64(m_walkRow));
    return true;
}

bool DataSet::ReadWalkRow(Row& row)
{
    if (m_walkAhead)
        return m_walkAhead->Next(row.Packed, row.Key);
    // Also false once the walk has ended and let go of its statement.
    if (!m_walk || !m_walk->Step())
        return false;
    row.Packed.resize(0);
    m_walk->PackColumns(row.Packed, m_hasRowid ? 1 : 0);
    if (m_walkKeyColumn >= 0)
        row.Key = m_walk->ColumnValue(m_walkKeyColumn);
    return true;
}

int DataSet::WalkBy(int distance)
{
    if (distance < 0)
        throw DataSetError(Unidirectional);
    Fire(BeforeScroll);
    int moved = 0;
    while (moved < distance && StepWalk())
        ++moved;
    m_bof = false;
    // The end is noticed only by a step that fails. With 3 rows left, a distance of 3 lands on the
    // last row with m_eof false, while 5 returns 3 and sets it.
    m_eof = moved < distance;
    Notify(&DataSet::scrolled);
    FireAfterScroll();
    return moved;
}

// A negative limit counts everything. With a limit the database stops early: 10 over a million
// rows gives 10 after reading only ten.
int DataSet::CountRows(int limit) const
{
    const QString rows = limit < 0 ? m_commandText
                                   : QStringLiteral("SELECT 1 FROM (%1) LIMIT %2").arg(m_commandText).arg(limit);
    Command count(*m_connection, QStringLiteral("SELECT COUNT(*) FROM (%1)").arg(rows));
    for (auto it = m_parameters.cbegin(); it != m_parameters.cend(); ++it)
        count.Bind(it.key(), it.value());
    return count.QuerySingleValue().toInt();
}

void DataSet::CheckBidirectional() const
{
    if (Walking())
        throw DataSetError(Unidirectional);
}

std::unique_ptr<Command> DataSet::PrepareQuery()
{
    if (m_commandText.isEmpty())
        throw DataSetError(QStringLiteral("CommandText does not return a result set"));
    auto query = std::make_unique<Command>(*m_connection, m_commandText);
    // Must precede DefineFields, which takes the table, the key field and the rowid offset from
    // it.
    FindUpdateKey(*query);
    if (!m_updateTable.isEmpty() && m_keyField < 0) {
        if (auto withRowid = PrepareWithRowid()) {
            query = std::move(withRowid);
            m_hasRowid = true;
        } else {
            // Without a key or rowid no row could be found for writing, so the table is dropped
            // and DefineFields makes the fields read-only.
            m_updateTable.clear();
        }
    }
    DefineFields(*query);
    // Bound last, as the statement may have been exchanged for the one with the rowid.
    for (auto it = m_parameters.cbegin(); it != m_parameters.cend(); ++it)
        query->Bind(it.key(), it.value());
    return query;
}

void DataSet::FindUpdateKey(Command& query)
{
    m_updateTable = m_explicitUpdateTable;
    m_keyField = -1;
    m_hasRowid = false;
    // Without an explicit table the first column that comes from a table decides; in a join the
    // other tables' columns are then read-only.
    for (int column = 0; m_updateTable.isEmpty() && column < query.ColumnCount(); ++column)
        m_updateTable = query.OriginTable(column);
    if (m_updateTable.isEmpty())
        return;
    const QList<ColumnInfo> columns = Command::Columns(*m_connection, m_updateTable);
    const auto primaryKeys = std::count_if(columns.cbegin(), columns.cend(),
                                           [](const ColumnInfo& info) { return info.PrimaryKey; });
    // In SQLite a sole primary key declared exactly INTEGER is the rowid itself; INT or a
    // composite key is not. Those leave m_keyField at -1, which sends PrepareQuery to the rowid.
    const auto alias = std::find_if(columns.cbegin(), columns.cend(), [](const ColumnInfo& info) {
        return info.PrimaryKey && SameName(info.DeclaredType, QStringLiteral("INTEGER"));
    });
    if (primaryKeys != 1 || alias == columns.cend())
        return;
    // The key helps only if the query returns it, so its absence also leaves -1.
    for (int column = 0; column < query.ColumnCount(); ++column) {
        if (SameName(query.OriginTable(column), m_updateTable)
            && SameName(query.OriginColumn(column), alias->Name)) {
            m_keyField = column;
            return;
        }
    }
}

// Puts the rowid in front of the selected columns: SELECT Name FROM People becomes SELECT
// People.rowid AS velmo_rowid, Name FROM People, with the table name quoted. DISTINCT is refused
// because the rowid would make each row different. Returns null if the command does not begin with
// a plain SELECT.
std::unique_ptr<Command> DataSet::PrepareWithRowid()
{
    // A table without a key of its own is written back by rowid, which the query must carry.
    static const QRegularExpression select(QStringLiteral("^\\s*SELECT\\s+(?!DISTINCT\\b|ALL\\b)"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = select.match(m_commandText);
    if (!match.hasMatch())
        return nullptr;
    QString sql = m_commandText;
    sql.replace(match.capturedStart(), match.capturedLength(),
                QStringLiteral("SELECT %1.rowid AS %2, ").arg(Quoted(m_updateTable), HiddenRowidColumn));
    // Preparing fails where the table has no rowid or the query knows it only by an alias; the
    // caller then does without.
    try {
        return std::make_unique<Command>(*m_connection, sql);
    } catch (const DbError&) {
        return nullptr;
    }
}

void DataSet::DefineFields(Command& query)
{
    const int offset = m_hasRowid ? 1 : 0;
    const int count = query.ColumnCount() - offset;
    std::vector<std::unique_ptr<Field>> fields;
    for (int index = 0; index < count; ++index) {
        const int column = index + offset;
        const QString declared = query.DeclaredType(column);
        FieldDef def{query.ColumnName(column), Field::KindOfDeclaredType(declared),
                     Command::DeclaredSize(declared)};
        const bool fromUpdateTable = !m_updateTable.isEmpty()
                                     && SameName(query.OriginTable(column), m_updateTable);
        const QString origin = fromUpdateTable ? query.OriginColumn(column) : QString();
        // Computed columns, columns of other tables and the key itself cannot be edited.
        const bool readOnly = !fromUpdateTable || index == m_keyField;
        fields.push_back(std::make_unique<Field>(*this, index, def, origin, readOnly));
    }
    const bool sameColumns = std::equal(fields.cbegin(), fields.cend(), m_fields.cbegin(), m_fields.cend(),
        [](const auto& a, const auto& b) { return a->FieldName() == b->FieldName(); });
    // Fields a caller holds stay valid as long as the query gives the same columns.
    if (!sameColumns) {
        // The name lookup belongs to the replaced fields, so it is emptied with them.
        m_fields = std::move(fields);
        m_fieldsByName.clear();
    }
}

void DataSet::Close()
{
    if (!Active())
        return;
    Fire(BeforeClose);
    // An unfinished insert or edit is undone first, while the current row can still be reached.
    // This matters for an in-memory dataset, whose rows outlive the closing.
    if (m_state == TDataSetState::dsInsert)
        EraseRow(CurrentRowData());
    else if (m_state == TDataSetState::dsEdit)
        CurrentRowData()->Values = m_original;
    if (!InMemory()) {
        ForgetUnpacked(nullptr);
        ReleaseRows();
        m_walk.reset();
        m_walkAhead.reset();
        m_batchRead.reset();
        m_commandCache.clear();
        m_insertCache.clear();
        m_readBack.reset();
    }
    m_visible.clear();
    m_rowsPending = false;
    m_cursor = -1;
    m_bof = m_eof = true;
    m_modified = false;
    SetState(TDataSetState::dsInactive);
    // Sent after the state has changed, so that a listener such as the table model already finds
    // the dataset inactive and empty.
    Notify(&DataSet::dataSetChanged);
    Fire(AfterClose);
}

void DataSet::SetActive(bool active)
{
    if (active)
        Open();
    else
        Close();
}

// Runs the query again and goes to the first row, unlike Refresh, which returns to the row it was
// on.
void DataSet::Requery()
{
    CheckBrowseMode();
    // Rows not read yet will be read fresh when first looked at.
    if (m_rowsPending) {
        Notify(&DataSet::dataSetChanged);
        return;
    }
    if (Walking())
        StartWalk();
    else if (!InMemory())
        ReadRows();
    RebuildVisible();
    m_cursor = m_visible.empty() ? -1 : 0;
    Notify(&DataSet::dataSetChanged);
    First();
}

// Empties the dataset but leaves it open with its fields. Cancel comes first, while the edited row
// still exists, and m_visible is cleared before the rows it points to.
void DataSet::DropRows()
{
    CheckActive();
    Cancel();
    ForgetUnpacked(nullptr);
    m_rowsPending = false;
    m_visible.clear();
    ReleaseRows();
    m_walk.reset();
    m_walkAhead.reset();
    m_cursor = -1;
    m_bof = m_eof = true;
    Notify(&DataSet::dataSetChanged);
}

void DataSet::Refresh()
{
    CheckBidirectional();
    CheckBrowseMode();
    // Taken before the rows are replaced. If the row with this key moved from 10 to 8, the cursor
    // follows it to 8; if it is gone, the old position is used.
    const QVariant key = Bookmark();
    const int oldCursor = m_cursor;
    if (!InMemory())
        ReadRows();
    RebuildVisible();
    const int found = VisibleIndexOfKey(key);
    ScrollTo(found >= 0 ? found : oldCursor);
    m_bof = m_eof = m_visible.empty();
    Notify(&DataSet::dataSetChanged);
    Notify(&DataSet::scrolled);
    Fire(AfterRefresh);
}
