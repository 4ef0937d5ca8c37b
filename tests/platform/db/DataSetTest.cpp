// The dataset over a shared database file: two connections, A and B, stand for two users.

#include "platform/db/Command.h"
#include "platform/db/DataSet.h"
#include "platform/db/DbError.h"
#include "platform/db/Transaction.h"
#include "support/FailingDisk.h"
#include "support/FreshDatabase.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <functional>
#include <memory>

namespace {

// Runs DataSet, Command and Transaction against SQLite files and checks both what the dataset
// shows and what ends up stored. The fixture opens connection b on the file of a. AddBooking fills
// the file through a, Open returns a dataset that is already open, and Stored reads through b, so
// it sees what a has committed and not what a merely holds in memory. A test usually opens its
// dataset, changes it or lets b change the file behind it, and then compares the two sides.
// Further tests cover in-memory rows, nested transactions and a disk that runs full.
class DataSetTest : public ::testing::Test
{
protected:
    // The second connection opens the same file by its path, so locks and commits of one are felt
    // by the other.
    void SetUp() override { b.Open(a.Path()); }

    // Inserts past any dataset, straight through connection a, and returns the new row's ID for
    // tests that need to address it.
    qint64 AddBooking(const QString& name, double amount = 10.0)
    {
        Command insert(a.Db(), "INSERT INTO Buchungen (KontoID, EmpfaengerName, Betrag) VALUES ('Konto 1', :name, :amount)");
        insert.Bind("name", name);
        insert.Bind("amount", amount);
        insert.Exec();
        return insert.LastInsertId();
    }

    // The default statement sorts by ID, so record numbers follow the order in which a test added
    // its bookings. The connection must outlive the returned dataset.
    std::unique_ptr<DataSet> Open(Connection& connection, const QString& sql = "SELECT * FROM Buchungen ORDER BY ID")
    {
        auto dataSet = std::make_unique<DataSet>(connection);
        dataSet->SetCommandText(sql);
        dataSet->Open();
        return dataSet;
    }

    QVariant Stored(const QString& sql) { return Command(b, sql).QuerySingleValue(); }

    FreshDatabase a;
    Connection b;
};

TEST_F(DataSetTest, RowDeletedByAnotherUserCannotBePostedOrDeleted)
{
    const std::function<void(DataSet&)> operations[] = {
        [](DataSet& data) { data.Edit(); data.FieldByName("EmpfaengerName").SetValue("Neu"); data.Post(); },
        [](DataSet& data) { data.Delete(); },
    };
    // Both ways of reading are combined with both operations. Each of the four runs gets a booking
    // of its own, because the run deletes it.
    for (const bool byKeys : {false, true})
    for (const auto& operation : operations) {
        const qint64 id = AddBooking("Alt");
        auto bookings = std::make_unique<DataSet>(a.Db());
        bookings->SetCommandText(QStringLiteral("SELECT * FROM Buchungen WHERE ID = %1").arg(id));
        bookings->SetReadByKeys(byKeys);
        bookings->Open();
        // Read by keys, the row itself is read only now, after it went: it shows empty.
        Command(b, QStringLiteral("DELETE FROM Buchungen WHERE ID = %1").arg(id)).Exec();
        EXPECT_EQ(bookings->FieldByName("EmpfaengerName").AsString(), byKeys ? "" : "Alt");
        try {
            operation(*bookings);
            // This is reached only if the operation did not throw. It records a failure without
            // throwing, so the handler below is not entered.
            ADD_FAILURE() << "no error";
        } catch (const DbError& error) {
            EXPECT_EQ(error.Kind(), DbErrorKind::RowDeleted);
            // The literal is too large for a 32-bit int. The cast gives the negative number with
            // the same bits, which is what the signed error code is compared with.
            EXPECT_EQ(error.ErrorCode(), static_cast<int>(0x80040E23u));
            EXPECT_EQ(error.Message(), "Dieser Datensatz wurde bereits durch einen anderen Benutzer gelöscht.");
        }
    }
}

TEST_F(DataSetTest, InsertReadsBackItsIdAndTheDefaults)
{
    auto bookings = Open(a.Db());
    bookings->Append();
    bookings->FieldByName("EmpfaengerName").SetValue("Neu");
    bookings->Post();
    EXPECT_GT(bookings->FieldByName("ID").AsInteger(), 0);
    // The test set neither Offen nor Vorlage. Their values come from the column defaults and are
    // known because Post reads the new row back. Lastschrift was left unset as well and stays
    // NULL.
    EXPECT_TRUE(bookings->FieldByName("Offen").AsBoolean());
    EXPECT_FALSE(bookings->FieldByName("Vorlage").AsBoolean());
    EXPECT_TRUE(bookings->FieldByName("Lastschrift").IsNull());
    // A row's bookmark is the value of its key.
    EXPECT_EQ(bookings->Bookmark(), bookings->FieldByName("ID").Value());
    EXPECT_EQ(Stored("SELECT EmpfaengerName FROM Buchungen").toString(), "Neu");
}

TEST_F(DataSetTest, EditWritesOnlyTheChangedColumns)
{
    AddBooking("Alt", 10.0);
    auto bookings = Open(a.Db());
    // The dataset still holds the old amount 10 after this. If Post wrote back the whole row, it
    // would overwrite the 99 of the other user.
    Command(b, "UPDATE Buchungen SET Betrag = 99").Exec();
    bookings->Edit();
    bookings->FieldByName("EmpfaengerName").SetValue("Neu");
    bookings->Post();
    EXPECT_EQ(Stored("SELECT EmpfaengerName || '/' || Betrag FROM Buchungen").toString(), "Neu/99.0");
}

TEST_F(DataSetTest, MovingTheCursorPostsAModifiedRowAndCancelsAnUnmodifiedOne)
{
    AddBooking("Eins");
    AddBooking("Zwei");
    auto bookings = Open(a.Db());
    bookings->Edit();
    bookings->FieldByName("EmpfaengerName").SetValue("Geändert");
    // Leaving a row with a changed field stores it as Post would, with no explicit call.
    bookings->Next();
    EXPECT_EQ(bookings->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Stored("SELECT EmpfaengerName FROM Buchungen ORDER BY ID").toString(), "Geändert");

    // No field is set in this new row, so First discards it. Both the dataset and the file stay at
    // two bookings.
    bookings->Append();
    bookings->First();
    EXPECT_EQ(bookings->RecordCount(), 2);
    EXPECT_EQ(Stored("SELECT count(*) FROM Buchungen").toInt(), 2);
}

TEST_F(DataSetTest, CancelRestoresTheRow)
{
    AddBooking("Alt", 10.0);
    auto bookings = Open(a.Db());
    bookings->Edit();
    bookings->FieldByName("EmpfaengerName").SetValue("Neu");
    // A cleared field is a change like any other: Cancel must bring back a number from NULL as
    // well as the old text.
    bookings->FieldByName("Betrag").Clear();
    bookings->Cancel();
    EXPECT_EQ(bookings->FieldByName("EmpfaengerName").AsString(), "Alt");
    EXPECT_EQ(bookings->FieldByName("Betrag").AsFloat(), 10.0);
    EXPECT_FALSE(bookings->Modified());
}

TEST_F(DataSetTest, RowsReadGiveEveryValueAsTheStatementDoesAlsoAroundAnEdit)
{
    // There is a column for each kind of value SQLite stores, plus a second text column for NULL
    // and empty text.
    Command(a.Db(), "CREATE TABLE Werte (ID INTEGER PRIMARY KEY, T TEXT, I INTEGER, R REAL, B BLOB, N TEXT)").Exec();
    // The values sit at the edges: text beyond ASCII, including a character that takes two UTF-16
    // units, the largest 64-bit integer, a very large real, and empty text and an empty blob next
    // to NULL.
    Command(a.Db(), "INSERT INTO Werte (T, I, R, B, N) VALUES ('Müller & Söhne € 😀', -7, 0.1, x'00ff41', NULL), "
                    "('', 9223372036854775807, -2.5e300, x'', 'x'), (NULL, NULL, NULL, NULL, ''), "
                    "('Zoë', 0, 0.0, NULL, 'Ende')")
        .Exec();
    const QString sql = "SELECT * FROM Werte ORDER BY ID";
    auto dataSet = Open(a.Db(), sql);
    // Compares the dataset cell by cell with the same statement run afresh on b. Whether a value
    // is NULL is compared first and separately, so that NULL and an empty value cannot pass for
    // each other.
    const auto expectAsStatement = [&](const char* when) {
        Command statement(b, sql);
        for (int row = 0; statement.Step(); ++row)
            for (int column = 0; column < statement.ColumnCount(); ++column) {
                const QVariant expected = statement.ColumnValue(column);
                const QVariant actual = dataSet->RowValue(row, column);
                EXPECT_EQ(actual.isNull(), expected.isNull()) << when << " row " << row << " column " << column;
                if (!expected.isNull())
                    EXPECT_EQ(actual, expected) << when << " row " << row << " column " << column;
            }
    };
    expectAsStatement("as read");

    // Record 2 is row 1 in RowValue, which counts from 0.
    dataSet->SetRecNo(2);
    dataSet->Edit();
    dataSet->FieldByName("T").SetValue("geändert");
    dataSet->Cancel();
    expectAsStatement("after a cancelled edit");
    dataSet->SetRecNo(1);
    dataSet->Edit();
    dataSet->FieldByName("I").SetValue(42);
    dataSet->Post();
    // The statement on b now returns 42 too, so this checks the edited row against the file as
    // well as its unedited neighbours.
    expectAsStatement("after a posted edit");

    EXPECT_TRUE(dataSet->Locate("N", "Ende"));
    EXPECT_EQ(dataSet->RecNo(), 4);
    // Ignoring case has to cover the umlaut too, and the partial key matches the start of "Müller
    // & Söhne".
    EXPECT_TRUE(dataSet->Locate("T", "müller", {TLocateOption::loCaseInsensitive, TLocateOption::loPartialKey}));
    EXPECT_EQ(dataSet->RecNo(), 1);
    EXPECT_EQ(dataSet->FieldByName("I").AsInteger(), 42);
}

TEST_F(DataSetTest, ManyAndLargeRowsStayReadableAcrossRefreshEditsAndDeletes)
{
    Command(a.Db(), "CREATE TABLE Texte (ID INTEGER PRIMARY KEY, T TEXT, B BLOB)").Exec();
    // The format repeats the x 600 times after the number, so 5000 rows come to about 3 MB of
    // text.
    Command(a.Db(), "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
                    "INSERT INTO Texte (T) SELECT printf('%d-%.600c', i, 'x') FROM n")
        .Exec();
    // One row in the middle becomes far larger than its neighbours, so the rows around it have to
    // stay readable too.
    Command(a.Db(), "UPDATE Texte SET B = zeroblob(3 * 1024 * 1024) WHERE ID = 2500").Exec();
    auto dataSet = Open(a.Db(), "SELECT * FROM Texte ORDER BY ID");
    // A failed ASSERT leaves this lambda but not the test, so the later steps still run.
    const auto expectRows = [&](int count, const char* when) {
        ASSERT_EQ(dataSet->RowCount(), count) << when;
        Command statement(b, "SELECT T, length(B) FROM Texte ORDER BY ID");
        for (int row = 0; statement.Step(); ++row) {
            ASSERT_EQ(dataSet->RowString(row, 1), statement.ColumnValue(0).toString()) << when << " row " << row;
            // In rows without a blob both sides give 0: the NULL length converts to 0 and the
            // missing value to an empty byte array.
            ASSERT_EQ(dataSet->RowValue(row, 2).toByteArray().size(), statement.ColumnValue(1).toInt()) << when;
        }
    };
    expectRows(5000, "as read");

    dataSet->SetRecNo(4000);
    dataSet->Edit();
    dataSet->FieldByName("T").SetValue("geändert");
    dataSet->Post();
    // Deleting record 10 puts the cursor on the row after it, which then has number 10. Refresh
    // has to stay on that row.
    dataSet->SetRecNo(10);
    dataSet->Delete();
    expectRows(4999, "after an edit and a delete");
    dataSet->Refresh();
    expectRows(4999, "after a refresh");
    EXPECT_EQ(dataSet->RecNo(), 10);
}

TEST_F(DataSetTest, ALocalOrderPutsTheRowsInTheOrderTheDatabaseWouldSortThem)
{
    // Column N has no declared type, so SQLite keeps numbers, texts and blobs as they are
    // inserted, and the sort meets them side by side.
    Command(a.Db(), "CREATE TABLE Namen (ID INTEGER PRIMARY KEY, N)").Exec();
    // Inserted last to first, so that neither the keys nor the table's order give the answer.
    Command(a.Db(), "INSERT INTO Namen (ID, N) VALUES (40, 'zoe'), (39, 'Zoë'), (38, 'ss'), (37, 'ß'), "
                    "(36, 'Z'), (35, 'a'), (34, 'Ä'), (33, 'ä'), (32, 'B'), (31, 'b'), (30, ''), (29, NULL), "
                    "(28, 'müller'), (27, 'mueller'), (26, 'Müller'), (25, 5), (24, 2.5), (23, -1), "
                    "(22, X'00'), (21, X''), (20, NULL), (19, '😀'), (18, 'Éclair'), (17, 'eclair'), "
                    "(16, CAST(X'FF41' AS TEXT)), (15, 'b'), (14, 9007199254740993), (13, 9007199254740992), "
                    "(12, CAST(X'EFBBBF41' AS TEXT)), (11, 'A')")
        .Exec();
    // The database itself supplies the expected order. The ID decides between equal values such as
    // the two NULLs and the two 'b', which makes the result unique.
    QList<qint64> expected;
    for (Command sorted(b, "SELECT ID FROM Namen ORDER BY N COLLATE VELMO_DE, ID"); sorted.Step();)
        expected << sorted.ColumnValue(0).toLongLong();

    DataSet dataSet(a.Db());
    // This statement has no ORDER BY, so the order can come only from the local comparison set
    // next.
    dataSet.SetCommandText("SELECT * FROM Namen");
    dataSet.SetLocalOrder("N", Connection::CompareGerman);
    const auto keys = [&dataSet] {
        QList<qint64> ids;
        for (int row = 0; row < dataSet.RowCount(); ++row)
            ids << dataSet.RowValue(row, 0).toLongLong();
        return ids;
    };
    dataSet.Open();
    EXPECT_EQ(keys(), expected);
    dataSet.Last();
    dataSet.Refresh();
    EXPECT_EQ(keys(), expected) << "after a refresh";
    // Last put the cursor on the final row. As the refresh sorts the same way again, that row is
    // still the final one.
    EXPECT_EQ(dataSet.RecNo(), expected.size());
}

TEST_F(DataSetTest, ReadByKeysShowsWhatAWholeReadShowsThroughEditsInsertsDeletesAndFilters)
{
    // Two files alike, one read whole and one by keys; every step is done to both.
    FreshDatabase twin;
    // Each 50th name is NULL, which makes six. The others repeat after 101 rows: i = 1 and i = 102
    // both give "Name 37". The list thus contains equal names whose order depends on the ID.
    const QString fill = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                                        "INSERT INTO Buchungen (KontoID, EmpfaengerName, Betrag) "
                                        "SELECT 'Konto 1', CASE WHEN i % 50 = 0 THEN NULL ELSE 'Name ' || (i * 37 % 101) END, i FROM n");
    // Ending the sort with ID leaves no ties, so the two files must give their rows in the same
    // order.
    const QString sql = QStringLiteral("SELECT * FROM Buchungen WHERE KontoID = :konto ORDER BY EmpfaengerName COLLATE VELMO_DE, ID");
    std::vector<std::unique_ptr<DataSet>> lists;
    for (Connection* db : {&a.Db(), &twin.Db()}) {
        Command(*db, fill).Exec();
        lists.push_back(std::make_unique<DataSet>(*db));
        lists.back()->SetCommandText(sql);
        lists.back()->SetParameter("konto", "Konto 1");
        // The first list reads whole rows and the second, on the twin file, reads by keys. The
        // comparisons below rely on this order.
        lists.back()->SetReadByKeys(db == &twin.Db());
        lists.back()->Open();
    }
    // The return type is spelled out because the lambda would otherwise deduce a Field by value
    // and not refer to the dataset's own field.
    const auto name = [](DataSet& data) -> Field& { return data.FieldByName("EmpfaengerName"); };
    // The steps build on one another, so their order matters. From 300 rows, the insert makes 301,
    // the delete 300 and the append 301. The filter is switched on in one step and off in the
    // next.
    const std::pair<const char*, std::function<void(DataSet&)>> steps[] = {
        {"edit row 150", [&](DataSet& d) { d.SetRecNo(150); d.Edit(); name(d).SetValue("Zwischen"); d.Post(); }},
        {"locate an ID", [](DataSet& d) { ASSERT_TRUE(d.Locate("ID", 200)); }},
        {"insert", [&](DataSet& d) { d.SetRecNo(220); d.Insert(); name(d).SetValue("Neu"); d.Post(); }},
        {"delete row 290", [](DataSet& d) { d.SetRecNo(290); d.Delete(); }},
        {"cancelled insert", [](DataSet& d) { d.SetRecNo(10); d.Insert(); d.Cancel(); }},
        {"append", [&](DataSet& d) { d.Append(); name(d).SetValue("Angehängt"); d.Post(); }},
        {"refresh", [](DataSet& d) { d.SetRecNo(77); d.Refresh(); }},
        {"bookmark", [](DataSet& d) { d.Last(); const QVariant mark = d.Bookmark(); d.First(); d.GotoBookmark(mark); }},
        {"filter", [&](DataSet& d) {
             d.SetRowFilter([&](DataSet& row) { return name(row).AsString().startsWith("Name 1"); });
             d.SetFiltered(true);
             d.SetRecNo(5);
         }},
        {"filter off", [](DataSet& d) { d.SetFiltered(false); d.SetRecNo(123); }},
    };
    const auto rowsOf = [](DataSet& data) {
        QStringList rows;
        for (int row = 0; row < data.RowCount(); ++row) {
            QStringList values;
            for (int field = 0; field < data.FieldCount(); ++field)
                values << data.RowString(row, field);
            rows << values.join(u'|');
        }
        return rows;
    };
    for (const auto& [step, work] : steps) {
        // Both lists finish a step before they are compared, and the label in the message tells at
        // which step they first part.
        for (auto& list : lists)
            work(*list);
        EXPECT_EQ(lists[1]->RecNo(), lists[0]->RecNo()) << step;
        EXPECT_EQ(lists[1]->RecordCount(), lists[0]->RecordCount()) << step;
        EXPECT_EQ(name(*lists[1]).AsString(), name(*lists[0]).AsString()) << step;
    }
    EXPECT_EQ(rowsOf(*lists[1]), rowsOf(*lists[0]));
    // Only the list by keys is read again. The other has been in the database's order since the
    // refresh step, and no later step writes, so the two must still agree.
    lists[1]->Requery();
    EXPECT_EQ(rowsOf(*lists[1]), rowsOf(*lists[0])) << "read again";
}

TEST_F(DataSetTest, DroppedRowsStayStoredAndADroppedEditIsNotWritten)
{
    // The ID is the key and so is not NULL in a stored row. The statement therefore returns
    // nothing and gives an empty dataset that can still be written to.
    auto writer = Open(a.Db(), "SELECT * FROM Buchungen WHERE ID IS NULL");
    for (const char* name : {"Eins", "Zwei", "Drei"}) {
        // Dropping the rows before each append keeps the dataset at one row, however many are
        // written.
        writer->DropRows();
        writer->Append();
        writer->FieldByName("EmpfaengerName").SetValue(QString::fromLatin1(name));
        writer->Post();
        EXPECT_EQ(writer->RecordCount(), 1) << name;
    }
    writer->DropRows();
    EXPECT_TRUE(writer->IsEmpty());
    EXPECT_TRUE(writer->Eof());
    writer->Append();
    writer->FieldByName("EmpfaengerName").SetValue("Nie");
    // The new row is modified, and moving the cursor would have posted it. DropRows discards it
    // and returns to browsing.
    writer->DropRows();
    EXPECT_EQ(writer->State(), TDataSetState::dsBrowse);
    // The inner query sorts first, so the names are joined in the order of their IDs.
    EXPECT_EQ(Stored("SELECT group_concat(EmpfaengerName, ',') FROM (SELECT EmpfaengerName FROM Buchungen ORDER BY ID)")
                  .toString(),
              "Eins,Zwei,Drei");
}

TEST_F(DataSetTest, PostedNewRowCarriesItsKeyAndTheDefaultsOnlyWhenReadBack)
{
    for (const bool readBack : {true, false}) {
        auto writer = Open(a.Db(), "SELECT * FROM Buchungen WHERE ID IS NULL");
        writer->SetReadBackInserts(readBack);
        writer->Append();
        writer->FieldByName("EmpfaengerName").SetValue("Eins");
        writer->FieldByName("Datum").SetValue(QDateTime(QDate(2026, 3, 1), QTime(9, 30)));
        writer->Post();
        // The row just posted has the highest ID. Reading it through b gives a value that does not
        // depend on what the dataset reports.
        const qint64 id = Stored("SELECT MAX(ID) FROM Buchungen").toLongLong();
        EXPECT_EQ(writer->FieldByName("ID").AsInteger(), id) << readBack;
        EXPECT_EQ(writer->Bookmark().toLongLong(), id) << readBack;
        EXPECT_EQ(writer->FieldByName("EmpfaengerName").AsString(), "Eins") << readBack;
        EXPECT_EQ(writer->FieldByName("Datum").AsDateTime(), QDateTime(QDate(2026, 3, 1), QTime(9, 30))) << readBack;
        // Offen has the column default 1, which only the database knows.
        EXPECT_EQ(writer->FieldByName("Offen").Value().isNull(), !readBack) << readBack;
        // An update has to find its row by key, so this shows that the key is known even when the
        // row was not read back.
        writer->Edit();
        writer->FieldByName("EmpfaengerName").SetValue("Zwei");
        writer->Post();
        EXPECT_EQ(Stored(QStringLiteral("SELECT EmpfaengerName FROM Buchungen WHERE ID = %1").arg(id)).toString(), "Zwei")
            << readBack;
    }
}

TEST_F(DataSetTest, NewRowHasNoRecordNumberUntilPosted)
{
    AddBooking("Eins");
    auto bookings = Open(a.Db());
    bookings->Append();
    // An unposted row has the number -1 and is missing from RecordCount. Posting gives it number 2
    // and raises the count to 2.
    EXPECT_EQ(bookings->RecNo(), -1);
    EXPECT_EQ(bookings->RecordCount(), 1);
    bookings->FieldByName("EmpfaengerName").SetValue("Zwei");
    bookings->Post();
    EXPECT_EQ(bookings->RecNo(), 2);
    EXPECT_EQ(bookings->RecordCount(), 2);
}

TEST_F(DataSetTest, QuotesInTextRoundTrip)
{
    auto bookings = Open(a.Db());
    bookings->Append();
    bookings->FieldByName("EmpfaengerName").SetValue("O'Brien \"GmbH\"");
    bookings->Post();
    // Reading through the other connection shows the text as stored, not as the first dataset
    // still holds it.
    EXPECT_EQ(Open(b)->FieldByName("EmpfaengerName").AsString(), "O'Brien \"GmbH\"");
}

TEST_F(DataSetTest, TextLongerThanTheColumnIsCutToItsWidth)
{
    auto bookings = Open(a.Db());
    bookings->Append();
    bookings->FieldByName("EmpfaengerName").SetValue(QString(40, u'x'));
    // The width was not set by the test but comes with the column. The text is already cut when it
    // is assigned, before Post.
    EXPECT_EQ(bookings->FieldByName("EmpfaengerName").Size(), 27);
    EXPECT_EQ(bookings->FieldByName("EmpfaengerName").AsString(), QString(27, u'x'));
    bookings->Post();
    EXPECT_EQ(Stored("SELECT length(EmpfaengerName) FROM Buchungen").toInt(), 27);
}

TEST_F(DataSetTest, FieldsAreFoundByNameIgnoringCase)
{
    auto bookings = Open(a.Db());
    // The lookup ignores case, but the field reports its name in the spelling of the column.
    EXPECT_EQ(bookings->FieldByName("ausfuehrungsart").FieldName(), "Ausfuehrungsart");
    // FindField answers an unknown name with a null pointer, while FieldByName throws, so its
    // result can be used without a check.
    EXPECT_EQ(bookings->FindField("nichtda"), nullptr);
    EXPECT_THROW(bookings->FieldByName("nichtda"), DataSetError);
}

TEST_F(DataSetTest, NullReadsAsEmptyZeroFalseOrInvalidDate)
{
    // Only KontoID is named, so the other columns take their defaults or NULL. Vorlage has a
    // default, which is why it is not NULL below.
    Command(a.Db(), "INSERT INTO Buchungen (KontoID) VALUES (NULL)").Exec();
    auto bookings = Open(a.Db());
    EXPECT_TRUE(bookings->FieldByName("KontoID").IsNull());
    EXPECT_EQ(bookings->FieldByName("KontoID").AsString(), "");
    EXPECT_EQ(bookings->FieldByName("Betrag").AsFloat(), 0.0);
    EXPECT_EQ(bookings->FieldByName("PrintOptions").AsInteger(), 0);
    EXPECT_FALSE(bookings->FieldByName("Datum").AsDateTime().isValid());
    EXPECT_FALSE(bookings->FieldByName("Vorlage").IsNull());
}

TEST_F(DataSetTest, DatesAndBooleansAreStoredAsPaddedTextAndZeroOrOne)
{
    auto bookings = Open(a.Db());
    bookings->Append();
    // Month, day, hour, minute and second have one digit each, so missing zeros would show in the
    // stored text.
    bookings->FieldByName("Datum").SetAsDateTime(QDateTime(QDate(2026, 3, 5), QTime(9, 7, 4)));
    // A date without a time is stored with midnight, in the same format as a full timestamp.
    bookings->FieldByName("SEPAMandateDate").SetValue(QDate(2026, 1, 2));
    bookings->FieldByName("Vorlage").SetAsBoolean(true);
    // Text is read with a decimal comma and stored as the number 12.5. Read back it gives "12,5",
    // as the final zero is not part of the number.
    bookings->FieldByName("Betrag").SetAsString("12,50");
    bookings->Post();
    EXPECT_EQ(Stored("SELECT Datum || '|' || SEPAMandateDate || '|' || Vorlage || '|' || Betrag FROM Buchungen").toString(),
              "2026-03-05 09:07:04|2026-01-02 00:00:00|1|12.5");
    EXPECT_EQ(bookings->FieldByName("Datum").AsDateTime(), QDateTime(QDate(2026, 3, 5), QTime(9, 7, 4)));
    EXPECT_EQ(bookings->FieldByName("Betrag").AsString(), "12,5");
}

TEST_F(DataSetTest, AnOpenDataSetLeavesNoLockBehind)
{
    AddBooking("Eins");
    AddBooking("Zwei");
    auto bookings = Open(a.Db());
    // Without a waiting time, a lock left by the open dataset fails the write at once.
    b.SetBusyTimeout(0);
    Transaction write(b);
    Command(b, "INSERT INTO Buchungen (KontoID) VALUES ('B')").Exec();
    EXPECT_NO_THROW(write.Commit());
}

TEST_F(DataSetTest, AWriteWhileAnotherUserHoldsTheFileFailsAsBusy)
{
    auto bookings = Open(a.Db());
    // A short wait keeps the test quick, as the lock below is not released until the test itself
    // rolls back.
    a.Db().SetBusyTimeout(20);
    b.ExecuteScript("BEGIN EXCLUSIVE");
    bookings->Append();
    bookings->FieldByName("EmpfaengerName").SetValue("A");
    try {
        bookings->Post();
        ADD_FAILURE() << "no error";
    } catch (const DbError& error) {
        EXPECT_EQ(error.Kind(), DbErrorKind::Busy);
    }
    // The failed Post keeps the dataset in insert state along with the typed value, so the same
    // Post can be repeated once the file is free.
    EXPECT_EQ(bookings->State(), TDataSetState::dsInsert);
    try {
        // Starting a transaction needs the lock already, so the guard's constructor throws and not
        // a later write.
        Transaction transaction(a.Db());
        ADD_FAILURE() << "no error";
    } catch (const DbError& error) {
        EXPECT_EQ(error.Kind(), DbErrorKind::Busy);
    }
    b.ExecuteScript("ROLLBACK");
    bookings->Post();
    // One row shows that the failed attempt left nothing behind and the repeated one wrote once.
    EXPECT_EQ(Stored("SELECT count(*) FROM Buchungen").toInt(), 1);
}

struct LocateCase
{
    const char* why;
    // Several field names are separated by semicolons. The values then come as a list in the same
    // order.
    QString fields;
    QVariant values;
    TLocateOptions options;
    int expectedRecNo; // 0: not found
};

TEST_F(DataSetTest, LocateFindsTheFirstMatchingRow)
{
    AddBooking("Meier", 5.0);
    AddBooking("Müller", 7.5);
    AddBooking("mueller", 7.5);
    auto bookings = Open(a.Db());
    // The records are 1 Meier, 2 Müller and 3 mueller. The key "mue" finds record 3, since the
    // second name has an umlaut there. The amount 7.5 fits records 2 and 3, so in the case with
    // two fields the name decides.
    const LocateCase cases[] = {
        {"exact text", "EmpfaengerName", "Müller", {}, 2},
        {"no options: case counts", "EmpfaengerName", "MEIER", {}, 0},
        {"case ignored", "EmpfaengerName", "MEIER", {TLocateOption::loCaseInsensitive}, 1},
        {"partial key", "EmpfaengerName", "mue", {TLocateOption::loPartialKey}, 3},
        {"partial key needs the start", "EmpfaengerName", "eier", {TLocateOption::loPartialKey}, 0},
        {"several fields", "Betrag;EmpfaengerName", QVariantList{7.5, "mueller"}, {}, 3},
        {"a number given as text", "Betrag", "5", {}, 1},
    };
    for (const LocateCase& test : cases) {
        SCOPED_TRACE(test.why);
        // Starting at the last row shows that the search runs from the first row and not from the
        // cursor.
        bookings->Last();
        const bool found = bookings->Locate(test.fields, test.values, test.options);
        EXPECT_EQ(found, test.expectedRecNo != 0);
        if (found) {
            EXPECT_EQ(bookings->RecNo(), test.expectedRecNo);
        }
    }
}

TEST_F(DataSetTest, RequeryGoesToTheFirstRowAndRefreshKeepsTheRow)
{
    AddBooking("Eins");
    const qint64 second = AddBooking("Zwei");
    auto bookings = Open(a.Db());
    bookings->Last();
    AddBooking("Drei");
    // With "Eins" gone, "Zwei" moves from record 2 to record 1. Refresh has to find it by its key,
    // as the old position now belongs to "Drei".
    Command(b, "DELETE FROM Buchungen WHERE EmpfaengerName = 'Eins'").Exec();
    bookings->Refresh();
    EXPECT_EQ(bookings->FieldByName("ID").AsLargeInt(), second);
    EXPECT_EQ(bookings->RecordCount(), 2);
    bookings->Requery();
    EXPECT_EQ(bookings->RecNo(), 1);
    EXPECT_TRUE(bookings->Bof());
}

TEST_F(DataSetTest, BookmarksReturnToARow)
{
    AddBooking("Eins");
    AddBooking("Zwei");
    auto bookings = Open(a.Db());
    bookings->Last();
    const QVariant mark = bookings->Bookmark();
    bookings->First();
    // The check comes first because GotoBookmark throws for a key that no row has, as the 999
    // below shows.
    ASSERT_TRUE(bookings->BookmarkValid(mark));
    bookings->GotoBookmark(mark);
    EXPECT_EQ(bookings->FieldByName("EmpfaengerName").AsString(), "Zwei");
    EXPECT_THROW(bookings->GotoBookmark(QVariant(qint64(999))), DataSetError);
}

TEST_F(DataSetTest, TheRowFilterAndOnFilterRecordBothDecide)
{
    AddBooking("Anna", 1.0);
    AddBooking("Bernd", 2.0);
    AddBooking("Berta", 3.0);
    auto bookings = Open(a.Db());
    bookings->SetRowFilter([](DataSet& data) { return data.FieldByName("EmpfaengerName").AsString().startsWith(u'B'); });
    bookings->OnFilterRecord = [](DataSet& data, bool& accept) { accept = data.FieldByName("Betrag").AsFloat() > 2.5; };
    // Setting the filters hides nothing until filtering is switched on.
    EXPECT_EQ(bookings->RecordCount(), 3);
    bookings->SetFiltered(true);
    // The row filter lets Bernd and Berta through, and the event then drops Bernd, whose 2.0 is
    // not above 2.5.
    EXPECT_EQ(bookings->RecordCount(), 1);
    EXPECT_EQ(bookings->FieldByName("EmpfaengerName").AsString(), "Berta");
    bookings->SetFiltered(false);
    EXPECT_EQ(bookings->RecordCount(), 3);
}

TEST_F(DataSetTest, ATableWithoutKeyIsWrittenBackByRowid)
{
    Command(a.Db(), "INSERT INTO Kontos (Nr, Konto) VALUES (1, 'Konto 1'), (2, 'Konto 2')").Exec();
    auto accounts = Open(a.Db(), "SELECT * FROM Kontos ORDER BY Nr");
    // The second account is edited so that an update reaching the wrong row, or both, would show
    // in the joined text.
    accounts->Next();
    accounts->Edit();
    accounts->FieldByName("BLZ").SetValue("99999999");
    accounts->Post();
    EXPECT_EQ(Stored("SELECT group_concat(Konto || '=' || ifnull(BLZ, '-'), ',') FROM Kontos").toString(),
              "Konto 1=-,Konto 2=99999999");
    accounts->Append();
    accounts->FieldByName("Konto").SetValue("Konto 3");
    accounts->Post();
    // The test did not set this field. The 3 is a column default, so reading back a new row works
    // by rowid as well.
    EXPECT_EQ(accounts->FieldByName("PAINVersionTransaction").AsInteger(), 3);
    accounts->Delete();
    EXPECT_EQ(Stored("SELECT count(*) FROM Kontos").toInt(), 2);
}

TEST_F(DataSetTest, ColumnsFromOutsideTheUpdateTableAreReadOnly)
{
    Command(a.Db(), "INSERT INTO Kontos (Nr, Konto, Auftraggeber) VALUES (1, 'Konto 1', 'Ich')").Exec();
    AddBooking("Du");
    // The join adds a column of a second table and a computed one. AddBooking stores 'Konto 1' as
    // KontoID, which gives the join its match.
    auto joined = Open(a.Db(), "SELECT Buchungen.*, Kontos.Auftraggeber, 1 + 1 AS Zwei FROM Buchungen "
                               "JOIN Kontos ON Kontos.Konto = Buchungen.KontoID");
    EXPECT_TRUE(joined->FieldByName("Auftraggeber").ReadOnly());
    EXPECT_TRUE(joined->FieldByName("Zwei").ReadOnly());
    // ID does belong to the table being written, yet as its key it may not be changed either.
    EXPECT_TRUE(joined->FieldByName("ID").ReadOnly());
    joined->Edit();
    // The refusal comes from the field and not from Edit. The edit goes on, and the next lines
    // change and post another column.
    EXPECT_THROW(joined->FieldByName("Auftraggeber").SetValue("Er"), DataSetError);
    joined->FieldByName("EmpfaengerName").SetValue("Sie");
    joined->Post();
    EXPECT_EQ(Stored("SELECT EmpfaengerName FROM Buchungen").toString(), "Sie");
}

TEST_F(DataSetTest, MisuseRaisesDataSetError)
{
    auto bookings = Open(a.Db());
    EXPECT_THROW(bookings->Post(), DataSetError);
    // The result is empty, so there is no row to delete.
    EXPECT_THROW(bookings->Delete(), DataSetError);
    bookings->Close();
    EXPECT_THROW(bookings->Next(), DataSetError);
    // The statement is refused as it is created, before anything is bound: parameters need a name,
    // as in :name.
    EXPECT_THROW(Command(a.Db(), "SELECT * FROM Buchungen WHERE ID = ?"), DataSetError);
}

TEST(InMemoryDataSet, KeepsItsRowsAcrossCloseAndOpenAndWritesAnyField)
{
    // Without a connection the rows exist only in the dataset. Close therefore must not discard
    // them, as there is nowhere to read them from again.
    DataSet copy;
    copy.SetFieldDefs({{"ID", FieldKind::Integer, 0}, {"RcptKto", FieldKind::String, 34}});
    copy.CreateDataSet();
    // The IDs go in out of order, so the checks below show that rows keep the order of insertion.
    for (qint64 id : {17, 4}) {
        copy.Append();
        copy.FieldByName("ID").SetValue(id);
        copy.FieldByName("RcptKto").SetValue("DE02");
        copy.Post();
    }
    copy.Close();
    copy.Open();
    EXPECT_EQ(copy.RecordCount(), 2);
    EXPECT_EQ(copy.FieldByName("ID").AsInteger(), 17);
    // The cursor moves to the row that followed the deleted one.
    copy.Delete();
    EXPECT_EQ(copy.FieldByName("ID").AsInteger(), 4);
    EXPECT_EQ(copy.FieldDefs().size(), 2u);
}

class TransactionTest : public ::testing::Test
{
protected:
    // Counting uses the connection that writes, so it also sees work that is not committed yet.
    int Count() { return Command(database.Db(), "SELECT count(*) FROM BLZ").QuerySingleValue().toInt(); }
    void Add() { Command(database.Db(), "INSERT INTO BLZ (BLZ) VALUES ('1')").Exec(); }
    FreshDatabase database;
};

TEST_F(TransactionTest, UncommittedWorkIsRolledBackAndNestedGuardsAreSavepoints)
{
    {
        Transaction outer(database.Db());
        Add();
        {
            Transaction inner(database.Db());
            Add();
        }
        // The first inner guard ended without Commit and took back its own row. The outer guard's
        // row is still there.
        EXPECT_EQ(Count(), 1);
        {
            Transaction inner(database.Db());
            Add();
            inner.Commit();
        }
        outer.Commit();
    }
    // This is the row of the outer guard plus that of the second, committed inner one.
    EXPECT_EQ(Count(), 2);
    {
        Transaction dropped(database.Db());
        Add();
    }
    EXPECT_EQ(Count(), 2);
}

/// The disk comes first, so that the database's connection goes through it.
class FullDiskTransactionTest : public ::testing::Test
{
protected:
    int Count() { return Command(database.Db(), "SELECT count(*) FROM Seiten").QuerySingleValue().toInt(); }
    FailingDisk disk;
    FreshDatabase database;
};

// A full disk while the page cache spills makes SQLite roll the whole transaction back by
// itself. A writer that takes the error for its one row's and goes on must not write on
// statement by statement: each later statement and the commit fail with the same error.
TEST_F(FullDiskTransactionTest, WorkAfterSQLiteEndedTheTransactionItselfFailsWithItsErrorAndNothingStays)
{
    Connection& db = database.Db();
    db.ExecuteScript("CREATE TABLE Seiten (Text TEXT)");
    // The statement is prepared once and used before, during and after the failure, so it must
    // also recover from it.
    Command insert(db, "INSERT INTO Seiten (Text) VALUES (:text)");
    // Long texts fill the database's pages quickly, so a few rows are enough to make the file
    // grow.
    insert.Bind("text", QString(1000, u'x'));
    {
        Transaction transaction(db, TransactionWork::Appends);
        // A page cache this small has to write pages out in the middle of the transaction. With a
        // larger one, 100 rows would stay in memory and the disk would fail only at the commit.
        db.ExecuteScript("PRAGMA cache_size = 2");
        disk.FailFrom(DiskMoment::DatabaseGrows, 1);
        QString full;
        // The loop ends at the first error and keeps its message for comparison. The limit of 100
        // ends it if the disk does not fail.
        for (int row = 0; row < 100 && full.isEmpty(); ++row) {
            try {
                insert.Exec();
            } catch (const DbError& error) {
                full = error.Message();
            }
        }
        // From here on the disk works again, so an error below comes from the lost transaction and
        // not from writing.
        disk.Heal();
        ASSERT_EQ(full, "Die Datenbank kann nicht geschrieben werden: Kein Speicherplatz auf dem Gerät.");
        // SQLite reports autocommit mode when no transaction is open. An insert run now would be
        // committed on its own.
        ASSERT_TRUE(sqlite3_get_autocommit(db.Handle())) << "SQLite ended the transaction by itself";
        const auto failsAsFull = [&full](const std::function<void()>& work) {
            try {
                work();
                ADD_FAILURE() << "ran on its own";
            } catch (const DbError& error) {
                EXPECT_EQ(error.Message(), full);
            }
        };
        failsAsFull([&insert] { insert.Exec(); });
        failsAsFull([&db] { Transaction nested(db); });
        failsAsFull([&transaction] { transaction.Commit(); });
    }
    EXPECT_EQ(Count(), 0);
    // The guard has to count itself out although its transaction was gone. Otherwise the next one
    // would be taken for a nested guard and open a savepoint.
    EXPECT_EQ(db.TransactionDepth(), 0);
    {
        Transaction next(db);
        insert.Exec();
        next.Commit();
    }
    EXPECT_EQ(Count(), 1);
}

}

TEST_F(DataSetTest, AListReadOnDemandReadsItsRowsWhenFirstLookedAtAndHoldsNoLockBefore)
{
    AddBooking("Erste");
    DataSet bookings(a.Db());
    bookings.SetCommandText("SELECT * FROM Buchungen ORDER BY ID");
    bookings.SetReadOnDemand(true);
    int scrolls = 0;
    bookings.AfterScroll = [&scrolls](DataSet&) { ++scrolls; };
    bookings.Open();
    EXPECT_TRUE(bookings.Active());
    // The dataset is open and knows its fields, but its rows are still unread. The field lookup
    // below does not change that.
    EXPECT_TRUE(bookings.RowsPending());
    EXPECT_EQ(bookings.FieldByName("EmpfaengerName").FieldName(), "EmpfaengerName");
    // Another user commits while the list is open and unread.
    Command(b, "INSERT INTO Buchungen (KontoID, EmpfaengerName, Betrag) VALUES ('Konto 1', 'Zweite', 5)").Exec();
    // A second reading is put off just like the first, and with no row reached yet AfterScroll has
    // not run.
    bookings.Requery();
    EXPECT_TRUE(bookings.RowsPending());
    EXPECT_EQ(scrolls, 0);

    // Each entry is a different way of needing the rows, and one look must be enough to load them.
    const std::function<void(DataSet&)> looks[] = {
        [](DataSet& data) { EXPECT_EQ(data.RecordCount(), 2); },
        [](DataSet& data) { EXPECT_FALSE(data.Eof()); },
        [](DataSet& data) { EXPECT_EQ(data.FieldByName("EmpfaengerName").AsString(), "Erste"); },
        [](DataSet& data) { data.Next(); EXPECT_EQ(data.FieldByName("EmpfaengerName").AsString(), "Zweite"); },
        [](DataSet& data) { EXPECT_TRUE(data.Locate("EmpfaengerName", "Zweite")); },
        [](DataSet& data) { data.Last(); EXPECT_EQ(data.RecNo(), 2); },
    };
    for (const auto& look : looks) {
        // The previous look has loaded the rows, so reopening makes them pending again.
        bookings.Close();
        bookings.Open();
        ASSERT_TRUE(bookings.RowsPending());
        look(bookings);
        EXPECT_FALSE(bookings.RowsPending());
    }
}

TEST_F(DataSetTest, AForwardOnlyWalkGivesEveryRowOnceAndLetsGoOfItsLockAtTheEnd)
{
    for (const QString& name : {"Erste", "Zweite", "Dritte"})
        AddBooking(name);
    DataSet bookings(a.Db());
    bookings.SetCommandText("SELECT ID, EmpfaengerName FROM Buchungen WHERE Betrag > :least ORDER BY ID");
    bookings.SetParameter("least", 1.0);
    bookings.SetForwardOnly(true);
    int scrolls = 0;
    bookings.AfterScroll = [&scrolls](DataSet&) { ++scrolls; };
    bookings.Open();
    // Counting gives the total without using up the walk: the loops below still start at the first
    // row.
    EXPECT_EQ(bookings.RecordCount(), 3);
    // The count stops at the given limit: 2 of the 3 rows here, while a limit of 4 gives the 3
    // that exist.
    EXPECT_EQ(bookings.RecordCountUpTo(2), 2);
    EXPECT_EQ(bookings.RecordCountUpTo(4), 3);
    // First can start the walk again after it has reached the end, so the second pass must give
    // the same rows.
    for (int pass = 0; pass < 2; ++pass) {
        QStringList names;
        QList<int> recNos;
        for (bookings.First(); !bookings.Eof(); bookings.Next()) {
            names << bookings.FieldByName("EmpfaengerName").AsString();
            recNos << bookings.RecNo();
        }
        EXPECT_EQ(names, QStringList({"Erste", "Zweite", "Dritte"})) << "pass " << pass;
        EXPECT_EQ(recNos, QList<int>({1, 2, 3}));
        EXPECT_EQ(bookings.FieldByName("EmpfaengerName").AsString(), "Dritte") << "the last row stays current";
        EXPECT_FALSE(bookings.IsEmpty());
        EXPECT_EQ(bookings.Bookmark(), bookings.FieldByName("ID").Value());
    }
    // Open scrolls once. A pass adds one for First and three for Next, as the Next that finds the
    // end counts too, which makes nine.
    EXPECT_EQ(scrolls, 1 + 2 * 4);

    b.SetBusyTimeout(0);
    // The dataset is still open here. With no waiting time on b, the commit succeeds only if the
    // finished walk has let go of its lock.
    Transaction write(b);
    Command(b, "INSERT INTO Buchungen (KontoID) VALUES ('B')").Exec();
    EXPECT_NO_THROW(write.Commit());
}

TEST_F(DataSetTest, AForwardOnlyDataSetRefusesWhatNeedsRowsItHasLeft)
{
    AddBooking("Erste");
    AddBooking("Zweite");
    const std::function<void(DataSet&)> refused[] = {
        [](DataSet& data) { data.Prior(); },
        [](DataSet& data) { data.Last(); },
        [](DataSet& data) { data.Edit(); },
        [](DataSet& data) { data.Append(); },
        [](DataSet& data) { data.Delete(); },
        [](DataSet& data) { data.Refresh(); },
        [](DataSet& data) { data.Locate("EmpfaengerName", "Erste"); },
        [](DataSet& data) { data.GotoBookmark(data.Bookmark()); },
        [](DataSet& data) { data.SetFiltered(true); },
    };
    for (const auto& operation : refused) {
        auto bookings = std::make_unique<DataSet>(a.Db());
        bookings->SetCommandText("SELECT * FROM Buchungen ORDER BY ID");
        bookings->SetForwardOnly(true);
        bookings->Open();
        // The first row is now behind the cursor, and operations such as Prior and Locate would
        // need it again.
        bookings->Next();
        EXPECT_THROW(operation(*bookings), DataSetError);
        // A refused call leaves the cursor and the current row as they were, so the walk could go
        // on.
        EXPECT_EQ(bookings->FieldByName("EmpfaengerName").AsString(), "Zweite");
    }
    DataSet none(a.Db());
    none.SetCommandText("SELECT * FROM Buchungen WHERE ID < 0");
    none.SetForwardOnly(true);
    none.Open();
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_TRUE(none.Eof());
    // An empty result has the record number 0, unlike a new unposted row, which has -1.
    EXPECT_EQ(none.RecNo(), 0);
    EXPECT_EQ(none.RecordCount(), 0);
    EXPECT_EQ(none.RecordCountUpTo(2), 0);
}
