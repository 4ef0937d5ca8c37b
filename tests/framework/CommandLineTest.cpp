/*
 * Checks how switches and parameters are read from the command line and what they change in the
 * program. A test stores its arguments with SetCommandLine, program name first, calls a function
 * under test and then looks at its result or at shared state such as the Application flags and the
 * format settings. That state belongs to the whole process, so the fixture resets it after each
 * test.
 */
#include "framework/Qev.CommandLine.h"

#include "platform/rtl/Application.h"
#include "platform/rtl/FormatSettings.h"

#include "VelmoVersion.h"
#include "support/CaseName.h"

#include <gtest/gtest.h>

namespace {

class CommandLineTest : public ::testing::Test
{
protected:
    // The error report handler has to go as well: the one set in HasTheseEffects refers to a local
    // list that is gone by then.
    void TearDown() override
    {
        SetCommandLine({});
        Application().Reset();
        FormatSettings() = TFormatSettings::German();
        TCommandLineParser::SetErrorReportHandler({});
    }
};

// A row whose shortDateFormat is "dd.mm.yyyy" expects the German default to stay untouched. The
// why text serves as failure output and, through NamedByWhy, as the test name.
struct StartupCase
{
    QStringList arguments;
    const char* shortDateFormat;
    bool terminated;
    QStringList reportedFiles;
    const char* why;
};

// GoogleTest finds this overload by argument type and prints the reason instead of the raw bytes
// of the struct.
void PrintTo(const StartupCase& c, std::ostream* os)
{
    *os << c.why;
}

class StartupSwitchTest : public CommandLineTest, public ::testing::WithParamInterface<StartupCase> {};

TEST_P(StartupSwitchTest, HasTheseEffects)
{
    const StartupCase& c = GetParam();
    QStringList reported;
    TCommandLineParser::SetErrorReportHandler([&reported](const QString& file) { reported << file; });
    SetCommandLine(QStringList{"velmo"} + c.arguments);
    TCommandLineParser::HandleStartupSwitches();
    EXPECT_EQ(FormatSettings().ShortDateFormat, QString::fromUtf8(c.shortDateFormat));
    EXPECT_EQ(Application().Terminated(), c.terminated);
    // A switch that ends the program must also keep the main window from appearing.
    EXPECT_EQ(Application().ShowMainForm(), !c.terminated);
    EXPECT_EQ(reported, c.reportedFiles);
}

// A switch takes the parameter after it as its value, so one in last place has no effect on the
// format or reports no file. In the last row "a.lnk" belongs to the first switch, and the walk
// goes on to set "d/m/yy".
INSTANTIATE_TEST_SUITE_P(Table, StartupSwitchTest, ::testing::Values(
    StartupCase{{"/SHORTDATEFORMAT"}, "dd.mm.yyyy", false, {}, "last parameter is no switch"},
    StartupCase{{"x", "/shortdateformat"}, "dd.mm.yyyy", false, {}, "value missing at the end"},
    StartupCase{{"/shortdateformat", "yyyy-mm-dd"}, "yyyy-mm-dd", false, {}, "lower case with a value"},
    StartupCase{{"-SHORTDATEFORMAT", "yyyy-mm-dd"}, "dd.mm.yyyy", false, {}, "start-up switches need the slash"},
    StartupCase{{"/SETADMINFLAG", "/tmp/none.lnk"}, "dd.mm.yyyy", true, {}, "admin flag only ends the program"},
    StartupCase{{"/SETADMINFLAG", "/ERRORREPORT"}, "dd.mm.yyyy", true, {}, "nothing read past the last parameter"},
    StartupCase{{"/ERRORREPORT", "/tmp/report.txt"}, "dd.mm.yyyy", true, {"/tmp/report.txt"}, "error report goes to the handler"},
    StartupCase{{"/SETADMINFLAG", "a.lnk", "/SHORTDATEFORMAT", "d/m/yy"}, "d/m/yy", true, {}, "walk goes on after a switch"}), NamedByWhy());

TEST_F(CommandLineTest, ErrorReportWithoutHandlerStillEndsTheProgram)
{
    SetCommandLine({"velmo", "/errorreport", "/tmp/report.txt"});
    TCommandLineParser::HandleStartupSwitches();
    EXPECT_TRUE(Application().Terminated());
    EXPECT_FALSE(Application().ShowMainForm());
}

TEST_F(CommandLineTest, NoGuiTakesMinusOrSlashInAnyCase)
{
    for (const char* argument : {"-nogui", "/NoGui", "/NOGUI"}) {
        SetCommandLine({"velmo", "x", argument});
        EXPECT_TRUE(NoGui()) << argument;
    }
    // A bare word does not count, and neither does a switch that still has its quotes.
    SetCommandLine({"velmo", "nogui", "\"/NOGUI\""});
    EXPECT_FALSE(NoGui());
}

// The first character is dropped unseen and the rest compared without regard to case:
// "xNOADMINCHECK" matches, while a leading quote leaves the slash in place and a trailing S makes
// the rest too long.
TEST_F(CommandLineTest, HasSwitchDropsTheFirstCharacterOfEachPart)
{
    struct Case { const char* commandLine; bool expected; const char* why; };
    const Case cases[] = {
        {"prog.exe /param /noadmincheck", true, "slash, lower case"},
        {"prog.exe /param \"/NOADMINCHECK\"", false, "quotes stay on the part"},
        {"prog.exe xNOADMINCHECK", true, "any first character"},
        {"prog.exe  /NOADMINCHECKS", false, "whole rest must match"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HasSwitch("NOADMINCHECK", c.commandLine), c.expected) << c.why;
    SetCommandLine({"velmo", "-NOADMINCHECK"});
    EXPECT_TRUE(HasSwitch("NOADMINCHECK"));
    EXPECT_FALSE(HasSwitch(""));
}

TEST_F(CommandLineTest, ParametersLeaveOutTheProgramPath)
{
    SetCommandLine({"velmo", "/IMPORT", "a b.csv", "/NOGUI"});
    // The parameter with a blank gets quotes, so the joined text can be split into the same parts
    // again.
    EXPECT_EQ(GetCommandLineParameters(), QStringLiteral("/IMPORT \"a b.csv\" /NOGUI"));
    SetCommandLine({"velmo"});
    EXPECT_EQ(GetCommandLineParameters(), QString());
}

TEST_F(CommandLineTest, HideApplicationForNoGuiClearsShowMainForm)
{
    HideApplicationForNoGui();
    EXPECT_FALSE(Application().ShowMainForm());
    // Hiding the window must not end the program, which goes on without it.
    EXPECT_FALSE(Application().Terminated());
}

TEST_F(CommandLineTest, InstallCertificateReportsAndEnds)
{
    SetCommandLine({"velmo", "/NOGUI"});
    TCommandLineParser::HandleInstallCertificate();
    EXPECT_FALSE(Application().Terminated());
    // Minus and lower case are accepted here, unlike the start-up switches, which need the slash.
    SetCommandLine({"velmo", "-installcertificate"});
    TCommandLineParser::HandleInstallCertificate();
    EXPECT_TRUE(Application().Terminated());
    EXPECT_FALSE(Application().ShowMainForm());
}

TEST(ArticleNumberTest, ComesFromTheInternalNameUntilSet)
{
    // Has to come before SetArticleNumber, because from then on the number set replaces the one
    // from the internal name.
    EXPECT_EQ(ArticleNumber(), QStringLiteral(VELMO_INTERNAL_NAME).toInt());
    SetArticleNumber(1234);
    EXPECT_EQ(ArticleNumber(), 1234);
}

} // namespace
