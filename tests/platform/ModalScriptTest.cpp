// The helpers that answer a test's modal windows end every wait: a window that never comes
// and one that will not close both fail the test with its title instead of hanging it.

#include "support/ModalScript.h"
#include "support/WhenShown.h"

#include <QMessageBox>
#include <QTest>

#include <gtest/gtest-spi.h>

namespace {

TEST(ModalScriptTest, AnExpectedWindowThatNeverOpensFailsTheTestWithItsTitle)
{
    EXPECT_NONFATAL_FAILURE(
        {
            ModalScript modals;
            modals.Then("Import-Assistent", [](QWidget& widget) { widget.close(); });
            QTest::qWait(2 * ModalScript::ShowLimitMs);
        },
        "modal window \"Import-Assistent\" not shown within 5 s");
}

TEST(ModalScriptTest, AnsweredWindowThatRefusesToCloseIsMadeToGo)
{
    bool returned = false;
    EXPECT_NONFATAL_FAILURE(
        {
            ModalScript modals;
            modals.Then([](QWidget&) {});
            // No button rejects: the box ignores a close.
            QMessageBox box(QMessageBox::Question, "Speichern?", "Weiter?", QMessageBox::Yes | QMessageBox::Save);
            box.exec();
            returned = true;
        },
        "still open after its answer: modal window \"Speichern?\"");
    EXPECT_TRUE(returned);
}

TEST(ModalScriptTest, AWindowWhenShownWaitsForThatNeverOpensFailsTheTestWithItsName)
{
    EXPECT_NONFATAL_FAILURE(
        {
            WhenShown("VorlagenForm", [](QWidget& window) { window.close(); });
            QTest::qWait(2 * ModalScript::ShowLimitMs);
        },
        "window \"VorlagenForm\" not shown within 5 s");
}

} // namespace
