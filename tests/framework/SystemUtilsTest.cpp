/*
 * Checks starting programs, elevation, waiting, system facts, conversions and text drawing.
 * Nothing is really opened through the shell: RecordingOpener replaces the process-wide opener,
 * collects the requests and answers with a result the test chooses. Much of what is tested depends
 * on process-wide state such as PATH, the command line, the clock and the last error. The tests
 * therefore set that state first and put it back through guards or by hand, or set it anew before
 * each reading. Drawing is judged by scanning the finished image for inked columns.
 */
#include "framework/Qev.SystemUtils.h"

#include "framework/Qev.UI.Dialogs.h"
#include "platform/clock/Clock.h"
#include "platform/mainthread/MainThread.h"
#include "platform/rtl/Application.h"
#include "platform/rtl/ErrorCodes.h"
#include "support/CaseName.h"
#include "support/ScriptedDialogPresenter.h"
#include "support/Unprivileged.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <thread>

namespace {

/// Records what would have been opened and opens nothing.
class RecordingOpener
{
public:
    // The installed function holds this, so the object must stay where it was created and outlive
    // any call. Result is read at each call, which lets a test change the answer between two
    // requests.
    RecordingOpener()
        : m_previous(TExecute::SetShellOpener([this](const TShellExecuteRequest& request) {
              Requests.push_back(request);
              return Result;
          }))
    {
    }
    // Puts back the opener that was active before, so nested recorders must end in reverse order.
    ~RecordingOpener() { TExecute::SetShellOpener(m_previous); }

    std::vector<TShellExecuteRequest> Requests;
    int Result = 0;

private:
    // Declared last so that Requests and Result already exist when its initialiser installs the
    // new opener.
    TShellOpener m_previous;
};

class CommandLineGuard
{
public:
    explicit CommandLineGuard(const QStringList& arguments) { SetCommandLine(arguments); }
    // Sets a fixed command line rather than the previous one, so nested guards would not restore
    // the outer arguments.
    ~CommandLineGuard() { SetCommandLine({QStringLiteral("framework_tests")}); }
};

// Elevation

struct RunAsAdminCase
{
    const char* why;
    bool asRoot;
    bool pkexecInstalled;
    const char* parameters;
    bool started;
};

class RunAsAdminTest : public ::testing::TestWithParam<RunAsAdminCase>
{
};

/// 0: started through "runas"; 1: refused with the message; anything else is wrong.
int Decide(const RunAsAdminCase& c, const QString& pathFolder)
{
    ::setenv("PATH", QFile::encodeName(pathFolder).constData(), 1);
    // PATH now holds only the test's folder, so a pkexec installed on the machine cannot influence
    // the decision.
    RecordingOpener opener;
    const QString refusal = QStringLiteral(
        "You launched Velmo under restricted user account. Please restart Velmo with Administrator privileges.");
    ScriptedDialogPresenter dialogs;
    // A dialog is announced only for the refused case; a started program must not ask anything.
    if (!c.started)
        dialogs.Expect(TDialogKind::MessageDialog, refusal, mrOk);
    const bool result = TExecute::RunAsAdmin(QStringLiteral("/opt/velmo/velmo"), QString::fromUtf8(c.parameters),
                                             false, false);
    // The start counts only if exactly one request arrived, with the folder taken from the
    // program's path, and no dialog was shown.
    if (result && opener.Requests.size() == 1 && opener.Requests[0].Verb == u"runas"
        && opener.Requests[0].FileName == u"/opt/velmo/velmo" && opener.Requests[0].Directory == u"/opt/velmo"
        && dialogs.Requests().empty())
        return 0;
    if (!result && opener.Requests.empty() && dialogs.Requests().size() == 1
        && dialogs.Requests()[0].Text == refusal && dialogs.Requests()[0].DlgType == TMsgDlgType::mtError)
        return 1;
    // A mixed outcome, such as a start together with a message, matches neither expected value and
    // so fails the test.
    return 2;
}

TEST_P(RunAsAdminTest, DecidesWhetherToStart)
{
    const RunAsAdminCase& c = GetParam();
    // Root cannot be gained from here, so this row is skipped for ordinary users; the other rows
    // run through RunUnprivileged.
    if (c.asRoot && ::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    OpenTestRootToOthers();
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    // A temporary folder is open to its owner alone; without read and execute rights for others,
    // the unprivileged user could not find pkexec in it.
    QFile::setPermissions(bin.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                          | QFile::ExeOther);
    if (c.pkexecInstalled) {
        // An empty file is enough: it has to exist and be executable, but is never run because the
        // opener only records.
        QFile pkexec(bin.filePath("pkexec"));
        ASSERT_TRUE(pkexec.open(QIODevice::WriteOnly));
        pkexec.setPermissions(QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    }
    Application().SetTitle(QStringLiteral("Velmo"));
    // Decide changes PATH for the process, so it is saved here and restored before the result is
    // checked.
    const QByteArray savedPath = qgetenv("PATH");

    const int decision = c.asRoot ? Decide(c, bin.path()) : RunUnprivileged([&] { return Decide(c, bin.path()); });

    qputenv("PATH", savedPath);
    EXPECT_EQ(decision, c.started ? 0 : 1) << c.why;
}

// The rows take the ways to a start one at a time: being root, having pkexec, or passing the
// switch, whose case does not matter. The last row has none of them and must be refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunAsAdminTest,
    ::testing::Values(RunAsAdminCase{"root is the administrator", true, false, "", true},
                      RunAsAdminCase{"pkexec can elevate", false, true, "", true},
                      RunAsAdminCase{"the switch with a slash skips every check", false, false, "/x /NoAdminCheck",
                                     true},
                      RunAsAdminCase{"a standard user without pkexec is told", false, false, "/x", false}), NamedByWhy());

// Waiting

TEST(SystemWaitTest, RunsACallThatAWorkerSynchronisesMeanwhile)
{
    std::atomic<bool> ran{false};
    std::thread worker([&] { Synchronize([&] { ran = true; }); });

    TSystem::Wait(200, false);

    // Checked before the join, so the call must have run while the main thread was inside Wait.
    EXPECT_TRUE(ran);
    worker.join();
}

TEST(SystemWaitTest, WaitsForTheClocksTicks)
{
    ManualClock clock;
    // Installed before the first reading so that both readings come from the same clock; the clock
    // is declared earlier and therefore outlives the guard.
    ClockGuard guard(clock);
    const quint64 start = TSystem::GetTickCount64();

    TSystem::Wait(2000, true);

    EXPECT_GE(TSystem::GetTickCount64() - start, 2000u);
    // The upper limit allows the wait to overshoot by fewer than ten ticks.
    EXPECT_LT(TSystem::GetTickCount64() - start, 2010u);
}

// Processes

TEST(CreateProcessTest, SplitsQuotedParametersAndRunsInTheProgramsFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The blank in the file name checks that the program path is not split the way the parameters
    // are.
    const QString script = dir.filePath("show args.sh");
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The script writes the number of arguments, both arguments and its working folder. Since
    // out.txt is a relative path, it lands beside the script only if the folder was set correctly.
    file.write("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" \"$2\" \"$PWD\" > out.txt\nexit 3\n");
    // Must be closed before the start, because Linux refuses to execute a file that is still open
    // for writing.
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    TProcessInformation info;

    EXPECT_TRUE(TExecute::CreateProcessEx(script, "\"a b\" c", true, true, "<extractfilepath(path)>", info));

    EXPECT_GT(info.ProcessId, 0);
    // The exit code 3 comes from the script and can be known here only because the call waited for
    // its end.
    EXPECT_EQ(info.ExitCode, 3);
    QFile out(dir.filePath("out.txt"));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(out.readAll()), QStringLiteral("2\na b\nc\n%1\n").arg(dir.path()));
}

TEST(CreateProcessTest, AProgramThatCannotStartGivesNoHandle)
{
    EXPECT_EQ(TExecute::CreateProcess("/no/such/program", ""), 0);
    // Read directly after the failed start, since a later call may overwrite the last error.
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    TProcessInformation info;
    EXPECT_FALSE(TExecute::CreateProcessEx("", "", false, false, "", info));
}

TEST(ShellExecuteTest, DoesNothingWithoutAGui)
{
    RecordingOpener opener;
    // With /NOGUI the call returns -1 and the request never reaches the opener.
    CommandLineGuard commandLine({"velmo", "/NOGUI"});

    EXPECT_EQ(TExecute::ShellExecute(nullptr, "open", "https://example.org/", "", "", SW_SHOWNORMAL), -1);
    EXPECT_TRUE(opener.Requests.empty());
}

TEST(ShellExecuteTest, HandsTheRequestToTheOpener)
{
    RecordingOpener opener;

    // As with the Windows function, a value above 32 means success; smaller ones are error codes.
    EXPECT_GT(TExecute::ShellExecute(nullptr, "open", "https://example.org/", "", "", SW_SHOWNORMAL), 32);
    opener.Result = ERROR_FILE_NOT_FOUND;
    EXPECT_EQ(TExecute::ShellExecute(nullptr, "open", "/missing.pdf", "", "", SW_SHOWNORMAL), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(TExecute::ShellExecuteEx("/missing.pdf", "", "", true, "", true));

    // Failed attempts are recorded as well, which makes three. ASSERT stops the test before the
    // indexes below could run past the end.
    ASSERT_EQ(opener.Requests.size(), 3u);
    EXPECT_EQ(opener.Requests[0].FileName, "https://example.org/");
    EXPECT_TRUE(opener.Requests[2].Hidden);
    EXPECT_TRUE(opener.Requests[2].Wait);
}

// Facts and conversions

TEST(SystemFactsTest, AnswersForLinux)
{
    EXPECT_EQ(TSystem::GetWindowsVersion(), 0);
    // There is no version to report, yet the minimum check below says yes, so code that asks for a
    // minimum version carries on.
    EXPECT_EQ(GetInternetExplorerVersion(), QString());
    EXPECT_TRUE(IsIEVersionAtLeast("6.0"));
    EXPECT_FALSE(TSystem::GetComputerName().isEmpty());
    EXPECT_TRUE(QFileInfo(TSystem::GetModuleFileName()).isExecutable());
    EXPECT_EQ(TSystem::IsAdministrator(), ::geteuid() == 0);
}

TEST(SystemFactsTest, AccessDeniedCodes)
{
    for (int code : {5, 65, 1300})
        EXPECT_TRUE(TSystem::IsAccessDeniedError(code)) << code;
    for (int code : {0, 2, 1223})
        EXPECT_FALSE(TSystem::IsAccessDeniedError(code)) << code;
}

TEST(SystemFactsTest, LastErrorText)
{
    SetLastError(ERROR_SUCCESS);
    // Success gives empty text, so callers can test the text itself for an error.
    EXPECT_EQ(TSystem::GetLastErrorText(), QString());
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(TSystem::GetLastErrorText(), "Access is denied.");
}

struct IntCase
{
    QVariant value;
    int expected;
    const char* why;
};

TEST(VariantTest, ToIntDefGivesTheDefaultForWhatDoesNotConvert)
{
    // The default -7 equals no converted value in the table, not even the -1 for true. Halves go
    // to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4. Values too large give the default
    // instead of being cut; the low 32 bits of 1 << 40 would be 0.
    const IntCase cases[] = {
        {QVariant(QStringLiteral("abc")), -7, "text that is no number"},
        {QVariant(), -7, "null"},
        {QVariant(QStringLiteral("42")), 42, "a number text"},
        {QVariant(2.5), 2, "a double rounds to even"},
        {QVariant(3.5), 4, "a double rounds to even"},
        {QVariant(1e20), -7, "overflow"},
        {QVariant(qint64(1) << 40), -7, "overflow of a 64-bit value"},
        {QVariant(true), -1, "true is -1"},
    };
    for (const IntCase& c : cases)
        EXPECT_EQ(TVariant::ToIntDef(c.value, -7), c.expected) << c.why;
}

TEST(VariantTest, ToFloatDefReadsTheProcessFormat)
{
    // Depends on the process-wide format using the comma as decimal separator.
    EXPECT_DOUBLE_EQ(TVariant::ToFloatDef(QStringLiteral("1,5"), -1), 1.5);
    EXPECT_DOUBLE_EQ(TVariant::ToFloatDef(QStringLiteral("abc"), -1), -1);
    EXPECT_DOUBLE_EQ(TVariant::ToFloatDef(QVariant(), -1), -1);
    EXPECT_DOUBLE_EQ(TVariant::ToFloatDef(7, -1), 7);
}

TEST(ConvertTest, MakeInt64JoinsUnsignedHalves)
{
    // The low half comes first: 2 * 2^32 + 1 is 0x200000001. The second check makes sure that a
    // low half with its top bit set is not extended to a negative number.
    EXPECT_EQ(TConvert::MakeInt64(1, 2), 0x200000001LL);
    EXPECT_EQ(TConvert::MakeInt64(0x80000000u, 0), 0x80000000LL);
}

// Drawing

/// The leftmost and rightmost inked columns; -1 when nothing is drawn.
std::pair<int, int> InkColumns(const QImage& image)
{
    int left = -1;
    int right = -1;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            // Anything but pure white counts, including the pale edge pixels of smoothed letters.
            if (image.pixel(x, y) != qRgb(255, 255, 255)) {
                if (left < 0)
                    left = x;
                right = x;
                // One inked pixel settles the column; right moves on with each further inked
                // column and so ends at the last.
                break;
            }
        }
    }
    return {left, right};
}

QImage Drawn(int x, Qt::Alignment alignment, int width, const QString& text)
{
    // Wider than the columns used, so text running past its column shows up instead of being
    // clipped by the image.
    QImage image(400, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // The pixel limits in the tests are chosen for letters of about this size.
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 12));
    DrawTextInRect(painter, x, 5, alignment, width, text);
    return image;
}

TEST(DrawTextInRectTest, ShowsTheAmpersandItself)
{
    const auto withAmpersand = InkColumns(Drawn(10, Qt::AlignLeft, 300, "A&B"));
    const auto without = InkColumns(Drawn(10, Qt::AlignLeft, 300, "AB"));
    // If the ampersand were taken as a shortcut marker it would vanish and both widths would be
    // nearly equal; the 5 pixels keep small spacing differences from passing.
    EXPECT_GT(withAmpersand.second - withAmpersand.first, without.second - without.first + 5);
}

TEST(DrawTextInRectTest, AlignsAndCutsWithinTheColumn)
{
    const auto right = InkColumns(Drawn(10, Qt::AlignRight, 200, "Betrag"));
    EXPECT_GT(right.second, 180);
    // The column ends at 10 + 200 = 210, and the text must finish close to that edge without
    // crossing it.
    EXPECT_LE(right.second, 210);
    const auto cut = InkColumns(Drawn(10, Qt::AlignLeft, 60, "Ein sehr langer Verwendungszweck"));
    // Same rule for text that is too long: 10 + 60 = 70 is the last column allowed.
    EXPECT_LE(cut.second, 70);
    const auto atTheEdge = InkColumns(Drawn(0, Qt::AlignLeft, 200, "Name"));
    EXPECT_GT(atTheEdge.second - atTheEdge.first, 20) << "a column at x = 0 is drawn in full";
}

} // namespace
