// Smart paste in the main window, offscreen, over the process's own clipboard.

#include "WindowFixture.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>

namespace {

// Fills the clipboard and checks what the main window makes of it, both in the form's fields and
// in the state of its paste actions. The invoice text carries an amount, a name, a spaced IBAN, a
// BIC and a purpose, so one shortcut fills five fields.
const QString Invoice = QStringLiteral(
    "Bitte überweisen Sie 1.234,56 EUR bis zum 15.03.2026.\nKontoinhaber: Muster GmbH\n"
    "IBAN: DE89 3704 0044 0532 0130 00\nBIC: COBADEFFXXX\nVerwendungszweck: Rechnung 2026-0117");

class SmartPasteWindowTest : public WindowTest
{
protected:
    // The clipboard outlives the window, so it is emptied to keep this text out of the next test.
    ~SmartPasteWindowTest() override { QGuiApplication::clipboard()->clear(); }
    QString Shown(const char* edit) { return Child<QLineEdit>(edit)->text(); }
};

TEST_F(SmartPasteWindowTest, CtrlIFillsTheFormFromTheInvoice)
{
    // With three purpose lines, edt_vwz2 is in use and its emptiness means something.
    options->AnzVwz = 3;
    QGuiApplication::clipboard()->setText(Invoice);
    CreateForm();
    QApplication::setActiveWindow(form.get());
    QTest::keyClick(Child<QLineEdit>("edt_empname"), Qt::Key_I, Qt::ControlModifier);
    EXPECT_EQ(Shown("edt_empname"), "MUSTER GMBH");
    EXPECT_EQ(Shown("edt_empkto"), "DE89370400440532013000");
    EXPECT_EQ(Shown("edt_empblz"), "COBADEFFXXX");
    EXPECT_EQ(Shown("edt_betrag"), "1.234,56");
    EXPECT_EQ(Shown("edt_vwz1"), "RECHNUNG 2026-0117");
    EXPECT_EQ(Shown("edt_vwz2"), "");
}

TEST_F(SmartPasteWindowTest, ThePasteActionsFollowTheClipboardText)
{
    QGuiApplication::clipboard()->clear();
    CreateForm();
    EXPECT_FALSE(form->Action("EditPaste1")->isEnabled());
    EXPECT_FALSE(form->Action("ActionSmartPaste")->isEnabled());
    // The form already exists, so the actions must follow a later clipboard change.
    QGuiApplication::clipboard()->setText(QStringLiteral("Konto 1234567"));
    EXPECT_TRUE(form->Action("EditPaste1")->isEnabled());
    EXPECT_TRUE(form->Action("ActionSmartPaste")->isEnabled());
}

} // namespace
