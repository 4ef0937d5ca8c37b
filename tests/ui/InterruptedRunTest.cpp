// Runs of the window killed at a moment where a crash used to leave a payment twice: a
// zipped export at the zip password question, and an online send between the bank's answer
// and the marking. The run goes on in a child made by fork, which VELMO_CRASH_AT kills
// (SIGKILL) there, as a power cut or kill -9 would; the test then looks at what it left on
// disk and in the database, and goes on as the next start or run of the user.

#include "PaymentWindowFixture.h"

#include "framework/Qev.UI.Dialogs.h"
#include "ui/AutomationWidgets.h"

#include <QScopeGuard>

#include <csignal>
#include <cstdlib>

namespace {

/// Step in a forked child that the crash seam kills at Moment; the child's changes to the
/// disk and the database stay, its memory goes.
void KilledAt(const char* moment, const std::function<void()>& step)
{
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            qputenv("VELMO_CRASH_AT", moment);
            step();
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGKILL), "")
        << "the moment " << moment << " was never reached";
    GTEST_FLAG_SET(death_test_style, style);
}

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

    KilledAt("zip-password", [this] {
        ConfirmOpenBookings();
        Press(Qt::Key_W);
    });

    const QStringList left = FilesIn(folder);
    EXPECT_FALSE(left.contains("sepa.xml")) << "no plain payment file under its name: " << left.join(", ").toStdString();
    ASSERT_EQ(left.size(), 1) << left.join(", ").toStdString();
    EXPECT_TRUE(left[0].startsWith(".sepa.xml.velmo-")) << "the hidden file that was to be packed";
    EXPECT_TRUE(IsOpen(anna) && IsOpen(bernd));

    // The next run, the password given and the mail program taking the archive.
    const MailProgramStandIn mail(0);
    ConfirmOpenBookings();
    modals.Then([](QWidget& widget) {
        auto* dialog = qobject_cast<QInputDialog*>(&widget);
        ASSERT_NE(dialog, nullptr) << widget.metaObject()->className();
        dialog->setTextValue("Zip-Kennwort-0815");
        dialog->accept();
    });
    ActivateAgain();
    Press(Qt::Key_W);
    EXPECT_EQ(FilesIn(folder), QStringList{"sepa.zip"}) << "one archive, no sepa.1.xml, no left-over";
    const QList<TZipFileEntry> entries = ListZipFiles(folder + "sepa.zip");
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].Name, "sepa.xml");
    EXPECT_FALSE(IsOpen(anna) || IsOpen(bernd));
}

/// Online's two transfers (12,50 and 20,00), sent with Ctrl+B and killed after the bank's
/// answer; the file the child sent is the only one added to the temporary folder.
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
        KilledAt("bank-answered", [this] {
            ConfirmOpenBookings();
            EnterPin("12345");
            form->Payments().Action("ActionSendSEPA")->trigger();
        });
        EXPECT_TRUE(IsOpen(anna) && IsOpen(bernd)) << "the bank has them, the database does not know";
        EXPECT_EQ(TemporaryFiles().size(), temporary.size() + 1) << "the sent file stays after the kill";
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

    dialogs.Expect(TDialogKind::TaskDialog, "2 Buchung(en) über zusammen 32,50 EUR", kKeepOpen);
    SendWithCtrlB();
    EXPECT_EQ(SentTransfers(), 0) << "kept open: nothing goes to the bank";
    EXPECT_TRUE(IsOpen(anna) && IsOpen(bernd));
    EXPECT_EQ(TemporaryFiles(), temporary) << "the file the killed run sent is removed";

    dialogs.Expect(TDialogKind::TaskDialog, "Nachrichten-ID VELMO", kMarkSent);
    dialogs.Expect(TDialogKind::MessageDialog, "Keine offenen Buchungen", mrOk);
    SendWithCtrlB();
    EXPECT_EQ(SentTransfers(), 0);
    for (int id : {anna, bernd})
        EXPECT_EQ(Column(id, "Ausfuehrungsart").toString(), "HBCI-Übertragung") << id;
    EXPECT_EQ(Command(db, "SELECT count(*) FROM Onlinesendungen").QuerySingleValue().toInt(), 0);
}

TEST_F(InterruptedSendTest, TheNextStartAsksAndSendingAgainSendsEachTransferOnce)
{
    SendKilledAfterTheBanksAnswer();
    form.reset();
    host.reset();

    dialogs.Expect(TDialogKind::TaskDialog, "können aber bereits bei der Bank eingegangen sein", kSendAgain);
    Show();
    EXPECT_EQ(dialogs.Requests().size(), 1u) << "asked at the start";
    EXPECT_TRUE(IsOpen(anna) && IsOpen(bernd));

    EnterPin("12345");
    dialogs.Expect(TDialogKind::TaskDialog, "Auftrag ausgeführt", mrOk);
    SendWithCtrlB();
    EXPECT_EQ(SentTransfers(), 2) << "sent again, once, as the user chose";
    EXPECT_FALSE(IsOpen(anna) || IsOpen(bernd));
    EXPECT_EQ(TemporaryFiles(), temporary);
}

} // namespace
