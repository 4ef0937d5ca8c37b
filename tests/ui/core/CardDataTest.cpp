/*
 * Tests how TCardData puts an account number and bank part from a card into the current booking.
 * ApplyCardData resolves the bank part through the search in CardBanks, fills the payee fields,
 * moves the focus on and asks the helpers for the bank name. The state the dataset is in
 * beforehand decides whether the shown booking is filled or a new one begun.
 */
#include "ui/core/CardData.h"

#include "CardBanks.h"
#include "EntryFixture.h"

#include <gtest/gtest.h>

namespace {

class CountingHelpers final : public IEntryFieldHelpers
{
public:
    void LookUpBankName() override { ++Lookups; }
    int Lookups = 0;
};

class CardInputTest : public EntryTest
{
protected:
    CardInputTest() { card.SetBankCodeSearch(&banks.Search()); }

    QString Field(const char* name) { return bookings.FieldByName(QString::fromLatin1(name)).AsString(); }

    // The card gets a pointer to this search. Members are destroyed in reverse order, so the banks
    // must stay declared before the card.
    CardBanks banks{database.Db()};
    CountingHelpers helpers;
    TCardData card{entry, view, *this, helpers};
};

TEST_F(CardInputTest, AnEmptyNumberChangesNothing)
{
    card.ApplyCardData("", "37040044");
    card.ApplyCardData("532013000", "");
    EXPECT_EQ(bookings.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(helpers.Lookups, 0);
}

TEST_F(CardInputTest, TheBankPartOfACardNumberGivesItsBankCode)
{
    card.ApplyCardData("1234567", "12345");
    EXPECT_EQ(Field("EmpfaengerKtoNr"), "1234567");
    EXPECT_EQ(Field("EmpfaengerBLZ"), "37040044");
    EXPECT_EQ(Field("EmpfaengerName"), "Kunde 1234567");
    EXPECT_EQ(view.Focused, "Betrag");
    EXPECT_EQ(helpers.Lookups, 1);
}

TEST_F(CardInputTest, AnUnknownBankPartLeavesTheBankCode)
{
    card.ApplyCardData("1234567", "99999");
    EXPECT_EQ(Field("EmpfaengerKtoNr"), "1234567");
    EXPECT_EQ(Field("EmpfaengerBLZ"), "");
}

TEST_F(CardInputTest, ABankCodeIsTakenAsItIsAndAKnownPayeeByName)
{
    AddBooking(ValidTransfer("ALTER NAME"));
    AddBooking(ValidTransfer("NEUER NAME"));
    // The new, still empty booking receives the data; the two stored ones serve as the source of
    // the name.
    bookings.Append();
    card.ApplyCardData("532013000", "37040044");
    EXPECT_EQ(Field("EmpfaengerBLZ"), "37040044");
    EXPECT_EQ(Field("EmpfaengerName"), "NEUER NAME") << "the newest booking that names the payee";
}

TEST_F(CardInputTest, QuotesInTheNumberAreOnlyData)
{
    EXPECT_NO_THROW(card.ApplyCardData("12'34", "37040044"));
    EXPECT_EQ(Field("EmpfaengerName"), "Kunde 12'34");
}

TEST_F(CardInputTest, ACompletePayeeIsStoredAndANewBookingFilled)
{
    AddBooking(ValidTransfer());
    card.ApplyCardData("1234567", "37040044");
    EXPECT_EQ(bookings.State(), TDataSetState::dsInsert);
    EXPECT_EQ(bookings.RowCount(), 2);
    EXPECT_EQ(Field("EmpfaengerKtoNr"), "1234567");
}

TEST_F(CardInputTest, WhileATemplateLoadsTheShownBookingIsFilled)
{
    AddBooking(ValidTransfer());
    // Without this flag the complete booking would be kept and a second one appended, as in the
    // test above. With it the row is edited in place, and its name stays although the account
    // number changes.
    entry.SetTemplateLoading(true);
    card.ApplyCardData("1234567", "37040044");
    EXPECT_EQ(bookings.State(), TDataSetState::dsEdit);
    EXPECT_EQ(bookings.RowCount(), 1);
    EXPECT_EQ(Field("EmpfaengerKtoNr"), "1234567");
    EXPECT_EQ(Field("EmpfaengerName"), "MAX MUSTER");
}

} // namespace
