// The entry helpers, the templates and the cash discount in the main window, offscreen, with
// the dialogs answered by script.

#include "ui/DiscountDialog.h"
#include "ui/TemplatesDialog.h"

#include "WindowFixture.h"
#include "support/CaseName.h"
#include "support/BookingRows.h"
#include "support/ScriptedDialogPresenter.h"
#include "support/WhenShown.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <optional>

namespace {

// Tests here create the main window with CreateForm(), type into its fields by object name and
// trigger its actions. A handler for a dialog is registered with WhenShown() before the action is
// triggered, and it must close the dialog itself so that the test can go on. Results are read from
// the widgets, from host.bookings or from the database, depending on which layer is being checked.
class EntryHelpersWindowTest : public WindowTest
{
protected:
    // Inserts a booking row marked as a template: Vorlage is 1, and Offen is 0, which keeps it out
    // of the count in OpenBookings(). The tests call it before CreateForm().
    int AddTemplate(const QString& name, const QString& account, const QVariantMap& more = {})
    {
        QVariantMap values{{"KontoID", "Konto 1"},     {"EmpfaengerName", name}, {"EmpfaengerKtoNr", account},
                           {"EmpfaengerBLZ", "37040044"}, {"Betrag", 25.0},      {"Vwz1", "MIETE"},
                           {"Offen", 0},                {"Vorlage", 1},          {"Ausfuehrungsart", "Vorlage"}};
        // Entries in more replace a default of the same name or add a column, as {"Vwz5",
        // "VERSTECKT"} does.
        for (auto it = more.cbegin(); it != more.cend(); ++it)
            values[it.key()] = it.value();
        return InsertBooking(host.database.Db(), values);
    }
    // Counts in the database, so a booking still being edited in the window has to be posted
    // first.
    int OpenBookings()
    {
        Command count(host.database.Db(), "SELECT COUNT(*) FROM Buchungen WHERE Offen = 1");
        return count.QuerySingleValue().toInt();
    }
};

TEST_F(EntryHelpersWindowTest, TheBankNameShowsUnderTheBankCode)
{
    CreateForm();
    auto* bankCode = Child<QLineEdit>("edt_empblz");
    auto* bankName = Child<QLabel>("lab_inst");
    // Four digits match no bank yet; the next four are appended and complete 37040044.
    QTest::keyClicks(bankCode, "3704");
    EXPECT_EQ(bankName->text(), "UNBEKANNTES INSTITUT");
    EXPECT_EQ(bankName->palette().color(QPalette::WindowText), QColor(Qt::red));
    QTest::keyClicks(bankCode, "0044");
    EXPECT_EQ(bankName->text(), "Commerzbank");
    EXPECT_NE(bankName->palette().color(QPalette::WindowText), QColor(Qt::red));
    bankCode->selectAll();
    QTest::keyClick(bankCode, Qt::Key_Delete);
    EXPECT_EQ(bankName->text(), "") << "an empty field names no unknown bank";
}

TEST_F(EntryHelpersWindowTest, ABankCodeSearchNeedsItsDialog)
{
    CreateForm();
    EXPECT_FALSE(form->Action("ABLZ")->isEnabled());
    EXPECT_FALSE(Child<QToolButton>("BlzSearchBtn")->isEnabled());
    auto* bankCode = Child<QLineEdit>("edt_empblz");
    QTest::keyClick(bankCode, Qt::Key_B, Qt::ControlModifier);
    // Also shows that the key combination leaves no "b" in the field.
    EXPECT_EQ(bankCode->text(), "") << "Ctrl+B does nothing";
}

TEST_F(EntryHelpersWindowTest, TypingTheStartOfANameCompletesItAndEnterTakesTheTemplate)
{
    AddTemplate("MÜLLER GMBH", "532013000");
    CreateForm();
    auto* name = Child<QLineEdit>("edt_empname");
    QTest::keyClicks(name, "MÜL");
    EXPECT_EQ(name->text(), "MÜLLER GMBH");
    // The completed part stays selected, so further typing would replace it: three typed
    // characters plus the eight selected ones make "MÜLLER GMBH".
    EXPECT_EQ(name->selectedText(), "LER GMBH");
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_EQ(Child<QLineEdit>("edt_empkto")->text(), "532013000");
    EXPECT_EQ(Child<QLineEdit>("edt_empblz")->text(), "37040044");
    EXPECT_EQ(Child<QLineEdit>("edt_betrag")->text(), "25,00");
    EXPECT_EQ(form->focusWidget(), Child<QLineEdit>("edt_vwz1")) << "payee, account and amount are filled";
}

TEST_F(EntryHelpersWindowTest, TheTemplateListIsSortedAndAskedAboutOnAChangedForm)
{
    // Inserted in reverse order and in mixed case, so the expected list proves both the sorting
    // and the upper-case display.
    AddTemplate("zeta ag", "1");
    AddTemplate("Alpha KG", "2");
    CreateForm();
    auto* list = Child<QComboBox>("cmb_TemplateByName");
    list->showPopup();
    list->hidePopup();
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->itemText(0), "ALPHA KG");
    EXPECT_EQ(list->itemText(1), "ZETA AG");

    // The typed name makes the booking a changed one, which is what brings up the question about a
    // new booking.
    QTest::keyClicks(Child<QLineEdit>("edt_empname"), "JEMAND");
    ScriptedDialogPresenter dialogs;
    dialogs.Expect(TDialogKind::MessageDialog, "Soll für die ausgewählte Vorlage eine neue Buchung erstellt werden?", mrNo);
    // Changing the index from code does not emit activated, the signal for a choice by the user,
    // so it is emitted directly. Index 1 is "ZETA AG"; the booking then receives the name as
    // stored, "zeta ag", not the upper-case display text.
    emit list->activated(1);
    EXPECT_EQ(host.bookings.FieldByName("EmpfaengerName").AsString(), "zeta ag") << "No: the template overwrites the booking";
}

TEST_F(EntryHelpersWindowTest, CtrlTWithTwoChosenTemplatesMakesTwoBookings)
{
    AddTemplate("EINS", "1");
    AddTemplate("ZWEI", "2");
    CreateForm();
    WhenShown("VorlagenForm", [](QWidget& window) {
        auto& dialog = static_cast<TVorlagenForm&>(window);
        dialog.Grid().selectAll();
        dialog.findChild<QPushButton*>("btn_erstellen")->click();
    });
    EXPECT_EQ(form->Action("Vorlagen")->shortcut(), QKeySequence(QStringLiteral("Ctrl+T")));
    form->Action("Vorlagen")->trigger();
    // Posts the booking still open in the window before the rows are counted. The two templates
    // themselves are not counted, so the 2 stands for new bookings alone.
    form->Entry().PostTransaction(true);
    EXPECT_EQ(OpenBookings(), 2);
}

TEST_F(EntryHelpersWindowTest, TheDialogFiltersTheShownLinesOnly)
{
    AddTemplate("EINS", "1", {{"Vwz5", "VERSTECKT"}});
    AddTemplate("O'NEILL", "2");
    CreateForm();
    // Filled in by the handler and used again after the dialog has closed, so this test depends on
    // the form keeping the dialog object alive between uses.
    TVorlagenForm* dialog = nullptr;
    WhenShown("VorlagenForm", [&dialog](QWidget& window) {
        dialog = static_cast<TVorlagenForm*>(&window);
        auto* filter = window.findChild<QLineEdit*>("EdFilter");
        auto* count = window.findChild<QLabel*>("lab_vorlganzahl");
        EXPECT_EQ(count->text(), "Einträge: 2");
        filter->setText("versteckt");
        EXPECT_EQ(count->text(), "Einträge: 0") << "Vwz5 is not shown while AnzVwz is 3";
        // The apostrophe must be matched as plain text; a filter expression that took it as the
        // end of a string would not find O'NEILL.
        filter->setText("'NEI");
        EXPECT_EQ(count->text(), "Einträge: 1");
        filter->setText("");
        EXPECT_EQ(count->text(), "Einträge: 2");
        dialog->SetModalResult(mrCancel);
    });
    form->Action("Vorlagen")->trigger();
    ASSERT_NE(dialog, nullptr);

    Child<QCheckBox>("chk_vwzbeh")->setChecked(true);
    EXPECT_TRUE(dialog->OnlyAccountData()) << "the check box of the form sets the dialog's";
    Child<QCheckBox>("chk_vwzbeh")->setChecked(false);
    EXPECT_FALSE(dialog->OnlyAccountData());
}

TEST_F(EntryHelpersWindowTest, SkontoWritesTheNetAmountAndTheLines)
{
    // Raises the number of purpose lines from the 3 that another test here relies on, leaving room
    // for the lines the discount writes.
    options->AnzVwz = 6;
    CreateForm();
    QTest::keyClicks(Child<QLineEdit>("edt_empname"), "MAX");
    QTest::keyClicks(Child<QLineEdit>("edt_betrag"), "1000");
    WhenShown("DiscountForm", [](QWidget& window) {
        // 2 % of 1.000,00 is 20,00, which leaves 980,00; the net field must follow at once, before
        // OK is pressed.
        window.findChild<QLineEdit*>("SkontoEd")->setText("2");
        EXPECT_EQ(window.findChild<QLineEdit*>("NettoEd")->text(), "980,00");
        window.findChild<QPushButton*>("OKBtn")->click();
    });
    form->Action("ASkonto")->trigger();
    EXPECT_EQ(Child<QLineEdit>("edt_betrag")->text(), "980,00");
    EXPECT_EQ(host.bookings.FieldByName("Vwz1").AsString(), "Brutto             1.000,00");
    EXPECT_EQ(Child<QLineEdit>("edt_vwz3")->text(), "NETTO                980,00") << "the lines are shown";
    // The percentage is kept in the options after OK; the next test shows that it stays at 0 when
    // the dialog is cancelled.
    EXPECT_DOUBLE_EQ(options->Skonto, 2.0);
}

TEST_F(EntryHelpersWindowTest, AbbrechenClosesEvenAboveTheLimitAndOkDoesNot)
{
    CreateForm();
    QTest::keyClicks(Child<QLineEdit>("edt_betrag"), "100");
    WhenShown("DiscountForm", [](QWidget& window) {
        window.findChild<QLineEdit*>("SkontoEd")->setText("150");
        // Cancel must not run the limit check, so 150 % closes without a message and the amount
        // stays "100", exactly as typed.
        window.findChild<QPushButton*>("CancelBtn")->click();
    });
    form->Action("ASkonto")->trigger();
    EXPECT_EQ(Child<QLineEdit>("edt_betrag")->text(), "100");
    EXPECT_DOUBLE_EQ(options->Skonto, 0.0);

    ScriptedDialogPresenter dialogs;
    dialogs.Expect(TDialogKind::MessageDialog, "Der Skonto-Betrag darf nicht größer als 100% sein.", mrOk);
    WhenShown("DiscountForm", [](QWidget& window) {
        auto* percent = window.findChild<QLineEdit*>("SkontoEd");
        percent->setText("150");
        window.findChild<QPushButton*>("OKBtn")->click();
        // The check runs from the event loop after the click has been handled, since a dialog that
        // was going to close would be hidden by then. With the window as context object, the timer
        // is dropped if the window is destroyed first. The final click on Cancel is needed to end
        // the dialog.
        QTimer::singleShot(50, &window, [&window, percent] {
            EXPECT_TRUE(window.isVisible()) << "OK keeps the dialog open";
            // The percentage is corrected to the limit, unlike a refused gross amount, which stays
            // as typed.
            EXPECT_EQ(percent->text(), "100,0");
            window.findChild<QPushButton*>("CancelBtn")->click();
        });
    });
    form->Action("ASkonto")->trigger();
    EXPECT_DOUBLE_EQ(options->Skonto, 0.0);
}

// cents decides which way the test goes: with a value, OK must close the dialog; without one,
// refusal is both the expected message and the field's tool tip. Accepted cases leave refusal
// empty because it is not read for them.
struct GrossCase
{
    const char* why;
    const char* typed;            // key by key into "Brutto/ Betrag", 2 % discount
    std::optional<qint64> cents;  // the booking's amount after OK; none: OK refused
    const char* refusal;
};

/// The gross amount of a 2.150,00 booking typed anew: a changed gross amount adds its net
/// amount to the booking; a text that is no amount keeps the dialog open, marked.
class DiscountGrossTest : public EntryHelpersWindowTest, public ::testing::WithParamInterface<GrossCase>
{
};

TEST_P(DiscountGrossTest, IsReadByTheFormsAmountRule)
{
    const GrossCase& c = GetParam();
    options->AnzVwz = 6;
    CreateForm();
    QTest::keyClicks(Child<QLineEdit>("edt_empname"), "MAX");
    QTest::keyClicks(Child<QLineEdit>("edt_betrag"), "2150,00");
    ScriptedDialogPresenter dialogs;
    // Scripted only for refused input; in the accepted cases no message is expected.
    if (!c.cents)
        dialogs.Expect(TDialogKind::MessageDialog, QString::fromUtf8(c.refusal), mrOk);
    WhenShown("DiscountForm", [&c](QWidget& window) {
        auto* gross = window.findChild<QLineEdit*>("BruttoEd");
        gross->setFocus();
        gross->selectAll();
        QTest::keyClicks(gross, QString::fromUtf8(c.typed));
        window.findChild<QLineEdit*>("SkontoEd")->setText("2");
        window.findChild<QPushButton*>("OKBtn")->click();
        // After an accepted amount OK has already ended the dialog, so there is nothing left to
        // inspect or cancel.
        if (c.cents)
            return;
        QTimer::singleShot(50, &window, [&window, gross, &c] {
            EXPECT_TRUE(window.isVisible()) << "OK keeps the dialog open";
            EXPECT_EQ(gross->text(), QString::fromUtf8(c.typed)) << "kept as typed";
            EXPECT_EQ(gross->toolTip(), QString::fromUtf8(c.refusal));
            EXPECT_EQ(window.findChild<QLineEdit*>("NettoEd")->text(), "") << "no amount is shown for it";
            window.findChild<QPushButton*>("CancelBtn")->click();
        });
    });
    form->Action("ASkonto")->trigger();
    form->Entry().PostTransaction(true);
    const QVariant stored = host.bookings.FieldByName("Betrag").Value();
    ASSERT_FALSE(stored.isNull());
    // The amount is stored as a floating-point number, and multiplying it by 100 can land just
    // beside a whole number of cents, so it is rounded rather than cut off. A refused case must
    // leave the original 2.150,00, which is 215000 cents.
    EXPECT_EQ(qRound64(stored.toDouble() * 100), c.cents.value_or(215000));
}

// The sums are in cents, the old booking plus the new net amount. For 1.234,56 less 2 % the net is
// 1.209,8688, rounded to 1.209,87, so 215000 + 120987 is expected; the credit note of -50 takes
// away 49,00. The net of 100.000.000,00 is 9800000000 cents, more than 32 bits can hold, hence
// qint64. "1,234" is refused as ambiguous, while in "1,234.56" the point settles that the comma
// groups thousands.
INSTANTIATE_TEST_SUITE_P(
    Gross, DiscountGrossTest,
    ::testing::Values(
        GrossCase{"English notation", "1,234.56", 215000 + 120987, ""},
        GrossCase{"German notation", "1.234,56", 215000 + 120987, ""},
        GrossCase{"a credit note", "-50", 215000 - 4900, ""},
        GrossCase{"longer than twelve characters", "100.000.000,00", 215000 + 9800000000, ""},
        GrossCase{"a comma before three digits", "1,234", std::nullopt,
                  "Der Betrag „1,234“ ist nicht eindeutig: Meinen Sie 1.234 oder 1,23?"},
        GrossCase{"four decimals", "1,2345", std::nullopt,
                  "Der Betrag „1,2345“ hat mehr als zwei Nachkommastellen; der kleinste Betrag ist ein Cent."},
        GrossCase{"a letter", "12a", std::nullopt,
                  "Der Betrag „12a“ enthält andere Zeichen als Ziffern, Punkt und Komma."}),
    NamedByWhy());

TEST_F(EntryHelpersWindowTest, TheCalculatorIsOfferedWhenOneIsOnThePath)
{
    QTemporaryDir folder;
    // PATH belongs to the whole process, so the old value is saved here and put back at the end.
    // The still empty folder replaces it completely, which hides a calculator installed on the
    // machine.
    const QByteArray previousPath = qgetenv("PATH");
    qputenv("PATH", folder.path().toLocal8Bit());
    CreateForm();
    EXPECT_FALSE(form->Action("ACalc")->isEnabled());
    form.reset();

    const QString marker = folder.filePath("started");
    QFile script(folder.filePath("gnome-calculator"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script uses only the shell's built-in ":" and a redirection, so it needs no program from
    // the replaced PATH. The marker file it creates is the proof that it ran.
    script.write(QStringLiteral("#!/bin/sh\n: > '%1'\n").arg(marker).toLocal8Bit());
    // Closing writes out the buffered text, and Linux refuses to execute a file that is still open
    // for writing.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    CreateForm();
    EXPECT_TRUE(form->Action("ACalc")->isEnabled());
    form->Action("ACalc")->trigger();
    // The script runs in a process of its own, so the test polls for the marker, at most 100 times
    // 20 ms or about two seconds, and stops as soon as it exists.
    for (int wait = 0; wait < 100 && !QFile::exists(marker); ++wait)
        QThread::msleep(20);
    EXPECT_TRUE(QFile::exists(marker));
    qputenv("PATH", previousPath);
}

} // namespace
