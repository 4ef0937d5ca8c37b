// Runs of the window at a moment where a kill used to leave a payment twice: a zipped
// export at the zip password question, and an online send between the bank's answer and the
// marking. The crash seam's watch looks at the disk and the database at that moment, which is
// what a kill there leaves; a send record as a kill leaves it is then handled as the next
// start or send of the user.

#include "PaymentWindowFixture.h"

#include "framework/Qev.UI.Dialogs.h"
#include "platform/rtl/CrashPoint.h"
#include "storage/PendingSends.h"
#include "storage/SendLock.h"
#include "ui/AutomationWidgets.h"

#include "support/CaseName.h"

#include <QScopeGuard>

#include <cstring>

namespace {

/// Runs Look when the run reaches Moment, for the guard's lifetime.
class AtMoment
{
public:
    AtMoment(const char* moment, std::function<void()> look)
        : m_previous(SetCrashPointWatch([moment, look = std::move(look)](const char* reached) {
              if (std::strcmp(reached, moment) == 0)
                  look();
          }))
    {
    }
    ~AtMoment() { SetCrashPointWatch(m_previous); }
    AtMoment(const AtMoment&) = delete;
    AtMoment& operator=(const AtMoment&) = delete;

private:
    std::function<void(const char*)> m_previous;
};

QStringList FilesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

TDialogAnswer Choice(int index)
{
    TDialogAnswer answer;
    answer.ModalResult = TaskDialogFirstCustomButton + index;
    return answer;
}

const TDialogAnswer kMarkSent = Choice(0);
const TDialogAnswer kSendAgain = Choice(1);
const TDialogAnswer kKeepOpen = Choice(2);

TEST_F(PaymentWindowTest, AZipRunKilledAtThePasswordQuestionLeavesNoPlainFileAndTheNextRunMakesOneArchive)
{
    UseBank();
    TGlobalOptions& options = GlobalOptions();
    options.AnzZettel = 0;
    options.ZipDTA = true;
    options.ZipPassword.clear();
    options.ZipPasswordSet = true; // no keyring: asked once per run
    SecretStore::SetPrompt(&AskKeptPassword);
    const auto noQuestion = qScopeGuard([] { SecretStore::SetPrompt(nullptr); });
    const int anna = AddBooking({{"EmpfaengerName", "Anna"}, {"EmpfaengerKtoNr", "532013000"}, {"EmpfaengerBLZ", "37040044"}});
    const int bernd = AddBooking({{"EmpfaengerName", "Bernd"}, {"Betrag", 20.5}});
    const QString folder = options.DTAPath;
    Show();

    const QString kept = NewFolder("beim-Kennwort") + '/';
    QStringList atQuestion;
    bool openAtQuestion = false;
    {
        const AtMoment question("zip-password", [&] {
            atQuestion = FilesIn(folder);
            openAtQuestion = IsOpen(anna) && IsOpen(bernd);
            for (const QString& name : atQuestion)
                QFile::copy(folder + name, kept + name);
        });
        ConfirmOpenBookings();
        modals.Then([](QWidget& widget) { qobject_cast<QInputDialog*>(&widget)->reject(); });
        dialogs.Expect(TDialogKind::MessageDialog, "Zip-Passwort", mrOk);
        Press(Qt::Key_W);
    }
    // What a kill at the question leaves behind.
    for (const QString& name : atQuestion)
        QFile::copy(kept + name, folder + name);
    EXPECT_FALSE(atQuestion.contains("sepa.xml")) << "no plain payment file under its name: "
                                                  << atQuestion.join(", ").toStdString();
    ASSERT_EQ(atQuestion.size(), 1) << atQuestion.join(", ").toStdString();
    EXPECT_TRUE(atQuestion[0].startsWith(".sepa.xml.velmo-")) << "the hidden file to be packed";
    EXPECT_TRUE(openAtQuestion);
    EXPECT_TRUE(IsOpen(anna) && IsOpen(bernd));

    // The next run, the password known (a cancelled question is not asked again in a run)
    // and the mail program taking the archive.
    const MailProgramStandIn mail(0);
    options.ZipPassword = "Zip-Kennwort-0815";
    ConfirmOpenBookings();
    ActivateAgain();
    Press(Qt::Key_W);
    EXPECT_EQ(FilesIn(folder), QStringList{"sepa.zip"}) << "one archive, no sepa.1.xml, no left-over";
    EXPECT_EQ(StatusText(), "Buchungen erfolgreich als SEPA-Datei gespeichert: " + folder + "sepa.zip")
        << "the archive, the only file that stays";
    const QList<TZipFileEntry> entries = ListZipFiles(folder + "sepa.zip");
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].Name, "sepa.xml");
    EXPECT_FALSE(IsOpen(anna) || IsOpen(bernd));
}

/// Online's two transfers (12,50 and 20,00), sent with Ctrl+B; then the state a kill after
/// the bank's answer leaves: the send's record as it stood then, the bookings open and the
/// sent file in the temporary folder.
class InterruptedSendTest : public PaymentWindowTest
{
protected:
    void SendKilledAfterTheBanksAnswer()
    {
        UseBank();
        GlobalOptions().KontoAktuell = "Online";
        anna = AddBooking({{"KontoID", "Online"}, {"EmpfaengerName", "Anna"}, {"Betrag", 12.5}});
        bernd = AddBooking({{"KontoID", "Online"}, {"EmpfaengerName", "Bernd"}, {"Betrag", 20.0}});
        temporary = TemporaryFiles();
        Show();
        QList<TPendingSend> recorded;
        bool openThen = false;
        QByteArray sentFile;
        {
            const AtMoment answered("bank-answered", [&] {
                recorded = TPendingSends::Unfinished(db);
                openThen = IsOpen(anna) && IsOpen(bernd);
                if (!recorded.isEmpty())
                    sentFile = Read(recorded[0].File);
            });
            ConfirmOpenBookings();
            EnterPin("12345");
            dialogs.Expect(TDialogKind::TaskDialog, "Auftrag ausgeführt", mrOk);
            form->Payments().Action("ActionSendSEPA")->trigger();
        }
        ASSERT_EQ(recorded.size(), 1) << "recorded before the file went to the bank";
        EXPECT_EQ(recorded[0].IDs, (TDatasetIDList{anna, bernd}));
        EXPECT_TRUE(recorded[0].MessageId.startsWith("VELMO")) << recorded[0].MessageId.toStdString();
        EXPECT_TRUE(openThen) << "the bank has them, the database does not know yet";
        EXPECT_TRUE(TPendingSends::Unfinished(db).isEmpty()) << "gone with the marking";
        ASSERT_EQ(SentTransfers(), 2);

        // The kill at that moment: nothing after it happened.
        Command(db, QStringLiteral("UPDATE Buchungen SET Offen = 1, Ausfuehrungsart = NULL WHERE ID IN (%1, %2)")
                        .arg(anna).arg(bernd)).Exec();
        TPendingSend left = recorded[0];
        TPendingSends::Record(db, left);
        QFile file(left.File);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(sentFile);
        file.close();
        ASSERT_EQ(TemporaryFiles().size(), temporary.size() + 1);
        host->DoBuchungsRequery();
    }

    void SendWithCtrlB()
    {
        ConfirmOpenBookings();
        form->Payments().Action("ActionSendSEPA")->trigger();
    }

    int SentTransfers() const
    {
        int count = 0;
        for (const ExecutedSegment& segment : Bank().executedSegments())
            count += int(segment.messageXml.count("<CdtTrfTxInf>"));
        return count;
    }

    int anna = 0;
    int bernd = 0;
    QStringList temporary;
};

TEST_F(InterruptedSendTest, TheNextSendSendsNothingUnaskedAndMarksWhenTheUserSaysTheBankHasThem)
{
    SendKilledAfterTheBanksAnswer();

    dialogs.Expect(TDialogKind::TaskDialog, "2 Buchungen über zusammen 32,50 EUR sind noch offen, können", kKeepOpen);
    dialogs.Expect(TDialogKind::MessageDialog, "Es wurde keine Datei geschrieben: 2 Buchungen über zusammen 32,50 EUR", mrOk);
    SendWithCtrlB();
    EXPECT_EQ(SentTransfers(), 2) << "kept open: nothing more goes to the bank";
    EXPECT_TRUE(IsOpen(anna) && IsOpen(bernd));
    EXPECT_EQ(TemporaryFiles(), temporary) << "the file the killed run sent is removed";

    // Marked, nothing is left to choose.
    dialogs.Expect(TDialogKind::TaskDialog, "Nachrichten-ID VELMO", kMarkSent);
    modals.Then([](QWidget& dialog) {
        EXPECT_EQ(dialog.findChild<QLabel*>("lab_offeneanzahl")->text(), "Anzahl der Buchungen: 0");
        qobject_cast<QDialog*>(&dialog)->reject();
    });
    form->Payments().Action("ActionSendSEPA")->trigger();
    EXPECT_EQ(SentTransfers(), 2);
    for (int id : {anna, bernd})
        EXPECT_EQ(Column(id, "Ausfuehrungsart").toString(), "HBCI-Übertragung") << id;
    EXPECT_EQ(Command(db, "SELECT count(*) FROM Onlinesendungen").QuerySingleValue().toInt(), 0);
}

TEST_F(InterruptedSendTest, SendingAgainWhenTheUserSaysSoSendsEachTransferOnce)
{
    SendKilledAfterTheBanksAnswer();

    dialogs.Expect(TDialogKind::TaskDialog, "können aber bereits bei der Bank eingegangen sein", kSendAgain);
    ConfirmOpenBookings();
    EnterPin("12345");
    dialogs.Expect(TDialogKind::TaskDialog, "Auftrag ausgeführt", mrOk);
    form->Payments().Action("ActionSendSEPA")->trigger();
    EXPECT_EQ(SentTransfers(), 4) << "sent again, once, as the user chose";
    EXPECT_FALSE(IsOpen(anna) || IsOpen(bernd));
    EXPECT_TRUE(TPendingSends::Unfinished(db).isEmpty());
    EXPECT_EQ(TemporaryFiles(), temporary);
}

/// The roads by which open bookings reach the bank.
enum class Road { SepaFile, DtausFile, DtausSend, SepaSend };

struct RoadCase
{
    const char* why;
    Road road;
    /// What Dora, the booking of no send, is marked as.
    const char* doraMarked;
};

class InterruptedSendRoadTest : public InterruptedSendTest, public ::testing::WithParamInterface<RoadCase>
{
protected:
    /// Takes the road in the shown window, confirming the open bookings and the PIN.
    void Take(Road road)
    {
        ConfirmOpenBookings();
        if (road == Road::DtausSend || road == Road::SepaSend) {
            EnterPin("12345");
            dialogs.Expect(TDialogKind::TaskDialog, "Auftrag ausgeführt", mrOk);
        }
        // The send before left no window active.
        ActivateAgain();
        switch (road) {
        case Road::SepaFile: Press(Qt::Key_W); break;
        case Road::DtausFile: Press(Qt::Key_S); break;
        case Road::DtausSend: Press(Qt::Key_H); break;
        case Road::SepaSend: form->Payments().Action("ActionSendSEPA")->trigger(); break;
        }
    }

    int dora = 0;
};

const RoadCase kRoads[] = {
    {"a SEPA file with Ctrl+W", Road::SepaFile, "SEPA-Datei"},
    {"a DTAUS file with Ctrl+S", Road::DtausFile, "DTA-Datei"},
    {"a DTAUS send with Ctrl+H", Road::DtausSend, "HBCI-Übertragung"},
    {"a SEPA send from the menu", Road::SepaSend, "HBCI-Übertragung"},
};

// Kept open, the interrupted send's bookings go nowhere, whichever road the user takes; the
// road asks first, takes the other booking, and the status bar names what stayed back.
TEST_P(InterruptedSendRoadTest, EachRoadAsksAndWritesOrSendsOnlyTheBookingsOfNoSend)
{
    const RoadCase& road = GetParam();
    SendKilledAfterTheBanksAnswer();
    GlobalOptions().AnzZettel = 0;
    dora = AddBooking({{"KontoID", "Online"}, {"EmpfaengerName", "Dora"}, {"EmpfaengerKtoNr", "532013000"},
                       {"EmpfaengerBLZ", "37040044"}, {"Betrag", 7.0}});
    host->DoBuchungsRequery();
    const int sentBefore = SentTransfers();

    dialogs.Expect(TDialogKind::TaskDialog, "2 Buchungen über zusammen 32,50 EUR sind noch offen, können", kKeepOpen);
    Take(road.road);

    EXPECT_TRUE(IsOpen(anna) && IsOpen(bernd)) << road.why;
    EXPECT_EQ(Column(dora, "Ausfuehrungsart").toString(), QString::fromUtf8(road.doraMarked)) << road.why;
    EXPECT_LE(SentTransfers(), sentBefore + 1) << "Dora at most";
    EXPECT_TRUE(StatusText().contains("2 Buchungen über zusammen 32,50 EUR einer unterbrochenen oder laufenden "
                                      "Online-Übertragung bleiben offen"))
        << StatusText().toStdString();
    EXPECT_EQ(TPendingSends::Unfinished(db).size(), 1) << "the send is still undecided";
    for (const QString& name : FilesIn(GlobalOptions().DTAPath))
        EXPECT_FALSE(Read(GlobalOptions().DTAPath + name).contains("ANNA")) << name.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Roads, InterruptedSendRoadTest, ::testing::ValuesIn(kRoads), NamedByWhy());

TEST_F(InterruptedSendTest, AWindowStartAsksInADialogAndACommandLineSendLeavesTheBookingsOut)
{
    SendKilledAfterTheBanksAnswer();
    form.reset();
    host.reset();

    dialogs.Expect(TDialogKind::TaskDialog, "können aber bereits bei der Bank eingegangen sein", kKeepOpen);
    Show();
    const std::vector<TDialogRequest> asked = dialogs.Requests();
    EXPECT_EQ(std::count_if(asked.cbegin(), asked.cend(),
                            [](const TDialogRequest& request) { return request.Text.contains("wurde unterbrochen"); }),
              1)
        << "asked in a dialog as the window starts";

    dialogs.Expect(TDialogKind::MessageDialog, "Es wurde keine Datei geschrieben: 2 Buchungen", mrOk);
    bool terminate = false;
    form->Payments().RunCommandLine({"/KONTO", "Online", "/WRITEHBCI", "12345"}, terminate);
    EXPECT_EQ(SentTransfers(), 2) << "nothing more went to the bank";
    EXPECT_TRUE(IsOpen(anna) && IsOpen(bernd));
    EXPECT_EQ(TPendingSends::Unfinished(db).size(), 1);
}

// Two programs on one database: the test's connection sends, the window's is the other.
TEST_F(InterruptedSendTest, ASendRunningElsewhereIsNamedNeverOfferedAgainAndItsFileStays)
{
    UseBank();
    GlobalOptions().KontoAktuell = "Online";
    anna = AddBooking({{"KontoID", "Online"}, {"EmpfaengerName", "Anna"}, {"Betrag", 12.5}});
    bernd = AddBooking({{"KontoID", "Online"}, {"EmpfaengerName", "Bernd"}, {"Betrag", 20.0}});
    const QString file = NewFolder("sendung") + "/senden.xml";
    QFile sending(file);
    ASSERT_TRUE(sending.open(QIODevice::WriteOnly));
    sending.write("<Document/>");
    sending.close();
    TPendingSend send;
    send.Time = Clock::Now();
    send.Account = "Online";
    send.Kind = "SEPA";
    send.File = file;
    send.IDs = {anna};
    auto running = TPendingSends::Record(db, send);
    ASSERT_TRUE(running->Held());

    dialogs.Expect(TDialogKind::MessageDialog, "wird gerade von Velmo auf dem Rechner", mrOk);
    Show();
    dialogs.Expect(TDialogKind::MessageDialog, "ihre 1 Buchung über 12,50 EUR weder", mrOk);
    ConfirmOpenBookings();
    EnterPin("12345");
    dialogs.Expect(TDialogKind::TaskDialog, "Auftrag ausgeführt", mrOk);
    form->Payments().Action("ActionSendSEPA")->trigger();
    EXPECT_EQ(SentTransfers(), 1) << "Bernd only";
    EXPECT_FALSE(IsOpen(bernd));
    EXPECT_TRUE(IsOpen(anna));
    EXPECT_TRUE(QFile::exists(file)) << "the other program's file is being sent";
    EXPECT_EQ(TPendingSends::Unfinished(db).size(), 1);
    for (const TDialogRequest& request : dialogs.Requests())
        EXPECT_FALSE(request.CustomButtons.contains("Erneut senden")) << request.Text.toStdString();

    // The other program ended without a word: now its send counts as interrupted.
    running.reset();
    form.reset();
    host.reset();
    dialogs.Expect(TDialogKind::TaskDialog, "1 Buchung über zusammen 12,50 EUR ist noch offen, kann", kMarkSent);
    Show();
    EXPECT_EQ(Column(anna, "Ausfuehrungsart").toString(), "HBCI-Übertragung");
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(TPendingSends::Unfinished(db).isEmpty());
}

} // namespace
