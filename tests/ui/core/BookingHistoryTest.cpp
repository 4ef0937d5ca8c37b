/*
 * Checks the list of processed bookings and the list of mandates against a real database. Tests
 * insert rows, apply a filter or load a list, and compare the IDs or references then shown;
 * changing calls are also checked in the table itself. BookingHistoryTest holds the history
 * object, the mandate manager it works with and a counter for its requery callback, and
 * MandateHistoryTest adds mandates and matching bookings. A list reflects the rows present when it
 * was read, so rows must be inserted before the filter is applied.
 */
#include "ui/core/BookingHistory.h"

#include "AutomationFixture.h"
#include "payments/Velmo.SEPA.MandateStorage.h"

#include <QRegularExpression>

namespace {

/// Processed bookings of three accounts (one of them removed), with umlauts, quotes and
/// the wildcards of LIKE in names and purpose lines.
class BookingHistoryTest : public AutomationTest
{
protected:
    BookingHistoryTest()
    {
        // Only this account is added here; "Privat" and "Konto 1" come with the base fixture.
        AddAccount(QStringLiteral("Müller & Söhne"));
        mandates.Collect(QStringLiteral("DE98ZZZ09999999999"));
    }

    /// A processed booking of Privat unless Values say otherwise; returns its ID.
    int AddProcessed(const QVariantMap& values)
    {
        QVariantMap row{{QStringLiteral("Offen"), 0},
                        {QStringLiteral("Ausfuehrungsart"), QStringLiteral("SEPA-Datei")},
                        {QStringLiteral("Erstelldatum"), QStringLiteral("2026-01-10 12:00:00")}};
        // insert replaces an existing key, so a test's own value wins over the default:
        // {"Ausfuehrungsart", "Benutzer"} turns the SEPA file booking into a manual one.
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            row.insert(it.key(), it.value());
        return AddBooking(row);
    }

    // Sorted, so the checks do not depend on the display order. Expected lists written in order of
    // insertion match because later bookings get higher IDs.
    QList<int> ShownIds()
    {
        QList<int> ids;
        DataSet& data = history.Bookings();
        for (int row = 0; row < data.RowCount(); ++row)
            ids << data.RowValue(row, data.FieldByName(QStringLiteral("ID")).Index()).toInt();
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    // Starts from a fresh default filter each time, so searches do not influence each other, and
    // the default kinds and the current account still apply.
    QList<int> Search(const QString& text)
    {
        THistoryFilter filter;
        filter.SearchText = text;
        history.ApplyHistoryFilter(filter);
        return ShownIds();
    }

    // The selection methods take 64-bit IDs, and a QList<int> does not convert to a QList<qint64>
    // by itself.
    QList<qint64> Ids(const QList<int>& ids) { return QList<qint64>(ids.cbegin(), ids.cend()); }

    // The order of these members matters: history is given mandates and a callback that counts in
    // requeries, so both must exist before it and outlive it.
    TSEPAMandateManager mandates{Db()};
    int requeries = 0;
    TBookingHistory history{Db(), mandates, [this] { ++requeries; }};
};

} // namespace

TEST_F(BookingHistoryTest, SearchesAccountNumbersForDigitsAndNamesAndPurposesForOtherText)
{
    const int account = AddProcessed({{"EmpfaengerKtoNr", "DE0012345678"}, {"EmpfaengerName", "Konto 1234"}});
    const int bankCode = AddProcessed({{"EmpfaengerKtoNr", "999"}, {"EmpfaengerBLZ", "51234000"}});
    const int inName = AddProcessed({{"EmpfaengerName", "Mietverein Miete"}});
    // The name hit and one booking for each of the 14 purpose lines make 15 expected rows, so a
    // line left out of the search shows up as a missing ID.
    QList<int> miete{inName};
    for (int line = 1; line <= 14; ++line)
        miete << AddProcessed({{QStringLiteral("Vwz%1").arg(line), QStringLiteral("Miete Januar")}});
    // SQLite's LIKE ignores case for ASCII letters only, so finding this row with "müller" takes
    // more than a plain LIKE.
    const int upper = AddProcessed({{"EmpfaengerName", "MÜLLER GMBH"}});
    const int quote = AddProcessed({{"Vwz2", "Zoll \"A\""}});
    const int percent = AddProcessed({{"Vwz1", "Rabatt 5%"}});
    const int underscore = AddProcessed({{"Vwz1", "Ref_7"}});
    const int apostrophe = AddProcessed({{"EmpfaengerName", "O'Neil"}});
    // Contains the search word but belongs to another account, so it must not turn up among the
    // hits.
    AddProcessed({{"EmpfaengerName", "Jemand"}, {"KontoID", "Konto 1"}, {"Vwz1", "Miete"}});

    // As LIKE wildcards, "%" would match any text and "_" any single character, so either would
    // bring up many rows. A single hit for each shows that they are searched for literally.
    const struct
    {
        QString text;
        QList<int> expected;
        const char* why;
    } cases[] = {
        {QStringLiteral("1234"), {account, bankCode}, "digits: account numbers and bank codes only"},
        {QStringLiteral(" 1234 "), {account, bankCode}, "digits are trimmed"},
        {QStringLiteral("Miete"), miete, "a word: the name and all 14 purpose lines"},
        {QStringLiteral("müller"), {upper}, "case ignored with umlauts"},
        {QStringLiteral("\""), {quote}, "a double quote is text"},
        {QStringLiteral("%"), {percent}, "percent is no wildcard"},
        {QStringLiteral("_"), {underscore}, "underscore is no wildcard"},
        {QStringLiteral("O'Neil"), {apostrophe}, "an apostrophe is text"},
    };
    for (const auto& c : cases) {
        QList<int> expected = c.expected;
        // ShownIds returns sorted IDs, so the expected side is sorted the same way.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Search(c.text), expected) << c.why;
    }
}

TEST_F(BookingHistoryTest, SelectsTheCheckedKindsAndAlwaysTheUnknownOnes)
{
    const int unknown = AddProcessed({{"Ausfuehrungsart", "Unbekannt"}});
    const int manual = AddProcessed({{"Ausfuehrungsart", "Benutzer"}});
    // Takes part only by being absent: no filter in this test, not even ShowAll, may list it.
    const int templateRow = AddProcessed({{"Ausfuehrungsart", "Vorlage"}});
    const int sepa = AddProcessed({});
    const int dta = AddProcessed({{"Ausfuehrungsart", "dta-datei"}});

    THistoryFilter filter;
    // A default filter has some kinds checked, so they are all cleared first. The booking of
    // unknown kind must still show, or it could not be found under any setting.
    filter.Kinds.fill(false);
    history.ApplyHistoryFilter(filter);
    EXPECT_EQ(ShownIds(), QList<int>{unknown}) << "no kind checked";

    // The array is indexed by the enum value. The stored kind is "Benutzer", so this also covers
    // the mapping from Manual to that text.
    filter.Kinds[size_t(THistoryKind::Manual)] = true;
    history.ApplyHistoryFilter(filter);
    EXPECT_EQ(ShownIds(), (QList<int>{unknown, manual})) << "Manuell selects Benutzer";

    history.ApplyHistoryFilter(THistoryFilter{});
    EXPECT_EQ(ShownIds(), (QList<int>{unknown, sepa, dta})) << "the default kinds, case ignored";

    // Gets the same default filter as the call above and additionally shows the manual booking, so
    // ShowAll overrides the checked kinds.
    history.ShowAll(THistoryFilter{});
    EXPECT_EQ(ShownIds(), (QList<int>{unknown, manual, sepa, dta})) << "all but templates";
    (void)templateRow;
}

TEST_F(BookingHistoryTest, ShowsTheCurrentOrTheSelectedAccounts)
{
    const int privat = AddProcessed({});
    const int konto1 = AddProcessed({{"KontoID", "Konto 1"}});
    const int quoted = AddProcessed({{"KontoID", "Kasse 'A' \"Nord\""}});
    AddProcessed({{"KontoID", "Müller & Söhne"}});

    history.ApplyHistoryFilter(THistoryFilter{});
    EXPECT_EQ(ShownIds(), QList<int>{privat}) << "the current account";

    THistoryFilter other;
    // This flag switches from the current account to the selected ones: "Privat" disappears
    // although its booking is still there.
    other.OtherAccount = true;
    other.SelectedAccounts = {QStringLiteral("Konto 1"), QStringLiteral("Kasse 'A' \"Nord\"")};
    history.ApplyHistoryFilter(other);
    EXPECT_EQ(ShownIds(), (QList<int>{konto1, quoted})) << "two selected, one with quotes";

    // An empty selection means no account, not every account. ShowAll widens the kinds but keeps
    // to this rule.
    other.SelectedAccounts.clear();
    history.ApplyHistoryFilter(other);
    EXPECT_TRUE(ShownIds().isEmpty()) << "none selected";
    history.ShowAll(other);
    EXPECT_TRUE(ShownIds().isEmpty()) << "none selected, all shown";
}

TEST_F(BookingHistoryTest, ListsRemovedAccountsAfterTheOthers)
{
    // "Alt" would come first in the alphabet, yet is expected last because no such account exists
    // any more, only a booking that names it.
    AddProcessed({{"KontoID", "Alt"}});
    const std::vector<THistoryAccount> accounts = history.Accounts();
    // An ASSERT, because the lines below index up to accounts[3].
    ASSERT_EQ(accounts.size(), 4u);
    EXPECT_EQ(accounts[0].Name, QStringLiteral("Konto 1"));
    EXPECT_EQ(accounts[1].Name, QStringLiteral("Müller & Söhne"));
    EXPECT_EQ(accounts[2].Name, QStringLiteral("Privat"));
    EXPECT_FALSE(accounts[2].Removed);
    EXPECT_EQ(accounts[3].Name, QStringLiteral("Alt"));
    EXPECT_TRUE(accounts[3].Removed);
    // Bookings can be reopened only into accounts that still exist, so "Alt" is left out and three
    // of the four remain.
    EXPECT_EQ(history.ReopenAccounts().size(), 3);
}

// Rows lie one second on either side of both limits. The whole last day belongs to the range:
// 2026-03-31 23:59:59 is in, 2026-04-01 00:00:00 is out, and so is 2026-02-28 23:59:59.
TEST_F(BookingHistoryTest, TheDateRangeEndsBeforeTheDayAfterTheToDate)
{
    AddProcessed({{"Erstelldatum", "2026-02-28 23:59:59"}});
    const int first = AddProcessed({{"Erstelldatum", "2026-03-01 00:00:00"}});
    const int last = AddProcessed({{"Erstelldatum", "2026-03-31 23:59:59"}});
    AddProcessed({{"Erstelldatum", "2026-04-01 00:00:00"}});
    const int today = AddProcessed({{"Erstelldatum", "2026-01-15 08:00:00"}});

    THistoryFilter filter;
    filter.UseDateFilter = true;
    filter.From = QDate(2026, 3, 1);
    filter.To = QDate(2026, 3, 31);
    history.ApplyHistoryFilter(filter);
    EXPECT_EQ(ShownIds(), (QList<int>{first, last}));

    // With the date filter still on, empty dates do not lift the limit but stand for the current
    // day, which is 2026-01-15 in this fixture.
    filter.From = {};
    filter.To = {};
    history.ApplyHistoryFilter(filter);
    EXPECT_EQ(ShownIds(), QList<int>{today}) << "empty dates are today";
}

TEST_F(BookingHistoryTest, ReopensInBatchesAndSkipsTheBatchAnotherUserHolds)
{
    // 250 bookings fall into batches of 100, 100 and 50. Index 150 lies in the second batch, so
    // blocking it must hold back indexes 100 to 199 and nothing else.
    QList<int> ids;
    for (int index = 0; index < 250; ++index)
        ids << AddProcessed({{"EmpfaengerName", QStringLiteral("Nr %1").arg(index)}});
    // The trigger makes any update of this one row fail, which imitates a row held by somebody
    // else. As a TEMP trigger it exists only for the connection that created it.
    Exec(QStringLiteral("CREATE TEMP TRIGGER held BEFORE UPDATE ON Buchungen WHEN OLD.ID = %1 "
                        "BEGIN SELECT RAISE(ABORT, 'held by another user'); END")
             .arg(ids[150]),
         {});
    dialogs.Expect(TDialogKind::MessageDialog, "konnten nicht wieder geöffnet werden", mrOk);
    history.ApplyHistoryFilter(THistoryFilter{});
    history.ReopenSelected(Ids(ids), QStringLiteral("Müller & Söhne"));

    int open = 0;
    for (const int id : ids) {
        if (!IsOpen(id))
            continue;
        ++open;
        // A reopened booking moves to the chosen account and loses its processing date.
        EXPECT_EQ(Column(id, QStringLiteral("KontoID")).toString(), QStringLiteral("Müller & Söhne"));
        EXPECT_TRUE(Column(id, QStringLiteral("Erstelldatum")).toString().isEmpty());
    }
    // The first and third batch succeed: 100 + 50 = 150. One failed batch does not stop the later
    // one, and it is reported in a single dialog.
    EXPECT_EQ(open, 150);
    EXPECT_FALSE(IsOpen(ids[100])) << "the whole second batch stays processed";
    EXPECT_EQ(dialogs.Requests().size(), 1u);
    // The filter still shows processed bookings of the current account, so only the 100 held back
    // are left.
    EXPECT_EQ(history.Bookings().RecordCount(), 100) << "the list is read again";
}

TEST_F(BookingHistoryTest, FormatsTheSelectionAsATextTable)
{
    AddProcessed({{"Erstelldatum", "2026-03-31 14:05:09"}, {"EmpfaengerName", "Max Mustermann"},
                  {"EmpfaengerKtoNr", "1234567"}, {"EmpfaengerBLZ", "70000997"}, {"Vwz1", "Miete März"},
                  {"Betrag", 12.5}});
    AddProcessed({{"Erstelldatum", "2026-04-01 09:00:00"}, {"EmpfaengerName", QString(40, u'N')},
                  {"EmpfaengerKtoNr", "DE02120300000000202051"}, {"EmpfaengerBLZ", "BYLADEM1001"}, {"Vwz1", ""},
                  {"Betrag", 1234.5}});
    history.ApplyHistoryFilter(THistoryFilter{});
    // Takes row positions in the list, not booking IDs as the delete and reopen calls do.
    const QStringList lines = history.FormatSelectionAsText({0, 1}).split(QStringLiteral("\r\n"));
    // Header, rule and two bookings make four lines. Each ends with a line break, so the split
    // yields an empty fifth part.
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], QStringLiteral("| Datum    | Name                        | Kto.Nr.    | BLZ      | "
                                       "Verwendungszweck            | Betrag     |"));
    EXPECT_EQ(lines[1], QStringLiteral("+----------+-----------------------------+------------+----------+"
                                       "-----------------------------+------------+"));
    // Short values are padded to the column width and the amount is right-aligned. The date keeps
    // two digits of the year and drops the time: 2026-03-31 14:05:09 becomes 31.03.26.
    EXPECT_EQ(lines[2], QStringLiteral("| 31.03.26 | Max Mustermann              | 1234567    | 70000997 | "
                                       "Miete März                  |    12,50 € |"));
    EXPECT_EQ(lines[2].size(), lines[0].size());
    EXPECT_GT(lines[3].size(), lines[0].size()) << "a long name is not cut";
    // The IBAN and the BIC are wider than their columns as well. They push the rest of the line to
    // the right and are not shortened.
    EXPECT_TRUE(lines[3].contains(QStringLiteral("| DE02120300000000202051 | BYLADEM1001 |")));
    // The amount has a decimal comma but no thousands separator: 1234.5 becomes 1234,50.
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral(" 1234,50 € |")));
    EXPECT_EQ(lines[4], QString());
}

TEST_F(BookingHistoryTest, DeletesOnlyTheSelectedProcessedBookingsOnYes)
{
    const int first = AddProcessed({});
    const int second = AddProcessed({});
    const int open = AddBooking({});
    history.ApplyHistoryFilter(THistoryFilter{});

    // The answer No must leave the row in place and must not trigger the requery callback.
    dialogs.Expect(TDialogKind::MessageDialog, "wirklich die selektierten Buchungen löschen", mrNo);
    EXPECT_FALSE(history.DeleteSelected(Ids({first})));
    EXPECT_EQ(Column(first, QStringLiteral("ID")).toInt(), first);
    EXPECT_EQ(requeries, 0);

    dialogs.Expect(TDialogKind::MessageDialog, "wirklich die selektierten Buchungen löschen", mrYes);
    // The open booking is passed in on purpose. The call still returns true and deletes only the
    // processed one.
    EXPECT_TRUE(history.DeleteSelected(Ids({first, open})));
    EXPECT_TRUE(Column(first, QStringLiteral("ID")).toString().isEmpty());
    EXPECT_EQ(Column(open, QStringLiteral("ID")).toInt(), open) << "an open booking is never deleted here";
    EXPECT_EQ(Column(second, QStringLiteral("ID")).toInt(), second);
    // The callback ran once, for the confirmed deletion alone.
    EXPECT_EQ(requeries, 1);
    EXPECT_EQ(ShownIds(), QList<int>{second});
}

TEST_F(BookingHistoryTest, HidesTheIdAndThePurposeLinesAboveTheOption)
{
    Options().AnzVwz = 3;
    QStringList expected{QStringLiteral("id")};
    for (int line = 4; line <= 14; ++line)
        expected << QStringLiteral("Vwz%1").arg(line);
    EXPECT_EQ(TBookingHistory::HiddenFields(), expected);
}

TEST_F(BookingHistoryTest, NewestProcessingDateOfTheRowsShown)
{
    history.ApplyHistoryFilter(THistoryFilter{});
    // Without rows there is no date to take, so the fixture's clock supplies the value.
    EXPECT_EQ(history.NewestProcessingDate(), clock.Now()) << "none shown: now";
    AddProcessed({{"Erstelldatum", "2026-01-03 10:00:00"}});
    AddProcessed({{"Erstelldatum", "2026-01-12 18:30:00"}});
    // The filter is applied again so that the two new rows are in the list. The later of the two
    // dates is then expected.
    history.ApplyHistoryFilter(THistoryFilter{});
    EXPECT_EQ(history.NewestProcessingDate(), QDateTime(QDate(2026, 1, 12), QTime(18, 30)));
}

namespace {

// The three mandates differ in what rules them out: REF-EINS is recurring and has an open debit,
// REF-ZWEI is single and has only a processed booking, ANDERS-3 has an open debit but another
// creditor.
class MandateHistoryTest : public BookingHistoryTest
{
protected:
    MandateHistoryTest()
    {
        AddMandate("DE02120300000000202051", "REF-EINS", true, "DE98ZZZ09999999999");
        AddMandate("DE89370400440532013000", "REF-ZWEI", false, "DE98ZZZ09999999999");
        AddMandate("DE12500105170648489890", "ANDERS-3", true, "DE11ZZZ00000000001");
        AddBooking({{"EmpfaengerName", "Zahler Eins"}, {"EmpfaengerKtoNr", "DE02120300000000202051"},
                    {"SEPAMandateReference", "REF-EINS"}, {"Lastschrift", 1}});
        AddBooking({{"EmpfaengerName", "Fremd"}, {"EmpfaengerKtoNr", "DE12500105170648489890"},
                    {"SEPAMandateReference", "ANDERS-3"}, {"Lastschrift", 1}});
        AddProcessed({{"EmpfaengerName", "Zwei Zahler"}, {"EmpfaengerKtoNr", "DE89370400440532013000"},
                      {"SEPAMandateReference", "REF-ZWEI"}});
        // The base constructor collected before these mandates existed, so the manager has to read
        // them again.
        mandates.Collect(QStringLiteral("DE98ZZZ09999999999"));
    }

    void AddMandate(const char* iban, const char* reference, bool multi, const char* creditor)
    {
        Exec(QStringLiteral("INSERT INTO mandates (iban, mandate_ref, grant_date, multi, creditor_id) "
                            "VALUES (:iban, :ref, '2026-01-01 00:00:00', :multi, :creditor)"),
             {{"iban", iban}, {"ref", reference}, {"multi", multi ? 1 : 0}, {"creditor", creditor}});
    }

    // Sorted like ShownIds, so expected lists are written in alphabetical order.
    QStringList References()
    {
        QStringList references;
        DataSet& data = history.Mandates();
        for (int row = 0; row < data.RowCount(); ++row)
            references << data.RowValue(row, data.FieldByName(QStringLiteral("mandate_ref")).Index()).toString();
        references.sort();
        return references;
    }
};

} // namespace

TEST_F(MandateHistoryTest, ListsAllMandatesOrThoseOfOpenBookingsOfTheCreditor)
{
    history.LoadMandates(false);
    EXPECT_EQ(References(), (QStringList{"ANDERS-3", "REF-EINS", "REF-ZWEI"}));
    // The name is not part of the mandate row that was inserted; it comes from the booking with
    // that mandate.
    EXPECT_EQ(history.Mandates().FieldByName(QStringLiteral("EmpfaengerName")).AsString(), QStringLiteral("Zahler Eins"));
    // REF-ZWEI drops out because its booking is processed, ANDERS-3 because it belongs to another
    // creditor.
    history.LoadMandates(true);
    EXPECT_EQ(References(), QStringList{"REF-EINS"});
}

TEST_F(MandateHistoryTest, FiltersByNameOrReferenceAndHidesSingleMandates)
{
    history.LoadMandates(false);
    const struct
    {
        QString text;
        bool ignoreSingle;
        QStringList expected;
        const char* why;
    } cases[] = {
        {QStringLiteral("zahler"), false, {"REF-EINS", "REF-ZWEI"}, "names, case ignored"},
        {QStringLiteral("anders"), false, {"ANDERS-3"}, "references"},
        {QStringLiteral("zahler"), true, {"REF-EINS"}, "recurring only"},
        {QString(), true, {"ANDERS-3", "REF-EINS"}, "recurring only without text"},
        {QStringLiteral("o'ne"), false, {}, "a quote is text"},
        {QString(), false, {"ANDERS-3", "REF-EINS", "REF-ZWEI"}, "no filter"},
    };
    // The mandates are loaded once and each call replaces the filter before it. The last case
    // proves this, as all three references return after the search without a hit.
    for (const auto& c : cases) {
        history.ApplyMandateFilter(c.text, c.ignoreSingle);
        EXPECT_EQ(References(), c.expected) << c.why;
    }
}

TEST_F(MandateHistoryTest, DeletingMandatesCollectsAgainAndKeepsTheRecordNumber)
{
    history.LoadMandates(false);
    DataSet& data = history.Mandates();
    // The IDs are collected before the deletion, since the rows and their positions change with
    // it. Two of the three mandates are taken.
    QList<qint64> ids;
    for (int row = 0; row < 2; ++row)
        ids << data.RowValue(row, data.FieldByName(QStringLiteral("id")).Index()).toLongLong();
    const int before = mandates.MandateDataSet().RecordCount();
    dialogs.Expect(TDialogKind::MessageDialog, "Mandate wirklich löschen", mrYes);
    // The second argument is the record number to return to. Only one row is left, so 3 is cut
    // down to 1.
    EXPECT_TRUE(history.DeleteMandates(ids, 3));
    EXPECT_EQ(data.RecordCount(), 1);
    EXPECT_EQ(data.RecNo(), 1) << "the old record number is beyond the end: the last row";
    // Just one of the three mandates has another creditor, so at least one of the two deleted
    // belongs to the creditor collected in the constructor, and the manager's count must fall.
    EXPECT_LT(mandates.MandateDataSet().RecordCount(), before) << "the manager collected again";
}
