/*
 * Hands the validator whole texts with the cursor at their end and expects Acceptable or Invalid
 * for each, with no case ending as Intermediate.
 */
#include "ui/EntryWidgets.h"

#include <gtest/gtest.h>

namespace {

TEST(AmountValidator, TakesEurosWithAtMostTwoDecimals)
{
    // A dot before three digits groups thousands only after one to three digits: 1.234 passes,
    // 2150.001 fails.
    const struct
    {
        const char* text;
        bool taken;
    } cases[] = {
        {"", true},         {"2150", true},         {"2150,", true},     {"2150,0", true},      {"2150,00", true},
        {"2150.5", true},   {",50", true},          {"2150,001", false}, {"2150,001000", false}, {"2150.001", false},
        {"1,000,50", false}, {"1.000,50", true},    {"1,000.50", true},  {"1.234", true},
        {"1.000.000", true}, {"1,000,000", true},   {"1,000", false},   {"12a", false},      {"-5", false},
    };
    const TAmountValidator validator;
    for (const auto& c : cases) {
        QString text = QString::fromLatin1(c.text);
        int position = int(text.size());
        EXPECT_EQ(validator.validate(text, position), c.taken ? QValidator::Acceptable : QValidator::Invalid) << c.text;
    }
}

} // namespace
