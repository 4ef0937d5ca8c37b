/*
 * Drives TPCSCConnector against a scripted card service and records the callbacks it makes. Init
 * lists the readers, SetUseReaderNum picks one, and Open starts a thread that waits for changes of
 * the reader's state. The thread's reports run only when the main thread handles its queued calls,
 * so the tests pump that queue until a condition holds and then compare the recorded events. Time
 * comes from a manual clock, because a card already present in the first second after creation is
 * treated differently. The last test uses the real library with no daemon behind it.
 */
#include "payments/PCSCConnector.h"

#include "payments/Velmo.GiroCard.h"
#include "platform/clock/Clock.h"

#include "support/CaseName.h"
#include "support/MainThreadWait.h"
#include "support/ScriptedPcsc.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

const QString Reader = QStringLiteral("Lesegerät A");

class PCSCConnectorTest : public ::testing::Test
{
protected:
    PCSCConnectorTest()
    {
        // Connecting inside this handler matters: the connector reports the card as active
        // afterwards, and only if a connection exists by then.
        connector.OnCardInserted = [this](QObject*) {
            events << "inserted";
            if (ConnectOnInsert)
                connector.Connect();
        };
        connector.OnCardActive = [this](QObject*) { events << "active"; };
        connector.OnCardRemoved = [this](QObject*) { events << "removed"; };
        connector.OnCardInvalid = [this](QObject*) { events << "invalid"; };
        connector.OnReaderWaiting = [this](QObject*) { events << "waiting"; };
        connector.OnReaderListChange = [this](QObject*) { events << "list"; };
        // Kept apart from the events, so tests can compare the exact event order and check errors
        // separately.
        connector.OnError = [this](QObject*, TErrSource source, quint32 code) { errors.push_back({source, code}); };
    }

    /// Past the second after creation, with the first reader chosen.
    void Choose()
    {
        // Without this step a card found at opening would count as present from the start and
        // cause no events.
        clock.Advance(2000);
        ASSERT_TRUE(connector.Init());
        connector.SetUseReaderNum(0);
        // Init has already reported the reader list, so the record is emptied for the test's own
        // events.
        events.clear();
    }
    // Waits for the exact state value. The thread's reports run during this wait, so the events of
    // that change are recorded when it returns.
    bool ReachState(quint32 state)
    {
        return RunMainThreadCallsUntil([&] { return connector.ReaderState() == state; });
    }

    ManualClock clock;
    ClockGuard clockGuard{clock};
    // Declared before the connector, so the scripted service outlives the connector that uses it.
    ScriptedPcsc pcsc{{Reader}};
    TPCSCConnector connector;
    bool ConnectOnInsert = true;
    QStringList events;
    std::vector<std::pair<TErrSource, quint32>> errors;
};

TEST_F(PCSCConnectorTest, ListsAtMostElevenReaders)
{
    // Adds 11 readers to the one from the fixture, 12 in all. The list keeps the first 11, so it
    // ends with number 11 and number 12 is left out.
    for (int i = 2; i <= 12; ++i)
        pcsc.AddReader(QStringLiteral("Lesegerät %1").arg(i));
    EXPECT_TRUE(connector.Init());
    EXPECT_EQ(connector.NumReaders(), 11);
    EXPECT_EQ(connector.ReaderList().last(), QStringLiteral("Lesegerät 11"));
    EXPECT_EQ(events, QStringList{"list"});
}

TEST_F(PCSCConnectorTest, WithoutTheServiceInitReportsItsCode)
{
    pcsc.EstablishResult = Pcsc::ENoService;
    EXPECT_FALSE(connector.Init());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].first, TErrSource::esInit);
    EXPECT_EQ(errors[0].second, 0x8010001Du);
    // After a failed Init there is no reader to choose, so Open must refuse rather than start a
    // thread.
    connector.SetUseReaderNum(0);
    EXPECT_FALSE(connector.Open());
}

struct RuleCase
{
    // A value of 0 means that the reader has no earlier state, so the test does not wait for one.
    quint32 previous;
    quint32 next;
    QStringList events;
};

// Test output shows a case as 10 -> 20, in hexadecimal. GoogleTest finds this function through the
// namespace of RuleCase, so the two must stay together.
void PrintTo(const RuleCase& c, std::ostream* os)
{
    *os << std::hex << c.previous << " -> " << c.next;
}

class StateRules : public PCSCConnectorTest, public ::testing::WithParamInterface<RuleCase>
{
};

// Brings the reader to the first state, forgets the events of getting there and then checks only
// what the second change causes. Starting from 0x20, the card has already been connected by the
// insert handler, so its removal must also end that connection.
TEST_P(StateRules, GiveTheirEvents)
{
    const RuleCase& c = GetParam();
    Choose();
    pcsc.SetState(Reader, c.previous);
    ASSERT_TRUE(connector.Open());
    if (c.previous != 0)
        ASSERT_TRUE(ReachState(c.previous));
    events.clear();
    pcsc.SetState(Reader, c.next);
    ASSERT_TRUE(ReachState(c.next));
    EXPECT_EQ(events, c.events);
    if (c.events.contains("removed"))
        EXPECT_FALSE(connector.Connected());
}

// Compare the targets 0x20 and 0x220: the extra bit 0x200 turns an insertion into an invalid card.
// Going from 0x10 to 0x10010 changes only the upper half of the value and must stay silent.
INSTANTIATE_TEST_SUITE_P(Table, StateRules,
                         ::testing::Values(RuleCase{0, 0x10, {"waiting"}},
                                           RuleCase{0x10, 0x20, {"inserted", "active"}},
                                           RuleCase{0x20, 0x10, {"removed", "waiting"}},
                                           RuleCase{0x10, 0x220, {"invalid"}},
                                           RuleCase{0x10, 0x10010, {}}), NamedByPrint());

TEST_F(PCSCConnectorTest, WithoutAConnectionAnInsertedCardIsNotActive)
{
    // The insert handler now only records, so the connector finds no connection after it and must
    // not report an active card.
    ConnectOnInsert = false;
    Choose();
    ASSERT_TRUE(connector.Open());
    ASSERT_TRUE(ReachState(Pcsc::StateEmpty));
    pcsc.InsertCard(Reader, {});
    ASSERT_TRUE(RunMainThreadCallsUntil([&] { return events.contains("inserted"); }));
    EXPECT_EQ(events, (QStringList{"waiting", "inserted"}));
}

// The clock stands still until the card has been seen, which keeps that moment within the first
// second. Taking the card out then gives only waiting, without removed, because its insertion was
// never reported.
TEST_F(PCSCConnectorTest, ACardPresentInTheFirstSecondCountsOnlyOnceReinserted)
{
    ASSERT_TRUE(connector.Init());
    connector.SetUseReaderNum(0);
    events.clear();
    pcsc.InsertCard(Reader, {});
    ASSERT_TRUE(connector.Open());
    // Tests the one bit, since the state may carry others besides it.
    ASSERT_TRUE(RunMainThreadCallsUntil([&] { return (connector.ReaderState() & Pcsc::StatePresent) != 0; }));
    EXPECT_TRUE(events.isEmpty());

    clock.Advance(1500);
    pcsc.RemoveCard(Reader);
    ASSERT_TRUE(RunMainThreadCallsUntil([&] { return events.contains("waiting"); }));
    pcsc.InsertCard(Reader, {});
    ASSERT_TRUE(RunMainThreadCallsUntil([&] { return events.contains("active"); }));
    EXPECT_EQ(events, (QStringList{"waiting", "inserted", "active"}));
}

// A card reported as removed still counts as connected, and no error is raised. The failing code
// comes last, so the connector must also drop the connection left from the rounds before.
TEST_F(PCSCConnectorTest, ConnectTakesARemovedCardAndReportsOtherCodes)
{
    Choose();
    for (const auto& [code, connected] : {std::pair{Pcsc::Success, true}, std::pair{Pcsc::WRemovedCard, true},
                                          std::pair{quint32(0x8010000C), false}}) {
        errors.clear();
        pcsc.ConnectResult = code;
        EXPECT_EQ(connector.Connect(), connected) << std::hex << code;
        EXPECT_EQ(connector.Connected(), connected);
        if (connected) {
            EXPECT_TRUE(errors.empty());
            EXPECT_EQ(connector.AttrProtocol(), int(Pcsc::ProtocolT1));
        } else {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0].first, TErrSource::esConnect);
            EXPECT_EQ(errors[0].second, code);
        }
    }
}

TEST_F(PCSCConnectorTest, TransmissionsReportTheirCodeAndOversizedOnesAreNotSent)
{
    Choose();
    pcsc.InsertCard(Reader, {{"00B2030400", "01029000"}});
    ASSERT_TRUE(connector.Connect());
    // The 261 bytes are refused before they reach the card. The caller sees only an empty answer,
    // as no error is reported.
    EXPECT_TRUE(connector.GetResponseFromCard(QByteArray(261, '\x01')).isEmpty());
    EXPECT_TRUE(pcsc.SentCommands().isEmpty());
    EXPECT_TRUE(errors.empty());

    EXPECT_EQ(connector.GetResponseFromCard(QByteArray::fromHex("00B2030400")), QByteArray::fromHex("01029000"));
    pcsc.TransmitResult = 0x80100016;
    EXPECT_TRUE(connector.GetResponseFromCard(QByteArray::fromHex("00B2030400")).isEmpty());
    ASSERT_EQ(errors.size(), 2u);
    // The callback also runs after a successful transmission, with code 0, so a handler must look
    // at the code before treating the call as a failure.
    EXPECT_EQ(errors[0], std::make_pair(TErrSource::esTransmit, 0u));
    EXPECT_EQ(errors[1], std::make_pair(TErrSource::esTransmit, 0x80100016u));
}

TEST_F(PCSCConnectorTest, TwoReadersAreWatchedAtOnce)
{
    const QString second = QStringLiteral("Lesegerät B");
    // Added before Choose, so both connectors find two readers in their lists and number 1 exists.
    pcsc.AddReader(second);
    Choose();
    TPCSCConnector other;
    // The second connector was created after the clock was moved in Choose, so its own first
    // second has to pass too.
    clock.Advance(2000);
    ASSERT_TRUE(other.Init());
    other.SetUseReaderNum(1);
    int active = 0;
    for (TPCSCConnector* each : {&connector, &other}) {
        each->OnCardInserted = [each](QObject*) { each->Connect(); };
        each->OnCardActive = [&active](QObject*) { ++active; };
        ASSERT_TRUE(each->Open());
    }
    // Both threads must be waiting at the same moment before a card goes in. This shows that one
    // connector's wait does not hold up the other.
    ASSERT_TRUE(RunMainThreadCallsUntil([&] { return pcsc.Waiting() == 2; }));
    pcsc.InsertCard(Reader, {});
    pcsc.InsertCard(second, {});
    EXPECT_TRUE(RunMainThreadCallsUntil([&] { return active == 2; }));
}

TEST_F(PCSCConnectorTest, CloseEndsAWaitingThread)
{
    Choose();
    ASSERT_TRUE(connector.Open());
    // Closing only once the thread is really waiting makes sure that the wait itself gets
    // cancelled.
    ASSERT_TRUE(RunMainThreadCallsUntil([&] { return pcsc.Waiting() == 1; }));
    connector.Close();
    EXPECT_FALSE(connector.Opened());
    // Checked without pumping the queue, so the wait must be over by the time Close returns.
    EXPECT_EQ(pcsc.Waiting(), 0);
    EXPECT_TRUE(errors.empty()) << "the cancelled wait is no error";
}

TEST_F(PCSCConnectorTest, AReportOutlivingItsConnectorDoesNothing)
{
    clock.Advance(2000);
    auto gone = std::make_unique<TPCSCConnector>();
    int reports = 0;
    gone->OnReaderWaiting = [&reports](QObject*) { ++reports; };
    gone->OnCardInserted = [&reports](QObject*) { ++reports; };
    ASSERT_TRUE(gone->Init());
    gone->SetUseReaderNum(0);
    ASSERT_TRUE(gone->Open());
    // The thread reports the empty reader and waits again; nothing has run its report yet.
    ASSERT_TRUE(RunMainThreadCallsUntil([&] { return pcsc.Waiting() == 1; }));
    pcsc.InsertCard(Reader, {});
    gone.reset();
    // Runs the queued calls until none are left, including any the destroyed connector's thread
    // had posted.
    RunMainThreadCallsUntil([] { return !CheckSynchronize(); });
    EXPECT_LE(reports, 1) << "only the report run before the end";
}

// The real libpcsclite against a daemon socket that does not exist, in a child process so
// that the library reads the socket's name afresh.
TEST(PcscLiteApiTest, WithoutADaemonNothingStartsAndNothingIsRaised)
{
    // The checks run in the child process, which passes its verdict back as an exit code. It is 0
    // only if Init fails, reports ENoService exactly once and no listener has started.
    EXPECT_EXIT(
        {
            setenv("PCSCLITE_CSOCK_NAME", "/nonexistent/velmo-pcscd.comm", 1);
            TPCSCConnector connector;
            std::vector<quint32> codes;
            connector.OnError = [&codes](QObject*, TErrSource source, quint32 code) {
                // Only initialisation errors are collected, so the comparison with a single code
                // is not disturbed by other sources.
                if (source == TErrSource::esInit)
                    codes.push_back(code);
            };
            const bool listed = connector.Init();
            TGiroCardListeners listeners;
            listeners.Start();
            std::exit(!listed && codes == std::vector<quint32>{Pcsc::ENoService} && listeners.Count() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
