/*
 * Checks IBAN validation against lists of real and broken numbers read from CSV files, then
 * against hand-picked borderline strings. The remaining tests cover the two parts validation rests
 * on: the mod-97 check digits and the registered length per country.
 */
#include "platform/banking/IbanCheck.h"

#include "support/QtPrinters.h"
#include "support/TestDataCsv.h"

#include <gtest/gtest.h>

namespace {

TEST(IbanCheckTest, AcceptsTheRegistryExamplesExceptTwoOldNationalFormats)
{
    // php-iban still lists the national formats Burundi and Nicaragua used before they
    // joined the SWIFT registry, which gives them 27 and 28 characters.
    const QStringList outdatedFormats = {"BI", "NI"};
    const auto rows = TestDataCsvRows(QStringLiteral("iban/swift_registry_examples_via_php-iban.csv"));
    // The exact row count stops the test when the data is missing or cut short; otherwise an empty
    // list would pass without one check.
    ASSERT_EQ(rows.size(), 116u);
    for (const QStringList& row : rows) {
        EXPECT_EQ(IbanCheck::isValid(row[2]), !outdatedFormats.contains(row[0]))
            << row[2].toStdString();
    }
}

TEST(IbanCheckTest, AcceptsEveryValidListEntryWrittenWithBlanks)
{
    const auto rows = TestDataCsvRows(QStringLiteral("iban/schwifty_valid_ibans.csv"));
    ASSERT_EQ(rows.size(), 80u);
    for (const QStringList& row : rows)
        EXPECT_TRUE(IbanCheck::isValid(row[0])) << row[0].toStdString();
}

TEST(IbanCheckTest, RefusesEveryInvalidListEntryButTheOneOnlyABritishAccountCheckSees)
{
    // Known gap: a formal check does not know the British account structure.
    const QString britishAccountStructure = QStringLiteral("GB12 BARC 2020 1530 093A 59");
    const auto rows = TestDataCsvRows(QStringLiteral("iban/schwifty_invalid_ibans.csv"));
    ASSERT_EQ(rows.size(), 12u);
    for (const QStringList& row : rows) {
        // The right-hand side is true for the British entry alone, so that row must be accepted
        // and the other eleven refused.
        EXPECT_EQ(IbanCheck::isValid(row[0]), row[0] == britishAccountStructure)
            << row[0].toStdString() << " (" << row[1].toStdString() << ")";
    }
}

TEST(IbanCheckTest, JudgesTheFormBeforeTheRemainder)
{
    const struct
    {
        const char* iban;
        bool valid;
        const char* why;
    } cases[] = {
        {"DE89370400440532013000", true, "the German example"},
        {"de89 3704 0044 0532 0130 00", true, "lower case and blanks"},
        {"", false, "empty"},
        {"DE8", false, "too short for a check"},
        {"DE8937040044053201300", false, "one digit short of the German length"},
        {"DE00370400440532013000", false, "check digits 00"},
        {"DE01370400440532013000", false, "check digits 01"},
        {"DE99370400440532013000", false, "check digits 99"},
        {"D189370400440532013000", false, "a digit in the country code"},
        {"DE89-370400440532013000", false, "a hyphen"},
        {"DE89370400440532013\u00c400", false, "a letter outside A-Z"},
        {"ZZ8212345678", true, "a country the registry does not list: remainder only"},
        {"ZZ8312345678", false, "an unlisted country with a wrong remainder"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IbanCheck::isValid(QString::fromUtf8(c.iban)), c.valid) << c.why;
}

TEST(IbanCheckTest, ComputesTheCheckDigits)
{
    EXPECT_EQ(IbanCheck::checkDigits("DE", "370400440532013000"), QStringLiteral("89"));
    // Letters in the account part count as two digits each, A as 10 up to Z as 35.
    EXPECT_EQ(IbanCheck::checkDigits("GB", "WEST12345698765432"), QStringLiteral("82"));
    EXPECT_EQ(IbanCheck::checkDigits("de", "100000000000000001"), IbanCheck::checkDigits("DE", "100000000000000001"));
}

TEST(IbanCheckTest, KnowsTheRegisteredLengths)
{
    EXPECT_EQ(IbanCheck::registeredLength("DE"), 22);
    EXPECT_EQ(IbanCheck::registeredLength("no"), 15);
    EXPECT_EQ(IbanCheck::registeredLength("RU"), 33);
    // Zero means that the country has no registered length.
    EXPECT_EQ(IbanCheck::registeredLength("US"), 0);
}

} // namespace
