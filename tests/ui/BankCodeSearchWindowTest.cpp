// The bank-code search from the main window, offscreen: Ctrl+B and the button beside the
// bank code open "Bankleitzahlen", and the chosen bank code goes into the booking.

#include "ui/BankCodeDialog.h"

#include "WindowFixture.h"
#include "core/FixtureBanking.h"
#include "support/ModalScript.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>

namespace {

class BankCodeSearchWindowTest : public WindowTest
{
protected:
    BankCodeSearchWindowTest()
    {
        bankList.SetFieldDefs({{"BLZ", FieldKind::String, 8},
                               {"BIC", FieldKind::String, 11},
                               {"Name", FieldKind::String, 60},
                               {"PAN", FieldKind::String, 5}});
        bankList.CreateDataSet();
        search = TQEVForm::Create<TBLZForm>(bankList, host.database.Db());
        search->SavePlacement = false;
        // The service is given a function that returns the test's own form, so the window opens
        // exactly the instance the scripts act on.
        services.BankCodeSearch = std::make_unique<TBLZSearchService>([this] { return search.get(); });
    }
    ~BankCodeSearchWindowTest() override
    {
        // The window belongs to the base class and would outlive this class's members. It has to
        // go before the search form that its service hands out.
        form.reset();
        search.reset();
    }

    /// Filters by Text and takes the first row with OK once the search shows.
    void WhenSearchShownChoose(const QString& text)
    {
        // Queued before the key or click that opens the search, because that call returns only
        // after the search has closed.
        QTimer::singleShot(0, search.get(), [this, text] {
            EXPECT_TRUE(search->isVisible());
            search->edt_blzsuch()->setText(text);
            QTest::keyClick(search->edt_blzsuch(), Qt::Key_Return);
            search->findChild<QPushButton*>("btn_ok")->click();
        });
        RefuseWhenStillOpen(*search);
    }

    FixtureBanking bankData;
    DataSet bankList;
    std::unique_ptr<TBLZForm> search;
};

TEST_F(BankCodeSearchWindowTest, CtrlBInTheNameEditOpensTheSearchAndOkFillsTheBankCode)
{
    CreateForm();
    ASSERT_TRUE(form->Action("ABLZ")->isEnabled());
    EXPECT_TRUE(Child<QToolButton>("BlzSearchBtn")->isEnabled());
    EXPECT_EQ(form->Action("ABLZ")->shortcut(), QKeySequence("Ctrl+B"));
    auto* name = Child<QLineEdit>("edt_empname");
    QTest::keyClicks(name, "KÖLNER KUNDE");
    form->activateWindow();
    // A shortcut reaches its action only in the active window, so the test waits for activation
    // before it sets the focus and presses Ctrl+B.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    name->setFocus();
    WhenSearchShownChoose("spark");

    QTest::keyClick(name, Qt::Key_B, Qt::ControlModifier);

    EXPECT_EQ(Child<QLineEdit>("edt_empblz")->text(), "37050198");
    EXPECT_EQ(Child<QLabel>("lab_inst")->text(), "Sparkasse KölnBonn");
    form->Entry().PostTransaction(true);
    // The label and edit show only the form's state; this query proves that the chosen code also
    // reached the table.
    Command stored(host.database.Db(), "SELECT EmpfaengerBLZ FROM Buchungen WHERE EmpfaengerName = 'KÖLNER KUNDE'");
    EXPECT_EQ(stored.QuerySingleValue().toString(), "37050198");
}

TEST_F(BankCodeSearchWindowTest, TheButtonBesideTheBankCodeOpensTheSearchAndCancelChangesNothing)
{
    CreateForm();
    auto* bankCode = Child<QLineEdit>("edt_empblz");
    QTest::keyClicks(bankCode, "37040044");
    // Cancelling leaves the bank code as it was, and so would a button that does nothing; the flag
    // tells the two apart. Capturing it by reference works because the click returns only after
    // the search closes.
    bool shown = false;
    QTimer::singleShot(0, search.get(), [this, &shown] {
        shown = search->isVisible();
        QTest::keyClick(search->edt_blzsuch(), Qt::Key_Escape);
    });
    RefuseWhenStillOpen(*search);

    Child<QToolButton>("BlzSearchBtn")->click();

    EXPECT_TRUE(shown);
    EXPECT_EQ(bankCode->text(), "37040044");
}

} // namespace
