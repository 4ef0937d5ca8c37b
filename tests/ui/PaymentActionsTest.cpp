/*
 * Checks when the payment actions of the main window are enabled and which shortcuts they carry.
 * The actions come by name from form->Payments(), and form->UpdateActions() brings their state up
 * to date. A change to bookings or connection is therefore followed by that call before a state is
 * read.
 */
#include "ui/PaymentActions.h"

#include "WindowFixture.h"

#include <QAction>
#include <QTest>

namespace {

TEST_F(WindowTest, PaymentActionsFollowTheCurrentBookingAndReSaveTheConnection)
{
    CreateForm();
    TPaymentActions& payments = form->Payments();
    form->UpdateActions();
    for (const char* name : {"ASaveDTA", "ActionSEPAFile", "AHBCI", "ActionSendSEPA"})
        EXPECT_FALSE(payments.Action(name)->isEnabled()) << name << " without a booking";
    EXPECT_TRUE(payments.Action("ASaldo")->isEnabled());
    EXPECT_TRUE(payments.Action("ReSave")->isEnabled()) << "earlier runs need no open booking";
    host.AddBooking(ValidTransfer("Anna"));
    // The new row goes into the table past the open dataset, which has to be reopened before
    // UpdateActions can find a current booking.
    host.BuchungenReopen();
    form->UpdateActions();
    for (const char* name : {"ASaveDTA", "ActionSEPAFile", "AHBCI", "ActionSendSEPA"})
        EXPECT_TRUE(payments.Action(name)->isEnabled()) << name;
    host.DisconnectDatabase();
    form->UpdateActions();
    EXPECT_FALSE(payments.Action("ReSave")->isEnabled());
}

TEST_F(WindowTest, ShortcutsOfThePaymentActions)
{
    CreateForm();
    TPaymentActions& payments = form->Payments();
    EXPECT_EQ(payments.Action("ASaveDTA")->shortcut(), QKeySequence("Ctrl+S"));
    EXPECT_EQ(payments.Action("ActionSEPAFile")->shortcut(), QKeySequence("Ctrl+W"));
    EXPECT_EQ(payments.Action("AHBCI")->shortcut(), QKeySequence("Ctrl+H"));
    EXPECT_TRUE(payments.Action("ActionSendSEPA")->shortcut().isEmpty()) << "Ctrl+B belongs to the bank-code search";
}

TEST_F(WindowTest, CtrlBDoesNotSend)
{
    // With a booking the send action is enabled, so the zero below cannot come from a disabled
    // action.
    host.AddBooking(ValidTransfer("Anna"));
    CreateForm();
    form->UpdateActions();
    int sent = 0;
    QObject::connect(form->Payments().Action("ActionSendSEPA"), &QAction::triggered, [&] { ++sent; });
    QTest::keyClick(form.get(), Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(sent, 0);
}

}
