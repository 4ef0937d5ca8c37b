// "velmo /ERRORREPORT <file>" as a user runs it: the built program in a child process with
// a fresh home, the support address set, and xdg-email replaced by a script on PATH that
// writes its arguments separated by NUL.

#include "framework/Qev.FileStream.h"
#include "support/ChildHome.h"
#include "support/ChildSignal.h"

#include <VelmoVersion.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

namespace {

class ErrorReportRunTest : public ::testing::Test
{
protected:
    ErrorReportRunTest()
    {
        // Run puts this folder at the front of PATH, so the script here is found before an
        // installed xdg-email.
        QDir(m_home.path()).mkpath(QStringLiteral("bin"));
        // The shell's printf repeats its format for each argument, so every one ends in a NUL and
        // line breaks in the mail text cannot be mistaken for separators. arg() fills in %1, the
        // home folder, and leaves %s alone.
        WriteFile(Bin() + QStringLiteral("/xdg-email"),
                  QStringLiteral("#!/bin/sh\nprintf '%s\\0' \"$@\" > \"%1/args\"\n").arg(m_home.path()).toUtf8());
        // A search along PATH passes over files without the execute bit.
        QFile::setPermissions(Bin() + QStringLiteral("/xdg-email"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString registry = m_home.path() + QStringLiteral("/.config/Qev Software/registry");
        QDir().mkpath(registry);
        // The address stored here must come back as the last argument of the mail call in the
        // first test.
        WriteFile(registry + QStringLiteral("/HKEY_CURRENT_USER.xml"),
                  "<registry root=\"HKEY_CURRENT_USER\"><key name=\"Software\"><key name=\"Qev Software\">"
                  "<key name=\"Velmo\"><key name=\"Deployment\">"
                  "<value name=\"SupportEmail\" type=\"REG_SZ\">support@example.org</value>"
                  "</key></key></key></key></registry>");
    }

    QString Bin() const { return m_home.path() + QStringLiteral("/bin"); }

    // ASSERT_TRUE returns from this function only: a failed write marks the test as failed, but
    // its caller goes on.
    static void WriteFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size());
    }

    /// Runs velmo with Parameters; false when it did not end.
    bool Run(const QStringList& parameters)
    {
        QProcessEnvironment environment = ChildHomeEnvironment(m_home.path());
        environment.insert(QStringLiteral("PATH"), Bin() + u':' + environment.value(QStringLiteral("PATH")));
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral(VELMO_PROGRAM), parameters);
        // True says only that the process ended. How it ended and what it wrote is read from
        // m_process afterwards.
        return m_process.waitForFinished(60000);
    }

    QStringList MailArguments() const
    {
        QFile file(m_home.path() + QStringLiteral("/args"));
        // No file means the script never ran, which gives an empty list.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList arguments = QString::fromUtf8(file.readAll()).split(QChar(0));
        // As each argument ends in a NUL, split leaves an empty piece behind the last one: "a",
        // NUL, "b", NUL gives a, b and an empty string, which is dropped here.
        arguments.removeLast();
        return arguments;
    }

    QStringList Reports() const
    {
        // A crash folder that was never made gives an empty list too, so the tests need not check
        // for it.
        return QDir(m_home.path() + QStringLiteral("/.local/state/Qev Software/Velmo/crash"))
            .entryList({QStringLiteral("Velmo-*.txt")}, QDir::Files);
    }

    QTemporaryDir m_home;
    QProcess m_process;
};

TEST_F(ErrorReportRunTest, MailsTheReportsTextAndDeletesTheFile)
{
    const QString report = m_home.path() + QStringLiteral("/Velmo-20260101-101010-42.txt");
    WriteFile(report, "Velmo Error Log V" VELMO_FILE_VERSION "\nException Type : SIGSEGV\n");
    // Read before the run, because a mailed report is deleted.
    const QString text = ReadTextFile(report);

    ASSERT_TRUE(Run({QStringLiteral("/ERRORREPORT"), report}));

    EXPECT_EQ(m_process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_process.exitCode(), 0) << m_process.readAllStandardError().toStdString();
    // The subject is the report's first line, and the body is the whole text including that line.
    EXPECT_EQ(MailArguments(), (QStringList{"--utf8", "--subject", "Velmo Error Log V" VELMO_FILE_VERSION, "--body", text,
                                            "support@example.org"}));
    EXPECT_FALSE(QFile::exists(report));
}

TEST_F(ErrorReportRunTest, WithoutAMailProgramTheFileStaysAndTheUserIsTold)
{
    // Truncating an existing file keeps its execute bit, so this version still runs; its exit code
    // 3 reports that mailing failed.
    WriteFile(Bin() + QStringLiteral("/xdg-email"), "#!/bin/sh\nexit 3\n");
    const QString report = m_home.path() + QStringLiteral("/Velmo-20260101-101010-42.txt");
    WriteFile(report, "Velmo Error Log V" VELMO_FILE_VERSION "\n");

    ASSERT_TRUE(Run({QStringLiteral("/ERRORREPORT"), report}));

    // Failed mailing is no failure of the program: it exits with 0, names xdg-email on stderr and
    // writes no crash report of its own.
    EXPECT_EQ(m_process.exitCode(), 0);
    EXPECT_TRUE(QFile::exists(report));
    EXPECT_TRUE(m_process.readAllStandardError().contains("(xdg-email)"));
    EXPECT_TRUE(Reports().isEmpty());
}

TEST_F(ErrorReportRunTest, AMissingFileEndsInAReportOfTheOpenError)
{
    ASSERT_TRUE(Run({QStringLiteral("/ERRORREPORT"), m_home.path() + QStringLiteral("/fehlt.txt")}));

    EXPECT_EQ(m_process.exitCode(), 2);
    EXPECT_TRUE(MailArguments().isEmpty());
    // ASSERT, not EXPECT, since first() below needs a list that is not empty.
    ASSERT_EQ(Reports().size(), 1);
    QFile file(m_home.path() + QStringLiteral("/.local/state/Qev Software/Velmo/crash/") + Reports().first());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("\nException Type : EFOpenError\n"));
}

TEST_F(ErrorReportRunTest, TheReportWindowEndsOnSigtermAndSigintAndKeepsTheReport)
{
    for (const int signal : {SIGTERM, SIGINT}) {
        // The signal's number in the name gives each round its own report.
        const QString report = m_home.path() + QStringLiteral("/Velmo-20260101-101010-%1.txt").arg(signal);
        WriteFile(report, "Velmo Error Log V" VELMO_FILE_VERSION "\nException Type : SIGSEGV\nCall Stack :\n#0 0x1\n\n"
                          "Memory Map :\n00400000-00401000 r-xp 00000000 00:00 0 /nowhere\n");
        QProcessEnvironment environment = ChildHomeEnvironment(m_home.path());
        // A platform that needs no display server: the window is shown and waits for its user.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral(VELMO_PROGRAM), {QStringLiteral("/CRASHREPORT"), report});
        ASSERT_TRUE(m_process.waitForStarted());
        // The window opens once the report is resolved, which drops its memory map.
        ASSERT_TRUE(QTest::qWaitFor([&report] { return !ReadTextFile(report).contains(QStringLiteral("Memory Map :")); }, 30000));
        // Still running after 300 ms counts as waiting for the user; an end within that time would
        // mean the window closed unasked.
        ASSERT_FALSE(m_process.waitForFinished(300)) << "the report window did not wait for its user";
        ASSERT_TRUE(SignalChild(m_process, signal, "report window shown"));
        const bool ended = m_process.waitForFinished(15000);
        // Both rounds share m_process, and a QProcess that is still running cannot be started
        // again, so a child that ignored the signal is killed here.
        if (!ended) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
        EXPECT_TRUE(ended) << "signal " << signal;
        // A signal left to its default action would show as CrashExit, so NormalExit with code 0
        // proves that velmo handled it and shut down in order.
        EXPECT_EQ(m_process.exitStatus(), QProcess::NormalExit) << "signal " << signal;
        EXPECT_EQ(m_process.exitCode(), 0) << "signal " << signal;
        EXPECT_TRUE(QFile::exists(report)) << "signal " << signal;
    }
}

} // namespace
