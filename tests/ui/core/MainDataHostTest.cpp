/*
 * Exercises the life of the program's database through TMainDataHost: finding or creating it at
 * the start, switching accounts, backing up and closing. The fixture begins without any database
 * in the candidate folders and puts scripted answers in place of the message boxes, so the
 * configured folder and the answers steer each start. Tests call ConnectToDatabase before they use
 * the data, and DisconnectDatabase where the automatic backup matters. Options and application
 * state are global to the process, so the fixture sets them up and discards them around each test.
 * The last test drives the host through the automation runner while a second connection holds a
 * lock.
 */
#include "ui/core/MainDataHost.h"

#include "payments/Velmo.SEPA.MandateStorage.h"
#include "payments/VelmoOptions.h"
#include "platform/clock/Clock.h"
#include "platform/db/Command.h"
#include "platform/db/Connection.h"
#include "platform/db/DataSet.h"
#include "platform/rtl/Application.h"
#include "storage/VelmoDBUtils.h"
#include "ui/core/AutomationRunner.h"
#include "ui/core/MainDataAutomationHost.h"
#include "ui/core/ProgramStart.h"

#include "support/CapturingEventLogSink.h"
#include "support/QtPrinters.h"
#include "support/ScriptedDialogPresenter.h"
#include "support/TestEnvironment.h"
#include "support/Unprivileged.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

/// Answers the start-up boxes from a list and records their texts.
class ScriptedBoxes final : public IMessageBoxes
{
public:
    // Answers are used up in order, and an empty list gives mrOk. An unexpected box therefore
    // fails nothing by itself; tests notice it by checking Texts.
    TModalResult Show(const QString& text, TMsgDlgType, TMsgDlgButtons) override
    {
        Texts << text;
        return Answers.isEmpty() ? mrOk : Answers.takeFirst();
    }
    QStringList Texts;
    QList<TModalResult> Answers;
};

/// Answers the file dialogs with one name.
class FixedFileDialogs final : public IFileDialogs
{
public:
    // Ignores the suggestions passed in and returns Name unchanged, so an extension in the written
    // file's name can only come from the host.
    QString SaveFileName(const QString&, const QString&) override { return Name; }
    QString Name;
};

// Deletes the folders with all their contents, so that a database left by one test is not found as
// an existing copy by the next.
void RemoveCandidateFolders()
{
    for (const QString& folder : TDatabaseHelper::CandidateFolders())
        QDir(folder).removeRecursively();
}

class MainDataHostTest : public ::testing::Test
{
protected:
    // VELMO_BUILT_TEMPLATE names a file, while the updater wants the folder it lies in. The old
    // folders go before the host exists, so nothing in them is open yet.
    MainDataHostTest()
    {
        InitializeMain();
        TDatabaseUpdater::SetTemplateFolder(QFileInfo(QStringLiteral(VELMO_BUILT_TEMPLATE)).absolutePath());
        RemoveCandidateFolders();
        host = std::make_unique<TMainDataHost>(services);
        host->SetMessageBoxes(&boxes);
    }
    // The host closes first, while options and folders are still there. The name of the
    // configuration file comes from the options, so it is read before they are discarded, and the
    // file is removed afterwards. Some tests end with the application terminated; the reset keeps
    // that from reaching the next one.
    ~MainDataHostTest() override
    {
        host.reset();
        TDatabaseUpdater::SetTemplateFolder({});
        RemoveCandidateFolders();
        const QString config = GlobalOptions().FileName();
        DiscardMainOptions();
        QFile::remove(config);
        Application().Reset();
    }
    // The statement must yield a single value; one that does not convert to a number counts as 0.
    int CountWhere(const QString& sql, const QVariantMap& bindings = {})
    {
        Command query(host->Database(), sql);
        for (auto it = bindings.cbegin(); it != bindings.cend(); ++it)
            query.Bind(it.key(), it.value());
        return query.QuerySingleValue().toInt();
    }

    // Services and boxes are declared before the host that uses them, so they also outlive it.
    TMainWindowServices services;
    ScriptedBoxes boxes;
    std::unique_ptr<TMainDataHost> host;
};

TEST_F(MainDataHostTest, FirstStartCreatesTheDatabaseInTheDefaultFolderAndBacksUpOnClosing)
{
    host->ConnectToDatabase();
    ASSERT_TRUE(host->Connected());
    const QString dbPath = GlobalOptions().DBPath;
    EXPECT_FALSE(dbPath.isEmpty());
    EXPECT_EQ(QDir::cleanPath(dbPath), QDir::cleanPath(TDatabaseHelper::CandidateFolders().first()));
    EXPECT_EQ(host->AccountName(), "Konto 1");
    EXPECT_TRUE(boxes.Texts.isEmpty()) << "a first start asks nothing";
    host->DisconnectDatabase();
    EXPECT_TRUE(QFile::exists(QDir(dbPath).filePath("velmo0.backup")));
    // Slot 0 was written as velmo0.backup, and the number has moved on to the next slot.
    EXPECT_EQ(GlobalOptions().DBBackupNumber, 1u);
    const QString config = GlobalOptions().FileName();
    FinalizeMain();
    EXPECT_TRUE(QFile::exists(config));
    // The destructor asks GlobalOptions() for the file name, so the options must exist again after
    // FinalizeMain.
    InitializeMain();
}

TEST_F(MainDataHostTest, AFailedAutomaticBackupOnClosingIsShown)
{
    host->ConnectToDatabase();
    ASSERT_TRUE(host->Connected());
    const QString slot = QDir(GlobalOptions().DBPath).filePath("velmo0.backup");
    // Number 0 makes velmo0.backup the target, the very name that the folder below occupies. Its
    // subfolder keeps it from being empty, so it cannot simply be removed to make way.
    GlobalOptions().DBBackupNumber = 0;
    ASSERT_TRUE(QDir().mkpath(slot + "/belegt"));  // a folder where the backup should go

    host->DisconnectDatabase();

    ASSERT_EQ(boxes.Texts.size(), 1);
    EXPECT_TRUE(boxes.Texts[0].startsWith(QStringLiteral("Die automatische Sicherung der Datenbank %1 ist fehlgeschlagen")
                                              .arg(TDatamod::DatabasePath())))
        << boxes.Texts[0].toStdString();
    EXPECT_TRUE(boxes.Texts[0].contains(slot + QStringLiteral(" kann nicht ersetzt werden: Ist ein Verzeichnis")))
        << boxes.Texts[0].toStdString();
}

// Only a name without a dot gets .backup added. In "punkt.im.namen" the last part already counts
// as an extension, so the name stays as typed.
TEST_F(MainDataHostTest, ABackupNameWithoutExtensionGetsOneTheRestoreDialogLists)
{
    const struct
    {
        const char* typed;
        const char* written;
    } cases[] = {{"sicherung1", "sicherung1.backup"},
                 {"sicherung2.mdb", "sicherung2.mdb"},
                 {"alt.backup", "alt.backup"},
                 {"punkt.im.namen", "punkt.im.namen"}};
    host->ConnectToDatabase();
    QTemporaryDir folder;
    FixedFileDialogs files;
    host->SetFileDialogs(&files);
    for (const auto& c : cases) {
        files.Name = folder.filePath(QString::fromLatin1(c.typed));
        host->BackupAccessDB();
        EXPECT_TRUE(QFile::exists(folder.filePath(QString::fromLatin1(c.written)))) << c.typed;
    }
    // One file for each case: a second one, such as a bare "sicherung1" beside
    // "sicherung1.backup", would raise the count.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 4);
    // The dialogs object lives only in this test, while the host lives until the fixture's
    // destructor, so the pointer must be taken back.
    host->SetFileDialogs(nullptr);
}

TEST_F(MainDataHostTest, AMandateStoreThatFailedToLoadIsLoadedAgain)
{
    host->ConnectToDatabase();
    DataSet& accounts = host->Accounts();
    // The account gets the same creditor ID as the mandate inserted below, so that the mandate
    // belongs to it.
    accounts.Edit();
    accounts.FieldByName("SEPACreditorID").SetValue("DE98ZZZ09999999999");
    accounts.Post();
    auto run = [this](const QString& sql) { Command(host->Database(), sql).Exec(); };
    run("INSERT INTO mandates (iban, mandate_ref, grant_date, multi, creditor_id) VALUES "
        "('DE89370400440532013000', 'M-1', '2024-01-02 00:00:00', 1, 'DE98ZZZ09999999999')");
    // Renaming the table makes the first load throw without touching its rows. After the rename
    // back, the same call must load afresh rather than hand out the store that failed.
    run("ALTER TABLE mandates RENAME TO mandates_away");
    EXPECT_ANY_THROW(host->GetMandateManager());
    run("ALTER TABLE mandates_away RENAME TO mandates");

    QString reference;
    QDate granted;
    EXPECT_TRUE(host->GetMandateManager().FindMandate("DE89370400440532013000", reference, granted));
    EXPECT_EQ(reference, "M-1");
}

TEST_F(MainDataHostTest, MissingConfiguredFolderAnsweredYesIsCreatedThere)
{
    QTemporaryDir parent;
    const QString folder = parent.filePath("fehlt");
    GlobalOptions().DBPath = folder;
    GlobalOptions().DBBackupNumber = 3;
    boxes.Answers = {mrYes};
    host->ConnectToDatabase();
    ASSERT_TRUE(host->Connected());
    ASSERT_EQ(boxes.Texts.size(), 1);
    EXPECT_TRUE(boxes.Texts[0].startsWith(QStringLiteral("Der Pfad zur Datenbank '%1' wurde nicht gefunden.").arg(folder)));
    EXPECT_TRUE(QFile::exists(QDir(folder).filePath("velmo.mdb")));
    // The new database starts its own series of backups, so the 3 set above falls back to 0.
    EXPECT_EQ(GlobalOptions().DBBackupNumber, 0u);
}

TEST_F(MainDataHostTest, ACopyElsewhereIsUsedForAMissingFolderOnlyWhenTheUserSaysSo)
{
    const struct
    {
        const char* why;
        TModalResult answer;
        bool usesCopy;
    } cases[] = {
        {"Yes takes the copy", mrYes, true},
        {"No keeps the setting and goes on to the creation question", mrNo, false},
    };
    const QString copyFolder = TDatabaseHelper::CandidateFolders().first();
    for (const auto& c : cases) {
        // The copy is made anew in each pass, because the end of the loop deletes the candidate
        // folders.
        ASSERT_TRUE(TDatabaseUpdater::CreateDatabaseFromTemplate(copyFolder));
        QTemporaryDir parent;
        const QString configured = parent.filePath("Netzlaufwerk");
        GlobalOptions().DBPath = configured;
        boxes.Texts.clear();
        // The second answer matters only after No: it agrees to create the database in the
        // configured folder. After Yes it stays unused, and the next pass replaces the list.
        boxes.Answers = {c.answer, mrYes};
        host->ConnectToDatabase();
        ASSERT_TRUE(host->Connected()) << c.why;
        ASSERT_GE(boxes.Texts.size(), 1) << c.why;
        EXPECT_TRUE(boxes.Texts[0].contains(QStringLiteral("Möchten Sie die Datenbank in %1 stattdessen verwenden?").arg(copyFolder)))
            << c.why << ": " << boxes.Texts[0].toStdString();
        EXPECT_EQ(QDir::cleanPath(GlobalOptions().DBPath), QDir::cleanPath(c.usesCopy ? copyFolder : configured)) << c.why;
        // A database appears in the configured folder exactly when the copy was refused.
        EXPECT_EQ(QFile::exists(QDir(configured).filePath("velmo.mdb")), !c.usesCopy) << c.why;
        host->DisconnectDatabase();
        RemoveCandidateFolders();
    }
}

TEST_F(MainDataHostTest, MissingConfiguredFolderThatCannotBeWrittenFailsTheStart)
{
    QTemporaryDir parent;
    OpenTestRootToOthers();
    // The parent can be read and entered but not written, so creating "fehlt" in it fails. Root
    // would ignore these bits, which is why the start runs unprivileged.
    QFile::setPermissions(parent.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                             | QFileDevice::ExeOther);
    const QString folder = parent.filePath("fehlt");
    // The outcome comes back as a number: 1 if the host connected or the application was not
    // terminated, 2 if the second box had another text. value(1) gives an empty string when there
    // was no second box, so that case ends as 2 as well.
    const int result = RunUnprivileged([&] {
        GlobalOptions().DBPath = folder;
        boxes.Answers = {mrYes};
        host->ConnectToDatabase();
        const QString expected = QStringLiteral("Die Anwendungsdatenbank konnte nicht neu erstellt werden!\r\nWomöglich "
                                                "fehlen Ihnen Schreibrechte für den Pfad %1").arg(folder);
        if (host->Connected() || !Application().Terminated())
            return 1;
        return boxes.Texts.value(1) == expected ? 0 : 2;
    });
    EXPECT_EQ(result, 0);
}

TEST_F(MainDataHostTest, AccountWithQuotesCanBeSwitchedToReopenedAndCleared)
{
    host->ConnectToDatabase();
    ASSERT_TRUE(host->Connected());
    const QString name = QStringLiteral("Kasse 'A' \"Nord\"");
    Command account(host->Database(), "INSERT INTO Kontos (Nr, Konto, BLZ, DefaultType, PAINVersionTransaction) "
                                      "VALUES (2, :konto, '37040044', 2, 3)");
    account.Bind("konto", name);
    account.Exec();
    for (const char* payee : {"EINS", "ZWEI"}) {
        Command booking(host->Database(), "INSERT INTO Buchungen (KontoID, EmpfaengerName, Offen) VALUES (:konto, :name, 1)");
        booking.Bind("konto", name);
        booking.Bind("name", QString::fromLatin1(payee));
        booking.Exec();
    }
    // The account was inserted by a separate command, so the open dataset must read again before
    // the switch can find it.
    host->Accounts().Refresh();
    host->SwitchAccount(name);
    EXPECT_EQ(GlobalOptions().KontoAktuell, name);
    EXPECT_EQ(host->Bookings().RecordCount(), 2);
    EXPECT_EQ(CountWhere("SELECT COUNT(*) FROM Buchungen WHERE KontoID = :konto AND Lastschrift = 0", {{"konto", name}}),
              2)
        << "a salary account's unset rows become transfers (0), not its type";
    // Reopening has to select by the quoted name once more; both rows must still be there, and the
    // program must not end over it.
    host->BuchungenReopen();
    EXPECT_EQ(host->Bookings().RecordCount(), 2);
    EXPECT_FALSE(Application().Terminated());
}

TEST_F(MainDataHostTest, FailedReopenRestartsWithoutABackup)
{
    host->ConnectToDatabase();
    ASSERT_TRUE(host->Connected());
    int restarts = 0;
    // Counts the restarts instead of starting the program again.
    host->Restart = [&] { ++restarts; };
    // Without its table the bookings query cannot open, which forces the path with one message,
    // one restart and termination.
    Command(host->Database(), "DROP TABLE Buchungen").Exec();
    ScriptedDialogPresenter dialogs;
    dialogs.Expect(TDialogKind::MessageDialog, "Um die Änderung durchzuführen, wird Velmo nun neu gestartet.", mrOk);
    host->BuchungenReopen();
    EXPECT_EQ(restarts, 1);
    EXPECT_TRUE(Application().Terminated());
    // Closing after the failed reopen must leave no velmo0.backup, unlike the normal close in the
    // first test.
    host->DisconnectDatabase();
    EXPECT_FALSE(QFile::exists(QDir(GlobalOptions().DBPath).filePath("velmo0.backup")));
}

/// Work a run never gets to: the account switch before it fails.
class UnreachedWork final : public IAutomationWork
{
public:
    void ImportDTA(const QString&, const QStringList&) override { ADD_FAILURE(); }
    void Import(const QString&, TTransactionType, bool) override { ADD_FAILURE(); }
    void WriteDTAFileUnattended(bool) override { ADD_FAILURE(); }
    void ShowWriteSEPA(bool) override { ADD_FAILURE(); }
    bool SendDTAViaHBCI(DataSet&, bool, const QString&, bool) override { return false; }
    TBalanceAnswer QueryBalance(const QString&) override { return {}; }
};

TEST_F(MainDataHostTest, WithoutAWindowALockHeldTooLongEndsTheRunWithOneGermanMessage)
{
    // The manual clock lets the waits pass at once, and counts them.
    ManualClock clock;
    ClockGuard guard(clock);
    GlobalOptions().SetNoGui(true);
    host->ConnectToDatabase();
    ASSERT_TRUE(host->Connected());
    Connection other;
    other.Open(TDatamod::DatabasePath());
    // Takes SQLite's write lock at once and keeps it until the ROLLBACK, so the run's account
    // switch cannot write. The host connected before this, so only the run meets the lock.
    other.ExecuteScript("BEGIN IMMEDIATE");
    EventLogCapture log;
    TMainDataAutomationHost automation(*host);
    UnreachedWork work;
    TAutomationRunner runner(automation, NoGuiAutomationServices(), work);
    // Read after connecting, so that only the waits of the run are measured.
    const quint64 start = clock.TickCount();

    EXPECT_EQ(runner.Run({"/KONTO", "Konto 1", "/WRITE", TestEnvironment::Root() + "/aus", "/NOGUI"}), asFailure);

    // Releases the lock before the checks, so that closing the host later does not meet it, even
    // if an assertion ends the test early.
    other.ExecuteScript("ROLLBACK");
    // Spread over the 3 tries named in the message, 15000 ms is 5000 ms each. One more wait of
    // that length would make 20000 and break the upper limit.
    EXPECT_GE(clock.TickCount() - start, 15000u) << "about 15 s of tries";
    EXPECT_LT(clock.TickCount() - start, 16000u);
    ASSERT_EQ(log.Texts().size(), 1) << log.Texts().join('|').toStdString();
    EXPECT_EQ(log.Texts()[0], QStringLiteral("Die Datenbank %1 wird gerade von einem anderen Benutzer gesperrt.\r\nNach 3 "
                                             "Versuchen wird aufgegeben.")
                                  .arg(TDatamod::DatabasePath()));
    GlobalOptions().SetNoGui(false);
}

} // namespace
