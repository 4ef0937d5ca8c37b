// The program run as a user runs it, in a child process with a fresh home and no display.

#include "support/QtPrinters.h"
#include "support/ChildSignal.h"
#include "support/Unprivileged.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every test works in its own temporary home. Start launches the child there, Finished turns its
// end into a status and fills Output, and RunVelmo does both with a wait between. FilesNamed then
// looks at what the run left on disk. Runs within one test share the home, so a later run finds
// the files of an earlier one.
class ProgramBodyTest : public ::testing::Test
{
protected:
    /// Runs velmo with Arguments; extra environment entries as "NAME=value".
    int RunVelmo(const QStringList& arguments, const QStringList& extraEnvironment = {})
    {
        QProcess velmo;
        Start(velmo, arguments, extraEnvironment);
        // A hang becomes a failure after 60 seconds instead of blocking the suite. Being an
        // EXPECT, it lets the function go on and return a status.
        EXPECT_TRUE(velmo.waitForFinished(60000)) << "velmo did not end";
        return Finished(velmo);
    }
    void Start(QProcess& velmo, const QStringList& arguments, const QStringList& extraEnvironment = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The session of whoever runs the tests must not lend the child a display. A test that
        // wants a platform names it in extraEnvironment.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(name));
        // Home, configuration, data, cache and temporary files all point below one folder, so that
        // FilesNamed can find what the run wrote by searching that folder alone.
        environment.insert("HOME", home.path());
        environment.insert("XDG_CONFIG_HOME", home.filePath(".config"));
        environment.insert("XDG_DATA_HOME", home.filePath(".local/share"));
        environment.insert("XDG_CACHE_HOME", home.filePath(".cache"));
        environment.insert("XDG_RUNTIME_DIR", home.filePath("run"));
        environment.insert("TMPDIR", home.filePath("tmp"));
        QDir(home.path()).mkpath("run");
        QDir(home.path()).mkpath("tmp");
        // Inserted last, so an extra entry wins over the values above. Only the first '='
        // separates: "A=b=c" sets A to "b=c".
        for (const QString& entry : extraEnvironment)
            environment.insert(entry.section('=', 0, 0), entry.section('=', 1));
        velmo.setProcessEnvironment(environment);
        // Only root can change to another user, and only root needs to: permission bits already
        // bind any other account.
        if (AsUnprivileged && ::geteuid() == 0)
            velmo.setChildProcessModifier([] {
                // The group goes first, because after setuid the process no longer has the right
                // to change it. _exit leaves the forked child without running the exit handlers it
                // inherited from the test.
                if (::setgid(UnprivilegedId) != 0 || ::setuid(UnprivilegedId) != 0)
                    ::_exit(255);
            });
        velmo.start(QDir(QCoreApplication::applicationDirPath()).filePath("../velmo"), arguments);
    }
    int Finished(QProcess& velmo)
    {
        // Replaces the text of the run before, so Output must be checked before the next run.
        // Death by a signal becomes -1, which no normal exit can give, since exit codes lie
        // between 0 and 255.
        Output = QString::fromLocal8Bit(velmo.readAllStandardError());
        return velmo.exitStatus() == QProcess::NormalExit ? velmo.exitCode() : -1;
    }
    QStringList FilesNamed(const QString& name) const
    {
        QStringList found;
        // Hidden is needed because the program's data lies below .config, and the search would
        // otherwise pass over folders that start with a dot.
        QDirIterator it(home.path(), {name}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    }

    QTemporaryDir home;
    QString Output;
    /// Runs velmo as the user of Unprivileged.h, for whom root's files are closed.
    bool AsUnprivileged = false;
};

TEST_F(ProgramBodyTest, InstallEndsWithoutAWindow)
{
    EXPECT_EQ(RunVelmo({"/INSTALL"}), 0) << Output.toStdString();
    EXPECT_TRUE(FilesNamed("velmo.mdb").isEmpty()) << "install opens no database";
    struct stat banking {};
    ASSERT_EQ(::stat(QFile::encodeName(home.filePath(".config/Qev Software/Velmo/banking")).constData(), &banking), 0);
    // The mask 07777 takes in the set-id and sticky bits as well, so the mode must be exactly
    // 0700, with nothing extra for group or others.
    EXPECT_EQ(banking.st_mode & 07777, 0700u) << "the users' bank logins are their own";
}

TEST_F(ProgramBodyTest, InstallFailsWithTheReasonWhenTheDataFolderCannotBeWritten)
{
    // The home is the user's; the data folder in it is not.
    OpenTestRootToOthers();
    const QString dataFolder = home.filePath(".config/Qev Software/Velmo");
    // Parents come before children, and "" is the home itself. Folders made by root belong to
    // root, so each is handed to the unprivileged user. That includes run and tmp, which Start
    // would otherwise create as root's.
    for (const char* folder : {"", "run", "tmp", ".config", ".config/Qev Software"}) {
        const QString path = home.filePath(QString::fromLatin1(folder));
        ASSERT_TRUE(QDir().mkpath(path));
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), UnprivilegedId, UnprivilegedId), 0) << folder;
        }
    }
    ASSERT_TRUE(QDir().mkpath(dataFolder));
    // Mode 0555 allows reading and entering but not writing. Root would ignore it, which is why
    // the child has to run unprivileged; the folder also stays out of the chown loop above.
    ASSERT_EQ(::chmod(QFile::encodeName(dataFolder).constData(), 0555), 0);
    AsUnprivileged = true;
    EXPECT_EQ(RunVelmo({"/install"}), 1) << Output.toStdString();
    EXPECT_TRUE(Output.contains("Das Online-Banking ist nicht nutzbar")) << Output.toStdString();
    EXPECT_TRUE(Output.contains(dataFolder + "/banking kann nicht geschrieben werden")) << Output.toStdString();
}

TEST_F(ProgramBodyTest, NoGuiConnectsAndBacksUpWithoutAnyWindow)
{
    // With xcb and no display, any GUI object would abort the program.
    const int status = RunVelmo({"/NOGUI"}, {"QT_QPA_PLATFORM=xcb"});
    // Only an abnormal end is ruled out here: an abort would arrive as -1, while the exit code
    // itself is left open.
    EXPECT_NE(status, -1) << Output.toStdString();
    EXPECT_EQ(FilesNamed("velmo.mdb").size(), 1);
    EXPECT_EQ(FilesNamed("velmo0.backup").size(), 1);
    EXPECT_EQ(FilesNamed("Velmo.config").size(), 1);
}

TEST_F(ProgramBodyTest, NoGuiWithAMinusAloneEndsSilently)
{
    EXPECT_EQ(RunVelmo({"-nogui"}, {"QT_QPA_PLATFORM=xcb"}), 0) << Output.toStdString();
    EXPECT_FALSE(Output.contains("NOGUI")) << Output.toStdString();
}

TEST_F(ProgramBodyTest, UninstallWithoutADisplayTakesTheDefaultNo)
{
    // The first run creates the database and configuration whose survival is checked after the
    // uninstall.
    ASSERT_EQ(RunVelmo({"-nogui"}, {"QT_QPA_PLATFORM=xcb"}), 0) << Output.toStdString();
    ASSERT_EQ(FilesNamed("velmo.mdb").size(), 1);
    EXPECT_EQ(RunVelmo({"/uninstall"}, {"QT_QPA_PLATFORM=xcb"}), 0) << Output.toStdString();
    EXPECT_EQ(FilesNamed("velmo.mdb").size(), 1);
    EXPECT_EQ(FilesNamed("Velmo.config").size(), 1);
}

TEST_F(ProgramBodyTest, WhereNobodySeesAWindowTheStartsQuestionsGoToStandardError)
{
    for (const char* platform : {"offscreen", "minimal"}) {
        const QString environment = QStringLiteral("QT_QPA_PLATFORM=") + platform;
        for (const char* unknown : {"/foo", "-h"}) {
            QProcess velmo;
            Start(velmo, {QString::fromLatin1(unknown)}, {environment});
            // Start and Finished are called directly for a shorter limit than RunVelmo's. A
            // program waiting for a click nobody can make would never end, and the ASSERT stops
            // the test before a status is read.
            ASSERT_TRUE(velmo.waitForFinished(20000)) << platform << ' ' << unknown << ": still waiting";
            EXPECT_EQ(Finished(velmo), 1) << platform << ' ' << unknown;
            EXPECT_TRUE(Output.contains(QStringLiteral("Fehler: Der Parameter \"%1\" ist unbekannt").arg(unknown)))
                << Output.toStdString();
        }
    }
    ASSERT_EQ(RunVelmo({"-nogui"}, {"QT_QPA_PLATFORM=xcb"}), 0) << Output.toStdString();
    EXPECT_EQ(RunVelmo({"/uninstall"}, {"QT_QPA_PLATFORM=offscreen"}), 0) << Output.toStdString();
    EXPECT_TRUE(Output.contains("Frage: Möchten Sie alle Anwendungsdaten und die Datenbank von Ihrem System entfernen?\n"
                                "Ohne Fenster kann niemand antworten; angenommen wurde „Nein“."))
        << Output.toStdString();
    EXPECT_EQ(FilesNamed("velmo.mdb").size(), 1) << "nothing removed";
}

TEST_F(ProgramBodyTest, ALineThatWouldDoLessThanItSaysIsRefusedBeforeAnythingIsDone)
{
    ASSERT_EQ(RunVelmo({"-nogui"}, {"QT_QPA_PLATFORM=xcb"}), 0) << Output.toStdString();
    // The test never creates this file, so its existence would mean that velmo had written it.
    const QString out = home.filePath("out");
    const struct
    {
        QStringList arguments;
        const char* message;
    } cases[] = {
        {{"/install", "/foo"}, "Der Parameter \"/foo\" ist unbekannt; es wurde nichts ausgeführt."},
        {{"/uninstall", "/foo"}, "Der Parameter \"/foo\" ist unbekannt; es wurde nichts ausgeführt."},
        {{"/NOGUI", "/install"}, "Der Parameter \"/install\" muss allein und als erster Parameter stehen"},
        {{"/KONTO", "Konto 1", "/KONTOSTAND", "12345", "/WRITESEPA", out, "/NOGUI"},
         "Der Parameter /WRITESEPA kann nicht mit dem Parameter /KONTOSTAND kombiniert verwendet werden."},
    };
    // All cases run in the same home. The database from the first run must still be there after
    // each refusal, and neither a desktop entry nor the output file may appear.
    for (const auto& c : cases) {
        const std::string line = c.arguments.join(' ').toStdString();
        EXPECT_EQ(RunVelmo(c.arguments, {"QT_QPA_PLATFORM=xcb"}), 1) << line << ": " << Output.toStdString();
        EXPECT_TRUE(Output.contains(QString::fromUtf8(c.message))) << line << ": " << Output.toStdString();
        EXPECT_FALSE(Output.contains("Frage:")) << line << ": nothing asked";
        EXPECT_TRUE(FilesNamed("velmo.desktop").isEmpty()) << line << ": nothing installed";
        EXPECT_EQ(FilesNamed("velmo.mdb").size(), 1) << line << ": nothing removed";
        EXPECT_FALSE(QFileInfo::exists(out)) << line << ": no file written";
    }
}

TEST_F(ProgramBodyTest, AWindowWithoutADisplayIsRefusedWithAReason)
{
    // Without arguments the program wants its window. Status 1 shows an orderly refusal, where an
    // abort in the platform plugin would give -1.
    EXPECT_EQ(RunVelmo({}, {"QT_QPA_PLATFORM=xcb"}), 1) << Output.toStdString();
    EXPECT_TRUE(Output.contains("braucht eine grafische Oberfläche")) << Output.toStdString();
}

// The parameter is the signal number sent to the running window.
class ProgramSignalTest : public ProgramBodyTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(ProgramSignalTest, TheWindowEndsNormallyOnASignal)
{
    QProcess velmo;
    Start(velmo, {}, {"QT_QPA_PLATFORM=offscreen"});
    ASSERT_TRUE(velmo.waitForStarted());
    // The window is up once the database is there and its start lines are through.
    QElapsedTimer waited;
    waited.start();
    // Polls every 50 ms for up to 30 seconds, as the time a start takes varies between machines.
    while (FilesNamed("velmo.mdb").isEmpty() && waited.elapsed() < 30000)
        QThread::msleep(50);
    QThread::msleep(500);
    ASSERT_TRUE(SignalChild(velmo, GetParam(), "main window up"));
    ASSERT_TRUE(velmo.waitForFinished(5000)) << "velmo did not end within 5 s";
    // A child killed by the signal would give -1, so 0 means that it handled the signal and left
    // by itself.
    EXPECT_EQ(Finished(velmo), 0) << Output.toStdString();
    EXPECT_EQ(FilesNamed("velmo0.backup").size(), 1);
    EXPECT_EQ(FilesNamed("Velmo.config").size(), 1);
}

TEST_F(ProgramBodyTest, ASignalAtTheStartOrTheEndGivesTheStatusOfItsRun)
{
    // Only the start of each message is compared. With SIGTERM, which is 15 on Linux, the first
    // becomes "Velmo wurde beendet (Signal 15); die übrigen Schritte".
    const QString interrupted = QStringLiteral("Velmo wurde beendet (Signal %1); die übrigen Schritte");
    const QString afterwards = QStringLiteral("Velmo wurde beendet (Signal %1), als die Schritte");
    const QStringList noGui = {"/KONTO", "Konto 1", "/NOGUI"};
    const struct
    {
        const char* moment;
        int signal;
        QStringList arguments;
        const char* platform;
        int status;
        QString message; // "" for none
    } cases[] = {
        {"program-start", SIGTERM, noGui, "xcb", 1, interrupted.arg(SIGTERM)},
        {"program-start", SIGINT, noGui, "xcb", 1, interrupted.arg(SIGINT)},
        {"program-end", SIGTERM, noGui, "xcb", 1, afterwards.arg(SIGTERM)},
        {"program-start", SIGTERM, {}, "offscreen", 0, {}},
    };
    // The moment and the signal travel in the environment, so the test needs no timing of its own.
    // Runs without a window must report 1 and name the signal, while the window run must end with
    // 0, as in ProgramSignalTest.
    for (const auto& c : cases) {
        const int status = RunVelmo(c.arguments, {QStringLiteral("QT_QPA_PLATFORM=") + c.platform,
                                                  QStringLiteral("VELMO_CRASH_AT=") + c.moment,
                                                  QStringLiteral("VELMO_CRASH_SIGNAL=%1").arg(c.signal)});
        const std::string label = std::string(c.moment) + " " + std::to_string(c.signal) + " " + c.platform;
        EXPECT_EQ(status, c.status) << label << ": " << Output.toStdString();
        if (!c.message.isEmpty())
            EXPECT_TRUE(Output.contains(c.message)) << label << ": " << Output.toStdString();
        EXPECT_EQ(FilesNamed("velmo0.backup").size(), 1) << label << ": disconnected with the backup";
    }
}

// The generator gives readable endings, Term and HangUp, in place of the indexes 0 and 1.
INSTANTIATE_TEST_SUITE_P(Signals, ProgramSignalTest, ::testing::Values(SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(info.param == SIGTERM ? "Term" : "HangUp"); });

} // namespace
