/*
 * Creates, copies, moves aside and tidies up database files on the real file system, each test in
 * new folders of its own. Copies are compared through DumpDatabase, and a listing of the folder
 * shows whether a temporary file stayed behind. A copy that fails must leave the target as it was,
 * which the tests provoke by damaging either the temporary file or the source. The template folder
 * and the temporary file hook are shared by the whole program, so a test that sets one has to set
 * it back.
 */
#include "storage/VelmoDBUtils.h"

#include "StorageTestSupport.h"
#include "framework/Qev.ZipUtils.h"
#include "platform/db/DbError.h"
#include "platform/db/Schema.h"
#include "platform/rtl/Exception.h"
#include "support/QtPrinters.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <unistd.h>

#include <sqlite3.h>
#include <zip.h>

#include <sys/stat.h>

namespace {

unsigned ModeOf(const QString& path)
{
    // The mask on return drops the file type and keeps the permission bits with setuid, setgid and
    // sticky. If stat fails, the zeroed struct gives mode 0, which matches none of the modes
    // expected here.
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
}

QString MakeTemplateZip(const QString& folder, const QString& entryName, const QString& databasePath)
{
    const QString zipPath = folder + QStringLiteral("/velmo.mdb.zip");
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(zipPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // libzip reads the source file when the archive is closed, not when the entry is added, so
    // databasePath has to exist until zip_close returns.
    zip_source_t* source = zip_source_file(archive, QFile::encodeName(databasePath).constData(), 0, -1);
    zip_file_add(archive, entryName.toUtf8().constData(), source, 0);
    zip_close(archive);
    return zipPath;
}

// Sets the folder back to none, not to the one before, so two guards must not overlap. A failed
// ASSERT returns early from a test, and the destructor still runs then.
class TemplateFolderGuard
{
public:
    explicit TemplateFolderGuard(const QString& folder) { TDatabaseUpdater::SetTemplateFolder(folder); }
    ~TemplateFolderGuard() { TDatabaseUpdater::SetTemplateFolder({}); }
};

TEST(DatabaseTemplate, BuiltTemplateHoldsSchemaTypesAndTheFirstAccount)
{
    const QString target = NewTestFolder();
    QString extracted;
    ExtractFileFromZip(QStringLiteral(VELMO_BUILT_TEMPLATE), target, QStringLiteral("velmo.mdb"), extracted);
    ASSERT_FALSE(extracted.isEmpty());

    EXPECT_TRUE(TDatabaseFile::IsBookingsDatabase(extracted));
    const QString fresh = MakeDatabase(NewTestFolder(), Schema::BookingsSql());
    EXPECT_EQ(ColumnShapes(extracted), ColumnShapes(fresh));
    EXPECT_EQ(QueryValue(extracted, QStringLiteral("SELECT group_concat(Typ, ';') FROM HBCI")).toString(),
              QStringLiteral("HBCI deaktiviert;HBCI+ (PIN/TAN);RDH-Datei / Chipkarte"));
    EXPECT_EQ(QueryValue(extracted, QStringLiteral("SELECT Konto || '|' || BLZ || '|' || Nr || '|' || PAINVersionTransaction FROM Kontos")).toString(),
              QStringLiteral("Konto 1|99999999|1|3"));
}

TEST(CreateDatabaseFromTemplate, MissingTemplateGivesFalse)
{
    TemplateFolderGuard guard(NewTestFolder());
    const QString target = NewTestFolder() + QStringLiteral("/new");
    EXPECT_FALSE(TDatabaseUpdater::CreateDatabaseFromTemplate(target));
    EXPECT_FALSE(QFile::exists(target + QStringLiteral("/velmo.mdb")));
}

TEST(CreateDatabaseFromTemplate, UpperCaseEntryBecomesVelmoMdbWithOwnerOnlyMode)
{
    const QString templateFolder = NewTestFolder();
    // The entry's name differs in case from the one wanted, and neither a nor b exists yet under
    // the target, so the name must be matched without case and both folders created.
    MakeTemplateZip(templateFolder, QStringLiteral("VELMO.MDB"), MakeDatabase(NewTestFolder(), Schema::BookingsSql()));
    TemplateFolderGuard guard(templateFolder);
    const QString target = NewTestFolder() + QStringLiteral("/a/b");

    ASSERT_TRUE(TDatabaseUpdater::CreateDatabaseFromTemplate(target));
    const QString database = target + QStringLiteral("/velmo.mdb");
    EXPECT_TRUE(TDatabaseFile::IsBookingsDatabase(database));
    EXPECT_EQ(ModeOf(database), 0600u);
    EXPECT_FALSE(QFile::exists(target + QStringLiteral("/VELMO.MDB")));
}

TEST(CreateDatabaseFromTemplate, TemplateThatIsNoBookingsDatabaseGivesFalseAndNoFile)
{
    const QString templateFolder = NewTestFolder();
    const QString junk = templateFolder + QStringLiteral("/junk");
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(5000, 'x'));
    file.close();
    // The archive and the entry name are right, so what gets refused is the content. The junk file
    // is closed before, because the archive is made from what is on the disk.
    MakeTemplateZip(templateFolder, QStringLiteral("velmo.mdb"), junk);
    TemplateFolderGuard guard(templateFolder);
    const QString target = NewTestFolder();

    EXPECT_FALSE(TDatabaseUpdater::CreateDatabaseFromTemplate(target));
    EXPECT_FALSE(QFile::exists(target + QStringLiteral("/velmo.mdb")));
}

TEST(DatabaseFileCopy, CopyKeepsRowsAndGetsGroupModeInSetgidFolder)
{
    const QString source = MakeDatabase(NewTestFolder(), Schema::BookingsSql());
    RunSql(source, QStringLiteral("INSERT INTO Buchungen (ID, EmpfaengerName) VALUES (7, 'Meier'); DELETE FROM Buchungen WHERE ID = 3"));
    // The setgid bit marks a folder shared by a group: there the copy gets 0660, while the
    // database made from the template in a folder without it got 0600.
    const QString shared = NewTestFolder();
    ::chmod(QFile::encodeName(shared).constData(), 02770);

    const QString target = shared + QStringLiteral("/velmo0.backup");
    TDatabaseFile::Copy(source, target);

    EXPECT_EQ(DumpDatabase(target), DumpDatabase(source));
    EXPECT_EQ(ModeOf(target), 0660u);
    EXPECT_EQ(QDir(shared).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("velmo0.backup")});
}

// The copy is taken under a read lock: what another connection has not committed stays out,
// and a database in write-ahead mode brings the rows that stand only in its log.
TEST(DatabaseFileCopy, CopyHoldsWhatIsCommittedAndNothingElse)
{
    const QString source = MakeDatabase(NewTestFolder(), Schema::BookingsSql());
    RunSql(source, QStringLiteral("INSERT INTO Buchungen (ID, EmpfaengerName) VALUES (7, 'Meier')"));
    const QStringList committed = DumpDatabase(source);
    // A plain SQLite writer needs Velmo's collation to write to Buchungen at all; it writes
    // executed bookings only, which the index ordered by that collation leaves out.
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(source).constData(), &writer), SQLITE_OK);
    // Calls any two names equal, so an open booking written through this connection could land in
    // the wrong place in the index.
    const auto neverCalled = [](void*, int, const void*, int, const void*) { return 0; };
    ASSERT_EQ(sqlite3_create_collation(writer, "VELMO_DE", SQLITE_UTF8, nullptr, neverCalled), SQLITE_OK);
    // The open transaction holds a lock that still lets others read, so the copy can go ahead; row
    // 8 must not be in it.
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN; INSERT INTO Buchungen (ID, EmpfaengerName, Offen) VALUES (8, 'offen', 0)", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);

    const QString target = NewTestFolder() + QStringLiteral("/velmo0.backup");
    TDatabaseFile::Copy(source, target);
    // Has to come before the switch below, since SQLite cannot change to write-ahead mode inside a
    // transaction.
    sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    EXPECT_EQ(DumpDatabase(target), committed);

    // Without automatic checkpoints row 9 stays in the log, so a plain copy of the main file would
    // lack it.
    ASSERT_EQ(sqlite3_exec(writer, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; "
                                   "INSERT INTO Buchungen (ID, EmpfaengerName, Offen) VALUES (9, 'im Log', 0)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    TDatabaseFile::Copy(source, target);
    // Read while the writer is still open: when the last connection closes, SQLite moves the log
    // into the main file.
    const QStringList withLog = DumpDatabase(source);
    sqlite3_close(writer);
    EXPECT_EQ(DumpDatabase(target), withLog);
    EXPECT_NE(withLog, committed);
}

TEST(DatabaseFileCopy, FailedWriteLeavesTheOldTargetWhole)
{
    const QString source = MakeDatabase(NewTestFolder(), Schema::BookingsSql());
    const QString folder = NewTestFolder();
    const QString target = folder + QStringLiteral("/velmo0.backup");
    TDatabaseFile::Copy(source, target);
    const QStringList before = DumpDatabase(target);
    // Makes the source and the old target differ; otherwise the comparison below could not tell
    // them apart.
    RunSql(source, QStringLiteral("INSERT INTO Buchungen (EmpfaengerName) VALUES ('neu')"));

    // The hook gets the temporary file before it is checked and put in the target's place; cutting
    // it to 1000 bytes stands for a write that stopped half-way.
    const auto previous = TDatabaseFile::SetTemporaryFileHook([](const QString& temporary) {
        QFile::resize(temporary, 1000);
    });
    EXPECT_THROW(TDatabaseFile::Copy(source, target), DbError);
    TDatabaseFile::SetTemporaryFileHook(previous);

    EXPECT_EQ(DumpDatabase(target), before);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("velmo0.backup")});
}

// The bytes checked are those on the disk, whatever happened to them after they were read.
TEST(DatabaseFileCopy, CopyDamagedAfterCopyingIsNeverInstalled)
{
    const auto overwrite = [](const QString& path, qint64 offset, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.seek(offset);
        file.write(bytes);
    };
    // With pages of 4096 bytes, the first case overwrites bytes 4096 to 8191, the second clears
    // the last 4096 bytes, and the third cuts off the last 2048, which leaves a length that is no
    // multiple of the page size.
    const struct {
        const char* damage;
        std::function<void(const QString&, qint64 pageSize)> apply;
    } cases[] = {
        {"second page overwritten", [&](const QString& path, qint64 pageSize) { overwrite(path, pageSize, QByteArray(pageSize, '\xa5')); }},
        {"last page zeroed", [&](const QString& path, qint64 pageSize) { overwrite(path, QFileInfo(path).size() - pageSize, QByteArray(pageSize, '\0')); }},
        {"cut within the last page", [](const QString& path, qint64 pageSize) { QFile::resize(path, QFileInfo(path).size() - pageSize / 2); }},
    };
    const QString source = MakeDatabase(NewTestFolder(), Schema::BookingsSql());
    const qint64 pageSize = QueryValue(source, QStringLiteral("PRAGMA page_size")).toLongLong();
    // At least four pages, so the second and the last are different pages and neither is the
    // header page.
    ASSERT_GE(QFileInfo(source).size(), 4 * pageSize);
    const QString folder = NewTestFolder();
    const QString target = folder + QStringLiteral("/velmo0.backup");
    TDatabaseFile::Copy(source, target);
    const QStringList before = DumpDatabase(target);

    for (const auto& [damage, apply] : cases) {
        RunSql(source, QStringLiteral("INSERT INTO Buchungen (EmpfaengerName) VALUES ('neu')"));
        const auto previous = TDatabaseFile::SetTemporaryFileHook([&](const QString& temporary) { apply(temporary, pageSize); });
        EXPECT_THROW(TDatabaseFile::Copy(source, target), DbError) << damage;
        TDatabaseFile::SetTemporaryFileHook(previous);

        EXPECT_EQ(DumpDatabase(target), before) << damage;
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("velmo0.backup")}) << damage;
    }
}

TEST(DatabaseFileCopy, RefusesSourcesThatAreNoBookingsDatabase)
{
    const QString folder = NewTestFolder();
    const QString target = folder + QStringLiteral("/velmo.mdb");
    const QString jet = folder + QStringLiteral("/jet.mdb");
    QFile file(jet);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The length is given because the bytes start with a zero: 4 + 15 + 1 makes 20. Taken as a C
    // string, the text would end before its first character.
    file.write(QByteArray("\x00\x01\x00\x00Standard Jet DB\x00", 20) + QByteArray(2000, '\0'));
    file.close();
    const QString empty = MakeDatabase(NewTestFolder(), QStringLiteral("CREATE TABLE t (x)"));

    for (const QString& source : {jet, empty, folder + QStringLiteral("/missing.mdb")}) {
        EXPECT_ANY_THROW(TDatabaseFile::Copy(source, target)) << source.toStdString();
        EXPECT_FALSE(QFile::exists(target));
    }
}

TEST(DatabaseFileMoveAside, KeepsTheNameAndTakesTheJournalAlong)
{
    const QString database = MakeDatabase(NewTestFolder(), Schema::BookingsSql());
    QFile journal(database + QStringLiteral("-journal"));
    ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
    journal.write("hot");
    journal.close();

    const QString aside = TDatabaseFile::MoveAside(database, QStringLiteral("damaged"));

    EXPECT_TRUE(aside.startsWith(database + QStringLiteral(".damaged-")));
    EXPECT_TRUE(QFile::exists(database));
    EXPECT_TRUE(QFile::exists(aside));
    // The database keeps its old name as well, so a journal left beside it could be replayed into
    // it, or into whatever file takes that name next.
    EXPECT_FALSE(QFile::exists(database + QStringLiteral("-journal")));
    EXPECT_TRUE(QFile::exists(aside + QStringLiteral("-journal")));
    EXPECT_NE(TDatabaseFile::MoveAside(database, QStringLiteral("damaged")), aside) << "a second one in the same second gets its own name";
}

TEST(DatabaseFileLeftovers, RemovesOnlyTemporaryFilesThatNobodyWrites)
{
    const QString database = MakeDatabase(NewTestFolder(), Schema::BookingsSql());
    const QString folder = QFileInfo(database).path();
    // A file goes if it carries the temporary mark of this database's files, was last written an
    // hour ago and is locked by nobody. Here recent keeps the current time, locked holds a write
    // lock, and stays is what is expected.
    const struct
    {
        const char* name;
        bool recent;
        bool locked;
        bool stays;
    } entries[] = {
        {"velmo0.backup.tmp-a1b2c3", false, false, false},
        {"velmo.mdb.tmp-xyzxyz-journal", false, false, false},
        {"velmo1.backup.tmp-inwork", false, true, true},   // another program copies right now
        {"velmo2.backup.tmp-fresh1", true, false, true},   // copied, about to be renamed
        {"velmo1.backup", false, false, true},
        {"other.tmp-abcdef", false, false, true},
    };
    // The descriptors stay open until the results are read, as closing one releases its lock.
    std::vector<int> locks;
    for (const auto& entry : entries) {
        QFile file(folder + u'/' + QLatin1String(entry.name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        if (!entry.recent)
            file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime);
        if (entry.locked) {
            // An open file description lock belongs to this descriptor, not to the process. An
            // ordinary fcntl lock would not stand in the way of RemoveLeftovers, which runs in the
            // same process, and would be lost as soon as the QFile is closed. The zeroed start and
            // length cover the whole file.
            const int fd = ::open(QFile::encodeName(file.fileName()).constData(), O_RDWR | O_CLOEXEC);
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
            locks.push_back(fd);
        }
    }

    TDatabaseFile::RemoveLeftovers(database);

    for (const auto& entry : entries)
        EXPECT_EQ(QFile::exists(folder + u'/' + QLatin1String(entry.name)), entry.stays) << entry.name;
    for (const int fd : locks)
        ::close(fd);
}

}

TEST(DatabaseFileCopy, ASourceChangedOutsideTheDatabaseIsCheckedAgainAfterACheckedCopy)
{
    const QString source = MakeDatabase(NewTestFolder(), Schema::BookingsSql());
    RunSql(source, QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                                  "INSERT INTO Buchungen (KontoID, EmpfaengerName, Betrag) SELECT 'Konto 1', 'Name ' || i, i FROM n"));
    const QString folder = NewTestFolder();
    const QString target = folder + QStringLiteral("/velmo0.backup");
    TDatabaseFile::Copy(source, target);
    // The same bytes again: a sound copy, whether or not they are checked once more.
    TDatabaseFile::Copy(source, target);
    const QStringList before = DumpDatabase(target);
    EXPECT_EQ(DumpDatabase(source), before);

    // A broken page that no commit wrote: SQLite's own counters stay as they were.
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Offset 8192 is the start of the third page if pages have 4096 bytes. Writing past SQLite
        // leaves the header's change counter alone, so a copy that relied on it would skip the
        // check. The end of the block closes the file, so the buffered bytes are written out
        // before the next copy.
        ASSERT_TRUE(file.seek(2 * 4096));
        ASSERT_EQ(file.write(QByteArray(4096, '\xFF')), 4096);
    }
    EXPECT_THROW(TDatabaseFile::Copy(source, target), DbError);

    EXPECT_EQ(DumpDatabase(target), before);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("velmo0.backup")});
}
