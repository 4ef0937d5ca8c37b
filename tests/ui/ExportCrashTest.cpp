// Every booking paid exactly once, whatever happens to the program: the built program in a
// child process on a home with 20,000 open bookings, killed (SIGKILL) at named moments of
// an export, started again and asked for the next export; two exporters at once; a missing,
// damaged or locked database, a full target and a disk that cannot keep the file without a
// window.

#include "platform/db/Command.h"
#include "platform/db/Connection.h"
#include "storage/VelmoDBUtils.h"
#include "support/ChildHome.h"
#include "support/TestEnvironment.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

constexpr int kBookings = 20000;
// Both texts are searched for in the child's stderr, so a new wording in the program has to be
// followed here.
const QString kAnotherExport = QStringLiteral("Ein anderer Export aus dieser Datenbank läuft gerade.");
const QString kNoOpenBookings = QStringLiteral("Keine offenen Buchungen.");

/// How one run of the child ended.
struct ChildRun
{
    bool killed = false;
    // Stays -1 for a killed child, which has no exit code, and so matches neither the 0 nor the 1
    // that the tests expect.
    int status = -1;
    QString errors;
};

/// A home whose database holds the account "Privat" (national data of a bank the bank
/// file knows) with kBookings open credit transfers, each with the purpose "ZW" and its
/// five-digit number, so every file says which bookings it holds.
class CrashHome
{
public:
    explicit CrashHome(int bookings = kBookings)
    {
        QDir().mkpath(DataFolder());
        QDir().mkpath(ConfigFolder() + "/bankdata");
        QFile::copy(FixturePath("platform/banking/bankdata/public168.txt"), ConfigFolder() + "/bankdata/blz_20240902.txt");
        // The template folder is a static setting of the test process, so it is set for this one
        // call and cleared right after.
        TDatabaseUpdater::SetTemplateFolder(QFileInfo(QStringLiteral(VELMO_BUILT_TEMPLATE)).absolutePath());
        EXPECT_TRUE(TDatabaseUpdater::CreateDatabaseFromTemplate(DataFolder()));
        TDatabaseUpdater::SetTemplateFolder({});
        Connection db;
        db.Open(DatabasePath());
        Command(db, "INSERT INTO Kontos (Nr, Konto, Auftraggeber, KontoNr, BLZ, Kreditinstitut, HBCITyp, DefaultType, "
                    "PAINVersionTransaction, SEPACreditorID, Address) VALUES (2, 'Privat', 'Paula Privat', '0532013000', "
                    "'37040044', 'Testbank', 0, 0, 3, 'DE98ZZZ09999999999', 'Hauptstr. 1, 50667 Köln')")
            .Exec();
        // One statement makes all the rows, i counting from 1 to :count. Booking 100 gets the
        // purpose ZW00100 and the amount 1 + 100 % 97 = 4. Counts above 99999 would need a sixth
        // digit, which NumbersIn does not read.
        Command insert(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < :count) "
                           "INSERT INTO Buchungen (KontoID, EmpfaengerName, EmpfaengerKtoNr, EmpfaengerBLZ, Betrag, Vwz1, "
                           "Datum, Lastschrift, Zahlungsschluessel, Offen) SELECT 'Privat', 'Empfaenger ' || i, '532013000', "
                           "'37040044', 1 + i % 97, printf('ZW%05d', i), :day, 0, '51000', 1 FROM n");
        insert.Bind("count", bookings);
        insert.Bind("day", QDate::currentDate().toString("yyyy-MM-dd 00:00:00"));
        insert.Exec();
    }

    QString Path() const { return m_home.path(); }
    QString DataFolder() const { return m_home.filePath(".local/share/Qev Software/Velmo"); }
    QString ConfigFolder() const { return m_home.filePath(".config/Qev Software/Velmo"); }
    QString DatabasePath() const { return DataFolder() + "/velmo.mdb"; }
    QString Out() const { return m_home.filePath("Zahlungen"); }

    // Returns while the child is still running, so that several can overlap or the test can hold a
    // lock meanwhile. Without a parent the caller has to delete the process. An empty crashAt
    // leaves VELMO_CRASH_AT unset here.
    QProcess* Start(const QStringList& arguments, const QString& crashAt = {}, QObject* parent = nullptr) const
    {
        auto* velmo = new QProcess(parent);
        QProcessEnvironment environment = ChildHomeEnvironment(Path());
        if (!crashAt.isEmpty())
            environment.insert("VELMO_CRASH_AT", crashAt);
        velmo->setProcessEnvironment(environment);
        velmo->start(QStringLiteral(VELMO_PROGRAM), arguments);
        return velmo;
    }

    static ChildRun Finish(QProcess& velmo, int timeoutMs = 60000)
    {
        // Exit status and code mean something only after the process has ended, so the wait comes
        // first. A timeout is recorded as a failure, and the run is still filled in for the
        // caller.
        EXPECT_TRUE(velmo.waitForFinished(timeoutMs)) << "velmo did not end";
        ChildRun run;
        // Qt reports a child ended by SIGKILL as CrashExit.
        run.killed = velmo.exitStatus() == QProcess::CrashExit;
        run.status = run.killed ? -1 : velmo.exitCode();
        run.errors = QString::fromUtf8(velmo.readAllStandardError());
        return run;
    }

    // Waits for the end and keeps the process on the stack, so nothing is left for the caller to
    // delete.
    ChildRun Run(const QStringList& arguments, const QString& crashAt = {}) const
    {
        QProcess velmo;
        QProcessEnvironment environment = ChildHomeEnvironment(Path());
        if (!crashAt.isEmpty())
            environment.insert("VELMO_CRASH_AT", crashAt);
        velmo.setProcessEnvironment(environment);
        velmo.start(QStringLiteral(VELMO_PROGRAM), arguments);
        return Finish(velmo);
    }

    QString Query(const QString& sql) const
    {
        // The connection belongs to this one call and is read only, so the tests look at what the
        // child left and add no writes of their own.
        Connection db;
        db.OpenReadOnly(DatabasePath());
        return Command(db, sql).QuerySingleValue().toString();
    }

    /// The numbers of the marked bookings.
    QSet<int> Marked() const
    {
        Connection db;
        db.OpenReadOnly(DatabasePath());
        // Offen = 0 is what the tests call marked. SQL counts characters from 1, so substr from 3
        // drops the letters: ZW00042 gives 00042, read as 42.
        Command read(db, "SELECT substr(Vwz1, 3) FROM Buchungen WHERE Offen = 0 AND Vwz1 LIKE 'ZW%'");
        QSet<int> numbers;
        while (read.Step())
            numbers.insert(read.ColumnValue(0).toInt());
        return numbers;
    }

private:
    QTemporaryDir m_home;
};

QByteArray Read(const QString& path)
{
    QFile file(path);
    // A missing file and an empty one give the same empty array, which the tests take as nothing
    // written.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// The booking numbers a payment file holds, each as often as it occurs.
QList<int> NumbersIn(const QByteArray& file)
{
    QList<int> numbers;
    // Seven bytes are the two letters and five digits, so a match cut short by the end of the file
    // is left out. Letters not followed by a number fail in toInt and are skipped; the search goes
    // on right behind them.
    for (qsizetype at = file.indexOf("ZW"); at >= 0 && at + 7 <= file.size(); at = file.indexOf("ZW", at + 2)) {
        bool ok = false;
        const int number = file.mid(at + 2, 5).toInt(&ok);
        if (ok)
            numbers << number;
    }
    return numbers;
}

QSet<int> AsSet(const QList<int>& numbers)
{
    // Duplicates vanish here, so comparing sizes reveals them: the list 7, 7, 9 has three entries,
    // its set two.
    return QSet<int>(numbers.cbegin(), numbers.cend());
}

// One payment format: the switch that asks for it, the file it writes, and in firstCopy the name
// an earlier file at the target is moved to.
struct Kind
{
    const char* name;
    const char* switchName;
    const char* fileName;
    const char* firstCopy;
};

const Kind kSepa{"SEPA", "/WRITESEPA", "sepa.xml", "sepa.1.xml"};
const Kind kDtaus{"DTAUS", "/WRITE", "DTAUS0.TXT", "DTAUS0.1.TXT"};

QStringList ExportArguments(const Kind& kind, const QString& folder)
{
    // /NOGUI lets the child end without a user, which Finish depends on.
    return {"/KONTO", "Privat", QString::fromLatin1(kind.switchName), folder, "/NOGUI"};
}

// One kill. committed divides the moments: before the commit no booking may be marked, after it
// all must be, and the restart then has to deliver the file.
struct CrashCase
{
    const Kind* kind;
    const char* moment;
    bool committed;     // the bookings are marked when the program dies
    bool earlierFile;   // a payment file of an earlier day lies at the target
};

// GoogleTest finds this function through the namespace of CrashCase and uses it for failure
// messages; otherwise it would print the raw bytes of the struct.
void PrintTo(const CrashCase& c, std::ostream* os)
{
    *os << c.kind->name << " killed at " << c.moment;
}

class ExportCrashTest : public ::testing::TestWithParam<CrashCase> {};

// Three runs share one home: the killed export, a plain start and the next export. After each, the
// marks in the database are compared, and after the last two also the numbers in the files.
TEST_P(ExportCrashTest, EveryBookingEndsMarkedInTheFileOrOpenAndInNoFile)
{
    const CrashCase& c = GetParam();
    const CrashHome home;
    const QString target = home.Out() + '/' + c.kind->fileName;
    const QByteArray earlier = "eine Datei von gestern\n";
    QDir().mkpath(home.Out());
    if (c.earlierFile) {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(earlier);
    }

    const ChildRun crashed = home.Run(ExportArguments(*c.kind, home.Out()), c.moment);
    // A misspelt moment would let the child finish, and everything below would then judge an
    // ordinary export.
    ASSERT_TRUE(crashed.killed) << "the moment was never reached; status " << crashed.status << crashed.errors.toStdString();
    EXPECT_EQ(home.Marked().size(), c.committed ? kBookings : 0) << "the marking is all or none";

    // Started again (the account only): the file of a committed run goes into place.
    const ChildRun restart = home.Run({"/KONTO", "Privat", "/NOGUI"});
    EXPECT_EQ(restart.status, 0) << restart.errors.toStdString();
    EXPECT_EQ(home.Query("PRAGMA integrity_check"), "ok");
    const QByteArray first = Read(target);
    // Yesterday's text still at the target means that the killed run delivered nothing, so it
    // counts as no bookings.
    const QList<int> inFirst = first == earlier ? QList<int>() : NumbersIn(first);
    EXPECT_EQ(inFirst.size(), AsSet(inFirst).size()) << "no booking twice in one file";
    // The numbers themselves are compared, not only how many there are. After a kill before the
    // commit both sides are empty.
    EXPECT_EQ(AsSet(inFirst), home.Marked()) << "marked exactly when in the file at the target";
    if (c.earlierFile)
        EXPECT_EQ(first == earlier ? first : Read(home.Out() + '/' + c.kind->firstCopy), earlier) << "the earlier file is kept";

    // The next export takes exactly the bookings still open.
    const ChildRun next = home.Run(ExportArguments(*c.kind, home.Out()));
    // After a committed kill the restart has delivered all 20,000 bookings, so this export finds
    // none and ends with 1. Otherwise all are still open and it takes them all.
    if (c.committed) {
        EXPECT_EQ(next.status, 1);
        EXPECT_TRUE(next.errors.contains(kNoOpenBookings)) << next.errors.toStdString();
    } else {
        EXPECT_EQ(next.status, 0) << next.errors.toStdString();
    }
    QList<int> all;
    // Hidden files are listed too, because the writer's unfinished files begin with a dot and
    // would otherwise go unnoticed.
    for (const QFileInfo& file : QDir(home.Out()).entryInfoList(QDir::Files | QDir::Hidden)) {
        EXPECT_FALSE(file.fileName().startsWith('.')) << "left over: " << file.fileName().toStdString();
        const QByteArray bytes = Read(file.filePath());
        if (bytes != earlier)
            all << NumbersIn(bytes);
    }
    // Both sizes are needed: the list alone would miss one booking doubled while another is lost,
    // the set alone would miss a doubled one.
    EXPECT_EQ(all.size(), kBookings) << "every booking in exactly one file";
    EXPECT_EQ(AsSet(all).size(), kBookings);
    EXPECT_EQ(home.Marked().size(), kBookings);
}

// For each kind, the moments from export-committed on expect marked bookings and those before it
// none, even while marking is under way. Both old-file-kept cases lay an earlier file at the
// target, as there is otherwise none to keep.
const CrashCase kCrashCases[] = {
    {&kSepa, "export-locked", false, false},
    {&kSepa, "whole-file-unsynced", false, false},
    {&kSepa, "file-written", false, true},
    {&kSepa, "marking", false, false},
    {&kSepa, "export-committed", true, false},
    {&kSepa, "old-file-kept", true, true},
    {&kSepa, "file-renamed", true, false},
    {&kSepa, "database-copying", true, false},
    {&kDtaus, "export-locked", false, true},
    {&kDtaus, "whole-file-unsynced", false, false},
    {&kDtaus, "file-written", false, false},
    {&kDtaus, "marking", false, true},
    {&kDtaus, "export-committed", true, true},
    {&kDtaus, "old-file-kept", true, true},
    {&kDtaus, "file-renamed", true, false},
    {&kDtaus, "database-copying", true, false},
};

INSTANTIATE_TEST_SUITE_P(Moments, ExportCrashTest, ::testing::ValuesIn(kCrashCases),
                         [](const ::testing::TestParamInfo<CrashCase>& info) {
                             std::string name = std::string(info.param.kind->name) + "_" + info.param.moment;
                             // GoogleTest allows no hyphen in test names, so export-locked becomes
                             // SEPA_export_locked. Names must also be unique, so a kind can list a
                             // moment only once.
                             for (char& ch : name)
                                 if (ch == '-')
                                     ch = '_';
                             return name;
                         });

TEST(ExportTogether, OfTwoExportersAtOnceOneWritesEverythingAndTheOtherRefuses)
{
    const CrashHome home;
    const QString folders[] = {home.Out() + "/A", home.Out() + "/B"};
    // Declared after home and so destroyed before it: the processes are gone before their home
    // folder is removed.
    QObject owner;
    // Both children are started before either is waited for, so that their runs overlap.
    QProcess* runs[] = {home.Start(ExportArguments(kSepa, folders[0]), {}, &owner),
                        home.Start(ExportArguments(kSepa, folders[1]), {}, &owner)};
    const ChildRun results[] = {CrashHome::Finish(*runs[0]), CrashHome::Finish(*runs[1])};

    int writers = 0;
    for (int i = 0; i < 2; ++i) {
        const QByteArray file = Read(folders[i] + "/sepa.xml");
        // Which run wins is open, so each is judged by its own exit code and the winners are
        // counted. The loser either met the other's lock or came after it and found nothing open,
        // hence two possible messages.
        if (results[i].status == 0) {
            ++writers;
            EXPECT_EQ(AsSet(NumbersIn(file)).size(), kBookings);
        } else {
            EXPECT_EQ(results[i].status, 1);
            EXPECT_TRUE(file.isEmpty()) << "the refused run writes no file";
            EXPECT_TRUE(results[i].errors.contains(kAnotherExport) || results[i].errors.contains(kNoOpenBookings))
                << results[i].errors.toStdString();
        }
    }
    EXPECT_EQ(writers, 1);
    EXPECT_EQ(home.Marked().size(), kBookings);
}

/// The options file after a first run, with DBPath set to Folder.
void SetDatabaseFolder(const CrashHome& home, const QString& folder)
{
    const QString path = home.ConfigFolder() + "/Velmo.config";
    QString config = QString::fromUtf8(Read(path));
    const qsizetype start = config.indexOf("<DBPath");
    // Seven characters further on lies behind "<DBPath", so the next "DBPath" is the one in the
    // closing tag, and end is just past its bracket. In <DBPath>/a</DBPath> the whole element is
    // replaced.
    const qsizetype end = config.indexOf('>', config.indexOf("DBPath", start + 7)) + 1;
    ASSERT_GE(start, 0) << config.toStdString();
    config.replace(start, end - start, "<DBPath>" + folder + "</DBPath>");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(config.toUtf8());
}

TEST(ExportWithoutWindow, AMissingDatabaseFolderEndsTheRunAndKeepsTheSetting)
{
    const CrashHome home;
    // This first run writes the options file that SetDatabaseFolder edits.
    ASSERT_EQ(home.Run({"/KONTO", "Privat", "/NOGUI"}).status, 0);
    // The usual folder keeps its good database with open bookings, so a silent return to it would
    // show up as marks or as a sepa.xml.
    const QString missing = home.Path() + "/Netzlaufwerk/Velmo";
    SetDatabaseFolder(home, missing);

    const ChildRun run = home.Run(ExportArguments(kSepa, home.Out()));

    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.errors.contains(missing)) << run.errors.toStdString();
    EXPECT_TRUE(Read(home.ConfigFolder() + "/Velmo.config").contains(("<DBPath>" + missing + "</DBPath>").toUtf8()));
    EXPECT_FALSE(QFileInfo::exists(home.Out() + "/sepa.xml"));
    EXPECT_TRUE(home.Marked().isEmpty()) << "the copy in the other folder is not used";
}

TEST(ExportWithoutWindow, ADamagedDatabaseIsRestoredReportedAndNothingExported)
{
    const CrashHome home;
    ASSERT_EQ(home.Run({"/KONTO", "Privat", "/NOGUI"}).status, 0);  // leaves velmo0.backup
    {
        // The block closes the file, so the damage is written out before the child starts.
        QFile database(home.DatabasePath());
        ASSERT_TRUE(database.open(QIODevice::ReadWrite));
        database.seek(0);
        // The first 4096 bytes include SQLite's file header, without which the file is no
        // database.
        database.write(QByteArray(4096, 'x'));
    }

    const ChildRun run = home.Run(ExportArguments(kSepa, home.Out()));

    // Restoring the backup does not let the run go on: it ends with 1 and leaves a sound database
    // with all bookings open.
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.errors.contains("velmo0.backup") && run.errors.contains("beschädigt")) << run.errors.toStdString();
    EXPECT_FALSE(QFileInfo::exists(home.Out() + "/sepa.xml"));
    EXPECT_EQ(home.Query("PRAGMA integrity_check"), "ok");
    EXPECT_TRUE(home.Marked().isEmpty());
}

TEST(ExportWithoutWindow, ALockedDatabaseEndsTheRunAfterAFewTries)
{
    const CrashHome home;
    ASSERT_EQ(home.Run({"/KONTO", "Privat", "/NOGUI"}).status, 0);
    Connection holder;
    holder.Open(home.DatabasePath());
    // The lock is held by the test process for the child's whole life and given back only after
    // its end, so no number of tries can succeed.
    holder.ExecuteScript("BEGIN EXCLUSIVE");

    QProcess* velmo = home.Start(ExportArguments(kSepa, home.Out()));
    // A shorter wait than the usual 60 seconds: a child that kept trying for as long as the lock
    // is held would fail here.
    const ChildRun run = CrashHome::Finish(*velmo, 20000);
    delete velmo;

    holder.ExecuteScript("ROLLBACK");
    EXPECT_EQ(run.status, 1);
    // Counted rather than searched for, because several tries must still give a single message.
    EXPECT_EQ(run.errors.count("gesperrt"), 1) << "one message: " << run.errors.toStdString();
    EXPECT_FALSE(QFileInfo::exists(home.Out() + "/sepa.xml"));
}

TEST(ExportWithoutWindow, AFullTargetWritesNoFileMarksNothingAndSaysWhyInGerman)
{
    // Few enough bookings that the database sorts them in memory, and a limit above the
    // database's size but below the payment files' (about 670 and 510 kB).
    const CrashHome home(2000);
    // Taken from the real size of the database, so the limit grows with it; it must stay below the
    // size of both payment files.
    const qint64 limit = QFileInfo(home.DatabasePath()).size() + 128 * 1024;
    // Both kinds use one home: the second round has bookings to export only because the first
    // marked none.
    for (const Kind* kind : {&kSepa, &kDtaus}) {
        QProcess velmo;
        velmo.setProcessEnvironment(ChildHomeEnvironment(home.Path()));
        // Runs in the child between fork and exec, so the limit does not touch the test process.
        // An ignored signal stays ignored across exec and so reaches velmo.
        velmo.setChildProcessModifier([limit] {
            // Larger files than this fail with EFBIG, as on a full disk, instead of ending the child.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit size{rlim_t(limit), rlim_t(limit)};
            ::setrlimit(RLIMIT_FSIZE, &size);
        });
        velmo.start(QStringLiteral(VELMO_PROGRAM), ExportArguments(*kind, home.Out()));
        const ChildRun run = CrashHome::Finish(velmo);
        EXPECT_EQ(run.status, 1) << kind->name;
        EXPECT_TRUE(run.errors.contains(kind->fileName) && run.errors.contains("Die Datei ist zu groß"))
            << kind->name << ": " << run.errors.toStdString();
        EXPECT_EQ(QDir(home.Out()).entryList(QDir::Files | QDir::Hidden), QStringList()) << kind->name;
        EXPECT_TRUE(home.Marked().isEmpty()) << kind->name;
    }
}

TEST(ExportWithoutWindow, ThePaymentFileIsReadableByItsOwnerOnlyFromItsFirstMoment)
{
    // Killed just after the writer made its file: what stands on the disk then is what
    // another user could have read meanwhile. The run's umask would give 0644.
    const CrashHome home(200);
    QDir().mkpath(home.Out());
    const mode_t umask = ::umask(022);
    // The umask belongs to the whole test process and is inherited by the child; the guard puts it
    // back even when an ASSERT leaves the test early.
    const auto restore = qScopeGuard([umask] { ::umask(umask); });
    for (const Kind* kind : {&kSepa, &kDtaus}) {
        const ChildRun run = home.Run(ExportArguments(*kind, home.Out()), "whole-file-created");
        ASSERT_TRUE(run.killed) << kind->name << ": " << run.errors.toStdString();
        // Only the start of the name is compared, for example ..sepa.xml.velmo-, since what
        // follows is not fixed here.
        const QString writersFile = QStringLiteral("..") + kind->fileName + ".velmo-";
        int made = 0;
        for (const QFileInfo& file : QDir(home.Out()).entryInfoList(QDir::Files | QDir::Hidden)) {
            if (!file.fileName().startsWith(writersFile))
                continue;
            ++made;
            struct stat info;
            ASSERT_EQ(::stat(QFile::encodeName(file.filePath()).constData(), &info), 0);
            // The mask drops the file type from st_mode and keeps the permission bits.
            EXPECT_EQ(info.st_mode & 0777, 0600u) << file.fileName().toStdString();
        }
        // Without this count the test would also pass if no file had matched the name.
        EXPECT_EQ(made, 1) << kind->name;
    }
}

TEST(ExportWithoutWindow, AFileTheDiskCannotKeepMarksNothingLeavesNoFileAndSaysWhyInGerman)
{
    const CrashHome home(2000);
    // Has to exist before canonicalFilePath is asked below, which gives an empty string for a
    // missing path.
    QDir().mkpath(home.Out());
    for (const Kind* kind : {&kSepa, &kDtaus}) {
        QProcess velmo;
        QProcessEnvironment environment = ChildHomeEnvironment(home.Path());
        environment.insert("LD_PRELOAD", VELMO_FAILING_FSYNC);
        environment.insert("VELMO_FAILING_FSYNC_FOLDER", QFileInfo(home.Out()).canonicalFilePath());
        // A sanitised program wants its runtime first among the preloaded libraries.
        environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
        velmo.setProcessEnvironment(environment);
        velmo.start(QStringLiteral(VELMO_PROGRAM), ExportArguments(*kind, home.Out()));
        const ChildRun run = CrashHome::Finish(velmo);
        EXPECT_EQ(run.status, 1) << kind->name;
        EXPECT_TRUE(run.errors.contains(QStringLiteral("Die Datei \"")) && run.errors.contains(kind->fileName)
                    && run.errors.contains("Ein-/Ausgabefehler"))
            << kind->name << ": " << run.errors.toStdString();
        EXPECT_EQ(QDir(home.Out()).entryList(QDir::Files | QDir::Hidden), QStringList()) << kind->name;
        EXPECT_TRUE(home.Marked().isEmpty()) << kind->name;
    }
}

} // namespace
