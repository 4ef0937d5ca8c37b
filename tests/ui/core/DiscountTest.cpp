/*
 * Pins down the discount calculation without any window: a TDiscountInput built from entered texts
 * goes in, and purpose lines, amounts, preview texts or a refusal come out. Two tables drive the
 * line building and the check on closing; the remaining tests fix rounding, signs and number
 * formats. Texts are compared character by character, including the padding.
 */
#include "ui/core/Discount.h"

#include "support/QtPrinters.h"

#include "support/CaseName.h"

#include <gtest/gtest.h>

namespace {

struct LinesCase
{
    const char* why;
    TDiscountInput input;
    QStringList lines;
};

class DiscountLinesTest : public ::testing::TestWithParam<LinesCase>
{
};

TEST_P(DiscountLinesTest, DocumentTheDeductionIn27CharacterLines)
{
    const LinesCase& c = GetParam();
    const QStringList lines = DiscountPurposeLines(c.input);
    EXPECT_EQ(lines, c.lines) << c.why << ": " << lines.join(u'|').toStdString();
    // A separate check, since a table row with an overlong line would pass the comparison above.
    for (const QString& line : lines)
        EXPECT_LE(line.size(), 27) << c.why << ": " << line.toStdString();
    // The joined form must hold the same lines with CR LF between them and none at the end; no
    // lines give an empty text.
    EXPECT_EQ(BuildPurposeLines(c.input), c.lines.join(QStringLiteral("\r\n")));
}

TDiscountInput Input(const char* customer, const char* invoice, const char* gross, const char* percent,
                     const char* bookingAccount, int lineCount, bool small = false)
{
    // The order follows TDiscountInput's members, where the small flag comes before the line
    // count, the reverse of this function's parameters.
    return {QString::fromUtf8(customer), QString::fromUtf8(invoice), QString::fromUtf8(gross),
            QString::fromUtf8(percent), QString::fromUtf8(bookingAccount), small, lineCount};
}

// Label and amount are padded to 27 characters. In the split case the discount is 999.899.999,99:
// "99,99% SKONTO" takes 13 characters and the signed amount 15, together 28, so each gets its own
// line. With five lines the net amount gives way to the booking account, with four both are left
// out. The small discount of 2 % on 75,00 is 1,50 and leaves out customer, invoice and booking
// account although all three are entered.
INSTANTIATE_TEST_SUITE_P(
    Discount, DiscountLinesTest,
    ::testing::Values(
        LinesCase{"gross and percentage",
                  Input("", "", "1.000,00", "2", "", 6),
                  {"Brutto             1.000,00", "2,00% SKONTO         -20,00", "NETTO                980,00"}},
        LinesCase{"a negative gross amount is a total",
                  Input("", "R-17", "-50,00", "", "", 6),
                  {"Gesamt                 R-17", "Brutto               -50,00"}},
        LinesCase{"five lines: the booking account takes the net amount's place",
                  Input("K1", "R2", "100", "3", "4711", 5),
                  {"Kunden Nr.               K1", "Rechnung Nr.             R2", "Brutto               100,00",
                   "3,00% SKONTO          -3,00", "BUKTO                  4711"}},
        LinesCase{"four lines: neither net amount nor booking account",
                  Input("K1", "R2", "100", "3", "4711", 4),
                  {"Kunden Nr.               K1", "Rechnung Nr.             R2", "Brutto               100,00",
                   "3,00% SKONTO          -3,00"}},
        LinesCase{"the small discount is one line", Input("K1", "R2", "75,00", "2", "4711", 6, true), {"-2% Skonto 1,50"}},
        LinesCase{"a long percentage line splits in two",
                  Input("", "", "999999999,99", "99,99", "", 6),
                  {"Brutto       999.999.999,99", "99,99% SKONTO", "-999.899.999,99", "NETTO            100.000,00"}},
        LinesCase{"nothing entered gives no line", Input("", "", "", "", "", 6), {}}),
    NamedByWhy());

TEST(Discount, AmountsAreRoundedHalfAwayFromZeroToTheCent)
{
    EXPECT_EQ(DiscountAmount(Currency::FromCents(100000), 2.0), Currency::FromCents(2000));
    EXPECT_EQ(NetAmount(Currency::FromCents(100000), 2.0), Currency::FromCents(98000));
    // 2 % of 25 cents is exactly half a cent, which becomes a whole one; the negative amount below
    // mirrors it.
    EXPECT_EQ(DiscountAmount(Currency::FromCents(25), 2.0), Currency::FromCents(1)) << "2 % of 0,25";
    EXPECT_EQ(DiscountAmount(Currency::FromCents(-25), 2.0), Currency::FromCents(-1));
    EXPECT_EQ(ReadGross(QStringLiteral("1.000,00")), Currency::FromCents(100000)) << "thousands groups are read";
    EXPECT_EQ(ReadGross(QStringLiteral("abc")), Currency{});
    EXPECT_EQ(FormatMoney(true, Currency::FromCents(2000)), "+20,00");
    EXPECT_EQ(FormatMoney(true, Currency::FromCents(-2000)), "-20,00");
    EXPECT_EQ(FormatMoney(false, Currency::FromCents(123456789)), "1.234.567,89");
}

TEST(Discount, ThePreviewShowsEachLineWithASignedDiscount)
{
    // 2 % of -100,00 is -2,00; taking it off adds 2,00, hence the plus sign and the net amount of
    // -98,00.
    const TDiscountPreview preview = DiscountPreview(Input("K1", "", "-100,00", "2", "", 6));
    EXPECT_EQ(preview.Net, "-98,00");
    EXPECT_EQ(preview.Customer, "Kunden Nr.               K1");
    EXPECT_EQ(preview.Invoice, "");
    EXPECT_EQ(preview.Discount, "2,00% SKONTO          +2,00");
    EXPECT_EQ(preview.NetLine, "NETTO                -98,00");
}

struct CloseCase
{
    const char* why;
    const char* gross;
    const char* percent;
    // The exact message that refuses the closing; empty when OK may close.
    const char* refusal;
};

class DiscountCloseTest : public ::testing::TestWithParam<CloseCase>
{
};

TEST_P(DiscountCloseTest, OkClosesOnlyWithinTheLimits)
{
    const CloseCase& c = GetParam();
    EXPECT_EQ(DiscountCloseRefusal(Input("", "", c.gross, c.percent, "", 6)), QString::fromUtf8(c.refusal)) << c.why;
}

INSTANTIATE_TEST_SUITE_P(
    Discount, DiscountCloseTest,
    ::testing::Values(CloseCase{"within the limits", "100", "2", ""},
                      CloseCase{"more than 100 %", "100", "150", "Der Skonto-Betrag darf nicht größer als 100% sein."},
                      CloseCase{"a net amount beyond the largest", "999999999,99", "-1",
                                "Der resultierende Betrag darf nicht größer als 999.999.999,99 sein. Bitte "
                                "korrigieren Sie ihre Eingaben"},
                      CloseCase{"exactly 100 %", "100", "100", ""}),
    NamedByWhy());

TEST(Discount, APercentageAboveTheLimitReadsAsTheLimit)
{
    EXPECT_EQ(ClampedPercentText(), "100,0");
    EXPECT_EQ(PercentText(2.5), "2,5");
}

} // namespace
