/*
 * Feeds card swipes to the parser key by key, as a keyboard reader would type them, and checks
 * when it starts, keeps, drops or accepts its buffer. An accepted swipe is turned into card
 * information, whose fields are then compared with the sample. The parser keeps its state between
 * keys, so a test that reuses one resets it first.
 */
#include "payments/ECCard.h"

#include <QStringList>

#include "support/SampleSwipe.h"

#include <gtest/gtest.h>

namespace {

/// With the Enter that ends a swipe.
QString Swiped(const QString& keys)
{
    return keys + u'\r';
}

bool Feed(TECCardOnTheFlyParser& parser, const QString& keys)
{
    bool taken = true;
    // AppendBuffer stands left of the && so that every key reaches the parser, even after one was
    // refused.
    for (QChar c : keys)
        taken = parser.AppendBuffer(c) && taken;
    return taken;
}

TEST(ECCardParserTest, OnlyDigitsAndTrackStartsBeginASwipe)
{
    TECCardOnTheFlyParser parser;
    EXPECT_FALSE(parser.AppendBuffer(u'A'));
    EXPECT_FALSE(parser.IsReading());
    // Each start is tried on an emptied buffer; otherwise the parser would still be reading and
    // would take anything.
    for (QChar start : {u'6', u'0', u'ö', u'`'}) {
        parser.ResetBuffer();
        EXPECT_TRUE(parser.AppendBuffer(start)) << QString(start).toStdString();
        EXPECT_TRUE(parser.AppendBuffer(u'A')) << "once reading, everything is taken";
    }
}

TEST(ECCardParserTest, ASwipeNeedsItsLengthAndEnter)
{
    TECCardOnTheFlyParser parser;
    // Eighteen zeros and the Enter make the 19 characters that stay in the buffer; the 26 of the
    // second swipe are judged and dropped.
    Feed(parser, QString(18, u'0') + u'\r');
    EXPECT_FALSE(parser.IsEcData());
    EXPECT_EQ(parser.RawData().size(), 19) << "too short to judge: kept";

    parser.ResetBuffer();
    Feed(parser, QString(25, u'0') + u'\r');
    EXPECT_FALSE(parser.IsEcData());
    EXPECT_FALSE(parser.IsReading()) << "a finished swipe that is no card is dropped";
}

TEST(ECCardParserTest, TheSampleSwipeIsACardWithAndWithoutSentinels)
{
    for (const QString& swipe : {Swiped(SentinelSwipe()), Swiped(DigitSwipe())}) {
        TECCardOnTheFlyParser parser;
        Feed(parser, swipe);
        ASSERT_TRUE(parser.IsEcData()) << swipe.toStdString();
        const std::unique_ptr<TECCardInfo> card = parser.GetEcCardInfo();
        ASSERT_TRUE(card);
        EXPECT_TRUE(card->IsECCard());
        EXPECT_EQ(card->BankNo(), QStringLiteral("37040044"));
        EXPECT_EQ(card->AccountNo(), QStringLiteral("0532013000"));
        // The number splits into 672, the institute 12345, the account 0001234567 and a last digit
        // 6 that belongs to neither part.
        EXPECT_EQ(card->Pan(), QStringLiteral("6721234500012345676"));
        EXPECT_EQ(card->PanInstitute(), QStringLiteral("12345"));
        EXPECT_EQ(card->PanAccountNo(), QStringLiteral("0001234567"));
    }
}

TEST(ECCardParserTest, TheCardDataStartsAtTheCardNumber)
{
    TECCardOnTheFlyParser parser;
    // The stray 0 is at index 0, the sentinel at 1 and the card number at 2.
    Feed(parser, QStringLiteral("0") + Swiped(SentinelSwipe()));
    ASSERT_TRUE(parser.IsEcData());
    EXPECT_EQ(parser.CardDataStart(), 2) << "after the stray 0 and the track-2 sentinel";
    EXPECT_EQ(parser.SwipeStart(), 1) << "at the sentinel";

    parser.ResetBuffer();
    Feed(parser, QStringLiteral("0") + Swiped(DigitSwipe()));
    ASSERT_TRUE(parser.IsEcData());
    // Here there is no sentinel to include, so both positions must agree.
    EXPECT_EQ(parser.SwipeStart(), parser.CardDataStart()) << "without sentinels at the card data";
}

TEST(ECCardInfoTest, ToStringListsTheNineFields)
{
    const TECCardInfo card(Swiped(SentinelSwipe()));
    const QStringList lines = card.ToString().split(QStringLiteral("\r\n"));
    // Exactly nine parts also means no line break after the last field, which would add an empty
    // tenth.
    ASSERT_EQ(lines.size(), 9);
    EXPECT_EQ(lines[0], QStringLiteral("EC-Card: True"));
    EXPECT_EQ(lines[1], QStringLiteral("AccountNo: 0532013000"));
    EXPECT_EQ(lines[2], QStringLiteral("BankNo: 37040044"));
    EXPECT_EQ(lines[3], QStringLiteral("Pan: 6721234500012345676"));
    EXPECT_EQ(lines[4], QStringLiteral("PanInstitut: 12345"));
    EXPECT_EQ(lines[5], QStringLiteral("PanAccountNo: 0001234567"));
    EXPECT_EQ(lines[6], QStringLiteral("Track 1: "));
    EXPECT_EQ(lines[7], QStringLiteral("Track 2: 6721234500012345676=27032010000000000"));
    // Only the beginning of track 3 is compared: it holds the bank code 37040044 and the account
    // 0532013000.
    EXPECT_TRUE(lines[8].startsWith(QStringLiteral("Track 3: 015937040044=0532013000")));
}

} // namespace
