/*
 * Checks which open bookings a selection picks for the current account, and the count, sum,
 * warnings and captions derived from them. Tests add bookings, set the options and modes, and then
 * call ApplySelection, which makes the settings take effect for the count and sum. FinishSelection
 * and FinishSelectionWith produce the final set, whose data set is read by SelectedIds. Expected
 * dates are worked out from Today, which these tests take to be 15.01.2026.
 */
#include "ui/core/OpenBookingsSelection.h"

#include "AutomationFixture.h"
#include "storage/Velmo.Export.h"
#include "support/CaseName.h"

namespace {

class OpenBookingsSelectionTest : public AutomationTest
{
protected:
    // Returns the IDs in the order of the data set, so callers can check sorting as well as
    // content. It opens a closed data set first, as needed after FinishSelection, and leaves the
    // cursor behind the last row.
    QList<int> SelectedIds(TOpenBookingsSelection& selection)
    {
        QList<int> ids;
        DataSet& data = selection.Data();
        if (!data.Active())
            data.Open();
        for (data.First(); !data.Eof(); data.Next())
            ids << data.FieldByName(QStringLiteral("ID")).AsInteger();
        return ids;
    }
};

TEST_F(OpenBookingsSelectionTest, NothingOpenGivesNoOkZeroCountAndZeroSum)
{
    // The single booking is a debit while a new selection looks for transfers, so the result is
    // empty although an open booking exists.
    AddBooking({{"Lastschrift", 1}, {"Zahlungsschluessel", "05000"}});
    TOpenBookingsSelection selection(Db());
    selection.ApplySelection();
    EXPECT_FALSE(selection.CanAccept());
    EXPECT_EQ(selection.CountText(), "Anzahl der Buchungen: 0");
    EXPECT_EQ(selection.SumText(), "Summe: 0,00 €");
}

TEST_F(OpenBookingsSelectionTest, CountsAndSumsTheChosenKindOfTheCurrentAccountOnly)
{
    AddBooking({{"Betrag", 1234.5}});
    AddBooking({{"Betrag", 0.06}});
    AddBooking({{"Betrag", 99.0}, {"Lastschrift", 1}, {"Zahlungsschluessel", "05000"}});
    // This booking is already closed and the next one belongs to another account; neither may
    // enter a sum. Transfers give 1234.50 + 0.06 = 1234.56, debits just the 99.00.
    AddBooking({{"Betrag", 7.0}, {"Offen", 0}});
    AddBooking({{"Betrag", 50.0}, {"KontoID", "Konto 1"}});
    TOpenBookingsSelection selection(Db());
    selection.ApplySelection();
    EXPECT_EQ(selection.Count(), 2);
    EXPECT_EQ(selection.SumText(), "Summe: 1.234,56 €");
    // The same object is switched to debits; the new kind is applied by the next ApplySelection.
    selection.SetDebit(true);
    selection.ApplySelection();
    EXPECT_EQ(selection.Count(), 1);
    EXPECT_EQ(selection.SumText(), "Summe: 99,00 €");
}

struct DateCase
{
    TOpenBookingsDateChoice choice;
    // Matters for UntilDate; the other choices leave it as a null date.
    QDate limit;
    QList<int> dayOffsets;  // of the bookings selected, from today
    const char* why;
};

class DateLimitTest : public OpenBookingsSelectionTest, public ::testing::WithParamInterface<DateCase> {};

TEST_P(DateLimitTest, IncludesTheLimitDayAndNothingAfter)
{
    const DateCase& c = GetParam();
    // Maps each booking's ID to its day offset, so the result can be compared in days instead of
    // in generated IDs.
    QMap<int, int> offsetOf;
    // Counted from 15.01.2026, offset 350 is 31.12.2026 and 351 is 01.01.2027, which puts one
    // booking on each side of the date limit.
    for (int offset : {-3, 0, 1, 350, 351})
        offsetOf.insert(AddBooking({{"Datum", Day(Today().addDays(offset))}, {"EmpfaengerName", QString::number(offset + 10)}}), offset);
    // a booking late in the evening of today counts as today
    offsetOf.insert(AddBooking({{"Datum", Today().toString("yyyy-MM-dd") + " 23:59:59"}}), 0);
    TOpenBookingsSelection selection(Db());
    selection.SetDateChoice(c.choice, c.limit);
    selection.ApplySelection();
    QList<int> offsets;
    for (int id : SelectedIds(selection))
        offsets << offsetOf.value(id);
    // The order of the selection isn't under test here, so the offsets are sorted. The two
    // bookings of today remain as two zeros.
    std::sort(offsets.begin(), offsets.end());
    EXPECT_EQ(offsets, c.dayOffsets);
}

// The 0 appears twice in each row: once for today's plain date and once for 23:59:59. A limit
// compared as midnight would lose the second one.
const DateCase kDateCases[] = {
    {TOpenBookingsDateChoice::AllOpen, {}, {-3, 0, 0, 1, 350, 351}, "all open bookings"},
    {TOpenBookingsDateChoice::UntilToday, {}, {-3, 0, 0}, "bis heute includes today, not tomorrow"},
    {TOpenBookingsDateChoice::UntilDate, QDate(2026, 12, 31), {-3, 0, 0, 1, 350}, "bis 31.12. includes 31.12."},
};

INSTANTIATE_TEST_SUITE_P(Choices, DateLimitTest, ::testing::ValuesIn(kDateCases), NamedByWhy());

TEST_F(OpenBookingsSelectionTest, TheUserCanChangeTheDateChoiceBackAndForth)
{
    AddBooking({{"Datum", Day(Today())}, {"Betrag", 1.0}});
    AddBooking({{"Datum", Day(Today().addDays(5))}, {"Betrag", 2.0}});
    TOpenBookingsSelection selection(Db());
    // One selection object goes through the steps in turn, so a filter left over from an earlier
    // choice would show up in the next count.
    const struct
    {
        TOpenBookingsDateChoice choice;
        int count;
        const char* sum;
    } steps[] = {{TOpenBookingsDateChoice::UntilToday, 1, "Summe: 1,00 €"},
                 {TOpenBookingsDateChoice::AllOpen, 2, "Summe: 3,00 €"},
                 {TOpenBookingsDateChoice::UntilDate, 2, "Summe: 3,00 €"},
                 {TOpenBookingsDateChoice::AllOpen, 2, "Summe: 3,00 €"}};
    for (const auto& step : steps) {
        // The limit is passed with each choice but counts for UntilDate. It falls on the day of
        // the second booking, which is therefore included: 1.00 + 2.00 = 3.00.
        selection.SetDateChoice(step.choice, Today().addDays(5));
        selection.ApplySelection();
        EXPECT_EQ(selection.Count(), step.count) << int(step.choice);
        EXPECT_EQ(selection.SumText(), step.sum) << int(step.choice);
    }
}

struct PurposeCase
{
    bool sepa;
    bool printForms;
    int anzVwz;
    // Number of the purpose column that gets text, so 4 fills Vwz4.
    int usedLine;
    const char* expectedStart;  // "" = no warning
    const char* why;
};

class PurposeLineTest : public OpenBookingsSelectionTest, public ::testing::WithParamInterface<PurposeCase> {};

TEST_P(PurposeLineTest, WarnsOnceWithTheTextOfTheMode)
{
    const PurposeCase& c = GetParam();
    Options().AnzVwz = c.anzVwz;
    // The first booking leaves the tested line unset and the next two fill it, so the check has to
    // look beyond the first row and still give one warning.
    AddBooking({});
    AddBooking({{QStringLiteral("Vwz%1").arg(c.usedLine), "Zeile"}});
    AddBooking({{QStringLiteral("Vwz%1").arg(c.usedLine), "noch eine"}});
    TOpenBookingsSelection selection(Db());
    selection.SetSEPAMode(c.sepa);
    selection.SetPrintFormsMode(c.printForms);
    selection.ApplySelection();
    const QString warning = selection.PurposeLineWarning();
    if (*c.expectedStart == '\0')
        EXPECT_TRUE(warning.isEmpty()) << warning.toStdString();
    else
        EXPECT_TRUE(warning.startsWith(QString::fromUtf8(c.expectedStart))) << warning.toStdString();
    // Finding the warning must not leave the cursor on a later row, since callers go on using the
    // same data set.
    EXPECT_EQ(selection.Data().RecNo(), 1) << "the selection is back on its first row";
}

// The limit depends on the mode. With AnzVwz 14, SEPA still stops at five lines and print forms at
// two, each with its own text. With AnzVwz 3, a used Vwz4 is within the SEPA five but above the
// option, so the general text appears.
const PurposeCase kPurposeCases[] = {
    {false, false, 14, 14, "", "DTAUS with AnzVwz 14 checks nothing"},
    {false, false, 3, 4, "Einige Buchungen verwenden mehr", "DTAUS with AnzVwz 3 and Vwz4 used"},
    {false, false, 3, 3, "", "DTAUS within the limit"},
    {true, false, 14, 6, "Für SEPA-Buchungen können maximal fünf", "SEPA beyond five lines"},
    {true, false, 14, 5, "", "SEPA within five lines"},
    {true, false, 3, 4, "Einige Buchungen verwenden mehr", "SEPA with AnzVwz 3 gives the general text"},
    {false, true, 14, 3, "Papiergebundene Überweisungsträger", "print forms beyond two lines"},
};

INSTANTIATE_TEST_SUITE_P(Modes, PurposeLineTest, ::testing::ValuesIn(kPurposeCases), NamedByWhy());

TEST_F(OpenBookingsSelectionTest, TwentyDaysAheadGivesTheFifteenDayWarningAndTodayPlusFifteen)
{
    // Today plus 20 days would be 04.02.2026; the notice moves it back to today plus 15, which is
    // 30.01.2026. The label is set because the date was changed, even though the second argument
    // is false.
    const TExecutionDateNotice notice = TOpenBookingsSelection::ExecutionDateNotice(Today().addDays(20), false);
    EXPECT_TRUE(notice.Warning.contains("15 Tagen")) << notice.Warning.toStdString();
    EXPECT_TRUE(notice.Warning.contains("30.01.2026"));
    EXPECT_EQ(notice.Label, "Ausführungsdatum: 30.01.2026");
}

TEST_F(OpenBookingsSelectionTest, ExecutionDateLabelOnlyForDifferentDates)
{
    // Two days ahead is within the limit, so the label depends on the second argument alone: empty
    // with false, 17.01.2026 with true.
    EXPECT_EQ(TOpenBookingsSelection::ExecutionDateNotice(Today().addDays(2), false).Label, "");
    const TExecutionDateNotice notice = TOpenBookingsSelection::ExecutionDateNotice(Today().addDays(2), true);
    EXPECT_EQ(notice.Label, "Ausführungsdatum: 17.01.2026");
    EXPECT_TRUE(notice.Warning.isEmpty());
}

TEST_F(OpenBookingsSelectionTest, FinalSelectionIsOrderedByIdWithZeroAmountsOnlyWhenPrinted)
{
    // The names run against the order of creation, so sorting by name would put A before B and
    // fail. The expected order is that of the IDs.
    const int b = AddBooking({{"EmpfaengerName", "B"}});
    const int zero = AddBooking({{"EmpfaengerName", "A"}, {"Betrag", 0.0}});
    const int c = AddBooking({{"EmpfaengerName", "C"}});
    // Its name would sort first, but as a debit it must be missing from both results.
    const int debit = AddBooking({{"EmpfaengerName", "0"}, {"Lastschrift", 1}});
    for (bool printEmpty : {true, false}) {
        Options().DruckLeereBetraege = printEmpty;
        TOpenBookingsSelection selection(Db());
        selection.ApplySelection();
        selection.FinishSelection();
        // FinishSelection leaves the data set closed; SelectedIds opens it again in the next line.
        EXPECT_FALSE(selection.Data().Active());
        EXPECT_EQ(SelectedIds(selection), printEmpty ? QList<int>({b, zero, c}) : QList<int>({b, c}));
    }
    (void)debit;
}

TEST_F(OpenBookingsSelectionTest, AFileRunReadsTheBookingsTheViewsHoldInIdOrder)
{
    // With this off, the booking with amount 0.0 below drops out of both selections.
    Options().DruckLeereBetraege = false;
    AddBooking({{"Offen", 0}});
    const int plain = AddBooking({});
    // A NULL in PrintOptions counts like 0 and 1 and stays in; the booking with the value 2
    // further down is left out.
    const int noPrintOptions = AddBooking({{"PrintOptions", QVariant()}});
    const int swapped = AddBooking({{"PrintOptions", 1}});
    AddBooking({{"PrintOptions", 2}});
    AddBooking({{"KontoID", "Konto 1"}});
    // The account name is matched without regard to case, so privat belongs to Privat.
    const int spelledLower = AddBooking({{"KontoID", "privat"}});
    AddBooking({{"Betrag", 0.0}});
    const int debit = AddBooking({{"Lastschrift", 1}, {"Zahlungsschluessel", "05000"}});
    const int later = AddBooking({{"PrintOptions", 0}});
    AddBooking({{"Offen", 0}});
    const QList<int> transfers{plain, noPrintOptions, swapped, spelledLower, later};
    for (const auto& [debits, expected] : {std::pair{false, transfers}, std::pair{true, QList<int>{debit}}}) {
        // Both ways of finishing run on the same bookings and must give the same IDs in the same
        // order, so a change to one condition has to be made in both.
        TOpenBookingsSelection views(Db());
        views.SetDebit(debits);
        views.FinishSelection(false);
        TOpenBookingsSelection fileRun(Db());
        fileRun.SetDebit(debits);
        fileRun.FinishSelectionWith(TExportDTAManager::BookingColumns());
        EXPECT_EQ(SelectedIds(fileRun), expected) << "debits " << debits;
        EXPECT_EQ(SelectedIds(views), expected) << "debits " << debits;
    }
}

TEST_F(OpenBookingsSelectionTest, AccountNameWithQuotesWorks)
{
    // Holds both kinds of quotation mark, so the name would break a statement that pasted it
    // between quotes.
    const QString name = QStringLiteral("Kasse 'A' \"Nord\"");
    AddAccount(name);
    Options().KontoAktuell = name;
    const int id = AddBooking({{"KontoID", name}, {"Betrag", 3.5}});
    TOpenBookingsSelection selection(Db());
    selection.ApplySelection();
    EXPECT_EQ(SelectedIds(selection), QList<int>({id}));
    EXPECT_EQ(selection.SumText(), "Summe: 3,50 €");
}

TEST_F(OpenBookingsSelectionTest, DisabledDebitsKeepCreditTransfers)
{
    TOpenBookingsSelection selection(Db());
    selection.DisableDebits();
    // Once debits are disabled, a request for them has no effect and the selection stays with
    // transfers.
    selection.SetDebit(true);
    EXPECT_FALSE(selection.IsDebit());
    EXPECT_FALSE(selection.IsDebitEnabled());
}

struct CaptionCase
{
    bool sepa;
    bool aAuftrag;
    const char* caption;
};

TEST_F(OpenBookingsSelectionTest, DebitCaptionNamesTheKindOfDebit)
{
    const CaptionCase cases[] = {{false, true, "Lastschrift (Abbuchungsauftrag)"},
                                 {false, false, "Lastschrift (Einzugsermächtigung)"},
                                 {true, true, "Lastschrift (SEPA Firmenlastschrift)"},
                                 {true, false, "Lastschrift (SEPA Basislastschrift)"}};
    for (const CaptionCase& c : cases) {
        // DebitCaption is static and takes no arguments; it reads both options at the time of the
        // call, so they are set before each check.
        Options().DebitAsSEPADebit = c.sepa;
        Options().LastschriftAlsAAuftrag = c.aAuftrag;
        EXPECT_EQ(TOpenBookingsSelection::DebitCaption(), QString::fromUtf8(c.caption));
    }
}

TEST_F(OpenBookingsSelectionTest, PrintOptionsFollowTheSwapBoxBothWays)
{
    const int id = AddBooking({});
    TOpenBookingsSelection selection(Db());
    selection.ApplySelection();
    // Reads the column from the database on each call, so the checks see what was really stored
    // and not a value held by the selection.
    const auto printOptions = [&] {
        Command read(Db(), QStringLiteral("SELECT PrintOptions FROM Buchungen WHERE ID = :id"));
        read.Bind(QStringLiteral("id"), id);
        return read.QuerySingleValue().toInt();
    };
    selection.SetPrintOptions(true);
    EXPECT_EQ(printOptions(), 1);
    // A new selection starts from the stored 1, which shows that clearing works on bookings
    // swapped earlier and not just within one object.
    TOpenBookingsSelection swapped(Db());
    swapped.ApplySelection();
    swapped.SetPrintOptions(false);
    EXPECT_EQ(printOptions(), 0);
}

}
