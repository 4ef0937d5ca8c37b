/*
 * Runs the table importer against an SQLite file reached through an ODBC connection string and
 * against Access files from the test data. The fixture sets German number and date formats and
 * writes a fresh source database before each test. ImportTable then builds an importer, picks the
 * leading columns and returns the outcome, in which tests look at rows, header cells or the error
 * text. The last test asks the data source for its table names directly, without an importer.
 */
#include "ImportTestSupport.h"

#include "platform/dbsource/DbSource.h"
#include "platform/rtl/FormatSettings.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "support/TestOdbc.h"

#include <QDir>
#include <QFile>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class DatabaseImport : public testing::Test
{
protected:
    void SetUp() override
    {
        // The expected texts depend on this shared setting: 12.5 is read as "12,5" and dates come
        // as day.month.year.
        FormatSettings() = TFormatSettings::German();
        m_database = UseTestOdbc() + QStringLiteral("/source.db");
        // The second record holds just NULLs and an empty string, so it counts as empty. The first
        // has a NULL beside real values and must survive. The space in the table name makes the
        // importer cope with names that need quoting.
        WriteSqliteDatabase(m_database,
                     "CREATE TABLE \"Meine Buchungen\" (Name TEXT, Betrag REAL, Konto INTEGER, Notiz TEXT);"
                     "INSERT INTO \"Meine Buchungen\" VALUES ('Müller', 12.5, 1234567890, NULL);"
                     "INSERT INTO \"Meine Buchungen\" VALUES (NULL, NULL, NULL, '');"
                     "INSERT INTO \"Meine Buchungen\" VALUES ('Schmidt', 3, 42, 'x');");
    }

    QString ConnectionString() const
    {
        return QStringLiteral("Provider=MSDASQL.1;Persist Security Info=False;Extended Properties=\"DRIVER=VelmoSQLite;Database=%1\"")
            .arg(m_database);
    }

    QString m_database;
};

// The first `columns` source columns are assigned in their own order, so rows[n][i] is source
// column i. With `header` set, callers read `cells` instead of `rows`.
ImportOutcome ImportTable(const QString& connection, const QString& table, int columns, bool header = false)
{
    TADOImporter importer(nullptr, TTransactionType::ttTransaction, connection, table, 0);
    ChooseColumnsInOrder(importer, columns);
    importer.HeaderMode = header;
    return RunImport(importer);
}

TEST_F(DatabaseImport, OdbcRowsAreTextAndEmptyRecordsAreSkipped)
{
    const ImportOutcome outcome = ImportTable(ConnectionString(), QStringLiteral("Meine Buchungen"), 4);
    ASSERT_TRUE(outcome.error.isEmpty()) << outcome.error.toStdString();
    ASSERT_EQ(outcome.rows.size(), 2u);
    // Three records go in and two come out. NULL becomes an empty text, and the 3 in the REAL
    // column loses its fraction and reads "3".
    EXPECT_EQ(outcome.rows[0], QStringList({"Müller", "12,5", "1234567890", ""}));
    EXPECT_EQ(outcome.rows[1], QStringList({"Schmidt", "3", "42", "x"}));
}

TEST_F(DatabaseImport, TextAmountsKeepTheirSeparators)
{
    sqlite3* db = nullptr;
    sqlite3_open(m_database.toUtf8().constData(), &db);
    sqlite3_exec(db,
                 "CREATE TABLE Texte (Name TEXT, Konto TEXT, Bank TEXT, Zweck TEXT, Betrag TEXT);"
                 "INSERT INTO Texte VALUES ('Punkt', '1', '2', 'x', '12.50');"
                 "INSERT INTO Texte VALUES ('Komma', '1', '2', 'x', '1.234,56');",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
    // Betrag stands fifth in the table, so choosing five columns in order puts it into the amount
    // field. The column is TEXT, so its content must pass through without number formatting.
    const ImportOutcome outcome = ImportTable(ConnectionString(), QStringLiteral("Texte"), 5);
    ASSERT_EQ(outcome.rows.size(), 2u) << outcome.error.toStdString();
    // The user's thousands separator is the source's decimal point here: 12.50 must not become 1250.
    EXPECT_EQ(outcome.rows[0][TFileImporter::kAmountField], QStringLiteral("12.50"));
    EXPECT_EQ(outcome.rows[1][TFileImporter::kAmountField], QStringLiteral("1.234,56"));
}

TEST_F(DatabaseImport, AMissingTableGivesTheTableMessage)
{
    EXPECT_EQ(ImportTable(ConnectionString(), QStringLiteral("Fehlt"), 1).error,
              QStringLiteral("Die Tabelle 'Fehlt' kann nicht abgefragt werden. Entweder ist sie durch einen anderen "
                             "Benutzer geöffnet oder der Name enthält ungültige Zeichen."));
}

TEST_F(DatabaseImport, AConnectionThatFailsGivesTheDriversMessage)
{
    const ImportOutcome outcome = ImportTable(QStringLiteral("Provider=MSDASQL.1;Extended Properties=\"DRIVER=Nichtda\""),
                                              QStringLiteral("x"), 1);
    // The wording belongs to the driver side and can differ between systems, so the test asks just
    // for some text. The failure must arrive as an import error, not as another kind of exception.
    EXPECT_FALSE(outcome.error.isEmpty());
    EXPECT_FALSE(outcome.otherException);
}

TEST_F(DatabaseImport, HeaderModeGivesTheColumnNames)
{
    // One column is chosen, yet all four names come back: the header does not depend on the
    // selection.
    EXPECT_EQ(ImportTable(ConnectionString(), QStringLiteral("Meine Buchungen"), 1, true).cells,
              QStringList({"Name", "Betrag", "Konto", "Notiz"}));
}

QString AccessConnection(const QString& file)
{
    return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1;Persist Security Info=False")
        .arg(TestDataPath(QStringLiteral("access/") + file));
}

TEST_F(DatabaseImport, AccessFilesAreReadWithoutSystemTables)
{
    const ImportOutcome pivot = ImportTable(AccessConnection(QStringLiteral("pivot.mdb")), QStringLiteral("t_pivot"), 3);
    ASSERT_EQ(pivot.rows.size(), 4u);
    EXPECT_EQ(pivot.rows[0], QStringList({"paperino", "4444", "30.05.2013 13:18:14"}));

    const ImportOutcome typed = ImportTable(QStringLiteral("Provider=Microsoft.ACE.OLEDB.12.0;Data Source=%1")
                                                .arg(TestDataPath(QStringLiteral("access/testV2007.accdb"))),
                                            QStringLiteral("Table1"), 9);
    ASSERT_EQ(typed.rows.size(), 2u);
    // Typed values become German text: a decimal comma in "444,555", a truth value as "True", and
    // a date without a clock time, unlike the pivot row above, which shows one.
    EXPECT_EQ(typed.rows[1], QStringList({"abcdefg", "hijklmnop", "2", "222", "333333333", "444,555", "21.09.1974", "3,5", "True"}));

    EXPECT_EQ(ImportTable(AccessConnection(QStringLiteral("compIndexTestV2000.mdb")), QStringLiteral("Table1"), 1).rows.size(), 512u);
    const ImportOutcome unicode = ImportTable(AccessConnection(QStringLiteral("testUnicodeCompV2003.mdb")), QStringLiteral("Table"), 2);
    // Stops the test before the next line indexes a row that is not there.
    ASSERT_GE(unicode.rows.size(), 7u);
    EXPECT_EQ(unicode.rows[1][1], QStringLiteral("ääkkösiä"));
    EXPECT_EQ(ImportTable(AccessConnection(QStringLiteral("delTestV1997.mdb")), QStringLiteral("Table"), 2).rows.size(), 2u);

    const ImportOutcome header = ImportTable(AccessConnection(QStringLiteral("pivot.mdb")), QStringLiteral("t_pivot"), 1, true);
    EXPECT_EQ(header.cells, QStringList({"c_cod", "c_val", "c_dt"}));
    EXPECT_FALSE(ImportTable(AccessConnection(QStringLiteral("pivot.mdb")), QStringLiteral("Fehlt"), 1).error.isEmpty());
}

TEST_F(DatabaseImport, TablesAreListedWithoutSystemTables)
{
    // Comparing whole lists checks the order of the names too, and an extra system table would
    // fail it.
    EXPECT_EQ(DbSource::Open(AccessConnection(QStringLiteral("testV2007.accdb")))->TableNames(),
              QStringList({"Table1", "Table2", "Table3", "Table4"}));
    // The result of Open is dereferenced at once, so for this file opening must still yield an
    // object, whose list is then empty.
    EXPECT_TRUE(DbSource::Open(AccessConnection(QStringLiteral("password.mdb")))->TableNames().isEmpty());
}

} // namespace
