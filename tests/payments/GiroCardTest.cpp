/*
 * Checks how card records are taken apart and how the reader talks to a card. The parsing rows
 * call the two static parsers directly. The reader tests script a card's answers, insert it and
 * wait until the busy signal has gone on and off again, then compare the collected events. Reading
 * reports back through callbacks on the main thread, so the tests have to keep that thread's calls
 * running while they wait.
 */
#include "payments/Velmo.GiroCard.h"

#include "platform/clock/Clock.h"

#include "support/MainThreadWait.h"
#include "support/ScriptedPcsc.h"

#include <gtest/gtest.h>

namespace {

const QString Reader = QStringLiteral("Lesegerät A");
// Card number 6721234500012345676, the separator D, then 2703 for March 2027. The 9000 at the end
// is the card's status for success.
const QString Girocard = QStringLiteral("701557136721234500012345676D27032010000000000F9000");
const QString VPayRecord = QStringLiteral("701557134711234500012345678D27032010000000000F9000");

struct ParseCase
{
    const char* label;
    QString input;
    bool vPay;
    QString pan;
    QString account;
    QDate expiry;
};

void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << c.label;
}

class ParseRows : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(ParseRows, GiveThePanPartAccountAndExpiry)
{
    const ParseCase& c = GetParam();
    // Old values go in so that a parser leaving its results untouched is noticed; with no match
    // they must come back empty.
    QString pan = QStringLiteral("alt");
    QString account = QStringLiteral("alt");
    QDate expiry(2000, 1, 1);
    if (c.vPay)
        TGiroCardReader::ParseVPAY(c.input, pan, account, expiry);
    else
        TGiroCardReader::Parse(c.input, pan, account, expiry);
    EXPECT_EQ(pan, c.pan);
    EXPECT_EQ(account, c.account);
    EXPECT_EQ(expiry, c.expiry);
}

// The bank part follows the first three digits, and the account loses its leading zeros:
// 0001234567 becomes 1234567. A card is valid to the end of its month, so 2703 gives 31 March and
// 2802 gives 29 February 2028. Month 13 spoils only the date; the number is still read.
INSTANTIATE_TEST_SUITE_P(
    Records, ParseRows,
    ::testing::Values(ParseCase{"any separator", "672123450001234567xD2703", false, "12345", "1234567", QDate(2027, 3, 31)},
                      ParseCase{"leap February", "672123450001234567xD2802", false, "12345", "1234567", QDate(2028, 2, 29)},
                      ParseCase{"impossible month", "672123450001234567xD2713", false, "12345", "1234567", QDate()},
                      ParseCase{"no match", "9000", false, "", "", QDate()},
                      ParseCase{"girocard record", Girocard, false, "12345", "1234567", QDate(2027, 3, 31)},
                      ParseCase{"V PAY record", VPayRecord, true, "12345", "1234567", QDate(2027, 3, 31)}),
    [](const ::testing::TestParamInfo<ParseCase>& info) {
        // Test names may not hold blanks, so "leap February" becomes "leapFebruary".
        QString name = QString::fromLatin1(info.param.label);
        name.remove(u' ');
        return name.toStdString();
    });

ScriptedPcsc::Card GirocardAnswers()
{
    // Each command is paired with its answer: select the application, select the file, read the
    // record. A command without an entry counts as refused, which the error tests use.
    return {{"00A4040C07A0000000043060", "9000"}, {"00A4020C020401", "9000"}, {"00B2030400", Girocard}};
}

class GiroCardReaderTest : public ::testing::Test
{
protected:
    GiroCardReaderTest()
    {
        clock.Advance(2000);
        reader.SetReaderIndex(0);
        reader.OnCardRead = [this](const QString& account, const QString& pan, const QDate& expiry) {
            events << QStringLiteral("read %1 %2 %3").arg(account, pan, expiry.toString(Qt::ISODate));
        };
        reader.OnCardError = [this](QObject*) { events << QStringLiteral("error"); };
        reader.OnBusy = [this](bool busy) { busyChanges << busy; };
        reader.Start();
        // The card goes in only once the reader is waiting for one.
        RunMainThreadCallsUntil([this] { return pcsc.Waiting() == 1; });
    }
    // Each start of the busy state needs its end, so an odd count means it was left on.
    ~GiroCardReaderTest() override { EXPECT_EQ(busyChanges.size() % 2, 0) << "the busy cursor always ends"; }

    /// The card goes in; true once the reading has ended (or nothing came of it).
    void Insert(const ScriptedPcsc::Card& card)
    {
        pcsc.InsertCard(Reader, card);
        // An empty list means the reading has not begun yet, so it must not count as finished.
        RunMainThreadCallsUntil([this] { return !busyChanges.isEmpty() && !busyChanges.last(); });
    }

    ManualClock clock;
    ClockGuard clockGuard{clock};
    // Clock and card service come before the reader, so they exist when it is built and outlive
    // it.
    ScriptedPcsc pcsc{{Reader}};
    TGiroCardReader reader;
    QStringList events;
    QList<bool> busyChanges;
};

TEST_F(GiroCardReaderTest, AGirocardGivesItsAccountAndBankPart)
{
    Insert(GirocardAnswers());
    EXPECT_EQ(events, QStringList{"read 1234567 12345 2027-03-31"});
    EXPECT_EQ(pcsc.SentCommands(), (QStringList{"00A4040C07A0000000043060", "00A4020C020401", "00B2030400"}));
}

TEST_F(GiroCardReaderTest, AVPayCardIsReadWithItsOwnPattern)
{
    // The first application is answered with 6A82, not found, so the reader has to go on to the
    // second one and use the other parser.
    Insert({{"00A4040C07A0000000043060", "6A82"},
            {"00A4040C07A0000000032020", "9000"},
            {"00A4020C020401", "9000"},
            {"00B2030400", VPayRecord}});
    EXPECT_EQ(events, QStringList{"read 1234567 12345 2027-03-31"});
}

TEST_F(GiroCardReaderTest, ACardRefusingBothApplicationsIsAnError)
{
    Insert({});
    EXPECT_EQ(events, QStringList{"error"});
}

TEST_F(GiroCardReaderTest, ACardRefusingTheFileGivesNothing)
{
    // The application is accepted but the file is not: neither a result nor an error is reported,
    // yet the busy state still goes on and off once.
    Insert({{"00A4040C07A0000000043060", "9000"}});
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(busyChanges, (QList<bool>{true, false}));
}

} // namespace
