/*
 * Drives the account settings without a window: tests edit fields of the accounts dataset, call
 * the settings object as the dialog would, and compare the stored tables. Edits gather in the
 * dataset's current row until ValidateAccountPage or a switch of account saves them. Questions are
 * answered by a script that has to be filled before the call that asks. Changes already saved can
 * still be taken back by CancelChanges, and CommitChanges makes them visible to other connections.
 * Tests that write to Kontos by SQL before working on the list must requery the dataset, place it
 * on a row and fill the list again.
 */
#include "ui/core/AccountSettings.h"

#include "AutomationFixture.h"
#include "FixtureBanking.h"
#include "storage/PendingSends.h"
#include "storage/SendLock.h"

namespace {

/// The settings dialog's own accounts dataset over "Konto 1" (Nr 1) and "Privat" (Nr 2),
/// on Privat.
class AccountSettingsTest : public AutomationTest
{
protected:
    // The dataset must be open and the initial account named before the list is filled, as filling
    // it selects the current account. Focus requests are just recorded, since there are no
    // controls.
    AccountSettingsTest()
    {
        accounts.SetCommandText(QStringLiteral("SELECT * FROM Kontos"));
        accounts.Open();
        settings.InitialAccount = Options().KontoAktuell;
        settings.OnFocus = [this](TAccountControl control) { focused.push_back(control); };
        settings.FillAccountList(true);
    }

    void Set(const char* field, const QVariant& value)
    {
        // Starts an edit only from browse state. A row being edited or inserted is kept, so
        // several calls build up one unsaved change.
        if (accounts.State() == TDataSetState::dsBrowse)
            accounts.Edit();
        accounts.FieldByName(QLatin1String(field)).SetValue(value);
    }
    QString Get(const char* field) { return accounts.FieldByName(QLatin1String(field)).AsString(); }
    // Reads the table by a command of its own, so a name still unsaved in the dataset does not
    // show up here.
    QStringList StoredNames()
    {
        QStringList names;
        Command read(Db(), QStringLiteral("SELECT Konto FROM Kontos ORDER BY Nr"));
        while (read.Step())
            names << read.ColumnValue(0).toString();
        return names;
    }
    // Counts by the stored account name, which is what ties a booking to its account.
    int BookingsOf(const QString& account)
    {
        Command count(Db(), QStringLiteral("SELECT COUNT(*) FROM Buchungen WHERE KontoID = :konto"));
        count.Bind(QStringLiteral("konto"), account);
        return count.QuerySingleValue().toInt();
    }
    // Finds the entry by its name whatever its number. The name is escaped and anchored at the
    // end, so "Konto 1" matches "Konto 1: Konto 1" and no longer name. With no match the index is
    // -1.
    void Select(const QString& name)
    {
        settings.SelectAccount(static_cast<int>(settings.EntryTexts().indexOf(
            QRegularExpression(QStringLiteral("^Konto \\d+: ") + QRegularExpression::escape(name) + u'$'))));
    }

    FixtureBanking banking;
    DataSet accounts{Db()};
    TAccountSettings settings{Db(), accounts};
    std::vector<TAccountControl> focused;
};

// Privat is the second entry, so its index counted from zero is 1.
TEST_F(AccountSettingsTest, ListsTheAccountsAndStandsOnTheCurrentOne)
{
    EXPECT_EQ(settings.EntryTexts(), (QStringList{"Konto 1: Konto 1", "Konto 2: Privat"}));
    EXPECT_EQ(settings.CurrentIndex(), 1);
    EXPECT_EQ(settings.CurrentName(), "Privat");
}

// The old name holds both kinds of quote and the new one double quotes, so a rename that pasted
// names into its SQL text would break here.
TEST_F(AccountSettingsTest, ARenameWithQuotesMovesTheBookings)
{
    Exec(QStringLiteral("UPDATE Kontos SET Konto = :name WHERE Nr = 2"), {{"name", "Kasse 'A' \"Nord\""}});
    Exec(QStringLiteral("UPDATE Buchungen SET KontoID = :name"), {{"name", "Kasse 'A' \"Nord\""}});
    AddBooking({{"KontoID", "Kasse 'A' \"Nord\""}});
    AddBooking({{"KontoID", "Kasse 'A' \"Nord\""}});
    // The SQL above went past the dataset. Requery fetches the new name, Locate returns to the
    // row, and the list is filled from it before the edit begins.
    accounts.Requery();
    accounts.Locate("Nr", 2);
    settings.FillAccountList(false);

    Set("Konto", "Kasse \"B\"");
    ASSERT_TRUE(settings.ValidateAccountPage());

    EXPECT_EQ(BookingsOf("Kasse \"B\""), 2);
    EXPECT_EQ(BookingsOf("Kasse 'A' \"Nord\""), 0);
    EXPECT_EQ(StoredNames(), (QStringList{"Konto 1", "Kasse \"B\""}));
}

// Two accounts have number 2 here, so a rename that looked up the account by number could move
// Verein's booking or rename its row. The expected counts are 2 for Haushalt and still 1 for
// Verein.
TEST_F(AccountSettingsTest, ARenameMovesTheBookingsOfTheRenamedAccountAlthoughAnotherSharesItsNumber)
{
    // As a database from before account numbers were kept unique may hold them.
    Exec(QStringLiteral("DROP INDEX uc_kontos_nr"), {});
    Exec(QStringLiteral("INSERT INTO Kontos (Nr, Konto, KontoNr, BLZ, DefaultType) VALUES (2, 'Verein', '555', '37040044', 0)"), {});
    AddBooking({{"KontoID", "Privat"}});
    AddBooking({{"KontoID", "Privat"}});
    AddBooking({{"KontoID", "Verein"}});
    accounts.Requery();
    // Located by name, because number 2 now fits two rows.
    accounts.Locate("Konto", "Privat");
    settings.FillAccountList(false);

    Set("Konto", "Haushalt");
    ASSERT_TRUE(settings.ValidateAccountPage());

    EXPECT_EQ(BookingsOf("Haushalt"), 2);
    EXPECT_EQ(BookingsOf("Privat"), 0);
    EXPECT_EQ(BookingsOf("Verein"), 1);
    EXPECT_EQ(StoredNames(), (QStringList{"Konto 1", "Haushalt", "Verein"}));
}

// The numbers are 7 and 2, with 2 in the last row. Counting on from the last row would give 3; one
// above the highest gives 8.
TEST_F(AccountSettingsTest, ANewAccountTakesANumberNoOtherHas)
{
    Exec(QStringLiteral("UPDATE Kontos SET Nr = 7 WHERE Konto = 'Konto 1'"), {});
    accounts.Requery();
    settings.FillAccountList(false);
    // No declines the assistant, so the empty function passed to NewAccount is not needed.
    dialogs.Expect(TDialogKind::MessageDialog, "Konto-Assistenten", mrNo);

    settings.NewAccount({});

    EXPECT_EQ(Get("Nr"), "8") << "the last row's number is 2";
}

// The new name differs from "Konto 1" in case alone and must still count as taken. Neither the
// bookings nor the names may have moved when the rename fails.
TEST_F(AccountSettingsTest, ARenameToAnotherAccountsNameChangesNothing)
{
    AddBooking({{"KontoID", "Privat"}});
    AddBooking({{"KontoID", "Konto 1"}});
    dialogs.Expect(TDialogKind::MessageDialog, "Fehler beim Umbenennen des Kontos. Stellen Sie sicher, dass der Name nicht doppelt vorkommt.", mrOk);

    Set("Konto", "KONTO 1");
    EXPECT_FALSE(settings.ValidateAccountPage());

    EXPECT_EQ(BookingsOf("Privat"), 1);
    EXPECT_EQ(BookingsOf("Konto 1"), 1);
    EXPECT_EQ(StoredNames(), (QStringList{"Konto 1", "Privat"}));
    // The list has to return to the stored names instead of showing the refused one.
    settings.FillAccountList(false);
    EXPECT_EQ(settings.EntryTexts(), (QStringList{"Konto 1: Konto 1", "Konto 2: Privat"})) << "no account is called KONTO 1 twice";

    // A second attempt after the failure must look for the bookings under the stored "Privat", not
    // under the refused "KONTO 1", where it would find none of its own.
    Set("Konto", "Haushalt");
    ASSERT_TRUE(settings.ValidateAccountPage());
    EXPECT_EQ(BookingsOf("Haushalt"), 1) << "the renamed account's, found by its stored name";
    EXPECT_EQ(BookingsOf("Konto 1"), 1);
}

// Yes saves the rename and moves the booking to "C" before the switch. Cancel must then undo more
// than the open edit: the name, the booking's account and the current account all return.
TEST_F(AccountSettingsTest, CancelTakesBackARenameSavedWhileSwitching)
{
    AddBooking({{"KontoID", "Privat"}});
    dialogs.Expect(TDialogKind::MessageDialog, "Das Konto 'C' wurde geändert. Möchten Sie die Änderungen speichern?", mrYes);

    Set("Konto", "C");
    Select("Konto 1");
    EXPECT_EQ(settings.CurrentName(), "Konto 1");
    settings.CancelChanges();

    EXPECT_EQ(Options().KontoAktuell, "Privat");
    EXPECT_EQ(StoredNames(), (QStringList{"Konto 1", "Privat"}));
    EXPECT_EQ(BookingsOf("Privat"), 1);
    EXPECT_EQ(BookingsOf("C"), 0);
}

// No drops the edit and also gives up the switch: the selection is still on Privat, now
// unmodified.
TEST_F(AccountSettingsTest, SwitchingAndAnsweringNoKeepsTheSavedValues)
{
    dialogs.Expect(TDialogKind::MessageDialog, "Das Konto 'Anders' wurde geändert.", mrNo);

    Set("Konto", "Anders");
    Select("Konto 1");

    EXPECT_EQ(settings.CurrentName(), "Privat");
    EXPECT_FALSE(settings.AccountModified());
    EXPECT_EQ(StoredNames(), (QStringList{"Konto 1", "Privat"}));
}

// Two dialogs follow each other: Yes tries to save, the empty name is refused, and the edit stays
// open with the focus sent to the name.
TEST_F(AccountSettingsTest, SwitchingAndAnsweringYesOnAnInvalidPageStays)
{
    dialogs.Expect(TDialogKind::MessageDialog, "wurde geändert", mrYes);
    dialogs.Expect(TDialogKind::MessageDialog, "Bitte geben Sie einen Kontonamen an.", mrOk);

    Set("Konto", "");
    Select("Konto 1");

    EXPECT_TRUE(settings.AccountModified());
    EXPECT_EQ(focused, std::vector<TAccountControl>{TAccountControl::Name});
}

// "Neues Konto" is just the list's text for an unnamed row. Number 3 follows the highest, 2.
// Validation refuses the row, so the table still holds two accounts.
TEST_F(AccountSettingsTest, ANewAccountMustBeNamedBeforeItIsSaved)
{
    dialogs.Expect(TDialogKind::MessageDialog, "Konto-Assistenten", mrNo);
    dialogs.Expect(TDialogKind::MessageDialog, "Bitte geben Sie einen Kontonamen an.", mrOk);

    settings.NewAccount({});
    EXPECT_EQ(settings.EntryTexts().last(), "Konto 3: Neues Konto");
    EXPECT_EQ(Get("Nr"), "3");
    EXPECT_EQ(Get("PAINVersionTransaction"), "3");
    EXPECT_FALSE(settings.ValidateAccountPage());
    EXPECT_EQ(StoredNames().size(), 2);
}

// The check for duplicates reads names that the list also shows, so the new row could be taken for
// its own duplicate once the list is filled again. The second half makes sure that a real
// duplicate is still found.
TEST_F(AccountSettingsTest, ANewAccountIsNoOtherAccountOnceTheListShowsIt)
{
    dialogs.Expect(TDialogKind::MessageDialog, "Konto-Assistenten", mrNo);
    settings.NewAccount({});
    Set("Konto", "Kasse");
    Set("Auftraggeber", "MAX MUSTERMANN");
    Set("KontoNr", "532013000");
    Set("BLZ", "37040044");
    Set("Kreditinstitut", "COMMERZBANK");
    // Leaving the account-number edit fills the list again, with the new row's name.
    settings.FillAccountList(false);
    ASSERT_EQ(settings.EntryTexts().last(), "Konto 3: Kasse");

    EXPECT_TRUE(settings.ValidateAccountPage());
    EXPECT_EQ(StoredNames(), (QStringList{"Konto 1", "Privat", "Kasse"}));

    dialogs.Expect(TDialogKind::MessageDialog, "Konto-Assistenten", mrNo);
    dialogs.Expect(TDialogKind::MessageDialog, "Es existiert bereits ein Konto mit diesem Namen.", mrOk);
    settings.NewAccount({});
    Set("Konto", "kasse");
    settings.FillAccountList(false);
    // "kasse" meets the stored "Kasse", so the check must ignore case while still leaving out the
    // row itself.
    EXPECT_FALSE(settings.ValidateAccountPage()) << "another account's name, in other case";
}

// The function stands in for the assistant: it writes the account by SQL and returns its name.
// NewAccount has to read the table again to find that row and select it.
TEST_F(AccountSettingsTest, TheWizardsAccountBecomesCurrent)
{
    dialogs.Expect(TDialogKind::MessageDialog, "Konto-Assistenten", mrYes);

    settings.NewAccount([this] {
        Exec(QStringLiteral("INSERT INTO Kontos (Nr, Konto, Auftraggeber, KontoNr, BLZ, DefaultType) "
                            "VALUES (3, 'Neu', 'NEU', '1234567890', '70000997', 0)"),
             {});
        return QStringLiteral("Neu");
    });

    EXPECT_EQ(settings.CurrentName(), "Neu");
    EXPECT_EQ(settings.EntryTexts().size(), 3);
}

// The expected name is cut to 58 characters before it is put in upper case. The order matters,
// because a letter such as ß becomes two and makes the text longer.
TEST_F(AccountSettingsTest, TheBankCodeNamesTheInstituteInUpperCaseAsTheFieldHoldsIt)
{
    Set("BLZ", "37040044");
    settings.BankCodeChanged();
    EXPECT_EQ(Get("Kreditinstitut"), GetHBCIBanking().GetBankName("37040044").left(58).toUpper());
    EXPECT_FALSE(Get("Kreditinstitut").isEmpty());

    Set("BLZ", "70000997");
    settings.BankCodeChanged();
    EXPECT_EQ(Get("Kreditinstitut"), "TESTBANK (SIMULIERT)");

    // The blank is taken out of the field itself, and a code no bank has gets a fixed text in
    // place of a name.
    Set("BLZ", "1 23");
    settings.BankCodeChanged();
    EXPECT_EQ(Get("BLZ"), "123");
    EXPECT_EQ(Get("Kreditinstitut"), "UNBEKANNTES INSTITUT");
}

// AccountNoEntered has to run before the number changes, as the decision depends on the old one.
// With 1234 changed to 5678, the id "1234" follows, "MAX01" stays, and an empty id is filled with
// 5678.
TEST_F(AccountSettingsTest, TheUserIdFollowsTheAccountNumberOnlyWhenItWasTheNumber)
{
    for (const auto& [userId, expected] : {std::pair{"1234", "5678"}, std::pair{"MAX01", "MAX01"}, std::pair{"", "5678"}}) {
        Set("KontoNr", "1234");
        Set("Benutzerkennung", userId);
        settings.AccountNoEntered();
        Set("KontoNr", "5678");
        settings.AccountNoLeft();
        EXPECT_EQ(Get("Benutzerkennung"), expected) << userId;
    }
}

// The BLZ field holds a BIC here. One that differs from the IBAN's is reported; an empty one is
// filled in without a message, which is why the script has a single dialog.
TEST_F(AccountSettingsTest, AnIbanWhoseBicDiffersWarnsWithTheFoundBic)
{
    dialogs.Expect(TDialogKind::MessageDialog, "Die gefundene BIC für diese IBAN lautet COBADEFFXXX.", mrOk);
    Set("BLZ", "BYLADEM1001");
    settings.AccountNoEntered();
    Set("KontoNr", "DE89370400440532013000");
    settings.AccountNoLeft();

    Set("BLZ", "");
    settings.AccountNoLeft();
    EXPECT_EQ(Get("BLZ"), "COBADEFFXXX");
}

// Deletion works on the row the dataset stands on, so moving to number 1 first selects the victim.
// Privat is left alone and can no longer be deleted.
TEST_F(AccountSettingsTest, DeletingTheCurrentAccountMakesTheNextOneCurrent)
{
    dialogs.Expect(TDialogKind::MessageDialog, "Wollen Sie dieses Konto wirklich löschen?", mrYes);
    accounts.Locate("Nr", 1);

    ASSERT_TRUE(settings.CanDelete());
    settings.DeleteAccount();

    EXPECT_EQ(StoredNames(), QStringList{"Privat"});
    EXPECT_EQ(Options().KontoAktuell, "Privat");
    EXPECT_FALSE(settings.CanDelete()) << "the last account stays";
}

// Privat has two open bookings, one executed and one template, four rows in all. The booking of
// "Konto 1" must appear neither in the question nor among the deleted rows. The expected text also
// fixes singular and plural: "2 offene Buchungen" but "1 Vorlage".
TEST_F(AccountSettingsTest, TheDeleteQuestionNamesWhatGoesAndCancelKeepsItAll)
{
    AddBooking({});
    AddBooking({{"EmpfaengerName", "Zweite"}});
    AddBooking({{"Offen", 0}, {"Ausfuehrungsart", "SEPA-Datei"}});
    AddBooking({{"Offen", 0}, {"Ausfuehrungsart", "Vorlage"}});
    AddBooking({{"KontoID", "Konto 1"}});
    dialogs.Expect(TDialogKind::MessageDialog,
                   "Wollen Sie dieses Konto wirklich löschen?\r\n\r\nDas Konto „Privat“ hat 2 offene Buchungen, 1 "
                   "ausgeführte Buchung in der Historie und 1 Vorlage. Sie werden mit dem Konto gelöscht, wenn Sie die "
                   "Einstellungen mit OK schließen.",
                   mrYes);

    settings.DeleteAccount();
    ASSERT_EQ(dialogs.Requests().size(), 1u);
    // The default button must be No, so that a question closed without a real choice deletes
    // nothing.
    EXPECT_EQ(dialogs.Requests()[0].DefaultButton, TMsgDlgBtn::mbNo) << "an answer taken without a window keeps it";
    EXPECT_EQ(StoredNames(), QStringList{"Konto 1"});
    EXPECT_EQ(BookingsOf("Privat"), 0) << "nothing stays under a name no account has";
    EXPECT_EQ(Options().KontoAktuell, "Konto 1");

    // The rows were already gone from the tables, so Cancel has to bring back the account, its
    // four bookings and the choice of current account together.
    settings.CancelChanges();
    EXPECT_EQ(StoredNames(), (QStringList{"Konto 1", "Privat"}));
    EXPECT_EQ(BookingsOf("Privat"), 4);
    EXPECT_EQ(BookingsOf("Konto 1"), 1);
    EXPECT_EQ(Options().KontoAktuell, "Privat");
}

TEST_F(AccountSettingsTest, OkWritesTheDeletionWithTheAccountsBookings)
{
    AddBooking({});
    AddBooking({{"KontoID", "Konto 1"}});
    dialogs.Expect(TDialogKind::MessageDialog, "Wollen Sie dieses Konto wirklich löschen?", mrYes);

    settings.DeleteAccount();
    settings.CommitChanges();

    // A connection of its own sees committed data only, so reading "Konto 1" here shows that the
    // deletion was really written and not just pending on the test's connection.
    Connection other;
    other.OpenReadOnly(Options().DBPath + "/velmo.mdb");
    EXPECT_EQ(Command(other, "SELECT group_concat(Konto) FROM Kontos").QuerySingleValue().toString(), "Konto 1");
    // group_concat joins the rows with commas, so a single name proves that a single row is left.
    EXPECT_EQ(Command(other, "SELECT group_concat(KontoID) FROM Buchungen").QuerySingleValue().toString(), "Konto 1");
}

// The script holds the refusal and no question, so the check for unsettled sends has to come
// before the user is asked to confirm.
TEST_F(AccountSettingsTest, AnAccountWithAnUnsettledOnlineSendIsNotDeleted)
{
    const int sent = AddBooking({});
    TPendingSend send;
    send.Time = QDateTime(Today(), QTime(9, 0));
    send.Account = "Privat";
    send.Kind = "SEPA";
    send.IDs = {sent};
    // The lock goes at once: the send looks interrupted, which holds its bookings as well.
    TPendingSends::Record(Db(), send).reset();
    dialogs.Expect(TDialogKind::MessageDialog, "Das Konto „Privat“ kann nicht gelöscht werden", mrOk);

    settings.DeleteAccount();

    EXPECT_EQ(StoredNames(), (QStringList{"Konto 1", "Privat"}));
    EXPECT_EQ(BookingsOf("Privat"), 1);
}

} // namespace
