#include "platform/banking/AccountCheckDigits.h"

#include "support/QtPrinters.h"
#include "support/TestDataCsv.h"

#include <gtest/gtest.h>

namespace {

AccountCheckResult expectedResult(const QString& verdict)
{
    if (verdict == QLatin1String("unimplemented"))
        return AccountCheckResult::MethodUnknown;
    return verdict == QLatin1String("valid") ? AccountCheckResult::Passed
                                             : AccountCheckResult::Failed;
}

TEST(AccountCheckDigitsTest, AgreesWithEveryMethodVector)
{
    // method, blz (only where the method reads it), account, expected
    const auto rows = TestDataCsvRows(QStringLiteral("blz/blz_method_testvectors_bav_x_ktoblzcheck.csv"));
    ASSERT_EQ(rows.size(), 3936u);
    for (const QStringList& row : rows) {
        EXPECT_EQ(AccountCheckDigits::check(row[1], row[2], row[0]), expectedResult(row[3]))
            << "method " << row[0].toStdString() << " blz " << row[1].toStdString()
            << " account " << row[2].toStdString();
    }
}

TEST(AccountCheckDigitsTest, AgreesWithTheBundesbankTestNumbersTheLibraryImplements)
{
    // method, variant, list, account, spec_expectation, ktoblzcheck_1_53, agrees. Rows
    // marked "NO" need a real bank code or describe variants the library lacks. An
    // account wrong "in this variant only" may pass another variant, so the verdict over
    // all variants is the agreeing column; E4's are unimplemented, hence not disproved.
    const auto rows = TestDataCsvRows(QStringLiteral("blz/bundesbank_spec_testnumbers_via_gen-ibans.csv"));
    int checked = 0;
    for (const QStringList& row : rows) {
        if (row[6] != QLatin1String("yes"))
            continue;
        ++checked;
        EXPECT_EQ(AccountCheckDigits::check(QString(), row[3], row[0]), expectedResult(row[5]))
            << "method " << row[0].toStdString() << " " << row[1].toStdString() << " account "
            << row[3].toStdString();
    }
    EXPECT_EQ(checked, 649);
}

TEST(AccountCheckDigitsTest, AnUnimplementedMethodDoesNotDisproveTheAccount)
{
    const auto result = AccountCheckDigits::check("10000000", "1234567890", "E4");
    EXPECT_EQ(result, AccountCheckResult::MethodUnknown);
    EXPECT_TRUE(AccountCheckDigits::notDisproved(result));
    EXPECT_FALSE(AccountCheckDigits::notDisproved(AccountCheckResult::Failed));
}

} // namespace
