/*
 * Checks the static conversions between payment types and the codes that stand for them in files
 * and messages, along with date, country and IBAN helpers. The tests pass literals and compare the
 * result, or the EConvertError that refuses them. Only the test that writes DTA keys replaces the
 * clock, and only for its own scope.
 */
#include "payments/Transaction.h"
#include "payments/Velmo.SEPA.h"

#include "platform/clock/Clock.h"
#include "platform/rtl/Exception.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

struct KeyCase
{
    const char* key;
    TTransactionType type;
};

class DTAKeyTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(DTAKeyTest, ReadsTheTypeOfAStoredKey)
{
    EXPECT_EQ(TTransaction::GetDTATransactionTypeOf(QString::fromUtf8(GetParam().key)), GetParam().type);
}

// 54007 and the bare 5400 both give ttCBFF, so the year digit is optional when reading. An empty
// key counts as a direct debit, like 04000 and 05000.
INSTANTIATE_TEST_SUITE_P(Keys, DTAKeyTest, ::testing::Values(
    KeyCase{"51000", TTransactionType::ttTransaction},
    KeyCase{"53000", TTransactionType::ttSalary},
    KeyCase{"54007", TTransactionType::ttCBFF},
    KeyCase{"5400", TTransactionType::ttCBFF},
    KeyCase{"", TTransactionType::ttDirectDebit},
    KeyCase{"04000", TTransactionType::ttDirectDebit},
    KeyCase{"05000", TTransactionType::ttDirectDebit}),
    [](const auto& info) { return *info.param.key ? "Key" + std::string(info.param.key) : "NoKey"; });

TEST(DTAKeyTest, RefusesUnknownKeys)
{
    // The blank before 51000 shows that keys are not trimmed. ADD_FAILURE lets the loop go on to
    // the remaining keys.
    for (const char* key : {"5401", "00000", " 51000"}) {
        try {
            TTransaction::GetDTATransactionTypeOf(QString::fromLatin1(key));
            ADD_FAILURE() << key;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Unknown DTA type-key value"));
        }
    }
}

TEST(DTAKeyTest, WritesTheKeyOfATypeWithTheYearDigitForCapitalFormingPayments)
{
    ManualClock clock(QDateTime(QDate(2013, 6, 1), QTime(12, 0)));
    ClockGuard guard(clock);
    EXPECT_EQ(TTransaction::GetDTAKeyValueOf(TTransactionType::ttCBFF), QStringLiteral("54003"));
    // The fifth digit is the last digit of the current year, read at each call: 2013 gives 54003
    // and 2020 gives 54000.
    clock.Set(QDateTime(QDate(2020, 1, 1), QTime(0, 0)));
    EXPECT_EQ(TTransaction::GetDTAKeyValueOf(TTransactionType::ttCBFF), QStringLiteral("54000"));
    EXPECT_EQ(TTransaction::GetDTAKeyValueOf(TTransactionType::ttTransaction), QStringLiteral("51000"));
    EXPECT_EQ(TTransaction::GetDTAKeyValueOf(TTransactionType::ttSalary), QStringLiteral("53000"));
    // Both 04000 and 05000 read as ttDirectDebit, so the type alone cannot name one key and the
    // result is empty.
    EXPECT_EQ(TTransaction::GetDTAKeyValueOf(TTransactionType::ttDirectDebit), QString());
}

TEST(SEPAPurposeTest, ReadsPurposeCodesIgnoringCase)
{
    EXPECT_EQ(TTransaction::GetSEPATransactionTypeOf("sala"), TTransactionType::ttSalary);
    EXPECT_EQ(TTransaction::GetSEPATransactionTypeOf("CBFF"), TTransactionType::ttCBFF);
    try {
        TTransaction::GetSEPATransactionTypeOf("GDDS");
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Unknown SEPA key value for /Purp/Cd"));
    }
}

TEST(SegmentTest, NamesTheOrderSegmentByTypeAndCount)
{
    // The flag picks the ending, true giving HKCCS or HKBSE and false HKCCM or HKBME. Salary and
    // ttCBFF share the HKCC pair.
    EXPECT_EQ(TSEPADocument::GetInitialSegmentString(TTransactionType::ttSalary, true), QStringLiteral("HKCCS"));
    EXPECT_EQ(TSEPADocument::GetInitialSegmentString(TTransactionType::ttCBFF, false), QStringLiteral("HKCCM"));
    EXPECT_EQ(TSEPADocument::GetInitialSegmentString(TTransactionType::ttDirectDebit, true), QStringLiteral("HKBSE"));
    EXPECT_EQ(TSEPADocument::GetInitialSegmentString(TTransactionType::ttDirectDebit, false), QStringLiteral("HKBME"));
}

TEST(ISODateTest, ReadsYearMonthDayWhateverTheUsersFormat)
{
    EXPECT_EQ(TSEPADocument::ISODateToDate("2013-11-30").ToDate(), QDate(2013, 11, 30));
    EXPECT_THROW(TSEPADocument::ISODateToDate("30.11.2013"), EConvertError);
    // Well formed but no calendar date, so the day is checked against its month.
    EXPECT_THROW(TSEPADocument::ISODateToDate("2013-02-30"), EConvertError);
}

TEST(NumericCountryCodeTest, GivesTheThreeDigitCodeOfListedCountriesOnly)
{
    EXPECT_EQ(TSEPA::GetNumericCountryCode("AT611904300234573201"), QStringLiteral("040"));
    EXPECT_EQ(TSEPA::GetNumericCountryCode("DE89370400440532013000"), QStringLiteral("280"));
    // Lower-case letters, a country outside the list and a country code with too little after it
    // give an empty string, not an exception.
    EXPECT_EQ(TSEPA::GetNumericCountryCode("at611904300234573201"), QString());
    EXPECT_EQ(TSEPA::GetNumericCountryCode("MC5811222000010123456789030"), QString());
    EXPECT_EQ(TSEPA::GetNumericCountryCode("AT61"), QString());
}

TEST(MatchesIBANTest, FindsAnIbanShapedRunAnywhere)
{
    EXPECT_TRUE(TTransaction::MatchesIBAN("IBAN: DE89370400440532013000"));
    EXPECT_TRUE(TTransaction::MatchesIBAN("de89370400440532013000"));
    // Blanks break the run, so an IBAN written in groups of four is not found.
    EXPECT_FALSE(TTransaction::MatchesIBAN("DE89 3704 0044 0532 0130 00"));
    EXPECT_FALSE(TTransaction::MatchesIBAN("1234567890"));
}

} // namespace
