/*
 * Runs the crash probe as a child process in a temporary home and checks how it ends, which report
 * file it leaves and what the text says before and after symbolizing. RunProbe starts the probe
 * and waits, Reports and ReportPath find its file, and Symbolize starts the probe again in its
 * report window role, which rewrites that file in place. The parameterized tests repeat the same
 * checks for each kind of crash, and the others on the same fixture look at single properties. The
 * tests at the end need no child: they call TEurekaUtils in this process on the test environment's
 * state folder, which is cleared before and after each of them.
 */
#include "framework/Qev.EurekaLog.h"

#include "support/ChildHome.h"

#include <VelmoVersion.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Relative to the child's home; the leading slash lets it be appended directly to the path of
// m_home.
const QString kReportFolder = QStringLiteral("/.local/state/Qev Software/Velmo/crash");
// First line of a report written by this build. The deletion test tells its own reports from those
// of another version by it.
const QString kOwnLogTitle = QStringLiteral("Velmo Error Log V" VELMO_FILE_VERSION);

struct ProbeCase
{
    const char* probe;
    // On Unix QProcess gives the number of the terminating signal as the exit code, so this is
    // compared with exitCode().
    int signal;
    // Text of the "Exception Type" line. For an uncaught C++ exception it is the exception's type,
    // although the process ends by SIGABRT.
    const char* type;
    // On Linux the main thread's ID equals the process ID, which is how the test tells the two
    // cases apart.
    bool onMainThread;
    /// The function of the probe the symbolized stack names.
    const char* function;
};

// Serves TEST_P and TEST_F alike, but GetParam() may be called in TEST_P tests only. gtest builds
// a new fixture for each test, so each starts with an empty home and no report.
class CrashProbeTest : public ::testing::TestWithParam<ProbeCase>
{
protected:
    /// Runs the probe in the temporary home; false when it did not end.
    bool RunProbe(const QString& probe, const QStringList& more = {})
    {
        QProcessEnvironment environment = ChildHomeEnvironment(m_home.path());
        // Set for each probe, even one that must not start a window, so that a missing marker
        // means something.
        environment.insert(QStringLiteral("CRASH_PROBE_MARKER"), MarkerPath());
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral(VELMO_CRASH_PROBE), QStringList{probe} + more);
        if (!m_process.waitForStarted())
            return false;
        // Has to be read before the wait, because QProcess returns 0 once the process has ended.
        m_pid = m_process.processId();
        return m_process.waitForFinished(60000);
    }

    // Hidden files are listed too, so a temporary file left behind would spoil the count of one. A
    // folder that does not exist gives an empty list.
    QStringList Reports() const
    {
        return QDir(m_home.path() + kReportFolder).entryList({QStringLiteral("*")}, QDir::Files | QDir::Hidden);
    }

    QString ReportPath(const QString& name) const { return m_home.path() + kReportFolder + u'/' + name; }
    // Lies outside the report folder, so the marker is not counted as a report.
    QString MarkerPath() const { return m_home.path() + QStringLiteral("/report-window-started"); }

    /// The report window's symbolizing, as the probe does it; false when it failed.
    bool Symbolize(const QString& report)
    {
        // A separate process object leaves the exit code and the output of the crashed probe in
        // m_process untouched.
        QProcess window;
        window.setProcessEnvironment(ChildHomeEnvironment(m_home.path()));
        window.start(QStringLiteral(VELMO_CRASH_PROBE), {QStringLiteral("/CRASHREPORT"), report,
                                                         QStringLiteral("--symbolize-only")});
        // Exit status and code are valid only after the process has finished, so the wait comes
        // first. A crash while symbolizing counts as failure too.
        return window.waitForFinished(60000) && window.exitStatus() == QProcess::NormalExit && window.exitCode() == 0;
    }

    /// The one report of a crash of Probe, symbolized; "" when there is not exactly one.
    QString SymbolizedReportOf(const QString& probe)
    {
        // A test may call this several times in the same home; older reports would break the count
        // of one.
        for (const QString& name : Reports())
            QFile::remove(ReportPath(name));
        // The order matters: the reports are counted after the probe has ended, and first() is
        // reached only when the list has one entry.
        if (!RunProbe(probe) || Reports().size() != 1 || !Symbolize(ReportPath(Reports().first())))
            return QString();
        return ReadText(ReportPath(Reports().first()));
    }

    // Gives the whole line that begins with the label, or an empty string. The line break in the
    // search keeps a label inside other text from matching, so the report's first line cannot be
    // found this way. In "T\nA : 1\nB" the label "A : " is found at 1, and the text from 2 up to
    // the next break is "A : 1".
    static QString Line(const QString& report, const QString& label)
    {
        const int start = report.indexOf(u'\n' + label);
        return start < 0 ? QString() : report.mid(start + 1).section(u'\n', 0, 0);
    }

    // An unreadable file gives an empty string. A check that some text is absent would pass on it,
    // so it needs a check beside it that some text is present.
    static QString ReadText(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    static mode_t Mode(const QString& path)
    {
        // Zeroed, so a failed stat() yields mode 0, which equals none of the expected modes.
        struct stat status = {};
        ::stat(QFile::encodeName(path).constData(), &status);
        // Drops the file type bits and keeps the permissions for owner, group and others.
        return status.st_mode & 0777;
    }

    // Declared before m_process and so destroyed after it: a probe that is still running is killed
    // before its home is deleted.
    QTemporaryDir m_home;
    QProcess m_process;
    qint64 m_pid = 0;
};

TEST_P(CrashProbeTest, EndsBySignalAndLeavesOneRawReport)
{
    const ProbeCase& crash = GetParam();
    ASSERT_TRUE(RunProbe(QString::fromLatin1(crash.probe)));
    EXPECT_EQ(m_process.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(m_process.exitCode(), crash.signal);

    const QStringList reports = Reports();
    ASSERT_EQ(reports.size(), 1);
    const QString path = ReportPath(reports.first());
    EXPECT_TRUE(reports.first().startsWith(QStringLiteral("Velmo-")));
    // The file name ends in the process ID of the crashed program, so two programs crashing in the
    // same second do not share a name.
    EXPECT_TRUE(reports.first().endsWith(QStringLiteral("-%1.txt").arg(m_pid)));
    // A report can hold private data, so file and folder are open to the owner alone.
    EXPECT_EQ(Mode(path), 0600u);
    EXPECT_EQ(Mode(m_home.path() + kReportFolder), 0700u);

    const QString report = ReadText(path);
    EXPECT_EQ(report.section(u'\n', 0, 0), kOwnLogTitle);
    EXPECT_TRUE(report.contains(QStringLiteral("\nException Type : ") + QString::fromLatin1(crash.type) + u'\n'));
    // For "thread-segv" the report names the crashing thread, whose ID differs from the process
    // ID, so this is false there.
    const bool mainThread = report.contains(QStringLiteral("\nThread ID : %1\n").arg(m_pid));
    EXPECT_EQ(mainThread, crash.onMainThread);
    EXPECT_TRUE(report.contains(QStringLiteral("\nMemTotal:")));
    EXPECT_TRUE(report.contains(QStringLiteral("Call Stack :\n#0 0x")));
    EXPECT_TRUE(report.contains(QStringLiteral("\nMemory Map :\n")));
    EXPECT_TRUE(QString::fromUtf8(m_process.readAllStandardError())
                    .contains(QStringLiteral("Velmo wurde unerwartet beendet. Fehlerbericht: ") + path));
}

TEST_P(CrashProbeTest, TheReportWindowResolvesTheStackAndDropsTheMemoryMap)
{
    const ProbeCase& crash = GetParam();
    ASSERT_TRUE(RunProbe(QString::fromLatin1(crash.probe)));
    ASSERT_EQ(Reports().size(), 1);
    const QString path = ReportPath(Reports().first());
    // Must be read before Symbolize replaces the file's content.
    const QString raw = ReadText(path);

    ASSERT_TRUE(Symbolize(path));

    const QString report = ReadText(path);
    // Rewriting the report must not widen its permissions.
    EXPECT_EQ(Mode(path), 0600u);
    EXPECT_FALSE(report.contains(QStringLiteral("Memory Map :")));
    EXPECT_TRUE(report.contains(QStringLiteral("\nModules :\n0x")));
    // The text ahead of the message line has to survive unchanged. If the raw report had no such
    // line, indexOf would give -1 and left(-1) the whole text, memory map included, so the check
    // would fail.
    EXPECT_TRUE(report.startsWith(raw.left(raw.indexOf(QStringLiteral("Exception Message : ")))));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\nException Message : [^\n]*\nException ID : [0-9A-F]{8}\n"))
                    .match(report).hasMatch());
    // Since [^\n] cannot cross a line break, function, source file and line number must stand in
    // the same stack entry. The entry's number is left open because library frames can lie above
    // the probe's function, as with abort().
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\n#\\d+ 0x[0-9a-f]+ velmo_crash_probe\\+0x[0-9a-f]+ [^\n]*")
                                   + QString::fromLatin1(crash.function)
                                   + QStringLiteral("[^\n]* \\(CrashProbe\\.cpp:\\d+\\)\n"))
                    .match(report).hasMatch())
        << report.toStdString();
}

// "overflow" ends in SIGSEGV because the recursion runs off the end of the stack. "terminate" ends
// in SIGABRT because an exception leaving a noexcept function calls std::terminate, which aborts.
// For "abort" the stack names main, which calls std::abort() directly.
INSTANTIATE_TEST_SUITE_P(Probes, CrashProbeTest,
                         ::testing::Values(ProbeCase{"segv", SIGSEGV, "SIGSEGV", true, "CrashProbeNullWrite"},
                                           ProbeCase{"abort", SIGABRT, "SIGABRT", true, "main"},
                                           ProbeCase{"fpe", SIGFPE, "SIGFPE", true, "CrashProbeDivide"},
                                           ProbeCase{"overflow", SIGSEGV, "SIGSEGV", true, "CrashProbeRecurse"},
                                           ProbeCase{"thread-segv", SIGSEGV, "SIGSEGV", false,
                                                     "CrashProbeNullWrite"},
                                           ProbeCase{"terminate", SIGABRT, "std::runtime_error", true,
                                                     "CrashProbeLeaveNoexcept"}),
                         [](const auto& info) {
                             std::string name = info.param.probe;
                             // Test names may hold letters, digits and underscores, so
                             // "thread-segv" becomes "threadsegv".
                             std::erase(name, '-');
                             return name;
                         });

TEST_F(CrashProbeTest, NullWriteNamesTheFaultAddressZero)
{
    ASSERT_TRUE(RunProbe(QStringLiteral("segv")));
    ASSERT_EQ(Reports().size(), 1);
    // The closing bracket and the line break make sure that the address is exactly 0x0 and not
    // merely begins that way.
    EXPECT_TRUE(ReadText(ReportPath(Reports().first())).contains(QStringLiteral(", address 0x0)\n")));
}

TEST_F(CrashProbeTest, ASignalSentByAnotherProcessNamesThatProcessInsteadOfAnAddress)
{
    ASSERT_TRUE(RunProbe(QStringLiteral("sent")));
    EXPECT_EQ(m_process.exitCode(), SIGSEGV);
    // The sending process inherits the probe's standard output and writes its ID before it sends
    // the signal, so the text is there once the probe has died.
    const QString sender = QString::fromLatin1(m_process.readAllStandardOutput()).trimmed();
    ASSERT_FALSE(sender.isEmpty());
    ASSERT_NE(sender.toLongLong(), m_pid);
    ASSERT_EQ(Reports().size(), 1);
    const QString report = ReadText(ReportPath(Reports().first()));
    // kill() delivers the signal with code 0, and its signal information carries the sender's
    // process and user instead of a fault address. The user is that of this test, since the child
    // processes inherit it.
    EXPECT_TRUE(report.contains(QStringLiteral("(signal %1, code 0, sent by process %2 (user %3))\n")
                                    .arg(SIGSEGV).arg(sender).arg(::getuid())))
        << report.left(800).toStdString();
    // Looks at the message line alone, because the word may well occur elsewhere in the report.
    EXPECT_FALSE(Line(report, QStringLiteral("Exception Message : ")).contains(QStringLiteral("address")));
}

// Two runs differ in process ID and, with address randomization, in their addresses, so the ID
// must not depend on these. A crash in another function has to give another ID.
TEST_F(CrashProbeTest, TheSameCrashGivesTheSameId)
{
    const QString first = Line(SymbolizedReportOf(QStringLiteral("segv")), QStringLiteral("Exception ID : "));
    const QString second = Line(SymbolizedReportOf(QStringLiteral("segv")), QStringLiteral("Exception ID : "));
    const QString other = Line(SymbolizedReportOf(QStringLiteral("fpe")), QStringLiteral("Exception ID : "));
    // Without this, two missing ID lines would compare equal and pass.
    EXPECT_FALSE(first.isEmpty());
    EXPECT_EQ(first, second);
    EXPECT_NE(first, other);
}

TEST_F(CrashProbeTest, TerminateWritesOneReportWithTheExceptionInFlight)
{
    ASSERT_TRUE(RunProbe(QStringLiteral("terminate")));
    EXPECT_EQ(m_process.exitCode(), SIGABRT);
    ASSERT_EQ(Reports().size(), 1);
    const QString report = ReadText(ReportPath(Reports().first()));
    EXPECT_TRUE(report.contains(QStringLiteral("\nException Type : std::runtime_error\nException Message : probe\n")));
    // std::terminate goes on to abort(), so the SIGABRT that follows must not add a second entry
    // for the same crash.
    EXPECT_EQ(report.count(QStringLiteral("Exception Type : ")), 1);
}

TEST_F(CrashProbeTest, TheHandlerStartsTheReportWindowWhenAllowed)
{
    ASSERT_TRUE(RunProbe(QStringLiteral("segv"), {QStringLiteral("report-window")}));
    EXPECT_EQ(m_process.exitCode(), SIGSEGV);
    ASSERT_EQ(Reports().size(), 1);
    // The window runs on after the crash; it names its report in the marker.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(MarkerPath()) && !ReadText(MarkerPath()).isEmpty(), 60000);
    // The probe writes the path from its own command line, so equality shows that the handler
    // passed on the right report.
    EXPECT_EQ(ReadText(MarkerPath()), ReportPath(Reports().first()));
}

TEST_F(CrashProbeTest, WithoutTheWindowTheReportIsSymbolizedBeforeTheProcessEnds)
{
    ASSERT_TRUE(RunProbe(QStringLiteral("segv"), {QStringLiteral("symbolize")}));
    EXPECT_EQ(m_process.exitCode(), SIGSEGV);
    ASSERT_EQ(Reports().size(), 1);
    const QString report = ReadText(ReportPath(Reports().first()));
    // Symbolizing removes the memory map, so its absence right after the exit shows that the work
    // was done before the process ended.
    EXPECT_FALSE(report.contains(QStringLiteral("Memory Map :")));
    EXPECT_TRUE(report.contains(QStringLiteral("CrashProbeNullWrite"))) << report.toStdString();
    EXPECT_FALSE(QFileInfo::exists(MarkerPath())) << "no report window was started";
}

TEST_F(CrashProbeTest, ReportsOfAnotherVersionAreDeletedAtInstallation)
{
    const QString folder = m_home.path() + kReportFolder;
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto write = [&](const QString& name, const QString& firstLine) {
        QFile file(folder + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write((firstLine + QStringLiteral("\nException Type : SIGSEGV\n")).toUtf8());
    };
    // Both files have the same kind of name and differ in their first line, so the choice must
    // rest on the content.
    write(QStringLiteral("Velmo-20250101-120000-1.txt"), QStringLiteral("Velmo Error Log V3.1.0.0"));
    write(QStringLiteral("Velmo-20250101-120000-2.txt"), kOwnLogTitle);

    // "none" matches no crash, so the probe installs the reporter and returns 0. The deletion
    // therefore happens at installation and not while handling a crash.
    ASSERT_TRUE(RunProbe(QStringLiteral("none")));
    EXPECT_EQ(m_process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(Reports(), QStringList{QStringLiteral("Velmo-20250101-120000-2.txt")});
}

/// The test environment's state folder, with reports and files of others in it.
class DeleteLogFilesTest : public ::testing::Test
{
protected:
    // The state folder is shared by the whole test program, so leftovers are removed on entry as
    // well as on exit.
    DeleteLogFilesTest() : m_stateHome(qEnvironmentVariable("XDG_STATE_HOME")) { RemoveProgramFolders(); }
    ~DeleteLogFilesTest() override { RemoveProgramFolders(); }

    void RemoveProgramFolders() const { QDir(m_stateHome + QStringLiteral("/Qev Software")).removeRecursively(); }

    static void Touch(const QString& path)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
    }

    const QString m_stateHome;
};

TEST_F(DeleteLogFilesTest, RemovesTheReportsAndTheProgramsFoldersButNothingAbove)
{
    // Makes sure that the deletion below works inside the test's own state folder before it is
    // called.
    ASSERT_EQ(TEurekaUtils::ReportFolder(), m_stateHome + QStringLiteral("/Qev Software/Velmo/crash"));
    Touch(TEurekaUtils::ReportFolder() + QStringLiteral("/Velmo-20260101-101010-10.txt"));
    Touch(TEurekaUtils::ReportFolder() + QStringLiteral("/Velmo-20260102-101010-11.txt"));
    Touch(m_stateHome + QStringLiteral("/foreign.txt"));

    TEurekaUtils::DeleteLogFiles();

    EXPECT_FALSE(QFileInfo::exists(m_stateHome + QStringLiteral("/Qev Software")));
    EXPECT_TRUE(QFileInfo::exists(m_stateHome + QStringLiteral("/foreign.txt")));
}

TEST_F(DeleteLogFilesTest, KeepsFoldersThatHoldFilesOfOthers)
{
    Touch(TEurekaUtils::ReportFolder() + QStringLiteral("/Velmo-20260101-101010-10.txt"));
    Touch(TEurekaUtils::ReportFolder() + QStringLiteral("/notes.txt"));
    // A folder beside the program's own keeps the shared parent folder from being removed.
    Touch(m_stateHome + QStringLiteral("/Qev Software/Other/state.txt"));

    TEurekaUtils::DeleteLogFiles();

    // The report is gone, while the file whose name is not that of a report keeps its folder
    // alive.
    EXPECT_EQ(QDir(TEurekaUtils::ReportFolder()).entryList(QDir::Files), QStringList{QStringLiteral("notes.txt")});
    EXPECT_TRUE(QFileInfo::exists(m_stateHome + QStringLiteral("/Qev Software/Other/state.txt")));
}

TEST_F(DeleteLogFilesTest, NoReportFolderIsNoError)
{
    TEurekaUtils::DeleteLogFiles();
    EXPECT_FALSE(QFileInfo::exists(TEurekaUtils::ReportFolder()));
    // The constructor has removed the program's folders, so nothing is left to delete, and the
    // folder above them must remain.
    EXPECT_TRUE(QFileInfo::exists(m_stateHome));
}

} // namespace
