/*
 * Drives a TErrorList through adding, posting and removing entries and compares what is left as
 * short strings. Lines turns each entry into number, text and booking ID, so "2:c=6" is entry 2
 * with text c of booking 6, and -1 stands for an entry that has no booking yet. Entries are added
 * first and get their ID from the next SetIDAfterPost.
 */
#include "storage/ErrorList.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

/// Text and booking ID of every line, in list order.
QStringList Lines(const TErrorList& list)
{
    QStringList lines;
    for (const TErrorList::TLine& line : list.Lines())
        lines << QStringLiteral("%1:%2=%3").arg(line.Number).arg(line.Text).arg(line.BookingID);
    return lines;
}

TEST(ErrorListTest, EntriesGetTheIdOfTheBookingPostedAfterThem)
{
    TErrorList list;
    list.AddError("a", "DE1", "BIC1", "Erster");
    list.AddError("b", "DE1", "BIC1", "Erster");
    list.SetIDAfterPost(5);
    list.AddError("c", "DE2", "BIC2", "Zweiter");
    list.SetIDAfterPost(6);
    list.AddError("d", "DE3", "BIC3", "Dritter");
    EXPECT_EQ(Lines(list), QStringList({"0:a=5", "1:b=5", "2:c=6", "3:d=-1"}));
    const TErrorList::TLine line = list.Lines()[2];
    EXPECT_EQ(QStringList({line.Account, line.Bank, line.Recipient}), QStringList({"DE2", "BIC2", "Zweiter"}));
}

TEST(ErrorListTest, RemovingABookingRemovesAllItsEntriesAndNumbersAreNeverReusedWhileFilled)
{
    TErrorList list;
    int changes = 0;
    list.OnChanged = [&] { ++changes; };
    list.AddError("a", "", "", "");
    list.AddError("b", "", "", "");
    list.SetIDAfterPost(5);
    list.AddError("c", "", "", "");
    list.SetIDAfterPost(6);
    list.RemoveImportError(5);
    EXPECT_EQ(Lines(list), QStringList({"2:c=6"}));
    list.AddError("d", "", "", "");
    EXPECT_EQ(Lines(list), QStringList({"2:c=6", "3:d=-1"})) << "the count is 1, yet 1 is no new number";
    list.SetIDAfterPost(7);
    list.RemoveImportError(6);
    list.RemoveImportError(7);
    EXPECT_TRUE(list.IsEmpty());
    list.AddError("e", "", "", "");
    EXPECT_EQ(Lines(list), QStringList({"0:e=-1"})) << "a new import after all corrections counts from 0";
    // Five AddError, three SetIDAfterPost and three RemoveImportError calls make 11, so each of
    // these calls raises OnChanged once, however many entries it touches.
    EXPECT_EQ(changes, 11) << "every change refreshes a shown list";
}

TEST(ErrorListTest, RemovingFromANumberTakesBackWhatOneSourceAdded)
{
    TErrorList list;
    list.AddError("alt", "", "", "");
    // The number is taken before the source adds anything. Here it is 1, so RemoveErrorsFrom(1)
    // drops entries 1 and 2 and keeps 0.
    const int first = list.NextNumber();
    list.AddError("neu 1", "", "", "");
    list.AddError("neu 2", "", "", "");
    list.RemoveErrorsFrom(first);
    EXPECT_EQ(Lines(list), QStringList({"0:alt=-1"}));
    list.DeleteAllImportErrors();
    EXPECT_EQ(list.Count(), 0);
}

}
