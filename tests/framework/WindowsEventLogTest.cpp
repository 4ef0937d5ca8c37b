/*
 * Checks what reaches the event log, both through the static functions, which share one writer
 * between calls, and through separate writer objects. The fixture's capture collects the entries
 * along with each registering and deregistering of a source, so the tests can see when the shared
 * writer is kept, replaced or freed. The application title is set to a known value because it
 * serves as the source when none is given.
 */
#include "framework/Qev.WindowsEventLog.h"

#include "framework/Qev.Debug.h"
#include "platform/rtl/Application.h"
#include "platform/rtl/Exception.h"
#include "support/CapturingEventLogSink.h"

#include <QFile>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

// Exported, so that its name shows in the call stack.
void ReportBrokenWithCallStack()
{
    // The last argument asks for the call stack. The function must stay outside the unnamed
    // namespace, which would give it internal linkage and keep its name from being exported.
    TWindowsEventLog::LogError(QStringLiteral("broken"), EVENTLOG_ERROR_TYPE, 0, {}, true);
}

namespace {

class WindowsEventLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The application object is shared by the whole test program, so the old title is kept
        // here and put back in TearDown.
        m_previousTitle = Application().Title();
        Application().SetTitle(QStringLiteral("Velmo"));
    }
    void TearDown() override { Application().SetTitle(m_previousTitle); }

    // As a member it exists before SetUp runs and until after TearDown, so it covers the whole
    // test.
    EventLogCapture capture;

private:
    QString m_previousTitle;
};

TEST_F(WindowsEventLogTest, TwoErrorsWithoutSourceGoUnderTheTitleThroughOneWriter)
{
    EXPECT_TRUE(TWindowsEventLog::LogError(QStringLiteral("first")));
    EXPECT_TRUE(TWindowsEventLog::LogError(QStringLiteral("second")));

    const auto events = capture.Events();
    ASSERT_EQ(events.size(), 2u);
    for (const CapturedEvent& event : events) {
        EXPECT_EQ(event.source, "Velmo");
        EXPECT_EQ(event.eventType, EVENTLOG_ERROR_TYPE);
        EXPECT_EQ(event.eventId, 0);
        EXPECT_EQ(event.category, 0);
    }
    EXPECT_EQ(capture.Texts(), QStringList({"first", "second"}));
    // Two entries but one registration: the writer stays open after the first call and is used
    // again.
    EXPECT_EQ(capture.Sink().Registered(), QStringList{"Velmo"});
}

TEST_F(WindowsEventLogTest, AnotherSourceReplacesTheWriterAndAnEmptyOneSwitchesBack)
{
    TWindowsEventLog::LogError(QStringLiteral("a"));
    TWindowsEventLog::LogError(QStringLiteral("b"), EVENTLOG_WARNING_TYPE, 7, QStringLiteral("Updater"));
    TWindowsEventLog::LogError(QStringLiteral("c"), EVENTLOG_WARNING_TYPE, 0, QStringLiteral("UPDATER"));
    // Without a source the entry goes back to the title and not to the source used last. That
    // makes three registrations but only two deregistrations, as the last writer is still open.
    TWindowsEventLog::LogError(QStringLiteral("d"), EVENTLOG_INFORMATION_TYPE);

    QStringList sources;
    for (const CapturedEvent& event : capture.Events())
        sources << event.source;
    EXPECT_EQ(sources, QStringList({"Velmo", "Updater", "Updater", "Velmo"}))
        << "a source differing only in case keeps the writer";
    EXPECT_EQ(capture.Sink().Registered(), QStringList({"Velmo", "Updater", "Velmo"}));
    EXPECT_EQ(capture.Sink().Deregistered(), QStringList({"Velmo", "Updater"}));
    EXPECT_EQ(capture.Events()[1].eventId, 7);
    EXPECT_EQ(capture.Events()[3].eventType, EVENTLOG_INFORMATION_TYPE);
}

TEST_F(WindowsEventLogTest, InstallRegistrationWritesExactlyItsInformationEntry)
{
    TWindowsEventLog::InstallRegisterEventLog(QStringLiteral("Velmo Setup"));

    const auto events = capture.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].source, "Velmo Setup");
    EXPECT_EQ(events[0].eventType, EVENTLOG_INFORMATION_TYPE);
    EXPECT_EQ(events[0].text,
              "Event source for Velmo has been registered succesfully during installation.");
    // Here the source is given up before the call returns, whereas LogError keeps its writer for
    // the next entry.
    EXPECT_EQ(capture.Sink().Deregistered(), QStringList{"Velmo Setup"}) << "the writer is freed";
}

TEST_F(WindowsEventLogTest, CallStackFollowsTheTextFromTheCallerOutwards)
{
    ReportBrokenWithCallStack();

    // If nothing was captured, value(0) yields an empty string, so the next check fails cleanly
    // instead of reading past the end.
    const QString text = capture.Texts().value(0);
    ASSERT_TRUE(text.startsWith("broken\n\nCall Stack: \n")) << text.toStdString();
    // "Call Stack: " has 12 characters and a line feed follows, so skipping 13 lands on the first
    // level.
    const QStringList levels = text.mid(text.indexOf("Call Stack: ") + 13).split(u'\n');
    // The first level is the function that called LogError, so the logger's own frames must be
    // left out of the list.
    EXPECT_EQ(levels.first(), "ReportBrokenWithCallStack() [0]");
    // The test body lies in an unnamed namespace and has no exported name, so it appears as module
    // plus offset. The check relies on the test program being called framework_tests.
    EXPECT_TRUE(levels.value(1).contains("framework_tests+0x"))
        << "a level without an exported name still shows where it is: " << levels.value(1).toStdString();
    EXPECT_TRUE(levels.contains("main [0]")) << "the walk reaches the bottom of the stack";
    for (const QString& level : levels)
        EXPECT_TRUE(level.endsWith(" [0]")) << level.toStdString();
}

TEST_F(WindowsEventLogTest, RefusedSourceWritesNothingAndTellsTheDebugLog)
{
    // The debug log has to be active before the source is refused, or the message checked below
    // would not reach its file.
    TDebug::SetActive(true);
    capture.Sink().RefuseSources();

    EXPECT_FALSE(TWindowsEventLog::LogError(QStringLiteral("lost")));
    TQEVEventLog writer;
    // A refused source is reported by a false result and not by an exception, both from the static
    // call and from a writer of its own.
    EXPECT_FALSE(writer.WriteEntry(QStringLiteral("lost too")));

    EXPECT_TRUE(capture.Events().empty());
    QFile log(TDebug::GetLogFileName());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(text.contains(" Could not register Event source for Windows Eventlog: Access is denied.\r\n"))
        << text.toStdString();
    log.remove();
    TDebug::Finalize();
}

TEST_F(WindowsEventLogTest, OnlyTheApplicationLogExistsAndCreatingOneNeedsASource)
{
    // The name of the log is matched without regard to case.
    EXPECT_TRUE(TQEVEventLog::Exists(QStringLiteral("application")));
    EXPECT_FALSE(TQEVEventLog::Exists(QStringLiteral("Security")));
    EXPECT_EQ(TQEVEventLog().LogName(), "Application");

    try {
        TQEVEventLog::CreateEventLog(QStringLiteral("Velmo"), QString());
        FAIL() << "an empty source must raise";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Qev.WindowsEventLog: TEventLog.CreateEventLog: Source has to be set");
    }
    EXPECT_NO_THROW(TQEVEventLog::CreateEventLog(QStringLiteral("Velmo"), QStringLiteral("Velmo")));
}

TEST_F(WindowsEventLogTest, WriterRegistersTheTitleOnItsFirstEntry)
{
    TQEVEventLog writer(QStringLiteral("Velmo"));

    // The numbers are event id 3 and category 2. In LogError the argument after the id is the
    // source instead, so the two calls are easily mixed up.
    EXPECT_TRUE(writer.WriteEntry(QStringLiteral("hello"), EVENTLOG_WARNING_TYPE, 3, 2));

    const auto events = capture.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].source, "Velmo");
    EXPECT_EQ(events[0].eventType, EVENTLOG_WARNING_TYPE);
    EXPECT_EQ(events[0].eventId, 3);
    EXPECT_EQ(events[0].category, 2);
}

TEST_F(WindowsEventLogTest, ThreadsSwitchingSourcesLoseNoEntry)
{
    constexpr int kThreads = 8;
    constexpr int kEntries = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            // Odd threads use their own source and even ones the title, so the shared writer is
            // switched again and again while others write. Each entry's text is its thread number,
            // from which the expected source can be worked out later.
            const QString source = t % 2 ? QStringLiteral("Odd") : QString();
            for (int i = 0; i < kEntries; ++i)
                TWindowsEventLog::LogError(QString::number(t), EVENTLOG_ERROR_TYPE, 0, source);
        });
    // All threads must have ended before the events are read, or the count of 8 * 200 = 1600 could
    // fall short.
    for (std::thread& thread : threads)
        thread.join();

    const auto events = capture.Events();
    EXPECT_EQ(events.size(), size_t(kThreads * kEntries));
    for (const CapturedEvent& event : events)
        EXPECT_EQ(event.source, event.text.toInt() % 2 ? "Odd" : "Velmo") << "written under its own source";
}

} // namespace
