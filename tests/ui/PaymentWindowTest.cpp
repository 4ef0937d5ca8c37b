// The payment actions as a user drives them: the shown main window over the program's own
// data host and a database made from the built template, the open-bookings dialog answered
// while its exec() runs, the PIN dialog of online banking answered the same way, the
// message boxes from a script, and a simulated bank behind the online-banking layer.

#include "PaymentWindowFixture.h"

#include "framework/shell/QEVDialogs.h"
#include "framework/shell/QevControls.h"
#include "ui/AutomationWidgets.h"
#include "support/CaseName.h"

namespace {

// Four bookings separate the cases: Anna and Bernd are transfers of the shown account, Carla is a
// direct debit and Fritz belongs to another account. The file may hold just the first two, so the
// dialog counts 2. Their sum of 30,50 € is Bernd's 20,50 plus the 10,00 that a booking gets here
// when the test names no Betrag.
TEST_F(PaymentWindowTest, CtrlWInTheNameEditWritesAValidSepaFileOfTheChosenTransfersAndMarksThem)
{
    UseBank();
    const int anna = AddBooking({{"EmpfaengerName", "Anna"}, {"EmpfaengerKtoNr", "532013000"}, {"EmpfaengerBLZ", "37040044"}});
    const int bernd = AddBooking({{"EmpfaengerName", "Bernd"}, {"Betrag", 20.5}});
    const int carla = AddBooking({{"EmpfaengerName", "Carla"}, {"Lastschrift", 1}, {"Zahlungsschluessel", "05000"},
                                  {"SEPAMandateReference", "M-1"}, {"SEPAMandateDate", "2026-01-02 00:00:00"}});
    const int fritz = AddBooking({{"EmpfaengerName", "Fritz"}, {"KontoID", "Konto 1"}});
    Show();
    // The answer has to be queued before the key press: the dialog runs its own modal loop inside
    // Press, so nothing written after that call could still reach it.
    ConfirmOpenBookings();
    Press(Qt::Key_W);
    EXPECT_EQ(shown.Caption, "SEPA-Datei erstellen");
    EXPECT_EQ(shown.Count, "Anzahl der Buchungen: 2");
    EXPECT_EQ(shown.Sum, "Summe: 30,50 €");
    const QByteArray xml = Read(GlobalOptions().DTAPath + "sepa.xml");
    ASSERT_FALSE(xml.isEmpty());
    EXPECT_EQ(SepaSchemaErrors(xml), "");
    EXPECT_TRUE(xml.contains("<Nm>ANNA</Nm>") && xml.contains("<Nm>BERND</Nm>")) << xml.toStdString();
    // Payee names stand in the file in capitals. Searching for "Carla" as typed above would find
    // nothing even if her booking had been written.
    EXPECT_FALSE(xml.contains("CARLA") || xml.contains("FRITZ"));
    for (int id : {anna, bernd})
        EXPECT_EQ(Column(id, "Ausfuehrungsart").toString(), "SEPA-Datei") << id;
    EXPECT_TRUE(IsOpen(carla));
    EXPECT_TRUE(IsOpen(fritz));
    // The sidebar lists the open bookings of the current account. Carla and Fritz are both still
    // open, but Fritz has another KontoID, so one row remains.
    const QStringList rows = SidebarRows();
    ASSERT_EQ(rows.size(), 1) << rows.join('\n').toStdString();
    EXPECT_TRUE(rows[0].contains("Carla"));
}

// No booking is added and just a name is typed, so the new booking is still incomplete when the
// keys arrive. Both keys must open their dialog all the same.
TEST_F(PaymentWindowTest, APaymentKeyOnTheBookingStillBeingTypedIsAnswered)
{
    UseBank();
    Show();
    // The text goes to whichever widget has the focus after Show, so the test also depends on the
    // window putting the cursor into an entry field by itself.
    QTest::keyClicks(QApplication::focusWidget(), "Anna");
    for (const auto& [key, caption] : {std::pair{Qt::Key_S, "DTAUS-Datei erstellen"}, {Qt::Key_W, "SEPA-Datei erstellen"}}) {
        // Declared inside the loop so that it starts empty in each round. If the key opens no
        // dialog, the step below does not run and the comparison fails with an empty caption.
        QString shownCaption;
        modals.Then([&shownCaption](QWidget& dialog) {
            shownCaption = dialog.windowTitle();
            dialog.close();
        });
        Press(key);
        EXPECT_EQ(shownCaption, QString::fromUtf8(caption)) << "the key was ignored";
        ActivateAgain();
    }
    // Sending online first needs the account set up for it, and says so.
    dialogs.Expect(TDialogKind::MessageDialog, "nicht für die Nutzung von Online-Banking eingerichtet", mrNo);
    Press(Qt::Key_H);
}

// One row of the table for ZipMailTest: the key that writes the file, the names of the file and
// its archive, how the mail program behaves and what the user is then told.
struct ZipMailCase
{
    int key;
    const char* file;
    const char* archive;
    // Handed to MailProgramStandIn. The rows use 3 and 4 and expect a different message for each.
    int mailStatus;
    const char* error;
    const char* status;  // nullptr: the run shows none
    const char* why;
};

// GoogleTest finds this function by the type of its argument, so it must stay in the same
// namespace as the struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const ZipMailCase& c, std::ostream* os)
{
    *os << c.why;
}

// WithParamInterface adds the parameter to the existing fixture. TestWithParam would not do here,
// because it brings a second testing::Test base besides the one of PaymentWindowTest.
class ZipMailTest : public PaymentWindowTest, public ::testing::WithParamInterface<ZipMailCase> {};

// Handing the file over by mail is the last step of the run, and it fails here. The archive must
// still be there with the payment file in it, and both bookings must stay open so that the user
// can repeat the run.
TEST_P(ZipMailTest, FailedMailKeepsTheArchiveWithTheFileAndLeavesTheBookingsOpen)
{
    const ZipMailCase& c = GetParam();
    UseBank();
    // With 1 a DTAUS run also opens the accompanying sheet in a preview, as the Ctrl+S test
    // further down shows. With 0 no step for that window is needed.
    GlobalOptions().AnzZettel = 0;
    GlobalOptions().ZipDTA = true;
    // Without a password the plain extraction below can open the archive.
    GlobalOptions().ZipPassword.clear();
    const int anna = AddBooking({{"EmpfaengerName", "Anna"}, {"EmpfaengerKtoNr", "532013000"}, {"EmpfaengerBLZ", "37040044"}});
    const int bernd = AddBooking({{"EmpfaengerName", "Bernd"}, {"EmpfaengerKtoNr", "532013000"}, {"EmpfaengerBLZ", "37040044"},
                                  {"Betrag", 20.5}});
    // Nothing refers to this object again, but it needs its name: a temporary would be destroyed
    // at the end of this line, before the key press sends the mail.
    const MailProgramStandIn mail(c.mailStatus);
    Show();
    ConfirmOpenBookings();
    dialogs.Expect(TDialogKind::MessageDialog, QString::fromUtf8(c.error), mrOk);
    Press(c.key);
    EXPECT_EQ(shown.Count, "Anzahl der Buchungen: 2");
    const QString archive = GlobalOptions().DTAPath + c.archive;
    ASSERT_TRUE(QFileInfo::exists(archive));
    QString extracted;
    // The last argument is filled with the path of the extracted file. An empty path means that
    // the archive did not yield it.
    ExtractFileFromZip(archive, NewFolder("entpackt"), c.file, extracted);
    ASSERT_FALSE(extracted.isEmpty()) << "the archive holds the payment file";
    EXPECT_FALSE(Read(extracted).isEmpty());
    EXPECT_TRUE(IsOpen(anna));
    EXPECT_TRUE(IsOpen(bernd));
    EXPECT_EQ(SidebarRows().size(), 2);
    if (c.status) {
        EXPECT_EQ(StatusText(), QString::fromUtf8(c.status));
    }
}

const ZipMailCase kZipMailCases[] = {
    {Qt::Key_S, "DTAUS0.TXT", "DTAUS0.zip", 3, "kein Email-Konto", "Fehler beim Erstellen der DTAUS-Datei",
     "a DTAUS file without a mail program"},
    {Qt::Key_W, "sepa.xml", "sepa.zip", 4, "konnte nicht an Ihr Mail-Programm übergeben werden", nullptr,
     "a SEPA file the mail program refuses"},
};

// GoogleTest wants distinct names for the cases of a suite, so a new row should get a why of its
// own.
INSTANTIATE_TEST_SUITE_P(Files, ZipMailTest, ::testing::ValuesIn(kZipMailCases), NamedByWhy());

/// Whether the archive's payment file opens without a password.
bool OpensWithoutPassword(const QString& archive, const QString& file)
{
    QString extracted;
    // Extraction can fail in two ways, by an exception or by leaving the path empty, and both give
    // false. A missing archive would look the same as a protected one, so the caller first checks
    // that the archive exists and lists the expected file.
    try {
        ExtractFileFromZip(archive, NewFolder("ohne-kennwort"), file, extracted);
    } catch (const Exception&) {
        return false;
    }
    return !extracted.isEmpty();
}

// Two files are written in one run of the program, then the stored password is dropped to imitate
// the next run. The first file asks for the password, the second reuses it, and in the next run
// the question is cancelled, which must leave neither an archive nor a bare payment file.
TEST_F(PaymentWindowTest, WithoutAKeyringTheSetZipPasswordIsAskedOncePerRunAndWithoutItNoArchiveIsWritten)
{
    // The test has no keyring; an earlier run set the password, the options know.
    UseBank();
    GlobalOptions().AnzZettel = 0;
    GlobalOptions().ZipDTA = true;
    GlobalOptions().ZipPassword.clear();
    // An empty ZipPassword together with this flag is the state that leads to the question: a
    // password is known to exist, but its text is not at hand.
    GlobalOptions().ZipPasswordSet = true;
    SecretStore::SetPrompt(&AskKeptPassword);
    // The prompt is set for the whole process. The guard takes it away again even when an ASSERT
    // leaves the test early.
    const auto noQuestion = qScopeGuard([] { SecretStore::SetPrompt(nullptr); });
    const int anna = AddBooking({{"EmpfaengerName", "Anna"}, {"EmpfaengerKtoNr", "532013000"}, {"EmpfaengerBLZ", "37040044"}});
    const MailProgramStandIn mail(4); // the bookings stay open for the next file
    const QString archive = GlobalOptions().DTAPath + "sepa.zip";
    QStringList questions;
    // Queues the answer to one password question: a text is typed and accepted, nullopt cancels
    // the dialog. The step runs after this lambda has returned, so it holds a copy of typed, while
    // questions is a local of the test and can be captured by reference.
    const auto answerPassword = [&](std::optional<QString> typed) {
        modals.Then([&questions, typed](QWidget& widget) {
            auto* dialog = qobject_cast<QInputDialog*>(&widget);
            // An ASSERT inside the lambda leaves just this step, not the test. It keeps the null
            // pointer from being used in the lines below.
            ASSERT_NE(dialog, nullptr) << widget.metaObject()->className();
            questions << dialog->windowTitle() + ": " + dialog->labelText();
            if (!typed)
                return dialog->reject();
            dialog->setTextValue(*typed);
            dialog->accept();
        });
    };
    Show();
    // The second round finds the archive of the first in place, so its first message says that the
    // older one is now sepa.1.zip. No password answer is queued for it, because the one typed in
    // the first round must still serve.
    for (bool first : {true, false}) {
        ConfirmOpenBookings();
        if (first)
            answerPassword("Zip-Kennwort-0815");
        else
            dialogs.Expect(TDialogKind::MessageDialog, "liegt jetzt als \"sepa.1.zip\" daneben", mrOk);
        // The mail program refuses in both rounds. This message comes last, after the password
        // question or the notice about the older archive, so it is queued last.
        dialogs.Expect(TDialogKind::MessageDialog, "Mail-Programm", mrOk);
        ActivateAgain();
        Press(Qt::Key_W);
        ASSERT_TRUE(QFileInfo::exists(archive)) << first;
        // The file name can be listed without the password; just the content is locked. Both
        // checks together show a protected archive and not a damaged or empty one.
        EXPECT_EQ(ListZipFiles(archive).value(0).Name, "sepa.xml") << first;
        EXPECT_FALSE(OpensWithoutPassword(archive, "sepa.xml")) << first;
    }
    // One entry after two files proves that the password was asked once.
    EXPECT_EQ(questions, QStringList({"Kennwort: Bitte geben Sie das Kennwort für Zip-Passwort der Zahlungsdateien ein:"}));

    // The next run; its question is cancelled.
    SecretStore::SetBackend(nullptr);
    // The password typed earlier must be gone from here as well as from the backend, or the next
    // file would use it without a question. ZipPasswordSet stays true, so the program still knows
    // that one is required.
    GlobalOptions().ZipPassword.clear();
    // The archive of the second round has to go first, otherwise the check at the end would find
    // that one.
    ASSERT_TRUE(QFile::remove(archive));
    ConfirmOpenBookings();
    answerPassword(std::nullopt);
    dialogs.Expect(TDialogKind::MessageDialog, "keine ungeschützte Zip-Datei", mrOk);
    ActivateAgain();
    Press(Qt::Key_W);
    // The accepted question of the first run plus the cancelled one.
    EXPECT_EQ(questions.size(), 2);
    EXPECT_FALSE(QFileInfo::exists(archive));
    EXPECT_FALSE(QFileInfo::exists(GlobalOptions().DTAPath + "sepa.xml")) << "no unprotected payment file is left either";
    EXPECT_TRUE(IsOpen(anna));
}

// All three bookings belong to the account set up for online banking. Anna has an old account
// number and bank code and Bernd keeps the payee account given by default; both go out as IBANs.
// Carla's direct debit must be left out and stay open.
TEST_F(PaymentWindowTest, SendingInSepaFormatSendsOnlyTheTransfersWithIbanAndMarksThem)
{
    UseBank();
    // Has to name the same account as the KontoID of the bookings below, since a run takes the
    // bookings of the current account.
    GlobalOptions().KontoAktuell = "Online";
    const int anna = AddBooking({{"KontoID", "Online"}, {"EmpfaengerName", "Anna"}, {"EmpfaengerKtoNr", "532013000"},
                                 {"EmpfaengerBLZ", "37040044"}});
    const int bernd = AddBooking({{"KontoID", "Online"}, {"EmpfaengerName", "Bernd"}, {"Betrag", 20.5}});
    const int carla = AddBooking({{"KontoID", "Online"}, {"EmpfaengerName", "Carla"}, {"Lastschrift", 1},
                                  {"Zahlungsschluessel", "05000"}, {"SEPAMandateReference", "M-1"},
                                  {"SEPAMandateDate", "2026-01-02 00:00:00"}});
    // A snapshot to compare with later. While the PIN is asked there must be exactly one file
    // more, and after sending the list must be the same again.
    const QStringList temporary = TemporaryFiles();
    Show();
    ConfirmOpenBookings();
    EnterPin("12345");
    dialogs.Expect(TDialogKind::TaskDialog, "Auftrag ausgeführt", mrOk);
    form->Payments().Action("ActionSendSEPA")->trigger();
    EXPECT_EQ(shown.Caption, "SEPA Buchungen übertragen");
    EXPECT_EQ(shown.Count, "Anzahl der Buchungen: 2");
    QByteArray sent;
    // The messages of the executed segments are joined before counting, so the check does not
    // depend on how the two transfers are spread over them.
    for (const ExecutedSegment& segment : Bank().executedSegments())
        sent += segment.messageXml;
    EXPECT_EQ(sent.count("<CdtTrfTxInf>"), 2) << sent.toStdString();
    // The account number is filled up to ten digits, 532013000 becoming 0532013000, and follows
    // the bank code 37040044. In front stand DE and the check digits 89.
    EXPECT_TRUE(sent.contains("<IBAN>DE89370400440532013000</IBAN>")) << "Anna's account as IBAN";
    // Bernd was added without an account number, so this is the payee account that AddBooking
    // fills in.
    EXPECT_TRUE(sent.contains("<IBAN>DE23100000001234567890</IBAN>"));
    EXPECT_FALSE(sent.contains("CARLA"));
    for (int id : {anna, bernd})
        EXPECT_EQ(Column(id, "Ausfuehrungsart").toString(), "HBCI-Übertragung") << id;
    EXPECT_TRUE(IsOpen(carla));
    EXPECT_EQ(StatusText(), "HBCI-Übertragung erfolgreich ausgeführt.");
    EXPECT_EQ(SidebarRows().size(), 1);
    EXPECT_EQ(temporaryWhilePinAsked.size(), temporary.size() + 1) << "the file to send";
    EXPECT_EQ(TemporaryFiles(), temporary) << "the temporary file is gone";
}

// One answer of the bank to the DTAUS order and what it leads to: the message, whether the booking
// is marked, and the text in the status bar.
struct DtausSendCase
{
    // Otherwise the text of a JSON array, which replaces the bank's reply to HKSUB.
    const char* orderReply;  // "" = the bank's usual answer
    // Success is reported in a task dialog, a refusal in a message dialog.
    TDialogKind kind;
    const char* message;
    bool marked;
    const char* status;
    const char* why;
};

void PrintTo(const DtausSendCase& c, std::ostream* os)
{
    *os << c.why;
}

class DtausSendTest : public PaymentWindowTest, public ::testing::WithParamInterface<DtausSendCase> {};

// DTAUS orders are sent from a temporary file, yet the name and folder the user set for files must
// be unchanged afterwards. This is checked for an accepted and for a refused order.
TEST_P(DtausSendTest, CtrlHSendsThroughATemporaryFileAndLeavesTheFileOptionsAsTheyWere)
{
    const DtausSendCase& c = GetParam();
    QJsonObject replies;
    if (*c.orderReply != '\0')
        replies.insert("HKSUB", QJsonDocument::fromJson(c.orderReply).array());
    UseBank(replies);
    TGlobalOptions& options = GlobalOptions();
    options.KontoAktuell = "Online";
    // Differs from the DTAUS0.TXT other tests meet, so that falling back to that name would be
    // noticed as well as a temporary one.
    options.DTAFilename = "DTAUS7.TXT";
    // A copy, because options refers to the live object and would show a changed path on both
    // sides of the comparison.
    const QString path = options.DTAPath;
    const int anna = AddBooking({{"KontoID", "Online"}, {"EmpfaengerName", "Anna"}, {"EmpfaengerKtoNr", "532013000"},
                                 {"EmpfaengerBLZ", "37040044"}});
    const QStringList temporary = TemporaryFiles();
    Show();
    ConfirmOpenBookings();
    EnterPin("12345");
    dialogs.Expect(c.kind, QString::fromUtf8(c.message), mrOk);
    Press(Qt::Key_H);
    EXPECT_EQ(shown.Caption, "DTA Buchungen übertragen");
    EXPECT_EQ(options.DTAFilename, "DTAUS7.TXT");
    EXPECT_EQ(options.DTAPath, path);
    EXPECT_EQ(!IsOpen(anna), c.marked);
    if (c.marked) {
        EXPECT_EQ(Column(anna, "Ausfuehrungsart").toString(), "HBCI-Übertragung");
    }
    // An accepted booking leaves the sidebar; after a refusal it is still there for another try.
    EXPECT_EQ(SidebarRows().size(), c.marked ? 0 : 1);
    EXPECT_EQ(StatusText(), QString::fromUtf8(c.status));
    EXPECT_EQ(temporaryWhilePinAsked.size(), temporary.size() + 1) << "the file to send";
    EXPECT_EQ(TemporaryFiles(), temporary) << "the temporary file is gone";
}

// The refusing reply carries a feedback code beginning with 9, which in HBCI reports an error. The
// order did reach the bank in that case, but the booking must not be marked.
const DtausSendCase kDtausSendCases[] = {
    {"", TDialogKind::TaskDialog, "Auftrag ausgeführt", true, "Buchungen erfolgreich über HBCI übertragen",
     "the bank takes the orders"},
    {R"([{"transactions": [{"feedback": {"code": "HIRMS", "groups": [{"code": "9210", "text": "Abgelehnt."}]}}]}])",
     TDialogKind::MessageDialog, "Der Vorgang war nicht erfolgreich", false, "Fehler bei HBCI-Übertragung",
     "the bank refuses"},
};

INSTANTIATE_TEST_SUITE_P(Answers, DtausSendTest, ::testing::ValuesIn(kDtausSendCases), NamedByWhy());

// The dialog offers the current file, the user types another one, and both parts of that path
// become the new options. Anna and Bernd go into the file, while Carla's direct debit stays open.
TEST_F(PaymentWindowTest, CtrlSWritesTheDtausFileWhereTheDialogSaysAndKeepsThatPlace)
{
    UseBank();
    GlobalOptions().AnzZettel = 1;
    const int anna = AddBooking({{"EmpfaengerName", "Anna"}, {"EmpfaengerKtoNr", "532013000"}, {"EmpfaengerBLZ", "37040044"}});
    const int bernd = AddBooking({{"EmpfaengerName", "Bernd"}, {"EmpfaengerKtoNr", "532013000"}, {"EmpfaengerBLZ", "37040044"},
                                  {"Betrag", 20.5}});
    const int carla = AddBooking({{"EmpfaengerName", "Carla"}, {"EmpfaengerKtoNr", "532013000"}, {"EmpfaengerBLZ", "37040044"},
                                  {"Lastschrift", 1}, {"Zahlungsschluessel", "05000"}});
    // Folder and file name both differ from what is offered, so each of the two options must
    // change for the checks below to hold.
    const QString chosen = NewFolder("Neuer Ordner") + "/LOHN.TXT";
    const QString offeredFile = GlobalOptions().DTAPath + "DTAUS0.TXT";
    QString offered;
    Show();
    // Takes the place of ConfirmOpenBookings, which leaves the path alone. The offered path is
    // read before the edit is cleared, and Return confirms the dialog.
    modals.Then([&](QWidget& dialog) {
        shown.Caption = dialog.windowTitle();
        QLineEdit* destination = dialog.findChild<TQevPathEdit*>("EdDestination")->Edit();
        offered = destination->text();
        destination->clear();
        QTest::keyClicks(destination, chosen);
        QTest::keyClick(destination, Qt::Key_Return);
    });
    QString sheetWindow;
    // The second modal window of the run, the preview of the accompanying sheet that AnzZettel 1
    // asks for. The steps are used up in the order they were queued.
    modals.Then([&](QWidget& preview) {
        sheetWindow = preview.windowTitle();
        preview.close();
    });
    Press(Qt::Key_S);
    EXPECT_EQ(shown.Caption, "DTAUS-Datei erstellen");
    EXPECT_EQ(offered, offeredFile);
    const QByteArray dtaus = Read(chosen);
    // The file opens with its A record: the length 0128, the record type A, and GK for credit
    // transfers. A file of direct debits has LK there, as in the table of DebitFileTest.
    EXPECT_TRUE(dtaus.startsWith("0128AGK")) << dtaus.left(20).toStdString();
    // The path is kept with a slash at its end. Code that simply appends a file name to DTAPath,
    // as these tests do, depends on it.
    EXPECT_EQ(GlobalOptions().DTAPath, QFileInfo(chosen).path() + '/');
    EXPECT_EQ(GlobalOptions().DTAFilename, "LOHN.TXT");
    for (int id : {anna, bernd})
        EXPECT_EQ(Column(id, "Ausfuehrungsart").toString(), "DTA-Datei") << id;
    EXPECT_TRUE(IsOpen(carla));
    EXPECT_EQ(SidebarRows().size(), 1);
    EXPECT_EQ(StatusText(), "Buchungen erfolgreich als DTAUS-Datei gespeichert");
    EXPECT_EQ(sheetWindow, "Druckvorschau") << "the accompanying sheet";
}

// Asking for the balance needs no booking and no open-bookings dialog. The PIN comes first, then
// one message with the amount, titled with the number of the account.
TEST_F(PaymentWindowTest, BalanceAsksThePinAndShowsTheBanksAnswer)
{
    UseBank();
    GlobalOptions().KontoAktuell = "Online";
    Show();
    EnterPin("12345");
    dialogs.Expect(TDialogKind::MessageDialog, "1234,56", mrOk);
    form->Payments().Action("ASaldo")->trigger();
    const std::vector<TDialogRequest> requests = dialogs.Requests();
    // Must hold before the first element is read, and shows that no second message came up.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Title, "Saldo für Konto 1234567");
}

// Six bookings show what the conversion may touch. The keys 53000 and 54006 of the account's own
// transfers become 51000; a direct debit keeps 05000 or its empty key, and a salary of another
// account keeps 53000.
TEST_F(PaymentWindowTest, OlderSepaVersionAsksOnceAndConvertsOnlySalaryAndCapitalFormingTransfers)
{
    UseBank();
    Command(db, "UPDATE Kontos SET PAINVersionTransaction = 2 WHERE Konto = 'Privat'").Exec();
    const int transfer = AddBooking({{"EmpfaengerName", "Anna"}});
    const int salary = AddBooking({{"EmpfaengerName", "Bernd"}, {"Zahlungsschluessel", "53000"}});
    const int capital = AddBooking({{"EmpfaengerName", "Carla"}, {"Zahlungsschluessel", "54006"}});
    const int debit = AddBooking({{"EmpfaengerName", "Dora"}, {"Zahlungsschluessel", "05000"}, {"Lastschrift", 1},
                                  {"SEPAMandateReference", "M-1"}, {"SEPAMandateDate", "2026-01-02 00:00:00"}});
    // A direct debit that has no key yet. The conversion must not give it the key of a transfer.
    const int enteredDebit = AddBooking({{"EmpfaengerName", "Emil"}, {"Zahlungsschluessel", ""}, {"Lastschrift", 1}});
    const int otherAccount = AddBooking({{"EmpfaengerName", "Fritz"}, {"Zahlungsschluessel", "53000"}, {"KontoID", "Konto 1"}});
    Show();
    // Messages of the dialog service are scripted through dialogs, real windows through modals.
    // Both scripts must be complete before the key press.
    dialogs.Expect(TDialogKind::MessageBoxCheck, "PAIN.001.001.02", IDOK);
    ConfirmOpenBookings();
    Press(Qt::Key_W);
    // Counted by kind, because the list may hold other requests too. Two bookings need converting,
    // and still there must be a single question.
    int asked = 0;
    for (const TDialogRequest& request : dialogs.Requests())
        asked += request.Kind == TDialogKind::MessageBoxCheck;
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(shown.Count, "Anzahl der Buchungen: 3");
    const QList<std::pair<int, QString>> keys = {{transfer, "51000"},    {salary, "51000"},      {capital, "51000"},
                                                 {debit, "05000"},       {enteredDebit, ""},     {otherAccount, "53000"}};
    for (const auto& [id, key] : keys)
        EXPECT_EQ(Column(id, "Zahlungsschluessel").toString(), key) << id;
    const QByteArray xml = Read(GlobalOptions().DTAPath + "sepa.xml");
    EXPECT_EQ(SepaSchemaErrors(xml), "");
    for (int id : {transfer, salary, capital})
        EXPECT_EQ(Column(id, "Ausfuehrungsart").toString(), "SEPA-Datei") << id;
    EXPECT_TRUE(IsOpen(debit));
}

// A missing folder leads to a message and a folder dialog. The chosen folder must then serve for
// this file and be kept in the options.
TEST_F(PaymentWindowTest, WithoutTargetFolderCtrlWAsksForOneAndWritesThere)
{
    UseBank();
    GlobalOptions().DTAPath.clear();
    const int anna = AddBooking({{"EmpfaengerName", "Anna"}});
    const QString chosen = NewFolder("Zahlungen");
    Show();
    dialogs.Expect(TDialogKind::MessageDialog, "Es ist noch kein Zielverzeichnis", mrOk);
    // A folder dialog returns its choice as the one entry of Files.
    TDialogAnswer folder;
    folder.ModalResult = mrOk;
    folder.Files = QStringList{chosen};
    dialogs.Expect(TDialogKind::FolderDialog, "Pfad auswählen", folder);
    ConfirmOpenBookings();
    Press(Qt::Key_W);
    const std::vector<TDialogRequest> requests = dialogs.Requests();
    const auto asked = std::find_if(requests.begin(), requests.end(),
                                    [](const TDialogRequest& r) { return r.Kind == TDialogKind::FolderDialog; });
    // Nothing may be read through the iterator before this check, since find_if returns the end
    // when no folder dialog was asked for.
    ASSERT_NE(asked, requests.end());
    EXPECT_EQ(asked->Title, "Pfad auswählen");
    EXPECT_TRUE(asked->Text.startsWith("Bitte wählen Sie einen Pfad"));
    EXPECT_EQ(asked->FolderStyle, TFolderDialogStyle::Classic);
    EXPECT_EQ(TQevBrowseFlags::FromInt(asked->BrowseFlags), TQevBrowseFlags{TQevBrowseFlag::bfFileSystemOnly});
    EXPECT_EQ(GlobalOptions().DTAPath, chosen + '/');
    EXPECT_EQ(SepaSchemaErrors(Read(chosen + "/sepa.xml")), "");
    EXPECT_FALSE(IsOpen(anna));
    EXPECT_FALSE(QFileInfo::exists(chosen + "/dta")) << "the probe is gone";
}

// Escape must undo whatever the dialog began: no file, no mark, and the list of open bookings can
// be used again.
TEST_F(PaymentWindowTest, CancelledDialogWritesAndMarksNothingAndGivesTheListBack)
{
    UseBank();
    const int anna = AddBooking({{"EmpfaengerName", "Anna"}});
    Show();
    modals.Then([](QWidget& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); });
    Press(Qt::Key_W);
    EXPECT_FALSE(QFileInfo::exists(GlobalOptions().DTAPath + "sepa.xml"));
    EXPECT_TRUE(IsOpen(anna));
    EXPECT_EQ(SidebarRows().size(), 1);
    EXPECT_TRUE(form->findChild<QTableView*>("dbg_offenenav")->isEnabled());
}

// One kind of file with direct debits: the key that writes it, its name, how it begins and, for
// SEPA, the collection date it must contain.
struct DebitFileCase
{
    int key;
    const char* file;
    const char* begins;
    const char* dueDate;  // SEPA only: DTAUS dates the file by the account's earliest open booking
    const char* why;
};

void PrintTo(const DebitFileCase& c, std::ostream* os)
{
    *os << c.why;
}

class DebitFileTest : public PaymentWindowTest, public ::testing::WithParamInterface<DebitFileCase> {};

// Mirrors the first test with direct debits chosen instead of transfers, so Anna is the one left
// out and still open.
TEST_P(DebitFileTest, ChosenDebitsGoIntoTheFileAndOnlyTheyAreMarked)
{
    const DebitFileCase& c = GetParam();
    UseBank();
    GlobalOptions().AnzZettel = 0;
    const int anna = AddBooking({{"EmpfaengerName", "Anna"}, {"EmpfaengerKtoNr", "532013000"}, {"EmpfaengerBLZ", "37040044"}});
    const int carla = AddBooking({{"EmpfaengerName", "Carla"}, {"EmpfaengerKtoNr", "532013000"}, {"EmpfaengerBLZ", "37040044"},
                                  {"Lastschrift", 1}, {"Zahlungsschluessel", "05000"}, {"SEPAMandateReference", "M-1"},
                                  {"SEPAMandateDate", "2026-01-02 00:00:00"}, {"Datum", "2026-01-20 00:00:00"}});
    Show();
    // A step of its own is needed, because ConfirmOpenBookings goes on with transfers. The count
    // is read after the click on the radio button, so it belongs to the new choice: 1, Carla
    // alone.
    modals.Then([this](QWidget& dialog) {
        dialog.findChild<QRadioButton*>("buchunglastschrift")->click();
        shown.Count = dialog.findChild<QLabel*>("lab_offeneanzahl")->text();
        dialog.findChild<QPushButton*>("btn_offenebuchok")->click();
    });
    Press(c.key);
    EXPECT_EQ(shown.Count, "Anzahl der Buchungen: 1");
    const QByteArray file = Read(GlobalOptions().DTAPath + c.file);
    EXPECT_TRUE(file.startsWith(c.begins)) << file.left(60).toStdString();
    if (c.dueDate) {
        // Carla is dated 2026-01-20, later than the day the tests take as today, so a file written
        // with today's date would fail here.
        EXPECT_TRUE(file.contains(c.dueDate)) << "the debit's own date";
        EXPECT_EQ(SepaSchemaErrors(file), "");
    }
    EXPECT_FALSE(file.contains("ANNA"));
    EXPECT_TRUE(file.contains("CARLA"));
    EXPECT_FALSE(IsOpen(carla));
    EXPECT_TRUE(IsOpen(anna));
}

const DebitFileCase kDebitFileCases[] = {
    {Qt::Key_S, "DTAUS0.TXT", "0128ALK", nullptr, "a DTAUS debit file"},
    {Qt::Key_W, "sepa.xml", "<?xml", "<ReqdColltnDt>2026-01-20</ReqdColltnDt>", "a SEPA debit file"},
};

INSTANTIATE_TEST_SUITE_P(Files, DebitFileTest, ::testing::ValuesIn(kDebitFileCases), NamedByWhy());

// Rejecting the PIN dialog is the user's own decision, so no message may follow; the status bar
// alone tells of it. The booking stays open and the temporary file is removed here too.
TEST_F(PaymentWindowTest, CancelledPinSendsNothingAndSaysNothing)
{
    UseBank();
    GlobalOptions().KontoAktuell = "Online";
    const int anna = AddBooking({{"KontoID", "Online"}, {"EmpfaengerName", "Anna"}});
    const QStringList temporary = TemporaryFiles();
    Show();
    ConfirmOpenBookings();
    modals.Then([](QWidget& dialog) { static_cast<QDialog&>(dialog).reject(); });
    form->Payments().Action("ActionSendSEPA")->trigger();
    EXPECT_TRUE(IsOpen(anna));
    EXPECT_TRUE(dialogs.Requests().empty());
    EXPECT_EQ(TemporaryFiles(), temporary);
    EXPECT_EQ(SidebarRows().size(), 1);
    EXPECT_EQ(StatusText(), "HBCI-Übertragung abgebrochen.");
}

// Once the three bookings are written the list is empty, and the status bar and the summary must
// follow it instead of keeping what they showed before.
TEST_F(PaymentWindowTest, AfterASepaFileTheStatusBarNamesTheFileAndShowsTheEmptiedList)
{
    UseBank();
    for (const auto& [name, amount] : {std::pair{"Anna", 1000.0}, std::pair{"Bernd", 200.5}, std::pair{"Carla", 36.28}})
        AddBooking({{"EmpfaengerName", name}, {"Betrag", amount}});
    Show();
    Press(Qt::Key_End);
    const auto panel = [this](int number) { return form->findChild<QLabel*>(QStringLiteral("StatusPanel%1").arg(number))->text(); };
    // Makes sure that the window stands on the third booking. Otherwise the later 0 von 0 would
    // not prove that the panel was refreshed.
    ASSERT_EQ(panel(2), "Buchung Nr. 3 von 3");
    ConfirmOpenBookings();
    Press(Qt::Key_W);
    // 1000,00 + 200,50 + 36,28.
    EXPECT_EQ(shown.Sum, "Summe: 1.236,78 €");
    const QString file = GlobalOptions().DTAPath + "sepa.xml";
    ASSERT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(panel(0), "Buchungen erfolgreich als SEPA-Datei gespeichert: " + file);
    EXPECT_EQ(panel(2), "Buchung Nr. 0 von 0") << "not the place in the list before";
    EXPECT_EQ(form->findChild<QLabel*>("buchungenSummaryPan")->text(), "0 Buchungen 0,00 €");
}

// Tomorrow's booking is dated 16 January, so today is the 15th here. The choice "until today" must
// leave that booking out of the count and out of the file, and must be kept as an option.
TEST_F(PaymentWindowTest, UntilTodayLeavesTomorrowsBookingOpenAndIsRemembered)
{
    UseBank();
    const int today = AddBooking({{"EmpfaengerName", "Anna"}});
    const int tomorrow = AddBooking({{"EmpfaengerName", "Bernd"}, {"Datum", "2026-01-16 00:00:00"}});
    Show();
    modals.Then([this](QWidget& dialog) {
        // The click comes before the count is read, so that the label already reflects the
        // narrower choice.
        dialog.findChild<QRadioButton*>("rdb_offeneheute")->click();
        shown.Count = dialog.findChild<QLabel*>("lab_offeneanzahl")->text();
        dialog.findChild<QPushButton*>("btn_offenebuchok")->click();
    });
    Press(Qt::Key_W);
    EXPECT_EQ(shown.Count, "Anzahl der Buchungen: 1");
    EXPECT_FALSE(IsOpen(today));
    EXPECT_TRUE(IsOpen(tomorrow));
    EXPECT_FALSE(GlobalOptions().ShowAllBuchungen);
}

// The second booking is typed and not stored by any command of its own. Ctrl+W has to store it
// first, or the dialog would count one booking instead of two.
TEST_F(PaymentWindowTest, TheBookingBeingTypedIsStoredAndGoesIntoTheFile)
{
    UseBank();
    AddBooking({{"EmpfaengerName", "Anna"}});
    Show();
    form->Action("BuchungenNew")->trigger();
    const auto type = [this](const char* edit, const QString& text) {
        QTest::keyClicks(form->findChild<QLineEdit*>(edit), text);
    };
    type("edt_empname", "Max Muster");
    type("edt_empkto", "DE89370400440532013000");
    type("edt_empblz", "COBADEFFXXX");
    type("edt_betrag", "12,50");
    type("edt_vwz1", "Rechnung 2");
    // keyClicks sends the keys to the given edit without moving the focus there, so the focus is
    // set by hand before Ctrl+W is pressed.
    form->findChild<QLineEdit*>("edt_empname")->setFocus();
    ConfirmOpenBookings();
    Press(Qt::Key_W);
    EXPECT_EQ(shown.Count, "Anzahl der Buchungen: 2");
    // Anna's default amount of 10,00 plus the typed 12,50.
    EXPECT_EQ(shown.Sum, "Summe: 22,50 €");
    EXPECT_TRUE(Read(GlobalOptions().DTAPath + "sepa.xml").contains("<Nm>MAX MUSTER</Nm>"));
    EXPECT_TRUE(SidebarRows().isEmpty());
}

} // namespace

