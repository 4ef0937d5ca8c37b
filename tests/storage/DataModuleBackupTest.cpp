/*
 * Exercises backup and restore through datamod on real SQLite files. Restores are judged by the
 * rows now in the database, the files left in its folder and the Trash, which takes the replaced
 * file. Automatic backups go round four slots, velmo0.backup to velmo3.backup, and
 * Options().DBBackupNumber names the slot to write next. Between steps RunSql changes the account
 * name in the live file or a copy, so that the name tells which version a file holds.
 */
#include "DataModuleFixture.h"

#include "platform/db/Command.h"
#include "platform/db/Schema.h"
#include "platform/rtl/Exception.h"
#include "support/ChildSignal.h"

#include <QStandardPaths>

#include <sqlite3.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QString TrashFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash/files");
}

void EmptyTrash()
{
    QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash")).removeRecursively();
}

QString AccountNames(const QString& path)
{
    return QueryValue(path, QStringLiteral("SELECT group_concat(Konto) FROM (SELECT Konto FROM Kontos ORDER BY Konto)")).toString();
}

// Two paths with the same inode number on one file system are hard links to one file. The result
// is 0 when stat fails.
ino_t Inode(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

/// A writer in a child process that changes the database beyond its cache and is killed in
/// the middle of its transaction, so that a hot journal stays beside the file.
void LeaveHotJournal(const QString& path)
{
    // The child reports through this pipe that its statements have run. Without that wait the kill
    // could come before the journal exists.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child opens its own connection after the fork, because an SQLite connection must not
        // be carried across one.
        sqlite3* db = nullptr;
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        // With a cache of two pages, 400 rows with names of 500 digits, about 200,000 bytes,
        // cannot stay in memory. SQLite has to write changed pages to the database file before any
        // commit, and the journal then holds the only way back.
        sqlite3_exec(db,
                     "PRAGMA cache_size = 2; BEGIN; UPDATE Kontos SET Konto = 'halb geschrieben';"
                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
                     "INSERT INTO Buchungen (KontoID, EmpfaengerName) SELECT 'x', printf('%0500d', i) FROM n;",
                     nullptr, nullptr, nullptr);
        const char done = 1;
        [[maybe_unused]] const auto written = ::write(ready[1], &done, 1);
        ::pause();
        ::_exit(0);
    }
    char done = 0;
    ASSERT_EQ(::read(ready[0], &done, 1), 1);
    // SIGKILL cannot be caught, so the child gets no chance to roll back or to delete the journal.
    ASSERT_TRUE(SignalChild(child, SIGKILL, "transaction half written"));
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
}

using FileMaker = QByteArray (*)(const QString& folder);

QByteArray TruncatedCopy(const QString& folder)
{
    QFile file(folder + QStringLiteral("/velmo.mdb"));
    file.open(QIODevice::ReadOnly);
    return file.read(3000);
}

QByteArray RandomBytes(const QString&)
{
    QByteArray bytes;
    // A fixed formula instead of a random source gives the same bytes in each run: 13, 151, 38 and
    // so on.
    for (int i = 0; i < 8192; ++i)
        bytes += char((i * 7919 + 13) % 251);
    return bytes;
}

// Gives a well-formed SQLite file that holds just the table t. A restore that only checked whether
// the file opens as a database would accept it.
QByteArray EmptySqlite(const QString&)
{
    const QString path = NewTestFolder() + QStringLiteral("/empty.sqlite");
    Connection::CreateDatabase(path, QStringLiteral("CREATE TABLE t (x)"));
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

QByteArray Jet(const QString&)
{
    // The length 20 must be given, because the text starts with a zero byte and would otherwise
    // end there. With the filler the file has 4096 bytes.
    return QByteArray("\x00\x01\x00\x00Standard Jet DB\x00", 20) + QByteArray(4076, '\x5a');
}

struct UnsoundCopy
{
    // Becomes part of the test name, so it may hold only letters, digits and underscores.
    const char* Why;
    FileMaker Make;
};

class RestoreFromUnsoundCopy : public DataModuleTest, public ::testing::WithParamInterface<UnsoundCopy>
{
};

} // namespace

TEST_P(RestoreFromUnsoundCopy, ChangesNothing)
{
    EmptyTrash();
    const QString path = ConnectNewDatabase();
    const QString copy = NewTestFolder() + QStringLiteral("/kopie.mdb");
    WriteFile(copy, GetParam().Make(ExtractFilePath(path)));
    const QStringList before = DumpDatabase(path);

    EXPECT_FALSE(datamod->RestoreDatabase(copy));

    EXPECT_EQ(DumpDatabase(path), before);
    EXPECT_TRUE(datamod->BetterADODataSetBuchungen().Active());
    // The exact list also rules out leftovers such as a temporary file or a set-aside database.
    EXPECT_EQ(QDir(ExtractFilePath(path)).entryList(QDir::Files), (QStringList{QStringLiteral("velmo.ldb"), QStringLiteral("velmo.mdb")}));
    EXPECT_TRUE(QDir(TrashFolder()).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Copies, RestoreFromUnsoundCopy,
                         ::testing::Values(UnsoundCopy{"truncated", TruncatedCopy}, UnsoundCopy{"random", RandomBytes},
                                           UnsoundCopy{"emptySqlite", EmptySqlite}, UnsoundCopy{"jet", Jet}),
                         [](const auto& info) { return std::string(info.param.Why); });

TEST_F(DataModuleTest, RestoreReplacesTheFileReopensAndTrashesTheOldOne)
{
    EmptyTrash();
    const QString path = ConnectNewDatabase();
    const QString copy = NewTestFolder() + QStringLiteral("/kopie.mdb");
    ASSERT_TRUE(datamod->BackUpDatabase(copy));
    // Makes the live file differ from the copy, so that the checks below can tell the restored
    // file from the one in the Trash.
    RunSql(path, QStringLiteral("UPDATE Kontos SET Konto = 'Nach der Sicherung'"));

    EXPECT_TRUE(datamod->RestoreDatabase(copy));

    EXPECT_EQ(AccountNames(path), QStringLiteral("Konto 1"));
    EXPECT_TRUE(datamod->BetterADODataSetBuchungen().Active());
    EXPECT_TRUE(datamod->BetterADODataSetEinst().Active());
    const QStringList trashed = QDir(TrashFolder()).entryList({QStringLiteral("velmo.mdb.restored-*")}, QDir::Files);
    ASSERT_EQ(trashed.size(), 1);
    EXPECT_EQ(AccountNames(TrashFolder() + u'/' + trashed.first()), QStringLiteral("Nach der Sicherung"));
}

TEST_F(DataModuleTest, RestoreKeepsTheReplacedFileBesideTheDatabaseWhenTheTrashCannotTakeIt)
{
    EmptyTrash();
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
    // A plain file where the Trash folder belongs keeps that folder from being created. EmptyTrash
    // has to run first, or an existing folder would stand in the way of this file.
    WriteFile(trash, QByteArray("no folder"));
    const QString path = ConnectNewDatabase();
    const QString copy = NewTestFolder() + QStringLiteral("/kopie.mdb");
    ASSERT_TRUE(datamod->BackUpDatabase(copy));

    EXPECT_TRUE(datamod->RestoreDatabase(copy));

    // EmptyTrash removes a folder but not a plain file, so the test must clear this one away
    // itself.
    QFile::remove(trash);
    const QStringList kept = QDir(ExtractFilePath(path)).entryList({QStringLiteral("velmo.mdb.restored-*")}, QDir::Files);
    EXPECT_EQ(kept.size(), 1);
}

TEST_F(DataModuleTest, RestoreOverAHotJournalKeepsTheRestoredRows)
{
    const QString path = NewDatabase();
    const QString copy = NewTestFolder() + QStringLiteral("/kopie.mdb");
    datamod->ConnectToDatabase();
    ASSERT_TRUE(datamod->BackUpDatabase(copy));
    RunSql(copy, QStringLiteral("UPDATE Kontos SET Konto = 'Aus der Kopie'"));
    const QStringList restoredRows = DumpDatabase(copy);
    // No connection of this process may have the file open while the child writes.
    datamod->CloseConnection();
    // SQLite plays a hot journal back into the database when it is next opened. If the restore
    // left the journal beside the new file, old pages would overwrite restored ones; the dump and
    // the missing journal check for this below.
    LeaveHotJournal(path);
    // A failed assertion inside LeaveHotJournal only leaves that function, so the result is
    // checked again here.
    ASSERT_TRUE(QFile::exists(path + QStringLiteral("-journal")));

    EXPECT_TRUE(datamod->RestoreDatabase(copy));

    EXPECT_TRUE(datamod->ADOConnectionAccess().Connected());
    EXPECT_EQ(DumpDatabase(path), restoredRows);
    EXPECT_FALSE(QFile::exists(path + QStringLiteral("-journal")));
}

TEST_F(DataModuleTest, RestoreIsRefusedWhileAnotherProgramHasTheFileOpen)
{
    const QString path = ConnectNewDatabase();
    const QString copy = NewTestFolder() + QStringLiteral("/kopie.mdb");
    ASSERT_TRUE(datamod->BackUpDatabase(copy));
    RunSql(copy, QStringLiteral("UPDATE Kontos SET Konto = 'Aus der Kopie'"));
    Connection other;
    // The connection starts no transaction: a file merely held open must be enough to refuse the
    // restore.
    other.Open(path);

    EXPECT_FALSE(datamod->RestoreDatabase(copy));

    EXPECT_EQ(AccountNames(path), QStringLiteral("Konto 1"));
}

TEST_F(DataModuleTest, AutomaticBackupWritesTheSlotAndMovesOnEvenWhenTheCopyFails)
{
    const QString path = ConnectNewDatabase();
    const QString folder = ExtractFilePath(path);
    // The last slot: the backup goes to velmo3.backup and the number wraps from 3 to 0.
    Options().DBBackupNumber = 3;

    EXPECT_TRUE(datamod->CreateAutomaticBackup());
    EXPECT_EQ(Options().DBBackupNumber, 0u);
    EXPECT_EQ(AccountNames(folder + QStringLiteral("velmo3.backup")), QStringLiteral("Konto 1"));
    struct stat info {};
    ::stat(QFile::encodeName(folder + QStringLiteral("velmo3.backup")).constData(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    EXPECT_TRUE(datamod->CreateAutomaticBackup());
    const QStringList slotZero = DumpDatabase(folder + QStringLiteral("velmo0.backup"));
    // Points back at the slot just written, so that the failing copy has a good backup to lose.
    // The row change below matters too, as an unchanged database could share an existing slot
    // without a new copy.
    Options().DBBackupNumber = 0;
    RunSql(path, QStringLiteral("UPDATE Kontos SET Konto = 'Neuer'"));
    TDatabaseFile::SetTemporaryFileHook([](const QString&) { throw EFCreateError(QStringLiteral("disk full")); });

    EXPECT_FALSE(datamod->CreateAutomaticBackup());

    // The number moves on from 0 to 1 although the copy failed, so one bad slot cannot block later
    // backups.
    EXPECT_EQ(Options().DBBackupNumber, 1u);
    EXPECT_EQ(DumpDatabase(folder + QStringLiteral("velmo0.backup")), slotZero);
    EXPECT_EQ(QDir(folder).entryList({QStringLiteral("*.tmp-*")}, QDir::Files | QDir::Hidden), QStringList());
}

TEST_F(DataModuleTest, TenBackupsOfAnUnchangedDatabaseLeaveTheFourSlotsAndNothingElse)
{
    const QString path = ConnectNewDatabase();
    const QDir folder(ExtractFilePath(path));
    const QStringList before = folder.entryList(QDir::Files | QDir::Hidden);
    Options().DBBackupNumber = 0;
    // The runs write slots 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, so each slot is overwritten at least
    // once.
    for (int start = 0; start < 10; ++start)
        ASSERT_TRUE(datamod->CreateAutomaticBackup()) << start;
    QStringList expected = before;
    for (int slot = 0; slot <= 3; ++slot)
        expected << QStringLiteral("velmo%1.backup").arg(slot);
    expected.sort();
    expected.removeDuplicates();
    EXPECT_EQ(folder.entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
}

// The slot number runs 0, 1, 2, 3 and back to 0. Slot 1 shares the file of slot 0, slot 2 gets its
// own after a change of the database, and slot 3 gets its own because slot 2 was edited.
TEST_F(DataModuleTest, AutomaticBackupOfAnUnchangedDatabaseSharesTheSlotThatHoldsIt)
{
    const QString path = ConnectNewDatabase();
    const auto slot = [folder = ExtractFilePath(path)](int number) { return folder + QStringLiteral("velmo%1.backup").arg(number); };
    Options().DBBackupNumber = 0;
    ASSERT_TRUE(datamod->CreateAutomaticBackup());

    EXPECT_TRUE(datamod->CreateAutomaticBackup());
    EXPECT_EQ(Inode(slot(1)), Inode(slot(0))) << "unchanged: the slot is shared";
    EXPECT_EQ(DumpDatabase(slot(1)), DumpDatabase(path));

    RunSql(path, QStringLiteral("UPDATE Kontos SET Konto = 'Neuer'"));
    EXPECT_TRUE(datamod->CreateAutomaticBackup());
    EXPECT_NE(Inode(slot(2)), Inode(slot(1))) << "changed: a copy of its own";
    EXPECT_EQ(AccountNames(slot(2)), QStringLiteral("Neuer"));
    EXPECT_EQ(AccountNames(slot(0)), QStringLiteral("Konto 1"));

    // The live database stays as it was, so only a look at the slot itself can show that it no
    // longer holds the same rows.
    RunSql(slot(2), QStringLiteral("UPDATE Kontos SET Konto = 'In der Sicherung geändert'"));
    EXPECT_TRUE(datamod->CreateAutomaticBackup());
    EXPECT_NE(Inode(slot(3)), Inode(slot(2))) << "a slot changed since it was written is not shared";
    EXPECT_EQ(AccountNames(slot(3)), QStringLiteral("Neuer"));
    EXPECT_EQ(Options().DBBackupNumber, 0u);
    EXPECT_EQ(QDir(ExtractFilePath(path)).entryList({QStringLiteral("*.tmp-*")}, QDir::Files | QDir::Hidden), QStringList());
}
