#include "platform/db/DataSet.h"

#include "platform/db/Command.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/PackedRow.h"
#include "platform/rtl/LargePages.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>

namespace {

const QString HiddenRowidColumn = QStringLiteral("velmo_rowid");
/// Rows read together when a row read by keys is first looked at: a view's page, or a walk's
/// next stretch, costs one statement.
constexpr int KeyBatch = 64;
const QString Unidirectional = QStringLiteral("Operation not allowed on a unidirectional dataset");

QString Quoted(QString name)
{
    return u'"' + name.replace(u'"', QStringLiteral("\"\"")) + u'"';
}

bool SameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool SameStored(const QVariant& a, const QVariant& b)
{
    return a.isNull() == b.isNull() && a.metaType() == b.metaType() && a == b;
}

bool IsNumber(const QVariant& value)
{
    const int type = value.metaType().id();
    return type == QMetaType::LongLong || type == QMetaType::Double;
}

bool ValueMatches(const QVariant& stored, const FieldDef& def, const QVariant& wanted,
                  TLocateOptions options)
{
    if (wanted.isNull() || stored.isNull())
        return wanted.isNull() && stored.isNull();
    const QVariant target = Field::Storable(def, wanted);
    if (IsNumber(stored) && IsNumber(target)) {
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

using RawValue = PackedRow::RawValue;

/// A row's place in a local order, and where the row is.
struct OrderEntry
{
    RawValue Value;
    QStringView Text;
    qint64 Key;
    size_t Row;
};

/// Decodes each entry's text once, as QString::fromUtf8 reads it, rather than at each of a
/// sort's n·log n comparisons; the entries' texts live in the returned room.
std::vector<QChar> DecodeTexts(std::vector<OrderEntry>& entries)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    qsizetype room = 0;
    for (const OrderEntry& entry : entries)
        if (entry.Value.Type == RawValue::Kind::Text)
            room += decoder.requiredSpace(entry.Value.Bytes.size());
    std::vector<QChar> texts;
    texts.reserve(size_t(room));
    AdviseLargePages(texts.data(), texts.capacity() * sizeof(QChar));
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
    return (a > b) - (a < b);
}

int CompareNumbers(const RawValue& a, const RawValue& b)
{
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
    const int compared = common > 0 ? std::memcmp(a.data(), b.data(), size_t(common)) : 0;
    return compared != 0 ? compared : Compare(a.size(), b.size());
}

int CompareAsDatabase(const OrderEntry& a, const OrderEntry& b, DataSet::TextOrder order)
{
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

DataSet::DataSet(Connection& connection, QObject* parent) : QObject(parent), m_connection(&connection)
{
}

DataSet::DataSet(QObject* parent) : QObject(parent)
{
}

DataSet::~DataSet() = default;

void DataSet::SetCommandText(const QString& sql)
{
    Close();
    m_commandText = sql;
}

void DataSet::SetParameter(const QString& name, const QVariant& value)
{
    m_parameters.insert(name.startsWith(u':') ? name.mid(1) : name, value);
}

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
    for (const FieldDef& def : m_memoryDefs)
        m_fields.push_back(std::make_unique<Field>(*this, FieldCount(), def, QString(), false));
    Open();
}

// ---- opening and reading

void DataSet::Open()
{
    if (Active())
        return;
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
    if (!m_rowsPending && !IsEmpty())
        FireAfterScroll();
}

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
    const int offset = m_hasRowid ? 1 : 0;
    const int keyColumn = KeyQueryColumn();
    ForgetUnpacked(nullptr);
    m_rowsPending = false;
    m_batchRead.reset();
    if (m_readByKeys && ReadKeys())
        return;
    m_byKeys = false;
    m_keys.clear();
    RowArena arena;
    std::vector<RowPtr> rows;
    QByteArray packed;
    qint64 serial = 1;
    while (query->Step()) {
        packed.resize(0);
        query->PackColumns(packed, offset);
        const char* kept = arena.Copy(packed.constData(), size_t(packed.size()));
        QVariant key = keyColumn >= 0 ? query->ColumnValue(keyColumn) : QVariant(serial++);
        rows.emplace_back(new (arena.Allocate(sizeof(Row), alignof(Row)))
                              Row{QByteArray::fromRawData(kept, packed.size()), {}, std::move(key), true});
    }
    if (!m_localOrderField.isEmpty())
        SortLocally(rows);
    m_rows = std::move(rows);
    m_arena = std::move(arena);
}

bool DataSet::ReadKeys()
{
    // Rows are read again from the update table by key, so every column must come from it.
    const bool fromTable = std::all_of(m_fields.cbegin(), m_fields.cend(),
                                       [](const auto& field) { return !field->OriginColumn().isEmpty(); });
    if (m_keyField < 0 || m_hasRowid || !fromTable)
        return false;
    Command query(*m_connection, QStringLiteral("SELECT %1 FROM (%2)").arg(Quoted(Fields(m_keyField).FieldName()), m_commandText));
    for (auto it = m_parameters.cbegin(); it != m_parameters.cend(); ++it)
        query.Bind(it.key(), it.value());
    std::vector<qint64> keys;
    while (query.Step())
        keys.push_back(query.ColumnValue(0).toLongLong());
    ReleaseRows();
    m_rows.resize(keys.size());
    m_keys = std::move(keys);
    m_byKeys = true;
    return true;
}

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
    QHash<qint64, size_t> unread;
    for (int row = first; row < end; ++row) {
        const auto at = static_cast<size_t>(row);
        if (!m_rows[at])
            unread.insert(m_keys[at], at);
    }
    int slot = 0;
    for (auto it = unread.cbegin(); it != unread.cend(); ++it)
        m_batchRead->Bind(QStringLiteral("velmo_key%1").arg(slot++), it.key());
    for (; slot < KeyBatch; ++slot)
        m_batchRead->Bind(QStringLiteral("velmo_key%1").arg(slot), QVariant());
    QByteArray packed;
    const auto keep = [this](const QByteArray& values, qint64 key) {
        const char* kept = m_arena.Copy(values.constData(), size_t(values.size()));
        return RowPtr(new (m_arena.Allocate(sizeof(Row), alignof(Row)))
                          Row{QByteArray::fromRawData(kept, values.size()), {}, QVariant(key), true});
    };
    while (m_batchRead->Step()) {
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

void DataSet::InsertRowAt(std::vector<RowPtr>::iterator position, RowPtr row)
{
    if (m_byKeys)
        m_keys.insert(m_keys.begin() + (position - m_rows.begin()), 0);
    m_rows.insert(position, std::move(row));
}

void DataSet::EraseRow(const Row* row)
{
    const auto found = std::find_if(m_rows.begin(), m_rows.end(), [row](const auto& r) { return r.get() == row; });
    if (found == m_rows.end())
        return;
    if (m_byKeys)
        m_keys.erase(m_keys.begin() + (found - m_rows.begin()));
    m_rows.erase(found);
}

void DataSet::SortLocally(std::vector<RowPtr>& rows) const
{
    const int field = FieldByName(m_localOrderField).Index();
    std::vector<OrderEntry> entries;
    entries.reserve(rows.size());
    AdviseLargePages(entries.data(), entries.capacity() * sizeof(OrderEntry));
    for (size_t at = 0; at < rows.size(); ++at)
        entries.push_back({PackedRow::RawValueAt(rows[at]->Packed, field), {}, rows[at]->Key.toLongLong(), at});
    const std::vector<QChar> texts = DecodeTexts(entries);
    // A merge sort: the fewest comparisons, each costs a collation.
    const TextOrder order = m_localTextOrder;
    std::stable_sort(entries.begin(), entries.end(), [order](const OrderEntry& a, const OrderEntry& b) {
        const int compared = CompareAsDatabase(a, b, order);
        return compared != 0 ? compared < 0 : a.Key < b.Key;
    });
    std::vector<RowPtr> sorted;
    sorted.reserve(rows.size());
    for (const OrderEntry& entry : entries)
        sorted.push_back(std::move(rows[entry.Row]));
    rows = std::move(sorted);
}

void DataSet::ReleaseRows()
{
    m_rows.clear();
    m_keys.clear();
    m_byKeys = false;
    m_arena.Clear();
}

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
    m_walkRow = 0;
    ForgetUnpacked(nullptr);
    m_rowsPending = false;
    m_visible.clear();
    ReleaseRows();
    m_rows.push_back(NewRow());
    if (!StepWalk())
        m_rows.clear();
}

bool DataSet::StepWalk()
{
    if (!m_walk || !m_walk->Step()) {
        // Finished: the statement lets go of its lock.
        m_walk.reset();
        return false;
    }
    Row& row = *m_rows.front();
    ForgetUnpacked(&row);
    row.Packed.resize(0);
    m_walk->PackColumns(row.Packed, m_hasRowid ? 1 : 0);
    ++m_walkRow;
    row.Key = m_walkKeyColumn >= 0 ? m_walk->ColumnValue(m_walkKeyColumn) : QVariant(qint64(m_walkRow));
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
    m_eof = moved < distance;
    Notify(&DataSet::scrolled);
    FireAfterScroll();
    return moved;
}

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
    FindUpdateKey(*query);
    if (!m_updateTable.isEmpty() && m_keyField < 0) {
        if (auto withRowid = PrepareWithRowid()) {
            query = std::move(withRowid);
            m_hasRowid = true;
        } else {
            m_updateTable.clear();
        }
    }
    DefineFields(*query);
    for (auto it = m_parameters.cbegin(); it != m_parameters.cend(); ++it)
        query->Bind(it.key(), it.value());
    return query;
}

void DataSet::FindUpdateKey(Command& query)
{
    m_updateTable = m_explicitUpdateTable;
    m_keyField = -1;
    m_hasRowid = false;
    for (int column = 0; m_updateTable.isEmpty() && column < query.ColumnCount(); ++column)
        m_updateTable = query.OriginTable(column);
    if (m_updateTable.isEmpty())
        return;
    const QList<ColumnInfo> columns = Command::Columns(*m_connection, m_updateTable);
    const auto primaryKeys = std::count_if(columns.cbegin(), columns.cend(),
                                           [](const ColumnInfo& info) { return info.PrimaryKey; });
    const auto alias = std::find_if(columns.cbegin(), columns.cend(), [](const ColumnInfo& info) {
        return info.PrimaryKey && SameName(info.DeclaredType, QStringLiteral("INTEGER"));
    });
    if (primaryKeys != 1 || alias == columns.cend())
        return;
    for (int column = 0; column < query.ColumnCount(); ++column) {
        if (SameName(query.OriginTable(column), m_updateTable)
            && SameName(query.OriginColumn(column), alias->Name)) {
            m_keyField = column;
            return;
        }
    }
}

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
        const bool readOnly = !fromUpdateTable || index == m_keyField;
        fields.push_back(std::make_unique<Field>(*this, index, def, origin, readOnly));
    }
    const bool sameColumns = std::equal(fields.cbegin(), fields.cend(), m_fields.cbegin(), m_fields.cend(),
        [](const auto& a, const auto& b) { return a->FieldName() == b->FieldName(); });
    // Fields a caller holds stay valid as long as the query gives the same columns.
    if (!sameColumns) {
        m_fields = std::move(fields);
        m_fieldsByName.clear();
    }
}

void DataSet::Close()
{
    if (!Active())
        return;
    Fire(BeforeClose);
    if (m_state == TDataSetState::dsInsert)
        EraseRow(CurrentRowData());
    else if (m_state == TDataSetState::dsEdit)
        CurrentRowData()->Values = m_original;
    if (!InMemory()) {
        ForgetUnpacked(nullptr);
        ReleaseRows();
        m_walk.reset();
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

void DataSet::DropRows()
{
    CheckActive();
    Cancel();
    ForgetUnpacked(nullptr);
    m_rowsPending = false;
    m_visible.clear();
    ReleaseRows();
    m_walk.reset();
    m_cursor = -1;
    m_bof = m_eof = true;
    Notify(&DataSet::dataSetChanged);
}

void DataSet::Refresh()
{
    CheckBidirectional();
    CheckBrowseMode();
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
    const std::vector<Subscriber> subscribers = m_subscribers;
    for (auto it = subscribers.crbegin(); it != subscribers.crend(); ++it)
        it->Handler(*this);
    Fire(AfterScroll);
}

template <class Signal, class... Args>
void DataSet::Notify(Signal signal, Args... args)
{
    if (m_disableCount == 0)
        (this->*signal)(args...);
}

// ---- cursor

DataSet::Row* DataSet::CurrentRowData() const
{
    ReadPendingRows();
    if (m_cursor < 0 || m_cursor >= RowCount())
        return nullptr;
    return VisibleRow(m_cursor);
}

QVariant DataSet::CellValue(const Row& row, int field) const
{
    const auto index = static_cast<size_t>(field);
    if (row.Packed.isEmpty())
        return row.Values.at(index);
    if (m_unpackedRow != &row) {
        PackedRow::Offsets(row.Packed, m_cellOffsets);
        // The previous row's values stay until overwritten: only the flags say what is read.
        m_unpacked.resize(m_cellOffsets.size());
        m_cellRead.assign(m_cellOffsets.size(), false);
        m_unpackedRow = &row;
    }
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
    row.Values = PackedRow::Values(row.Packed);
    row.Packed = QByteArray();
    ForgetUnpacked(&row);
}

void DataSet::ForgetUnpacked(const Row* row)
{
    // Also when a row goes: a new one may take its address.
    if (!row || m_unpackedRow == row) {
        m_unpackedRow = nullptr;
        m_unpacked.clear();
        m_cellRead.clear();
    }
}

void DataSet::ScrollTo(int row)
{
    ReadPendingRows();
    m_cursor = m_visible.empty() ? -1 : std::clamp(row, 0, RowCount() - 1);
}

void DataSet::First()
{
    CheckBrowseMode();
    Fire(BeforeScroll);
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
    if (distance == 0 || (distance > 0 && m_eof) || (distance < 0 && m_bof))
        return 0;
    if (Walking())
        return WalkBy(distance);
    Fire(BeforeScroll);
    const int old = m_cursor;
    int target = m_cursor + distance;
    m_bof = m_eof = false;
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
    ReadPendingRows();
    if (m_state == TDataSetState::dsInsert)
        return -1;
    if (Walking())
        return m_visible.empty() ? 0 : m_walkRow;
    return m_cursor + 1;
}

void DataSet::SetRecNo(int recNo)
{
    MoveToRow(recNo - 1);
}

int DataSet::RowCount() const
{
    ReadPendingRows();
    return static_cast<int>(m_visible.size());
}

int DataSet::RecordCount() const
{
    if (Walking() && Active())
        return CountRows();
    return RowCount() - (m_state == TDataSetState::dsInsert ? 1 : 0);
}

int DataSet::RecordCountUpTo(int limit) const
{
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

void DataSet::BeginNewRow(int position)
{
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

void DataSet::Post()
{
    CheckActive();
    if (m_state != TDataSetState::dsEdit && m_state != TDataSetState::dsInsert)
        throw DataSetError(QStringLiteral("Dataset not in edit or insert mode"));
    Fire(BeforePost);
    Row& row = *CurrentRowData();
    if (InMemory()) {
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
        if (previous != m_visible.cend())
            ScrollTo(static_cast<int>(previous - m_visible.cbegin()));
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
    if (m_state == TDataSetState::dsInsert) {
        Cancel();
        return;
    }
    if (IsEmpty())
        throw DataSetError(QStringLiteral("Cannot perform this operation on an empty dataset"));
    CheckCanModify();
    Fire(BeforeDelete);
    Fire(BeforeScroll);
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
    ForgetUnpacked(removed);
    m_visible.erase(m_visible.begin() + position);
    EraseRow(removed);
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

void DataSet::SetActiveValue(int field, const QVariant& value)
{
    if (m_state != TDataSetState::dsEdit && m_state != TDataSetState::dsInsert)
        throw DataSetError(QStringLiteral("Dataset not in edit or insert mode"));
    const auto index = static_cast<size_t>(field);
    Unpack(*CurrentRowData());
    CurrentRowData()->Values.at(index) = value;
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
    m_commandCache.emplace_back(sql, std::make_unique<Command>(*m_connection, sql));
    return *m_commandCache.back().second;
}

QString DataSet::KeyColumn() const
{
    return m_hasRowid ? QStringLiteral("rowid") : Quoted(Fields(m_keyField).OriginColumn());
}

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
    if (written.empty())
        return;
    Command& update = Cached(QStringLiteral("UPDATE %1 SET %2 WHERE %3 = :key")
                                 .arg(Quoted(m_updateTable), assignments.join(u", "), KeyColumn()));
    for (size_t i = 0; i < written.size(); ++i)
        update.Bind(QStringLiteral(":p%1").arg(i), row.Values[written[i]]);
    update.Bind(QStringLiteral(":key"), row.Key);
    update.Exec();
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
    Fire(BeforeScroll);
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
    for (const auto& row : m_rows)
        if (!m_filtered || Accepts(row.get()))
            m_visible.push_back(row.get());
}

bool DataSet::Accepts(Row* row)
{
    const JudgingRow judging(*this, row);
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
    if (m_disableCount > 0 && --m_disableCount == 0)
        emit dataSetChanged();
}

int DataSet::SubscribeAfterScroll(TDataSetNotifyEvent handler)
{
    m_subscribers.push_back({m_nextSubscriberId, std::move(handler)});
    return m_nextSubscriberId++;
}

void DataSet::UnsubscribeAfterScroll(int id)
{
    std::erase_if(m_subscribers, [id](const Subscriber& subscriber) { return subscriber.Id == id; });
}
