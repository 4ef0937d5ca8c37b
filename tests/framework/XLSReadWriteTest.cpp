#include "framework/Qev.XLSReadWrite.h"

#include <gtest/gtest.h>

TEST(XLSColumnNameTest, GivesTheSpreadsheetLettersOfAColumn)
{
    const struct
    {
        int column;
        const char* letters;
    } cases[] = {{1, "A"}, {26, "Z"}, {27, "AA"}, {52, "AZ"}, {53, "BA"}, {702, "ZZ"}, {703, "AAA"}, {0, ""}, {-5, ""}};
    for (const auto& c : cases)
        EXPECT_EQ(XLSColumnName(c.column), QString::fromLatin1(c.letters)) << c.column;
}
