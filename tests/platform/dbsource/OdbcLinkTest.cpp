/*
 * Checks how an ODBC data source travels as a connection string and where its password goes
 * meanwhile. An OdbcLink is turned into two texts: ConnectionString, which is stored and carries
 * no password, and OdbcConnectionString, which the driver gets with the password put back. The
 * first text doubles as the key in SecretStore, so keeping, finding and opening have to agree on
 * it to the letter. The later tests follow that key through DbSource::Open, first with a secret
 * store holding the password, then with a prompt standing in for it. A MemorySecretBackend is
 * passed to no call; it takes effect by existing, so it must be constructed before the first
 * password is kept or looked up.
 */
#include "platform/dbsource/DbSource.h"
#include "platform/dbsource/OdbcDataSource.h"

#include "support/MemorySecretBackend.h"
#include "support/TestEnvironment.h"
#include "support/TestOdbc.h"

#include <gtest/gtest.h>

namespace {

// Builds both texts for each link, then parses the stored one back: everything but the password
// has to survive the round trip.
TEST(OdbcLinkTest, TheConnectionStringCarriesTheSourceAndTheUserButNeverThePassword)
{
    // The link's values stand in the order data source name, connection text, user, password, may
    // be kept. The last one decides only Persist Security Info: with false, the driver's text
    // still carries PWD.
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
         "Provider=MSDASQL.1;Persist Security Info=True;User ID=anna;Data Source=Buchhaltung",
         "DSN=Buchhaltung;UID=anna;PWD=geheim"},
        {"a password that may not be kept", {"Buchhaltung", "", "anna", "geheim", false},
         "Provider=MSDASQL.1;Persist Security Info=False;User ID=anna;Data Source=Buchhaltung",
         "DSN=Buchhaltung;UID=anna;PWD=geheim"},
        {"a connection text", {"", "DRIVER={SQLite3};Database=/pfad/daten.db", "", "", true},
         "Provider=MSDASQL.1;Persist Security Info=True;Extended Properties=\"DRIVER={SQLite3};Database=/pfad/daten.db\"",
         "DRIVER={SQLite3};Database=/pfad/daten.db"},
        {"a text's own login stands", {"", "DRIVER=x;UID=bob", "anna", "p", true},
         "Provider=MSDASQL.1;Persist Security Info=True;User ID=anna;Extended Properties=\"DRIVER=x;UID=bob\"",
         "DRIVER=x;UID=bob"},
        {"a password with ; and \" stays whole", {"Lager", "", "a", "x;\"y}", true},
         "Provider=MSDASQL.1;Persist Security Info=True;User ID=a;Data Source=Lager", "DSN=Lager;UID=a;PWD={x;\"y}}}"},
    };
    // The last case shows the quoting for the driver: a value with a semicolon or brace is wrapped
    // in braces and its closing brace doubled, so x;"y} becomes {x;"y}}}. Without it the driver
    // would end the password at the semicolon.
    for (const auto& c : cases) {
        EXPECT_EQ(c.link.ConnectionString(), c.connectionString) << c.why;
        EXPECT_EQ(c.link.OdbcConnectionString(), c.odbc) << c.why;
        const OdbcLink back = OdbcLink::FromConnectionString(c.connectionString);
        EXPECT_EQ(back.dataSourceName, c.link.dataSourceName) << c.why;
        EXPECT_EQ(back.connectionText, c.link.connectionText) << c.why;
        EXPECT_EQ(back.user, c.link.user) << c.why;
        EXPECT_EQ(back.password, QString()) << c.why;
        EXPECT_EQ(back.persistSecurityInfo, c.link.persistSecurityInfo) << c.why;
    }
}

// KeepPassword writes to the store only when the link allows keeping and has a password; either
// condition missing leaves no entry at all, not an empty one.
TEST(OdbcLinkTest, AKeptPasswordGoesToTheSecretStoreUnderTheConnectionString)
{
    MemorySecretBackend keyring;
    const struct
    {
        const char* why;
        OdbcLink link;
        bool kept;
    } cases[] = {
        {"may be kept", {"Lager", "", "anna", "x;\"y}", true}, true},
        {"may not be kept", {"Kasse", "", "anna", "geheim", false}, false},
        {"no password", {"Bank", "", "anna", "", true}, false},
    };
    // The links differ in their source name and so in their key, which lets the three cases share
    // one keyring.
    for (const auto& c : cases) {
        c.link.KeepPassword();
        EXPECT_EQ(keyring.Secrets().contains(c.link.ConnectionString()), c.kept) << c.why;
        if (c.kept)
            EXPECT_EQ(keyring.Secrets().value(c.link.ConnectionString()), c.link.password) << c.why;
    }
}

// KeepPasswordApart takes a string that still holds a password, files the password under the
// shortened string and returns that string, which is the key for later lookups.
TEST(OdbcLinkTest, AStoredPasswordLeavesTheConnectionStringForTheSecretStore)
{
    MemorySecretBackend keyring;
    // Two quoting rules meet here. In the outer string "x;""y}" is unquoted to x;"y}, and the
    // whole Password entry goes. Inside Extended Properties {x;y} loses its braces, and Pwd= stays
    // behind with no value, marking that the text wants one.
    const struct
    {
        QString stored;
        QString kept;
        QString password;
    } cases[] = {
        {"Provider=MSDASQL.1;Persist Security Info=True;User ID=anna;Password=geheim;Data Source=Lager",
         "Provider=MSDASQL.1;Persist Security Info=True;User ID=anna;Data Source=Lager", "geheim"},
        {"Provider=MSDASQL.1;Persist Security Info=True;User ID=a;Password=\"x;\"\"y}\";Data Source=Lager",
         "Provider=MSDASQL.1;Persist Security Info=True;User ID=a;Data Source=Lager", "x;\"y}"},
        {"Provider=MSDASQL.1;Persist Security Info=True;Data Source=Lager",
         "Provider=MSDASQL.1;Persist Security Info=True;Data Source=Lager", ""},
        {"Provider=MSDASQL.1;Persist Security Info=True;Extended Properties=\"DRIVER={SQLite3};UID=bob;Pwd={x;y}\"",
         "Provider=MSDASQL.1;Persist Security Info=True;Extended Properties=\"DRIVER={SQLite3};UID=bob;Pwd=\"", "x;y"},
    };
    // For the case without a password, value() finds no entry and gives a null string, which
    // QString compares as equal to the empty one.
    for (const auto& c : cases) {
        EXPECT_EQ(DbSource::KeepPasswordApart(c.stored), c.kept);
        EXPECT_EQ(keyring.Secrets().value(c.kept), c.password) << c.stored.toStdString();
    }
}

// A password typed inside the connection text is cut out when the link is made into a string and
// put back at the same place for the driver, with the key's spelling kept.
TEST(OdbcLinkTest, APasswordInTheConnectionTextGoesToTheSecretStoreAndOnlyTheDriverGetsItBack)
{
    // The key is matched in any case and with blanks around the equals sign: "Password = geheim"
    // is stored as "Password =" and comes back as "Password =geheim". The value {ge;he}}im} is
    // kept plainly as ge;he}im and quoted again on the way to the driver.
    const struct
    {
        QString typed;
        QString password;
        QString storedText;
        QString odbc;
    } cases[] = {
        {"DRIVER=x;UID=bob;PWD=geheim", "geheim", "DRIVER=x;UID=bob;PWD=", "DRIVER=x;UID=bob;PWD=geheim"},
        {"Driver=x;uid=bob;Password = geheim;Port=5", "geheim", "Driver=x;uid=bob;Password =;Port=5",
         "Driver=x;uid=bob;Password =geheim;Port=5"},
        {"DRIVER={SQLite3};pwd={ge;he}}im};UID=bob", "ge;he}im", "DRIVER={SQLite3};pwd=;UID=bob",
         "DRIVER={SQLite3};pwd={ge;he}}im};UID=bob"},
        {"DSN=Lager;PWD=geheim", "geheim", "DSN=Lager;PWD=", "DSN=Lager;PWD=geheim"},
    };
    // A keyring per case, so that a password found can only come from this case's KeepPassword.
    for (const auto& c : cases) {
        MemorySecretBackend keyring;
        const OdbcLink typed{"", c.typed, "", "", true};
        typed.KeepPassword();
        const QString stored = typed.ConnectionString();
        EXPECT_FALSE(stored.contains(c.password)) << stored.toStdString();
        EXPECT_FALSE(DbSource::PasswordLabel(stored).contains(c.password)) << stored.toStdString();
        EXPECT_EQ(keyring.Secrets().value(stored), c.password) << c.typed.toStdString();

        // From here only the stored string and the keyring remain, as after a restart; the
        // driver's text has to be rebuilt from these two.
        keyring.NewRun();
        OdbcLink back = OdbcLink::FromConnectionString(stored);
        EXPECT_EQ(back.connectionText, c.storedText);
        back.password = SecretStore::Find(stored).value_or(QString());
        EXPECT_EQ(back.OdbcConnectionString(), c.odbc);
    }
}

// The empty PWD= left in the text is enough to make Open look for a password, though the link
// itself names no user.
TEST(OdbcLinkTest, ASourceWhoseTextWantsAPasswordOpensWithTheKeptOne)
{
    const QString database = TestEnvironment::Root() + "/kasse.db";
    WriteSqliteDatabase(database, "CREATE TABLE Kasse (Name TEXT);");
    UseTestOdbc({{"Kasse", database}});
    MemorySecretBackend noStore(false);
    int questions = 0;
    SecretStore::SetPrompt([&questions](const QString& label) {
        ++questions;
        EXPECT_EQ(label, "Datenquelle DSN=Kasse;UID=bob;PWD=");
        return std::optional<QString>("geheim");
    });
    // KeepPassword is not called, so the typed password is dropped here and only the prompt can
    // supply it.
    const QString stored = OdbcLink{"", "DSN=Kasse;UID=bob;PWD=geheim", "", "", true}.ConnectionString();
    EXPECT_EQ(DbSource::Open(stored)->TableNames(), QStringList({"Kasse"}));
    EXPECT_EQ(DbSource::Open(stored)->TableNames(), QStringList({"Kasse"}));
    EXPECT_EQ(questions, 1) << "asked for the password the text wants, once";
}

// The first list holds the user's sources, the second the system's. Lager is in both and appears
// once, at its place among the user's.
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
    // value(0) gives an empty name for an empty list, so a missing source fails at Open instead of
    // stopping on an index out of range.
    const OdbcLink link{OdbcDataSourceNames().value(0), "", "", "", true};
    const auto source = DbSource::Open(link.ConnectionString());
    EXPECT_EQ(source->TableNames(), QStringList({"Kunden"}));
    EXPECT_EQ(source->ReadTable("Kunden").rows.size(), 1u);
}

TEST(OdbcDataSourceNamesTest, OpeningASourceWithAUserLooksUpItsPasswordAndWithoutAStoreAsksOncePerRun)
{
    const QString database = TestEnvironment::Root() + "/lager.db";
    WriteSqliteDatabase(database, "CREATE TABLE Lager (Name TEXT);");
    UseTestOdbc({{"Lager", database}});
    // The user alone makes Open want a password; the SQLite file behind the source would open
    // without one.
    const OdbcLink link{"Lager", "", "anna", "geheim", true};
    {
        // The block ends this keyring before the next backend is constructed, so the second half
        // cannot find the password kept here.
        MemorySecretBackend keyring;
        link.KeepPassword();
        keyring.NewRun();
        EXPECT_EQ(DbSource::Open(link.ConnectionString())->TableNames(), QStringList({"Lager"}));
        EXPECT_EQ(keyring.Lookups(), QStringList({link.ConnectionString()}));
    }
    MemorySecretBackend noStore(false);
    int questions = 0;
    SecretStore::SetPrompt([&questions](const QString& label) {
        ++questions;
        EXPECT_EQ(label, "Datenquelle Lager (Benutzer anna)");
        return std::optional<QString>("geheim");
    });
    EXPECT_EQ(DbSource::Open(link.ConnectionString())->TableNames(), QStringList({"Lager"}));
    EXPECT_EQ(DbSource::Open(link.ConnectionString())->TableNames(), QStringList({"Lager"}));
    EXPECT_EQ(questions, 1);
}

// Runs the same cancel and retry with and without a working keyring. A cancel must raise an error
// before connecting and must not be remembered as an answer.
TEST(OdbcDataSourceNamesTest, ACancelledPasswordQuestionConnectsToNothingAndTheNextOpeningAsksAgain)
{
    const QString database = TestEnvironment::Root() + "/lager.db";
    WriteSqliteDatabase(database, "CREATE TABLE Lager (Name TEXT);");
    UseTestOdbc({{"Lager", database}});
    const QString source = OdbcLink{"Lager", "", "anna", "", true}.ConnectionString();
    for (const bool keyringRuns : {false, true}) {
        MemorySecretBackend store(keyringRuns); // a keyring that lacks the password asks too
        std::vector<std::optional<QString>> answers{std::nullopt, QString("geheim")};
        std::size_t questions = 0;
        // at() throws on a third question, and the count of 2 below shows that Find, called
        // between the two openings, does not ask.
        SecretStore::SetPrompt([&](const QString&) { return answers.at(questions++); });
        try {
            DbSource::Open(source);
            ADD_FAILURE() << "opened without the password the user did not give; keyring " << keyringRuns;
        } catch (const EDbSourceError& error) {
            EXPECT_EQ(error.Message(), "Für die Datenquelle Lager (Benutzer anna) wurde kein Kennwort angegeben. "
                                       "Velmo hat keine Verbindung hergestellt.");
        }
        EXPECT_EQ(SecretStore::Find(source), std::nullopt) << "a cancel keeps nothing";
        EXPECT_EQ(DbSource::Open(source)->TableNames(), QStringList({"Lager"}));
        EXPECT_EQ(questions, 2u);
        // The answer reaches the keyring only where one runs; without it value() yields the empty
        // string.
        EXPECT_EQ(store.Secrets().value(source), keyringRuns ? "geheim" : "");
    }
}

} // namespace
