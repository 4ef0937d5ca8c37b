/*
 * Runs two kinds of work item and checks their results: one sizes a folder tree, the other waits
 * and then calls a procedure. The folder tests build a small tree with links on disk, call DoWork
 * and compare the size and the counts. The delay tests put a clock of their own in place through
 * ClockGuard, so the steps of the wait can be recorded or cut short. The last test leaves the
 * running to the process pool and takes the call on the main thread.
 */
#include "framework/QevWorkItems.h"

#include "platform/clock/Clock.h"
#include "support/MainThreadWait.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

#include <vector>

namespace {

void WriteFile(const QString& path, qsizetype bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(bytes, 'x'));
}

void Link(const QString& target, const QString& link)
{
    ASSERT_EQ(::symlink(target.toLocal8Bit().constData(), link.toLocal8Bit().constData()), 0);
}

/// root/a/one (10 bytes), root/b/two (20 bytes), root/toA -> root/a, root/b/up -> root,
/// root/outside -> a folder beside the root holding three (5 bytes).
class FolderSizeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The counter gives each test a fresh folder. symlink fails when the link already exists,
        // so a second test in the same folder would fail in Link.
        base = TestEnvironment::Root() + QStringLiteral("/sizing-%1").arg(++counter);
        root = base + QStringLiteral("/root");
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/a")));
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/b")));
        ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/elsewhere")));
        WriteFile(root + QStringLiteral("/a/one"), 10);
        WriteFile(root + QStringLiteral("/b/two"), 20);
        WriteFile(base + QStringLiteral("/elsewhere/three"), 5);
        Link(root + QStringLiteral("/a"), root + QStringLiteral("/toA"));
        Link(root, root + QStringLiteral("/b/up"));
        Link(base + QStringLiteral("/elsewhere"), root + QStringLiteral("/outside"));
    }

    QString base;
    QString root;
    static inline int counter = 0;
};

struct SizingCase
{
    bool follow;
    bool recursive;
    qint64 size;
    int files;
    int folders;
    const char* why;
};

TEST_F(FolderSizeTest, CountsEveryFolderOnceWhateverTheLinks)
{
    // Without links the tree is root, a and b with 10 + 20 = 30 bytes. Following them adds only
    // the folder beside the root, with one file of 5 bytes: 35 bytes, 3 files, 4 folders. No file
    // lies directly in the root, which fits the 0 of the last case.
    const SizingCase cases[] = {
        {false, true, 30, 2, 3, "links are skipped"},
        {true, true, 35, 3, 4, "the link into the tree and the one to the root add nothing; the outside folder counts"},
        {true, false, 0, 0, 1, "not recursive: the root alone"},
    };
    for (const auto& c : cases) {
        TQevFolderSizeWorkItem item(root, c.follow, c.recursive);
        item.DoWork();
        EXPECT_EQ(item.Size(), c.size) << c.why;
        EXPECT_EQ(item.FileCount(), c.files) << c.why;
        EXPECT_EQ(item.FolderCount(), c.folders) << c.why;
    }
}

TEST_F(FolderSizeTest, SizesASingleFileAndNothingForAMissingPath)
{
    TQevFolderSizeWorkItem file(root + QStringLiteral("/b/two"), false, true);
    file.DoWork();
    EXPECT_EQ(file.Size(), 20);
    EXPECT_EQ(file.FileCount(), 1);
    EXPECT_EQ(file.FolderCount(), 0);

    TQevFolderSizeWorkItem missing(root + QStringLiteral("/none"), true, true);
    missing.DoWork();
    EXPECT_EQ(missing.Size(), 0);
    EXPECT_EQ(missing.FolderCount(), 0);
}

/// A manual clock that records each sleep and can terminate an item at a chosen one.
class SteppingClock final : public IClock
{
public:
    QDateTime Now() const override { return m_clock.Now(); }
    quint64 TickCount() const override { return m_clock.TickCount(); }
    void Sleep(int milliseconds) override
    {
        // The sleep is recorded first, so terminateAt counts from 1 and the sleep that terminates
        // is itself in the list. With 0 no sleep terminates; any other value needs item to be set
        // beforehand.
        sleeps.push_back(milliseconds);
        if (terminateAt && static_cast<int>(sleeps.size()) == terminateAt)
            item->Terminate();
        m_clock.Sleep(milliseconds);
    }

    std::vector<int> sleeps;
    int terminateAt = 0;
    IWorkItem* item = nullptr;

private:
    ManualClock m_clock;
};

TEST(DelayedProcedureTest, WaitsInStepsOf50MsThenTheRest)
{
    SteppingClock clock;
    ClockGuard guard(clock);
    int calls = 0;
    TDelayedProcedure procedure(230, true, [&] { ++calls; });
    procedure.DoWork();
    EXPECT_EQ(clock.sleeps, (std::vector<int>{50, 50, 50, 50, 30}));
    EXPECT_EQ(calls, 1);
}

TEST(DelayedProcedureTest, TerminatedWhileWaitingNeverCalls)
{
    SteppingClock clock;
    ClockGuard guard(clock);
    int calls = 0;
    TDelayedProcedure procedure(200, true, [&] { ++calls; });
    clock.item = &procedure;
    clock.terminateAt = 2;
    procedure.DoWork();
    // 200 ms would take four steps of 50. Termination comes within the second, so no third sleep
    // may follow.
    EXPECT_EQ(clock.sleeps.size(), 2u);
    EXPECT_EQ(calls, 0);
}

TEST(DelayedProcedureTest, QueuedOnTheProcessPoolCallsOnceOnTheMainThread)
{
    ManualClock clock;
    ClockGuard guard(clock);
    const quint64 start = clock.TickCount();
    int calls = 0;
    bool onMainThread = false;
    // The lambda holds references to locals, so the call has to be over before the test returns.
    TDelayedProcedure::Create(200, false, [&] {
        ++calls;
        onMainThread = IsMainThread();
    });
    EXPECT_TRUE(RunMainThreadCallsUntil([&] { return calls == 1; }));
    EXPECT_TRUE(onMainThread);
    EXPECT_GE(clock.TickCount(), start + 200);
    // Freeing the pool after the call must not lead to a second one.
    FreeProcessThreadPool();
    EXPECT_EQ(calls, 1);
}

}
