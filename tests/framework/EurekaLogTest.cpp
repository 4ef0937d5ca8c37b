/*
 * Exercises the last resort for exceptions from the throw to its traces: the message shown, the
 * report file, the event log entry and the report window. Exceptions arrive through the event
 * loop, through a form's own handlers or by a direct call with an exception pointer. The fixture
 * sets the process-wide title, options, GUI flag and presenter for each test and undoes them
 * afterwards. Dialogs are scripted, so a message a test expects has to be announced before the
 * exception is thrown.
 */
#include "framework/Qev.EurekaLog.h"

#include "framework/Qev.Exceptions.h"
#include "framework/Qev.UI.Form.h"
#include "platform/rtl/Application.h"
#include "platform/clock/Clock.h"
#include "platform/rtl/Exception.h"
#include "framework/Qev.WindowsEventLog.h"

#include "support/CapturingEventLogSink.h"
#include "support/QtPrinters.h"
#include "support/ScriptedDialogPresenter.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

namespace {

// Represents exceptions whose message is meant for the user: it is expected in a dialog, with no
// report and no event log entry.
VELMO_DECLARE_EXCEPTION(ESamplePredictableException, Exception)

[[gnu::noinline]] void ThrowConvertErrorForTheReport()
{
    // The function is kept out of line so that the throw has a stack frame under this name, which
    // the report test searches for.
    throw EConvertError(QStringLiteral("'x' is not a valid integer value"));
}

/// The last resort installed as at start-up in a process with a GUI, with the dialogs
/// scripted, the event log caught and the report window replaced by a recorder.
class LastResortTest : public ::testing::Test
{
protected:
    // Old reports are deleted first because the tests count the files in the folder. The title is
    // set before ConfigureOptions, which makes the report's header.
    LastResortTest()
    {
        QDir(TEurekaUtils::ReportFolder()).removeRecursively();
        Application().SetTitle(QStringLiteral("Velmo"));
        TEurekaUtils::ConfigureOptions();
        TEurekaUtils::SetGuiApplication(true);
        TEurekaUtils::SetReportPresenter([this](const TCrashReport& report) { presented.push_back(report); });
    }
    ~LastResortTest() override
    {
        // The presenter holds a pointer to this fixture; left in place, the next report would be
        // written into a destroyed vector.
        TEurekaUtils::SetReportPresenter(nullptr);
        TEurekaUtils::SetGuiApplication(false);
        Application().SetOnException(nullptr);
        Application().Reset();
        SetCommandLine({});
    }

    /// Throws from an event handler, as a slot or a timer would, and lets the loop run.
    static void ThrowFromEvent(const std::function<void()>& thrower)
    {
        // The second timer is queued behind the throwing one. Its flag shows that the event loop
        // outlived the exception, and waiting for it means the handling is over before the caller
        // checks the results.
        bool after = false;
        QTimer::singleShot(0, qApp, thrower);
        QTimer::singleShot(0, qApp, [&after] { after = true; });
        QTRY_VERIFY_WITH_TIMEOUT(after, 2000);
    }

    static QStringList Reports()
    {
        // The pattern begins with the title set in the constructor, so only reports made under
        // that title are counted.
        return QDir(TEurekaUtils::ReportFolder()).entryList({QStringLiteral("Velmo-*.txt")}, QDir::Files);
    }

    static QString ReportText(const QString& name)
    {
        QFile file(TEurekaUtils::ReportFolder() + u'/' + name);
        // An unreadable report gives an empty text, so the checks on its content fail with a plain
        // message.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Members are built before the constructor's body runs, so events are caught from the set-up
    // onwards.
    EventLogCapture log;
    std::vector<TCrashReport> presented;
};

// In the table at most one of the two texts is filled: an exception is either shown as a message
// or reported. Both are empty for EAbort, which must leave no trace at all.
struct LastResortCase
{
    const char* name;
    const char* why;
    std::function<void()> thrower;
    QString shown; ///< a fragment of the message; empty: no message at all
    QString reported; ///< the report window's exception line; empty: no report
};

class LastResortCases : public LastResortTest, public ::testing::WithParamInterface<LastResortCase>
{
};

TEST_P(LastResortCases, ShowsWhatTheUserCanReadAndKeepsTheProgramRunning)
{
    const LastResortCase& c = GetParam();
    ScriptedDialogPresenter dialogs;
    // Announced only when a message is due; the count below then also catches a dialog nobody
    // expected.
    if (!c.shown.isEmpty())
        dialogs.Expect(TDialogKind::MessageDialog, c.shown, mrOk);
    ThrowFromEvent(c.thrower);
    EXPECT_EQ(dialogs.Requests().size(), c.shown.isEmpty() ? 0u : 1u) << c.why;
    // Event log, report window and report file have to agree: one of each for a reported
    // exception, none otherwise. EConvertError gives 1, 1, 1 and no dialog.
    EXPECT_EQ(log.Sink().Events().size(), c.reported.isEmpty() ? 0u : 1u) << c.why;
    ASSERT_EQ(presented.size(), c.reported.isEmpty() ? 0u : 1u) << c.why;
    EXPECT_EQ(Reports().size(), presented.size()) << c.why;
    if (!presented.empty()) {
        EXPECT_EQ(presented[0].ExceptionText, c.reported);
        EXPECT_TRUE(presented[0].MailingAllowed);
    }
}

// The foreign case has bad_alloc only in its text, while its type is std::runtime_error. It must
// get an ordinary report and not the restart message of a real std::bad_alloc.
const LastResortCase kLastResortCases[] = {
    {"Predictable", "a predictable exception shows its German message unchanged",
     [] { throw ESamplePredictableException(QStringLiteral("Die Datei ist schreibgeschützt.")); },
     QStringLiteral("Die Datei ist schreibgeschützt."), QString()},
    {"ProgramsOwn", "an unexpected exception of the program is reported and logged", &ThrowConvertErrorForTheReport,
     QString(), QStringLiteral("EConvertError: 'x' is not a valid integer value")},
    {"Foreign", "a foreign exception is reported and logged as well",
     [] { throw std::runtime_error("bad_alloc in a library"); }, QString(),
     QStringLiteral("std::runtime_error: bad_alloc in a library")},
    {"Abort", "EAbort ends an action silently", [] { throw EAbort(QStringLiteral("abgebrochen")); }, QString(),
     QString()},
};

// Test names allow only letters, digits and underscores, so the short name is used here and the
// sentence in why is kept for failure messages.
INSTANTIATE_TEST_SUITE_P(Exceptions, LastResortCases, ::testing::ValuesIn(kLastResortCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LastResortTest, TheReportNamesTheExceptionAndTheFunctionThatThrewIt)
{
    ThrowFromEvent(&ThrowConvertErrorForTheReport);
    // Stops the test when there is no report, because first() needs a list with an entry.
    ASSERT_EQ(Reports().size(), 1);
    // The throwing function may appear as a numbered frame with address and module offset or as an
    // indented "inlined into" line. Either way the source file has to be named; its line number is
    // left open.
    const QString report = ReportText(Reports().first());
    EXPECT_TRUE(report.startsWith(QStringLiteral("Velmo Error Log V")));
    EXPECT_TRUE(report.contains(QStringLiteral("\nException Type : EConvertError\n"
                                               "Exception Message : 'x' is not a valid integer value\n"
                                               "Exception ID : ")));
    // The exception's own constructor may be inlined into the throwing function.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\n(#\\d+ 0x[0-9a-f]+ framework_tests\\+0x[0-9a-f]+|    inlined into) "
                                                  "ThrowConvertErrorForTheReport \\(EurekaLogTest\\.cpp:\\d+\\)\n"))
                    .match(report).hasMatch())
        << report.toStdString();
    EXPECT_FALSE(report.contains(QStringLiteral("Memory Map :")));
    EXPECT_TRUE(report.contains(QStringLiteral("\nDisplay : ")));
    EXPECT_EQ(log.Sink().Events().size(), 1u);
    EXPECT_EQ(log.Sink().Events()[0].eventType, EVENTLOG_ERROR_TYPE);
    EXPECT_TRUE(log.Sink().Events()[0].text.contains(QStringLiteral("EConvertError")));
}

TEST_F(LastResortTest, TheSameExceptionTwiceIsReportedOnce)
{
    // Keeps one exception object to hand over twice. Throwing again would create a new object,
    // which is a different case from the same one arriving by two routes.
    std::exception_ptr error;
    try {
        ThrowConvertErrorForTheReport();
    } catch (...) {
        error = std::current_exception();
    }
    TEurekaUtils::HandleException(error);
    TEurekaUtils::HandleException(error);
    EXPECT_EQ(Reports().size(), 1);
    EXPECT_EQ(presented.size(), 1u);
}

TEST_F(LastResortTest, OutOfMemoryWithTheMainFormVisibleAsksForARestartAndShowsNoReportWindowAfterwards)
{
    Application().SetMainFormState(true, true);
    ScriptedDialogPresenter dialogs;
    dialogs.Expect(TDialogKind::MessageDialog, QStringLiteral("The application ran out of memory. Please restart Velmo."),
                   mrOk);
    // This error writes no report and leaves a lasting effect: the ordinary exception that follows
    // still gets its file, but the report window stays closed.
    TEurekaUtils::HandleException(std::make_exception_ptr(std::bad_alloc()));
    EXPECT_TRUE(Reports().isEmpty());

    ThrowFromEvent(&ThrowConvertErrorForTheReport);

    EXPECT_TRUE(presented.empty());
    EXPECT_EQ(Reports().size(), 1);
    EXPECT_FALSE(TEurekaUtils::ReportWindowAllowed());
}

TEST_F(LastResortTest, AfterTheSwitchOffReportsAreWrittenButNotShown)
{
    TEurekaUtils::SwitchOff();
    // Nothing is announced to this presenter, and its request list must stay empty: after the
    // switch-off only the file and the event log may take the error.
    ScriptedDialogPresenter dialogs;
    ThrowFromEvent([] { throw std::runtime_error("beim Beenden"); });
    EXPECT_TRUE(dialogs.Requests().empty());
    EXPECT_TRUE(presented.empty());
    ASSERT_EQ(Reports().size(), 1);
    ASSERT_EQ(log.Sink().Events().size(), 1u);
    EXPECT_TRUE(log.Sink().Events()[0].text.contains(QStringLiteral("beim Beenden")));
}

TEST_F(LastResortTest, WithoutAGuiTheReportIsNamedOnStandardError)
{
    // The fixture has declared a GUI, so it is /NOGUI that must keep the window away and send the
    // report's path to standard error.
    SetCommandLine({QStringLiteral("velmo"), QStringLiteral("/KONTOSTAND"), QStringLiteral("/NOGUI")});
    ::testing::internal::CaptureStderr();
    TEurekaUtils::HandleException(std::make_exception_ptr(std::logic_error("ohne Fenster")));
    const QString standardError = QString::fromStdString(::testing::internal::GetCapturedStderr());
    EXPECT_TRUE(presented.empty());
    ASSERT_EQ(Reports().size(), 1);
    EXPECT_TRUE(standardError.contains(QStringLiteral("Fehlerbericht: ") + TEurekaUtils::ReportFolder() + u'/'
                                       + Reports().first()))
        << standardError.toStdString();
}

TEST_F(LastResortTest, APinOnTheCommandLineIsReportedAsStars)
{
    // The word after /KONTOSTAND and the one after /writehbci are PINs and become stars. The
    // second /KONTOSTAND is followed by another switch, not a PIN, so /NOGUI must stay readable.
    SetCommandLine({QStringLiteral("velmo"), QStringLiteral("/KONTOSTAND"), QStringLiteral("4711"),
                    QStringLiteral("/writehbci"), QStringLiteral("0815"), QStringLiteral("/KONTOSTAND"),
                    QStringLiteral("/NOGUI")});
    TEurekaUtils::ConfigureOptions(); // the report's header is made here, as at the program's start
    ::testing::internal::CaptureStderr();
    TEurekaUtils::HandleException(std::make_exception_ptr(std::logic_error("mit PIN")));
    ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(Reports().size(), 1);
    const QString report = ReportText(Reports().first());
    EXPECT_TRUE(report.contains(QStringLiteral("Application Parameters : /KONTOSTAND *** /writehbci *** /KONTOSTAND /NOGUI\n")))
        << report.toStdString();
}

TEST_F(LastResortTest, AProgramFileOlderThan180DaysTurnsMailingOff)
{
    // The clock is moved, not the file: the test program was built before now, so at 181 days
    // ahead it is past the limit of 180. The guard is declared after the clock and is therefore
    // destroyed before it.
    ManualClock clock(QDateTime::currentDateTime().addDays(181));
    ClockGuard guard(clock);
    ThrowFromEvent(&ThrowConvertErrorForTheReport);
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_FALSE(presented[0].MailingAllowed);
}

TEST_F(LastResortTest, AFocusedPasswordEditIsReportedWithoutItsText)
{
    auto form = TQEVForm::Create<TQEVForm>();
    auto* pin = new QLineEdit;
    pin->setEchoMode(QLineEdit::Password);
    pin->setText(QStringLiteral("12345"));
    form->setCentralWidget(pin);
    form->show();
    QApplication::setActiveWindow(form.get());
    pin->setFocus();
    // The report names the focused control, and a control has focus only in an active window, so
    // the exception must wait until the window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));

    ThrowFromEvent(&ThrowConvertErrorForTheReport);

    ASSERT_EQ(Reports().size(), 1);
    const QString report = ReportText(Reports().first());
    EXPECT_TRUE(report.contains(QStringLiteral("\nFocused Control : QLineEdit \"***\"\n"))) << report.toStdString();
    // Searches the whole report, so the password may not turn up in another section either.
    EXPECT_FALSE(report.contains(QStringLiteral("12345")));
}

TEST_F(LastResortTest, TestExceptionHotKeyReachesTheReportWindowAndTheFormLivesOn)
{
    auto form = TQEVForm::Create<TQEVForm>();
    auto* edit = new QLineEdit;
    form->setCentralWidget(edit);
    form->show();
    QApplication::setActiveWindow(form.get());
    edit->setFocus();

    // The key goes to the edit, yet the form has to act on it. Typing afterwards shows that
    // control came back and that the hot key left no character of its own, since the edit must
    // hold just "weiter".
    QTest::keyClick(edit, Qt::Key_E, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    QTest::keyClicks(edit, QStringLiteral("weiter"));

    ASSERT_EQ(presented.size(), 1u);
    EXPECT_TRUE(presented[0].ExceptionText.startsWith(QStringLiteral("EQEVTestException: This is a test Exception of Velmo")))
        << presented[0].ExceptionText.toStdString();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(edit->text(), QStringLiteral("weiter"));
}

TEST_F(LastResortTest, AFailingCommandLineAtTheFirstShowStillRunsOnShow)
{
    // Throws from the step the form runs during its first show, before OnShow is due; the flag set
    // by OnShow proves that the rest of the show was still carried out.
    class FailingForm : public TQEVForm
    {
    public:
        void HandleCommandLine() override { throw std::logic_error("command line"); }
    };
    auto form = TQEVForm::Create<FailingForm>();
    bool shown = false;
    form->OnShow = [&shown](QObject*) { shown = true; };

    form->show();

    EXPECT_TRUE(shown);
    EXPECT_TRUE(form->isVisible());
    // The error is reported and logged; the form still shows.
    EXPECT_TRUE(log.Sink().Texts().join(u'|').contains(QStringLiteral("command line")));
}

TEST_F(LastResortTest, AFailingShowHandlerOfADialogReachesTheLastResort)
{
    // Another form is shown first, so the failing one is not the first form on screen.
    auto mainForm = TQEVForm::Create<TQEVForm>();
    mainForm->show();
    auto dialog = TQEVForm::Create<TQEVForm>();
    dialog->OnShow = [](QObject*) { throw std::logic_error("show handler"); };

    // Has to return normally: an exception that escaped the form here would leave the test body
    // and fail the test before any check ran.
    dialog->show();

    EXPECT_TRUE(dialog->isVisible());
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_EQ(presented[0].ExceptionText, QStringLiteral("std::logic_error: show handler"));
}

} // namespace
