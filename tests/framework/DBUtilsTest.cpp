// Database helpers: quoting, connection strings, damage test, user count and ODBC drivers.

#include "framework/Qev.DBUtils.h"

#include "framework/Qev.Exceptions.h"
#include "framework/Qev.StrUtils.h"
#include "framework/Qev.Version.h"
#include "support/ScriptedDialogPresenter.h"
#include "platform/clock/Clock.h"
#include "platform/db/Connection.h"
#include "support/FreshDatabase.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// First in this file: unixODBC settles the system file's folder on its first lookup in a
// process and keeps it, so this test must look up before any other test of the program.
TEST(TODBCUtils, GetDriverNameForDSNReadsTheUserFileBeforeTheSystemFile)
{
    const QString system = TestEnvironment::Root() + "/odbc-system";
    QDir().mkpath(system);
    // unixODBC finds the user's file through the password database unless ODBCINI names it.
    const QString user = TestEnvironment::Root() + "/odbc-user.ini";
    // Both variables must be set before the first lookup, or it would read the real configuration
    // of the machine.
    qputenv("ODBCINI", user.toUtf8());
    qputenv("ODBCSYSINI", system.toUtf8());
    auto write = [](const QString& path, const QByteArray& text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    // "Kunden" stands in both files with different drivers, so the answer shows which file won.
    // "Lager" is in the system file alone, and "Nix" in neither, which gives an empty name.
    write(user, "[Kunden]\nDriver=MySQL ODBC 8.0\n");
    write(system + "/odbc.ini", "[Kunden]\nDriver=PostgreSQL\n[Lager]\nDriver=SQLite3\n");
    EXPECT_EQ(TODBCUtils::GetDriverNameForDSN("Kunden"), "MySQL ODBC 8.0");
    EXPECT_EQ(TODBCUtils::GetDriverNameForDSN("Lager"), "SQLite3");
    EXPECT_EQ(TODBCUtils::GetDriverNameForDSN("Nix"), "");
    qunsetenv("ODBCSYSINI");
    qunsetenv("ODBCINI");
}

struct QuotedNameCase
{
    // Shown with a failure, since the cases run in one loop and share the same line.
    const char* why;
    QString provider; // empty: no connection
    QString connectionString;
    QString name;
    bool alwaysQuote;
    bool replaceCharacters;
    QString expected;
};

const QString Jet = QStringLiteral("Microsoft.Jet.OLEDB.4.0");

TEST(TDbUtils, GetQuotedNameQuotesForTheProvider)
{
    // In "a.b!" the dot becomes a comma and the exclamation mark a bar before the brackets go
    // round it, giving [a,b|]. A name already in brackets is returned as it is, even when
    // replacement is asked for. MSDASQL serves ODBC drivers in general, so MySQL and its backticks
    // are recognized from the connection string and not from the provider.
    const QuotedNameCase cases[] = {
        {"no connection: double quotes", {}, {}, "Meine Tabelle", false, false, "\"Meine Tabelle\""},
        {"a plain name stays bare", {}, {}, "Buchungen", false, false, "Buchungen"},
        {"always quote", "SQLite", {}, "Buchungen", true, false, "\"Buchungen\""},
        {"Jet: brackets for a blank", Jet, {}, "Meine Tabelle", false, false, "[Meine Tabelle]"},
        {"ACE ignoring case", "microsoft.ace.oledb.12.0", {}, "a b", false, false, "[a b]"},
        {"Jet: already bracketed", Jet, {}, "[a.b]", true, true, "[a.b]"},
        {"Jet: double quotes are no quotes there", Jet, {}, "\"x\"", true, false, "[\"x\"]"},
        {"characters replaced inside quotes", Jet, {}, "a.b!", true, true, "[a,b|]"},
        {"characters replaced without quotes", "SQLite", {}, "a[1]", false, true, "a(1)"},
        {"MySQL named in the connection string", "MSDASQL.1",
         "Provider=MSDASQL.1;Extended Properties=\"Driver=MySQL ODBC 8.0\"", "a b", false, false, "`a b`"},
        {"ODBC without MySQL", "MSDASQL.1", "Provider=MSDASQL.1;Data Source=nix", "a b", false, false, "\"a b\""},
    };
    for (const QuotedNameCase& test : cases) {
        SCOPED_TRACE(test.why);
        Connection connection;
        // The connection is never opened; provider and connection string are enough to choose the
        // quotes.
        connection.SetProvider(test.provider);
        connection.SetConnectionString(test.connectionString);
        // An empty provider stands for no connection at all, which is a different case from a
        // connection without a provider.
        const Connection* given = test.provider.isEmpty() ? nullptr : &connection;
        // Compared as std::string, because gtest prints that as readable text on a failure.
        EXPECT_EQ(TDbUtils::GetQuotedName(test.name, given, test.alwaysQuote, test.replaceCharacters).toStdString(),
                  test.expected.toStdString());
    }
}

TEST(TDbUtils, ReplaceInvalidSQLCharsReplacesCodesBelow31)
{
    for (char16_t code = 0; code <= 31; ++code) {
        const QString replaced = TDbUtils::ReplaceInvalidSQLChars(QString(QChar(code)));
        // Codes 0 to 30 become an underscore, while 31 is the first that stays. Code 0 is tested
        // as a string of length one, not as an empty string.
        EXPECT_EQ(replaced, code == 31 ? QString(QChar(code)) : QStringLiteral("_")) << int(code);
    }
    EXPECT_EQ(TDbUtils::ReplaceInvalidSQLChars("a.b!c[d]e\"f`g"), "a,b|c(d)e'f'g");
}

TEST(TDbUtils, QuoteSqlTextDoublesSingleQuotes)
{
    EXPECT_EQ(TDbUtils::QuoteSqlText("O'Brien"), "'O''Brien'");
    // Empty text still gives a complete SQL literal of two quotes, so it can be put into a
    // statement as it is.
    EXPECT_EQ(TDbUtils::QuoteSqlText(""), "''");
}

TEST(TDbUtils, DateTimeToSqlTextIsZeroPaddedAndZeroMeansNow)
{
    // Month, day, hour, minute and second have one digit each, so a missing zero would show in any
    // of them.
    const TDateTime date = TDateTime::FromQDateTime(QDateTime(QDate(2026, 3, 5), QTime(9, 7, 4)));
    EXPECT_EQ(TDbUtils::DateTimeToSqlText(date), "'2026-03-05 09:07:04'");
    ManualClock clock(QDateTime(QDate(2026, 1, 15), QTime(10, 0)));
    // A zero date is replaced by the current time, so the fixed clock must be in place before the
    // call to give a predictable text.
    ClockGuard guard(clock);
    EXPECT_EQ(TDbUtils::DateTimeToSqlText(0), "'2026-01-15 10:00:00'");
}

TEST(TADOUtils, ProviderOfEachDatabaseType)
{
    EXPECT_EQ(TADOUtils::DBTypeToProviderStr(TDBType::IBM_DB2, true), "IBMDADB2.DB2COPY1");
    EXPECT_EQ(TADOUtils::DBTypeToProviderStr(TDBType::ORACLE, false), "OraOLEDB.Oracle.1");
    EXPECT_EQ(TADOUtils::DBTypeToProviderStr(TDBType::UNDEF, false), "");
    // UNDEF is a known value and yields an empty provider, whereas a number without an enumerator
    // throws.
    EXPECT_THROW(TADOUtils::DBTypeToProviderStr(static_cast<TDBType>(7), false), EUnknownEnumException);
}

TEST(TADOUtils, GenerateConnectionStringForEachType)
{
    struct Case
    {
        TDBType type;
        bool integrated;
        QString expected;
    };
    // With integrated login, user and password are left out and Persist Security Info is False;
    // SQL Server alone adds the SSPI part. Otherwise an empty password is still written as
    // "Password=". DB2 has the database in Data Source and the server in Location, and MySQL keeps
    // server, port and database inside the quoted Extended Properties.
    const Case cases[] = {
        {TDBType::MS_ACCESS, false,
         "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/daten/velmo.mdb;User ID=Admin;"
         "Jet OLEDB:Database Password=;Persist Security Info=True"},
        {TDBType::MS_SQL_SERVER, true,
         "Provider=SQLOLEDB.1;Data Source=/daten/velmo.mdb;Initial Catalog=db;Persist Security Info=False;"
         "Integrated Security=SSPI"},
        {TDBType::IBM_DB2, false,
         "Provider=IBMDADB2.1;Data Source=db;Location=/daten/velmo.mdb;User ID=Admin;Password=;"
         "Persist Security Info=True"},
        {TDBType::ORACLE, true,
         "Provider=OraOLEDB.Oracle.1;Data Source=/daten/velmo.mdb;Initial Catalog=db;Persist Security Info=False"},
        {TDBType::MY_SQL, false,
         "Provider=MSDASQL.1;User ID=Admin;Password=;Persist Security Info=True;"
         "Extended Properties=\"Driver=MySQL;SERVER=/daten/velmo.mdb;Port=3306;DATABASE=db\""},
        {TDBType::FIREBIRD, false,
         "Provider=LCPI.IBProvider.3;Location=/daten/velmo.mdb;User ID=Admin;Password=;"
         "Persist Security Info=True;auto_commit=True"},
        {TDBType::UNDEF, true, "Provider=;Data Source=/daten/velmo.mdb;Initial Catalog=db;Persist Security Info=False"},
    };
    for (const Case& test : cases) {
        // For Access the file path passed as the server already names the database.
        const QString database = test.type == TDBType::MS_ACCESS ? QString() : QStringLiteral("db");
        // The port is passed for each type but appears in the MySQL string alone.
        EXPECT_EQ(TADOUtils::GenerateConnectionString(test.type, "/daten/velmo.mdb", false, 3306, "MySQL",
                                                      database, "", "Admin", test.integrated).toStdString(),
                  test.expected.toStdString());
    }
}

TEST(TADOUtils, PartsOfAConnectionString)
{
    // Port 0 leaves the Port entry out, as the extended properties below show.
    const QString mySql = TADOUtils::GenerateConnectionString(TDBType::MY_SQL, "srv", false, 0, "MySQL", "kunden",
                                                              "", "u", false);
    EXPECT_EQ(TADOUtils::GetDatabaseNameByConnectionString(mySql), "kunden");
    // A quoted value reaches across the semicolons inside it up to the closing quote. The opening
    // quote belongs to the result and the closing one does not.
    EXPECT_EQ(TADOUtils::GetPartOfConnectionString(mySql, ";Extended Properties="),
              "\"Driver=MySQL;SERVER=srv;DATABASE=kunden");
    // The key is searched with the semicolon before it, so an entry at the very start is not
    // found. Behind "Provider=p" the same entry gives "x".
    EXPECT_EQ(TADOUtils::GetServerNameByConnectionString("Data Source=x;Initial Catalog=y"), "");
    EXPECT_EQ(TADOUtils::GetServerNameByConnectionString("Provider=p;Data Source=x"), "x");
    EXPECT_EQ(TADOUtils::GetDatabaseNameByConnectionString("Provider=p;Data Source=x;Initial Catalog=y;User ID=u"), "y");
    EXPECT_EQ(TADOUtils::GetODBCDatabaseNameByConnectionString(
                  "Provider=MSDASQL.1;Extended Properties=\"Dbname=lager;DATABASE=other\""), "lager");
    // Without a closing quote the value runs to the end of the string.
    EXPECT_EQ(TADOUtils::GetPartOfConnectionString("a;k=\"open", ";k="), "\"open");
    EXPECT_FALSE(TADOUtils::CreateADOConnection()->Connected());
}

class IsAccessDBCorruptTest : public ::testing::Test
{
protected:
    void Damage(qint64 offset, const QByteArray& bytes)
    {
        // The database is closed first, so that its open connection neither holds the file nor
        // writes to it after the damage.
        database.Db().Close();
        QFile file(database.Path());
        // ReadWrite keeps the existing content, whereas WriteOnly alone would truncate the file;
        // just the given bytes change.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.seek(offset);
        file.write(bytes);
    }
    FreshDatabase database;
};

TEST_F(IsAccessDBCorruptTest, OnlyAnUnreadableDatabaseCountsAsDamaged)
{
    EXPECT_FALSE(TDbUtils::IsAccessDBCorrupt(database.Path(), false)) << "healthy";
    // A missing file is not damaged, even when the second argument is true.
    EXPECT_FALSE(TDbUtils::IsAccessDBCorrupt(TestEnvironment::Root() + "/none.mdb", true)) << "missing";

    Connection other;
    other.Open(database.Path());
    // The transaction stays open, so the lock lasts through the next two checks. They differ only
    // in the second argument, which decides whether a database in use counts as damaged.
    other.ExecuteScript("BEGIN EXCLUSIVE; INSERT INTO BLZ (BLZ) VALUES ('1')");
    EXPECT_FALSE(TDbUtils::IsAccessDBCorrupt(database.Path(), false)) << "held by another user";
    EXPECT_TRUE(TDbUtils::IsAccessDBCorrupt(database.Path(), true)) << "held, and that counts";
    // Ends the open transaction and releases the lock before the file is overwritten.
    other.Close();

    // The length is given because the text contains NUL bytes, at the first of which QByteArray
    // would otherwise stop: 4 bytes and the 15 of the name make 19.
    Damage(0, QByteArray("\0\1\0\0Standard Jet DB", 19));
    EXPECT_FALSE(TDbUtils::IsAccessDBCorrupt(database.Path(), false)) << "an Access file is foreign, not damaged";
}

TEST_F(IsAccessDBCorruptTest, OverwrittenHeaderIsDamage)
{
    // Covers the whole SQLite file header of 100 bytes. Unlike the Access signature above, these
    // bytes belong to no foreign format, so the file counts as damaged.
    Damage(0, QByteArray(100, 'x'));
    EXPECT_TRUE(TDbUtils::IsAccessDBCorrupt(database.Path(), false));
}

TEST_F(IsAccessDBCorruptTest, TruncatedFileIsDamage)
{
    database.Db().Close();
    QFile file(database.Path());
    // Half of more than 8192 bytes is at least 4096, so the header survives and the damage lies in
    // the missing pages alone.
    ASSERT_GT(file.size(), 8192);
    ASSERT_TRUE(file.resize(file.size() / 2));
    EXPECT_TRUE(TDbUtils::IsAccessDBCorrupt(database.Path(), false));
}

TEST(TMDBUtils, GetConnectionCountCountsOpenConnections)
{
    FreshDatabase database;
    Connection second;
    second.Open(database.Path());
    // The connection that FreshDatabase holds and the second one make 2. A file that does not
    // exist gives 0 instead of an error.
    EXPECT_EQ(TMDBUtils::GetConnectionCount(database.Path()), 2);
    EXPECT_EQ(TMDBUtils::GetConnectionCount(TestEnvironment::Root() + "/none.mdb"), 0);
}


}

namespace {

// The version source below is a lambda without captures, so the wanted version reaches it through
// this variable.
QString g_installedSQLite;

class MDACVersionTest : public ::testing::Test
{
protected:
    // The previous source is kept and put back by the destructor, so the test that asks the real
    // library works in any order.
    MDACVersionTest() { previous = TMDACUtils::SetVersionSource([] { return g_installedSQLite; }); }
    ~MDACVersionTest() override { TMDACUtils::SetVersionSource(previous); }

    TMDACUtils::TVersionSource previous = nullptr;
};

TEST(TMDACUtils, TheLoadedLibraryMeetsTheHeadersItWasBuiltWith)
{
    const TVersion loaded(TMDACUtils::GetMDACVersion());
    const TVersion required(TMDACUtils::RequiredVersion());
    EXPECT_GT(loaded.Major, 2);
    EXPECT_TRUE(loaded.GreaterEqual(&required));
    // The required version has just a major and a minor number, so the next test can append ".1"
    // to get a slightly newer one.
    EXPECT_TRUE(MatchesRegEx(QStringLiteral("^3\\.[0-9]+$"), TMDACUtils::RequiredVersion()));
}

TEST_F(MDACVersionTest, OlderLibrariesAreNamedInAWarning)
{
    // An empty version, as from a library that reports none, is read as 0.0 and fails the check
    // with that number in the warning.
    const struct
    {
        QString installed;
        bool passes;
        QString shown;
    } cases[] = {
        {TMDACUtils::RequiredVersion() + QStringLiteral(".1"), true, {}},
        {QStringLiteral("99.0"), true, {}},
        {QStringLiteral("3.1.4"), false, QStringLiteral("V3.1.4.")},
        {QString(), false, QStringLiteral("V0.0.")},
    };
    for (const auto& each : cases) {
        g_installedSQLite = each.installed;
        // A new presenter for each case, so that the count below covers this case's message alone.
        // The cases that pass prepare no answer, as no message is due.
        ScriptedDialogPresenter dialogs;
        if (!each.passes)
            dialogs.Expect(TDialogKind::MessageDialog, each.shown, mrOk);
        EXPECT_EQ(TMDACUtils::CheckMDACVersion(), each.passes) << each.installed.toStdString();
        if (!each.passes) {
            // Stops before front(), which must not be called on an empty list.
            ASSERT_EQ(dialogs.Requests().size(), 1u);
            const TDialogRequest request = dialogs.Requests().front();
            EXPECT_EQ(request.DlgType, TMsgDlgType::mtWarning);
            EXPECT_TRUE(request.Text.startsWith(QStringLiteral("A newer version (") + TMDACUtils::RequiredVersion()
                                                + QStringLiteral(" or better) of the SQLite library is required.")))
                << request.Text.toStdString();
            EXPECT_TRUE(request.Text.endsWith(QStringLiteral("\r\nPlease install a newer version with your system's package manager.")));
        }
    }
}

} // namespace
