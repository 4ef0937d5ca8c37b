/*
 * Sends DTAUS and SEPA files and balance queries through THBCIBanking to a simulated bank, then
 * checks which segments arrived and which result and message came back. Script() has to run before
 * anything that uses the adapter: it writes a variant of the sending fixture, builds a new adapter
 * over it and fetches the sending contact and account. The Send helpers use these and leave the
 * answer in the shared message text, while Bank(), Executed() and Order() show what the bank
 * received. SEPA files pass through a fake loader whose figures a test sets before sending. The
 * clock is set to 15 January 2026, which decides whether an order is due.
 */
#include "payments/HBCIBanking.h"

#include "framework/Qev.Debug.h"
#include "platform/banking/BankingUi.h"
#include "platform/banking/SepaMessage.h"
#include "platform/banking/SimulatedBank.h"
#include "platform/clock/Clock.h"
#include "platform/rtl/FormatSettings.h"

#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Its own execution date is 2010-11-25, far from the dates scripted below, so a test can tell
// which of them ended up in the sent XML.
const QString kSepaSample = QStringLiteral("sepa-samples/sepa_king/pain.001.002.03.xml");

/// Stands in for the SEPA importer: the file's message with the scripted count, sum and date.
class FakeSepaLoader : public ISepaFileLoader
{
public:
    // Sum, count and date come from the script and not from the message, so one sample file can
    // pose as a single or a collective order for any day.
    struct File : ISepaSendFile
    {
        double sum = 0;
        int count = 0;
        QDate date;
        std::shared_ptr<SepaMessage> message;

        double ControlSum() const override { return sum; }
        int TransactionCount() const override { return count; }
        QDate ExecutionDate() const override { return date; }
        // Changes both the reported date and the message, so that a date set while sending shows
        // up in the XML that reaches the bank.
        void SetExecutionDate(const QDate& value) override
        {
            date = value;
            message->setExecutionDate(value);
        }
        std::shared_ptr<SepaMessage> Message() const override { return message; }
    };

    std::unique_ptr<ISepaSendFile> Prepare(const QString& path) override
    {
        // Two kinds of failure: a standard exception stands for an unforeseen fault, the program's
        // own Exception for a refusal with a text for the user. If both are set, the fault wins.
        if (!fault.isEmpty())
            throw std::runtime_error(fault.toStdString());
        if (!error.isEmpty())
            throw Exception(error);
        // The figures are copied here, so a later change to the loader does not touch a file
        // already prepared.
        auto file = std::make_unique<File>();
        file->sum = sum;
        file->count = count;
        file->date = date;
        // The real file is parsed, so the XML checks see a genuine message.
        file->message = SepaMessage::loadFile(path);
        return file;
    }

    // Empty means that preparing succeeds.
    QString error;
    QString fault;  // an error that is not the program's own
    // By default two orders due on the day the clock shows, which makes a collective order without
    // a date.
    double sum = 12.5;
    int count = 2;
    QDate date = QDate(2026, 1, 15);
};

QJsonObject Json(const char* text)
{
    // Text that does not parse gives an empty object and no error, so a malformed row would run
    // the unchanged fixture.
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

/// Keys of `extra` replace those of `base`.
QJsonObject Merged(QJsonObject base, const QJsonObject& extra)
{
    // Replaces whole values at the top level; nested objects are not merged, so a row has to spell
    // out all of a key's value.
    for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
        base.insert(it.key(), it.value());
    return base;
}

class HBCISendTest : public ::testing::Test
{
protected:
    // The member is already initialised when the body runs. Registration shares the same object,
    // so a test can change the loader's script afterwards.
    HBCISendTest() { RegisterSepaFileLoader(loader); }
    // Both registrations outlive the test object, so they are withdrawn here and do not reach the
    // next test.
    ~HBCISendTest() override
    {
        RegisterSepaFileLoader(nullptr);
        RegisterBankingUi(nullptr);
    }

    /// The sending fixture with the row's script: "bpd" and "allowed" replace the contact's
    /// parameters and its account's allowances; "dialog" and "replies" are merged in.
    void Script(const char* row = "{}")
    {
        const QJsonObject script = Json(row);
        // Read afresh on each call, so changes made for one row do not pile up in the next.
        QJsonObject fixture = ReadJsonObjectFile(FixturePath("payments/banking/send.json"));
        QJsonArray contacts = fixture.value("contacts").toArray();
        QJsonObject sender = contacts.at(0).toObject();
        // The list is replaced as a whole: an empty one leaves a bank that offers no order at all.
        if (script.contains("bpd"))
            sender.insert("bpd", script.value("bpd"));
        if (script.contains("allowed")) {
            // Qt's JSON values are copies, so each changed level has to be put back into the one
            // above: account into accounts, accounts into the sender, sender into contacts,
            // contacts into the fixture.
            QJsonArray accounts = sender.value("accounts").toArray();
            accounts[0] = Merged(accounts.at(0).toObject(), {{"allowed", script.value("allowed")}});
            sender.insert("accounts", accounts);
        }
        contacts[0] = sender;
        fixture.insert("contacts", contacts);
        // A script without these keys contributes an empty object, which leaves the fixture's own
        // values in place.
        fixture.insert("dialog", Merged(fixture.value("dialog").toObject(), script.value("dialog").toObject()));
        fixture.insert("replies", Merged(fixture.value("replies").toObject(), script.value("replies").toObject()));
        // The counter rises with each call, giving bank1.json with user1, then bank2.json with
        // user2.
        const QString path = m_dir.filePath(QStringLiteral("bank%1.json").arg(++m_fixtures));
        QFile file(path);
        // A failed ASSERT leaves the function by a plain return, which is why Script() returns
        // void.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(fixture).toJson());
        // Closing writes out the buffered data; the adapter opens the same file a few lines
        // further down.
        file.close();
        // A user folder per script, so that no contact saved by one row reaches the next.
        const QString userFolder = m_dir.filePath(QStringLiteral("user%1").arg(m_fixtures));
        QDir().mkpath(userFolder + "/bankdata");
        QFile::copy(FixturePath("platform/banking/bankdata/public168.txt"), userFolder + "/bankdata/blz_20240902.txt");
        // Replaces the adapter and with it the simulated bank, so the executed segments and ended
        // dialogs are counted from zero again.
        banking = std::make_unique<THBCIBanking>(m_dir.filePath("system"), userFolder, path);
        contact = banking->GetBanking()->findContactByName("Sender");
        // Belongs to the contact just fetched; both have to be renewed together when the adapter
        // changes.
        account = banking->GetContactAccount(contact, "1234567", "");
    }

    // Gives the backend as its concrete type to reach its records. Call it anew after each
    // Script(), since that builds another bank.
    SimulatedBank& Bank() const
    {
        return dynamic_cast<SimulatedBank&>(std::dynamic_pointer_cast<Banking>(banking->GetBanking())->backend());
    }
    QStringList Executed() const
    {
        QStringList codes;
        // Joins code and version, so HKSUB in version 5 reads HKSUB5.
        for (const ExecutedSegment& segment : Bank().executedSegments())
            codes << segment.code + QString::number(segment.version);
        return codes;
    }
    // The file's order comes before the balance query. At least one segment must have been
    // executed, as front() is undefined on an empty list.
    const ExecutedSegment& Order() const { return Bank().executedSegments().front(); }

    // Writes the opening record of a DTAUS file and nothing else. The type GK marks credits and LK
    // direct debits, and that mark decides the order.
    QString DtausFile(const char* type)
    {
        const QString path = m_dir.filePath(QStringLiteral("DTAUS0_%1.TXT").arg(type));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        // Five bytes of head, two of type and 121 blanks make the 128 bytes that the leading 0128
        // announces.
        file.write(QByteArray("0128A") + type + QByteArray(121, ' '));
        return path;
    }

    // The default passphrase spares the PIN prompt; passing an empty one brings it up.
    THBCIResult Send(bool sepa, const QString& path, const QString& passphrase = "12345")
    {
        return banking->SendFile(contact, account, path, message, sepa, passphrase);
    }
    THBCIResult SendSepa() { return Send(true, TestDataPath(kSepaSample)); }
    THBCIResult SendCredits() { return Send(false, DtausFile("GK")); }

    // Declared first and so destroyed last, after the adapter that works in it.
    QTemporaryDir m_dir;
    int m_fixtures = 0;
    // Against this moment 14 and 15 January count as due and 16 January as a future date.
    ManualClock clock{QDateTime(QDate(2026, 1, 15), QTime(10, 0))};
    // Has to follow the clock it installs, and ends before that clock does.
    ClockGuard clockGuard{clock};
    std::shared_ptr<FakeSepaLoader> loader = std::make_shared<FakeSepaLoader>();
    std::unique_ptr<THBCIBanking> banking;
    std::shared_ptr<IContact> contact;
    std::shared_ptr<IAccount> account;
    QString message;
};

// Appended to the order's message whenever the balance query sent along was answered with a
// balance.
const QString kBalanceLine = QStringLiteral("\r\nDer aktuelle Kontostand beträgt:\r\n1234,56 €");

TEST_F(HBCISendTest, WithoutContactOrFileNothingIsSent)
{
    Script();
    // The contact is checked before anything else is tried; the file given here does exist.
    EXPECT_EQ(banking->SendFile(nullptr, account, DtausFile("GK"), message, false, ""), THBCIResult::hrFailure);
    EXPECT_EQ(message, QStringLiteral("There was no contact given"));
    const QString missing = m_dir.filePath("fehlt.txt");
    EXPECT_EQ(Send(false, missing), THBCIResult::hrFailure);
    EXPECT_EQ(message, "File " + missing + " was not found");
    // The same text as for DTAUS shows that a missing file is noticed before the SEPA loader is
    // asked, for the loader's own error would read differently.
    EXPECT_EQ(Send(true, missing), THBCIResult::hrFailure);
    EXPECT_EQ(message, "File " + missing + " was not found");
    EXPECT_TRUE(Executed().isEmpty());
}

TEST_F(HBCISendTest, ADtausFileGoesAsItsOrderWithTheBalanceQuery)
{
    Script();
    EXPECT_EQ(SendCredits(), THBCIResult::hrSuccess);
    // Both segments go out in one send, the order first and the balance query second.
    EXPECT_EQ(Executed(), (QStringList{"HKSUB5", "HKSAL7"}));
    EXPECT_EQ(Order().fields.value("AuftraggeberKontoverbindung1:Kontonummer1"), QStringLiteral("1234567"));
    EXPECT_EQ(Order().fields.value("AuftraggeberKontoverbindung1:Unterkontomerkmal1"), QStringLiteral("01"));
    EXPECT_EQ(Order().fields.value("AuftraggeberKontoverbindung1:IBAN1"), QStringLiteral("DE69700009970001234567"));
    // The file's bytes travel unchanged at least through the head of the first record: length,
    // record letter and type.
    EXPECT_EQ(Order().dtausBytes.left(7), QByteArray("0128AGK"));
    EXPECT_EQ(message, "Auftrag ausgeführt." + kBalanceLine);
    const ExecutedSegment& balance = Bank().executedSegments().back();
    EXPECT_EQ(balance.fields.value("Kontowaehrung1:#1"), QStringLiteral("EUR"));
    EXPECT_EQ(balance.fields.value("AlleKonten1:#1"), QStringLiteral("N"));
}

TEST_F(HBCISendTest, DirectDebitsGoAsHkslaWithAccountFieldsFromVersion5)
{
    // The bank's parameters list HISLAS alone, so the version under test is the one that is used,
    // and no balance query can be added.
    const struct
    {
        const char* bpd;
        bool accountFields;
    } cases[] = {
        {R"({"bpd": [{"code": "HISLAS", "version": 4}]})", false},
        {R"({"bpd": [{"code": "HISLAS", "version": 5}]})", true},
    };
    for (const auto& c : cases) {
        Script(c.bpd);
        EXPECT_EQ(Send(false, DtausFile("LK")), THBCIResult::hrSuccess) << c.bpd;
        // Has to be an ASSERT, because Order() below needs a segment to look at.
        ASSERT_EQ(Executed().size(), 1) << "no HKSAL offered: a list of one segment";
        EXPECT_EQ(Order().code, QStringLiteral("HKSLA"));
        EXPECT_EQ(Order().fields.contains("AuftraggeberKontoverbindung1:Kontonummer1"), c.accountFields) << c.bpd;
        EXPECT_FALSE(message.contains("Kontostand")) << "no balance line";
    }
}

TEST_F(HBCISendTest, AnOrderTheBankDoesNotOfferIsRefused)
{
    const QString refusal = QStringLiteral("Your bank does not support the requested action (%1).\r\n"
                                           "A synchronization of your online banking might solve this problem.");
    // The bank takes credits but the file holds direct debits. The refusal names both DTAUS
    // orders, whichever the file needed.
    Script(R"({"bpd": [{"code": "HISUBS", "version": 5}]})");
    EXPECT_EQ(Send(false, DtausFile("LK")), THBCIResult::hrFailure);
    EXPECT_EQ(message, refusal.arg("HKSUB, HKSLA"));

    Script(R"({"bpd": []})");
    // One day after the clock, so the dated collective order HKCME is wanted and named in the
    // refusal.
    loader->date = QDate(2026, 1, 16);
    EXPECT_EQ(SendSepa(), THBCIResult::hrFailure);
    EXPECT_EQ(message, refusal.arg("HKCME"));

    Script(R"({"bpd": []})");
    // The clock's own day, so the same file now wants HKCCM.
    loader->date = QDate(2026, 1, 15);
    EXPECT_EQ(SendSepa(), THBCIResult::hrFailure);
    EXPECT_EQ(message, refusal.arg("HKCCM"));
    EXPECT_TRUE(Executed().isEmpty());
}

TEST_F(HBCISendTest, TheSepaOrderFollowsDateAndNumberOfOrders)
{
    Script();
    // Two orders for tomorrow: the bank has to keep the date, hence HKCME.
    loader->date = QDate(2026, 1, 16);
    EXPECT_EQ(SendSepa(), THBCIResult::hrSuccess);
    EXPECT_EQ(Order().code, QStringLiteral("HKCME"));

    Script();
    // Two orders for today need no date and go as HKCCM.
    loader->date = QDate(2026, 1, 15);
    loader->sum = 6655.86;
    EXPECT_EQ(SendSepa(), THBCIResult::hrSuccess);
    EXPECT_EQ(Order().code, QStringLiteral("HKCCM"));
    // The amount is sent with a decimal comma and no thousands separator, so 6655.86 becomes
    // 6655,86.
    EXPECT_EQ(Order().fields.value("Summenfeld1:Wert1"), QStringLiteral("6655,86"));
    EXPECT_EQ(Order().fields.value("Summenfeld1:Waehrung1"), QStringLiteral("EUR"));
    EXPECT_EQ(Order().fields.value("AuftraggeberKontoverbindung1:BIC1"), QStringLiteral("VELMDEX1XXX"));
    EXPECT_TRUE(Order().messageXml.contains("<ReqdExctnDt>2010-11-25</ReqdExctnDt>")) << "the file's own date";
}

TEST_F(HBCISendTest, ASingleOrderDueNowGoesAsHkccsWithoutRequestedDate)
{
    // Nothing comes from the bank's parameters, so version 1 can stem from the account's allowance
    // alone.
    Script(R"({"bpd": [], "allowed": {"HKCCS": 1}})");
    loader->count = 1;
    // Already past on the clock's day, which is treated like today.
    loader->date = QDate(2026, 1, 14);
    EXPECT_EQ(SendSepa(), THBCIResult::hrSuccess);
    EXPECT_EQ(Executed(), QStringList{"HKCCS1"}) << "not offered by the bank's parameters, and not asked";
    // SEPA uses this date to say that no execution day is requested. It replaces the sample's
    // 2010-11-25 and gets into the XML through SetExecutionDate.
    EXPECT_TRUE(Order().messageXml.contains("<ReqdExctnDt>1999-01-01</ReqdExctnDt>"));
}

TEST_F(HBCISendTest, TheImportersRefusalIsTheMessage)
{
    Script();
    // The refusal reaches the user word for word, with no code line, because no bank dialog was
    // involved.
    loader->error = QStringLiteral("Unknown SEPA PAIN format");
    EXPECT_EQ(SendSepa(), THBCIResult::hrFailure);
    EXPECT_EQ(message, QStringLiteral("Unknown SEPA PAIN format"));
    // The error is still set in the loader, so the different message shows that the loader is no
    // longer asked.
    RegisterSepaFileLoader(nullptr);
    EXPECT_EQ(SendSepa(), THBCIResult::hrFailure);
    EXPECT_EQ(message, QStringLiteral("No SEPA file reader registered"));
    EXPECT_TRUE(Executed().isEmpty());
}

TEST_F(HBCISendTest, OpeningTheDialogCanFailOrBeCancelled)
{
    // An error without a bank code of its own is reported with code 0.
    Script(R"({"dialog": {"openError": "Bank nicht erreichbar"}})");
    EXPECT_EQ(SendCredits(), THBCIResult::hrFailure);
    EXPECT_EQ(message, QStringLiteral("Bank nicht erreichbar\r\nCode: 0"));

    Script();
    // An empty passphrase leads to the PIN prompt, and without a user interface nobody can answer
    // it. That has to give the separate cancel result, not a failure.
    RegisterBankingUi(nullptr);
    EXPECT_EQ(Send(false, DtausFile("GK"), ""), THBCIResult::hrUserCancel) << "the PIN prompt counts as cancelled";
    EXPECT_EQ(message, QStringLiteral("The dialog was aborted"));

    // The bank answers this PIN with a message-level error, and its code 9931 goes into the text.
    Script(R"({"dialog": {"wrongPinReply": {"feedback": {"code": "HIRMG", "groups": [{"code": "9931", "text": "PIN falsch."}]},
                                             "transactions": [{}]}}})");
    EXPECT_EQ(Send(false, DtausFile("GK"), "00000"), THBCIResult::hrFailure);
    EXPECT_TRUE(message.startsWith("PIN falsch.\r\nCode: 9931\r\n")) << message.toStdString();
}

TEST_F(HBCISendTest, AFailingExecuteIsLoggedAndEndsTheDialog)
{
    const struct
    {
        const char* script;
        bool sepa;
        const char* text;
        const char* why;
    } cases[] = {
        {R"({"dialog": {"executeError": "Verbindung unterbrochen"}})", false, "Verbindung unterbrochen",
         "the component's error"},
        {R"({"dialog": {"executeFault": "Speicher erschöpft"}})", false, "Speicher erschöpft",
         "any other error of the run, DTAUS"},
        {R"({"dialog": {"executeFault": "Speicher erschöpft"}})", true, "Speicher erschöpft",
         "any other error of the run, SEPA"},
    };
    RequireTestData(); // before the sample is read where a skip would count as a throw
    // Logging must be on before the sending starts, since the error is looked for in the log
    // afterwards.
    TDebug::SetActive(true);
    for (const auto& c : cases) {
        Script(c.script);
        // Starts as success, so the failure expected next has to come from the call and not from
        // the initial value.
        THBCIResult result = THBCIResult::hrSuccess;
        EXPECT_NO_THROW(result = c.sepa ? SendSepa() : SendCredits()) << c.why;
        EXPECT_EQ(result, THBCIResult::hrFailure) << c.why;
        EXPECT_EQ(message, QString::fromUtf8(c.text) + QStringLiteral("\r\nCode: 0")) << c.why;
        // A dialog that was opened has to be closed even though the run inside it failed.
        EXPECT_EQ(Bank().endedDialogs(), 1) << c.why;
        QFile log(TDebug::GetLogFileName());
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains("dialog.ExecuteSegment: " + QString::fromUtf8(c.text)))
            << c.why;
    }
    // The log is shared by the whole process, so its file is removed and logging shut down before
    // other tests run.
    QFile::remove(TDebug::GetLogFileName());
    TDebug::Finalize();
}

TEST_F(HBCISendTest, AFaultWhilePuttingTheOrderTogetherIsAFailureAndNothingIsSent)
{
    RequireTestData(); // before the sample is read where a skip would count as a throw
    Script();
    // Thrown while the order is still being built, before a dialog exists. It must not escape
    // SendFile, and the message therefore has no code line.
    loader->fault = QStringLiteral("Datei unlesbar");
    THBCIResult result = THBCIResult::hrSuccess;
    EXPECT_NO_THROW(result = SendSepa());
    EXPECT_EQ(result, THBCIResult::hrFailure);
    EXPECT_EQ(message, QStringLiteral("Datei unlesbar"));
    EXPECT_TRUE(Executed().isEmpty());
}

TEST_F(HBCISendTest, ADialogNoLongerOpenIsNotEndedAndNoReplyMeansABadTan)
{
    // After the run the dialog reports a state other than open, so ending it is skipped, yet the
    // order still counts as sent.
    Script(R"({"dialog": {"stateAfterExecute": 9}, "bpd": [{"code": "HISUBS", "version": 5}]})");
    EXPECT_EQ(SendCredits(), THBCIResult::hrSuccess);
    EXPECT_EQ(Bank().endedDialogs(), 0);

    // The segment was sent but no reply came, which is reported as an invalid TAN. The dialog is
    // still open this time and has to be ended once.
    Script(R"({"replies": {"*": [{"none": true}]}})");
    EXPECT_EQ(SendCredits(), THBCIResult::hrFailure);
    EXPECT_EQ(message, QStringLiteral("The given TAN seems to be invalid"));
    EXPECT_EQ(Bank().endedDialogs(), 1);
}

TEST_F(HBCISendTest, TheSentSegmentsLieBesideTheDebugLog)
{
    TDebug::SetActive(true);
    Script();
    EXPECT_EQ(SendCredits(), THBCIResult::hrSuccess);
    // The record is written to the folder of the debug log, under a fixed name.
    const QString sent = QFileInfo(TDebug::GetLogFileName()).dir().filePath("SentSegment.txt");
    EXPECT_TRUE(QFileInfo::exists(sent));
    // Removed so that a later run cannot find this file and pass without writing one.
    QFile::remove(sent);
    QFile::remove(TDebug::GetLogFileName());
    TDebug::Finalize();
}

TEST_F(HBCISendTest, TheBanksFeedbackBecomesCodeAndResult)
{
    // Each row replaces the reply for the order alone, so the balance query is still answered.
    // Failures and warnings add a line with the code, as in "Abgelehnt." followed by Code: 9210;
    // success and information show the text alone. Codes that are passed over lose their text too:
    // 9050 with 9800 gives just "Abbruch.".
    const struct
    {
        const char* replies;
        THBCIResult result;
        const char* message;
        const char* why;
    } cases[] = {
        {R"({"replies": {"*": [{"transactions": []}]}})", THBCIResult::hrFailure,
         "Transaction segment not available.\r\nCode: 9000\r\n", "no transaction entry"},
        {R"({"replies": {"*": [{"transactions": [{"replySegments": [{"code": "HICCS"}],
             "feedback": {"code": "HIRMS", "groups": [{"code": "0020", "text": "A"}, {"code": "3060", "text": "B"}]}}]}]}})",
         THBCIResult::hrSuccess, "", "with a reply segment 20 and 3060 are passed over"},
        {R"({"replies": {"*": [{"transactions": [{
             "feedback": {"code": "HIRMS", "groups": [{"code": "0010", "text": "A"}, {"code": "0020", "text": "B"}]}}]}]}})",
         THBCIResult::hrSuccess, "A B", "without a reply segment every code counts"},
        {R"({"replies": {"*": [{"transactions": [{
             "feedback": {"code": "HIRMS", "groups": [{"code": "3920", "text": "Zugelassene Verfahren."}]}}]}]}})",
         THBCIResult::hrWarning, "Zugelassene Verfahren.\r\nCode: 3920\r\n", "a warning"},
        {R"({"replies": {"*": [{"transactions": [{
             "feedback": {"code": "HIRMS", "groups": [{"code": "1040", "text": "Hinweis."}]}}]}]}})",
         THBCIResult::hrInformation, "Hinweis.", "an information"},
        {R"({"replies": {"*": [{"transactions": [{
             "feedback": {"code": "HIRMS", "groups": [{"code": "2500", "text": "Zwischen."}]}}]}]}})",
         THBCIResult::hrFailure, "Zwischen.\r\nCode: 2500\r\n", "2000..2999 is a failure"},
        {R"({"replies": {"*": [{"transactions": [{
             "feedback": {"code": "HIRMS", "groups": [{"code": "9210", "text": "Abgelehnt."}]}}]}]}})",
         THBCIResult::hrFailure, "Abgelehnt.\r\nCode: 9210\r\n", "an error"},
        {R"({"replies": {"*": [{"transactions": [{
             "feedback": {"code": "HIRMS", "flag": true, "groups": [{"code": "3040", "text": "Weitere.", "parameter": "X1"},
                                                                    {"code": "0020", "text": "Ok."}]}}]}]}})",
         THBCIResult::hrSuccess, "Ok.", "a flagged 3040 with parameter is passed over"},
        {R"({"replies": {"*": [{"transactions": [{
             "feedback": {"code": "HIRMS", "groups": [{"code": "9050", "text": "Teilweise."}, {"code": "9800", "text": "Abbruch."}]}}]}]}})",
         THBCIResult::hrFailure, "Abbruch.\r\nCode: 9800\r\n", "9050 is passed over, 9800 counts"},
        {R"({"replies": {"*": [{"feedback": {"code": "HIRMG", "groups": [{"code": "0010", "text": "Angenommen."}]},
                               "transactions": [{}]}]}})",
         THBCIResult::hrSuccess, "Angenommen.", "no entry feedback: the message's"},
        {R"({"replies": {"*": [{"transactions": [{}]}]}})", THBCIResult::hrSuccess,
         "Keine Rückmeldung vom Kreditinstitut!", "no feedback at all"},
        {R"({"replies": {"*": [{"feedback": {"code": "HIRMG", "groups": [{"code": "0010", "text": "Angenommen."}]},
             "signatures": [[{"code": "HNSHK", "groups": [{"code": "PIN", "text": "kein Code"}, {"code": "0900", "text": "Signatur."}]},
                             {"code": "HNSHA", "groups": [{"code": "9999", "text": "Ende."}]}]],
             "transactions": [{}],
             "segments": [{"code": "HIRMS", "groups": [{"code": "3900", "text": "Extra."}]}]}]}})",
         THBCIResult::hrSuccess, "Angenommen. Signatur. Ende. Extra.",
         "signatures and further HIRMS add their texts but not their codes; a group without a numeric code is skipped"},
    };
    for (const auto& c : cases) {
        Script(c.replies);
        EXPECT_EQ(SendCredits(), c.result) << c.why;
        // The balance follows even a failed order. Where the message already ends in a line break,
        // the break opening the balance line makes a blank line between them.
        EXPECT_EQ(message, QString::fromUtf8(c.message) + kBalanceLine) << c.why;
    }
}

TEST_F(HBCISendTest, TheBalanceIsReadInFinTSFormAndShownInTheUsersForm)
{
    // Builds a one-segment HISAL reply with the booked balance and its mark, C for credit or D for
    // debit.
    const auto balance = [](const char* value, const char* mark) {
        return std::vector<std::shared_ptr<ISegment>>{
            SegmentFromJson(Merged({{"code", "HISAL"}},
                                   {{"fields", QJsonObject{{"SaldoGebucht1", QJsonObject{{"Wert1", value},
                                                                                          {"SollHabenKennzeichen1", mark}}}}}}))};
    };
    EXPECT_EQ(THBCIBanking::GetAccountBalanceResponse(balance("1234,56", "C")), QStringLiteral("1234,56 €"));
    // The amount itself has no sign; the mark D makes it negative. 120,5 is filled up to two
    // decimals and becomes -120,50.
    EXPECT_EQ(THBCIBanking::GetAccountBalanceResponse(balance("120,5", "D")), QStringLiteral("-120,50 €"));
    EXPECT_EQ(THBCIBanking::GetAccountBalanceResponse({}), QStringLiteral("Der Kontostand konnte nicht abgefragt werden."));
    // A copy of the process-wide settings, put back at the end so that other tests keep the German
    // form.
    const TFormatSettings german = FormatSettings();
    FormatSettings().DecimalSeparator = QLatin1Char('.');
    FormatSettings().ThousandSeparator = QLatin1Char(',');
    // The reply is still read with its decimal comma although the user's separator is now a point:
    // the input form is fixed and only the output follows the settings.
    EXPECT_EQ(THBCIBanking::GetAccountBalanceResponse(balance("120,5", "D")), QStringLiteral("-120.50 €"));
    FormatSettings() = german;
}

TEST_F(HBCISendTest, GetAccountBalanceSaysWhyThereIsNone)
{
    QString result;
    // With no balance query on offer there is nothing to send, so the answer is ready before the
    // missing account matters.
    Script(R"({"bpd": []})");
    EXPECT_FALSE(banking->GetAccountBalance(contact, nullptr, result, "12345"));
    EXPECT_EQ(result, QStringLiteral("A synchronization of your online banking might solve this problem."));

    Script(R"({"dialog": {"openError": "Bank nicht erreichbar"}})");
    EXPECT_FALSE(banking->GetAccountBalance(contact, account, result, "12345"));
    // The bare error text, without the code line that SendFile adds.
    EXPECT_EQ(result, QStringLiteral("Bank nicht erreichbar"));

    Script(R"({"replies": {"HKSAL": [{"transactions": [{"feedback": {"code": "HIRMS", "groups": [{"code": "9010", "text": "Gesperrt."}]}}]}]}})");
    EXPECT_FALSE(banking->GetAccountBalance(contact, account, result, "12345"));
    EXPECT_EQ(result, QStringLiteral("Gesperrt."));

    // The bank accepts the query but sends no balance segment; success without a balance still has
    // to return false.
    Script(R"({"replies": {"HKSAL": [{"transactions": [{"feedback": {"code": "HIRMS", "groups": [{"code": "0020", "text": "Ok."}]}}]}]}})");
    EXPECT_FALSE(banking->GetAccountBalance(contact, account, result, "12345"));
    EXPECT_EQ(result, QStringLiteral("Der Kontostand konnte nicht abgefragt werden."));

    Script();
    EXPECT_TRUE(banking->GetAccountBalance(contact, account, result, "12345"));
    EXPECT_EQ(result, QStringLiteral("1234,56 €"));
    // Asked for by itself, the balance is the single segment sent.
    EXPECT_EQ(Executed(), QStringList{"HKSAL7"});
}

TEST_F(HBCISendTest, TheSenderAccountFieldsNeedAccountAndSegment)
{
    // Supplies a real account, so the second call can fail for no reason but the missing segment.
    Script();
    EXPECT_THROW(THBCIBanking::FillAccountFields(nullptr, std::make_shared<Segment>("HKSAL", 7)), EInvalidOperation);
    EXPECT_THROW(THBCIBanking::FillAccountFields(account, nullptr), EInvalidOperation);
}

} // namespace
