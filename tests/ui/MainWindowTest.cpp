/*
 * Drives the main window with key strokes, triggered actions and scripted answers, and checks the
 * outcome in its edits, in the booking dataset and in the table behind it. Options, accounts and
 * rows are prepared first where a test needs them; CreateForm then builds the window, and Child
 * and Action reach its parts by name. What is typed belongs to a pending row of host.bookings
 * until PostTransaction, an action or closing the window stores it, so rows in the table are
 * counted only after such a step.
 */
#include "ui/MainWindow.h"

#include "ui/EntryWidgets.h"
#include "framework/Qev.LanguageModule.h"
#include "framework/Qev.UI.About.h"
#include "framework/Qev.UI.DBFilterEdit.h"
#include "framework/Qev.Version.h"

#include "WindowFixture.h"
#include "support/ModalScript.h"
#include "support/QtPrinters.h"
#include "support/ScriptedDialogPresenter.h"
#include "support/TypeText.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTimer>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST_F(WindowTest, TypingANameIntoAnEmptyListMakesTheFirstBooking)
{
    CreateForm();
    auto* name = Child<QLineEdit>("edt_empname");
    QTest::keyClicks(name, "max muster");
    EXPECT_EQ(name->text(), "MAX MUSTER") << "names are upper-cased";
    // The typing alone has brought the dataset into insert mode; no action for a new booking was
    // triggered.
    EXPECT_EQ(host.bookings.State(), TDataSetState::dsInsert);
    form->Entry().PostTransaction(true);
    EXPECT_EQ(host.RowsInTable(), 1);
    EXPECT_EQ(host.bookings.FieldByName("EmpfaengerName").AsString(), "MAX MUSTER");
}

TEST_F(WindowTest, ClosingAnInvalidBookingShowsTheTextStoresTheRowAndKeepsTheList)
{
    CreateForm();
    QTest::keyClicks(Child<QLineEdit>("edt_empname"), "MAX");
    // DE00 is no complete IBAN, and bank code and amount stay empty, so the booking cannot
    // validate when the action closes it.
    QTest::keyClicks(Child<QLineEdit>("edt_empkto"), "DE00");
    // Taken after the typing, so that only a reopen caused by the action itself shows as a
    // difference.
    const int reopens = host.Reopens;
    ScriptedDialogPresenter dialogs;
    // Queued before trigger(), because the message comes up inside that call.
    dialogs.Expect(TDialogKind::MessageDialog, "Bitte", mrOk);
    form->Action("ABuchungAbschluss")->trigger();
    EXPECT_EQ(host.RowsInTable(), 1);
    EXPECT_EQ(host.Reopens, reopens);
}

TEST_F(WindowTest, CtrlRightInTheNameMovesToTheNextBooking)
{
    host.AddBooking(ValidTransfer("ANTON"));
    host.AddBooking(ValidTransfer("BERTA"));
    CreateForm();
    // Window shortcuts are matched only in the active window. In a plain QLineEdit Ctrl+Right
    // moves the cursor by a word; here it has to reach the shortcut of BuchungenNext although the
    // edit has the focus.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    auto* name = Child<QLineEdit>("edt_empname");
    name->setFocus();
    EXPECT_EQ(name->text(), "ANTON");
    QTest::keyClick(name, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(name->text(), "BERTA");
    EXPECT_EQ(host.bookings.RecNo(), 2);
}

TEST_F(WindowTest, ClosingWithAnEmptyFormCloses)
{
    CreateForm();
    EXPECT_TRUE(form->close());
    // One disconnect shows that closing ran through to its end and did so once.
    EXPECT_EQ(host.Disconnects, 1);
}

TEST_F(WindowTest, ClosingWithAValidBookingStoresItWithoutAsking)
{
    CreateForm();
    QTest::keyClicks(Child<QLineEdit>("edt_empname"), "MAX");
    QTest::keyClicks(Child<QLineEdit>("edt_empkto"), "532013000");
    // National account and bank code are enough for a valid booking; no IBAN is needed.
    QTest::keyClicks(Child<QLineEdit>("edt_empblz"), "37040044");
    QTest::keyClicks(Child<QLineEdit>("edt_betrag"), "12,50");
    EXPECT_TRUE(form->close());
    EXPECT_EQ(host.RowsInTable(), 1);
}

TEST_F(WindowTest, ClosingWithAnInvalidBookingAsks)
{
    CreateForm();
    QTest::keyClicks(Child<QLineEdit>("edt_empname"), "MAX");
    ScriptedDialogPresenter dialogs;
    // The answers are used in the order they are queued: the first close() takes mrNo and leaves
    // the database connected, the second takes mrYes, stores the row and disconnects. A name
    // without account, bank code and amount is what makes the booking invalid.
    dialogs.Expect(TDialogKind::MessageDialog, "Die aktuelle Buchung enthält Fehler. Möchten Sie Velmo wirklich beenden?",
                   mrNo);
    dialogs.Expect(TDialogKind::MessageDialog, "Die aktuelle Buchung enthält Fehler.", mrYes);
    EXPECT_FALSE(form->close()) << "No keeps the window open";
    EXPECT_EQ(host.Disconnects, 0);
    EXPECT_TRUE(form->close());
    EXPECT_EQ(host.Disconnects, 1);
    EXPECT_EQ(host.RowsInTable(), 1) << "Yes stores the booking as it is";
}

TEST_F(WindowTest, AccountMenuShowsTwentyAccountsAndSwitches)
{
    // Adds 20 accounts, numbers 2 to 21. With Konto 1, the first item below, there are 21, one
    // more than the menu lists.
    for (int number = 2; number <= 21; ++number)
        host.AddAccount(number, QStringLiteral("Konto %1").arg(number));
    QVariantMap other = ValidTransfer("ZWEITES KONTO");
    other["KontoID"] = "Konto 2";
    host.AddBooking(other);
    options->KontoAktuell = "KONTO 1";
    CreateForm();
    form->PopupMenuKontenPopup();
    QList<QAction*> items;
    // The menu also holds entries that are no accounts, such as Settings, so accounts are picked
    // by their object name prefix before they are counted.
    for (QAction* action : form->AccountMenu()->actions())
        if (action->objectName().startsWith("KontenPopupKonto_"))
            items << action;
    ASSERT_EQ(items.size(), 20);
    EXPECT_FALSE(items[0]->isChecked()) << "a name that differs in case is not the current account";
    EXPECT_NE(form->AccountMenu()->findChild<QAction*>("Settings"), nullptr);
    // The items count from 0, so this is Konto 2. The option, the booking shown and the caption of
    // KontoPopup all have to change with it.
    items[1]->trigger();
    EXPECT_EQ(options->KontoAktuell, "Konto 2");
    EXPECT_EQ(Child<QLineEdit>("edt_empname")->text(), "ZWEITES KONTO");
    EXPECT_EQ(form->Action("KontoPopup")->text(), "Konto 2");
}

TEST_F(WindowTest, ColoursAndLabelsFollowThePaymentType)
{
    CreateForm();
    auto* panel = Child<TEntryPanel>("pnl_main");
    EXPECT_EQ(panel->BrushColor(), QColor(255, 204, 154));
    EXPECT_EQ(panel->PenColor(), QColor(228, 147, 30));
    // A name is typed first so that there is a pending booking whose Lastschrift can take the new
    // type; the choice also becomes the account's default.
    QTest::keyClicks(Child<QLineEdit>("edt_empname"), "MAX");
    auto* type = Child<QComboBox>("lab_h1_cb");
    // Emitted by hand, because QComboBox sends activated for a choice made by the user and not
    // when the index is set from code.
    type->activated(1);
    EXPECT_EQ(panel->BrushColor(), QColor(255, 198, 198));
    EXPECT_EQ(panel->PenColor(), QColor(224, 89, 89));
    EXPECT_EQ(host.AccountDefaultType(), 1);
    EXPECT_EQ(host.bookings.FieldByName("Lastschrift").AsInteger(), 1);
    QStringList labels;
    for (QLabel* label : form->findChildren<QLabel*>())
        labels << label->text();
    // In a debit the other party pays and the account holder receives, so both captions have to be
    // present.
    EXPECT_TRUE(labels.contains("Zahlungspflichtiger: Name, Vorname / Firma"));
    EXPECT_TRUE(labels.contains("Empfänger: Name, Vorname / Firma"));
}

TEST_F(WindowTest, SidebarToggleSetsMinimumWidthAndOption)
{
    CreateForm();
    QAction* toggle = form->Action("OffeneBuchungen");
    // The widths below need the sidebar shown at the start: 910 with the list and 710 without it.
    ASSERT_TRUE(toggle->isChecked());
    EXPECT_EQ(form->minimumWidth(), 910);
    toggle->trigger();
    EXPECT_EQ(form->minimumWidth(), 710);
    EXPECT_FALSE(options->ShowSidebar);
    EXPECT_EQ(toggle->statusTip(), "Zeigt eine Liste aller offenen Buchungen an");
    toggle->trigger();
    EXPECT_EQ(form->minimumWidth(), 910);
    EXPECT_TRUE(options->ShowSidebar);
}

TEST_F(WindowTest, PrintingTheMandatesAndTheBankCodesStartDisabled)
{
    options->UseRibbonMenu = false;
    CreateForm();
    for (const char* name : {"ActionPrinting", "ActionMandateManager", "ABLZ"})
        EXPECT_FALSE(form->Action(name)->isEnabled()) << name;
    EXPECT_TRUE(Child<QCheckBox>("chk_vorlage")->isEnabled()) << "templates can be stored";
    EXPECT_EQ(form->Action("BuchungenNext")->shortcut(), QKeySequence("Ctrl+Right"));
    EXPECT_EQ(form->Action("ActionPrinting")->text(), "Übe&rweisungsträger bedrucken...");
}

} // namespace

namespace {

TEST_F(WindowTest, EntryEditsRefuseWhatABookingCannotCarry)
{
    CreateForm();
    TypeText(Child<QLineEdit>("edt_empname"), "Müller & Söhne;");
    // Only the semicolon is dropped while typing; the umlauts and the ampersand stay.
    EXPECT_EQ(Child<QLineEdit>("edt_empname")->text(), "MÜLLER & SÖHNE");
    // The amount refuses no key: what is no amount stays as typed and is stored as none.
    auto* amount = Child<QLineEdit>("edt_betrag");
    // The pasted 2150, and the typed 001000 join to 2150,001000. Six digits after the comma make
    // it no amount, so the field has to be null and not the rounded value.
    QGuiApplication::clipboard()->setText("2150,");
    Child<TQevDBFilterEdit>("edt_betrag")->Paste();
    QTest::keyClicks(amount, "001000");
    EXPECT_EQ(amount->text(), "2150,001000");
    form->Entry().PostTransaction(true);
    EXPECT_EQ(host.bookings.FieldByName("EmpfaengerName").AsString(), "MÜLLER & SÖHNE");
    EXPECT_TRUE(host.bookings.FieldByName("Betrag").IsNull()) << "never 2150,00";
    EXPECT_EQ(amount->text(), "2150,001000");
    EXPECT_EQ(amount->toolTip(),
              "Der Betrag „2150,001000“ hat mehr als zwei Nachkommastellen; der kleinste Betrag ist ein Cent.");
}

TEST_F(WindowTest, EmptyMandateReferenceShowsTheWatermarkAndStaysNull)
{
    CreateForm();
    auto* reference = Child<TQevDBFilterEdit>("edt_debtorMandateRef");
    EXPECT_EQ(reference->WaterMark(), "wird automatisch erstellt");
    EXPECT_TRUE(reference->placeholderText().isEmpty());
    QTest::keyClicks(Child<QLineEdit>("edt_empname"), "MAX");
    form->Entry().PostTransaction(true);
    // The watermark is only shown: the stored field is null and does not hold the hint text.
    EXPECT_TRUE(host.bookings.FieldByName("SEPAMandateReference").IsNull());
}

TEST_F(WindowTest, InfoShowsTheAboutBoxInGerman)
{
    LoadLanguageModuleFrom(QStringLiteral(VELMO_LANGUAGE_MODULE), *TVersion::GetFileVersion());
    options->UseRibbonMenu = false;
    CreateForm();
    QAction* info = nullptr;
    // Found by its caption, mnemonic ampersand included. If the caption changes, info stays null
    // and the ASSERT stops the test before trigger().
    for (QAction* item : form->findChild<QMenuBar*>("MainMenu")->findChildren<QAction*>())
        if (item->text() == "Inf&o...")
            info = item;
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->isEnabled());
    QString title;
    QString notices;
    ModalScript modals;
    // Queued before trigger(), because the box runs modally inside that call and this step is what
    // closes it. Title and notices are copied out here, while the box still exists.
    modals.Then([&](QWidget& modal) {
        auto* box = qobject_cast<TQevAboutForm*>(&modal);
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        notices = box->Notices->toPlainText();
        box->reject();
    });
    info->trigger();
    EXPECT_TRUE(title.startsWith("Über ")) << title.toStdString();
    EXPECT_TRUE(notices.startsWith("Qt ")) << notices.toStdString();
    EXPECT_TRUE(notices.contains("SQLite 3.")) << notices.toStdString();
    // The fixture does not hold the language module, so the test replaces the one it loaded before
    // it ends.
    LoadLanguageModuleFrom(QString(), TVersion());
}

} // namespace
