// Card input in the main window, offscreen: a stripe reader typing into the window or into
// "ec-Karte einlesen", and a scripted chip-card reader.

#include "ui/CardInput.h"
#include "ui/ECCardForm.h"

#include "WindowFixture.h"
#include "ui/core/CardBanks.h"
#include "support/MainThreadWait.h"
#include "support/SampleSwipe.h"
#include "support/ScriptedPcsc.h"
#include "support/TypeText.h"
#include "support/ModalScript.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <functional>

namespace {

// Plays card readers against the main window and TecForm and reads the outcome from the window's
// edits or the dialog's result. Swipes are plain key strokes; the chip card comes from a scripted
// PC/SC layer whose results reach the window through calls run on the main thread, so those tests
// pump such calls until a condition holds. A modal dialog blocks its caller, so whatever drives it
// is queued on a timer beforehand.
const QString Reader = QStringLiteral("Lesegerät A");

/// Runs Step with the modal dialog once it shows.
void WithModalDialog(std::function<void(QWidget&)> step)
{
    // On the heap because this function returns before the dialog opens; the timer then fires
    // inside the dialog's own event loop.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, step] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            // Stopped before the step, whose key strokes may process events and would otherwise
            // let a second timeout run it again. deleteLater is needed because this lambda still
            // belongs to the timer.
            poll->stop();
            poll->deleteLater();
            step(*dialog);
        }
    });
    poll->start(10);
}

class CardInputWindowTest : public WindowTest
{
protected:
    QString Shown(const char* edit) { return Child<QLineEdit>(edit)->text(); }
    // An unchecked cast: services.CardInput must hold a TCardInput.
    TCardInput& Cards() { return static_cast<TCardInput&>(*services.CardInput); }
};

TEST_F(CardInputWindowTest, ASwipeIntoTheWindowFillsTheAccountAndKeepsTheTypedAmount)
{
    CreateForm();
    // Focus is given only inside an active window, and the last check of this test asks for the
    // focus widget.
    QApplication::setActiveWindow(form.get());
    auto* amount = Child<QLineEdit>("edt_betrag");
    amount->setFocus();
    QTest::keyClicks(amount, "12,50");
    // The swipe follows "12,50" in the same edit, so its characters have to be kept out of the
    // amount or taken out again.
    TypeText(amount, SentinelSwipe());
    QTest::keyClick(amount, Qt::Key_Return);
    EXPECT_EQ(Shown("edt_empkto"), "0532013000");
    EXPECT_EQ(Shown("edt_empblz"), "37040044");
    EXPECT_EQ(Shown("edt_betrag"), "12,50");
    EXPECT_EQ(Shown("edt_empname"), "KUNDE 0532013000");
    EXPECT_EQ(QApplication::focusWidget(), amount);
}

TEST_F(CardInputWindowTest, CtrlEReadsASwipeInItsDialog)
{
    CreateForm();
    QApplication::setActiveWindow(form.get());
    // Installed before Ctrl+E, because the dialog runs while that key stroke is still being
    // handled.
    WithModalDialog([](QWidget& dialog) {
        auto& ec = static_cast<TecForm&>(dialog);
        ec.SilenceTimer().setInterval(50);
        QTest::keyClicks(&ec, DigitSwipe());
    });
    QTest::keyClick(Child<QLineEdit>("edt_empname"), Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(Shown("edt_empkto"), "0532013000");
    EXPECT_EQ(Shown("edt_empblz"), "37040044");
    EXPECT_EQ(Shown("edt_empname"), "KUNDE 0532013000");
}

class ChipCardWindowTest : public CardInputWindowTest
{
protected:
    /// The window's readers go before the scripted layer.
    ~ChipCardWindowTest() override { form.reset(); }
    void CreateWatchedForm()
    {
        CreateForm();
        Cards().SetBankCodeSearch(&banks.Search());
        // Moves the test clock on instead of really waiting, after which the one scripted reader
        // is known.
        clock.Advance(2000);
        ASSERT_EQ(Cards().Readers(), 1);
        // A card inserted before something waits on the reader could be missed.
        ASSERT_TRUE(RunMainThreadCallsUntil([this] { return pcsc.Waiting() == 1; }));
    }

    // Derived members are destroyed before those of the base class, so without the reset in the
    // destructor the form would outlive this layer.
    ScriptedPcsc pcsc{{Reader}};
    CardBanks banks{host.database.Db()};
};

TEST_F(ChipCardWindowTest, AGirocardFillsTheBooking)
{
    CreateWatchedForm();
    // Each pair is an expected command and the card's answer; 9000 is the ISO 7816 status for
    // success.
    pcsc.InsertCard(Reader, {{"00A4040C07A0000000043060", "9000"},
                             {"00A4020C020401", "9000"},
                             {"00B2030400", "701557136721234500012345676D27032010000000000F9000"}});
    ASSERT_TRUE(RunMainThreadCallsUntil([this] { return !Shown("edt_empkto").isEmpty(); }));
    EXPECT_EQ(Shown("edt_empkto"), "1234567");
    // This number is not in the card's answers; it comes from the bank code search set in
    // CreateWatchedForm.
    EXPECT_EQ(Shown("edt_empblz"), "37040044");
}

TEST_F(ChipCardWindowTest, ARefusingCardShowsABalloonUnlessADialogIsOpen)
{
    CreateWatchedForm();
    QDialog dialog(form.get());
    dialog.setModal(true);
    dialog.show();
    // No command has a scripted answer, so the card refuses whatever it is sent.
    pcsc.InsertCard(Reader, {});
    ASSERT_TRUE(RunMainThreadCallsUntil([this] { return pcsc.SentCommands().size() == 2; }));
    // Runs the calls still queued until none is left. Without this the balloon check could pass
    // merely because it came too early.
    RunMainThreadCallsUntil([] { return !CheckSynchronize(); });
    EXPECT_FALSE(QToolTip::isVisible());
    dialog.hide();

    // Taken before the removal: Waiting() == 1 alone would also be true of the old wait, so one
    // wait must have ended and a new one begun.
    const int waits = pcsc.WaitsEnded();
    pcsc.RemoveCard(Reader);
    ASSERT_TRUE(RunMainThreadCallsUntil([&] { return pcsc.WaitsEnded() > waits && pcsc.Waiting() == 1; }));
    pcsc.InsertCard(Reader, {});
    ASSERT_TRUE(RunMainThreadCallsUntil([] { return QToolTip::isVisible(); }));
    EXPECT_TRUE(QToolTip::text().contains("Kartenfehler"));
    EXPECT_TRUE(QToolTip::text().contains("Die Karte konnte nicht gelesen werden."));
    // The tooltip is global to the application and would otherwise still show in a later test.
    QToolTip::hideText();
}

class ECFormTest : public WindowTest
{
protected:
    ECFormTest() { ec.SilenceTimer().setInterval(50); }
    int Run(const QString& keys)
    {
        // Fires once ShowModal runs its event loop; queued after that call, the keys would never
        // arrive while the dialog is open.
        QTimer::singleShot(0, [this, keys] { QTest::keyClicks(&ec, keys); });
        RefuseWhenStillOpen(ec);
        return ec.ShowModal();
    }
    TecForm ec;
};

TEST_F(ECFormTest, ASwipeAndSilenceCloseWithTheCard)
{
    EXPECT_EQ(Run(DigitSwipe()), mrOk);
    EXPECT_EQ(ec.BankNo(), "37040044");
    EXPECT_EQ(ec.AccountNo(), "0532013000");
    EXPECT_FALSE(ec.CancelButton()->isEnabled()) << "the first key disabled it";
}

TEST_F(ECFormTest, KeysThatAreNoCardCloseEmpty)
{
    // The result is mrOk here too, so a caller has to look at the empty numbers to tell that no
    // card was read.
    EXPECT_EQ(Run("hallo 123"), mrOk);
    EXPECT_EQ(ec.BankNo(), "");
    EXPECT_EQ(ec.AccountNo(), "");
}

TEST_F(ECFormTest, EscCancels)
{
    QTimer::singleShot(0, [this] { QTest::keyClick(&ec, Qt::Key_Escape); });
    RefuseWhenStillOpen(ec);
    EXPECT_EQ(ec.ShowModal(), mrCancel);
}

} // namespace
