/*
 * Drives the debug log through its real file: tests write lines, read the bytes back and check
 * indentation, caller, exception details, line endings and file name. The log's state belongs to
 * the whole process, so the fixture finalizes it and removes the file around each test. The file
 * name follows from the application title and is fixed by the first line, which is why titles,
 * resets and writes come in a set order. The parameterised tests at the end go through the
 * start-up path and its command line switches instead.
 */
#include "framework/Qev.Debug.h"

#include "platform/rtl/Application.h"
#include "platform/rtl/Exception.h"
#include "support/CaseName.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

// Named outside any anonymous namespace, as most of the program's code is.
void LogFromNamedCaller(const QString& text)
{
    TDebug::Log(text);
}

// Gives the location test a caller inside a class; the log is expected to write it with a dot, as
// TNamedLogger.Run.
struct TNamedLogger
{
    static void Run() { TDebug::Log(QStringLiteral("from a member")); }
};

namespace {

// Three bytes, expected once at the very start of the file; LogLines skips this many before it
// splits the text.
const QByteArray kByteOrderMark("\xEF\xBB\xBF");

class DebugLogTest : public ::testing::Test
{
protected:
    // Finalize runs on both sides of the removal: first so that the file name follows from the new
    // title, then so that asking for the name leaves no state behind for the test.
    void SetUp() override
    {
        m_previousTitle = Application().Title();
        TDebug::Finalize();
        Application().SetTitle(QStringLiteral("Velmo"));
        QFile::remove(TDebug::GetLogFileName());
        TDebug::Finalize();
    }

    // The file is removed before the title is put back, because its name depends on the title the
    // test used. Title and command line are process-wide and would otherwise reach the next test.
    void TearDown() override
    {
        QFile::remove(TDebug::GetLogFileName());
        TDebug::Finalize();
        Application().SetTitle(m_previousTitle);
        SetCommandLine({});
    }

    static QByteArray LogBytes()
    {
        QFile file(TDebug::GetLogFileName());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    /// The lines after the byte-order mark, each without its CR LF.
    static QStringList LogLines()
    {
        // The last CR LF is cut before splitting, or the list would end in an extra empty entry. A
        // missing or empty file gives a list with one empty string, not an empty list.
        QString text = QString::fromUtf8(LogBytes().mid(kByteOrderMark.size()));
        if (text.endsWith(QStringLiteral("\r\n")))
            text.chop(2);
        return text.split(QStringLiteral("\r\n"));
    }

    /// The blanks between the time and the text of a line.
    static int Indentation(const QString& line)
    {
        // The first blank only separates the time from the rest and is not counted: "12:00:00"
        // followed by three blanks and a text has an indentation of 2.
        const QString afterTime = line.section(u' ', 1);
        int blanks = 0;
        while (blanks < afterTime.size() && afterTime[blanks] == u' ')
            ++blanks;
        return blanks;
    }

private:
    QString m_previousTitle;
};

TEST_F(DebugLogTest, IndentationStepsInAndBackOut)
{
    TDebug::SetActive(true);
    // A positive step raises the level before its line is written, a negative one lowers it
    // afterwards. Four enter lines thus stand at 1 to 4, the leave lines at 4 down to 1, and the
    // closing line at 0.
    for (int i = 0; i < 4; ++i)
        TDebug::Log(QStringLiteral("enter"), false, +1);
    for (int i = 0; i < 4; ++i)
        TDebug::Log(QStringLiteral("leave"), false, -1);
    TDebug::Log(QStringLiteral("done"));

    QList<int> levels;
    for (const QString& line : LogLines())
        levels << Indentation(line);
    EXPECT_EQ(levels, QList<int>({1, 2, 3, 4, 4, 3, 2, 1, 0}))
        << "an enter line is indented deeper, its leave line at the level it closes";
}

TEST_F(DebugLogTest, IndentationStaysWithinZeroAndTwenty)
{
    struct Step
    {
        int delta;
        int expectedBlanks;
        const char* why;
    };
    // The steps build on each other, so their order matters: each starts at the level the one
    // before left, and the effect of -25 is seen only in the following line.
    const Step steps[] = {
        {+3, 3, "raised before the line"},
        {-25, 3, "lowered only after the line"},
        {0, 0, "-25 from 3 returns to 0"},
        {+25, 20, "capped at 20"},
        {+1, 20, "stays at 20"},
    };
    TDebug::SetActive(true);
    for (const Step& step : steps)
        TDebug::Write(QStringLiteral("x"), step.delta);

    const QStringList lines = LogLines();
    // Must stop the test on a mismatch, since the loop indexes the lines by step and would run
    // past a shorter list.
    ASSERT_EQ(lines.size(), int(std::size(steps)));
    for (size_t i = 0; i < std::size(steps); ++i)
        EXPECT_EQ(Indentation(lines[int(i)]), steps[i].expectedBlanks) << steps[i].why;
}

TEST_F(DebugLogTest, LineCarriesTimeCallerLocationAndText)
{
    TDebug::SetActive(true);
    LogFromNamedCaller(QStringLiteral("hello"));
    TNamedLogger::Run();

    const QStringList lines = LogLines();
    ASSERT_EQ(lines.size(), 2);
    // Only the caller and the text are captured. The line number is matched as any digits, so
    // moving code in this file doesn't break the test.
    const QRegularExpression layout(
        QStringLiteral("^\\d\\d:\\d\\d:\\d\\d \\$[0-9A-F]{16} in DebugTest (.+) line: \\d+ \\[0\\] (.+)$"));
    const auto first = layout.match(lines[0]);
    ASSERT_TRUE(first.hasMatch()) << lines[0].toStdString();
    EXPECT_EQ(first.captured(1), "LogFromNamedCaller");
    EXPECT_EQ(first.captured(2), "hello");
    const auto second = layout.match(lines[1]);
    ASSERT_TRUE(second.hasMatch()) << lines[1].toStdString();
    EXPECT_EQ(second.captured(1), "TNamedLogger.Run");
}

TEST_F(DebugLogTest, ExceptionInformationFollowsOnItsOwnLines)
{
    TDebug::SetActive(true);
    try {
        throw EConvertError(QStringLiteral("'abc' is not a valid integer value"));
    } catch (const EConvertError&) {
        // Called inside the handler, while the exception is still the current one. The later call
        // outside it has no exception to describe and gets the fallback line instead.
        TDebug::Log(QStringLiteral("reading failed"), true);
    }
    TDebug::Log(QStringLiteral("no exception"), true);

    const QString text = QString::fromUtf8(LogBytes());
    EXPECT_TRUE(text.contains(QStringLiteral(
        " reading failed\r\nException Class : EConvertError\r\n"
        "Exception Message : 'abc' is not a valid integer value\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral(" no exception\r\nUnknown last exception class name!\r\n")));
}

TEST_F(DebugLogTest, InactiveWritesNoFileAndSwitchedOnLaterUsesTheCurrentTitle)
{
    Application().SetTitle(QStringLiteral("Early"));
    TDebug::Log(QStringLiteral("lost"));
    TDebug::Write(QStringLiteral("lost too"));
    // The name is asked for only to learn the folder. Finalize follows so that nothing derived
    // from the title "Early" carries over to the next one.
    const QString desktop = QFileInfo(TDebug::GetLogFileName()).absolutePath();
    TDebug::Finalize();
    EXPECT_TRUE(QDir(desktop).entryList({QStringLiteral("*-DebugLog.txt")}).isEmpty());

    // The colon and the question mark are dropped, which gives the prefix "Velmo Test-V". After
    // the first line the title changes once more, yet both lines must end up in the same file.
    Application().SetTitle(QStringLiteral("Velmo: Test?"));
    TDebug::SetActive(true);
    TDebug::Write(QStringLiteral("first"));

    const QStringList files = QDir(desktop).entryList({QStringLiteral("*-DebugLog.txt")});
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files[0].startsWith(QStringLiteral("Velmo Test-V"))) << "characters paths refuse are dropped";
    Application().SetTitle(QStringLiteral("Later"));
    TDebug::Write(QStringLiteral("second"));
    EXPECT_EQ(LogLines().size(), 2) << "the name is fixed by the first line";
}

TEST_F(DebugLogTest, ThreadsWriteWholeLines)
{
    constexpr int kThreads = 8;
    constexpr int kLines = 1000;
    TDebug::SetActive(true);
    std::vector<std::thread> threads;
    // The thread number is captured by value, because the loop variable moves on while the thread
    // is still running.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                TDebug::Write(QStringLiteral("thread %1 line %2").arg(t).arg(i));
        });
    // Every thread must have ended before the file is read, or the counts below would miss lines.
    for (std::thread& thread : threads)
        thread.join();

    // The log must hold 8 x 1000 = 8000 CR LF pairs and just as many LF, so no LF stands alone,
    // and a single mark shows that only one thread began the file. The pattern then finds lines
    // torn or mixed by two writers; their order among threads is left open.
    const QByteArray bytes = LogBytes();
    EXPECT_TRUE(bytes.startsWith(kByteOrderMark));
    EXPECT_EQ(bytes.count(kByteOrderMark), 1);
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    EXPECT_EQ(bytes.count("\r\n"), kThreads * kLines);
    EXPECT_EQ(bytes.count('\n'), kThreads * kLines) << "every line ends in CR LF";
    const QRegularExpression whole(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d thread \\d line \\d+$"));
    int wholeLines = 0;
    for (const QString& line : LogLines())
        wholeLines += whole.match(line).hasMatch() ? 1 : 0;
    EXPECT_EQ(wholeLines, kThreads * kLines);
}

struct StartCase
{
    QStringList arguments;
    bool active;
    const char* why;
};

// Inherits the fixture's reset, so Initialize meets a finalized log in each case.
class DebugLogStartTest : public DebugLogTest, public ::testing::WithParamInterface<StartCase>
{
};

TEST_P(DebugLogStartTest, SwitchesTheLogOnAndWritesTheStartLines)
{
    SetCommandLine(GetParam().arguments);
    // An empty title makes the file name fall back to the program file, framework_tests, and
    // leaves nothing after "Application title: " in the second line.
    Application().SetTitle(QString());

    TDebug::Initialize();

    EXPECT_EQ(TDebug::Active(), GetParam().active) << GetParam().why;
    if (!GetParam().active) {
        EXPECT_FALSE(QFile::exists(TDebug::GetLogFileName()));
        return;
    }
    const QStringList lines = LogLines();
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" QEV.Debug.TDebug.Create: ACTIVE via CmdLineSwitch")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" Application title: ")));
    EXPECT_TRUE(lines[2].contains(QStringLiteral(" Application version: ")));
    // In both active cases the switch is the last argument, so the fourth start line must end with
    // it.
    EXPECT_TRUE(lines[3].endsWith(u' ' + GetParam().arguments.last())) << lines[3].toStdString();
    EXPECT_TRUE(QFileInfo(TDebug::GetLogFileName()).fileName().startsWith(u"framework_tests-V"))
        << "without a title the program file's name is used";
}

// Each list begins with the program's name, as a real command line does, so switches can start at
// the second entry.
INSTANTIATE_TEST_SUITE_P(
    Switches, DebugLogStartTest,
    ::testing::Values(StartCase{{"velmo", "/DEBUGLOG"}, true, "slash prefix"},
                      StartCase{{"velmo", "/x", "-debugmode"}, true, "dash prefix, any case, anywhere"},
                      StartCase{{"velmo"}, false, "no switch"},
                      StartCase{{"velmo", "DEBUGLOG"}, false, "no prefix is no switch"},
                      StartCase{{"velmo", "/DEBUGLOGS"}, false, "the whole name must match"}), NamedByWhy());

} // namespace
