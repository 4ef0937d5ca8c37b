/*
 * Checks the IBAN functions against example lists in the test data and against hand-made cases.
 * CsvRows reads a list without its header line, and the tests pass the IBAN column on to
 * IsValidIban. The expected results pin down what that check covers: the length given by the
 * country table and the mod 97 remainder, but no national format rules. The last two tests look at
 * the country lookup and the digit arithmetic separately.
 */
#include "payments/IbanBicLib.h"

#include "support/CaseName.h"
#include "support/TestEnvironment.h"

#include <QFile>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

QStringList CsvRows(const QString& relative)
{
    QFile file(TestDataPath(relative));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << relative.toStdString();
    // SkipEmptyParts drops the empty piece after a final line break, which callers would otherwise
    // get as a row without fields.
    QStringList rows = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    rows.removeFirst(); // column names
    return rows;
}

TEST(IsValidIbanTest, AcceptsEveryRegistryExampleButMoroccoWhoseLengthDiffers)
{
    const QStringList rows = CsvRows("iban/swift_registry_examples_via_php-iban.csv");
    // A shortened list would make the loop pass with fewer checks, so the row count is fixed
    // first.
    ASSERT_EQ(rows.size(), 116);
    for (const QString& row : rows) {
        const QStringList fields = row.split(u',');
        // The country table gives Morocco 24 characters; the registry's example has 28.
        const bool expected = fields[0] != QLatin1String("MA");
        EXPECT_EQ(IsValidIban(fields[2]), expected) << fields[2].toStdString();
    }
}

TEST(IsValidIbanTest, AcceptsEveryValidListEntry)
{
    for (const QString& row : CsvRows("iban/schwifty_valid_ibans.csv")) {
        const QString iban = row.section(u',', 0, 0);
        EXPECT_TRUE(IsValidIban(iban)) << iban.toStdString();
    }
}

// Check digits 00 and 01 can slip through because they leave the same mod 97 remainder as 97 and
// 98.
TEST(IsValidIbanTest, RefusesInvalidEntriesExceptThoseOnlyANationalFormatCheckCatches)
{
    // Only length and mod 97 are tested: these GB entries pass both.
    const QStringList passLengthAndMod97 = {"GB2L ABBY 0901 2857 2017 07", "GB12 BARC 2020 1530 093A 59",
                                            "GB01 BARC 2071 4583 6083 87", "GB00 HLFX 1101 6111 4553 65"};
    for (const QString& row : CsvRows("iban/schwifty_invalid_ibans.csv")) {
        const QString iban = row.section(u',', 0, 0);
        // Works in both directions: an exempted entry must be accepted and any other refused. The
        // comparison is by exact text, so exempted entries keep the blanks they have in the list.
        EXPECT_EQ(IsValidIban(iban), passLengthAndMod97.contains(iban)) << iban.toStdString();
    }
}

TEST(IsValidIbanTest, AcceptsGermanExamplesWrittenWithBlanks)
{
    QFile file(TestDataPath("iban/php-iban-example-ibans/de-ibans"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // With no lines the loop below would pass without testing anything.
    ASSERT_FALSE(lines.isEmpty());
    for (const QString& iban : lines)
        EXPECT_TRUE(IsValidIban(iban.trimmed())) << iban.toStdString();
}

struct IbanCase
{
    const char* text;
    bool valid;
    const char* why;
};

class IbanCaseTest : public ::testing::TestWithParam<IbanCase> {};

TEST_P(IbanCaseTest, DecidesByLengthAndMod97)
{
    EXPECT_EQ(IsValidIban(QString::fromUtf8(GetParam().text)), GetParam().valid) << GetParam().why;
}

// The German number has 22 characters once its blanks are gone. Five dashes make it 27, and
// dropping the last digit makes it 21, so both fail on length. MU and US differ: a code missing
// from the table is judged by mod 97 alone, while a listed country without an IBAN length is
// refused.
INSTANTIATE_TEST_SUITE_P(OwnCases, IbanCaseTest, ::testing::Values(
    IbanCase{"DE89 3704 0044 0532 0130 00", true, "blanks are removed"},
    IbanCase{"DE89 3704 0044 0532 0130 01", false, "last digit changed"},
    IbanCase{"DE89370400440532013000", true, "plain"},
    IbanCase{"de89370400440532013000", true, "lower case is upper-cased"},
    IbanCase{"DE8937040044053201300", false, "21 characters for Germany"},
    IbanCase{"DE89-3704-0044-0532-0130-00", false, "dashes count for the length"},
    IbanCase{"DE89", false, "4 characters"},
    IbanCase{"MU17 BOMM 0101 1010 3030 0200 000M UR", true, "code outside the table: mod 97 alone"},
    IbanCase{"MU17 BOMM 0101 1010 3030 0200 000M US", false, "code outside the table, wrong check"},
    IbanCase{"US64SVBKUS6S3300958879", false, "the table has no IBAN length for US"},
    IbanCase{"NO9386011117947", true, "shortest in the table"},
    IbanCase{"AD1200012030200359100100AD120001203", false, "35 characters"},
    IbanCase{"", false, "empty"}), NamedByWhy());

TEST(FindIbanCountryTest, FindsTheRowIgnoringCaseAndLeavesItEmptyOtherwise)
{
    TIbanBicData row;
    FindIbanCountry("at", row);
    EXPECT_EQ(row.Country, QStringLiteral("Österreich"));
    EXPECT_EQ(row.ISOCode, QStringLiteral("AT"));
    EXPECT_EQ(row.IBANCode, QStringLiteral("AT"));
    EXPECT_EQ(row.IBANLength, 20);
    EXPECT_EQ(row.CurrencyName, QStringLiteral("Euro"));
    // The row still holds Austria's data here, so an empty ISOCode proves that a failed lookup
    // clears it.
    FindIbanCountry("ZZ", row);
    EXPECT_TRUE(row.ISOCode.isEmpty());
}

TEST(IbanDigitsTest, ConvertsLettersAndComputesMod97OfAnyLength)
{
    // Letters count from A = 10 in either case, so d, e and Z give 13, 14 and 35. The dash and the
    // ß are dropped.
    EXPECT_EQ(IbanLettersToDigits("de-8ß9Z"), QStringLiteral("13148935"));
    // This is DE89370400440532013000 rearranged: account part, then DE as 1314, then the check
    // digits 89. A valid IBAN leaves 1.
    EXPECT_EQ(IbanMod97("3704004405320130001314" "89"), 1);
    // Fifty digits exceed any built-in integer type, so the remainder has to be built up piece by
    // piece.
    EXPECT_EQ(IbanMod97("12345678901234567890123456789012345678901234567890"), 16);
    EXPECT_EQ(IbanMod97(""), 0);
    // A non-digit yields 0 instead of being skipped, which would give 1, the remainder of a valid
    // IBAN.
    EXPECT_EQ(IbanMod97("x1"), 0);
}

} // namespace
