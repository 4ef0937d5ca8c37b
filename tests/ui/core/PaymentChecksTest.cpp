/*
 * Checks the steps around sending payments: handling the bank's answer, converting special
 * transfers, finding an export folder, mailing the archive and validating the account. Tests run
 * TPaymentChecks with the fixture's host and services, script the dialogs, folder choices and mail
 * results beforehand, and then look at the return value and the database. After a direct change to
 * Kontos, ReloadAccounts has to run before the checks so that they work with the new values. Two
 * further parts cover the mailer, run against small shell scripts, and a host whose account can't
 * be read.
 */
#include "ui/core/PaymentChecks.h"

#include "AutomationFixture.h"
#include "framework/Qev.Net.Mapi.h"
#include "payments/Velmo.SEPAXML.h"
#include "storage/PendingSends.h"
#include "storage/SendLock.h"
#include "support/CaseName.h"

#include <QDir>
#include <QFile>

namespace {

class PaymentChecksTest : public AutomationTest
{
protected:
    TPaymentChecks checks{host, services};
};

struct ResponseCase
{
    THBCIResult result;
    // Whether the booking that was sent is closed afterwards.
    bool marked;
    // The expected return value of HandleBankResponse.
    bool returns;
    TDialogKind kind;
    // It also decides whether a dialog is scripted at all; when it is empty, kind is not used.
    const char* fragment;  // "" = no message
    const char* why;
};

// GoogleTest finds this overload through the namespace of ResponseCase and prints the reason for a
// case instead of its raw bytes. It has to stay in the same namespace as the type.
void PrintTo(const ResponseCase& c, std::ostream* os)
{
    *os << c.why;
}

class BankResponseTest : public PaymentChecksTest, public ::testing::WithParamInterface<ResponseCase> {};

TEST_P(BankResponseTest, MarksShowsAndAnswersByResult)
{
    const ResponseCase& c = GetParam();
    const int sent = AddBooking({});
    // This booking isn't in the ID list passed below, so it must stay open whatever the bank
    // answers.
    const int refused = AddBooking({{"EmpfaengerName", "Abgelehnt"}});
    ReopenBookings();
    if (*c.fragment != '\0')
        dialogs.Expect(c.kind, QString::fromUtf8(c.fragment), mrOk);
    EXPECT_EQ(checks.HandleBankResponse(c.result, "Auftrag 0020", false, {sent}), c.returns);
    EXPECT_EQ(!IsOpen(sent), c.marked);
    EXPECT_TRUE(IsOpen(refused)) << "a booking the file left out stays open";
    if (c.marked) {
        EXPECT_EQ(Column(sent, "Ausfuehrungsart").toString(), "HBCI-Übertragung");
    }
}

// Information and warning count as carried out: the booking is marked and the call returns true,
// just as for success. Failure and cancel leave it open and return false.
const ResponseCase kResponseCases[] = {
    {THBCIResult::hrSuccess, true, true, TDialogKind::TaskDialog, "Auftrag 0020", "success shows the bank's text"},
    {THBCIResult::hrInformation, true, true, TDialogKind::MessageDialog, "Die Bank hat einen Hinweis", "information"},
    {THBCIResult::hrWarning, true, true, TDialogKind::MessageDialog, "jedoch hat die Bank eine Warnung", "warning"},
    {THBCIResult::hrFailure, false, false, TDialogKind::MessageDialog, "Der Vorgang war nicht erfolgreich", "failure"},
    {THBCIResult::hrUserCancel, false, false, TDialogKind::MessageDialog, "", "a cancel shows nothing"},
};

INSTANTIATE_TEST_SUITE_P(Results, BankResponseTest, ::testing::ValuesIn(kResponseCases), NamedByWhy());

TEST_F(PaymentChecksTest, TheSendsRecordEndsWithTheMarkingOrTheRefusalAndStaysWhileUndecided)
{
    struct Answer
    {
        THBCIResult result;
        const char* message;
        bool marked;
    };
    // The three results share one expectation: no unfinished record and no file remain, whether or
    // not the booking was marked. That holds for the cancel too.
    for (const Answer& answer : {Answer{THBCIResult::hrSuccess, "Auftrag 0020", true},
                                 Answer{THBCIResult::hrFailure, "nicht erfolgreich", false},
                                 Answer{THBCIResult::hrUserCancel, "", false}}) {
        const int sent = AddBooking({});
        ReopenBookings();
        const QString file = NewFolder("gesendet") + "/sepa.xml";
        // The temporary creates an empty file and closes it at the end of the statement. Without
        // it, the later check that the file is gone would prove nothing.
        QFile(file).open(QIODevice::WriteOnly);
        TPendingSend send;
        send.Time = QDateTime(QDate(2026, 1, 15), QTime(10, 0));
        send.Account = "Privat";
        send.Kind = "SEPA";
        send.File = file;
        send.IDs = {sent};
        TPendingSends::Record(Db(), send);
        // Exactly one record here also shows that the previous round of the loop left nothing
        // behind.
        ASSERT_EQ(TPendingSends::Unfinished(Db()).size(), 1);
        if (*answer.message != '\0')
            dialogs.Expect(answer.marked ? TDialogKind::TaskDialog : TDialogKind::MessageDialog, answer.message, mrOk);

        // The record is passed by address as an extra argument; the calls in the other tests leave
        // it out.
        checks.HandleBankResponse(answer.result, "Auftrag 0020", false, {sent}, &send);

        EXPECT_EQ(!IsOpen(sent), answer.marked) << answer.message;
        EXPECT_TRUE(TPendingSends::Unfinished(Db()).isEmpty()) << answer.message;
        EXPECT_FALSE(QFile::exists(file)) << answer.message;
    }
}

TEST_F(PaymentChecksTest, TickedSuccessBoxSwitchesTheSuccessMessageOff)
{
    AddBooking({});
    ReopenBookings();
    TDialogAnswer ticked;
    ticked.ModalResult = mrOk;
    // The ticked box comes back in the dialog's answer and turns ShowHBCISuccessMessage off.
    ticked.VerificationChecked = true;
    dialogs.Expect(TDialogKind::TaskDialog, "OK", ticked);
    checks.HandleBankResponse(THBCIResult::hrSuccess, "OK", false, {});
    EXPECT_FALSE(Options().ShowHBCISuccessMessage);
    // and then no box at all
    checks.HandleBankResponse(THBCIResult::hrSuccess, "OK", false, {});
}

TEST_F(PaymentChecksTest, WarningIsShownBeforeMarking)
{
    const int id = AddBooking({});
    ReopenBookings();
    // Starts as false, so the test also fails if no dialog is shown at all.
    bool openWhileShown = false;
    // The callback reads the booking while the warning is on screen. It has to be open at that
    // moment and closed once HandleBankResponse returns, which fixes the order: show first, then
    // mark.
    ObservingPresenter presenter([&](const TDialogRequest&) { openWhileShown = IsOpen(id); });
    // Declared after presenter, so it is destroyed first and doesn't outlive the object it refers
    // to.
    TDialogPresenterGuard guard(presenter);
    checks.HandleBankResponse(THBCIResult::hrWarning, "W", false, {id});
    EXPECT_TRUE(openWhileShown);
    EXPECT_FALSE(IsOpen(id));
}

TEST_F(PaymentChecksTest, ConversionTouchesOnlySalaryAndCapitalFormingTransfersOfTheAccount)
{
    // Version 2 is what makes the conversion necessary; the account as the fixture supplies it
    // needs none.
    Exec("UPDATE Kontos SET PAINVersionTransaction = 2 WHERE Konto = 'Privat'", {});
    ReloadAccounts();
    const int transfer = AddBooking({});
    const int salary = AddBooking({{"Zahlungsschluessel", "53000"}});
    const int capital = AddBooking({{"Zahlungsschluessel", "54006"}});
    const int importedDebit = AddBooking({{"Zahlungsschluessel", "05000"}, {"Lastschrift", 1}});
    const int debitOrder = AddBooking({{"Zahlungsschluessel", "04000"}, {"Lastschrift", 1}});
    const int enteredDebit = AddBooking({{"Zahlungsschluessel", ""}, {"Lastschrift", 1}});
    const int otherAccount = AddBooking({{"Zahlungsschluessel", "53000"}, {"KontoID", "Konto 1"}});
    ReopenBookings();
    dialogs.Expect(TDialogKind::MessageBoxCheck, "PAIN.001.001.02", IDOK);
    ASSERT_TRUE(checks.ConvertSpecialTransfersForSEPA(datamod->BetterADODataSetBuchungen()));
    // Keys 53000 and 54006 become 51000. Debits keep their key, including an empty one, and the
    // 53000 of the other account stays because the conversion is limited to the current account.
    const QList<std::pair<int, QString>> expected = {{transfer, "51000"}, {salary, "51000"},    {capital, "51000"},
                                                     {importedDebit, "05000"}, {debitOrder, "04000"},
                                                     {enteredDebit, ""},      {otherAccount, "53000"}};
    for (const auto& [id, key] : expected)
        EXPECT_EQ(Column(id, "Zahlungsschluessel").toString(), key) << id;
}

TEST_F(PaymentChecksTest, CancelledConversionChangesNothing)
{
    Exec("UPDATE Kontos SET PAINVersionTransaction = 2 WHERE Konto = 'Privat'", {});
    ReloadAccounts();
    const int salary = AddBooking({{"Zahlungsschluessel", "53000"}});
    ReopenBookings();
    // Cancelling makes the call return false, so the caller can stop, and the key remains 53000.
    dialogs.Expect(TDialogKind::MessageBoxCheck, "PAIN.001.001.02", IDCANCEL);
    EXPECT_FALSE(checks.ConvertSpecialTransfersForSEPA(datamod->BetterADODataSetBuchungen()));
    EXPECT_EQ(Column(salary, "Zahlungsschluessel").toString(), "53000");
}

TEST_F(PaymentChecksTest, AccountOnCurrentSepaVersionNeedsNoConversion)
{
    const int salary = AddBooking({{"Zahlungsschluessel", "53000"}});
    ReopenBookings();
    // True means that the export may go on, not that something was converted: the 53000 is still
    // there afterwards.
    EXPECT_TRUE(checks.ConvertSpecialTransfersForSEPA(datamod->BetterADODataSetBuchungen()));
    EXPECT_EQ(Column(salary, "Zahlungsschluessel").toString(), "53000");
}

TEST_F(PaymentChecksTest, WithoutGuiAnUnsetOrMissingFolderIsAnError)
{
    // Without a GUI nobody can choose a folder, so a missing path has to fail at once. Asked
    // staying at 0 shows that no folder dialog was tried.
    Options().SetNoGui(true);
    Options().DTAPath.clear();
    EXPECT_FALSE(checks.EnsureExportDirectory());
    Options().DTAPath = TestEnvironment::Root() + "/fehlt/";
    EXPECT_FALSE(checks.EnsureExportDirectory());
    EXPECT_EQ(folders.Asked, 0);
    Options().DTAPath = TestEnvironment::Root();
    EXPECT_TRUE(checks.EnsureExportDirectory());
    // Puts the option back for later code. The checks above are EXPECTs, which don't end the test,
    // so this line is reached even when one of them fails.
    Options().SetNoGui(false);
}

TEST_F(PaymentChecksTest, ChosenFolderIsProbedAndKeptWithTrailingDelimiter)
{
    Options().DTAPath.clear();
    const QString target = NewFolder("ziel");
    // The user's own file of the name a probe might take.
    QFile note(target + "/dta");
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("notiz\n");
    note.close();
    // The first answer doesn't exist and is rejected with a message, after which the folder is
    // asked for again. The second is accepted and stored with a slash at its end.
    folders.Answers = {TestEnvironment::Root() + "/gibt es nicht", target};
    dialogs.Expect(TDialogKind::MessageDialog, "noch kein Zielverzeichnis", mrOk);
    dialogs.Expect(TDialogKind::MessageDialog, "nicht beschreibbar oder ungültig", mrOk);
    EXPECT_TRUE(checks.EnsureExportDirectory());
    EXPECT_EQ(Options().DTAPath, target + "/");
    ASSERT_TRUE(note.open(QIODevice::ReadOnly)) << "the user's file is kept";
    EXPECT_EQ(note.readAll(), "notiz\n");
    // Hidden files are listed as well, so a leftover probe with a leading dot would be noticed
    // too.
    EXPECT_EQ(QDir(target).entryList(QDir::Files | QDir::Hidden), QStringList{"dta"}) << "the probe is removed";
}

TEST_F(PaymentChecksTest, CancelledFolderChoiceStops)
{
    Options().DTAPath = TestEnvironment::Root() + "/fehlt";
    // No folder answer is scripted, which acts as a cancel: the user is asked once, the result is
    // false and the stored path stays as it was.
    EXPECT_FALSE(checks.EnsureExportDirectory());
    EXPECT_EQ(folders.Asked, 1);
    EXPECT_EQ(Options().DTAPath, TestEnvironment::Root() + "/fehlt");
}

TEST_F(PaymentChecksTest, MailNeedsTheArchiveAndAMailAccount)
{
    const QString zip = NewFolder("zip") + "/DTAUS0.zip";
    dialogs.Expect(TDialogKind::MessageDialog, "Das Zip-Archiv existiert nicht.", mrOk);
    EXPECT_FALSE(checks.SendZippedFileByMail(zip, false));
    // Creates the archive as an empty file; for this check its existence is enough.
    QFile(zip).open(QIODevice::WriteOnly);
    // The flag selects the wording: true gives the SEPA-XML subject and text, false the DTA
    // subject.
    EXPECT_TRUE(checks.SendZippedFileByMail(zip, true));
    ASSERT_EQ(mailer.Sent.size(), 1);
    EXPECT_EQ(mailer.Sent[0], QStringList({"SEPA-XML-Datei im Anhang",
                                           "Im Anhang befindet sich eine gepackte SEPA-XML-Datei des Programms Velmo.", zip}));
    mailer.Result = TMailResult::NoMailAccount;
    dialogs.Expect(TDialogKind::MessageDialog, "kein Email-Konto", mrOk);
    EXPECT_FALSE(checks.SendZippedFileByMail(zip, false));
    // Index 1 is the second mail. The mailer records a mail even when it reports a failure, while
    // the first call above stopped before reaching it.
    EXPECT_EQ(mailer.Sent[1][0], "DTA-Datei im Anhang");
    mailer.Result = TMailResult::Failed;
    dialogs.Expect(TDialogKind::MessageDialog, "konnte nicht an Ihr Mail-Programm übergeben werden", mrOk);
    EXPECT_FALSE(checks.SendZippedFileByMail(zip, false));
}

TEST_F(PaymentChecksTest, AccountWithMissingDataIsRefusedWithItsReason)
{
    Options().KontoAktuell = "Konto 1";
    Exec("UPDATE Kontos SET Auftraggeber = '' WHERE Konto = 'Konto 1'", {});
    ReloadAccounts();
    // Fails the test if the settings are opened despite the answer No.
    host.WhileInSettings = [] { ADD_FAILURE() << "the settings opened after No"; };
    dialogs.Expect(TDialogKind::MessageDialog,
                   "Das ausgewählte Konto enthält ungültige oder fehlende Angaben:\r\nBitte geben Sie einen Inhabernamen "
                   "an.\r\nMöchten Sie Ihr Konto nun konfigurieren?",
                   mrNo);
    EXPECT_FALSE(checks.ValidateAccountForExport());
}

TEST_F(PaymentChecksTest, AnAccountFixedInTheSettingsGivesItsFile)
{
    Options().KontoAktuell = "Konto 1";
    Exec("UPDATE Kontos SET Auftraggeber = '' WHERE Konto = 'Konto 1'", {});
    ReloadAccounts();
    // Runs while the settings are open and plays the user who fills in the missing name. The
    // account is then validated again, and this second result is what the call returns.
    host.WhileInSettings = [this] {
        Exec("UPDATE Kontos SET Auftraggeber = 'MAX MUSTERMANN' WHERE Konto = 'Konto 1'", {});
        ReloadAccounts();
    };
    dialogs.Expect(TDialogKind::MessageDialog, "Möchten Sie Ihr Konto nun konfigurieren?", mrYes);

    EXPECT_TRUE(checks.ValidateAccountForExport());
    EXPECT_EQ(host.SettingsShown, 1);
}

TEST_F(PaymentChecksTest, AnAccountLeftIncompleteInTheSettingsIsRefusedAgain)
{
    Options().KontoAktuell = "Konto 1";
    Exec("UPDATE Kontos SET Auftraggeber = '' WHERE Konto = 'Konto 1'", {});
    ReloadAccounts();
    // The user closes the settings without a change. The second message gives the reason with just
    // an OK, so the settings aren't offered in an endless loop.
    host.WhileInSettings = [] {};
    dialogs.Expect(TDialogKind::MessageDialog, "Möchten Sie Ihr Konto nun konfigurieren?", mrYes);
    dialogs.Expect(TDialogKind::MessageDialog, "Bitte geben Sie einen Inhabernamen an.", mrOk);

    EXPECT_FALSE(checks.ValidateAccountForExport());
}

TEST_F(PaymentChecksTest, AnAccountWithoutOnlineBankingOffersTheSettings)
{
    host.WhileInSettings = [] {};
    dialogs.Expect(TDialogKind::MessageDialog,
                   "Ihr Konto ist derzeit nicht für die Nutzung von Online-Banking eingerichtet. Möchten Sie Ihr Konto "
                   "nun dafür einrichten?",
                   mrNo);
    EXPECT_FALSE(checks.EnsureOnlineBankingAccount());
    EXPECT_EQ(host.SettingsShown, 0);

    dialogs.Expect(TDialogKind::MessageDialog, "Möchten Sie Ihr Konto nun dafür einrichten?", mrYes);
    // Opening the settings isn't enough: the account is examined again afterwards and still has no
    // online banking, so the result stays false.
    EXPECT_FALSE(checks.EnsureOnlineBankingAccount()) << "still without online banking";
    EXPECT_EQ(host.SettingsShown, 1);
}

class XdgEmailTest : public ::testing::Test
{
protected:
    /// A stand-in for xdg-email that records its arguments and exits with Status.
    QString FakeProgram(int status)
    {
        const QString folder = TestEnvironment::Root() + "/xdg";
        QDir().mkpath(folder);
        // The status is part of the name, so scripts for different statuses can exist side by
        // side. They share one args file, which each run overwrites.
        const QString path = folder + QStringLiteral("/xdg-email-%1").arg(status);
        QFile script(path);
        script.open(QIODevice::WriteOnly);
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"%1/args\"\nexit %2\n").arg(folder).arg(status).toUtf8());
        // The script has to be closed before it is started: its text must be on disk, and Linux
        // refuses to execute a file that is still open for writing.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
};

TEST_F(XdgEmailTest, ExitStatusesMapToMailResults)
{
    const auto sendWith = [](const QString& program) {
        // Keeps the previous program and restores it after sending, so the setting doesn't leak
        // into other tests.
        const QString previous = SetMailProgram(program);
        const TMailResult result = TXdgEmailMailer().Send("Betreff", "Text", "/tmp/a.zip");
        SetMailProgram(previous);
        return result;
    };
    EXPECT_EQ(sendWith(FakeProgram(0)), TMailResult::Sent);
    // Read right after the run with status 0, because the next script overwrites the file. One
    // argument per line shows that subject, text and path arrive as separate arguments.
    QFile args(TestEnvironment::Root() + "/xdg/args");
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(args.readAll()), "--utf8\n--subject\nBetreff\n--body\nText\n--attach\n/tmp/a.zip\n");
    EXPECT_EQ(sendWith(FakeProgram(3)), TMailResult::NoMailAccount);
    EXPECT_EQ(sendWith(FakeProgram(4)), TMailResult::Failed);
    // A program that can't be started gives the same result as exit status 3.
    EXPECT_EQ(sendWith(TestEnvironment::Root() + "/kein-programm"), TMailResult::NoMailAccount);
}

}

namespace {

/// The test's host, except that the current account cannot be read.
class BrokenAccountHost final : public IAutomationHost
{
public:
    // Keeps a reference to the wrapped host, which therefore has to outlive this object.
    explicit BrokenAccountHost(IAutomationHost& host) : m_host(host) {}
    TDatamod& Data() override { return m_host.Data(); }
    // Stands for a schema file that can't be found. Most other calls are forwarded, so the error
    // arises just where the account is needed.
    TVelmoAccount& Account() override { throw ESEPAException("Die Datei schema.spa konnte nicht gefunden werden."); }
    void DropAccount() override { m_host.DropAccount(); }
    void SwitchAccount(const QString& name) override { m_host.SwitchAccount(name); }
    void BuchungenReopen() override { m_host.BuchungenReopen(); }
    void DisconnectDatabase() override { m_host.DisconnectDatabase(); }
    bool PostTransaction(bool silent) override { return m_host.PostTransaction(silent); }
    void SetGridActive(bool active) override { m_host.SetGridActive(active); }
    void HideSplash() override { m_host.HideSplash(); }
    QObject* OwnerForm() override { return nullptr; }
    void ShowStatus(const QString& text) override { m_host.ShowStatus(text); }

private:
    IAutomationHost& m_host;
};

TEST_F(PaymentChecksTest, SepaErrorDuringConversionIsShownAndStops)
{
    BrokenAccountHost broken(host);
    TPaymentChecks brokenChecks(broken, services);
    dialogs.Expect(TDialogKind::MessageDialog, "schema.spa konnte nicht gefunden werden", mrOk);
    // The exception must not leave the conversion: it is caught there, its text is shown in a
    // dialog and the call returns false, as after a cancel.
    EXPECT_FALSE(brokenChecks.ConvertSpecialTransfersForSEPA(datamod->BetterADODataSetBuchungen()));
}

} // namespace
