/*
 * Checks that a crash report's file name is built from seconds since 1970, written as UTC date and
 * time, and the process number.
 */
#include "platform/crash/CrashHandler.h"
#include "support/CaseName.h"

#include <gtest/gtest.h>

namespace {

struct FileNameCase
{
    long long seconds;
    long pid;
    const char* expected;
};

class ReportFileNameTest : public ::testing::TestWithParam<FileNameCase>
{
};

TEST_P(ReportFileNameTest, NamesTheUtcTimeAndTheProcess)
{
    EXPECT_EQ(CrashHandler::ReportFileName(GetParam().seconds, GetParam().pid), GetParam().expected);
}

// The dates probe the leap year rule: 2024 has a 29 February, while 2100 has none, so 59 days
// after its start is already 1 March.
INSTANTIATE_TEST_SUITE_P(Times, ReportFileNameTest,
                         ::testing::Values(FileNameCase{0, 7, "Velmo-19700101-000000-7.txt"},
                                           FileNameCase{1709210096, 4242, "Velmo-20240229-123456-4242.txt"},
                                           FileNameCase{1767225599, 1, "Velmo-20251231-235959-1.txt"},
                                           FileNameCase{4107542400, 99999, "Velmo-21000301-000000-99999.txt"}),
                         [](const auto& info) { return CaseName(info.param.expected); });

} // namespace
