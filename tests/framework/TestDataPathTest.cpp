// A test that needs the shared test data ends when the folder is absent: skipped with one
// message naming the folder and how to point to it, or failed under CI.

#include "framework/shell/EnvironmentOverride.h"
#include "support/CaseName.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest-spi.h>

namespace {

// One environment and the outcome expected in it; the text in why also supplies the case name
// through NamedByWhy.
struct AbsentCase
{
    const char* why;
    const char* ci; // nullptr: not set
    ::testing::TestPartResult::Type outcome;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the text instead of the
// raw bytes of the struct.
void PrintTo(const AbsentCase& c, std::ostream* os)
{
    *os << c.why;
}

class AbsentTestDataTest : public ::testing::TestWithParam<AbsentCase>
{
};

TEST_P(AbsentTestDataTest, EndsTheTestWithOneMessageNamingTheFolder)
{
    const QString absent = QDir::tempPath() + QStringLiteral("/keine-testdaten");
    EnvironmentOverride environment;
    environment.Set("VELMO_TESTDATA_DIR", absent.toUtf8());
    // CI is removed explicitly, because the test run itself may be taking place under CI and would
    // pass its value on.
    if (GetParam().ci)
        environment.Set("CI", GetParam().ci);
    else
        environment.Unset("CI");

    ::testing::TestPartResultArray results;
    // Stays false only if TestDataPath does not return. The inner block ends before the checks, so
    // that their own failures reach the real reporter and not the array.
    bool went_on = false;
    {
        ::testing::ScopedFakeTestPartResultReporter intercept(&results);
        try {
            TestDataPath(QStringLiteral("xsd/pain.001.001.03.xsd"));
            went_on = true;
        } catch (const ::testing::AssertionException&) {
        }
    }
    EXPECT_FALSE(went_on);
    // Must be an ASSERT, as the next lines read result 0.
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results.GetTestPartResult(0).type(), GetParam().outcome);
    const std::string message = results.GetTestPartResult(0).message();
    EXPECT_NE(message.find(absent.toStdString()), std::string::npos) << message;
    EXPECT_NE(message.find("VELMO_TESTDATA_DIR"), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(Environments, AbsentTestDataTest,
                         ::testing::Values(AbsentCase{"skipped without CI", nullptr, ::testing::TestPartResult::kSkip},
                                           AbsentCase{"skipped when CI is false", "false", ::testing::TestPartResult::kSkip},
                                           AbsentCase{"failed under CI", "true", ::testing::TestPartResult::kFatalFailure}),
                         NamedByWhy());

TEST(TestDataPathTest, TheEnvironmentPointsToAnotherFolder)
{
    QTemporaryDir other;
    EnvironmentOverride environment;
    environment.Set("VELMO_TESTDATA_DIR", other.path().toUtf8());
    // The temporary folder is empty, so the path is built from the folder alone; the file itself
    // need not exist.
    EXPECT_EQ(TestDataPath(QStringLiteral("iban/x.csv")), other.path() + QStringLiteral("/iban/x.csv"));
}

} // namespace
