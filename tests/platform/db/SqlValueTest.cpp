// Stored date texts read back exactly as the format parser reads them, edge cases included.

#include "platform/db/SqlValue.h"
#include "support/CaseName.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

// Compares the conversions between stored text and QDateTime with Qt's own reading and writing of
// the format "yyyy-MM-dd HH:mm:ss". The expected result is computed from Qt in each test, except
// for a date without a time, so a new case needs no more than its input. That also means the cases
// do not say whether a text is valid: both sides merely have to agree.
struct StoredTextCase
{
    const char* text;
    const char* why;
};

// Several texts have the usual 19 characters and still differ in shape, so a check of the length
// alone would not sort them out: "2026-3-5 9:07:04xxx" is one, and the wide digits are one
// character each as well. The two Berlin times meet a clock change only where the machine's time
// zone has one at that moment, since the texts are read as local time.
const StoredTextCase Cases[] = {
    {"2026-03-05 09:07:04", "an ordinary stored time"},
    {"2024-02-29 23:59:59", "a leap day"},
    {"2026-03-29 02:30:00", "a time the spring change skips in Berlin"},
    {"2026-10-25 02:30:00", "a time the autumn change repeats in Berlin"},
    {"2026-02-30 10:00:00", "a day the month does not have"},
    {"2026-13-01 10:00:00", "a month out of range"},
    {"2026-03-05 24:00:00", "an hour out of range"},
    {"2026-03-05T09:07:04", "another separator"},
    {"2026-3-5 9:07:04xxx", "the right length, the wrong shape"},
    {"２０２６-03-05 09:07:04", "digits outside ASCII"},
    {"0000-01-01 00:00:00", "year zero"},
    {"2026-03-05 09:07", "no seconds"},
    {"", "empty"},
};

// GoogleTest finds this function through the namespace of its argument, so it must stay beside the
// type. Without it, a failure would show the raw bytes of the struct.
void PrintTo(const StoredTextCase& value, std::ostream* out)
{
    *out << value.why;
}

class SqlTextToDateTimeTest : public ::testing::TestWithParam<StoredTextCase>
{
};

TEST_P(SqlTextToDateTimeTest, ReadsAsTheFormatParserDoes)
{
    const QString text = QString::fromUtf8(GetParam().text);
    const QDateTime expected = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QDateTime read = SqlTextToDateTime(text);
    EXPECT_EQ(read.isValid(), expected.isValid()) << GetParam().why;
    EXPECT_EQ(read, expected) << GetParam().why;
    // Equality compares moments in time. The ISO text also shows the clock time and a UTC mark or
    // offset, so a result in another time zone is noticed.
    EXPECT_EQ(read.toString(Qt::ISODate), expected.toString(Qt::ISODate)) << GetParam().why;
}

INSTANTIATE_TEST_SUITE_P(StoredTexts, SqlTextToDateTimeTest, ::testing::ValuesIn(Cases), NamedByWhy());

TEST(SqlTextToDateTimeTest, ADateAloneIsMidnight)
{
    // The expected value is written out because the full format does not accept a text without a
    // time.
    EXPECT_EQ(SqlTextToDateTime(QStringLiteral("2026-03-05")), QDateTime(QDate(2026, 3, 5), QTime(0, 0)));
}

} // namespace

TEST(SqlDateTimeTextTest, WritesWhatTheFormatWriterWrites)
{
    // The 999 milliseconds must be dropped and not rounded up into the next day. The years 999, 1,
    // 10000 and -5 do not have the usual four digits, and the last entry is invalid, for which Qt
    // writes an empty text.
    const QDateTime times[] = {
        QDateTime(QDate(2026, 3, 5), QTime(9, 7, 4)),    QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59, 999)),
        QDateTime(QDate(999, 1, 2), QTime(0, 0)),        QDateTime(QDate(1, 1, 1), QTime(0, 0)),
        QDateTime(QDate(9999, 12, 31), QTime(23, 59)),  QDateTime(QDate(10000, 1, 1), QTime(0, 0)),
        QDateTime(QDate(-5, 1, 1), QTime(0, 0)),         QDateTime(QDate(2026, 10, 25), QTime(2, 30)),
        QDateTime(),
    };
    for (const QDateTime& time : times)
        EXPECT_EQ(SqlDateTimeText(time), time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))) << time.toString().toStdString();
}
