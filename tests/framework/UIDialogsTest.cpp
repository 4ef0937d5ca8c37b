/*
 * Pins down how message boxes, task dialogs and the open dialog with check boxes behave with and
 * without a GUI. Without one, a message goes to the event log and standard error and the call
 * returns its default answer. With one, the request reaches the installed presenter on the main
 * thread, and a scripted presenter supplies the answers. The tests share process-wide state,
 * namely the command line, Application(), the registry and the help backend, so they put back what
 * they change there by hand or through a guard object. The later tests cover check box layout,
 * filter conversion and the help button.
 */
#include "framework/Qev.UI.Dialogs.h"

#include "framework/Qev.GlobalOptions.h"
#include "framework/Qev.UI.Form.h"
#include "platform/mainthread/MainThread.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/Application.h"
#include "support/CapturingEventLogSink.h"
#include "support/CaseName.h"
#include "support/ScriptedDialogPresenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

/// A run without a GUI: "/NOGUI" on the command line for the test's lifetime.
class NoGuiRun
{
public:
    NoGuiRun() { SetCommandLine({QStringLiteral("velmo"), QStringLiteral("/NOGUI")}); }
    ~NoGuiRun()
    {
        // The command line and Application() outlive the test, so both are put back here;
        // otherwise later tests would also run without a GUI.
        SetCommandLine({QStringLiteral("velmo")});
        Application().Reset();
    }
};

// One row of the table: a call to make and what it must return, log and print. The call is stored
// as a function so that it runs inside the test, after the log and standard error are being
// captured.
struct NoGuiCase
{
    const char* why;
    std::function<int()> ask;
    int expectedResult;
    // In the rows 1 goes with errors, 2 with warnings and 4 with information.
    int expectedEventType;
    // Only the start of the standard error text is compared, since a line about the assumed answer
    // may follow the message.
    const char* expectedPrefix;
};

class DialogWithoutGui : public ::testing::TestWithParam<NoGuiCase>
{
};

TEST_P(DialogWithoutGui, LogsTheTextAndReturnsTheDefault)
{
    const NoGuiCase& c = GetParam();
    NoGuiRun run;
    EventLogCapture log;
    ScriptedDialogPresenter dialogs; // any request reaching it fails the test

    ::testing::internal::CaptureStderr();
    const int result = c.ask();
    const std::string standardError = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(result, c.expectedResult) << c.why;
    // ASSERT instead of EXPECT, because the next check reads Events()[0] and must not run on an
    // empty list.
    ASSERT_EQ(log.Events().size(), 1u) << c.why;
    EXPECT_EQ(log.Events()[0].eventType, c.expectedEventType) << c.why;
    // Searching backwards from position 0 can only match at the very start, so a result of 0 means
    // the text begins with the prefix.
    EXPECT_EQ(standardError.rfind(c.expectedPrefix, 0), 0u) << c.why << ": " << standardError;
}

// Shared by the tests with and without a GUI, so both use the same default button, 101. Custom
// buttons count from TaskDialogFirstCustomButton, which is 100 here, so 101 is the second one,
// "Später". The verification flag is passed by reference because the dialog may write it.
int AskTaskDialog(bool& verification)
{
    return TDialog::ShowTaskDialog(QStringLiteral("Neue Version"), TTaskDialogIcon::tiWarning,
                                   {TTaskDialogCommonButton::cbOK}, 101, QStringLiteral("Nicht mehr fragen"),
                                   verification, {QStringLiteral("Jetzt"), QStringLiteral("Später")}, true);
}

// The log type and the spoken prefix are chosen separately. A confirmation from ShowMessage is
// logged as 1, an error, while the question icon of ShowMessageBoxCheck is logged as 4,
// information; both print "Frage: ". The defaults vary between rows, so a fixed return value could
// not satisfy the table.
const NoGuiCase NoGuiCases[] = {
    {"error, default No",
     [] { return TDialog::ShowMessage("M", TMsgDlgType::mtError, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, TMsgDlgBtn::mbNo); },
     mrNo, 1, "Fehler: "},
    {"warning, default Cancel",
     [] { return TDialog::Show("M", TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel}, TMsgDlgBtn::mbCancel); },
     mrCancel, 2, "Warnung: "},
    {"information, default OK",
     [] { return TDialog::ShowMessage("M", TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK); },
     mrOk, 4, "Information: "},
    {"a confirmation is logged as an error and told as a question",
     [] { return TDialog::ShowMessage("M", TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes}, TMsgDlgBtn::mbYes); },
     mrYes, 1, "Frage: "},
    {"Yes to all answers 14, as the button would",
     [] { return TDialog::ShowMessage("M", TMsgDlgType::mtError, {TMsgDlgBtn::mbYesToAll}, TMsgDlgBtn::mbYesToAll); },
     mrYesToAll, 1, "Fehler: "},
    {"No to all answers 13",
     [] { return TDialog::ShowMessage("M", TMsgDlgType::mtError, {TMsgDlgBtn::mbNoToAll}, TMsgDlgBtn::mbNoToAll); },
     mrNoToAll, 1, "Fehler: "},
    {"All answers 12", [] { return TDialog::ShowMessage("M", TMsgDlgType::mtError, {TMsgDlgBtn::mbAll}, TMsgDlgBtn::mbAll); },
     mrAll, 1, "Fehler: "},
    {"box with check box: the warning icon 48 is a warning",
     [] { return TDialog::ShowMessageBoxCheck("M", MB_ICONWARNING, MB_OKCANCEL, IDCANCEL, "guid"); }, IDCANCEL, 2,
     "Warnung: "},
    {"box with check box: the error icon 16 is an error",
     [] { return TDialog::ShowMessageBoxCheck("M", MB_ICONERROR, MB_OK, IDOK, ""); }, IDOK, 1, "Fehler: "},
    {"box with check box: the question icon is information, told as a question",
     [] { return TDialog::ShowMessageBoxCheck("M", MB_ICONQUESTION, MB_YESNO, IDNO, ""); }, IDNO, 4, "Frage: "},
    {"task dialog with the warning icon",
     [] {
         // The flag needs a variable of its own because the call takes it by reference; its value
         // afterwards is checked in a separate test.
         bool verification = true;
         return AskTaskDialog(verification);
     },
     101, 2, "Warnung: "},
};

// The names come from the rows. Googletest needs them to be distinct within a suite, so a new row
// should bring a new why text.
INSTANTIATE_TEST_SUITE_P(Table, DialogWithoutGui, ::testing::ValuesIn(NoGuiCases), NamedByWhy());

TEST(DialogWithoutGuiEntry, CarriesTitleAndTextToTheLogAndToStandardError)
{
    NoGuiRun run;
    EventLogCapture log;

    ::testing::internal::CaptureStderr();
    // The only button is OK, so there is no choice to report and the output ends after the
    // message.
    TDialog::ShowMessageDialog("T", "M", TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
    const std::string standardError = ::testing::internal::GetCapturedStderr();

    // Title and text are joined by a carriage return and line feed in the log, but by a plain line
    // feed on standard error, which also gets a closing line feed.
    ASSERT_EQ(log.Texts(), QStringList{QStringLiteral("T\r\nM")});
    EXPECT_EQ(standardError, "Fehler: T\nM\n");
}

// With two buttons the output names the caption of the answer taken, "Nein" for mbNo and
// "Abbrechen" for IDCANCEL, whichever entry point was called. The last case has a single OK button
// and prints no such line.
TEST(DialogWithoutGuiEntry, AQuestionSaysWhichAnswerWasTaken)
{
    NoGuiRun run;
    EventLogCapture log;
    const struct
    {
        std::function<int()> ask;
        const char* standardError;
    } cases[] = {
        {[] {
             return TDialog::ShowMessage("Entfernen?", TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo},
                                         TMsgDlgBtn::mbNo);
         },
         "Frage: Entfernen?\nOhne Fenster kann niemand antworten; angenommen wurde „Nein“.\n"},
        {[] { return TDialog::ShowMessageBoxCheck("Weiter?", MB_ICONWARNING, MB_OKCANCEL, IDCANCEL, ""); },
         "Warnung: Weiter?\nOhne Fenster kann niemand antworten; angenommen wurde „Abbrechen“.\n"},
        {[] { return TDialog::ShowMessage("Fertig.", TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK); },
         "Information: Fertig.\n"},
    };
    // The capture is started anew for each case, so one case's text cannot leak into the
    // comparison of the next.
    for (const auto& c : cases) {
        ::testing::internal::CaptureStderr();
        c.ask();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.standardError);
    }
}

TEST(DialogWithoutGuiEntry, TaskDialogLeavesTheVerificationBoxAsItWas)
{
    NoGuiRun run;
    EventLogCapture log;
    // Both starting values are tried, since an implementation that always wrote the same value
    // would pass with one of them.
    for (bool before : {false, true}) {
        bool verification = before;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(AskTaskDialog(verification), 101);
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(verification, before);
    }
}

TEST(DialogWithoutGuiEntry, HiddenMainFormCountsAsNoGui)
{
    EventLogCapture log;
    ScriptedDialogPresenter dialogs;
    // The command line carries no /NOGUI here, so the state of the main form alone has to turn the
    // message into a log entry.
    Application().SetMainFormState(true, false);

    ::testing::internal::CaptureStderr();
    const int result = TDialog::ShowMessage("Versteckt", TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
    ::testing::internal::GetCapturedStderr();
    // There is no NoGuiRun in this test whose destructor would do it, so the main form state is
    // cleared by hand.
    Application().Reset();

    EXPECT_EQ(result, mrOk);
    EXPECT_EQ(log.Texts(), QStringList{QStringLiteral("Versteckt")});
    EXPECT_TRUE(dialogs.Requests().empty());
}

TEST(DialogWithoutGuiEntry, WorkerAskingWhileTheMainThreadJoinsGetsTheDefault)
{
    NoGuiRun run;
    EventLogCapture log;
    // A plain int is enough: the worker writes it before it ends, and this thread reads it only
    // after join().
    int result = mrNone;

    ::testing::internal::CaptureStderr();
    std::thread worker([&] {
        result = TDialog::ShowMessage("Vom Arbeiter", TMsgDlgType::mtError, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo},
                                      TMsgDlgBtn::mbNo);
    });
    worker.join(); // no CheckSynchronize: a call carried to this thread would never return
    const std::string standardError = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(result, mrNo);
    EXPECT_EQ(log.Texts(), QStringList{QStringLiteral("Vom Arbeiter")});
    EXPECT_EQ(standardError, "Fehler: Vom Arbeiter\nOhne Fenster kann niemand antworten; angenommen wurde „Nein“.\n");
}

/// Waits for the workers while running what they hand to the main thread.
void JoinWhileServingTheMainThread(std::vector<std::thread>& workers, const std::atomic<int>& finished)
{
    // Joining at once would deadlock, because a worker waits inside its dialog call until this
    // thread has run it. The loop therefore serves queued calls until every worker has counted
    // itself, and yields when there was nothing to run. A worker that ends without raising
    // finished would keep the loop turning for good. It has to be called on the main thread.
    while (finished < int(workers.size()))
        if (!CheckSynchronize())
            std::this_thread::yield();
    for (std::thread& worker : workers)
        worker.join();
}

TEST(DialogFromThreads, EachCallerGetsItsOwnAnswer)
{
    ScriptedDialogPresenter dialogs;
    // Each scripted answer is the opposite of that caller's default: Yes against a default of No
    // for the first, No against Yes for the second. Swapped answers as well as defaults returned
    // by mistake would therefore fail the checks below.
    dialogs.Expect(TDialogKind::MessageDialog, "erste", mrYes).Expect(TDialogKind::MessageDialog, "zweite", mrNo);
    std::atomic<int> finished{0};
    int first = mrNone;
    int second = mrNone;
    std::vector<std::thread> workers;
    workers.emplace_back([&] {
        first = TDialog::ShowMessage("die erste Frage", TMsgDlgType::mtConfirmation,
                                     {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, TMsgDlgBtn::mbNo);
        // Counted only after the dialog has returned, so the serving loop cannot stop while this
        // call still needs the main thread.
        ++finished;
    });
    workers.emplace_back([&] {
        second = TDialog::ShowMessage("die zweite Frage", TMsgDlgType::mtConfirmation,
                                      {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, TMsgDlgBtn::mbYes);
        ++finished;
    });
    JoinWhileServingTheMainThread(workers, finished);

    EXPECT_EQ(first, mrYes);
    EXPECT_EQ(second, mrNo);
    EXPECT_EQ(dialogs.Requests().size(), 2u);
}

TEST(DialogFromThreads, PresenterRunsOnTheMainThreadInsideTheModalBracket)
{
    // A presenter that notes the thread and the modal level at the moment it is asked, then gives
    // the request's default answer so that nothing waits for a user.
    class Probe final : public IDialogPresenter
    {
    public:
        TDialogAnswer Present(const TDialogRequest& request) override
        {
            onMainThread = IsMainThread();
            modalLevel = Application().ModalLevel();
            return DefaultAnswer(request);
        }
        bool onMainThread = false;
        int modalLevel = 0;
    } probe;
    // Declared after probe and therefore destroyed before it, so the guard ends while the
    // presenter it was given still exists.
    TDialogPresenterGuard guard(probe);
    std::atomic<int> finished{0};
    std::vector<std::thread> workers;
    workers.emplace_back([&] {
        TDialog::ShowMessage("x", TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
        ++finished;
    });
    JoinWhileServingTheMainThread(workers, finished);

    EXPECT_TRUE(probe.onMainThread);
    // The level is 1 only while the presenter runs. The next check sees 0 again, so entering and
    // leaving stay balanced.
    EXPECT_EQ(probe.modalLevel, 1);
    EXPECT_EQ(Application().ModalLevel(), 0);
}

TEST(MessageBoxCheck, TickedBoxAnswersTheNextCallWithTheDefaultWithoutAsking)
{
    // The title is part of the registry path read back below, so it must be set before the first
    // call.
    Application().SetTitle(QStringLiteral("Velmo"));
    ScriptedDialogPresenter dialogs;
    TDialogAnswer ticked;
    // The scripted answer is IDOK while the default passed in is IDCANCEL. The two results tell an
    // answer from the presenter apart from one taken out of the registry.
    ticked.ModalResult = IDOK;
    ticked.VerificationChecked = true;
    dialogs.Expect(TDialogKind::MessageBoxCheck, "Wirklich senden?", ticked);

    // The first call asks and, as the box comes back ticked, stores a value named {GUID-1}. The
    // second call finds that value and returns IDCANCEL without a request, which is why only one
    // request is counted.
    EXPECT_EQ(TDialog::ShowMessageBoxCheck("Wirklich senden?", MB_ICONWARNING, MB_OKCANCEL, IDCANCEL, "{GUID-1}"), IDOK);
    EXPECT_EQ(TDialog::ShowMessageBoxCheck("Wirklich senden?", MB_ICONWARNING, MB_OKCANCEL, IDCANCEL, "{GUID-1}"),
              IDCANCEL);

    EXPECT_EQ(dialogs.Requests().size(), 1u);
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKeyReadOnly(QStringLiteral("Software\\Qev Software\\Velmo\\DontShowMeThisDialogAgain")));
    EXPECT_TRUE(registry.ValueExists(QStringLiteral("{GUID-1}")));
    Application().Reset();
}

TEST(MessageBoxCheck, UntickedBoxAsksAgainAndTextNamesTheValueWithoutAName)
{
    Application().SetTitle(QStringLiteral("Velmo"));
    ScriptedDialogPresenter dialogs;
    // Two answers are queued because both calls must reach the presenter: a plain result leaves
    // the box unticked, so nothing is remembered in between.
    dialogs.Expect(TDialogKind::MessageBoxCheck, "Ohne Namen", IDOK).Expect(TDialogKind::MessageBoxCheck, "Ohne Namen", IDOK);

    TDialog::ShowMessageBoxCheck("Ohne Namen", MB_ICONINFORMATION, MB_OK, IDCANCEL, "");
    TDialog::ShowMessageBoxCheck("Ohne Namen", MB_ICONINFORMATION, MB_OK, IDCANCEL, "");

    ASSERT_EQ(dialogs.Requests().size(), 2u);
    EXPECT_EQ(dialogs.Requests()[0].VerificationText, QStringLiteral("Diese Meldung nicht mehr anzeigen"));
    TRegistry registry;
    // The key need not exist when no box was ever ticked, so failing to open it is no error. If an
    // earlier test has created it, the message text, which serves as the value name when none is
    // given, must not be in it.
    if (registry.OpenKeyReadOnly(QStringLiteral("Software\\Qev Software\\Velmo\\DontShowMeThisDialogAgain"))) {
        EXPECT_FALSE(registry.ValueExists(QStringLiteral("Ohne Namen")));
    }
    Application().Reset();
}

TEST(TaskDialog, PassesTheVerificationStateBothWays)
{
    ScriptedDialogPresenter dialogs;
    TDialogAnswer answer;
    // First custom button plus one is 101, the same "Später" that the run without a GUI returns by
    // default.
    answer.ModalResult = TaskDialogFirstCustomButton + 1;
    answer.VerificationChecked = true;
    dialogs.Expect(TDialogKind::TaskDialog, "Neue Version", answer);
    // Starts as false so that the true checked below can only come from the answer.
    bool verification = false;

    EXPECT_EQ(AskTaskDialog(verification), 101);
    EXPECT_TRUE(verification);
    ASSERT_EQ(dialogs.Requests().size(), 1u);
    EXPECT_EQ(dialogs.Requests()[0].CustomButtons, (QStringList{"Jetzt", "Später"}));
}

// ---- open dialog ----------------------------------------------------------------------

struct LayoutCase
{
    const char* caption1;
    const char* caption2;
    bool visible1;
    int top1;
    bool visible2;
    int top2;
};

class OpenDialogCheckBoxes : public ::testing::TestWithParam<LayoutCase>
{
};

TEST_P(OpenDialogCheckBoxes, ShowOnlyBoxesWithACaptionOfTheirOwn)
{
    const LayoutCase& c = GetParam();
    TQEVCheckBoxOpenDialog dialog;
    dialog.SetCheckBoxCaption1(c.caption1);
    dialog.SetCheckBoxCaption2(c.caption2);

    const TCheckBoxLayout& layout = dialog.Layout();
    EXPECT_EQ(layout.Box1.Visible, c.visible1);
    EXPECT_EQ(layout.Box2.Visible, c.visible2);
    EXPECT_EQ(layout.Box1.Bounds.top(), c.top1);
    EXPECT_EQ(layout.Box2.Bounds.top(), c.top2);
    EXPECT_EQ(layout.Box1.Bounds.left(), 100);
    EXPECT_EQ(layout.Box2.Bounds.left(), 100);
    EXPECT_EQ(layout.Box1.Bounds.height(), 17);
    EXPECT_EQ(dialog.CheckBoxLeft(), 100);
}

// Googletest finds this through argument-dependent lookup, so it has to stay in the same namespace
// as LayoutCase. The row with "X" and an empty caption prints as "X", "".
void PrintTo(const LayoutCase& c, std::ostream* os)
{
    *os << '"' << c.caption1 << "\", \"" << c.caption2 << '"';
}

// A box stays hidden while its caption is empty or still a stock name such as CheckBox1; for the
// second box both CheckBox1 and CheckBox2 count as stock names. A single visible box sits at top
// 5, whichever of the two it is. Two visible boxes sit at 0 and 17, and as each is 17 high they
// stack without a gap.
const LayoutCase LayoutCases[] = {
    {"", "", false, 5, false, 5},
    {"", "CheckBox1", false, 5, false, 5},
    {"", "X", false, 5, true, 5},
    {"CheckBox1", "", false, 5, false, 5},
    {"CheckBox1", "CheckBox1", false, 5, false, 5},
    {"CheckBox1", "X", false, 5, true, 5},
    {"X", "", true, 5, false, 5},
    {"X", "CheckBox2", true, 5, false, 5},
    {"X", "X", true, 0, true, 17},
};

INSTANTIATE_TEST_SUITE_P(Table, OpenDialogCheckBoxes, ::testing::ValuesIn(LayoutCases), NamedByPrint());

TEST(OpenDialogCheckBoxLeft, MovesBoxTwoBesideBoxOneUntilTheNextLayout)
{
    TQEVCheckBoxOpenDialog dialog;
    dialog.SetCheckBoxCaption1("Importiere in aktuelles Konto");
    // Read before the move, because the expected place of the second box depends on the width of
    // the first.
    const int width = dialog.Layout().Box1.Bounds.width();

    dialog.SetCheckBoxLeft(30);
    EXPECT_EQ(dialog.CheckBoxLeft(), 30);
    // The second box starts 25 beyond the right end of the first. With a width of 489, for
    // example, that would be 30 + 489 + 25 = 544.
    EXPECT_EQ(dialog.Layout().Box2.Bounds.left(), 30 + width + 25);

    // Setting a caption lays out both boxes afresh, which drops the left edge set by hand and
    // returns them to 100.
    dialog.SetCheckBoxCaption2("Zweites");
    EXPECT_EQ(dialog.CheckBoxLeft(), 100);
    EXPECT_EQ(dialog.Layout().Box2.Bounds.left(), 100);
}

TEST(OpenDialogCheckBoxWidth, FollowsThePanelWidth)
{
    // With the left edge at 100, a width of 489 ends at 589 and leaves 15 of the 604 free on the
    // right.
    EXPECT_EQ(OpenDialogCheckBoxWidth(604), 489);
    EXPECT_EQ(LayoutOpenDialogCheckBoxes("A", "", OpenDialogCheckBoxWidth(604)).Box1.Bounds.width(), 489);
}

TEST(VclFilter, BecomesQtFilterWithoutDoubledPatterns)
{
    // The source alternates labels and patterns separated by bars. A label that already shows its
    // patterns must not get them twice; semicolons become blanks, and *.* becomes *. The plain
    // label "CSV" in the next check gets its pattern added in brackets.
    EXPECT_EQ(VclFilterToQtFilter("DTA-Datei (*.txt; *.dta)|*.txt;*.dta|Alle Dateien (*.*)|*.*"),
              "DTA-Datei (*.txt *.dta);;Alle Dateien (*)");
    EXPECT_EQ(VclFilterToQtFilter("CSV|*.csv"), "CSV (*.csv)");
    EXPECT_EQ(VclFilterToQtFilter(""), "");
}

TEST(OpenDialog, AsksThePresenterAndTakesFilesAndBoxes)
{
    ScriptedDialogPresenter dialogs;
    TDialogAnswer chosen;
    chosen.ModalResult = mrOk;
    chosen.Files = QStringList{"/tmp/a.dta", "/tmp/b.dta"};
    // The box is set to true on the dialog below, so reading false after Execute shows that the
    // answer was taken over.
    chosen.Checked1 = false;
    dialogs.Expect(TDialogKind::OpenDialog, "Datei auswählen", chosen);
    TQEVCheckBoxOpenDialog dialog;
    dialog.SetTitle("Datei auswählen");
    dialog.SetFilter("DTA-Datei (*.txt; *.dta)|*.txt;*.dta|Alle Dateien (*.*)|*.*");
    dialog.SetMultiSelect(true);
    dialog.SetCheckBoxCaption1("Importiere in aktuelles Konto");
    dialog.SetChecked1(true);

    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.Files(), chosen.Files);
    // With several files chosen, FileName gives the first of the list.
    EXPECT_EQ(dialog.FileName(), "/tmp/a.dta");
    EXPECT_FALSE(dialog.Checked1());
    ASSERT_EQ(dialogs.Requests().size(), 1u);
    // The request holds the state from before the answer, so it still says true.
    EXPECT_TRUE(dialogs.Requests()[0].Checked1);
    EXPECT_TRUE(dialogs.Requests()[0].MultiSelect);
}

TEST(OpenDialog, ChoosesNothingWithoutGui)
{
    NoGuiRun run;
    EventLogCapture log;
    TQEVCheckBoxOpenDialog dialog;
    // Unlike the message dialogs, a file dialog has no default to fall back on: it reports a
    // cancel and logs nothing.
    EXPECT_FALSE(dialog.Execute());
    EXPECT_TRUE(log.Events().empty());
}

/// Says which contexts it was asked for; knows none but the contents.
class ContentsOnlyHelp final : public IHelpBackend
{
public:
    bool ShowContext(int context) override
    {
        Asked << context;
        return context == 0;
    }
    bool ShowKeyword(const QString&) override { return false; }
    QList<int> Asked;
};

TEST(MessageWithHelp, HilfeShowsTheHelpAndTheMessageComesBackForItsAnswer)
{
    ContentsOnlyHelp help;
    IHelpBackend* previous = TQEVForm::SetHelpBackend(&help);
    ScriptedDialogPresenter dialogs;
    // The help button does not end the call. After mrHelp the same message is presented again, so
    // a second answer has to be queued.
    dialogs.Expect(TDialogKind::MessageDialog, "Konten", mrHelp).Expect(TDialogKind::MessageDialog, "Konten", mrOk);
    const TModalResult result = TDialog::ShowMessage("Keine Konten", TMsgDlgType::mtError,
                                                     {TMsgDlgBtn::mbOK, TMsgDlgBtn::mbHelp}, TMsgDlgBtn::mbOK, 10);
    EXPECT_EQ(result, mrOk);
    EXPECT_EQ(help.Asked, (QList<int>{10, 0})) << "its context, then the contents in its place";

    help.Asked.clear();
    // Without a help context there is nothing to show, so mrHelp goes straight back to the caller
    // and one answer is enough.
    dialogs.Expect(TDialogKind::MessageDialog, "ohne", mrHelp);
    EXPECT_EQ(TDialog::ShowMessage("ohne Hilfekontext", TMsgDlgType::mtError, {TMsgDlgBtn::mbOK, TMsgDlgBtn::mbHelp},
                                   TMsgDlgBtn::mbOK),
              mrHelp);
    EXPECT_TRUE(help.Asked.isEmpty());
    // The backend is a plain pointer to the local help object, so the previous one has to return
    // before that object goes out of scope.
    TQEVForm::SetHelpBackend(previous);
}

} // namespace
