/*
 * Checks that a termination signal closes an open message box with its cancelling answer, and that
 * boxes opened afterwards are closed too. Timers raise the signal from within the event loop of
 * the box, as ShowMessage blocks until it is answered.
 */
#include "framework/Qev.UI.Application.h"

#include "framework/Qev.UI.Dialogs.h"
#include "platform/mainthread/TerminationSignals.h"
#include "platform/rtl/Application.h"
#include "support/ModalScript.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

namespace {

TEST(DialogsEndOnSignal, ASignalAnswersTheOpenQuestionAsCancelledAndTheLaterMessagesToo)
{
    TTerminationSignals::Install(nullptr);
    {
        const TDialogsEndOnSignal signalsEndDialogs;
        // Nothing but the signal answers; a box still open after this fails the test.
        QTimer stillOpen;
        // A fallback: without it, a box that ignores the signal would block the run for good.
        stillOpen.setSingleShot(true);
        QObject::connect(&stillOpen, &QTimer::timeout, [] {
            if (QWidget* modal = QApplication::activeModalWidget())
                RefuseModal(*modal, "still open after the signal");
        });
        stillOpen.start(5000);
        QTimer::singleShot(200, [] { ::raise(SIGTERM); });
        // Yes is the default button, so mrNo cannot come from simply accepting the default.
        EXPECT_EQ(TDialog::ShowMessage(QStringLiteral("Möchten Sie alle Anwendungsdaten entfernen?"),
                                       TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo},
                                       TMsgDlgBtn::mbYes),
                  mrNo);
        EXPECT_TRUE(Application().Terminated());
        // Restarted to give the second box its full 5 seconds.
        stillOpen.start(5000);
        EXPECT_EQ(TDialog::ShowMessage(QStringLiteral("Danach"), TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK),
                  mrOk)
            << "a message opened after the signal is closed as well";
    }
    // The received signal and the terminated state belong to the process and would affect later
    // tests.
    TTerminationSignals::ClearReceived();
    Application().Reset();
}

} // namespace
