// The bookings schema: keys, defaults, checks and the four views.

#include "platform/db/Command.h"
#include "platform/db/DbError.h"
#include "support/CaseName.h"
#include "support/FreshDatabase.h"

#include <gtest/gtest.h>

namespace {

// Runs SQL on newly created databases and checks what the bookings schema accepts, refuses and
// returns. Most rules are entries in a table: the setup statements run in order, then either the
// last one must break a constraint or a query's single value is compared as text. The other tests
// look at the names and widths in the schema and at which statements SQLite will prepare. Refused
// marks an entry of the first kind and is not run as SQL. It and Account must stay above Cases,
// which copies them while it is initialised.
const QString Refused = QStringLiteral("<refused>");

struct SchemaCase
{
    const char* why;
    // Needs at least one statement when a refusal is expected, because the last one is then taken
    // out and run separately.
    QStringList setup;
    /// A query whose single value is compared, or Refused: the last setup statement must
    /// be refused by a constraint.
    QString query;
    // Compared as text, so a count is written "2". It is not looked at when a refusal is expected.
    QString expected;
};

// Bookings refer to the account by its name 'Konto 1', not by Nr. 'Ich' is what the views then
// show as the sender, or as the payee when the two are swapped.
const QString Account = QStringLiteral("INSERT INTO Kontos (Nr, Konto, Auftraggeber) VALUES (1, 'Konto 1', 'Ich')");

// Some queries join several facts into one text. "Ich/Du/0" also says that the swapped booking is
// missing from the first view. In "10001" the digits are Offen 1, three flags at 0, and 1 for
// Lastschrift being NULL. That column goes through IS NULL because joining a NULL with || would
// make the whole text NULL. In the union case the third booking has Offen 0 and drops out, which
// leaves 2.
const SchemaCase Cases[] = {
    {"uc_konto compares account names without case",
     {Account, "INSERT INTO Kontos (Nr, Konto) VALUES (2, 'konto 1')"}, Refused, {}},
    {"a mandate reference is unique",
     {"INSERT INTO mandates (iban, mandate_ref) VALUES ('DE1', 'REF-1')",
      "INSERT INTO mandates (iban, mandate_ref) VALUES ('DE2', 'REF-1')"}, Refused, {}},
    {"one IBAN may have several mandates",
     {"INSERT INTO mandates (iban, mandate_ref) VALUES ('DE1', 'A')",
      "INSERT INTO mandates (iban, mandate_ref) VALUES ('DE1', 'B')"},
     "SELECT count(*) FROM mandates", "2"},
    {"a booking without print options is printed with the account as sender",
     {Account, "INSERT INTO Buchungen (KontoID, EmpfaengerName) VALUES ('Konto 1', 'Du')"},
     "SELECT RcptName || '/' || SendName FROM AllBuUnion1", "Du/Ich"},
    {"print options 1 swap payee and sender",
     {Account, "INSERT INTO Buchungen (KontoID, EmpfaengerName, PrintOptions) VALUES ('Konto 1', 'Du', 1)"},
     "SELECT RcptName || '/' || SendName || '/' || (SELECT count(*) FROM AllBuUnion1) FROM AllBuUnion2",
     "Ich/Du/0"},
    {"a booking of no account is in neither view",
     {Account, "INSERT INTO Buchungen (KontoID) VALUES ('Nobody')"},
     "SELECT (SELECT count(*) FROM AllBuUnion1) + (SELECT count(*) FROM AllBuUnion2)", "0"},
    {"the account of a booking is found without case",
     {Account, "INSERT INTO Buchungen (KontoID) VALUES ('konto 1')"},
     "SELECT count(*) FROM AllBuUnion1", "1"},
    {"the union of both views lists every open booking once",
     {Account, "INSERT INTO Buchungen (KontoID, PrintOptions) VALUES ('Konto 1', 0)",
      "INSERT INTO Buchungen (KontoID, PrintOptions) VALUES ('Konto 1', 1)",
      "INSERT INTO Buchungen (KontoID, Offen) VALUES ('Konto 1', 0)"},
     "SELECT count(*) FROM (SELECT * FROM AllBuUnion1 UNION SELECT * FROM AllBuUnion2)", "2"},
    {"a new booking is open, no template, no debit order, and its debit flag stays unknown",
     {"INSERT INTO Buchungen (KontoID) VALUES ('Konto 1')"},
     "SELECT Offen || Vorlage || Abbuchungsauftrag || BLZUnknown || (Lastschrift IS NULL) FROM Buchungen",
     "10001"},
    {"a new account writes credit transfers as pain.001.003",
     {Account}, "SELECT PAINVersionTransaction FROM Kontos", "3"},
    {"a date without leading zeros is refused",
     {"INSERT INTO Buchungen (Datum) VALUES ('2026-3-5 9:7:4')"}, Refused, {}},
    {"a zero-padded date is taken",
     {"INSERT INTO Buchungen (Datum) VALUES ('2026-03-05 09:07:04')"},
     "SELECT Datum FROM Buchungen", "2026-03-05 09:07:04"},
    {"true is 1, never Jet's -1",
     {"INSERT INTO Buchungen (Offen) VALUES (-1)"}, Refused, {}},
    {"a byte column holds 0 to 255",
     {"INSERT INTO Kontos (Konto, PAINVersionTransaction) VALUES ('X', 256)"}, Refused, {}},
};

class SchemaCaseTest : public ::testing::TestWithParam<SchemaCase>
{
};

TEST_P(SchemaCaseTest, Holds)
{
    const SchemaCase& test = GetParam();
    SCOPED_TRACE(test.why);
    // A database for each case keeps its rows and unique keys apart from those of the others.
    FreshDatabase database;
    const bool refused = test.query == Refused;
    // Stops one short when a refusal is expected. Of two statements just the first runs here,
    // outside the try block, so an error in the preparation fails the test and is not taken for
    // the refusal.
    for (qsizetype i = 0; i < test.setup.size() - (refused ? 1 : 0); ++i)
        Command(database.Db(), test.setup[i]).Exec();
    if (refused) {
        try {
            Command(database.Db(), test.setup.last()).Exec();
            ADD_FAILURE() << "not refused: " << test.setup.last().toStdString();
        } catch (const DbError& error) {
            // A misspelt column or a syntax error raises a DbError as well. Checking the kind
            // makes sure that a constraint refused the row.
            EXPECT_EQ(error.Kind(), DbErrorKind::Constraint) << error.what();
        }
        // Returns before the query is run, since it holds the marker and no SQL.
        return;
    }
    EXPECT_EQ(Command(database.Db(), test.query).QuerySingleValue().toString(), test.expected);
}

INSTANTIATE_TEST_SUITE_P(Schema, SchemaCaseTest, ::testing::ValuesIn(Cases), NamedByWhy());

TEST(Schema, NewDatabaseHoldsEightTablesFourViewsAndTheOnlineBankingKinds)
{
    FreshDatabase database;
    // The order counts in this comparison: capitals come before small letters, so
    // "importspaltenschema" and "mandates" stand last.
    EXPECT_EQ(Command::Tables(database.Db()),
              QStringList({"BLZ", "Buchungen", "HBCI", "Kollationen", "Kontos", "Onlinesendungen", "importspaltenschema",
                           "mandates"}));
    // The inner query sorts the names before group_concat joins them, which gives the text a fixed
    // order.
    EXPECT_EQ(Command(database.Db(), "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master "
                                     "WHERE type = 'view' ORDER BY name)").QuerySingleValue().toString(),
              "AllBuUnion1,AllBuUnion2,Erledigte,Offene");
    EXPECT_EQ(Command(database.Db(), "SELECT group_concat(ID || ':' || Typ, '|') FROM HBCI").QuerySingleValue().toString(),
              "0:HBCI deaktiviert|1:HBCI+ (PIN/TAN)|2:RDH-Datei / Chipkarte");
}

TEST(Schema, ColumnsCarryTheirDeclaredWidth)
{
    FreshDatabase database;
    const QList<ColumnInfo> columns = Command::Columns(database.Db(), "Buchungen");
    // Stops before the indexing below if the count is off. A column added to or removed from
    // Buchungen changes this number, and one inserted near the front also moves index 2.
    ASSERT_EQ(columns.size(), 32);
    EXPECT_EQ(columns[2].Name, "EmpfaengerName");
    EXPECT_EQ(columns[2].Size, 27);
    EXPECT_TRUE(columns[0].PrimaryKey);
    // The width is the number in parentheses, whatever follows it. A type without one gives 0.
    EXPECT_EQ(Command::DeclaredSize("VARCHAR(255) COLLATE NOCASE"), 255);
    EXPECT_EQ(Command::DeclaredSize("INTEGER"), 0);
}

TEST(Schema, DoubleQuotedTextIsAnIdentifierNeverAString)
{
    // Jet wrote text in double quotes. Here an unknown word fails at prepare; a word that
    // names a column (Vorlage) silently means the column, which only review can catch.
    EXPECT_EQ(UnpreparedStatements({"SELECT * FROM Buchungen WHERE Ausfuehrungsart=\"Unbekannt\""}).size(), 1);
    FreshDatabase database;
    // The booking is chosen so that the two readings differ. As a string, "Vorlage" would match
    // its Ausfuehrungsart and count 1. As a column it stands for the value 0, which does not equal
    // the text, so the count is 0.
    Command(database.Db(), "INSERT INTO Buchungen (Ausfuehrungsart, Vorlage) VALUES ('Vorlage', 0)").Exec();
    EXPECT_EQ(Command(database.Db(), "SELECT count(*) FROM Buchungen WHERE Ausfuehrungsart=\"Vorlage\"")
                  .QuerySingleValue().toString(), "0");
}

TEST(Schema, UnpreparedStatementsNamesEachFailureWithItsReason)
{
    // The first statement prepares although :konto has no value, because SQLite needs values only
    // when a statement runs. The second fails since SQLite has no TOP.
    const QStringList failures = UnpreparedStatements(
        {"SELECT ID FROM Buchungen WHERE KontoID = :konto", "SELECT TOP 1 ID FROM Buchungen"});
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].startsWith("SELECT TOP 1")) << failures[0].toStdString();
}

}
