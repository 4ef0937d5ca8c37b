#include "platform/dbsource/DbSource.h"
#include "platform/dbsource/OdbcDataSource.h"

#include "support/TestEnvironment.h"
#include "support/TestOdbc.h"

#include <gtest/gtest.h>

namespace {

TEST(OdbcLinkTest, TheConnectionStringCarriesTheSourceAndTheLoginAndReadsBack)
{
    const struct
    {
        const char* why;
        OdbcLink link;
        QString connectionString;
        QString odbc;
    } cases[] = {
        {"a data source name", {"Buchhaltung", "", "", "", true},
         "Provider=MSDASQL.1;Persist Security Info=True;Data Source=Buchhaltung", "DSN=Buchhaltung"},
        {"with its login", {"Buchhaltung", "", "anna", "geheim", true},
         "Provider=MSDASQL.1;Persist Security Info=True;User ID=anna;Password=geheim;Data Source=Buchhaltung",
         "DSN=Buchhaltung;UID=anna;PWD=geheim"},
        {"a password that may not be kept is left out", {"Buchhaltung", "", "anna", "geheim", false},
         "Provider=MSDASQL.1;Persist Security Info=False;User ID=anna;Data Source=Buchhaltung", "DSN=Buchhaltung;UID=anna"},
        {"a connection text", {"", "DRIVER={SQLite3};Database=/pfad/daten.db", "", "", true},
         "Provider=MSDASQL.1;Persist Security Info=True;Extended Properties=\"DRIVER={SQLite3};Database=/pfad/daten.db\"",
         "DRIVER={SQLite3};Database=/pfad/daten.db"},
        {"a text's own login stands", {"", "DRIVER=x;UID=bob", "anna", "p", true},
         "Provider=MSDASQL.1;Persist Security Info=True;User ID=anna;Password=p;Extended Properties=\"DRIVER=x;UID=bob\"",
         "DRIVER=x;UID=bob"},
        {"a password with ; and \" stays whole", {"Lager", "", "a", "x;\"y}", true},
         "Provider=MSDASQL.1;Persist Security Info=True;User ID=a;Password=\"x;\"\"y}\";Data Source=Lager",
         "DSN=Lager;UID=a;PWD={x;\"y}}}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.link.ConnectionString(), c.connectionString) << c.why;
        const OdbcLink back = OdbcLink::FromConnectionString(c.connectionString);
        EXPECT_EQ(back.dataSourceName, c.link.dataSourceName) << c.why;
        EXPECT_EQ(back.connectionText, c.link.connectionText) << c.why;
        EXPECT_EQ(back.user, c.link.user) << c.why;
        EXPECT_EQ(back.password, c.link.persistSecurityInfo ? c.link.password : QString()) << c.why;
        EXPECT_EQ(back.persistSecurityInfo, c.link.persistSecurityInfo) << c.why;
        EXPECT_EQ(back.OdbcConnectionString(), c.odbc) << c.why;
    }
}

TEST(OdbcDataSourceNamesTest, TheUsersSourcesComeFirstAndEachNameOnce)
{
    UseTestOdbc({{"Kunden", "/tmp/k.db"}, {"Lager", "/tmp/l.db"}}, {{"Lager", "/tmp/s.db"}, {"Buchhaltung", "/tmp/b.db"}});
    EXPECT_EQ(OdbcDataSourceNames(), QStringList({"Kunden", "Lager", "Buchhaltung"}));
}

TEST(OdbcDataSourceNamesTest, ASourceOfTheListOpensThroughItsConnectionString)
{
    const QString database = TestEnvironment::Root() + "/kunden.db";
    WriteSqliteDatabase(database, "CREATE TABLE Kunden (Name TEXT); INSERT INTO Kunden VALUES ('Anna');");
    UseTestOdbc({{"Kunden", database}});
    const OdbcLink link{OdbcDataSourceNames().value(0), "", "", "", true};
    const auto source = DbSource::Open(link.ConnectionString());
    EXPECT_EQ(source->TableNames(), QStringList({"Kunden"}));
    EXPECT_EQ(source->ReadTable("Kunden").rows.size(), 1u);
}

} // namespace
