// "Datei > Beenden" after a tryout: the program's event loop ends, whatever the user opened
// before, or the window says why it stays.

#include "PaymentWindowFixture.h"

#include "framework/Qev.SystemUtils.h"

namespace {

class EndingWindowTest : public PaymentWindowTest
{
protected:
    ~EndingWindowTest() override
    {
        QApplication::setQuitOnLastWindowClosed(m_quitOnLastWindowClosed);
        TExecute::SetShellOpener(nullptr);
    }

    /// Runs the program's event loop, chooses "Beenden" in it and says how the loop ended:
    /// 0 when the program ends, 99 when it was still running after 5 s.
    int Beenden()
    {
        QApplication::setQuitOnLastWindowClosed(true);
        QTimer::singleShot(0, form.get(), [this] { form->Action("beenden")->trigger(); });
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [] { QApplication::exit(99); });
        watchdog.start(5000);
        return QApplication::exec();
    }

private:
    bool m_quitOnLastWindowClosed = QApplication::quitOnLastWindowClosed();
};

TEST_F(EndingWindowTest, BeendenEndsVelmoAfterTheImportWizardTheSettingsTheSearchAndTheHelpWereUsed)
{
    AddBooking({{"EmpfaengerName", "Anna"}});
    TExecute::SetShellOpener([](const TShellExecuteRequest& request) {
        if (request.OnFailed)
            request.OnFailed();
        return 0;
    });
    Show();
    modals.Then([](QWidget& wizard) { static_cast<QDialog&>(wizard).reject(); });
    form->Action("ImportAction")->trigger();
    modals.Then([](QWidget& settings) { settings.findChild<QPushButton*>("btn_ok")->click(); });
    form->Action("Einstellungen")->trigger();
    form->Action("ABuchungSuchen")->trigger();
    form->Action("HelpInhalt")->trigger();
    form->activateWindow();

    EXPECT_EQ(Beenden(), 0);
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(host->Connected());
}

TEST_F(EndingWindowTest, ABookingWithErrorsAsksAndNoKeepsTheWindowOpenSayingWhy)
{
    Show();
    QTest::keyClicks(form->findChild<QLineEdit*>("edt_empname"), "Anna");
    dialogs.Expect(TDialogKind::MessageDialog, "Die aktuelle Buchung enthält Fehler. Möchten Sie Velmo wirklich beenden?",
                   mrNo);
    form->Action("beenden")->trigger();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(dialogs.Requests().size(), 1u);
}

} // namespace
