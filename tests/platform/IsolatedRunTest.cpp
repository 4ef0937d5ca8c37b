/*
 * Checks that work run in a child process reports how it ended and hands over output only when it
 * finished. A table of endings goes through RunIsolated, from a normal return to a crash, an
 * exception and a hang; a separate test covers signal handlers inherited from the parent.
 */
#include "platform/rtl/IsolatedRun.h"

#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

struct IsolatedCase
{
    const char* why;
    std::function<void(QByteArray&)> work;
    TIsolatedOutcome outcome;
    QByteArray output;
};

TEST(IsolatedRun, OnlyAChildThatFinishesHandsItsOutputOn)
{
    const IsolatedCase cases[] = {
        {"finished", [](QByteArray& out) { out = QByteArray(200000, 'x') + "Ende"; }, TIsolatedOutcome::Finished,
         QByteArray(200000, 'x') + "Ende"},
        {"nothing to say", [](QByteArray&) {}, TIsolatedOutcome::Finished, {}},
        {"segmentation fault after some output",
         [](QByteArray& out) {
             // Output set before the crash must be dropped, not handed on half done.
             out = "halb";
             std::raise(SIGSEGV);
         },
         TIsolatedOutcome::Crashed, {}},
        {"abort", [](QByteArray&) { std::abort(); }, TIsolatedOutcome::Crashed, {}},
        {"exception", [](QByteArray&) { throw std::runtime_error("kaputt"); }, TIsolatedOutcome::Failed, {}},
        {"own exit status", [](QByteArray&) { _exit(5); }, TIsolatedOutcome::Failed, {}},
        {"hang", [](QByteArray&) { std::this_thread::sleep_for(std::chrono::seconds(30)); }, TIsolatedOutcome::TimedOut, {}},
        {"memory beyond its share",
         [](QByteArray& out) {
             // Asks for 1 GiB more than the child's limit. The refused allocation raises an
             // exception, hence Failed and not Crashed.
             std::vector<char> huge(kIsolatedMemory + (quint64(1) << 30), 'x');
             out = QByteArray(1, huge.back());
         },
         TIsolatedOutcome::Failed, {}},
    };
    for (const IsolatedCase& c : cases) {
        // Three seconds are well below the 30 the hanging case sleeps, so that case ends as
        // TimedOut.
        const TIsolatedResult result = RunIsolated(c.work, std::chrono::seconds(3));
        EXPECT_EQ(int(result.Outcome), int(c.outcome)) << c.why;
        EXPECT_EQ(result.Output, c.output) << c.why;
    }
}

TEST(IsolatedRun, TheParentsSignalHandlersStayOutOfTheChild)
{
    // A crash handler that returns, as a report writer would after its work.
    struct sigaction own = {};
    struct sigaction previous = {};
    own.sa_handler = [](int) {};
    sigaction(SIGSEGV, &own, &previous);
    const TIsolatedResult result = RunIsolated([](QByteArray&) { std::raise(SIGSEGV); }, std::chrono::seconds(5));
    // Restored before the check, so the rest of the test program keeps its own handler.
    sigaction(SIGSEGV, &previous, nullptr);
    EXPECT_EQ(int(result.Outcome), int(TIsolatedOutcome::Crashed)) << "the parent's handler would let the child finish";
}

} // namespace
