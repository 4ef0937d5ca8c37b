/*
 * Runs TAutomationRunner on command lines and checks the exit status, whether the program is to
 * end, which work was started, and the state of options and connection afterwards. RecordingWork
 * stands where the imports, file writers and bank calls would be and notes each call as text,
 * which the tests compare. Host, options and database live on within a test while the runner is
 * new for each line, so tests with several lines call Restart between them. Errors are looked for
 * in the scripted dialogs, or in the event log once the no-GUI option is set.
 */
#include "ui/core/AutomationRunner.h"

#include "AutomationFixture.h"
#include "support/CapturingEventLogSink.h"
#include "support/CaseName.h"
#include "support/QtPrinters.h"

#include "platform/mainthread/TerminationSignals.h"

#include <QFile>

#include <csignal>
#include <stdexcept>

namespace {

/// Records what the switches start, with the options as they stood at the call.
class RecordingWork final : public IAutomationWork
{
public:
    void ImportDTA(const QString& folder, const QStringList& files) override
    {
        Calls << QStringLiteral("ImportDTA %1 %2").arg(folder, files.join(u','));
    }
    void Import(const QString& file, TTransactionType type, bool intoFileAccount) override
    {
        // The type is noted as its number and the flag as 0 or 1, so "Import x.csv 0 0" means type
        // 0 and not into the file's account.
        Calls << QStringLiteral("Import %1 %2 %3").arg(file).arg(int(type)).arg(intoFileAccount);
    }
    void WriteDTAFileUnattended(bool clearHistory) override
    {
        // Account, folder and AnzZettel are not parameters but are read from the global options
        // during the call. This shows values that the runner sets for one step and puts back
        // afterwards.
        Calls << QStringLiteral("WriteDTA %1 %2 %3 %4")
                     .arg(GlobalOptions().KontoAktuell, GlobalOptions().DTAPath)
                     .arg(GlobalOptions().AnzZettel)
                     .arg(clearHistory);
        // Thrown after the call was noted, so a failing write still counts as one entry in Calls.
        if (ThrowInWrite)
            throw std::runtime_error("disk on fire");
    }
    void ShowWriteSEPA(bool clearHistory) override
    {
        // raise() returns only after the handler has run, so the call is noted with the signal
        // already received. An entry in Calls thus proves that the step went on to its end.
        if (SignalInWrite)
            ::raise(SignalInWrite);
        Calls << QStringLiteral("WriteSEPA %1 %2 %3").arg(GlobalOptions().KontoAktuell, GlobalOptions().DTAPath).arg(clearHistory);
    }
    bool SendDTAViaHBCI(DataSet& dataSet, bool debits, const QString& pin, bool clearHistory) override
    {
        // Opened and read here, so that the noted names show which bookings the runner selected
        // for sending.
        dataSet.Open();
        QStringList names;
        for (dataSet.First(); !dataSet.Eof(); dataSet.Next())
            names << dataSet.FieldByName(QStringLiteral("EmpfaengerName")).AsString();
        Calls << QStringLiteral("SendDTA %1 %2 %3 %4").arg(names.join(u',')).arg(debits).arg(pin).arg(clearHistory);
        return true;
    }
    TBalanceAnswer QueryBalance(const QString& pin) override
    {
        // Without a PIN the entry is "Balance " with the blank at its end, which the tests compare
        // literally.
        Calls << QStringLiteral("Balance ") + pin;
        return Balance;
    }

    QStringList Calls;
    bool ThrowInWrite = false;
    /// A signal that arrives while the SEPA file is written.
    int SignalInWrite = 0;
    TBalanceAnswer Balance;
};

// Gives the tests a runner over the fixture's host and services. Run keeps the runner's Terminate
// answer in a member, because the runner itself is gone when Run returns.
class AutomationRunnerTest : public AutomationTest
{
protected:
    /// The next program start: a fresh application state and the database connected, as
    /// the program body leaves them.
    void Restart()
    {
        // A run that ended the program leaves the application terminated and the database
        // disconnected; both must be undone before the next line. The account object is dropped so
        // that the next use builds it anew.
        Application().Reset();
        datamod->ConnectToDatabase();
        host.DropAccount();
    }

    int Run(const QStringList& parameters)
    {
        TAutomationRunner runner(host, services, work);
        const int status = runner.Run(parameters);
        terminate = runner.Terminate();
        return status;
    }

    RecordingWork work;
    bool terminate = false;
};

// One command line that must be refused: its arguments, the full German message, and the reason,
// which is printed for the case.
struct RefusedCase
{
    QStringList parameters;
    const char* message;
    const char* why;
};

// Found by gtest through the argument's type; without it a failing case would be printed as raw
// bytes.
void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.why;
}

class RefusedLineTest : public AutomationRunnerTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedLineTest, ReportsTheErrorEndsWithoutWorkAndExitsWithOne)
{
    const RefusedCase& c = GetParam();
    // A dialog is expected even for lines with /NOGUI: the no-GUI option is not set here, and the
    // switch in the line alone does not move the report to the event log.
    dialogs.Expect(TDialogKind::MessageDialog, QString::fromUtf8(c.message), mrOk);
    EXPECT_EQ(Run(c.parameters), asFailure);
    EXPECT_TRUE(work.Calls.isEmpty()) << work.Calls.join(u';').toStdString();
    EXPECT_TRUE(terminate);
    // A refused line still closes the database, exactly once.
    EXPECT_EQ(host.Disconnects, 1);
    EXPECT_TRUE(Application().Terminated());
    // Stops here on a wrong count, since the next line reads the first request.
    ASSERT_EQ(dialogs.Requests().size(), 1u);
    EXPECT_EQ(dialogs.Requests()[0].DlgType, TMsgDlgType::mtError);
}

// Switches are accepted with a slash or a minus and in either case, but messages name them as
// "/NOGUI". A leading slash does not make a switch: "/tmp/y" is taken as a path, whereas "/WRITE"
// after "/IMPORT" is a switch and leaves the import file empty.
const RefusedCase kRefusedCases[] = {
    {{"/NOGUI"}, "/NOGUI kann nicht ohne weitere Parameter verwendet werden.", "/NOGUI alone"},
    {{"/CLEARHISTORY"}, "/CLEARHISTORY kann nicht ohne weitere Parameter verwendet werden.", "/CLEARHISTORY alone"},
    {{"-nogui", "/WRITEHBCI"},
     "Der Parameter /WRITEHBCI kann nicht mit dem Parameter /NOGUI kombiniert verwendet werden.",
     "sending needs a window"},
    {{"/NOGUI", "/SETTINGS"},
     "Der Parameter /SETTINGS kann nicht mit dem Parameter /NOGUI kombiniert verwendet werden.",
     "the settings need a window"},
    {{"/IMPORT", "/WRITE", "/NOGUI"},
     "Die zu importierende Datei \"\" weist keine unterstützte Dateiendung auf und kann nicht importiert werden.",
     "/IMPORT followed by a switch has no file"},
    {{"/KONTO", "Unbekannt", "/WRITE", "/tmp/y", "/NOGUI"},
     "Das Konto \"Unbekannt\" wurde nicht gefunden.",
     "an unknown account ends the run before writing"},
    {{"/IMPORT", "/gibt/es/nicht.csv"}, "Die zu importierende Datei \"/gibt/es/nicht.csv\" wurde nicht gefunden.",
     "a missing import file"},
    {{"/DTA", "/gibt/es/nicht.txt"}, "Die DTA-Datei \"/gibt/es/nicht.txt\" existiert nicht.", "a missing DTAUS file"},
    {{"/KONTO", "/WRITE", "/tmp/y"}, "Nach /KONTO fehlt der Name des Kontos; es wurde nichts ausgeführt.",
     "an account switch without a name works on no account"},
    {{"/KONTO", "Privat", "/KONTOSTAND", "12345", "/WRITESEPA", "/tmp/y", "/NOGUI"},
     "Der Parameter /WRITESEPA kann nicht mit dem Parameter /KONTOSTAND kombiniert verwendet werden.",
     "the balance ends the run: a file asked for beside it is refused before anything is done"},
    {{"/IMPORT", "/tmp/a.csv", "/KONTOSTAND"},
     "Der Parameter /IMPORT kann nicht mit dem Parameter /KONTOSTAND kombiniert verwendet werden.",
     "nor an import before it"},
    {{"/KONTO", "Privat", "/SETTINGS"},
     "Der Parameter /SETTINGS kann nicht mit dem Parameter /KONTO kombiniert verwendet werden.",
     "the settings end the run: any work beside them is refused"},
};

INSTANTIATE_TEST_SUITE_P(Lines, RefusedLineTest, ::testing::ValuesIn(kRefusedCases), NamedByWhy());

TEST_F(AutomationRunnerTest, LineWithoutWorkLeavesTheProgramRunning)
{
    for (const QStringList& line : {QStringList(), QStringList{"/UPDATEBLZ", "/opt/bank"}, QStringList{"-DEBUGLOG"}}) {
        // Each line starts from a fresh application state, so the result of one cannot hide in the
        // next.
        Restart();
        EXPECT_EQ(Run(line), asSuccess);
        EXPECT_FALSE(terminate);
    }
    // Host counters are not reset by Restart, so this covers all three lines together.
    EXPECT_EQ(host.Disconnects, 0);
    EXPECT_FALSE(Application().Terminated());
}

TEST_F(AutomationRunnerTest, NoGuiWithAMinusAloneEndsWithoutAReport)
{
    // Differs from "/NOGUI" alone, which is refused with a message and asFailure: the minus form
    // ends the program with success and no dialog.
    EXPECT_EQ(Run({"-nogui"}), asSuccess);
    EXPECT_TRUE(terminate);
    EXPECT_TRUE(work.Calls.isEmpty());
    EXPECT_TRUE(dialogs.Requests().empty());
}

TEST_F(AutomationRunnerTest, ASignalLetsTheStepInHandFinishAndEndsTheRunWithOne)
{
    // Must come before the signal is raised, because the default action of SIGTERM would end the
    // test process itself.
    TTerminationSignals::Install(nullptr);
    work.SignalInWrite = SIGTERM;
    dialogs.Expect(TDialogKind::MessageDialog, "Velmo wurde beendet (Signal 15)", mrOk);
    const QString folder = TestEnvironment::Root();
    EXPECT_EQ(Run({"/WRITESEPA", folder, "/WRITEHBCI", "/CLEARHISTORY"}), asFailure);
    // The received signal is held in static state, not in the runner, so it is cleared to keep it
    // out of later runs.
    TTerminationSignals::ClearReceived();
    EXPECT_EQ(work.Calls, QStringList{QStringLiteral("WriteSEPA %1 %2 1").arg(Options().KontoAktuell, folder)})
        << "the SEPA file is written whole, nothing is sent";
    EXPECT_EQ(host.Disconnects, 1);
}

TEST_F(AutomationRunnerTest, UnrecognisedItemStillEndsTheProgram)
{
    // An argument that is no switch gives success like an empty line, but it ends the program and
    // closes the connection, which an empty line does not.
    EXPECT_EQ(Run({"irgendwas"}), asSuccess);
    EXPECT_TRUE(terminate);
    EXPECT_EQ(host.Disconnects, 1);
}

TEST_F(AutomationRunnerTest, WriteFolderServesBothFilesAndDTAPathComesBack)
{
    Options().KontoAktuell = "Konto 1";
    ReloadAccounts();
    // Old values that differ from what the steps must see, so that both the change during the run
    // and the return afterwards show.
    Options().DTAPath = "/alt/";
    Options().AnzZettel = 2;
    const QString folder = TestEnvironment::Root() + "/Aus Gabe/neu";
    // The switch and the account name are in lower case to show that neither depends on it.
    // /WRITESEPA has no folder of its own and takes the one given to /WRITE.
    EXPECT_EQ(Run({"/konto", "privat", "/WRITE", folder, "/WRITESEPA", "/NOGUI"}), asSuccess);
    // AnzZettel is 0 while the file is written, though the option was 2 before the run and is 2
    // again after it.
    EXPECT_EQ(work.Calls, QStringList({QStringLiteral("WriteDTA Privat %1 0 0").arg(folder),
                                       QStringLiteral("WriteSEPA Privat %1 0").arg(folder)}));
    // RecordingWork creates nothing on disk, so the runner made this folder, including its missing
    // parent.
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(Options().DTAPath, "/alt/");
    EXPECT_EQ(Options().AnzZettel, 2);
    EXPECT_EQ(Options().KontoAktuell, "Privat") << "the row's spelling";
    // One switch of account serves both files.
    EXPECT_EQ(host.Switches, 1);
}

TEST_F(AutomationRunnerTest, ExceptionInAStepRestoresOptionsStillClosesAndExitsWithTwo)
{
    Options().DTAPath = "/alt/";
    Options().AnzZettel = 2;
    // The first step throws, so the SEPA step after it must not start, while the options and the
    // connection must still be put in order.
    work.ThrowInWrite = true;
    EXPECT_EQ(Run({"/WRITE", TestEnvironment::Root(), "/WRITESEPA", "/NOGUI", "/CLEARHISTORY"}), asException);
    EXPECT_EQ(work.Calls.size(), 1) << "the run ends at the exception";
    EXPECT_EQ(Options().DTAPath, "/alt/");
    EXPECT_EQ(Options().AnzZettel, 2);
    EXPECT_EQ(host.Disconnects, 1);
    EXPECT_TRUE(Application().Terminated());
}

TEST_F(AutomationRunnerTest, SendingTakesTheAccountsKindAndThePinUnchanged)
{
    AddBooking({{"EmpfaengerName", "Überweisung"}});
    AddBooking({{"EmpfaengerName", "Lastschrift"}, {"Lastschrift", 1}, {"Zahlungsschluessel", "05000"}});
    // The bookings were inserted by SQL beside the open data set, so it is opened again for the
    // run to find them.
    ReopenBookings();
    EXPECT_EQ(Run({"/WRITEHBCI", "Geheim1", "/CLEARHISTORY"}), asSuccess);
    // Both bookings are open, but Privat has DefaultType 0, so only the credit transfer is passed
    // on, with debits 0. The PIN keeps its capital letter.
    EXPECT_EQ(work.Calls, QStringList({"SendDTA Überweisung 0 Geheim1 1"}));
    EXPECT_EQ(host.SplashHidden, 1);
    EXPECT_TRUE(host.GridActive);
}

TEST_F(AutomationRunnerTest, SendingWithNothingOfTheKindOpenReportsIt)
{
    // The only open booking is a direct debit, while the account's kind is credit transfer.
    // Nothing is left to send, and that counts as a failure, not as an empty success.
    AddBooking({{"Lastschrift", 1}, {"Zahlungsschluessel", "05000"}});
    ReopenBookings();
    dialogs.Expect(TDialogKind::MessageDialog, "Es sind derzeit keine Buchungen offen.", mrOk);
    EXPECT_EQ(Run({"/WRITEHBCI"}), asFailure);
    EXPECT_TRUE(work.Calls.isEmpty());
}

TEST_F(AutomationRunnerTest, ADtausFileOfNoFittingBookingIsRefusedNamingTheOpenOnes)
{
    // The same state as for sending, but /WRITE also says what is open instead: one booking gives
    // "1 Lastschrift".
    AddBooking({{"Lastschrift", 1}, {"Zahlungsschluessel", "05000"}});
    ReopenBookings();
    dialogs.Expect(TDialogKind::MessageDialog,
                   "Keine offene Buchung passt in die DTAUS-Datei: /WRITE schreibt die Überweisungen des Kontos, offen "
                   "ist aber nur 1 Lastschrift.",
                   mrOk);
    EXPECT_EQ(Run({"/WRITE", NewFolder("aus")}), asFailure);
    EXPECT_TRUE(work.Calls.isEmpty()) << work.Calls.join(u';').toStdString();
}

TEST_F(AutomationRunnerTest, ImportGoesIntoTheFileAccountOnlyWithoutKonto)
{
    const QString folder = NewFolder("import");
    QFile csv(folder + "/liste.csv");
    csv.open(QIODevice::WriteOnly);
    csv.write("Name;Betrag\nA;1\n");
    // Closed before the run, so that the buffered text is in the file when the runner looks at it.
    csv.close();
    QFile dtaus(folder + "/DTAUS0.TXT");
    dtaus.open(QIODevice::WriteOnly);
    // Only the beginning of a DTAUS file; the recorder notes the path and reads no bookings from
    // it.
    dtaus.write("0128AGK70000997");
    dtaus.close();
    EXPECT_EQ(Run({"/IMPORT", dtaus.fileName()}), asSuccess);
    Restart();
    EXPECT_EQ(Run({"/KONTO", "Privat", "/IMPORT", dtaus.fileName()}), asSuccess);
    Restart();
    EXPECT_EQ(Run({"/IMPORT", csv.fileName(), "/NOGUI"}), asSuccess);
    Restart();
    EXPECT_EQ(Run({"/DTA", dtaus.fileName()}), asSuccess);
    // The last number is 1 only for the DTAUS file without /KONTO. Naming an account turns it to
    // 0, and a CSV file has 0 even without one. /DTA goes another way: it passes the folder with a
    // slash at its end and the files with their full paths.
    EXPECT_EQ(work.Calls, QStringList({QStringLiteral("Import %1 0 1").arg(dtaus.fileName()),
                                       QStringLiteral("Import %1 0 0").arg(dtaus.fileName()),
                                       QStringLiteral("Import %1 0 0").arg(csv.fileName()),
                                       QStringLiteral("ImportDTA %1/ %2").arg(folder, dtaus.fileName())}));
}

TEST_F(AutomationRunnerTest, BalanceGoesToTheClipboardAndOnlyThat)
{
    // A number with a leading zero, which must reach the clipboard text unshortened.
    Exec("UPDATE Kontos SET KontoNr = '0532013000' WHERE Konto = 'Privat'", {});
    ReloadAccounts();
    work.Balance = {TBalanceOutcome::Success, "1.234,56 €"};
    EXPECT_EQ(Run({"/KONTOSTAND"}), asSuccess);
    EXPECT_EQ(clipboard.Texts, QStringList({"Saldo für Konto 0532013000\r\n1.234,56 €"}));
    EXPECT_EQ(work.Calls, QStringList({"Balance "})) << "nothing after the balance";
}

// One answer of the bank, with or without a window, and where its text must end up: in the
// clipboard, in the event log or nowhere.
struct BalanceCase
{
    TBalanceOutcome outcome;
    bool noGui;
    const char* pin;
    int status;
    bool asked; // the bank was asked
    const char* clipboard; // the start of the clipboard's text, "" for none
    const char* error; // a part of the reported error, "" for none
    const char* why;
};

TEST_F(AutomationRunnerTest, TheBalanceGoesToTheClipboardAndItsErrorsWhereErrorsGo)
{
    // With a window, a failure goes to the clipboard and the event log stays empty; without one it
    // is the other way round. Cancelling leaves both empty and counts as success. Without window
    // and PIN the run fails before the bank is asked, so the prepared Success is not used.
    const BalanceCase cases[] = {
        {TBalanceOutcome::Failure, false, "", asFailure, true, "Fehler beim Abrufen des Saldos für Konto", "",
         "the bank refused: the window's clipboard says why"},
        {TBalanceOutcome::NoContact, false, "", asFailure, true, "Fehler beim Abrufen des Saldos für Konto", "",
         "no contact bound"},
        {TBalanceOutcome::Aborted, false, "", asSuccess, true, "", "", "the user cancelled the PIN"},
        {TBalanceOutcome::Success, true, "", asFailure, false, "", "ohne Fenster kann Velmo nicht danach fragen",
         "without a window and without a PIN nobody could answer the bank"},
        {TBalanceOutcome::Success, true, "12345", asSuccess, true, "Saldo für Konto", "",
         "the PIN of the line answers the bank"},
        {TBalanceOutcome::Failure, true, "12345", asFailure, true, "",
         "Fehler beim Abrufen des Saldos für Konto 1234567890:\r\n\r\nDie Abfrage wurde abgebrochen.",
         "without a window the error is reported, in German, and never printed as the balance"},
    };
    for (const BalanceCase& c : cases) {
        clipboard.Texts.clear();
        work.Calls.clear();
        // The case before closed the database and ended the application.
        Restart();
        // The fixture gives Konto 1 the number 1234567890, which the last case expects in its
        // error.
        Options().KontoAktuell = "Konto 1";
        ReloadAccounts();
        Options().SetNoGui(c.noGui);
        // The English text is given to every case. The last one expects a German sentence in its
        // place, so the answer's text must not simply be passed on there.
        work.Balance = {c.outcome, "The dialog was aborted"};
        // Made anew in each round, so that events of earlier cases do not count.
        EventLogCapture capture;
        QStringList line{"/KONTOSTAND"};
        if (*c.pin)
            line << QString::fromUtf8(c.pin);
        EXPECT_EQ(Run(line), c.status) << c.why;
        // Set back straight after the run, so that no later case or test inherits it.
        Options().SetNoGui(false);
        EXPECT_EQ(work.Calls, c.asked ? QStringList{QStringLiteral("Balance ") + c.pin} : QStringList()) << c.why;
        EXPECT_EQ(clipboard.Texts.size(), *c.clipboard ? 1 : 0) << c.why;
        if (*c.clipboard && !clipboard.Texts.isEmpty())
            EXPECT_TRUE(clipboard.Texts[0].startsWith(QString::fromUtf8(c.clipboard))) << c.why;
        const QString errors = capture.Events().empty() ? QString() : capture.Events()[0].text;
        if (*c.error)
            EXPECT_TRUE(errors.contains(QString::fromUtf8(c.error))) << c.why << ": " << errors.toStdString();
        else
            EXPECT_TRUE(capture.Events().empty()) << c.why << ": " << errors.toStdString();
    }
}

TEST_F(AutomationRunnerTest, ErrorFromAnotherLayerWithoutGuiGivesOne)
{
    // Set on the options before the run, which sends the report to the event log. The text is of
    // the same form as the one the dialog shows for an unknown account.
    Options().SetNoGui(true);
    EventLogCapture capture;
    EXPECT_EQ(Run({"/KONTO", "Niemand", "/NOGUI"}), asFailure);
    Options().SetNoGui(false);
    // Exactly one event: the error is neither lost nor reported twice.
    ASSERT_EQ(capture.Events().size(), 1u);
    EXPECT_EQ(capture.Events()[0].eventType, EVENTLOG_ERROR_TYPE);
    EXPECT_EQ(capture.Events()[0].text, "Das Konto \"Niemand\" wurde nicht gefunden.");
}

}
