/*
 * Covers connecting to the database at start, and what happens when the file is missing,
 * read-only, locked, damaged or an Access file. Except for the last test, which searches with
 * LocateDBFile, each test prepares a folder and the options and calls ConnectToDatabase once.
 * Expected message boxes and their answers are given to dialogs beforehand, because they come up
 * during that call. The outcome is read from the connection state, the options and the files on
 * disk.
 */
#include "DataModuleFixture.h"

#include "platform/db/Command.h"
#include "platform/db/Connection.h"

#include <sys/stat.h>

namespace {

unsigned ModeOf(const QString& path)
{
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    // The mask keeps the set-id and sticky bits as well, so a comparison with 0600 also fails if
    // one of those is set.
    return info.st_mode & 07777;
}

QString AccountNames(const QString& path)
{
    // The inner query sorts before the names are joined with commas, so with several accounts the
    // text does not hang on the order of the rows. A single account gives just its name.
    return QueryValue(path, QStringLiteral("SELECT group_concat(Konto) FROM (SELECT Konto FROM Kontos ORDER BY Konto)")).toString();
}

QByteArray Garbage()
{
    return QByteArray(8192, '\x37');
}

/// Sets a file's last-change time to the test's base time plus Seconds.
void SetChangeTime(const QString& path, int seconds)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // A fixed base time makes the distance between two files exact and independent of the clock
    // and of how fast the test runs.
    ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2026, 3, 1), QTime(12, 0)).addSecs(seconds), QFileDevice::FileModificationTime));
}

} // namespace

TEST_F(DataModuleTest, FirstStartCreatesTheDatabaseFromTheTemplateAndStandsOnTheFirstAccount)
{
    Application().SetTitle(QStringLiteral("Velmo"));
    // Answers the prompt for a missing database: take a file found in a candidate folder, or else
    // create one in the first candidate folder. DBPath is set to that folder before the file is
    // made, so the connect then finds it there.
    host.OnPrompt = [this] {
        if (TDatabaseHelper::LocateDBFile())
            return true;
        const QString folder = TDatabaseHelper::CandidateFolders().first();
        Options().DBPath = folder;
        return TDatabaseUpdater::CreateDatabaseFromTemplate(folder);
    };

    datamod->ConnectToDatabase();

    ASSERT_TRUE(datamod->ADOConnectionAccess().Connected());
    const QString path = TDatamod::DatabasePath();
    EXPECT_EQ(path, QDir::homePath() + QStringLiteral("/.local/share/Qev Software/Velmo/velmo.mdb"));
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_EQ(host.Prompts, 1);
    for (DataSet* dataSet : {&datamod->BetterADODataSetBLZ(), &datamod->BetterADODataSetHBCI(), &datamod->BetterADODataSetEinst(),
                             &datamod->BetterADODataSetVorlagen(), &datamod->BetterADODataSetBuchungen()})
        EXPECT_TRUE(dataSet->Active());
    EXPECT_EQ(datamod->BetterADODataSetEinst().FieldByName(QStringLiteral("Konto")).AsString(), QStringLiteral("Konto 1"));
    EXPECT_EQ(datamod->BetterADODataSetEinst().FieldByName(QStringLiteral("BLZ")).AsString(), QStringLiteral("99999999"));
    EXPECT_EQ(datamod->BetterADODataSetHBCI().RecordCount(), 3);
    // Nothing to upgrade: no backup was asked for.
    EXPECT_EQ(QDir(ExtractFilePath(path)).entryList({QStringLiteral("*.backup")}), QStringList());
    EXPECT_EQ(Options().DBBackupNumber, 0u);
}

TEST_F(DataModuleTest, MissingFileWithoutAnAnswerEndsWithoutMessage)
{
    // The new folder holds no database and no OnPrompt handler is set, so the one prompt brings no
    // file and the connect has to give up.
    Options().DBPath = NewTestFolder();

    datamod->ConnectToDatabase();

    EXPECT_FALSE(datamod->ADOConnectionAccess().Connected());
    EXPECT_EQ(host.Prompts, 1);
}

TEST_F(DataModuleTest, ReadOnlyFolderMovesTheDatabaseToTheCreatedFallbackFolderAndSavesThePath)
{
    Application().SetTitle(QStringLiteral("Velmo Test"));
    const QString path = NewDatabase();
    const QString readOnly = ExtractFileDir(path);
    // Reports just the database's own folder as read-only. The real permissions stay untouched, so
    // the test does not depend on the user it runs under.
    Connection::SetFolderProbe([readOnly](const QString& folder) { return folder != readOnly; });
    dialogs.Expect(TDialogKind::MessageDialog,
                   QStringLiteral("Es wird versucht, die Datenbankbank in einen Ordner mit Schreibrecht zu verschieben.\r\nFehlermeldung: "),
                   mrOk);

    datamod->ConnectToDatabase();

    const QString fallback = QDir::homePath() + QStringLiteral("/.local/share/Qev Software/Velmo Test");
    ASSERT_TRUE(datamod->ADOConnectionAccess().Connected());
    EXPECT_EQ(Options().DBPath, fallback);
    EXPECT_EQ(TDatamod::DatabasePath(), fallback + QStringLiteral("/velmo.mdb"));
    EXPECT_EQ(AccountNames(TDatamod::DatabasePath()), QStringLiteral("Konto 1"));
    EXPECT_EQ(ModeOf(TDatamod::DatabasePath()), 0600u);
    // The move leaves the original in place, so the old folder still has its database afterwards.
    EXPECT_TRUE(QFile::exists(path));
    // Looks into the options file itself: a path changed only in memory would be lost at the next
    // start.
    EXPECT_TRUE(ReadFile(Options().FileName()).contains(fallback.toUtf8()));
}

TEST_F(DataModuleTest, ReadOnlyFallbackFolderEndsAfterOneMove)
{
    Application().SetTitle(QStringLiteral("Velmo Test"));
    NewDatabase();
    // No folder is writable now, the fallback included. The two boxes stand for one move and then
    // the end; a further move would bring up the first box again.
    Connection::SetFolderProbe([](const QString&) { return false; });
    dialogs.Expect(TDialogKind::MessageDialog, QStringLiteral("Ordner mit Schreibrecht"), mrOk);
    dialogs.Expect(TDialogKind::MessageDialog, QStringLiteral("velmo.mdb ist schreibgeschützt: Velmo darf die Datei oder ihren Ordner nicht ändern.\r\nDie Anwendung wird beendet"), mrOk);

    datamod->ConnectToDatabase();

    EXPECT_FALSE(datamod->ADOConnectionAccess().Connected());
}

TEST_F(DataModuleTest, LockedDatabaseIsNeverMoved)
{
    const QString path = NewDatabase();
    const QString folder = Options().DBPath;
    Connection other;
    other.Open(path);
    // An exclusive transaction keeps other connections from reading or writing the file until the
    // COMMIT at the end of the test.
    other.ExecuteScript(QStringLiteral("BEGIN EXCLUSIVE"));
    dialogs.Expect(TDialogKind::MessageDialog, QStringLiteral("gesperrt"), mrCancel);

    datamod->ConnectToDatabase();

    EXPECT_FALSE(datamod->ADOConnectionAccess().Connected());
    EXPECT_EQ(Options().DBPath, folder);
    // Not even an empty folder may have been created, which shows that no move was begun.
    for (const QString& candidate : TDatabaseHelper::CandidateFolders())
        EXPECT_FALSE(QDir(candidate).exists()) << candidate.toStdString();
    other.ExecuteScript(QStringLiteral("COMMIT"));
}

TEST_F(DataModuleTest, DamagedDatabaseWithOnlyDamagedBackupsAsksThenEndsAndKeepsTheFile)
{
    const QString path = NewDatabase();
    const QString folder = ExtractFilePath(path);
    // The database and all four slots get the same unreadable bytes, so no automatic restore can
    // succeed. The user is then asked for a copy of their own, which shows as one restore request,
    // and the file must still hold these bytes at the end.
    WriteFile(path, Garbage());
    for (int slot = 0; slot < 4; ++slot)
        WriteFile(folder + QStringLiteral("velmo%1.backup").arg(slot), Garbage());
    dialogs.Expect(TDialogKind::MessageDialog, QStringLiteral("Möchten Sie eine manuell erstelle Sicherheitskopie wiederherstellen"), mrYes);
    dialogs.Expect(TDialogKind::MessageDialog,
                   path + QStringLiteral(" ist beschädigt und konnte aus keiner Sicherung wiederhergestellt werden. Die "
                                         "Datei wurde nicht verändert.\r\nDie Anwendung wird beendet"),
                   mrOk);

    datamod->ConnectToDatabase();

    EXPECT_FALSE(datamod->ADOConnectionAccess().Connected());
    EXPECT_EQ(host.RestoreRequests, 1);
    EXPECT_EQ(ReadFile(path), Garbage());
}

// One case for choosing among four backups. ChangeSeconds is indexed by slot and gives each file's
// last change relative to the base time; Why becomes part of the test name.
struct BackupChoice
{
    const char* Why;
    int ChangeSeconds[4];
    int ExpectedSlot;
};

class ChooseBackup : public DataModuleTest, public ::testing::WithParamInterface<BackupChoice>
{
};

TEST_P(ChooseBackup, RestoresTheNewestKeepingTheDamagedFile)
{
    const QString path = NewDatabase();
    const QString folder = ExtractFilePath(path);
    for (int slot = 0; slot < 4; ++slot) {
        const QString backup = folder + QStringLiteral("velmo%1.backup").arg(slot);
        ASSERT_TRUE(QFile::copy(path, backup));
        // Each slot gets its own account name, which later shows which file was restored.
        RunSql(backup, QStringLiteral("UPDATE Kontos SET Konto = 'Sicherung %1'").arg(slot));
        // Must come after RunSql, because writing to the backup sets its change time to the
        // present.
        SetChangeTime(backup, GetParam().ChangeSeconds[slot]);
    }
    WriteFile(path, Garbage());
    Options().KontoAktuell = QStringLiteral("Sicherung %1").arg(GetParam().ExpectedSlot);
    // Each %1 becomes the folder and %2 the slot. The time stamp in the name is a fixed text, so
    // the test needs a clock that stands still at that moment.
    dialogs.Expect(TDialogKind::MessageDialog,
                   QStringLiteral("durch die Sicherung %1velmo%2.backup ersetzt.\r\nDie beschädigte Datei liegt unter %1velmo.mdb.damaged-20260305-090704.")
                       .arg(folder)
                       .arg(GetParam().ExpectedSlot),
                   mrOk);

    datamod->ConnectToDatabase();

    ASSERT_TRUE(datamod->ADOConnectionAccess().Connected());
    EXPECT_EQ(AccountNames(path), Options().KontoAktuell);
    EXPECT_EQ(datamod->LastRestoredBackup(), folder + QStringLiteral("velmo%1.backup").arg(GetParam().ExpectedSlot));
    const QStringList damaged = QDir(folder).entryList({QStringLiteral("velmo.mdb.damaged-20260305-090704")}, QDir::Files);
    ASSERT_EQ(damaged.size(), 1);
    EXPECT_EQ(ReadFile(folder + damaged.first()), Garbage());
}

// With 10, 40, 20, 30 the latest change is in slot 1. With 10, 40, 40, 30 slots 1 and 2 tie and
// the higher one wins, and with four equal times it is slot 3.
INSTANTIATE_TEST_SUITE_P(Backups, ChooseBackup,
                         ::testing::Values(BackupChoice{"newestWins", {10, 40, 20, 30}, 1},
                                           BackupChoice{"tieGoesToTheLaterName", {10, 40, 40, 30}, 2},
                                           BackupChoice{"allEqual", {5, 5, 5, 5}, 3}),
                         [](const auto& info) { return std::string(info.param.Why); });

TEST_F(DataModuleTest, DamagedNewestBackupIsPassedOverForTheNextNewest)
{
    const QString path = NewDatabase();
    const QString folder = ExtractFilePath(path);
    ASSERT_TRUE(QFile::copy(path, folder + QStringLiteral("velmo0.backup")));
    SetChangeTime(folder + QStringLiteral("velmo0.backup"), 10);
    // Slot 1 is newer, 20 seconds against 10, but unreadable, so the choice must go on to slot 0
    // instead of ending in an error.
    WriteFile(folder + QStringLiteral("velmo1.backup"), Garbage());
    SetChangeTime(folder + QStringLiteral("velmo1.backup"), 20);
    WriteFile(path, Garbage());
    dialogs.Expect(TDialogKind::MessageDialog, QStringLiteral("durch die Sicherung %1velmo0.backup ersetzt.").arg(folder), mrOk);

    datamod->ConnectToDatabase();

    ASSERT_TRUE(datamod->ADOConnectionAccess().Connected());
    EXPECT_EQ(datamod->LastRestoredBackup(), folder + QStringLiteral("velmo0.backup"));
}

TEST_F(DataModuleTest, AccessFileFromWindowsIsReportedAndLeftAlone)
{
    const QString path = NewDatabase();
    WriteFile(path, JetBytes());
    // The same bytes as a backup, so that a restore from the slot would be possible to try. The
    // exact file list at the end shows that nothing was set aside or added either.
    WriteFile(ExtractFilePath(path) + QStringLiteral("velmo0.backup"), ReadFile(path));
    dialogs.Expect(TDialogKind::MessageDialog, QStringLiteral("Access-Datenbank"), mrOk);

    datamod->ConnectToDatabase();

    EXPECT_FALSE(datamod->ADOConnectionAccess().Connected());
    EXPECT_EQ(ReadFile(path), JetBytes());
    EXPECT_EQ(QDir(ExtractFilePath(path)).entryList(QDir::Files), (QStringList{QStringLiteral("velmo.mdb"), QStringLiteral("velmo0.backup")}));
}

TEST_F(DataModuleTest, UnknownCurrentAccountFallsBackToTheFirstRow)
{
    const QString path = NewDatabase();
    RunSql(path, QStringLiteral("INSERT INTO Kontos (Konto, BLZ) VALUES ('Zweites', '12345678')"));
    // Names an account that is in no row. The connect must settle on row 1 and also write its name
    // back to the options, so that both agree again.
    Options().KontoAktuell = QStringLiteral("Gibt es nicht");

    datamod->ConnectToDatabase();

    EXPECT_EQ(datamod->BetterADODataSetEinst().RecNo(), 1);
    EXPECT_EQ(Options().KontoAktuell, QStringLiteral("Konto 1"));
}

TEST_F(DataModuleTest, LocateStopsAtTheFirstFolderThatHoldsTheFile)
{
    Application().SetTitle(QStringLiteral("Velmo Test"));
    const QStringList candidates = TDatabaseHelper::CandidateFolders();
    // The test uses entries 1 and 3 of the list, so it must stop here if there are fewer.
    ASSERT_EQ(candidates.size(), 4);
    QDir().mkpath(candidates[1]);
    // Entry 1 holds a file that cannot be opened and entry 3 a good database. The first search
    // must end at entry 1 with a message and leave DBPath as it was, without going on to entry 3.
    WriteFile(candidates[1] + QStringLiteral("/velmo.mdb"), JetBytes());
    ASSERT_TRUE(TDatabaseUpdater::CreateDatabaseFromTemplate(candidates[3]));
    Options().DBPath = QStringLiteral("/vorher");
    dialogs.Expect(TDialogKind::MessageDialog,
                   QStringLiteral("Die Anwendungsdatenbank wurde im verzeichnis %1 gefunden,\r\naber konnte nicht geöffnet werden.")
                       .arg(candidates[1]),
                   mrOk);

    EXPECT_FALSE(TDatabaseHelper::LocateDBFile());
    EXPECT_EQ(Options().DBPath, QStringLiteral("/vorher"));

    // With the bad file gone the same search reaches entry 3, stores that folder in DBPath and
    // connects.
    QFile::remove(candidates[1] + QStringLiteral("/velmo.mdb"));
    EXPECT_TRUE(TDatabaseHelper::LocateDBFile());
    EXPECT_EQ(Options().DBPath, candidates[3]);
    EXPECT_TRUE(datamod->ADOConnectionAccess().Connected());
}
