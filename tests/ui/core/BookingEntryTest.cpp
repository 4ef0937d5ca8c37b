/*
 * Drives the logic behind the booking form: a test stores bookings or types into the view, calls a
 * method of entry, then checks the dataset, the table or what the view was told. The dataset,
 * view, options and database come from the EntryTest fixture, which GoogleTest builds anew for
 * each test, so nothing carries over between tests. Where a call is expected to ask or report
 * something, a ScriptedDialogPresenter gets the expected dialog and its answer before that call.
 * Checks through RowsInTable or an SQL query look at stored rows, while checks through bookings
 * look at the current record.
 */
#include "ui/core/BookingEntry.h"

#include "platform/db/Command.h"

#include "EntryFixture.h"
#include "support/CaseName.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// One form content and the verdict expected for it. The flag keepPurposeOption is copied to
// options->VwzTerminRestore, which decides whether an amount alone makes the form non-empty.
struct EmptinessCase
{
    const char* why;
    QMap<TEntryField, QString> typed;
    QStringList purposes;
    bool keepPurposeOption;
    bool empty;
};

class EmptinessTest : public EntryTest, public ::testing::WithParamInterface<EmptinessCase>
{
};

TEST_P(EmptinessTest, FormCountsAsEmpty)
{
    const EmptinessCase& c = GetParam();
    options->VwzTerminRestore = c.keepPurposeOption;
    // A new row is opened first, so that the values typed below belong to a fresh booking and not
    // to a stored one.
    bookings.Append();
    for (auto it = c.typed.cbegin(); it != c.typed.cend(); ++it)
        view.Type(it.key(), it.value());
    for (int line = 0; line < c.purposes.size(); ++line)
        view.TypePurpose(line + 1, c.purposes[line]);
    EXPECT_EQ(entry.IsFormEmpty(), c.empty) << c.why;
}

// The amount "12,50" appears twice with opposite results: it fills the form when the option is off
// and is ignored when it is on. The name case runs with the option on, which shows that the option
// takes only the amount out of the check. "0,00" and blanks equal no input.
INSTANTIATE_TEST_SUITE_P(
    BookingEntry, EmptinessTest,
    ::testing::Values(
        EmptinessCase{"nothing typed", {}, {}, false, true},
        EmptinessCase{"purpose lines do not count", {}, {"MIETE", "JUNI"}, false, true},
        EmptinessCase{"an amount counts", {{TEntryField::Amount, "12,50"}}, {}, false, false},
        EmptinessCase{"a zero amount does not", {{TEntryField::Amount, "0,00"}}, {}, false, true},
        EmptinessCase{"kept amounts do not count", {{TEntryField::Amount, "12,50"}}, {}, true, true},
        EmptinessCase{"blanks are trimmed", {{TEntryField::Name, "   "}}, {}, false, true},
        EmptinessCase{"a name counts", {{TEntryField::Name, "MAX"}}, {}, true, false},
        EmptinessCase{"a bank code counts", {{TEntryField::BankCode, "37040044"}}, {}, false, false}), NamedByWhy());

// Two kinds of empty form are tried: no row at all, then an appended row with just a purpose line.
// Neither may leave a booking in the table, so the second check counts stored rows.
TEST_F(EntryTest, NewOnEmptyFormAddsNoRow)
{
    entry.BuchungenNew();
    EXPECT_EQ(bookings.RowCount(), 0);
    bookings.Append();
    view.TypePurpose(1, QStringLiteral("NUR ZWECK"));
    entry.BuchungenNew();
    EXPECT_EQ(RowsInTable(), 0) << "a form with only purpose lines is empty";
}

TEST_F(EntryTest, NewCopiesThePaymentKeyAlwaysAndTheRestWhenKept)
{
    // Both settings run in one test, so the table already holds the first pass's booking when the
    // second pass adds its own. SCOPED_TRACE tells the passes apart in a failure message.
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept" : "not kept");
        view.KeepValues = keep;
        QVariantMap previous = ValidTransfer();
        previous["Zahlungsschluessel"] = "53000";
        previous["Datum"] = QDateTime(QDate(2024, 7, 1), QTime(0, 0));
        previous["SEPAMandateDate"] = QDateTime(QDate(2024, 5, 2), QTime(0, 0));
        for (int line = 1; line <= 14; ++line)
            previous[QStringLiteral("Vwz%1").arg(line)] = QStringLiteral("ZEILE %1").arg(line);
        AddBooking(previous);
        entry.BuchungenNew();
        ASSERT_EQ(bookings.State(), TDataSetState::dsInsert);
        EXPECT_EQ(bookings.FieldByName("Zahlungsschluessel").AsString(), "53000");
        EXPECT_EQ(bookings.FieldByName("Betrag").AsFloat(), keep ? 10.0 : 0.0);
        EXPECT_EQ(bookings.FieldByName("Vwz14").AsString(), keep ? "ZEILE 14" : "");
        // A value that is not kept does not end up blank for the two dates: both fall back to
        // 2024-06-10 where the previous booking had 2024-07-01 and 2024-05-02.
        EXPECT_EQ(bookings.FieldByName("Datum").AsDateTime().date(), keep ? QDate(2024, 7, 1) : QDate(2024, 6, 10));
        EXPECT_EQ(bookings.FieldByName("SEPAMandateDate").AsDateTime().date(),
                  keep ? QDate(2024, 5, 2) : QDate(2024, 6, 10));
        // The dataset is in insert state here, yet the form must not count as modified: values
        // filled in by BuchungenNew are no user input.
        EXPECT_FALSE(entry.Modified());
        // Drops the unsaved row, so that the next pass does not start in the middle of an insert.
        bookings.Cancel();
    }
}

TEST_F(EntryTest, DuplicateMakesASecondEqualBooking)
{
    AddBooking(ValidTransfer());
    entry.DuplicateBuchung();
    // The copy is stored by this Post. The fields are compared on the record that is current
    // afterwards, which is the copy.
    bookings.Post();
    EXPECT_EQ(RowsInTable(), 2);
    EXPECT_EQ(bookings.FieldByName("EmpfaengerName").AsString(), "MAX MUSTER");
    EXPECT_EQ(bookings.FieldByName("EmpfaengerKtoNr").AsString(), "532013000");
    EXPECT_EQ(bookings.FieldByName("Vwz1").AsString(), "RECHNUNG 1");
    EXPECT_EQ(bookings.FieldByName("Betrag").AsFloat(), 10.0);
    EXPECT_EQ(bookings.FieldByName("Lastschrift").AsInteger(), 0);
    EXPECT_EQ(view.Focused, "EmpfaengerName");
}

// With rows A, B, C and row 2 current, deleting B moves C up to row 2, so the position stays.
// Deleting C leaves only row 1, so the position has to drop to A.
TEST_F(EntryTest, DeleteKeepsThePositionOrMovesToTheNewLastRow)
{
    for (const char* name : {"A", "B", "C"})
        AddBooking(ValidTransfer(QString::fromLatin1(name)));
    // The lambda also makes row 2 the current record, and the first deletion depends on that. The
    // ID has to be read now because the booking is gone afterwards.
    const int idOfB = [&] {
        bookings.SetRecNo(2);
        return bookings.FieldByName("ID").AsInteger();
    }();
    ScriptedDialogPresenter dialogs;
    dialogs.Expect(TDialogKind::MessageDialog, "Wollen Sie diese Überweisung wirklich löschen?", mrYes);
    dialogs.Expect(TDialogKind::MessageDialog, "Wollen Sie diese Überweisung wirklich löschen?", mrYes);
    entry.BuchungLoeschen();
    EXPECT_EQ(bookings.RecNo(), 2);
    EXPECT_EQ(bookings.FieldByName("EmpfaengerName").AsString(), "C");
    entry.BuchungLoeschen();
    EXPECT_EQ(bookings.RecNo(), 1) << "the last row went, so the new last row is current";
    EXPECT_EQ(bookings.FieldByName("EmpfaengerName").AsString(), "A");
    // An ASSERT, as first() on an empty list would be invalid. One entry is expected for each of
    // the two deletions.
    ASSERT_EQ(importErrors->Removed.size(), 2);
    EXPECT_EQ(importErrors->Removed.first(), idOfB) << "the deleted booking's error entry goes";
}

TEST_F(EntryTest, DeleteAnsweredNoKeepsTheBooking)
{
    AddBooking(ValidTransfer());
    ScriptedDialogPresenter dialogs;
    dialogs.Expect(TDialogKind::MessageDialog, "wirklich löschen", mrNo);
    entry.BuchungLoeschen();
    EXPECT_EQ(RowsInTable(), 1);
    EXPECT_TRUE(importErrors->Removed.isEmpty());
}

TEST_F(EntryTest, DeleteAllClearsOnlyTheOpenBookingsOfAnAccountWithQuotes)
{
    // The account name holds both kinds of quote, so deletion works only if the name reaches the
    // database as a value and does not end a string literal early.
    options->KontoAktuell = QStringLiteral("Kasse 'A' \"Nord\"");
    AddBooking(ValidTransfer("EINS"));
    AddBooking(ValidTransfer("ZWEI"));
    QVariantMap other = ValidTransfer("FREMD");
    // Of three stored bookings only this one belongs to another account, so exactly one row must
    // remain.
    other["KontoID"] = "Konto 1";
    AddBooking(other);
    ScriptedDialogPresenter dialogs;
    dialogs.Expect(TDialogKind::MessageDialog, "alle offenen Buchungen", mrYes);
    entry.BuchungenLoeschAlle();
    EXPECT_EQ(RowsInTable(), 1);
    // The import errors are cleared by one call for the whole deletion, not booking by booking.
    EXPECT_EQ(importErrors->Cleared, 1);
}

TEST_F(EntryTest, MarkAsDoneRefusesAnInvalidBooking)
{
    QVariantMap invalid = ValidTransfer();
    // A two-digit bank code is enough to make an otherwise valid transfer invalid.
    invalid["EmpfaengerBLZ"] = "12";
    AddBooking(invalid);
    ScriptedDialogPresenter dialogs;
    dialogs.Expect(TDialogKind::MessageDialog,
                   "Ungültige Buchungen können nicht als 'ausgeführt' markiert werden.\r\n", mrOk);
    entry.MarkAsDone();
    ASSERT_EQ(dialogs.Requests().size(), 1u);
    // The refusal sentence with its line break has 68 characters, so a text longer than 70 must
    // carry something after it, here the reason the booking is invalid.
    EXPECT_GT(dialogs.Requests()[0].Text.size(), 70) << "the issue follows the refusal";
    EXPECT_TRUE(bookings.FieldByName("Offen").AsBoolean());
}

TEST_F(EntryTest, MarkAsDoneClosesAValidBooking)
{
    AddBooking(ValidTransfer());
    // The ID is taken before the call, so the query below does not depend on which record is
    // current afterwards. It reads kind and open flag from the table in one string: "Benutzer/0"
    // means done by the user and no longer open.
    const int id = bookings.FieldByName("ID").AsInteger();
    entry.MarkAsDone();
    Command query(database.Db(), "SELECT Ausfuehrungsart || '/' || Offen FROM Buchungen WHERE ID = :id");
    query.Bind("id", id);
    EXPECT_EQ(query.QuerySingleValue().toString(), "Benutzer/0");
}

// Starts each test with one stored direct debit and no mandate, so a test that needs a known
// debtor calls StoreMandate itself.
class MandateTest : public EntryTest
{
protected:
    static constexpr const char* Iban = "DE89370400440532013000";

    MandateTest()
    {
        options->DebitAsSEPADebit = true;
        DefaultType = 1;
        QVariantMap debit = ValidTransfer();
        debit["EmpfaengerKtoNr"] = Iban;
        debit["EmpfaengerBLZ"] = "COBADEFFXXX";
        debit["Zahlungsschluessel"] = "05000";
        debit["Lastschrift"] = 1;
        AddBooking(debit);
    }
    void StoreMandate(const QString& reference)
    {
        // The row is inserted directly, past the mandate manager, so Collect has to follow before
        // the manager can offer it. The grant date 2024-01-02 and multi = 1 are what the tests
        // look for when the mandate is taken over.
        Command insert(database.Db(),
                       "INSERT INTO mandates (iban, mandate_ref, grant_date, expiry_date, multi, creditor_id) "
                       "VALUES (:iban, :ref, '2024-01-02 00:00:00', '2027-01-02 00:00:00', 1, :creditor)");
        insert.Bind("iban", Iban);
        insert.Bind("ref", reference);
        insert.Bind("creditor", Creditor);
        insert.Exec();
        mandates.Collect(QString::fromLatin1(Creditor));
    }
    QString Reference() { return bookings.FieldByName("SEPAMandateReference").AsString(); }
    QDate MandateDate() { return bookings.FieldByName("SEPAMandateDate").AsDateTime().date(); }
};

TEST_F(MandateTest, StoredRecurringMandateIsTakenOver)
{
    StoreMandate("MANDAT-1");
    entry.UpdateMandateFields();
    EXPECT_EQ(Reference(), "MANDAT-1");
    EXPECT_EQ(MandateDate(), QDate(2024, 1, 2));
    EXPECT_TRUE(view.MultiMandate());
}

TEST_F(MandateTest, TypedOtherReferenceOnlyMovesTheDate)
{
    StoreMandate("MANDAT-1");
    view.Type(TEntryField::MandateReference, "EIGENES-MANDAT");
    // Hands the typed reference over to the record before UpdateMandateFields looks at it.
    view.UpdateRecord();
    entry.UpdateMandateFields();
    EXPECT_EQ(Reference(), "EIGENES-MANDAT");
    // The stored mandate's date 2024-01-02 and its recurring flag must not leak into a booking
    // that names a different reference.
    EXPECT_EQ(MandateDate(), QDate(2024, 6, 10));
    EXPECT_FALSE(view.MultiMandate());
}

// Sets a date before the update, unlike the test above, and expects it to survive both without any
// stored mandate and with a stored one whose reference differs.
TEST_F(MandateTest, ANewMandateKeepsTheDateOnTheForm)
{
    bookings.Edit();
    bookings.FieldByName("SEPAMandateDate").SetValue(QDateTime(QDate(2024, 5, 2), QTime(0, 0)));
    entry.UpdateMandateFields();
    EXPECT_EQ(MandateDate(), QDate(2024, 5, 2)) << "no mandate of the debtor is stored";

    StoreMandate("MANDAT-1");
    view.Type(TEntryField::MandateReference, "EIGENES-MANDAT");
    view.UpdateRecord();
    entry.UpdateMandateFields();
    EXPECT_EQ(MandateDate(), QDate(2024, 5, 2)) << "another reference than the stored mandate's";
}

TEST_F(MandateTest, UnknownDebtorGetsANewReference)
{
    entry.UpdateMandateFields();
    // The expected start is the IBAN without its first four characters, then the date 10.06.2024
    // written without dots and followed by 0930. What comes after the second slash is left open.
    EXPECT_TRUE(Reference().startsWith("370400440532013000/100620240930/")) << Reference().toStdString();
    EXPECT_EQ(MandateDate(), QDate(2024, 6, 10));
}

struct PrintCaptionCase
{
    int type;
    bool sepaDebit;
    bool debitOrder;
    const char* caption;
    const char* hint;
};

class PrintCaptionTest : public EntryTest, public ::testing::WithParamInterface<PrintCaptionCase>
{
};

TEST_P(PrintCaptionTest, FollowsTypeAndOptions)
{
    const PrintCaptionCase& c = GetParam();
    options->DebitAsSEPADebit = c.sepaDebit;
    options->LastschriftAlsAAuftrag = c.debitOrder;
    entry.SetPrintActionCaption(c.type);
    EXPECT_EQ(view.PrintText.Caption, QString::fromUtf8(c.caption));
    EXPECT_EQ(view.PrintText.Hint, QString::fromUtf8(c.hint));
}

// Types 0 and 2 get the same transfer texts with both options on or both off, so the options
// matter only for type 1. There DebitAsSEPADebit decides first: when it is on, the caption is
// fixed and LastschriftAlsAAuftrag changes just the hint; when it is off, that option picks the
// caption too.
INSTANTIATE_TEST_SUITE_P(
    BookingEntry, PrintCaptionTest,
    ::testing::Values(
        PrintCaptionCase{0, true, true, "Übe&rweisungsträger bedrucken...",
                         "Druckt die Überweisungsdaten in Überweisungsformulare"},
        PrintCaptionCase{2, false, false, "Übe&rweisungsträger bedrucken...",
                         "Druckt die Überweisungsdaten in Überweisungsformulare"},
        PrintCaptionCase{1, false, true, "Abb&uchungsauftrag drucken",
                         "Drucken eines Abbuchungsauftrages für Lastschriften"},
        PrintCaptionCase{1, false, false, "Einz&ugsermächtigung drucken",
                         "Drucken einer Einzugsermächtigung für Lastschriften"},
        PrintCaptionCase{1, true, true, "Lastschriftmandat drucken",
                         "Drucken eines SEPA-Mandats für Firmenlastschriften"},
        PrintCaptionCase{1, true, false, "Lastschriftmandat drucken",
                         "Drucken eines SEPA-Mandats für Basislastschriften"}),
    [](const auto& info) {
        // GoogleTest needs a unique name for each case, without blanks or punctuation. Type 1 with
        // both options gives "Type1SepaDebitOrder", with neither plain "Type1".
        const PrintCaptionCase& c = info.param;
        return "Type" + std::to_string(c.type) + (c.sepaDebit ? "Sepa" : "") + (c.debitOrder ? "DebitOrder" : "");
    });

TEST_F(EntryTest, TypeLookFollowsThePaymentType)
{
    options->DebitAsSEPADebit = true;
    entry.SetTransactionTypeUI(1);
    EXPECT_TRUE(view.Look.MandateFieldsVisible);
    EXPECT_EQ(view.Look.BrushColor, 0xFFC6C6u);
    EXPECT_EQ(view.Look.PenColor, 0xE05959u);
    EXPECT_EQ(view.Look.NameLabel, "Zahlungspflichtiger: Name, Vorname / Firma");
    // The second call runs on the same view, so it also shows that the mandate fields are hidden
    // again and no colour of the debit look stays behind.
    entry.SetTransactionTypeUI(3);
    EXPECT_FALSE(view.Look.MandateFieldsVisible);
    EXPECT_EQ(view.Look.BrushColor, 0xFFCC9Au);
    EXPECT_EQ(view.Look.PenColor, 0xE4931Eu);
    EXPECT_EQ(view.Look.AccountLabel, "Konto-Nr. / IBAN des Empfängers");
    EXPECT_EQ(view.Look.Type, 3);
}

TEST_F(EntryTest, ClosingOnAnInvalidBookingStoresItButReportsIt)
{
    bookings.Append();
    view.Type(TEntryField::Name, "MAX");
    view.Type(TEntryField::Account, "DE00");
    ScriptedDialogPresenter dialogs;
    dialogs.Expect(TDialogKind::MessageDialog, "", mrOk);
    entry.ABuchungAbschluss();
    // Validation reports but does not block: the row is in the table although an error dialog was
    // shown.
    EXPECT_EQ(RowsInTable(), 1) << "an invalid booking is stored all the same";
    EXPECT_EQ(Reopened, 0);
    ASSERT_EQ(dialogs.Requests().size(), 1u);
    EXPECT_EQ(dialogs.Requests()[0].DlgType, TMsgDlgType::mtError);
}

TEST_F(EntryTest, ModifiedFollowsTheDatasetStateAndABeforeScrollPostsSilently)
{
    AddBooking(ValidTransfer("A"));
    AddBooking(ValidTransfer("B"));
    // Without the handler the test would not cover the posting that entry does before the dataset
    // leaves a record.
    entry.AttachScrollHandler();
    bookings.First();
    view.Type(TEntryField::Name, "ANDERS");
    EXPECT_TRUE(entry.Modified());
    // Leaving the record posts the typed name and returning reads it back: "ANDERS" would be lost
    // had the change been dropped. No dialog is scripted because none is expected.
    bookings.Next();
    bookings.First();
    EXPECT_EQ(bookings.FieldByName("EmpfaengerName").AsString(), "ANDERS");
    EXPECT_FALSE(entry.Modified());
}

// Fills the form step by step; after each step the focus must move on to the next gap: name, bank
// code, amount, first purpose line. Bank code and account are typed together, so the account is
// not seen as a stop of its own.
TEST_F(EntryTest, FocusGoesToTheFirstFieldThatNeedsInput)
{
    bookings.Append();
    entry.FocusFirstEmptyField();
    EXPECT_EQ(view.Focused, "EmpfaengerName");
    view.Type(TEntryField::Name, "MAX");
    entry.FocusFirstEmptyField();
    EXPECT_EQ(view.Focused, "EmpfaengerBLZ");
    view.Type(TEntryField::BankCode, "37040044");
    view.Type(TEntryField::Account, "532013000");
    entry.FocusFirstEmptyField();
    EXPECT_EQ(view.Focused, "Betrag");
    view.Type(TEntryField::Amount, "5");
    entry.FocusFirstEmptyField();
    EXPECT_EQ(view.Focused, "Vwz1");
}

} // namespace
