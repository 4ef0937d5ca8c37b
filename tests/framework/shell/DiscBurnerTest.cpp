/*
 * Tests burning to optical discs without hardware. Image files serve as pseudo drives, Burn or the
 * test itself runs a TQevDiscBurner on them, and the external program xorriso reads the images
 * back. Further tests go through TFileOperation::Execute, the way in that also logs, shows
 * messages and deletes sources. Where a medium must change or fail on demand, FakeDrives replaces
 * the drives. Drives and the insert-disc prompt are global settings, so the fixture and
 * InstalledFakeDrives put them back after use.
 */
#include "framework/Qev.UI.ProgressBar.h"
#include "framework/shell/Qev.DiscBurner.h"
#include "framework/shell/Qev.FileOperations.h"
#include "platform/burn/OpticalDisc.h"
#include "platform/rtl/ErrorCodes.h"
#include "support/MainThreadWait.h"
#include "support/ScriptedDialogPresenter.h"
#include "support/Unprivileged.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include "FileTreeTest.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

namespace {

using Flag = TFileOperationFlag;
using Type = TFileOperationType;

/// What xorriso reads from an image: the table of contents and "ls -l" lines of the tree.
struct ImageContents
{
    QString Toc;
    QString Tree;
    // The table of contents has one such line for each session.
    int Sessions() const { return int(Toc.count(QStringLiteral("ISO session  :"))); }
    // A line reads like "-rw-r--r-- 1 0 0 5 Jan 1 12:00 '/Velmo/a.txt'". Runs of blanks are
    // reduced to one before splitting, so field 4, counted from 0, is the size, here 5.
    bool HasFile(const QString& path, qint64 size) const
    {
        for (const QString& line : Tree.split(u'\n'))
            if (line.endsWith(QStringLiteral("'%1'").arg(path))
                && line.simplified().split(u' ').value(4) == QString::number(size))
                return true;
        return false;
    }
    // The quotes on both sides make this match a full path and not a part of a longer one.
    bool Has(const QString& path) const { return Tree.contains(QStringLiteral("'%1'").arg(path)); }
};

QString Xorriso(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xorriso"), arguments);
    process.waitForFinished(30000);
    // Both output streams are joined, so the searches need not know which one a line was written
    // to.
    return QString::fromLocal8Bit(process.readAllStandardOutput() + process.readAllStandardError());
}

ImageContents ReadImage(const QString& image)
{
    return {Xorriso({"-indev", image, "-toc"}), Xorriso({"-indev", image, "-find", "/", "-exec", "lsdl", "--"})};
}

class DiscBurnerTest : public FileTreeTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Without this, a burner in the machine running the tests could be found and used.
        OpticalDisc::SetScanRealDrives(false);
        // By default a request for another disc fails the test, and false declines it. The
        // previous prompt is kept for TearDown; a test that expects the request sets its own.
        m_previousPrompt = TQevDiscBurner::SetInsertDiscPrompt([](TQevDiscBurner&) {
            ADD_FAILURE() << "the insert-disc form was not expected";
            return false;
        });
    }
    void TearDown() override
    {
        OpticalDisc::SetPseudoDrives({});
        TQevDiscBurner::SetInsertDiscPrompt(m_previousPrompt);
    }

    // The prefix makes the burn library treat an ordinary file as a drive.
    QString Drive(const QString& image) const { return QStringLiteral("stdio:") + Path(image); }

    /// Burns Paths with a fresh silent burner onto the one pseudo drive; the paths' results.
    QMap<QString, int> Burn(const QString& image, const QStringList& paths, const QString& label, int options = 0)
    {
        OpticalDisc::SetPseudoDrives({Drive(image)});
        TQevDiscBurner burner(true);
        QMap<QString, int> results;
        // The hook has to be set before Burn, as it is the source of the returned results.
        burner.OnPathResult = [&](const QString& path, int code) { results.insert(path, code); };
        burner.SetTargetFolder(QStringLiteral("/Velmo"));
        burner.SetVolumeLabel(label);
        burner.SetOptions(options);
        // Read before burning, because the burn itself changes the state of the medium.
        m_stateBefore = burner.GetMediaState();
        burner.Prepare();
        for (const QString& path : paths)
            burner.AddPath(Path(path));
        burner.Burn();
        // Burn returns before the work is finished. The loop runs the calls queued for the main
        // thread and the Qt events until the burner reports its end.
        EXPECT_TRUE(RunMainThreadCallsUntil([&] {
            QCoreApplication::processEvents();
            return burner.Finished();
        }));
        m_lastProgress = burner.GetProgress();
        m_lastStatus = burner.StatusText();
        m_lastError = burner.LastErrorCode();
        // The run as a whole must succeed, even where single paths are refused; those show up in
        // the results.
        EXPECT_EQ(m_lastError, 0) << burner.LastErrorText().toStdString();
        return results;
    }

    TQevDiscBurner::TInsertDiscPrompt m_previousPrompt;
    // The start value -1 differs from the results the tests expect, so a value that was never set
    // is noticed.
    int m_stateBefore = -1;
    int m_lastProgress = -1;
    int m_lastError = -1;
    QString m_lastStatus;
};

TEST_F(DiscBurnerTest, ABlankDiscGetsTheFilesBelowTheTargetFolderAndTheLabel)
{
    Write("in/a.txt", "alpha");
    Write("in/b.bin", QByteArray(70000, 'b'));
    Write("in/folder/c.txt", "charlie");
    const auto results = Burn("disc.iso", {"in/a.txt", "in/b.bin", "in/folder"}, "VELMO");
    // State 3 is a blank medium; after the first burn the same image reports 2, a medium that can
    // take more.
    EXPECT_EQ(m_stateBefore, 3);
    EXPECT_EQ(m_lastError, 0);
    EXPECT_EQ(results.values(), (QList<int>{0, 0, 0}));
    EXPECT_EQ(m_lastProgress, 100);
    EXPECT_EQ(m_lastStatus, "Burning completed");
    const ImageContents image = ReadImage(Path("disc.iso"));
    EXPECT_TRUE(image.Toc.contains("Volume id    : 'VELMO'")) << image.Toc.toStdString();
    EXPECT_EQ(image.Sessions(), 1);
    // The sizes are those of the texts: alpha has 5 bytes, charlie 7. The folder in is dropped
    // from the path, while a folder that was added itself keeps its name.
    EXPECT_TRUE(image.HasFile("/Velmo/a.txt", 5)) << image.Tree.toStdString();
    EXPECT_TRUE(image.HasFile("/Velmo/b.bin", 70000));
    EXPECT_TRUE(image.HasFile("/Velmo/folder/c.txt", 7));
    // The option -osirrox on is needed before xorriso will copy files out of an image.
    Xorriso({"-osirrox", "on", "-indev", Path("disc.iso"), "-extract", "/Velmo/b.bin", Path("out.bin")});
    QFile extracted(Path("out.bin"));
    ASSERT_TRUE(extracted.open(QIODevice::ReadOnly));
    EXPECT_EQ(extracted.readAll(), QByteArray(70000, 'b'));

    Write("in/d.txt", "delta");
    // The second burn gives no label. It must add a session, keep the label VELMO and leave the
    // files of the first session visible.
    Burn("disc.iso", {"in/d.txt"}, {});
    EXPECT_EQ(m_stateBefore, 2);
    const ImageContents grown = ReadImage(Path("disc.iso"));
    EXPECT_EQ(grown.Sessions(), 2) << grown.Toc.toStdString();
    EXPECT_TRUE(grown.Toc.contains("Volume id    : 'VELMO'"));
    EXPECT_TRUE(grown.HasFile("/Velmo/a.txt", 5));
    EXPECT_TRUE(grown.HasFile("/Velmo/d.txt", 5));
}

TEST_F(DiscBurnerTest, ASecondFileOfANameIsSkippedUnlessTheStructureIsKept)
{
    Write("one/a.txt", "1");
    Write("two/a.TXT", "22");
    auto results = Burn("flat.iso", {"one/a.txt", "two/a.TXT"}, "FLAT");
    EXPECT_EQ(results.value(Path("one/a.txt")), 0);
    // The names differ only in case but count as the same, so the second path gets the code 183
    // and the first one stays on the disc.
    EXPECT_EQ(results.value(Path("two/a.TXT")), 183);
    ImageContents image = ReadImage(Path("flat.iso"));
    EXPECT_TRUE(image.HasFile("/Velmo/a.txt", 1));
    EXPECT_FALSE(image.Has("/Velmo/a.TXT"));

    // With this option the full source path is repeated below the target folder, so the two files
    // no longer meet.
    results = Burn("deep.iso", {"one/a.txt", "two/a.TXT"}, "DEEP", BurnPreserveDirStructure);
    EXPECT_EQ(results.values(), (QList<int>{0, 0}));
    image = ReadImage(Path("deep.iso"));
    EXPECT_TRUE(image.HasFile("/Velmo" + Path("one/a.txt"), 1)) << image.Tree.toStdString();
    EXPECT_TRUE(image.HasFile("/Velmo" + Path("two/a.TXT"), 2));
}

TEST_F(DiscBurnerTest, MissingPathsAreReportedAndTheRestBurned)
{
    Write("in/a.txt", "a");
    const auto results = Burn("disc.iso", {"in/a.txt", "gone/folder", "in/gone.txt"}, "X");
    // The code tells the cases apart: 3 where the folder of the path is missing too, 2 where only
    // the file is missing from an existing folder.
    EXPECT_EQ(results.value(Path("gone/folder")), 3);
    EXPECT_EQ(results.value(Path("in/gone.txt")), 2);
    EXPECT_TRUE(ReadImage(Path("disc.iso")).HasFile("/Velmo/a.txt", 1));
}

TEST_F(DiscBurnerTest, AnUnreadableFileIsReportedWith5)
{
    Write("in/a.txt", "a");
    Write("in/secret.txt", "s");
    ::chmod(QFile::encodeName(Path("in/secret.txt")).constData(), 0);
    ::chmod(QFile::encodeName(m_dir.path()).constData(), 0777);
    // Root can read a file whatever its mode, so the burn has to run without privileges. That in
    // turn needs the test folder open to others, as the image is created there.
    OpenTestRootToOthers();
    const int outcome = RunUnprivileged([&] {
        const auto results = Burn("disc.iso", {"in/a.txt", "in/secret.txt"}, "X");
        // The outcome is a sum of bits: 1 for a wrong code of the unreadable file, 2 for a failure
        // of the readable one. The default -1 matters, since a path without a result would
        // otherwise read as 0, a success.
        return (results.value(Path("in/secret.txt")) == 5 ? 0 : 1) | (results.value(Path("in/a.txt"), -1) == 0 ? 0 : 2);
    });
    EXPECT_EQ(outcome, 0);
    EXPECT_TRUE(ReadImage(Path("disc.iso")).HasFile("/Velmo/a.txt", 1));
}

TEST_F(DiscBurnerTest, DataLargerThanADiscGoesOnAsManyDiscsAsItNeeds)
{
    for (const char* name : {"a.bin", "b.bin", "c.bin"})
        Write(QStringLiteral("in/") + name, QByteArray(600 * 1024, name[0]));
    int disc = 0;
    QStringList firstFormLines;
    // Two files of 600 KiB need 1200 KiB and a disc holds 1024, so each file takes a disc of its
    // own.
    OpticalDisc::SetPseudoDrives({Drive("disc0.iso")}, 1024 * 1024);
    TQevDiscBurner::SetInsertDiscPrompt([&](TQevDiscBurner& burner) {
        // Only the lines of the first request are kept; the second would overwrite them with other
        // counts.
        if (firstFormLines.isEmpty())
            firstFormLines = burner.InsertDiscLines();
        // Stands in for changing the disc: the drive now points to a new image, disc1 and then
        // disc2. Returning true lets the burn go on.
        OpticalDisc::SetPseudoDrives({Drive(QStringLiteral("disc%1.iso").arg(++disc))}, 1024 * 1024);
        return true;
    });
    TQevDiscBurner burner(true);
    int discsFinished = 0;
    burner.OnDiscFinished = [&] { ++discsFinished; };
    burner.SetTargetFolder("Velmo");
    // The estimate rests on this sum: 1800 KiB on discs of 1024 KiB gives 2, one fewer than are
    // needed, because files are not split.
    burner.SetTotalDataSize(3 * 600 * 1024);
    burner.Prepare();
    burner.AddPaths({Path("in/a.bin"), Path("in/b.bin"), Path("in/c.bin")});
    burner.Burn();
    ASSERT_TRUE(RunMainThreadCallsUntil([&] {
        QCoreApplication::processEvents();
        return burner.Finished();
    }));
    EXPECT_EQ(burner.LastErrorCode(), 0) << burner.LastErrorText().toStdString();
    // Three discs are written, but the hook is expected twice.
    EXPECT_EQ(discsFinished, 2);
    EXPECT_EQ(firstFormLines.value(0), "1 disc(s) finished of 2 estimated disc(s).");
    int files = 0;
    for (int index = 0; index <= 2; ++index) {
        const QString tree = ReadImage(Path(QStringLiteral("disc%1.iso").arg(index))).Tree;
        // Which file is on which disc is left open; one on each and three in total is what counts.
        EXPECT_EQ(tree.count(".bin'"), 1) << index << tree.toStdString();
        files += int(tree.count(".bin'"));
    }
    EXPECT_EQ(files, 3);
}

TEST_F(DiscBurnerTest, WithoutAnyDriveTheStateIs0AndTheMessageComesOnce)
{
    {
        // The scope ends this presenter before the next one is created. No drive is set, and the
        // fixture has switched off the real ones.
        ScriptedDialogPresenter dialogs;
        dialogs.Expect(TDialogKind::MessageDialog, "Fatal error. No burner device found on your system.", mrOk);
        TQevDiscBurner burner(false);
        EXPECT_EQ(burner.GetMediaState(), 0);
        // The second call gives the same state but must not show the message again.
        EXPECT_EQ(burner.GetMediaState(), 0);
        EXPECT_EQ(dialogs.Requests().size(), 1u);
    }
    ScriptedDialogPresenter dialogs;
    // A silent burner reports the state through its return value alone.
    TQevDiscBurner silent(true);
    EXPECT_EQ(silent.GetMediaState(), 0);
    EXPECT_TRUE(dialogs.Requests().empty());
}

// libisoburn takes a file of random bytes for a written, erasable medium.
TEST_F(DiscBurnerTest, ADriveFileOfRandomBytesHoldsNoUsableMedium)
{
    QByteArray noise(64 * 1024, '\0');
    // The fixed seed gives the same bytes in each run.
    QRandomGenerator generator(33);
    for (char& byte : noise)
        byte = char(generator.bounded(256));
    Write("noise.iso", noise);
    OpticalDisc::SetPseudoDrives({Drive("noise.iso")});
    TQevDiscBurner burner(true);
    // State 1 means that a drive is there but its medium can't be used, unlike 0 for no drive.
    EXPECT_EQ(burner.GetMediaState(), 1);
    EXPECT_EQ(burner.MediaMessage(), "The media is not empty.");
}

TEST_F(DiscBurnerTest, CancellingWhileWritingFiresTheCancelledHook)
{
    Write("in/a.bin", QByteArray(4 * 1024 * 1024, 'a'));
    OpticalDisc::SetPseudoDrives({Drive("disc.iso")});
    TQevDiscBurner burner(true);
    bool cancelled = false;
    // The cancel comes from inside the writing hook, so it arrives when the burn has already
    // started.
    burner.OnWriting = [&] { burner.Cancel(); };
    burner.OnCancelled = [&] { cancelled = true; };
    burner.Prepare();
    burner.AddPath(Path("in/a.bin"));
    burner.Burn();
    ASSERT_TRUE(RunMainThreadCallsUntil([&] { return burner.Finished(); }));
    EXPECT_TRUE(cancelled);
    // No target folder was set, so the file would be found at the root of the image.
    EXPECT_FALSE(ReadImage(Path("disc.iso")).Has("/a.bin"));
}

TEST_F(DiscBurnerTest, TheFatalSignalsKeepTheirHandlers)
{
    struct sigaction own {};
    // An empty handler serves as a marker: its address is compared after the burn.
    own.sa_handler = [](int) {};
    const int fatal[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
    struct sigaction before[5] {};
    for (int index = 0; index < 5; ++index)
        ::sigaction(fatal[index], &own, &before[index]);
    Write("in/a.txt", "a");
    Burn("disc.iso", {"in/a.txt"}, "SIG");
    for (int index = 0; index < 5; ++index) {
        // One call both puts the earlier handler back and returns the one in force until then. A
        // failed comparison does not stop the loop, so the remaining signals are restored too.
        struct sigaction now {};
        ::sigaction(fatal[index], &before[index], &now);
        EXPECT_EQ(now.sa_handler, own.sa_handler) << fatal[index];
    }
}

TEST_F(DiscBurnerTest, TheEngineBurnsAndDeletesOnlyWhatIsOnTheDisc)
{
    Write("one/a.txt", "1");
    // The same name as the first file, so this one is refused and never reaches the disc.
    Write("two/a.txt", "22");
    OpticalDisc::SetPseudoDrives({Drive("disc.iso")});
    TQevFileOperationPathList sources;
    sources.Add(Path("one/a.txt"));
    sources.Add(Path("two/a.txt"));
    const QString log = Path("burn.log");
    // The refused file does not make the whole operation fail; it is recorded in the log.
    EXPECT_EQ(TFileOperation::Execute(&sources, "/Velmo", nullptr, 3, nullptr, log, {},
                                      {Flag::fofSilent, Flag::fofDeleteFilesAfterOperation}, Type::foBurnDisc),
              0);
    EXPECT_FALSE(QFileInfo::exists(Path("one/a.txt")));
    // Deleting means moving to the trash, and only for the file that was burned. The other still
    // has no copy on the disc and must stay where it is.
    EXPECT_TRUE(QFileInfo::exists(qEnvironmentVariable("XDG_DATA_HOME") + "/Trash/files/a.txt"));
    EXPECT_TRUE(QFileInfo::exists(Path("two/a.txt")));
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Failed to burn file \"%1\"").arg(Path("two/a.txt")))) << text.toStdString();
}

TEST_F(DiscBurnerTest, TheEngineWithoutDriveShowsTheFatalMessageOnce)
{
    ScriptedDialogPresenter dialogs;
    // This call suppresses confirmations but is not silent, so the message must still appear, and
    // just once.
    dialogs.Expect(TDialogKind::MessageDialog, "Fatal error. No burner device found on your system.", mrOk);
    Write("a.txt", "a");
    EXPECT_EQ(TFileOperation::Execute(Path("a.txt"), "/Velmo", Type::foBurnDisc, {Flag::fofNoConfirmations}, {}, {},
                                      nullptr),
              ERROR_BURNER_UNEXPECTED);
}

/// A drive whose medium the test controls.
class FakeDrives final : public OpticalDisc::IOpticalDrives
{
public:
    QStringList Addresses() override { return {"fake:0"}; }
    std::unique_ptr<OpticalDisc::IOpticalDrive> Drive(const QString&) override
    {
        // The drive object keeps a reference to its owner, so a change to Medium reaches drives
        // handed out earlier, and their checks add up in one counter.
        return std::make_unique<FakeDrive>(*this);
    }
    OpticalDisc::TMedium Medium;
    int MediumChecks = 0;

private:
    class FakeDrive final : public OpticalDisc::IOpticalDrive
    {
    public:
        explicit FakeDrive(FakeDrives& owner) : m_owner(owner) {}
        QString Address() const override { return "fake:0"; }
        OpticalDisc::TMedium Medium() override
        {
            ++m_owner.MediumChecks;
            return m_owner.Medium;
        }
        std::unique_ptr<OpticalDisc::IDiscImage> OpenImage() override
        {
            // Stands for a disc whose earlier session is damaged: the medium reports its state,
            // but its content can't be loaded.
            throw EOpticalDiscError("The last session of the disc cannot be read: checksum of the directory tree");
        }
        void Eject() override {}

    private:
        FakeDrives& m_owner;
    };
};

// Installs the fake drives for its own lifetime. The global setting points into this object, so a
// test declares it before the burner, which is then destroyed first.
class InstalledFakeDrives
{
public:
    InstalledFakeDrives() { m_previous = OpticalDisc::SetDrives(&Drives); }
    ~InstalledFakeDrives() { OpticalDisc::SetDrives(m_previous); }
    FakeDrives Drives;

private:
    OpticalDisc::IOpticalDrives* m_previous;
};

TEST_F(DiscBurnerTest, TheInsertFormClosesWithOkWhenADriveTurnsReady)
{
    InstalledFakeDrives fake;
    fake.Drives.Medium.Status = OpticalDisc::TMediumStatus::NoMedium;
    TQevDiscBurner burner(true);
    EXPECT_EQ(burner.GetMediaState(), 1);
    TInsertDiscForm form(burner);
    EXPECT_TRUE(form.Label()->text().contains("Please insert a writeable disc to continue or press \"Cancel\" to abort..."));
    // A short interval lets the form look for a disc several times within the test.
    form.SetCheckInterval(20);
    // The change happens while exec runs its event loop, as if a disc were inserted with the form
    // open.
    QTimer::singleShot(100, [&] {
        fake.Drives.Medium.Status = OpticalDisc::TMediumStatus::Blank;
        fake.Drives.Medium.Profile = 0x1a;
    });
    // If the form fails to notice the disc, this rejects it after five seconds, and the test fails
    // instead of hanging.
    QTimer::singleShot(5000, &form, &QDialog::reject);
    const int checksBefore = fake.Drives.MediumChecks;
    EXPECT_EQ(form.exec(), QDialog::Accepted);
    // More checks than before exec show that the form itself went on asking the drive.
    EXPECT_GT(fake.Drives.MediumChecks, checksBefore);
    EXPECT_EQ(burner.GetMediaState(), 3);
}

TEST_F(DiscBurnerTest, AFailureBeforeBurningIsReportedWithItsCauseNotAsACancel)
{
    InstalledFakeDrives fake;
    // An appendable medium makes the burner load the existing session first, and that is where the
    // fake drive throws.
    fake.Drives.Medium = {OpticalDisc::TMediumStatus::Appendable, 0x1a, false, 1 << 20, 1 << 20, "OLD"};
    Write("a.txt", "a");
    ScriptedDialogPresenter dialogs;
    // The message must carry the text of the exception, so the user learns the cause.
    dialogs.Expect(TDialogKind::MessageDialog, "checksum of the directory tree", mrOk);
    EXPECT_EQ(TFileOperation::Execute(Path("a.txt"), "/Velmo", Type::foBurnDisc, {Flag::fofNoConfirmations}, {}, {},
                                      nullptr),
              ERROR_READ_FAULT);
    // Nothing was burned, so the source file has to be left alone.
    EXPECT_TRUE(QFileInfo::exists(Path("a.txt")));
}

} // namespace
