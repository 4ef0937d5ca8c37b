/*
 * Runs ApplyDatabaseFolder against real database files in scratch folders and checks which file
 * the program uses afterwards. The fixture hands TDatabaseFolder a disconnect and a connect
 * callback that count their calls and really close and reopen the data module. Account 2 serves as
 * the marker: it reads Privat in the database the fixture starts with and Other in the one
 * OtherDatabase builds, so its name tells a copy from a switch. Expected dialogs are queued before
 * the call, because they come up while it runs.
 */
#include "ui/core/DatabaseFolder.h"

#include "AutomationFixture.h"
#include "framework/Qev.PathUtils.h"
#include "framework/shell/Brivel.h"

namespace {

class DatabaseFolderTest : public AutomationTest
{
protected:
    // Reads account 2 through a connection of its own, so the answer comes from the file in the
    // given folder, whatever database the data module has open.
    QString Marker(const QString& folder)
    {
        Connection direct;
        direct.OpenReadOnly(folder + QStringLiteral("/velmo.mdb"));
        return Command(direct, QStringLiteral("SELECT Konto FROM Kontos WHERE Nr = 2")).QuerySingleValue().toString();
    }
    /// A second database in its own folder, its account 2 named Other.
    QString OtherDatabase()
    {
        const QString folder = NewFolder(QStringLiteral("other"));
        // ASSERT_TRUE would need a void function; EXPECT_TRUE records a failed creation and goes
        // on.
        EXPECT_TRUE(TDatabaseUpdater::CreateDatabaseFromTemplate(folder));
        Connection direct;
        direct.Open(folder + QStringLiteral("/velmo.mdb"));
        Command(direct, QStringLiteral("INSERT INTO Kontos (Nr, Konto, DefaultType) VALUES (2, 'Other', 0)")).Exec();
        return folder;
    }

    int disconnects = 0;
    int connects = 0;
    TDatabaseFolder folder{[this] {
                               ++disconnects;
                               datamod->CloseConnection();
                           },
                           [this] {
                               ++connects;
                               datamod->ConnectToDatabase();
                           }};
};

TEST_F(DatabaseFolderTest, TheChoiceFollowsWhereTheDatabaseLies)
{
    EXPECT_EQ(DatabaseFolderChoiceOf(GetUserDataFolder(TQevShellFolder::SF_COMMON_DOCUMENTS)), TDatabaseFolderChoice::CommonData);
    EXPECT_EQ(DatabaseFolderChoiceOf(GetUserDataFolder(TQevShellFolder::SF_APPDATA)), TDatabaseFolderChoice::AppData);
    EXPECT_EQ(DatabaseFolderChoiceOf(Options().DBPath), TDatabaseFolderChoice::Custom);
    EXPECT_TRUE(DatabaseTargetFolder(TDatabaseFolderChoice::AppData, {}, {})
                    .startsWith(GetSpecialFolderPath(TQevShellFolder::SF_APPDATA)));
    EXPECT_TRUE(DatabaseTargetFolder(TDatabaseFolderChoice::CommonData, {}, "/x/Qev Software/Velmo/").endsWith("/Qev Software/Velmo/"));
    EXPECT_EQ(DatabaseTargetFolder(TDatabaseFolderChoice::Custom, "/daten", {}), "/daten");
}

TEST_F(DatabaseFolderTest, TheFolderTheDatabaseIsInChangesNothing)
{
    const QString path = Options().DBPath;
    // The added slash makes the text differ from DBPath while naming the same folder; success
    // without a disconnect shows that the paths are not compared as plain text.
    EXPECT_TRUE(folder.ApplyDatabaseFolder(path + QStringLiteral("/"), true, false));
    EXPECT_EQ(disconnects, 0);
    EXPECT_EQ(Options().DBPath, path);
}

TEST_F(DatabaseFolderTest, MovesTheDatabaseIntoANewFolder)
{
    const QString old = Options().DBPath;
    // Neither tief nor innen exists yet, so the move has to create two levels.
    const QString target = NewFolder(QStringLiteral("neu")) + QStringLiteral("/tief/innen");

    ASSERT_TRUE(folder.ApplyDatabaseFolder(target, true, false));

    EXPECT_EQ(Options().DBPath, target);
    EXPECT_EQ(Marker(target), "Privat");
    EXPECT_TRUE(QFileInfo::exists(old + QStringLiteral("/velmo.mdb"))) << "the old file stays";
    EXPECT_TRUE(Db().Connected());
    EXPECT_EQ(connects, 1);
}

TEST_F(DatabaseFolderTest, AnsweringNoUsesTheDatabaseFoundThere)
{
    const QString target = OtherDatabase();
    dialogs.Expect(TDialogKind::MessageDialog, "existiert bereits eine Datenbank von Velmo", mrNo);

    ASSERT_TRUE(folder.ApplyDatabaseFolder(target, true, false));

    EXPECT_EQ(Options().DBPath, target);
    EXPECT_EQ(Marker(target), "Other") << "nothing was copied";
    EXPECT_TRUE(Db().Connected());
}

TEST_F(DatabaseFolderTest, AnsweringYesCopiesOverIt)
{
    const QString target = OtherDatabase();
    dialogs.Expect(TDialogKind::MessageDialog, "existiert bereits eine Datenbank von Velmo", mrYes);

    ASSERT_TRUE(folder.ApplyDatabaseFolder(target, true, false));

    EXPECT_EQ(Marker(target), "Privat");
    EXPECT_EQ(Options().DBPath, target);
}

TEST_F(DatabaseFolderTest, AFolderThatCannotBeMadeKeepsTheOldDatabase)
{
    const QString old = Options().DBPath;
    // datei is a regular file, so no folder db can be made below it and the system answers "Not a
    // directory".
    const QString blocker = NewFolder(QStringLiteral("blocker")) + QStringLiteral("/datei");
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    dialogs.Expect(TDialogKind::MessageDialog,
                   QStringLiteral("Die Datenbank konnte nicht in das Zielverzeichnis %1/db verschoben werden.\r\n\r\n"
                                  "Vom System wurde folgende Fehlermeldung zurückgegeben: Not a directory")
                       .arg(blocker),
                   mrOk);

    EXPECT_FALSE(folder.ApplyDatabaseFolder(blocker + QStringLiteral("/db"), true, false));

    EXPECT_EQ(Options().DBPath, old);
    EXPECT_TRUE(Db().Connected());
}

TEST_F(DatabaseFolderTest, DatabaseOnlyModeOnlyNamesTheFolder)
{
    // Closed directly on the data module, past the counting callbacks, so both counters still
    // stand at 0.
    datamod->CloseConnection();
    const QString target = NewFolder(QStringLiteral("leer"));

    EXPECT_TRUE(folder.ApplyDatabaseFolder(target, false, true));

    EXPECT_EQ(Options().DBPath, target);
    // Neither counter can go below 0, so a sum of 0 proves that both callbacks stayed unused.
    EXPECT_EQ(connects + disconnects, 0);
    EXPECT_FALSE(Db().Connected());
}

} // namespace
