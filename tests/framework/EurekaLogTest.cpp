#include "framework/Qev.EurekaLog.h"

#include "framework/Qev.Exceptions.h"
#include "framework/Qev.UI.Form.h"
#include "platform/rtl/Application.h"
#include "platform/rtl/Exception.h"

#include "support/CapturingEventLogSink.h"
#include "support/QtPrinters.h"
#include "support/ScriptedDialogPresenter.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace {

VELMO_DECLARE_EXCEPTION(ESamplePredictableException, Exception)

/// The last resort installed as at start-up, with the dialogs scripted and the event log caught.
class LastResortTest : public ::testing::Test
{
protected:
    LastResortTest() { TEurekaUtils::ConfigureOptions(); }
    ~LastResortTest() override
    {
        Application().SetOnException(nullptr);
        Application().Reset();
    }

    /// Throws from an event handler, as a slot or a timer would, and lets the loop run.
    static void ThrowFromEvent(const std::function<void()>& thrower)
    {
        bool after = false;
        QTimer::singleShot(0, qApp, thrower);
        QTimer::singleShot(0, qApp, [&after] { after = true; });
        QTRY_VERIFY_WITH_TIMEOUT(after, 2000);
    }

    EventLogCapture log;
};

struct LastResortCase
{
    const char* name;
    const char* why;
    std::function<void()> thrower;
    QString shown; ///< a fragment of the message; empty: no message at all
    bool logged;
};

class LastResortCases : public LastResortTest, public ::testing::WithParamInterface<LastResortCase>
{
};

TEST_P(LastResortCases, ShowsWhatTheUserCanReadAndKeepsTheProgramRunning)
{
    const LastResortCase& c = GetParam();
    ScriptedDialogPresenter dialogs;
    if (!c.shown.isEmpty())
        dialogs.Expect(TDialogKind::MessageDialog, c.shown, mrOk);
    ThrowFromEvent(c.thrower);
    EXPECT_EQ(dialogs.Requests().size(), c.shown.isEmpty() ? 0u : 1u) << c.why;
    EXPECT_EQ(log.Sink().Events().empty(), !c.logged) << c.why;
}

const LastResortCase kLastResortCases[] = {
    {"Predictable", "a predictable exception shows its German message unchanged",
     [] { throw ESamplePredictableException(QStringLiteral("Die Datei ist schreibgeschützt.")); },
     QStringLiteral("Die Datei ist schreibgeschützt."), false},
    {"ProgramsOwn", "an unexpected exception of the program is reported and logged",
     [] { throw EConvertError(QStringLiteral("'x' is not a valid integer value")); },
     QStringLiteral("EConvertError: 'x' is not a valid integer value"), true},
    {"Foreign", "a foreign exception is reported and logged as well",
     [] { throw std::runtime_error("bad_alloc in a library"); },
     QStringLiteral("unerwarteter Fehler"), true},
    {"Abort", "EAbort ends an action silently", [] { throw EAbort(QStringLiteral("abgebrochen")); }, QString(), false},
};

INSTANTIATE_TEST_SUITE_P(Exceptions, LastResortCases, ::testing::ValuesIn(kLastResortCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LastResortTest, TestExceptionHotKeyReachesTheLastResortAndTheFormLivesOn)
{
    auto form = TQEVForm::Create<TQEVForm>();
    auto* edit = new QLineEdit;
    form->setCentralWidget(edit);
    form->show();
    QApplication::setActiveWindow(form.get());
    edit->setFocus();
    ScriptedDialogPresenter dialogs;
    dialogs.Expect(TDialogKind::MessageDialog, QStringLiteral("EQEVTestException"), mrOk);

    QTest::keyClick(edit, Qt::Key_E, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    QTest::keyClicks(edit, QStringLiteral("weiter"));

    EXPECT_EQ(dialogs.Requests().size(), 1u);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(edit->text(), QStringLiteral("weiter"));
}

TEST_F(LastResortTest, AFailingCommandLineAtTheFirstShowStillRunsOnShow)
{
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
    // The main window is not shown yet, so the message goes where messages without a GUI go.
    EXPECT_TRUE(log.Sink().Texts().join(u'|').contains(QStringLiteral("command line")));
}

TEST_F(LastResortTest, AFailingShowHandlerOfADialogReachesTheLastResort)
{
    auto mainForm = TQEVForm::Create<TQEVForm>();
    mainForm->show();
    auto dialog = TQEVForm::Create<TQEVForm>();
    dialog->OnShow = [](QObject*) { throw std::logic_error("show handler"); };
    ScriptedDialogPresenter dialogs;
    dialogs.Expect(TDialogKind::MessageDialog, QStringLiteral("show handler"), mrOk);

    dialog->show();

    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialogs.Requests().size(), 1u);
}

TEST_F(LastResortTest, AfterTheMainFormClosedErrorsAreOnlyLogged)
{
    TEurekaUtils::SwitchOff();
    ScriptedDialogPresenter dialogs;
    ThrowFromEvent([] { throw std::runtime_error("beim Beenden"); });
    EXPECT_TRUE(dialogs.Requests().empty());
    ASSERT_EQ(log.Sink().Events().size(), 1u);
    EXPECT_TRUE(log.Sink().Events()[0].text.contains(QStringLiteral("beim Beenden")));
}

} // namespace
