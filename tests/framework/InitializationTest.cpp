/*
 * Checks what framework startup sets up for the whole process: a command-line switch that ends the
 * program, the report of a damaged registry file, and the handlers for fatal signals. Tests that
 * need a command line set it before InitializeFramework, and TearDown finalizes the framework and
 * resets the shared state for the next test.
 */
#include "framework/Qev.Initialization.h"

#include "framework/Qev.CommandLine.h"
#include "framework/Qev.Debug.h"
#include "framework/Qev.EurekaLog.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryStore.h"
#include "platform/rtl/Application.h"
#include "support/CapturingEventLogSink.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>

namespace {

class InitializationTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        QFile::remove(TDebug::GetLogFileName());
        FinalizeFramework();
        RegistryStore::SetRootFolder(QString());
        RegistryStore::SetWarningHandler(nullptr);
        Application().Reset();
        SetCommandLine({});
    }

    static QString LogText()
    {
        QFile file(TDebug::GetLogFileName());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

TEST_F(InitializationTest, CertificateSwitchReportsToTheDebugLogAndEndsTheProgram)
{
    SetCommandLine({"velmo", "/DEBUGLOG", "/INSTALLCERTIFICATE"});

    InitializeFramework();
    TCommandLineParser::HandleInstallCertificate();

    EXPECT_TRUE(LogText().contains(" AddCertificateFile: not supported on this system\r\n"));
    EXPECT_TRUE(Application().Terminated());
}

TEST_F(InitializationTest, DamagedRegistryFileIsReportedAsOneEventLogWarning)
{
    const QString folder = TestEnvironment::Root() + "/damaged-registry";
    QDir().mkpath(folder);
    QFile file(folder + "/HKEY_CURRENT_USER.xml");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The text breaks off inside a tag, so it cannot be parsed as XML. Closing the file below puts
    // it on disk before the registry reads it.
    file.write("<registry><key name=\"Software\"><value");
    file.close();
    SetCommandLine({"velmo"});
    EventLogCapture capture;

    InitializeFramework();
    RegistryStore::SetRootFolder(folder);
    // The damaged file counts as having no keys, and this access is what triggers the warning.
    EXPECT_FALSE(TRegistry().KeyExists("Software"));

    const auto events = capture.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].eventType, EVENTLOG_WARNING_TYPE);
    EXPECT_TRUE(events[0].text.contains(".corrupt-")) << events[0].text.toStdString();
}

TEST_F(InitializationTest, FatalSignalsStayWithTheCrashReporter)
{
    // The crash reporter goes first, so its handler is known before the framework starts.
    TEurekaUtils::ConfigureOptions();
    struct sigaction reporter = {};
    // A null action only queries the current handler. SA_SIGINFO must be set for sa_sigaction to
    // be the valid member to compare.
    ASSERT_EQ(::sigaction(SIGSEGV, nullptr, &reporter), 0);
    ASSERT_NE(reporter.sa_flags & SA_SIGINFO, 0);

    InitializeFramework();

    for (const int number : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
        struct sigaction now = {};
        ASSERT_EQ(::sigaction(number, nullptr, &now), 0);
        EXPECT_EQ(now.sa_sigaction, reporter.sa_sigaction) << number;
        // SA_ONSTACK lets a handler run on an alternate stack, which it needs when the normal one
        // has overflowed.
        EXPECT_EQ(now.sa_flags & (SA_SIGINFO | SA_ONSTACK), SA_SIGINFO | SA_ONSTACK) << number;
    }
}

} // namespace
