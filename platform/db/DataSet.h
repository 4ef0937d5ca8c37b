#pragma once
// A dataset with a current row, in place of the ADO dataset: the whole result of a SELECT is
// read at Open, or first looked at with SetReadOnDemand, and the statement finished at once
// (a half-read statement would keep a lock that blocks every other user's commit). Rows read are kept packed (PackedRow.h) and
// unpacked one at a time as they are read; a row written to is kept unpacked. Edits are written back to one update table
// through its key: its INTEGER PRIMARY KEY column, else the rowid. Columns from elsewhere
// (joins, expressions) are read-only. Without a connection the dataset lives in memory:
// define its fields, CreateDataSet, and its rows survive Close and Open.
//
// Behaves as the VCL dataset does: moving the cursor while editing posts a modified row and
// cancels an unmodified one; the events fire in the VCL's order, also while controls are
// disabled. The Qt signals are the multicast notification for views, silenced while
// controls are disabled; EnableControls back to zero sends one dataSetChanged.
//
// Main thread only. Throws DbError for what the database refuses (RowDeleted when the row
// is gone), DataSetError for misuse (wrong state, unknown field).

#include "platform/db/Field.h"
#include "platform/db/RowArena.h"
#include "platform/rtl/EnumSet.h"
#include "platform/rtl/LargePages.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

class Command;
class Connection;
class RowReadAhead;
namespace PackedRow {
struct RawValue;
}

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };
enum class TLocateOption { loCaseInsensitive, loPartialKey };
using TLocateOptions = EnumSet<TLocateOption>;

class DataSet : public QObject
{
    Q_OBJECT

public:
    using TDataSetNotifyEvent = std::function<void(DataSet&)>;
    using TFilterRecordEvent = std::function<void(DataSet&, bool& accept)>;
    using RowFilter = std::function<bool(DataSet&)>;

    /// A dataset over a query of Connection, which must outlive it.
    explicit DataSet(Connection& connection, QObject* parent = nullptr);
    /// An in-memory dataset.
    explicit DataSet(QObject* parent = nullptr);
    ~DataSet() override;

    /// The connection of a query dataset; null for one in memory.
    Connection* GetConnection() const { return m_connection; }
    const QString& CommandText() const { return m_commandText; }
    void SetCommandText(const QString& sql);
    /// A value for a ":name" parameter of the command text; used at the next (re)query.
    void SetParameter(const QString& name, const QVariant& value);
    /// Forgets every parameter value: a new command text with other parameters follows.
    void ClearParameters() { m_parameters.clear(); }
    /// The table edits go to; by default the table of the first column that has one.
    const QString& UpdateTable() const { return m_updateTable; }
    void SetUpdateTable(const QString& table);

    /// The fields' definitions (name, kind, size), also of an open table dataset.
    std::vector<FieldDef> FieldDefs() const;
    /// In memory: the fields to create; the rows are dropped.
    void SetFieldDefs(const std::vector<FieldDef>& defs);
    /// In memory: creates the fields from the definitions and opens the empty dataset.
    void CreateDataSet();

    void Open();
    void Close();
    /// Open then reads no row: the rows are read when one is first looked at (a count, a
    /// move, a field's value), so a list nobody looks at costs no read. Open, and Requery
    /// before a row was read, fire no AfterScroll then.
    void SetReadOnDemand(bool onDemand) { m_readOnDemand = onDemand; }
    /// Open then keeps one row at a time: each Next reads the next row from the statement
    /// and the row left behind is gone, so a walk costs no memory per row. For a caller that
    /// walks once from the first row to the last: First runs the query again; moving back,
    /// Last, editing, filters, Refresh, Locate and bookmarks are refused, and RecordCount
    /// counts with a query of its own. The statement, and with it the database's read lock,
    /// is held until the last row is passed or the dataset closes: walk inside the
    /// transaction that needs the rows. Set before Open.
    void SetForwardOnly(bool forwardOnly) { m_forwardOnly = forwardOnly; }
    bool ForwardOnly() const { return m_forwardOnly; }
    /// A forward-only walk then reads its rows ahead on a connection and a thread of their
    /// own (RowReadAhead), while the caller works on the rows before: it reads the file as
    /// last committed, so a walk inside a transaction that changed rows reads on the
    /// connection as before. The read lock goes once the last row is read; a commit of this
    /// connection that needs the file waits until then or until the dataset is closed.
    /// Set before Open.
    void SetReadAhead(bool readAhead) { m_readAhead = readAhead; }
    /// Open then reads only the rows' keys, in the query's order; a row's values are read
    /// when it is first looked at, with its neighbours. For a long list of which a view shows
    /// a few rows: let the database give the order (over an index), not SetLocalOrder. A row
    /// is read from the update table by its key, as it is then. Needs every column from the
    /// update table, its INTEGER PRIMARY KEY among them, else the rows are read whole. A
    /// filter reads every row. Set before Open.
    void SetReadByKeys(bool byKeys) { m_readByKeys = byKeys; }
    /// Open and no row read yet.
    bool RowsPending() const { return m_rowsPending; }
    bool Active() const { return m_state != TDataSetState::dsInactive; }
    void SetActive(bool active);
    /// Runs the query again and goes to the first row.
    void Requery();
    /// Lets go of every row and cancels an edit, keeping the fields and the statements
    /// prepared for writing: a dataset that only appends rows keeps its memory flat.
    void DropRows();
    /// Post of a new row reads it back: the database's defaults and conversions. Without,
    /// the row keeps the values as written (columns not written stay null) and gets its
    /// key: for a writer whose rows are looked at only for what it wrote.
    void SetReadBackInserts(bool readBack) { m_readBackInserts = readBack; }
    /// Runs the query again and stays on the current row (by key) when it is still there.
    void Refresh();
    /// Orders two texts: negative, zero or positive.
    using TextOrder = int (*)(QStringView first, QStringView second);
    /// Rows read are put in order by the dataset instead of the query: by Field as the
    /// database orders a column (nulls, numbers, texts as QString::fromUtf8 reads them in
    /// Order, blobs), then by their keys.
    /// A long list sorted by the database costs it temporary files of every row; here the
    /// rows are sorted where they are kept anyway. An empty Field leaves the query's order.
    void SetLocalOrder(const QString& field, TextOrder order);

    TDataSetState State() const { return m_state; }
    bool Modified() const { return m_modified; }
    bool CanModify() const;

    void First();
    void Next();
    void Prior();
    void Last();
    /// The number of rows actually moved.
    int MoveBy(int distance);
    bool Bof() const;
    bool Eof() const;
    bool IsEmpty() const;
    /// 1-based; -1 on a new row that is not posted yet; 0 when empty.
    int RecNo() const;
    void SetRecNo(int recNo);
    /// Rows, without a new row that is not posted yet.
    int RecordCount() const;
    /// RecordCount, but at most Limit: a walk need not read every row to tell one from many.
    int RecordCountUpTo(int limit) const;

    /// Edit on an empty dataset inserts, as the VCL does.
    void Edit();
    /// A new row before the current one.
    void Insert();
    /// A new row at the end.
    void Append();
    void Post();
    void Cancel();
    void Delete();

    /// Goes to the first row whose fields (separated by ";") equal the values (one value, or
    /// a QVariantList for several fields). No options means exact and case-sensitive.
    bool Locate(const QString& keyFields, const QVariant& keyValues, TLocateOptions options = {});

    /// The current row's key, for multi-selection.
    QVariant Bookmark() const;
    bool BookmarkValid(const QVariant& bookmark) const;
    void GotoBookmark(const QVariant& bookmark);

    /// With Filtered set, a row is shown only when the row filter and OnFilterRecord accept
    /// it; field reads inside them see the row being judged.
    bool Filtered() const { return m_filtered; }
    void SetFiltered(bool filtered);
    void SetRowFilter(RowFilter filter);

    /// Counted; signals stay silent while the count is above zero.
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return m_disableCount > 0; }

    int FieldCount() const { return static_cast<int>(m_fields.size()); }
    Field& Fields(int index) const { return *m_fields.at(static_cast<size_t>(index)); }
    /// By name, ignoring case; nullptr when there is none.
    Field* FindField(const QString& name) const;
    /// By name, ignoring case; DataSetError "Field '%s' not found".
    Field& FieldByName(const QString& name) const;

    /// Rows as a view shows them: with a new row that is not posted yet.
    int RowCount() const;
    /// 0-based row of the cursor in RowCount's numbering; -1 when there is none.
    int CurrentRow() const;
    /// A field's Value (or DisplayText) on a row of RowCount's numbering; null outside.
    QVariant RowValue(int row, int field, bool displayText = false) const;
    /// A field's AsString on a row of RowCount's numbering; "" outside.
    QString RowString(int row, int field) const;
    /// A field's value as the database holds it (a date as its text) on a row of RowCount's
    /// numbering; null outside.
    QVariant RowStoredValue(int row, int field) const;
    /// Moves the cursor to a row of RowCount's numbering, with the scroll events.
    void MoveToRow(int row);

    /// AfterScroll listeners beside the single slot: run before it, newest first, for
    /// objects that follow the current row for their lifetime. Returns an id to remove it.
    int SubscribeAfterScroll(TDataSetNotifyEvent handler);
    void UnsubscribeAfterScroll(int id);

    // Single replaceable event slots; save one by copying it, restore by assigning it back.
    TDataSetNotifyEvent BeforeScroll, AfterScroll;
    TDataSetNotifyEvent BeforePost, AfterPost;
    TDataSetNotifyEvent BeforeInsert, AfterInsert;
    TDataSetNotifyEvent BeforeEdit, AfterEdit;
    TDataSetNotifyEvent BeforeCancel, AfterCancel;
    TDataSetNotifyEvent BeforeDelete, AfterDelete;
    TDataSetNotifyEvent BeforeClose, AfterClose;
    TDataSetNotifyEvent AfterOpen, AfterRefresh;
    TFilterRecordEvent OnFilterRecord;

    // Used by Field.
    QVariant ActiveValue(int field) const;
    /// The value of a row kept as read, nothing converted (a text is a view of its bytes,
    /// valid until the cursor moves): a field read without a QVariant. False for a row
    /// written to, or for none; ActiveValue has those.
    bool ActiveRawValue(int field, PackedRow::RawValue& value) const;
    void SetActiveValue(int field, const QVariant& value);

signals:
    void scrolled();
    void recordChanged();
    void stateChanged();
    void dataSetChanged();
    void rowAboutToBeInserted(int row);
    void rowInserted(int row);
    void rowAboutToBeRemoved(int row);
    void rowRemoved(int row);

private:
    struct Row
    {
        /// The values as read; empty once unpacked into Values.
        QByteArray Packed;
        /// The values of a row written to (or new); empty while the row is packed.
        std::vector<QVariant> Values;
        QVariant Key;
        /// Read rows live in the arena, their packed values too.
        bool InArena = false;
    };
    struct ReleaseRow
    {
        void operator()(Row* row) const;
    };
    using RowPtr = std::unique_ptr<Row, ReleaseRow>;
    struct Subscriber
    {
        int Id;
        TDataSetNotifyEvent Handler;
    };

    bool InMemory() const { return m_connection == nullptr; }
    void CheckActive() const;
    void CheckBrowseMode();
    void CheckCanModify() const;
    void SetState(TDataSetState state);
    void Fire(const TDataSetNotifyEvent& event);
    void FireAfterScroll();
    template <class Signal, class... Args>
    void Notify(Signal signal, Args... args);

    void ReadRows();
    /// The keys of the query's rows in its order, with no row read; false when the query
    /// has no key of its own.
    bool ReadKeys();
    /// The update table's keys from its least to its greatest: no more rows than that.
    size_t KeySpan() const;
    void ReleaseRows();
    /// The visible row at Index, read first when only its key is known.
    Row* VisibleRow(int index) const;
    /// Reads the unread rows among m_rows[First, End) by their keys.
    void ReadBatch(int first, int end);
    /// The position of the visible row with Key, by keys alone; -1 when there is none.
    int VisibleIndexOfKey(const QVariant& key) const;
    /// A row put into m_rows at Position, or taken out, with its place among the keys.
    void InsertRowAt(LargePageList<RowPtr>::iterator position, RowPtr row);
    void EraseRow(const Row* row);
    void SortLocally(LargePageList<RowPtr>& rows) const;
    static RowPtr NewRow();
    /// The query column a row's key comes from; -1 when rows are numbered.
    int KeyQueryColumn() const;
    bool Walking() const { return m_forwardOnly && !InMemory(); }
    void CheckBidirectional() const;
    /// Runs the query of a forward-only dataset and reads its first row.
    void StartWalk();
    /// Reads the next row of the walk over the current one; false at the end.
    bool StepWalk();
    /// The next row of the walk into Row, with its key when the query has one; false at the end.
    bool ReadWalkRow(Row& row);
    int WalkBy(int distance);
    /// Counts with a query of its own; at most Limit rows, all when negative.
    int CountRows(int limit = -1) const;
    /// Reads the rows an on-demand Open left unread; no change anyone could see.
    void ReadPendingRows() const;
    std::unique_ptr<Command> PrepareQuery();
    void FindUpdateKey(Command& query);
    std::unique_ptr<Command> PrepareWithRowid();
    void DefineFields(Command& query);
    void RebuildVisible();
    void ApplyFilter();
    bool Accepts(Row* row);
    struct JudgingRow;
    Row* CurrentRowData() const;
    QVariant CellValue(const Row& row, int field) const;
    /// Where each value of a packed row begins, found once per row.
    void LocateCells(const Row& row) const;
    void Unpack(Row& row);
    void ForgetUnpacked(const Row* row);
    void BeginNewRow(int position);
    void ScrollTo(int row);

    void WriteInsert(Row& row);
    void WriteUpdate(Row& row);
    void WriteDelete(const Row& row);
    Command& InsertOf(const std::vector<size_t>& written);
    void ReadBack(Row& row, const QVariant& key);
    Command& Cached(const QString& sql);
    QString KeyColumn() const;
    void RemoveRow(int position);

    Connection* m_connection = nullptr;
    QString m_commandText;
    QVariantMap m_parameters;
    QString m_updateTable;
    QString m_explicitUpdateTable;
    int m_keyField = -1;
    bool m_hasRowid = false;
    bool m_readOnDemand = false;
    bool m_rowsPending = false;
    bool m_forwardOnly = false;
    // A forward-only walk: its statement (null once passed its end), where a row's key
    // comes from, and the current row's number.
    std::unique_ptr<Command> m_walk;
    bool m_readAhead = false;
    std::unique_ptr<RowReadAhead> m_walkAhead;
    int m_walkKeyColumn = -1;
    int m_walkRow = 0;
    bool m_readBackInserts = true;
    bool m_readByKeys = false;
    // While the rows are read by keys: each row's key, parallel to m_rows, whose entry is
    // null until the row is read. The visible rows are then all rows (a filter reads them).
    bool m_byKeys = false;
    LargePageList<qint64> m_keys;
    std::unique_ptr<Command> m_batchRead;
    QString m_localOrderField;
    TextOrder m_localTextOrder = nullptr;

    std::vector<FieldDef> m_memoryDefs;
    std::vector<std::unique_ptr<Field>> m_fields;
    mutable QHash<QString, Field*> m_fieldsByName;
    // Before the rows: they must be gone before their room is.
    RowArena m_arena;
    LargePageList<RowPtr> m_rows;
    LargePageList<Row*> m_visible;
    int m_cursor = -1;
    bool m_bof = true;
    bool m_eof = true;
    mutable Row* m_judged = nullptr;
    // The packed row last read, its values unpacked as they are read: a walk reads many
    // fields of one row, and not all of them.
    mutable const Row* m_unpackedRow = nullptr;
    mutable std::vector<int> m_cellOffsets;
    mutable std::vector<QVariant> m_unpacked;
    mutable std::vector<bool> m_cellRead;
    Row* m_rowBeforeInsert = nullptr;

    TDataSetState m_state = TDataSetState::dsInactive;
    bool m_modified = false;
    std::vector<QVariant> m_original;
    std::vector<bool> m_changed;
    qint64 m_nextMemoryKey = 1;

    bool m_filtered = false;
    RowFilter m_rowFilter;
    int m_disableCount = 0;
    std::vector<Subscriber> m_subscribers;
    int m_nextSubscriberId = 1;
    std::vector<std::pair<QString, std::unique_ptr<Command>>> m_commandCache;
    std::vector<std::pair<std::vector<size_t>, std::unique_ptr<Command>>> m_insertCache;
    std::unique_ptr<Command> m_readBack;
    std::vector<size_t> m_readBackFields;
};
