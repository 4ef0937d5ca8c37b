// A failed comparison of Qt's texts shows the texts, not their bytes.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <gtest/gtest-spi.h>

namespace {

TEST(QtPrintersTest, TextsPrintAsText)
{
    EXPECT_EQ(::testing::PrintToString(QStringLiteral("Müller, Ärzte")), "\"Müller, Ärzte\"");
    // The line feed and the 0x01 byte come out percent-encoded, as %0A and %01, so control
    // characters stay visible in a failure message.
    EXPECT_EQ(::testing::PrintToString(QByteArray("DE89 3704\n\x01")), "\"DE89 3704%0A%01\"");
    EXPECT_EQ(::testing::PrintToString(QStringList{"Anna", "", "a|b"}), "{ \"Anna\", \"\", \"a|b\" }");
    EXPECT_EQ(::testing::PrintToString(QStringList{}), "{}");
}

TEST(QtPrintersTest, AFailedComparisonNamesBothTexts)
{
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(QString("Überweisung"), QString("Lastschrift")), "\"Überweisung\"");
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(QStringList{"Anna"}, QStringList{"Bernd"}), "{ \"Bernd\" }");
    // The two arrays differ only in a trailing blank, which the closing quote of the printed text
    // makes visible.
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(QByteArray("GIMME"), QByteArray("GIMME ")), "\"GIMME \"");
}

} // namespace
