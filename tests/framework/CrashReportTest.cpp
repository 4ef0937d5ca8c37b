#include "framework/Qev.EurekaLog.h"

#include "support/ChildHome.h"

#include <VelmoVersion.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>

namespace {

const QString kReportFolder = QStringLiteral("/.local/state/Qev Software/Velmo/crash");
const QString kOwnLogTitle = QStringLiteral("Velmo Error Log V" VELMO_FILE_VERSION);

struct ProbeCase
{
    const char* probe;
    int signal;
    const char* type;
    bool onMainThread;
};

class CrashProbeTest : public ::testing::TestWithParam<ProbeCase>
{
protected:
    /// Runs the probe in the temporary home; false when it did not end.
    bool RunProbe(const QString& probe)
    {
        m_process.setProcessEnvironment(ChildHomeEnvironment(m_home.path()));
        m_process.start(QStringLiteral(VELMO_CRASH_PROBE), {probe});
        if (!m_process.waitForStarted())
            return false;
        m_pid = m_process.processId();
        return m_process.waitForFinished(60000);
    }

    QStringList Reports() const
    {
        return QDir(m_home.path() + kReportFolder).entryList({QStringLiteral("*")}, QDir::Files | QDir::Hidden);
    }

    QString ReportPath(const QString& name) const { return m_home.path() + kReportFolder + u'/' + name; }

    static QString ReadText(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    static mode_t Mode(const QString& path)
    {
        struct stat status = {};
        ::stat(QFile::encodeName(path).constData(), &status);
        return status.st_mode & 0777;
    }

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
    EXPECT_TRUE(reports.first().endsWith(QStringLiteral("-%1.txt").arg(m_pid)));
    EXPECT_EQ(Mode(path), 0600u);
    EXPECT_EQ(Mode(m_home.path() + kReportFolder), 0700u);

    const QString report = ReadText(path);
    EXPECT_EQ(report.section(u'\n', 0, 0), kOwnLogTitle);
    EXPECT_TRUE(report.contains(QStringLiteral("\nException Type : ") + QString::fromLatin1(crash.type) + u'\n'));
    const bool mainThread = report.contains(QStringLiteral("\nThread ID : %1\n").arg(m_pid));
    EXPECT_EQ(mainThread, crash.onMainThread);
    EXPECT_TRUE(report.contains(QStringLiteral("\nMemTotal:")));
    EXPECT_TRUE(report.contains(QStringLiteral("Call Stack :\n#0 0x")));
    EXPECT_TRUE(report.contains(QStringLiteral("\nMemory Map :\n")));
    EXPECT_TRUE(QString::fromUtf8(m_process.readAllStandardError())
                    .contains(QStringLiteral("Velmo wurde unerwartet beendet. Fehlerbericht: ") + path));
}

INSTANTIATE_TEST_SUITE_P(Probes, CrashProbeTest,
                         ::testing::Values(ProbeCase{"segv", SIGSEGV, "SIGSEGV", true},
                                           ProbeCase{"abort", SIGABRT, "SIGABRT", true},
                                           ProbeCase{"fpe", SIGFPE, "SIGFPE", true},
                                           ProbeCase{"overflow", SIGSEGV, "SIGSEGV", true},
                                           ProbeCase{"thread-segv", SIGSEGV, "SIGSEGV", false}),
                         [](const auto& info) {
                             std::string name = info.param.probe;
                             std::erase(name, '-');
                             return name;
                         });

TEST_F(CrashProbeTest, NullWriteNamesTheFaultAddressZero)
{
    ASSERT_TRUE(RunProbe(QStringLiteral("segv")));
    ASSERT_EQ(Reports().size(), 1);
    EXPECT_TRUE(ReadText(ReportPath(Reports().first())).contains(QStringLiteral(", address 0x0)\n")));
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
    write(QStringLiteral("Velmo-20250101-120000-1.txt"), QStringLiteral("Velmo Error Log V3.1.0.0"));
    write(QStringLiteral("Velmo-20250101-120000-2.txt"), kOwnLogTitle);

    ASSERT_TRUE(RunProbe(QStringLiteral("none")));
    EXPECT_EQ(m_process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(Reports(), QStringList{QStringLiteral("Velmo-20250101-120000-2.txt")});
}

/// The test environment's state folder, with reports and files of others in it.
class DeleteLogFilesTest : public ::testing::Test
{
protected:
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
    Touch(m_stateHome + QStringLiteral("/Qev Software/Other/state.txt"));

    TEurekaUtils::DeleteLogFiles();

    EXPECT_EQ(QDir(TEurekaUtils::ReportFolder()).entryList(QDir::Files), QStringList{QStringLiteral("notes.txt")});
    EXPECT_TRUE(QFileInfo::exists(m_stateHome + QStringLiteral("/Qev Software/Other/state.txt")));
}

TEST_F(DeleteLogFilesTest, NoReportFolderIsNoError)
{
    TEurekaUtils::DeleteLogFiles();
    EXPECT_FALSE(QFileInfo::exists(TEurekaUtils::ReportFolder()));
    EXPECT_TRUE(QFileInfo::exists(m_stateHome));
}

} // namespace
