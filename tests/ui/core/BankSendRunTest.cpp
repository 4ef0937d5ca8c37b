/*
 * Sends open transfers to a simulated bank by two routes, SEPA and DTA, and checks that exactly
 * the transfers sent are marked. OpenBank merges a script into the bank's fixture and makes that
 * bank the current one, so it has to come before Send and Bank. Send builds a fresh selection of
 * open bookings and hands it to the payment run. The tests then compare the answer of the run, the
 * messages, the marks on the bookings and the order the bank received.
 */
#include "ui/core/PaymentRuns.h"

#include "AutomationFixture.h"
#include "payments/HBCIBanking.h"
#include "platform/banking/BankSegment.h"
#include "platform/banking/BankingModel.h"
#include "platform/banking/SimulatedBank.h"
#include "support/ScriptedBankingUi.h"
#include "ui/core/OpenBookingsSelection.h"

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <optional>

namespace {

enum class TSendRoute { SEPA, DTA };

/// An account of a bank the bank-code fixture knows: 0532013000 at 37040044.
const QString kIban = QStringLiteral("DE89370400440532013000");

/// Privat bound to the simulated bank's contact "Sender" (send.json), with two valid
/// credit transfers, a direct debit and an invalid transfer open, and a transfer of Konto 1.
class BankSendRunTest : public AutomationTest
{
protected:
    BankSendRunTest()
    {
        // Bank code 70000997 and account 1234567 come back in the SEPA file as
        // DE69700009970001234567, with the account number padded to ten digits.
        Exec("UPDATE Kontos SET KontoNr = '1234567', BLZ = '70000997', Benutzerkennung = 's1', HBCITyp = 1 "
             "WHERE Konto = 'Privat'",
             {});
        // The statement above changes the table directly, so the accounts have to be read again.
        ReloadAccounts();
        // No amount is given. The total of 30,50 € checked below, less the 20,50 € of the next
        // booking, leaves 10,00 € as the default of AddBooking.
        anna = AddBooking({{"EmpfaengerName", "Anna"}, {"EmpfaengerKtoNr", kIban}, {"EmpfaengerBLZ", "COBADEFFXXX"}});
        // The same account as kIban in national form, with the account number lacking its leading
        // zero.
        bernd = AddBooking({{"EmpfaengerName", "Bernd"}, {"Betrag", 20.5}, {"EmpfaengerKtoNr", "532013000"},
                            {"EmpfaengerBLZ", "37040044"}});
        // Has its mandate data and still must stay open, because OpenTransfers excludes direct
        // debits.
        carla = AddBooking({{"EmpfaengerName", "Carla"}, {"Lastschrift", 1}, {"Zahlungsschluessel", "05000"},
                            {"SEPAMandateReference", "M-1"}, {"SEPAMandateDate", Day(Today())}});
        emil = AddBooking({{"EmpfaengerName", "Emil"}, {"EmpfaengerKtoNr", "123"}, {"EmpfaengerBLZ", "1"}});
        fritz = AddBooking({{"EmpfaengerName", "Fritz"}, {"KontoID", "Konto 1"}});
        RegisterBankingUi(ui);
    }

    ~BankSendRunTest() override
    {
        // The registration reaches beyond this object, so it is taken back before the next test.
        // The host belongs to the base class and outlives the banking object declared here, so it
        // lets go of the account first.
        RegisterBankingUi(nullptr);
        host.DropAccount();
    }

    /// The bank of send.json; the script's "replies" (per order code) and "dialog" entries
    /// replace those of the fixture.
    void OpenBank(const char* script)
    {
        QJsonObject fixture = ReadJsonObjectFile(FixturePath("payments/banking/send.json"));
        const QJsonObject extra = QJsonDocument::fromJson(QByteArray(script)).object();
        // Replaces single entries and not whole sections: a script with just a "pin" under
        // "dialog" leaves the other dialog settings as they are. An empty script parses to an
        // empty object and changes nothing.
        for (const char* key : {"replies", "dialog"}) {
            QJsonObject entries = fixture.value(key).toObject();
            const QJsonObject replacing = extra.value(key).toObject();
            for (auto it = replacing.constBegin(); it != replacing.constEnd(); ++it)
                entries.insert(it.key(), it.value());
            fixture.insert(key, entries);
        }
        const QString path = m_dir.filePath("bank.json");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(fixture).toJson());
        // Closing writes out what is still buffered; the banking object built below gets this path
        // and needs the complete file.
        file.close();
        QDir().mkpath(m_dir.filePath("user/bankdata"));
        // Supplies the bank data that links bank code 37040044 with the transfers' BIC and IBAN.
        QFile::copy(FixturePath("platform/banking/bankdata/public168.txt"), m_dir.filePath("user/bankdata/blz_20240902.txt"));
        banking = std::make_unique<THBCIBanking>(m_dir.filePath("system"), m_dir.filePath("user"), path);
        bankingGuard.emplace(*banking);
        // An account the host opened earlier would still belong to the state before this bank, so
        // it is dropped and opened anew when next needed.
        host.DropAccount();
    }

    // The cast to a reference throws std::bad_cast if the backend is of another kind, so a wrongly
    // set up bank ends the test at once.
    SimulatedBank& Bank() const
    {
        return dynamic_cast<SimulatedBank&>(std::dynamic_pointer_cast<Banking>(banking->GetBanking())->backend());
    }

    /// The open credit transfers of Privat, as the open-bookings dialog hands them on.
    std::unique_ptr<TOpenBookingsSelection> OpenTransfers(TSendRoute route)
    {
        // Mode and exclusion of debits are set before ApplySelection, which uses them to pick the
        // bookings. As the selection is new for each sending, bookings marked by an earlier one
        // are no longer in it.
        auto selection = std::make_unique<TOpenBookingsSelection>(Db());
        selection->SetSEPAMode(route == TSendRoute::SEPA);
        selection->DisableDebits();
        selection->ApplySelection();
        selection->FinishSelection();
        return selection;
    }

    /// SEPA asks the PIN through the banking layer's prompt; DTA takes it as an argument
    /// (none: the prompt, which then cancels).
    bool Send(TSendRoute route, const char* pin)
    {
        // Held until the function returns, because the run works on the data of this selection.
        const auto selection = OpenTransfers(route);
        if (route == TSendRoute::SEPA) {
            ui->pin = pin ? std::optional<QString>(QString::fromUtf8(pin)) : std::nullopt;
            return runs.SendSEPAViaHBCI(selection->Data());
        }
        return runs.SendDTAViaHBCI(selection->Data(), false, pin ? QString::fromUtf8(pin) : QString(), false);
    }

    /// The payment file the bank received with the order, upper-cased.
    QString SentPayments() const
    {
        // Needs at least one order at the bank, as front() on an empty list is undefined. Tests in
        // which nothing is sent must not call this.
        const ExecutedSegment& order = Bank().executedSegments().front();
        // A SEPA order carries XML; without it the DTA bytes are taken. Upper case lets one
        // comparison serve both forms.
        return QString::fromLatin1(order.messageXml.isEmpty() ? order.dtausBytes : order.messageXml).toUpper();
    }

    // Declared before the banking object, so the folder is removed after the object that uses it
    // is gone.
    QTemporaryDir m_dir;
    std::unique_ptr<THBCIBanking> banking;
    // Stands after the banking object and is therefore released before it.
    std::optional<THBCIBankingGuard> bankingGuard;
    std::shared_ptr<ScriptedBankingUi> ui = std::make_shared<ScriptedBankingUi>();
    CollectedImportErrors importErrors;
    TPaymentRuns runs{host, services, importErrors};
    int anna = 0, bernd = 0, carla = 0, emil = 0, fritz = 0;
};

struct SendCase
{
    const char* bank;     // the bank's script (OpenBank); "" keeps send.json's success
    const char* pin;      // what the user gives; nullptr cancels the PIN prompt
    bool sent;            // the run's answer, and whether the transfers are marked
    TDialogKind kind;
    const char* fragment;  // of the one message shown; "" shows none
    bool openWhileShown;   // the transfers were still open while the message was up
    const char* why;
};

// GoogleTest finds this overload by the type of its argument and prints the reason instead of the
// raw bytes of the struct.
void PrintTo(const SendCase& c, std::ostream* os)
{
    *os << c.why;
}

// Code 1040 is a hint, 3920 a warning and 9210 a refusal. The first two count as sent, but differ
// in order: the hint appears after the transfers are marked, the warning before. The test names
// are built from the position in this table, so inserting a row renames those after it.
const SendCase kSendCases[] = {
    {"", "12345", true, TDialogKind::TaskDialog, "Auftrag ausgeführt.\r\nDer aktuelle Kontostand beträgt:\r\n1234,56 €",
     false, "success: the bank's text with the balance"},
    {R"({"replies": {"*": [{"transactions": [{"feedback": {"code": "HIRMS", "groups": [{"code": "1040", "text": "Hinweis der Bank."}]}}]}]}})",
     "12345", true, TDialogKind::MessageDialog, "Die Bank hat einen Hinweis zurückgeliefert:\r\n\r\nHinweis der Bank.", false,
     "information"},
    {R"({"replies": {"*": [{"transactions": [{"feedback": {"code": "HIRMS", "groups": [{"code": "3920", "text": "Nur ein Verfahren."}]}}]}]}})",
     "12345", true, TDialogKind::MessageDialog,
     "jedoch hat die Bank eine Warnung zurückgeliefert:\r\n\"Nur ein Verfahren.\r\nCode: 3920", true,
     "a warning is shown before marking"},
    {R"({"replies": {"*": [{"transactions": [{"feedback": {"code": "HIRMS", "groups": [{"code": "9210", "text": "Auftrag abgelehnt."}]}}]}]}})",
     "12345", false, TDialogKind::MessageDialog,
     "Der Vorgang war nicht erfolgreich. Rückmeldung der Bank:\r\n\r\nAuftrag abgelehnt.\r\nCode: 9210", true, "failure"},
    {"", "00000", false, TDialogKind::MessageDialog, "Der Vorgang war nicht erfolgreich", true,
     "a wrong PIN is a failure"},
    {R"({"dialog": {"openError": "Bank nicht erreichbar"}})", "12345", false, TDialogKind::MessageDialog,
     "Rückmeldung der Bank:\r\n\r\nBank nicht erreichbar", true, "an unreachable bank is a failure"},
    {R"({"dialog": {"executeFault": "Speicher erschöpft"}})", "12345", false, TDialogKind::MessageDialog,
     "Rückmeldung der Bank:\r\n\r\nSpeicher erschöpft\r\nCode: 0", true, "any fault while the orders run is a failure"},
    {"", nullptr, false, TDialogKind::MessageDialog, "", true, "a cancelled PIN prompt shows nothing"},
};

class BankSendTableTest : public BankSendRunTest,
                          public ::testing::WithParamInterface<std::tuple<TSendRoute, SendCase>> {};

TEST_P(BankSendTableTest, MarksShowsAndAnswersByTheBanksResult)
{
    const auto& [route, c] = GetParam();
    OpenBank(c.bank);
    // What held at the moment a message was shown. After the run it is too late to tell whether
    // marking came before or after the message, or whether the file still existed.
    struct Shown
    {
        TDialogRequest request;
        bool open;
        bool fileThere;
    };
    // Counted after OpenBank, so the files of the setup are not taken for the payment file.
    const QStringList temporaryBefore = TemporaryFiles();
    std::vector<Shown> shown;
    ObservingPresenter presenter([&](const TDialogRequest& request) {
        // Exactly one temporary file more than before is the payment file, which is still there
        // while the message is up.
        shown.push_back({request, IsOpen(anna), TemporaryFiles().size() == temporaryBefore.size() + 1});
    });
    TDialogPresenterGuard presenterGuard(presenter);

    EXPECT_EQ(Send(route, c.pin), c.sent);

    EXPECT_EQ(TemporaryFiles(), temporaryBefore) << "the file sent is always deleted";
    // Both transfers go in one order, so they are marked together or not at all.
    for (int id : {anna, bernd}) {
        EXPECT_EQ(!IsOpen(id), c.sent) << id;
        EXPECT_EQ(Column(id, "Ausfuehrungsart").toString(), c.sent ? "HBCI-Übertragung" : "") << id;
    }
    for (int id : {carla, emil, fritz})
        EXPECT_TRUE(IsOpen(id)) << "neither sent nor marked: " << id;
    if (*c.fragment == '\0') {
        EXPECT_TRUE(shown.empty());
    } else {
        // An ASSERT, because the lines below index the first entry.
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].request.Kind, c.kind);
        EXPECT_TRUE(shown[0].request.Text.contains(QString::fromUtf8(c.fragment))) << shown[0].request.Text.toStdString();
        EXPECT_EQ(shown[0].open, c.openWhileShown);
        EXPECT_TRUE(shown[0].fileThere) << "the file sent lies in the folder looked at";
    }
    // The status is compared for SEPA alone. A cancelled prompt has to be told apart from a
    // failure, although both return false.
    if (route == TSendRoute::SEPA) {
        // Never the outcome of a sending before.
        EXPECT_EQ(host.Status, c.sent             ? "HBCI-Übertragung erfolgreich ausgeführt."
                               : c.pin == nullptr ? "HBCI-Übertragung abgebrochen."
                                                  : "Fehler bei HBCI-Übertragung");
    }
    if (QByteArray(c.bank).contains("executeFault")) {
        EXPECT_EQ(Bank().endedDialogs(), 1) << "the dialog with the bank is ended";
    }
    // In these cases no order was recorded, so SentPayments has nothing to read and the test stops
    // here. A wrong PIN or a refusal by the bank goes on, since the order did arrive.
    if (c.pin == nullptr || QByteArray(c.bank).contains("openError") || QByteArray(c.bank).contains("executeFault")) {
        EXPECT_TRUE(Bank().executedSegments().empty()) << "nothing reached the bank";
        return;
    }
    const QString payments = SentPayments();
    EXPECT_TRUE(payments.contains("ANNA") && payments.contains("BERND")) << payments.toStdString();
    EXPECT_FALSE(payments.contains("CARLA") || payments.contains("EMIL") || payments.contains("FRITZ"));
}

INSTANTIATE_TEST_SUITE_P(Results, BankSendTableTest,
                         ::testing::Combine(::testing::Values(TSendRoute::SEPA, TSendRoute::DTA), ::testing::ValuesIn(kSendCases)),
                         [](const auto& info) {
                             // The table has eight rows and varies fastest, so index 9 is row 1 of
                             // the second route and is named DTA1.
                             return std::string(std::get<0>(info.param) == TSendRoute::SEPA ? "SEPA" : "DTA")
                                    + std::to_string(info.index % std::size(kSendCases));
                         });

TEST_F(BankSendRunTest, SepaSendingAsksThePinAndSendsNationalDataAsIban)
{
    OpenBank("");
    dialogs.Expect(TDialogKind::TaskDialog, "Auftrag ausgeführt.", mrOk);
    ASSERT_TRUE(Send(TSendRoute::SEPA, "12345"));
    EXPECT_EQ(ui->asked, QStringList{"PIN Sender"});
    ASSERT_EQ(dialogs.Requests().size(), 1u);
    // 10,00 € and 20,50 € make 30,50 €. The direct debit, the invalid transfer and the one of the
    // other account are not in the count.
    EXPECT_TRUE(dialogs.Requests()[0].Text.startsWith("An die Bank übertragen: 2 Buchungen über 30,50 € an Anna, Bernd.\r\n\r\n"))
        << dialogs.Requests()[0].Text.toStdString();
    const QString payments = SentPayments();
    // The lazy match stops at the first IBAN after the name, which is the one belonging to this
    // recipient.
    const QRegularExpression berndsIban("<NM>BERND</NM>.*?<IBAN>(\\w+)</IBAN>");
    // Bank code 37040044 followed by 532013000, padded to 0532013000, gives the digits after DE89.
    EXPECT_EQ(berndsIban.match(payments).captured(1), kIban) << "his account number and bank code";
    EXPECT_TRUE(payments.contains("<IBAN>DE69700009970001234567</IBAN>")) << "the ordering party's account";
}

TEST_F(BankSendRunTest, ABookingAddedWhileThePinIsAskedStaysOpen)
{
    OpenBank("");
    dialogs.Expect(TDialogKind::TaskDialog, "Auftrag ausgeführt.", mrOk);
    int late = 0;
    // Runs while the prompt is up, when the selection has already been made. Marking every open
    // transfer afterwards would wrongly include this one.
    ui->whileAskingPin = [&] { late = AddBooking({{"EmpfaengerName", "Jan"}, {"EmpfaengerKtoNr", kIban}, {"EmpfaengerBLZ", "COBADEFFXXX"}}); };
    ASSERT_TRUE(Send(TSendRoute::SEPA, "12345"));
    // Proves that the prompt was reached and the booking added; otherwise the checks below would
    // say nothing.
    ASSERT_NE(late, 0);
    EXPECT_FALSE(IsOpen(anna));
    EXPECT_TRUE(IsOpen(late)) << "never sent, so never marked";
    EXPECT_FALSE(SentPayments().contains("JAN"));
}

TEST_F(BankSendRunTest, DtaSendingPassesThePinGivenWithoutAsking)
{
    OpenBank("");
    dialogs.Expect(TDialogKind::TaskDialog, "Auftrag ausgeführt.", mrOk);
    ASSERT_TRUE(Send(TSendRoute::DTA, "12345"));
    // The PIN goes in as an argument, so the prompt must stay unused.
    EXPECT_TRUE(ui->asked.isEmpty());
    EXPECT_EQ(Bank().executedSegments().front().code, "HKSUB");
    EXPECT_TRUE(SentPayments().startsWith("0128AGK"));
}

TEST_F(BankSendRunTest, TickedSuccessBoxSwitchesTheSuccessMessageOffForTheNextSending)
{
    OpenBank("");
    TDialogAnswer ticked;
    ticked.ModalResult = mrOk;
    // The answer stands for a user who ticks the box and confirms. The run has to store that in
    // the options.
    ticked.VerificationChecked = true;
    dialogs.Expect(TDialogKind::TaskDialog, "Auftrag ausgeführt.", ticked);
    ASSERT_TRUE(Send(TSendRoute::SEPA, "12345"));
    ASSERT_EQ(dialogs.Requests().size(), 1u);
    EXPECT_EQ(dialogs.Requests()[0].VerificationText, "Diese Meldung nicht mehr anzeigen");
    EXPECT_FALSE(Options().ShowHBCISuccessMessage);
    // The first sending marked both transfers, so a new one is needed for the second run to have
    // anything to send.
    const int later = AddBooking({{"EmpfaengerName", "Gustav"}, {"EmpfaengerKtoNr", kIban}, {"EmpfaengerBLZ", "COBADEFFXXX"}});
    EXPECT_TRUE(Send(TSendRoute::SEPA, "12345")) << "and no message at all";
    EXPECT_FALSE(IsOpen(later));
}

TEST_F(BankSendRunTest, CommandLinePinReachesTheBankUnchangedAndTheSentTransfersAreMarked)
{
    // The PIN mixes upper and lower case. If the command line changed its case, the bank would
    // refuse it and the run would fail.
    OpenBank(R"({"dialog": {"pin": "Geheim1"}})");
    dialogs.Expect(TDialogKind::TaskDialog, "Auftrag ausgeführt.", mrOk);
    TAutomationRunner runner(host, services, runs);
    EXPECT_EQ(runner.Run({"/KONTO", "Privat", "/WRITEHBCI", "Geheim1"}), asSuccess);
    EXPECT_TRUE(ui->asked.isEmpty());
    for (int id : {anna, bernd})
        EXPECT_EQ(Column(id, "Ausfuehrungsart").toString(), "HBCI-Übertragung") << id;
    for (int id : {carla, emil, fritz})
        EXPECT_TRUE(IsOpen(id)) << id;
}

TEST_F(BankSendRunTest, WithoutAValidBookingNothingReachesTheBankAndNoFileIsLeft)
{
    OpenBank("");
    // Makes every booking of this account invalid, the two good transfers included, so the run has
    // nothing to send.
    Exec("UPDATE Buchungen SET EmpfaengerKtoNr = '123', EmpfaengerBLZ = '1' WHERE KontoID = 'Privat'", {});
    const QStringList temporaryBefore = TemporaryFiles();
    // Both routes can use the same bookings, because a refused run marks none of them.
    for (TSendRoute route : {TSendRoute::SEPA, TSendRoute::DTA}) {
        dialogs.Expect(TDialogKind::MessageDialog, "da keine gültigen Buchungen vorliegen", mrOk);
        EXPECT_FALSE(Send(route, "12345"));
        EXPECT_EQ(TemporaryFiles(), temporaryBefore);
    }
    EXPECT_TRUE(Bank().executedSegments().empty());
    EXPECT_TRUE(IsOpen(anna) && IsOpen(bernd));
}

} // namespace
