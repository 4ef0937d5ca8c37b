// Who tells a running online send from one a crash left: two connections to one database,
// as two programs have them.

#include "storage/PendingSends.h"

#include "platform/db/Command.h"
#include "storage/SendLock.h"
#include "support/FreshDatabase.h"

#include <QDateTime>
#include <QFile>

#include <functional>

#include <gtest/gtest.h>

namespace {

// Id, host and process details are left unset here; the tests read them back from the stored
// record.
TPendingSend SendOf(const TDatasetIDList& ids)
{
    TPendingSend send;
    send.Time = QDateTime::currentDateTime();
    send.Account = "Privat";
    send.Kind = "SEPA";
    send.IDs = ids;
    return send;
}

TEST(PendingSendsTest, ASendRunsWhileItsSenderHoldsTheLockAndIsInterruptedAfter)
{
    FreshDatabase sender;
    Connection other;
    // The second connection stands for the other program: it sees the record in the database but
    // does not own the lock.
    other.Open(sender.Path());
    TPendingSend send = SendOf({1, 2});
    // The returned lock must be kept in a variable, since the send counts as running only while it
    // lives.
    auto lock = TPendingSends::Record(sender.Db(), send);
    ASSERT_TRUE(lock->Held());

    const QList<TPendingSend> seen = TPendingSends::Unfinished(other);
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].ProcessId, send.ProcessId);
    EXPECT_FALSE(seen[0].Host.isEmpty());
    EXPECT_TRUE(seen[0].ProcessStart.isValid());
    EXPECT_TRUE(TPendingSends::IsRunning(other, seen[0]));

    // Giving up the lock leaves the record in place, which is the state after a crash.
    lock.reset();
    EXPECT_FALSE(TPendingSends::IsRunning(other, seen[0])) << "the lock went with the sender";
}

TEST(PendingSendsTest, WithoutALockFileOnlyALivingProcessOfThisComputerCountsAsSending)
{
    FreshDatabase database;
    TPendingSend send = SendOf({1});
    // Dropping the lock at once leaves a record that names this living process but has no holder.
    TPendingSends::Record(database.Db(), send).reset();
    // The lock file cannot be read: a link to itself stands in its place.
    const QString lockFile = TSendLock::LockFilePath(database.Path());
    // QFile::link does not overwrite, so the old file has to go first.
    QFile::remove(lockFile);
    ASSERT_TRUE(QFile::link(lockFile, lockFile));
    const TPendingSend recorded = TPendingSends::Unfinished(database.Db()).constFirst();
    // Unknown is the precondition for the cases below: with a readable lock file, the lock would
    // decide and the process details would not matter.
    EXPECT_EQ(TSendLock::StateOf(database.Path(), recorded.Id), TSendLock::TState::Unknown);

    // Each case changes one detail of the recorded send. A start time moved back by 3600 seconds
    // no longer fits the process with that id, so it counts as ended. A process on another
    // computer cannot be looked up from here and counts as running.
    struct Case
    {
        const char* why;
        std::function<void(TPendingSend&)> change;
        bool running;
    } cases[] = {
        {"this process", [](TPendingSend&) {}, true},
        {"a process that has ended", [](TPendingSend& s) { s.ProcessId = 0x7ffffff0; }, false},
        {"a reused process id", [](TPendingSend& s) { s.ProcessStart = s.ProcessStart.addSecs(-3600); }, false},
        {"another computer", [](TPendingSend& s) { s.Host = "anderer-rechner"; }, true},
        {"an earlier version's record", [](TPendingSend& s) { s.Host.clear(); }, false},
    };
    for (const Case& c : cases) {
        // A fresh copy keeps one case's change out of the next.
        TPendingSend probe = recorded;
        c.change(probe);
        EXPECT_EQ(TPendingSends::IsRunning(database.Db(), probe), c.running) << c.why;
    }
}

} // namespace
