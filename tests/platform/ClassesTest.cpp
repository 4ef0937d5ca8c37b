/*
 * Checks delimited text in both directions, the class lookup by name and the ownership and
 * indexing of collections.
 */
#include "platform/rtl/Classes.h"

#include <gtest/gtest.h>

TEST(ClassesTest, DelimitedTextRoundTripsAwkwardEntries)
{
    // The list with one empty entry and the empty list must stay apart: the first becomes a pair
    // of quotes, so splitting can tell them from each other.
    const QList<QStringList> cases = {
        {"a", "b"},
        {"a;b", "c"},
        {"say \"hi\"", "x"},
        {" leading", "trailing ", "in between"},
        {"", "middle", ""},
        {""},
        {"a", ""},
        {},
    };
    for (const QStringList& entries : cases) {
        const QString text = DelimitedText(entries, u';', u'"');
        EXPECT_EQ(SplitDelimitedText(text, u';', u'"'), entries) << text.toStdString();
    }
}

TEST(ClassesTest, DelimitedTextQuotesOnlyWhereNeeded)
{
    // Blank, delimiter and quote each force quoting, and an inner quote is doubled.
    EXPECT_EQ(DelimitedText({"a", "b c", "d;e", "f\"g"}, u';', u'"'), "a;\"b c\";\"d;e\";\"f\"\"g\"");
    EXPECT_EQ(DelimitedText({""}, u';', u'"'), "\"\"");
}

TEST(ClassesTest, FindClassIgnoresCaseAndRaisesForUnknownNames)
{
    RegisterClass<TStringList>();
    EXPECT_EQ(FindClass("tstringlist").MetaObject, &TStringList::staticMetaObject);
    EXPECT_THROW(FindClass("TNoSuchClass"), EClassNotFound);
}

TEST(ClassesTest, CollectionOwnsItsItemsAndKnowsTheirIndex)
{
    const auto collection = TCollection::Of<TCollectionItem>();
    collection->Add();
    TCollectionItem* second = collection->Add();
    EXPECT_EQ(second->Index(), 1);
    EXPECT_EQ(second->Collection(), collection.get());
    // Two items have the indexes 0 and 1, so 2 is the first one out of range.
    EXPECT_THROW(collection->Items(2), EListError);
}
