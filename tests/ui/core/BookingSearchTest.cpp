/*
 * Tests how TBookingSearch finds and replaces text in the open bookings. A test adds bookings,
 * puts the dataset on the record where the walk should begin, calls the search and then reads the
 * record number, the view's selection or the stored fields. The fixture hands itself to the search
 * and overrides DoPost, so a chosen post can fail with a conflict. Dialogs are scripted, and the
 * expected ones must be queued before the call that shows them.
 */
#include "ui/core/BookingSearch.h"

#include "EntryFixture.h"

#include "framework/Qev.StrUtils.h"
#include "framework/Qev.UI.Dialogs.h"
#include "support/ScriptedDialogPresenter.h"

#include <gtest/gtest.h>

namespace {

class BookingSearchTest : public EntryTest
{
protected:
    BookingSearchTest()
    {
        // Keeps the whole sequence of grid states: {false, true} means switched off once and back
        // on once, an empty list that the grid was left alone.
        search.OnGridActive = [this](bool active) { GridStates << active; };
        entry.AttachScrollHandler();
    }
    void AddOpen(const QString& name, const QVariantMap& purposes)
    {
        QVariantMap values = ValidTransfer(name);
        // QMap::insert with a map replaces the values of keys already present, so the given
        // purposes win over those of ValidTransfer and its other fields stay valid.
        values.insert(purposes);
        AddBooking(values);
    }
    // Records count from 1. The dataset stays on the record read, so a check of RecNo has to come
    // before a call of this.
    QString Field(int recNo, const QString& name)
    {
        bookings.SetRecNo(recNo);
        return bookings.FieldByName(name).AsString();
    }
    static TSearchRequest Find(const QString& text, bool wholeWord = false) { return {text, wholeWord, {}}; }
    /// As the data module does on a conflict: the row is given up, and the error raised.
    void DoPost() override
    {
        // The count goes up before the comparison, so ConflictAtPost = 3 lets two posts through
        // and fails the third. The default 0 never equals a count that starts at 1, so no post
        // fails.
        if (++Posts == ConflictAtPost) {
            bookings.Cancel();
            throw EMultiUserDatabaseException(QStringLiteral("locked"), 0, QString());
        }
        bookings.Post();
    }

    TBookingSearch search{view, *this, entry, sync};
    QList<bool> GridStates;
    int Posts = 0;
    int ConflictAtPost = 0;
};

TEST_F(BookingSearchTest, PatternsAreRegularExpressionsOrElsePlainText)
{
    // "MIETEN" fails the whole-word case because a letter follows "MIETE". "(März" has an unclosed
    // group and is no regular expression, so it is looked for literally; all matching ignores
    // case, umlauts included.
    const struct
    {
        TSearchRequest request;
        const char* text;
        bool found;
        const char* why;
    } cases[] = {
        {Find("a.b"), "AXB", true, "a regular expression"},
        {Find("Miete", true), "MIETEN MAI", false, "whole words only"},
        {Find("Miete", true), "MIETE MAI", true, "a whole word"},
        {Find("(März"), "RECHNUNG (MÄRZ 2026)", true, "no valid pattern: searched as it stands"},
        {Find("["), "A [ B", true, "no valid pattern raises nothing"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchesRegEx(TBookingSearch::BuildSearchPattern(c.request), QString::fromUtf8(c.text)), c.found) << c.why;
}

TEST_F(BookingSearchTest, FindsEachHitThenTheNextBookingAndWrapsPastTheLast)
{
    AddOpen("ANTON", {{"Vwz1", "MIETE JUNI"}});
    AddOpen("BERTA", {{"Vwz1", "NICHTS"}});
    AddOpen("MIETER CARL", {{"Vwz2", "MIETE MAI"}});
    bookings.SetRecNo(3);
    // Position 1 is the name, 5 is Vwz1 and 6 is Vwz2. Record 3 gives two hits, its name and then
    // Vwz2; the walk wraps to Vwz1 of record 1, passes record 2 and is back at the name of record
    // 3.
    const QList<std::pair<int, int>> expected{{3, 1}, {3, 6}, {1, 5}, {3, 1}};
    for (const auto& [recNo, position] : expected) {
        ASSERT_TRUE(search.FindNext(Find("miete")));
        EXPECT_EQ(bookings.RecNo(), recNo);
        EXPECT_EQ(view.Selected.Position, position);
        EXPECT_EQ(search.FindPosition(), position);
        EXPECT_TRUE(entry.ScrollHandlerAttached());
    }
    // The last hit lies in "MIETER CARL": the selection covers the 5 characters that matched, not
    // the whole word.
    EXPECT_EQ(view.Selected.Start, 0);
    EXPECT_EQ(view.Selected.Length, 5);
}

TEST_F(BookingSearchTest, NothingFoundIsSilentAndReturnsToTheStart)
{
    AddOpen("ANTON", {});
    AddOpen("BERTA", {});
    // Starting on the second record shows the return: a walk left standing on the first would fail
    // the check.
    bookings.SetRecNo(2);
    ScriptedDialogPresenter presenter;
    EXPECT_FALSE(search.FindNext(Find("ZEPPELIN")));
    EXPECT_EQ(bookings.RecNo(), 2);
    EXPECT_TRUE(entry.ScrollHandlerAttached());
    EXPECT_TRUE(presenter.Requests().empty());
}

TEST_F(BookingSearchTest, AHitOnlyInAHiddenPurposeLineIsPassedOver)
{
    AddOpen("ANTON", {{"Vwz5", "MIETE"}});
    AddOpen("BERTA", {{"Vwz2", "MIETE"}});
    // Three visible lines hide Vwz5, so the hit in record 1, where the search starts, must not
    // count and Vwz2 of record 2 is the first one.
    view.VisiblePurposeLines = 3;
    bookings.SetRecNo(1);
    ASSERT_TRUE(search.FindNext(Find("miete")));
    EXPECT_EQ(bookings.RecNo(), 2);
    EXPECT_EQ(view.Selected.Position, 6);
}

TEST_F(BookingSearchTest, ReplaceInFieldChangesTheFirstHitInUpperCaseAndKeepsSharpS)
{
    // QString::toUpper turns ß into SS, which would give HAUPTSTRASSE again; the expected text
    // keeps the ß while the other letters become capitals.
    const struct
    {
        const char* before;
        const char* search;
        const char* replace;
        const char* after;
    } cases[] = {
        {"MIETE MAI", "Miete", "Pacht", "PACHT MAI"},
        {"MIETE MIETE", "Miete", "Pacht", "PACHT MIETE"},
        {"HAUPTSTRASSE 5", "strasse", "Straße", "HAUPTSTRAßE 5"},
    };
    for (const auto& c : cases) {
        AddOpen("ANTON", {{"Vwz1", QString::fromUtf8(c.before)}});
        EXPECT_EQ(search.ReplaceInField("Vwz1", QString::fromUtf8(c.search), QString::fromUtf8(c.replace)),
                  TBookingSearch::TFieldOutcome::Replaced);
        bookings.Post();
        EXPECT_EQ(bookings.FieldByName("Vwz1").AsString(), QString::fromUtf8(c.after));
    }
}

TEST_F(BookingSearchTest, AReplacementThatWouldNotFitIsNotMadeAndReported)
{
    // The text has 23 characters. Taking out "MAI" and putting in 32 gives 23 - 3 + 32 = 52, above
    // the limit of 27.
    AddOpen("ANTON", {{"Vwz1", "MIETE MAI BIS JULI 2026"}});
    ScriptedDialogPresenter presenter;
    presenter.Expect(TDialogKind::MessageDialog, "Möchten Sie wirklich", mrYes);
    presenter.Expect(TDialogKind::MessageDialog,
                     "0 Felder wurden geändert.\r\n\r\n1 Feld wurde nicht geändert, weil der Text danach länger als 27 "
                     "Zeichen wäre.", mrOk);
    search.ReplaceAll({"MAI", false, "MAI UND JUNI UND JULI UND AUGUST"});
    EXPECT_EQ(Field(1, "Vwz1"), "MIETE MAI BIS JULI 2026");
}

TEST_F(BookingSearchTest, ReplaceAllAsksAndChangesEveryOpenBookingOnYes)
{
    AddOpen("ANTON MIETE", {{"Vwz1", "MIETE MAI"}});
    AddOpen("BERTA", {{"Vwz3", "KEINE MIETE"}});
    {
        // The inner scope ends this presenter before the next one is created. Answering no must
        // leave both the fields and the grid state untouched.
        ScriptedDialogPresenter presenter;
        presenter.Expect(TDialogKind::MessageDialog,
                         "Möchten Sie wirklich in Name und Verwendungszwecken jeder offenen Buchung das erste Vorkommen "
                         "von „miete“ durch „Pacht“ ersetzen?", mrNo);
        search.ReplaceAll({"miete", false, "Pacht"});
        EXPECT_EQ(Field(1, "Vwz1"), "MIETE MAI");
        EXPECT_TRUE(GridStates.isEmpty());
    }
    ScriptedDialogPresenter presenter;
    presenter.Expect(TDialogKind::MessageDialog, "Möchten Sie wirklich", mrYes);
    // The three are the name and Vwz1 of the first booking and Vwz3 of the second.
    presenter.Expect(TDialogKind::MessageDialog, "3 Felder wurden geändert.", mrOk);
    search.ReplaceAll({"miete", false, "Pacht"});
    EXPECT_EQ(Field(1, "EmpfaengerName"), "ANTON PACHT");
    EXPECT_EQ(Field(1, "Vwz1"), "PACHT MAI");
    EXPECT_EQ(Field(2, "Vwz3"), "KEINE PACHT");
    EXPECT_EQ(GridStates, QList<bool>({false, true}));
    EXPECT_TRUE(sync.Enabled());
    EXPECT_TRUE(entry.ScrollHandlerAttached());
}

TEST_F(BookingSearchTest, AConflictWhileStoringEndsReplaceAllAndGivesTheListBack)
{
    for (const char* name : {"ANTON", "BERTA", "CARL", "DORA"})
        AddOpen(name, {{"Vwz1", "MIETE MAI"}});
    // Two bookings are stored, the third is cancelled and keeps its text, and the fourth is not
    // reached. The report therefore counts 2, and grid, sync and scroll handler must be restored
    // in spite of the exception.
    ConflictAtPost = 3;
    ScriptedDialogPresenter presenter;
    presenter.Expect(TDialogKind::MessageDialog, "Möchten Sie wirklich", mrYes);
    presenter.Expect(TDialogKind::MessageDialog, "2 Felder wurden geändert.", mrOk);
    search.ReplaceAll({"miete", false, "Pacht"});
    EXPECT_EQ(Posts, 3) << "the walk ends at the conflict";
    EXPECT_EQ(Field(1, "Vwz1"), "PACHT MAI");
    EXPECT_EQ(Field(2, "Vwz1"), "PACHT MAI");
    EXPECT_EQ(Field(3, "Vwz1"), "MIETE MAI");
    EXPECT_EQ(Field(4, "Vwz1"), "MIETE MAI");
    EXPECT_EQ(GridStates, QList<bool>({false, true}));
    EXPECT_TRUE(sync.Enabled());
    EXPECT_TRUE(entry.ScrollHandlerAttached());
}

TEST_F(BookingSearchTest, ASingleReplacementThatWouldNotFitIsNotMadeAndReported)
{
    AddOpen("ANTON", {{"Vwz1", "MIETE MAI BIS JULI 2026"}});
    // Selects "MAI" in Vwz1: position 5, start 6 after "MIETE ", length 3. Replace works on this
    // selection.
    view.Selected = {5, 6, 3};
    ScriptedDialogPresenter presenter;
    presenter.Expect(TDialogKind::MessageDialog,
                     "1 Feld wurde nicht geändert, weil der Text danach länger als 27 Zeichen wäre.", mrOk);
    search.Replace({"MAI", false, "MAI UND JUNI UND JULI UND AUGUST"});
    // A refused replacement must not leave the booking in edit state.
    EXPECT_EQ(bookings.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Field(1, "Vwz1"), "MIETE MAI BIS JULI 2026");
}

} // namespace
