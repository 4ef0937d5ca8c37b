/*
 * Drives a TDatamod over real database files and checks what listing, marking, clearing, posting
 * and importing leave behind. Tests that need bookings write them into the file first and connect
 * afterwards, because connecting opens the datasets; rows changed later are seen after
 * DoBuchungsRequery. Statements are traced, rows counted and failures planted on the module's own
 * connection, while the file's contents are read back by path, so that they show what was
 * committed. A dialog has to be announced to the scripted presenter before the call that raises
 * it.
 */
#include "DataModuleFixture.h"

#include "payments/Velmo.SEPA.MandateStorage.h"
#include "platform/db/Command.h"
#include "platform/db/DbError.h"
#include "support/FailingDisk.h"

#include <sqlite3.h>

#include <algorithm>

namespace {

/// Count open bookings of Account, named "Name 1" and on, with the amounts 1 and on.
void AddOpenBookings(const QString& path, int count, const QString& account = QStringLiteral("Konto 1"))
{
    Connection connection;
    connection.Open(path);
    // The recursion starts at 1 and stops once i reaches the count: 3 gives 1, 2, 3, so the
    // amounts add up to 6. The first row comes without a test of the count, so 0 would still
    // insert one booking.
    Command insert(connection, QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < :count) "
                                              "INSERT INTO Buchungen (KontoID, EmpfaengerName, Betrag, Datum, Offen) "
                                              "SELECT :konto, 'Name ' || i, i, '2026-03-01 00:00:00', 1 FROM n"));
    insert.Bind(QStringLiteral("count"), count);
    insert.Bind(QStringLiteral("konto"), account);
    insert.Exec();
}

/// How many marking statements the trace saw.
int MarkingStatements(const QStringList& statements)
{
    return int(std::count_if(statements.cbegin(), statements.cend(), [](const QString& statement) {
        return statement.startsWith(QStringLiteral("UPDATE Buchungen SET Offen"));
    }));
}

// Names the booking whose change is to fail and counts how often it came up. SQLite keeps a bare
// pointer to it, so it has to outlive the updates made through that connection.
struct FailingRow
{
    qint64 Id;
    int Seen = 0;
};

/// True the first time it sees the failing row's ID, so a trigger fails one statement only.
void FailOnce(sqlite3_context* context, int, sqlite3_value** arguments)
{
    auto* row = static_cast<FailingRow*>(sqlite3_user_data(context));
    // The counter moves only when the ID matches, because && stops at the first false. With Id
    // 1501, a call for 7 gives 0 and leaves Seen at 0, the first call for 1501 gives 1, and a
    // second one gives 0.
    const bool first = sqlite3_value_int64(arguments[0]) == row->Id && row->Seen++ == 0;
    sqlite3_result_int(context, first ? 1 : 0);
}

/// Makes the statement that changes Row's booking fail, the first time only.
void RefuseOnceToChange(Connection& connection, FailingRow& row)
{
    // The function exists on this connection alone, so it must be the one that does the marking.
    // No destructor is passed, so the row stays the caller's.
    sqlite3_create_function_v2(connection.Handle(), "fail_once", 1, SQLITE_UTF8, &row, FailOnce, nullptr, nullptr, nullptr);
    // A temporary trigger belongs to the connection and is not written to the file, so the schema
    // read back later is unaffected. ABORT undoes the statement that fired it and leaves the
    // transaction open; undoing earlier statements is up to the module.
    connection.ExecuteScript(QStringLiteral("CREATE TEMP TRIGGER refuse_one BEFORE UPDATE ON main.Buchungen "
                                            "WHEN fail_once(NEW.ID) BEGIN SELECT RAISE(ABORT, 'refused'); END"));
}

void ExpectMarkingError(ScriptedDialogPresenter& dialogs)
{
    dialogs.Expect(TDialogKind::MessageDialog, QStringLiteral("Es ist ein Fehler beim Markieren der Buchungen als getätigt aufgetreten.\r\n"),
                   mrOk);
}

} // namespace

/// The IDs of the bookings of the current account, in the bookings dataset's order.
TDatasetIDList IDsOf(DataSet& bookings)
{
    TDatasetIDList ids;
    for (bookings.First(); !bookings.Eof(); bookings.Next())
        ids << bookings.FieldByName(QStringLiteral("ID")).AsInteger();
    return ids;
}

/// Counts the rows the statements of a connection give back while it lives.
class RowsRead
{
public:
    explicit RowsRead(Connection& connection) : m_connection(connection)
    {
        // A connection has one trace callback, so this replaces any other trace on it. SQLite
        // holds the address of this object until the destructor clears the callback, and the
        // connection must still be open then.
        sqlite3_trace_v2(m_connection.Handle(), SQLITE_TRACE_ROW, Count, this);
    }
    ~RowsRead() { sqlite3_trace_v2(m_connection.Handle(), 0, nullptr, nullptr); }
    int Rows() const { return m_rows; }

private:
    static int Count(unsigned, void* self, void*, void*)
    {
        ++static_cast<RowsRead*>(self)->m_rows;
        return 0;
    }
    Connection& m_connection;
    int m_rows = 0;
};

TEST_F(DataModuleTest, TheListTakesTheCollationsOrderFromItsIndexAndReadsOnlyTheRowsLookedAt)
{
    const QString path = NewDatabase();
    AddOpenBookings(path, 3000);
    // Inserted last to first, so that neither the IDs nor the table's order give the answer.
    RunSql(path, QStringLiteral("INSERT INTO Buchungen (ID, KontoID, EmpfaengerName, Offen) VALUES "
                                "(9040, 'Konto 1', 'zoe', 1), (9039, 'Konto 1', 'Zoë', 1), (9038, 'Konto 1', 'ss', 1), "
                                "(9037, 'Konto 1', 'ß', 1), (9036, 'Konto 1', 'Äpfel', 1), (9035, 'Konto 1', 'apfel', 1), "
                                "(9034, 'Konto 1', NULL, 1), (9033, 'Konto 1', '', 1), (9032, 'Konto 1', 5, 1), "
                                "(9031, 'Konto 1', CAST(X'FF41' AS TEXT), 1), (9030, 'Konto 1', 'Müller', 1), "
                                "(9029, 'Konto 1', 'mueller', 1), (9028, 'konto 1', 'Müller', 1), (9027, 'Konto 1', 'Müller', 1), "
                                "(9026, 'Konto 2', 'Aaron', 1), (9025, 'Konto 1', 'Aaron', 0)"));
    // NOT INDEXED makes SQLite scan the table and sort, so the expected order does not depend on
    // the index under test. The ID settles equal names: of the two 'Müller' rows 9030 and 9027,
    // 9027 comes first although it was inserted later.
    TDatasetIDList expected;
    {
        Connection reader;
        reader.Open(path);
        Command sorted(reader, QStringLiteral("SELECT ID FROM Buchungen NOT INDEXED WHERE KontoID = 'Konto 1' AND Offen = 1 "
                                              "ORDER BY EmpfaengerName COLLATE VELMO_DE, ID"));
        while (sorted.Step())
            expected << sorted.ColumnValue(0).toInt();
    }
    datamod->ConnectToDatabase();
    DataSet& bookings = datamod->BetterADODataSetBuchungen();
    Connection& connection = datamod->ADOConnectionAccess();

    Command plan(connection, QStringLiteral("EXPLAIN QUERY PLAN ") + bookings.CommandText());
    plan.Bind(QStringLiteral("konto"), Options().KontoAktuell);
    QStringList steps;
    while (plan.Step())
        steps << plan.ColumnValue(3).toString();
    EXPECT_TRUE(steps.join(u'\n').contains(QStringLiteral("ix_offene_buchungen"))) << steps.join(u'\n').toStdString();
    EXPECT_FALSE(steps.join(u'\n').contains(QStringLiteral("TEMP B-TREE"))) << "the database does not sort";

    {
        // Counting starts after the plan has been read and ends before IDsOf, which walks the
        // whole list and would spoil the figure. A list that fetched all its rows twice would
        // count about 6000 and exceed the limit of some 3200.
        RowsRead read(connection);
        datamod->DoBuchungsRequery();
        EXPECT_EQ(bookings.RecordCount(), expected.size());
        bookings.SetRecNo(2000);
        EXPECT_EQ(bookings.FieldByName(QStringLiteral("ID")).AsInteger(), expected.at(1999));
        // The keys of every row, and two batches of whole rows: the first and the 2000th.
        EXPECT_LT(read.Rows(), expected.size() + 200);
    }
    EXPECT_EQ(IDsOf(bookings), expected);
}

// Bookings 7 and 180 are left out of a list in reverse order, so both the grouping into runs and
// the rows left alone can be seen. The runs hold 6, 172 and 2320 IDs, together the 2498 expected
// at the end.
TEST_F(DataModuleTest, MarkingTakesExactlyTheGivenIDsInOneTransaction)
{
    const QString path = NewDatabase();
    AddOpenBookings(path, 2500);
    Options().LastschriftAlsAAuftrag = true;
    datamod->ConnectToDatabase();
    TDatasetIDList ids = IDsOf(datamod->BetterADODataSetBuchungen());
    ids.removeOne(7);
    ids.removeOne(180);
    std::reverse(ids.begin(), ids.end());
    StatementTrace trace(datamod->ADOConnectionAccess());

    EXPECT_TRUE(datamod->MarkAsProcessed(ids, TransactionExecuteType::teSEPAFile, false));

    // One statement per run of consecutive IDs, whatever their order: 1-6, 8-179, 181-2500.
    EXPECT_EQ(MarkingStatements(trace.Statements()), 3);
    EXPECT_EQ(trace.Statements().filter(QStringLiteral("BEGIN")).size(), 1) << trace.Statements().join(u'\n').left(400).toStdString();
    EXPECT_EQ(QueryValue(path, QStringLiteral("SELECT group_concat(ID) FROM (SELECT ID FROM Buchungen WHERE Offen = 1 ORDER BY ID)")).toString(),
              QStringLiteral("7,180"));
    EXPECT_EQ(QueryValue(path, QStringLiteral("SELECT count(*) FROM Buchungen WHERE Offen = 0 AND Ausfuehrungsart = 'SEPA-Datei' "
                                              "AND Abbuchungsauftrag = 1 AND Erstelldatum = '2026-03-05 09:07:04'")).toInt(),
              2498);
}

TEST_F(DataModuleTest, AFailedMarkingStatementLeavesEveryBookingOpen)
{
    const QString path = NewDatabase();
    AddOpenBookings(path, 2500);
    datamod->ConnectToDatabase();
    Connection& connection = datamod->ADOConnectionAccess();
    DataSet& bookings = datamod->BetterADODataSetBuchungen();
    const TDatasetIDList ids = IDsOf(bookings);
    FailingRow row{ids.at(1500)};
    RefuseOnceToChange(connection, row);
    ExpectMarkingError(dialogs);

    // True as the last argument removes the bookings once marked, as the test with the quoted
    // account name shows, so a count below 2500 would reveal rows deleted as well as rows closed.
    EXPECT_FALSE(datamod->MarkAsProcessed(ids, TransactionExecuteType::teDTAFile, true));

    EXPECT_EQ(QueryValue(path, QStringLiteral("SELECT count(*) FROM Buchungen WHERE Offen = 1")).toInt(), 2500)
        << "a marking is all or nothing";
    // The count was read by path, where an unfinished transaction of the module would not show. A
    // depth of 0 proves that it was rolled back and not just left open.
    EXPECT_EQ(connection.TransactionDepth(), 0);
}

TEST_F(DataModuleTest, AMarkingOnAFullDiskLeavesEveryBookingOpenAndSaysSoInGerman)
{
    const QString path = NewDatabase();
    AddOpenBookings(path, 2500);
    FailingDisk disk;
    datamod->ConnectToDatabase();
    Connection& connection = datamod->ADOConnectionAccess();
    const TDatasetIDList ids = IDsOf(datamod->BetterADODataSetBuchungen());
    dialogs.Expect(TDialogKind::MessageDialog,
                   QStringLiteral("Es ist ein Fehler beim Markieren der Buchungen als getätigt aufgetreten.\r\n"
                                  "Die Datenbank kann nicht geschrieben werden: Kein Speicherplatz auf dem Gerät."),
                   mrOk);
    // Armed after connecting and listing, so that these still succeed and the marking is what
    // meets the full disk.
    disk.FailFrom(DiskMoment::JournalGrows, 3);

    EXPECT_FALSE(datamod->MarkAsProcessed(ids, TransactionExecuteType::teDTAFile, false));

    disk.Heal();
    EXPECT_TRUE(disk.Failed());
    EXPECT_EQ(connection.TransactionDepth(), 0);
    datamod->CloseConnection();
    EXPECT_EQ(QueryValue(path, QStringLiteral("SELECT count(*) FROM Buchungen WHERE Offen = 1")).toInt(), 2500)
        << "a marking is all or nothing";
}

/// What a database holds of its open bookings' index after a marking.
struct OpenBookingsIndexState
{
    QString Definition;
    QString Check;
    int Listed;
};

OpenBookingsIndexState OpenBookingsIndexOf(const QString& path)
{
    // INDEXED BY makes SQLite use that index or fail the statement, so the count comes from its
    // entries, for all accounts. The condition Offen = 1 is needed because the index covers open
    // bookings alone.
    return {QueryValue(path, QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'ix_offene_buchungen'")).toString(),
            QueryValue(path, QStringLiteral("PRAGMA integrity_check")).toString(),
            QueryValue(path, QStringLiteral("SELECT count(*) FROM Buchungen INDEXED BY ix_offene_buchungen WHERE Offen = 1")).toInt()};
}

// Of 12003 open bookings 11000 are marked, so 1003 stay in the index: 1000 of the current account
// and 3 of 'Konto 2', which shows that the rebuild takes in accounts that were not marked.
TEST_F(DataModuleTest, MarkingMostOpenBookingsRebuildsTheirIndexOverTheRest)
{
    const QString path = NewDatabase();
    AddOpenBookings(path, 12000);
    AddOpenBookings(path, 3, QStringLiteral("Konto 2"));
    const QString definition = OpenBookingsIndexOf(path).Definition;
    datamod->ConnectToDatabase();
    const TDatasetIDList ids = IDsOf(datamod->BetterADODataSetBuchungen()).mid(0, 11000);
    StatementTrace trace(datamod->ADOConnectionAccess());

    EXPECT_TRUE(datamod->MarkAsProcessed(ids, TransactionExecuteType::teSEPAFile, false));

    EXPECT_EQ(trace.Statements().filter(QStringLiteral("CREATE INDEX ix_offene_buchungen")).size(), 1);
    const OpenBookingsIndexState after = OpenBookingsIndexOf(path);
    EXPECT_EQ(after.Definition, definition);
    EXPECT_EQ(after.Check, QStringLiteral("ok"));
    EXPECT_EQ(after.Listed, 1003);
    datamod->DoBuchungsRequery();
    EXPECT_EQ(datamod->BetterADODataSetBuchungen().RecordCount(), 1000);
}

// SQLite refuses to drop an index while a statement on the same connection is still reading, so
// the rebuild used for large markings is not possible here. The marking has to succeed all the
// same, and the read has to go on afterwards.
TEST_F(DataModuleTest, ABulkMarkingBesideAnUnfinishedReadKeepsTheIndexUpRowByRow)
{
    const QString path = NewDatabase();
    AddOpenBookings(path, 12000);
    datamod->ConnectToDatabase();
    Connection& connection = datamod->ADOConnectionAccess();
    const TDatasetIDList ids = IDsOf(datamod->BetterADODataSetBuchungen());
    Command reading(connection, QStringLiteral("SELECT ID FROM Buchungen INDEXED BY ix_offene_buchungen WHERE Offen = 1"));
    ASSERT_TRUE(reading.Step());

    EXPECT_TRUE(datamod->MarkAsProcessed(ids.mid(0, 11000), TransactionExecuteType::teSEPAFile, false));

    EXPECT_TRUE(reading.Step());
    reading.Reset();
    const OpenBookingsIndexState after = OpenBookingsIndexOf(path);
    EXPECT_EQ(after.Check, QStringLiteral("ok"));
    EXPECT_EQ(after.Listed, 1000);
}

// Here all 12000 bookings are to be marked and one row fails. Index changes are part of a SQLite
// transaction, so the rollback must leave the index with its first definition and all 12000
// entries.
TEST_F(DataModuleTest, AFailedBulkMarkingKeepsTheOpenBookingsIndex)
{
    const QString path = NewDatabase();
    AddOpenBookings(path, 12000);
    const QString definition = OpenBookingsIndexOf(path).Definition;
    datamod->ConnectToDatabase();
    Connection& connection = datamod->ADOConnectionAccess();
    const TDatasetIDList ids = IDsOf(datamod->BetterADODataSetBuchungen());
    FailingRow row{ids.at(11000)};
    RefuseOnceToChange(connection, row);
    ExpectMarkingError(dialogs);

    EXPECT_FALSE(datamod->MarkAsProcessed(ids, TransactionExecuteType::teDTAFile, false));

    const OpenBookingsIndexState after = OpenBookingsIndexOf(path);
    EXPECT_EQ(after.Definition, definition);
    EXPECT_EQ(after.Check, QStringLiteral("ok"));
    EXPECT_EQ(after.Listed, 12000);
}

TEST_F(DataModuleTest, ClearHistoryKeepsTemplatesUnknownKindsOpenRowsAndOtherAccounts)
{
    const QString path = NewDatabase();
    // Rows 1 and 6 go: both are executed and of a known kind, and 'KONTO 1' counts as the same
    // account as 'Konto 1'. Row 2 is a template, 3 has no kind, 4 is open and 5 belongs to another
    // account.
    RunSql(path, QStringLiteral("INSERT INTO Buchungen (ID, KontoID, Offen, Ausfuehrungsart) VALUES "
                                "(1, 'Konto 1', 0, 'SEPA-Datei'), (2, 'Konto 1', 0, 'Vorlage'), (3, 'Konto 1', 0, NULL), "
                                "(4, 'Konto 1', 1, 'SEPA-Datei'), (5, 'Konto 2', 0, 'SEPA-Datei'), (6, 'KONTO 1', 0, 'Ausdruck')"));
    datamod->ConnectToDatabase();

    datamod->ClearHistory();

    EXPECT_EQ(QueryValue(path, QStringLiteral("SELECT group_concat(ID) FROM (SELECT ID FROM Buchungen ORDER BY ID)")).toString(),
              QStringLiteral("2,3,4,5"));
}

TEST_F(DataModuleTest, AccountNameWithQuotesWorksEverywhere)
{
    // Holds both kinds of SQL quote, so a name pasted into a statement without binding or escaping
    // would break it.
    const QString account = QStringLiteral("O'Brien \"GmbH\"");
    const QString path = NewDatabase();
    RunSql(path, QStringLiteral("UPDATE Kontos SET Konto = 'O''Brien \"GmbH\"', DefaultType = 1"));
    AddOpenBookings(path, 3, account);
    RunSql(path, QStringLiteral("INSERT INTO Buchungen (KontoID, EmpfaengerName, EmpfaengerKtoNr, EmpfaengerBLZ, Offen, Vorlage, "
                                "Ausfuehrungsart) VALUES ('O''Brien \"GmbH\"', 'Vorlage A', '1', '2', 0, 0, 'Vorlage')"));
    Options().KontoAktuell = account;
    datamod->ConnectToDatabase();
    DataSet& bookings = datamod->BetterADODataSetBuchungen();

    EXPECT_EQ(bookings.RecordCount(), 3);
    EXPECT_EQ(datamod->BetterADODataSetVorlagen().RecordCount(), 1);
    EXPECT_TRUE(host.Summary.startsWith(QStringLiteral("3 Buchungen 6")));
    // The new row takes its account from the setting and its date from the clock, with the time
    // cut to midnight: 09:07:04 becomes 00:00.
    bookings.Append();
    EXPECT_EQ(bookings.FieldByName(QStringLiteral("KontoID")).AsString(), account);
    EXPECT_EQ(bookings.FieldByName(QStringLiteral("Datum")).AsDateTime(), QDateTime(QDate(2026, 3, 5), QTime(0, 0)));
    EXPECT_EQ(bookings.FieldByName(QStringLiteral("Lastschrift")).AsInteger(), 1);
    bookings.FieldByName(QStringLiteral("EmpfaengerName")).SetAsString(QStringLiteral("Neu"));
    datamod->DoPost();
    datamod->DoBuchungsRequery();
    EXPECT_EQ(bookings.RecordCount(), 4);
    datamod->MarkAsProcessed(IDsOf(bookings), TransactionExecuteType::tePrint, true);
    EXPECT_EQ(QueryValue(path, QStringLiteral("SELECT group_concat(EmpfaengerName) FROM Buchungen")).toString(), QStringLiteral("Vorlage A"));
}

TEST_F(DataModuleTest, BuchungsFieldsListThePurposeLinesAndEmptyRest)
{
    // Three purpose lines come from the table, each under its own name and again as PrnVerw; 4 to
    // 14 are filled with empty text, so the result still has 14 PrnVerw columns.
    Options().AnzVwz = 3;
    EXPECT_EQ(TDatamod::GetBuchungsFields(),
              QStringLiteral("*,Vwz1, Vwz1 as PrnVerw1,Vwz2, Vwz2 as PrnVerw2,Vwz3, Vwz3 as PrnVerw3,'' as PrnVerw4,'' as PrnVerw5,"
                             "'' as PrnVerw6,'' as PrnVerw7,'' as PrnVerw8,'' as PrnVerw9,'' as PrnVerw10,'' as PrnVerw11,"
                             "'' as PrnVerw12,'' as PrnVerw13,'' as PrnVerw14"));
}

TEST_F(DataModuleTest, RecentSourcesAreTheLastTenNewestLastAndMatchPathsExactly)
{
    ConnectNewDatabase();
    EXPECT_EQ(datamod->GetRecentlyImportedFileNames(), nullptr);
    // Differs from '/daten/a_b.csv' in one letter. Under LIKE the underscore stands for any
    // character, so a pattern match would take the two for the same file.
    const QString similar = QStringLiteral("/daten/axb.csv");
    datamod->AddTransactionFileToRecentFiles(similar);
    clock.Advance(1000);
    QStringList added;
    for (int i = 1; i <= 11; ++i) {
        added << QStringLiteral("/daten/datei%1.csv").arg(i);
        datamod->AddTransactionFileToRecentFiles(added.last());
    }
    // Same second: the later row is the newer one.
    datamod->AddTransactionFileToRecentFiles(QStringLiteral("/daten/a_b.csv"));
    datamod->AddTransactionFileToRecentFiles(QStringLiteral("/DATEN/A_B.CSV"));

    const auto names = datamod->GetRecentlyImportedFileNames();
    ASSERT_NE(names, nullptr);
    // Twelve files came after the first one: datei1 to datei11 and a_b.csv. The upper-case path
    // replaces a_b.csv instead of adding to it, so the last ten are datei3 to datei11 and
    // '/DATEN/A_B.CSV'.
    EXPECT_EQ(*names, added.mid(2) + QStringList{QStringLiteral("/DATEN/A_B.CSV")});
    EXPECT_EQ(TDatamod::QuerySingleValue(datamod->ADOConnectionAccess(),
                                         QStringLiteral("SELECT count(*) FROM importspaltenschema WHERE Dateipfad = '/daten/axb.csv'")),
              QVariant(qint64(1)));
    EXPECT_EQ(datamod->GetLastImportedADOConnection(), QString());
    datamod->AddTransactionFileToRecentFiles(QStringLiteral("Provider=SQLOLEDB.1;Data Source=x"));
    EXPECT_EQ(datamod->GetLastImportedADOConnection(), QStringLiteral("Provider=SQLOLEDB.1;Data Source=x"));
}

TEST_F(DataModuleTest, StatusBarCountsANewRowAsOneMore)
{
    const QString path = NewDatabase();
    AddOpenBookings(path, 2);
    datamod->ConnectToDatabase();
    DataSet& bookings = datamod->BetterADODataSetBuchungen();
    bookings.Last();
    EXPECT_EQ(host.StatusText, QStringLiteral("Buchung Nr. 2 von 2"));

    bookings.Append();

    EXPECT_EQ(host.StatusText, QStringLiteral("Buchung Nr. 3 von 3"));
}

// SUM over no rows is NULL in SQL; the summary has to show 0,00 all the same, and the position is
// 0 and not 1.
TEST_F(DataModuleTest, EmptyAccountSumsToZero)
{
    ConnectNewDatabase();
    EXPECT_EQ(host.Summary, QStringLiteral("0 Buchungen 0,00 €"));
    EXPECT_EQ(host.StatusText, QStringLiteral("Buchung Nr. 0 von 0"));
}

TEST_F(DataModuleTest, OneBookingIsCountedInTheSingular)
{
    const QString path = NewDatabase();
    AddOpenBookings(path, 1);
    datamod->ConnectToDatabase();
    EXPECT_EQ(host.Summary, QStringLiteral("1 Buchung 1,00 €"));
}

TEST_F(DataModuleTest, PostingARowAnotherUserDeletedShowsBothSentencesRequeriesAndRaises)
{
    const QString path = NewDatabase();
    AddOpenBookings(path, 3);
    datamod->ConnectToDatabase();
    DataSet& bookings = datamod->BetterADODataSetBuchungen();
    ASSERT_TRUE(bookings.Locate(QStringLiteral("ID"), 2));
    datamod->DoEdit();
    bookings.FieldByName(QStringLiteral("Betrag")).SetAsFloat(99.5);
    // Deletes the row between edit and post through a connection of its own, as another user
    // would; the pending change then finds no row to update.
    Connection other;
    other.Open(path);
    other.ExecuteScript(QStringLiteral("DELETE FROM Buchungen WHERE ID = 2"));
    dialogs.Expect(TDialogKind::MessageDialog,
                   QStringLiteral("Dieser Datensatz wurde bereits durch einen anderen Benutzer gelöscht.\r\n"
                                  "Die offenen Buchungen werden nun automatisch aktualisiert."),
                   mrOk);

    try {
        datamod->DoPost();
        FAIL() << "no EMultiUserDatabaseException";
    } catch (const EMultiUserDatabaseException& error) {
        EXPECT_EQ(error.ErrorCode(), DbError::RowDeletedCode);
        EXPECT_EQ(error.Source(), QStringLiteral("TDatamod.DoDBStateChange"));
    }
    // Raising must not leave the dataset in its edit state. Two rows show that it was read again
    // after the deletion.
    EXPECT_EQ(bookings.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(bookings.RecordCount(), 2);
    EXPECT_FALSE(bookings.Locate(QStringLiteral("ID"), 2));
}

TEST_F(DataModuleTest, BookingsDataSetIsRegisteredForTheModulesLifetime)
{
    EXPECT_EQ(BookingsDataSet(), &datamod->BetterADODataSetBuchungen());
    EXPECT_EQ(Datamod(), datamod.get());
    // Destroying the module must clear both registrations, or later callers would get pointers to
    // freed objects.
    datamod.reset();
    EXPECT_EQ(BookingsDataSet(), nullptr);
    EXPECT_EQ(Datamod(), nullptr);
}
