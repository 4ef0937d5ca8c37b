/*
 * Checks how TTemplates lists, stores, deletes, imports and applies payment templates, which live
 * as rows in the table Buchungen beside ordinary bookings. The fixture opens the templates query
 * for the current account and connects the store with the entry form and its view. Tests write
 * rows by SQL, call the store and read the result back by SQL, from the view or from the bookings
 * data set. Rows written behind an open data set reach it only after Requery or VorlagenLaden.
 * Questions to the user are answered by a scripted presenter.
 */
#include "ui/core/Templates.h"

#include "platform/db/Command.h"
#include "platform/db/DbError.h"
#include "storage/DataModule.h"

#include "EntryFixture.h"
#include "support/BookingRows.h"

#include "support/CaseName.h"

#include <gtest/gtest.h>

namespace {

class TemplatesTest : public EntryTest
{
protected:
    TemplatesTest()
    {
        templates.SetCommandText(TDatamod::TemplatesQuery());
        // The query is bound to the account that is current at this moment. A test that switches
        // KontoAktuell later calls VorlagenLaden to get the list of the new account.
        templates.SetParameter(QStringLiteral("konto"), options->KontoAktuell);
        templates.Open();
        store.AttachEntry(&entry, &view);
    }

    /// A pure template row of the current account; its ID.
    int AddTemplate(const QString& name, const QString& account, const QVariantMap& more = {})
    {
        // Offen 0, Vorlage 1 and Ausfuehrungsart "Vorlage" together make a pure template.
        // Overriding Offen with 1 and Ausfuehrungsart with "Unbekannt" gives an open booking that
        // is merely marked as a template, a difference that deletion depends on.
        QVariantMap values{{"KontoID", options->KontoAktuell},
                           {"EmpfaengerName", name},
                           {"EmpfaengerKtoNr", account},
                           {"EmpfaengerBLZ", "37040044"},
                           {"Betrag", 25.0},
                           {"Vwz1", "VORLAGE " + name},
                           {"Offen", 0},
                           {"Vorlage", 1},
                           {"Ausfuehrungsart", "Vorlage"}};
        for (auto it = more.cbegin(); it != more.cend(); ++it)
            values[it.key()] = it.value();
        return InsertBooking(database.Db(), values);
    }

    QVariant Column(int id, const QString& column)
    {
        // A placeholder can stand for a value but not for a column, so the column name goes into
        // the SQL text and only the ID is bound. When the row is gone the result reads as an empty
        // string, which the tests use on the column ID to prove a deletion.
        Command query(database.Db(), QStringLiteral("SELECT %1 FROM Buchungen WHERE ID = :id").arg(column));
        query.Bind("id", id);
        return query.QuerySingleValue();
    }

    int Count(const QString& where)
    {
        // The condition becomes part of the SQL as it stands, so texts in it need their own
        // quotes.
        Command query(database.Db(), "SELECT COUNT(*) FROM Buchungen WHERE " + where);
        return query.QuerySingleValue().toInt();
    }

    int LastId()
    {
        // Takes the highest ID for the row written last, so it has to be called right after the
        // insert in question.
        Command query(database.Db(), "SELECT Max(ID) FROM Buchungen");
        return query.QuerySingleValue().toInt();
    }

    DataSet templates{database.Db()};
    // Declared after templates, which it is built from.
    TTemplates store{*this, templates};
};

TEST_F(TemplatesTest, MarkedBookingsOfOneRecipientAppearOnceWithTheNewerData)
{
    // ALT and NEU share payee account and bank code and so collapse into one entry, the later row
    // with amount 2.0. The row with Vorlage 0 stays out of the list.
    AddTemplate("ALT", "532013000", {{"Offen", 1}, {"Ausfuehrungsart", "Unbekannt"}, {"Betrag", 1.0}});
    AddTemplate("NEU", "532013000", {{"Offen", 1}, {"Ausfuehrungsart", "Unbekannt"}, {"Betrag", 2.0}});
    AddTemplate("ANDERER", "111");
    AddTemplate("NICHT MARKIERT", "222", {{"Vorlage", 0}, {"Ausfuehrungsart", "Unbekannt"}});
    store.VorlagenLaden();
    EXPECT_EQ(view.TemplateNames, (QStringList{"ANDERER", "NEU"}));
    ASSERT_TRUE(templates.Locate("EmpfaengerName", "NEU"));
    EXPECT_DOUBLE_EQ(templates.FieldByName("Betrag").AsFloat(), 2.0);
}

TEST_F(TemplatesTest, TheListFollowsTheAccount)
{
    // Both kinds of quote in the name make sure that the account reaches the query as a value;
    // pasted into the SQL text it would end the string early.
    const QString account = QStringLiteral("Kasse 'A' \"Nord\"");
    AddTemplate("ERSTES KONTO", "111");
    options->KontoAktuell = account;
    AddTemplate("KASSE", "222");
    store.VorlagenLaden();
    EXPECT_EQ(view.TemplateNames, QStringList{"KASSE"});
    options->KontoAktuell = "Konto 1";
    store.VorlagenLaden();
    EXPECT_EQ(view.TemplateNames, QStringList{"ERSTES KONTO"});
}

TEST_F(TemplatesTest, DeletingUnmarksBookingsAndDeletesPureTemplatesOfThatAccountOnly)
{
    options->KontoAktuell = QStringLiteral("Kasse 'A' \"Nord\"");
    // Four rows that differ in one respect each: a marked open booking, a pure template for the
    // same payee account, a template for another payee, and one for the same payee under a
    // different own account. Deleting the first may touch only the first two.
    const int booking = AddTemplate("OFFEN", "532013000", {{"Offen", 1}, {"Ausfuehrungsart", "Unbekannt"}});
    const int pure = AddTemplate("VORLAGE", "532013000");
    const int other = AddTemplate("ANDERE", "999");
    const int elsewhere = AddTemplate("FREMD", "532013000", {{"KontoID", "Konto 1"}});

    store.DeleteTemplate(booking);
    EXPECT_EQ(Column(booking, "Vorlage").toInt(), 0) << "the open booking stays, without its mark";
    EXPECT_EQ(Column(booking, "Offen").toInt(), 1);
    EXPECT_EQ(Column(pure, "ID").toString(), "") << "the pure template of that payee account goes";
    EXPECT_EQ(Column(other, "ID").toInt(), other);
    EXPECT_EQ(Column(elsewhere, "ID").toInt(), elsewhere) << "another account keeps its template";

    store.DeleteTemplate(other);
    EXPECT_EQ(Column(other, "ID").toString(), "");
    store.VorlagenLaden();
    EXPECT_TRUE(view.TemplateNames.isEmpty());
}

TEST_F(TemplatesTest, OverwritingAnExistingTemplateIsAskedFirst)
{
    const int old = AddTemplate("MAX MUSTER", "532013000");
    AddBooking(ValidTransfer());
    const int rows = RowsInTable();
    {
        // The block ends the life of this presenter before the next one with the other answer is
        // created.
        ScriptedDialogPresenter dialogs;
        dialogs.Expect(TDialogKind::MessageDialog, "bereits eine Vorlage mit gleicher BLZ und Kontonummer", mrNo);
        EXPECT_FALSE(store.AddOrUpdateTemplate(true));
    }
    EXPECT_EQ(RowsInTable(), rows) << "No writes nothing";
    EXPECT_EQ(Column(old, "ID").toInt(), old);
    {
        ScriptedDialogPresenter dialogs;
        dialogs.Expect(TDialogKind::MessageDialog, "bereits eine Vorlage mit gleicher BLZ und Kontonummer", mrYes);
        EXPECT_TRUE(store.AddOrUpdateTemplate(true));
    }
    EXPECT_EQ(Column(old, "ID").toString(), "");
    // After Yes the old row is gone and the booking has been copied into a new one, so purpose and
    // amount are those of the booking, 10.0, and not the 25.0 of the old template.
    const int stored = LastId();
    EXPECT_EQ(Column(stored, "Ausfuehrungsart").toString(), "Vorlage");
    EXPECT_EQ(Column(stored, "Offen").toInt(), 0);
    EXPECT_EQ(Column(stored, "Vwz1").toString(), "RECHNUNG 1");
    EXPECT_DOUBLE_EQ(Column(stored, "Betrag").toDouble(), 10.0);
}

TEST_F(TemplatesTest, WithoutThePromptOnlyAMarkedBookingReplacesATemplate)
{
    const int old = AddTemplate("MAX MUSTER", "532013000");
    AddBooking(ValidTransfer());
    // With false as the last argument nobody is asked, and the booking on the form decides. It is
    // not marked yet, so the answer is no and the old template stays.
    EXPECT_FALSE(store.HandleTemplateIsAlreadyAvail("532013000", "37040044", false));
    EXPECT_EQ(Column(old, "ID").toInt(), old);
    bookings.Edit();
    bookings.FieldByName("Vorlage").SetValue(true);
    bookings.Post();
    // The booking is marked now, so the old template is deleted to make room.
    EXPECT_TRUE(store.HandleTemplateIsAlreadyAvail("532013000", "37040044", false));
    EXPECT_EQ(Column(old, "ID").toString(), "");
    EXPECT_TRUE(store.HandleTemplateIsAlreadyAvail("532013000", "37040044", false)) << "none left: room";
}

struct ImportRowCase
{
    const char* why;
    std::vector<QVariant> values;
    QString name;
    QString account;
    // A variant, because a row without a usable amount is expected to hold an empty text and not
    // the number 0.
    QVariant amount;
};

class ImportRowTest : public TemplatesTest, public ::testing::WithParamInterface<ImportRowCase>
{
};

TEST_P(ImportRowTest, BecomesATemplateOfTheCurrentAccount)
{
    const ImportRowCase& c = GetParam();
    ASSERT_TRUE(store.InsertTemplateIntoDB(c.values)) << c.why;
    const int id = LastId();
    EXPECT_EQ(Column(id, "EmpfaengerName").toString(), c.name) << c.why;
    EXPECT_EQ(Column(id, "EmpfaengerKtoNr").toString(), c.account) << c.why;
    EXPECT_EQ(Column(id, "Betrag"), c.amount) << c.why;
    EXPECT_EQ(Column(id, "KontoID").toString(), options->KontoAktuell);
    EXPECT_EQ(Column(id, "Ausfuehrungsart").toString(), "Vorlage");
    // The mandate date is the day of the import with its time cut to midnight.
    EXPECT_EQ(Column(id, "SEPAMandateDate").toString(), "2024-06-10 00:00:00");
}

std::vector<QVariant> Row(const char* name, const char* first, const char* account, const char* amount)
{
    // The position decides the meaning: surname, first name, account, bank code, amount, three
    // empty values and, at index 8, the first purpose line.
    return {name, first, account, "37040044", amount, "", "", "", "MIETE JUNI"};
}

// Surname and first name are joined by a comma only if both are there. The account loses its
// separators, so "12-34 56_7" becomes 1234567. An amount may carry thousands points and a
// currency: "1.234,56 EUR" becomes 1234.56. Both an empty amount and one that is no number are
// stored as empty text, and the row is still imported.
INSTANTIATE_TEST_SUITE_P(
    Templates, ImportRowTest,
    ::testing::Values(
        ImportRowCase{"surname and first name", Row("Meier", "Hans", "12-34 56_7", "12,50"), "Meier, Hans", "1234567", 12.5},
        ImportRowCase{"an amount with thousands and currency", Row("Meier", "", "1", "1.234,56 EUR"), "Meier", "1", 1234.56},
        ImportRowCase{"no amount", Row("", "Hans", "1", ""), "Hans", "1", QVariant(QStringLiteral(""))},
        ImportRowCase{"an amount that is none", Row("X", "", "1", "zwölf"), "X", "1", QVariant(QStringLiteral(""))}),
    NamedByWhy());

TEST_F(TemplatesTest, TheRowsOfAnImportRunShareItsMomentAcrossMidnight)
{
    // One second before midnight; advancing by 2000 milliseconds leads to 00:00:01 on the next
    // day.
    const QDateTime run(QDate(2024, 6, 10), QTime(23, 59, 59));
    const struct
    {
        const char* why;
        QDateTime moment;
        QString written;
        QString mandateDate;
    } cases[] = {
        {"in a run", run, "2024-06-10 23:59:59", "2024-06-10 00:00:00"},
        {"outside a run", QDateTime(), "2024-06-11 00:00:01", "2024-06-11 00:00:00"},
    };
    for (const auto& c : cases) {
        clock.Set(run);
        // The moment is set before the clock moves on, so the row is written after midnight. With
        // a valid moment it still carries 10.06. at 23:59:59; with an invalid one, which stands
        // for no run, it takes the clock's 11.06.
        store.SetRunMoment(c.moment);
        clock.Advance(2000);
        ASSERT_TRUE(store.InsertTemplateIntoDB(Row("A", "", "1", "1,00"))) << c.why;
        EXPECT_EQ(Column(LastId(), "Datum").toString(), c.written) << c.why;
        EXPECT_EQ(Column(LastId(), "SEPAMandateDate").toString(), c.mandateDate) << c.why;
    }
}

// An import must learn of a template it could not write, as of a booking; nothing is
// reported as written that is not.
TEST_F(TemplatesTest, AnImportRowTheDatabaseRefusesRaises)
{
    // The trigger refuses only rows with Ausfuehrungsart "Vorlage", so ordinary bookings could
    // still be written.
    database.Db().ExecuteScript("CREATE TRIGGER vorlage_abgelehnt BEFORE INSERT ON Buchungen WHEN NEW.Ausfuehrungsart = "
                                "'Vorlage' BEGIN SELECT RAISE(ABORT, 'abgelehnt'); END");
    const int before = Count("1 = 1");
    EXPECT_THROW(store.InsertTemplateIntoDB(Row("A", "", "1", "1,00")), DbError);
    EXPECT_EQ(Count("1 = 1"), before);
}

TEST_F(TemplatesTest, ImportedPurposeLinesAreCut)
{
    std::vector<QVariant> values = Row("A", "", "1", "");
    // 30 characters against a limit of 27: the last three are dropped and do not move on into
    // Vwz2.
    values[8] = QString(30, u'V');
    ASSERT_TRUE(store.InsertTemplateIntoDB(values));
    EXPECT_EQ(Column(LastId(), "Vwz1").toString(), QString(27, u'V'));
    EXPECT_EQ(Column(LastId(), "Vwz2").toString(), "");
}

TEST_F(TemplatesTest, OnlyTheRecipientAndTheDateChangeWhenValuesAreKept)
{
    const int id = AddTemplate("VORLAGE GMBH", "DE89370400440532013000",
                               {{"EmpfaengerBLZ", "COBADEFFXXX"}, {"SEPAMandateReference", "M-1"}});
    // The template was inserted behind the open data set, which has to read again before the store
    // can find it by ID.
    templates.Requery();
    QVariantMap current = ValidTransfer("ALT");
    // A date other than the expected 10.06.2024, so the comparison below shows that it really was
    // replaced.
    current["Datum"] = QDateTime(QDate(2024, 7, 1), QTime(0, 0));
    AddBooking(current);
    store.VorlageEintragen(id, false);
    EXPECT_EQ(bookings.FieldByName("EmpfaengerName").AsString(), "VORLAGE GMBH");
    EXPECT_EQ(bookings.FieldByName("EmpfaengerKtoNr").AsString(), "DE89370400440532013000");
    EXPECT_EQ(bookings.FieldByName("Datum").AsDateTime().date(), QDate(2024, 6, 10));
    EXPECT_DOUBLE_EQ(bookings.FieldByName("Betrag").AsFloat(), 10.0) << "the amount stays";
    EXPECT_EQ(bookings.FieldByName("Vwz1").AsString(), "RECHNUNG 1");

    // True takes over the template's own values too: amount 25.0, mandate reference, and the
    // purpose, which AddTemplate builds from "VORLAGE " and the name.
    store.VorlageEintragen(id, true);
    EXPECT_DOUBLE_EQ(bookings.FieldByName("Betrag").AsFloat(), 25.0);
    EXPECT_EQ(bookings.FieldByName("Vwz1").AsString(), "VORLAGE VORLAGE GMBH");
    EXPECT_EQ(bookings.FieldByName("SEPAMandateReference").AsString(), "M-1");
    EXPECT_EQ(view.Focused, "Vwz1") << "the first empty field after the amount";

    options->DebitAsSEPADebit = true;
    store.VorlageEintragen(id, true);
    EXPECT_EQ(bookings.FieldByName("SEPAMandateReference").AsString(), "") << "a new mandate reference is made later";
}

TEST_F(TemplatesTest, ThreeChosenTemplatesMakeThreeBookingsTheFirstInTheCurrentOne)
{
    // A braced list is evaluated from left to right, so the IDs stand in the order the templates
    // were inserted.
    const QList<int> ids{AddTemplate("EINS", "1"), AddTemplate("ZWEI", "2"), AddTemplate("DREI", "3")};
    templates.Requery();
    bookings.Append();
    // The booking begun by Append is not in the table yet and not counted here. It takes the first
    // template, and the other two get bookings of their own, which makes the three additional
    // rows.
    const int before = Count("Offen = 1");
    store.InsertTemplates(ids, false);
    EXPECT_EQ(Count("Offen = 1"), before + 3);
    EXPECT_EQ(Count("Offen = 1 AND EmpfaengerName = 'EINS'"), 1);
    EXPECT_EQ(Count("Offen = 1 AND EmpfaengerName = 'DREI' AND Betrag = 25"), 1);
}

TEST_F(TemplatesTest, OnlyAccountDataLeavesAmountAndPurposeOut)
{
    const int id = AddTemplate("EINS", "1");
    templates.Requery();
    bookings.Append();
    store.InsertTemplates({id}, true);
    // The amount may be null or 0, but the purpose has to be null. Both values are set in the
    // template, so they were left out on purpose.
    EXPECT_EQ(Count("Offen = 1 AND EmpfaengerName = 'EINS' AND IFNULL(Betrag, 0) = 0 AND Vwz1 IS NULL"), 1);
}

TEST_F(TemplatesTest, AChangedFormAsksWhetherTheTemplateMakesANewBooking)
{
    AddBooking(ValidTransfer());
    entry.SetModified(true);
    struct
    {
        int answer;
        bool result;
        bool cancelled;
    } cases[] = {{mrYes, true, false}, {mrNo, false, false}, {mrCancel, false, true}};
    for (const auto& c : cases) {
        ScriptedDialogPresenter dialogs;
        dialogs.Expect(TDialogKind::MessageDialog, "Soll für die ausgewählte Vorlage eine neue Buchung erstellt werden?",
                       c.answer);
        // Starts as the opposite of the expected value, so the check fails if the call never
        // writes to it.
        bool cancelled = !c.cancelled;
        EXPECT_EQ(store.AskNewBookingForTemplate(cancelled), c.result);
        EXPECT_EQ(cancelled, c.cancelled);
        // An answer may leave a new booking begun; cancelling it gives the next case the same
        // start, and the changed flag is set again for the same reason.
        if (bookings.State() == TDataSetState::dsInsert)
            bookings.Cancel();
        entry.SetModified(true);
    }
    entry.SetModified(false);
    // No dialog is announced to this presenter, since an unchanged form must go through without a
    // question.
    ScriptedDialogPresenter silent;
    bool cancelled = true;
    EXPECT_FALSE(store.AskNewBookingForTemplate(cancelled)) << "an unchanged form is not asked about";
    EXPECT_FALSE(cancelled);
}

struct NumericsCase
{
    const char* why;
    const char* account;
    const char* bank;
    const char* amount;
    // Empty when the numbers are fine: then no dialog is announced and ValidateNumerics has to
    // return true.
    const char* message;
};

class NumericsTest : public TemplatesTest, public ::testing::WithParamInterface<NumericsCase>
{
};

TEST_P(NumericsTest, RefusesBadNumbersWithTheirText)
{
    const NumericsCase& c = GetParam();
    bookings.Append();
    // The values are typed into the view rather than set on the data set, so letters such as "ABC"
    // can stand in a field meant for numbers.
    view.Type(TEntryField::Account, c.account);
    view.Type(TEntryField::BankCode, c.bank);
    view.Type(TEntryField::Amount, c.amount);
    ScriptedDialogPresenter dialogs;
    // Looks at the first character, which is the closing zero for an empty text.
    if (*c.message)
        dialogs.Expect(TDialogKind::MessageDialog, QString::fromUtf8(c.message), mrOk);
    EXPECT_EQ(store.ValidateNumerics(), *c.message == 0) << c.why;
}

// Empty fields pass, so only a filled field can be refused. Each refused row has one bad value
// beside good or empty ones, which ties the message to that field.
INSTANTIATE_TEST_SUITE_P(
    Templates, NumericsTest,
    ::testing::Values(
        NumericsCase{"all fine", "532013000", "37040044", "10,00", ""},
        NumericsCase{"empty fields pass", "", "", "", ""},
        NumericsCase{"no account", "ABC", "37040044", "", "Bitte überprüfen Sie Kontonummer oder IBAN oder löschen Sie diese Buchung."},
        NumericsCase{"no bank code", "532013000", "123", "", "Bitte überprüfen Sie Bankleitzahl oder BIC oder löschen Sie diese Buchung."},
        NumericsCase{"too much", "532013000", "37040044", "1000000000", "Bitte überprüfen Sie den Betrag oder löschen Sie diese Buchung."}),
    NamedByWhy());

TEST_F(TemplatesTest, SavingABlankTemplateStoresItAndAsksAboutAValidBooking)
{
    // Only a valid booking leads to the question about deleting it. Without an account the booking
    // is invalid, the dialog merely reports the stored template, and the booking goes.
    struct
    {
        const char* why;
        const char* account;
        int answer;
        const char* question;
        bool bookingKept;
    } cases[] = {{"valid, Yes deletes the booking", "532013000", mrYes,
                  "Die Vorlage wurde gespeichert.\r\nMöchten Sie die gültige Buchung löschen?", false},
                 {"valid, No stores it", "532013000", mrNo,
                  "Die Vorlage wurde gespeichert.\r\nMöchten Sie die gültige Buchung löschen?", true},
                 {"invalid (no account), deleted", "", mrOk, "Die Vorlage wurde gespeichert.", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        QVariantMap booking = ValidTransfer();
        booking["EmpfaengerKtoNr"] = c.account;
        AddBooking(booking);
        const int id = bookings.FieldByName("ID").AsInteger();
        // IFNULL makes the condition match an empty account whether it was stored as null or as
        // empty text.
        const QString sameTemplate =
            QStringLiteral("Ausfuehrungsart = 'Vorlage' AND IFNULL(EmpfaengerKtoNr, '') = '%1'").arg(c.account);
        ScriptedDialogPresenter dialogs;
        dialogs.Expect(TDialogKind::MessageDialog, "Die Vorlage wurde gespeichert.", c.answer);
        // The template from the first case is still there in the second, which uses the same
        // account, so the overwrite question comes up as well. It is shown before the message that
        // the template was stored, although announced after it.
        if (Count(sameTemplate) > 0)
            dialogs.Expect(TDialogKind::MessageDialog, "bereits eine Vorlage", mrYes);
        store.SaveAsBlankTemplate();
        // The announced text is only the part that all cases share; the full wording of the last
        // dialog is compared here.
        EXPECT_EQ(dialogs.Requests().back().Text, QString::fromUtf8(c.question));
        EXPECT_EQ(Count(QStringLiteral("ID = %1").arg(id)), c.bookingKept ? 1 : 0);
        // Stays at 1 in the second case too, because the new template replaces the earlier one.
        EXPECT_EQ(Count(sameTemplate), 1);
        // Brings the data set in line with the table before the next case adds its booking.
        bookings.Requery();
    }
}

} // namespace
