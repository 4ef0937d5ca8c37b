/*
 * Runs the account wizard over a database that holds one account and checks the Kontos table, the
 * widgets and the wizard's result. Some tests go through Run, which queues a script, enters the
 * modal loop and returns once the script has finished or rejected the wizard; others work on the
 * widgets with no modal loop. Fields are reached by object name through Child and Type, and the
 * bank search is handed to the wizard's constructor, so a test can choose how it answers.
 */
#include "ui/AccountWizard.h"

#include "core/FixtureBanking.h"
#include "payments/Velmo.Account.h"
#include "payments/VelmoOptions.h"
#include "platform/db/Command.h"
#include "platform/db/DataSet.h"
#include "storage/DataModule.h"
#include "support/FreshDatabase.h"
#include "support/ScriptedDialogPresenter.h"
#include "support/TestEnvironment.h"
#include "support/ModalScript.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

namespace {

/// The real wizard over a fresh database ("Konto 1"), driven by a script once it shows.
class AccountWizardFormTest : public ::testing::Test
{
protected:
    // The row goes in before the dataset is opened, so the wizard starts with "Konto 1" in view.
    // Its Nr 1 is why a new account is expected to get 2.
    AccountWizardFormTest()
    {
        Command(database.Db(), "INSERT INTO Kontos (Nr, Konto, BLZ, DefaultType) VALUES (1, 'Konto 1', '99999999', 0)").Exec();
        accounts.SetCommandText("SELECT * FROM Kontos");
        accounts.Open();
    }

    /// Runs the wizard modally; Script runs once it shows.
    int Run(TAccountWizardForm& wizard, const std::function<void(TAccountWizardForm&)>& script)
    {
        // The timer fires once exec() below runs its event loop, so it has to be queued first.
        // Capturing script by reference works because exec() keeps this function's frame alive
        // while the wizard is open.
        QTimer::singleShot(0, &wizard, [&] { script(wizard); });
        RefuseWhenStillOpen(wizard);
        return wizard.exec();
    }
    // Gives null when no descendant of type T has that object name. Callers use the result at
    // once, so name and type must match the wizard's widgets.
    template <class T>
    static T* Child(TAccountWizardForm& wizard, const char* name)
    {
        return wizard.findChild<T*>(QString::fromLatin1(name));
    }
    // Replaces the whole text without key events; a test about typed characters needs
    // QTest::keyClicks instead.
    static void Type(TAccountWizardForm& wizard, const char* name, const QString& text)
    {
        Child<QLineEdit>(wizard, name)->setText(text);
    }

    FixtureBanking banking;
    TOptionsPtr<TGlobalOptions> options = TQevGlobalOptions::Create<TGlobalOptions>();
    FreshDatabase database;
    // Must stay below database: it is built from that connection and, as members are destroyed in
    // reverse order, gone before it.
    DataSet accounts{database.Db()};
    ScriptedDialogPresenter dialogs;
    // The interface's own default bodies serve as "no search"; the wizard then shows BlzSearchBtn
    // disabled.
    IBankCodeSearch bankSearch;
};

TEST_F(AccountWizardFormTest, FinishingAppendsTheAccountTheUserEntered)
{
    TAccountWizardForm wizard(accounts, bankSearch);
    EXPECT_EQ(wizard.windowTitle(), "Konto-Assistent");
    EXPECT_FALSE(Child<QAbstractButton>(wizard, "BlzSearchBtn")->isEnabled());

    const int result = Run(wizard, [](TAccountWizardForm& w) {
        Type(w, "EdAccountName", "Girokonto");
        Type(w, "EdOwnerName", "Max Mustermann");
        w.next();
        Type(w, "EdAccountNo", "DE89370400440532013000");
        // Moving the focus leaves the account number field. The BIC expected below was not typed;
        // it comes from the IBAN.
        Child<QLineEdit>(w, "EdBankCode")->setFocus();
        QApplication::processEvents();
        EXPECT_EQ(Child<QLineEdit>(w, "EdBankCode")->text(), "COBADEFFXXX");
        w.next();
        w.next();
        Child<QRadioButton>(w, "rb_SepaYes")->setChecked(true);
        Type(w, "EdCreditorID", "DE98ZZZ09999999999");
        Child<QPlainTextEdit>(w, "MemoAddress")->setPlainText("Hauptstr. 1\n12345 Musterstadt");
        w.button(QWizard::FinishButton)->click();
    });

    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(wizard.CreatedAccount(), "Girokonto");
    // Joining with || yields NULL as soon as one column is NULL, so a column left unset fails the
    // single comparison below.
    Command read(database.Db(), "SELECT Auftraggeber || '|' || KontoNr || '|' || BLZ || '|' || SEPACreditorID || '|' || Nr "
                                "FROM Kontos WHERE Konto = 'Girokonto'");
    // The owner is stored in capitals and the IBAN in parts: DE89 37040044 0532013000 gives BLZ
    // 37040044 and KontoNr 532013000, without the leading zero.
    EXPECT_EQ(read.QuerySingleValue().toString(), "MAX MUSTERMANN|532013000|37040044|DE98ZZZ09999999999|2");
    EXPECT_TRUE(options->DebitAsSEPADebit);
}

TEST_F(AccountWizardFormTest, ATakenNameKeepsTheWizardOnItsFirstPage)
{
    // Registered before Run because the message comes up inside the modal loop. "KONTO 1" against
    // the stored "Konto 1" shows that the name check ignores case.
    dialogs.Expect(TDialogKind::MessageDialog, "Es existiert bereits ein Konto mit dem Namen \"KONTO 1\"", mrOk);
    TAccountWizardForm wizard(accounts, bankSearch);

    Run(wizard, [](TAccountWizardForm& w) {
        Type(w, "EdAccountName", "KONTO 1");
        Type(w, "EdOwnerName", "Max");
        w.next();
        EXPECT_EQ(w.currentId(), wpBasic);
        w.reject();
    });

    EXPECT_EQ(wizard.Account(), nullptr);
    EXPECT_EQ(wizard.CreatedAccount(), "");
}

/// A bank-code search that answers at once and remembers what it was asked.
class AnsweringBankSearch final : public IBankCodeSearch
{
public:
    bool Available() const override { return true; }
    // Notes the question before answering, so a cancelled search is recorded too. A null string
    // stands for the cancel.
    QString SearchForBankDialog(bool returnBIC) override
    {
        Asked.push_back(returnBIC);
        return Answer ? (returnBIC ? QStringLiteral("COBADEFFXXX") : QStringLiteral("37040044")) : QString();
    }
    bool Answer = true;
    std::vector<bool> Asked;
};

TEST_F(AccountWizardFormTest, TheBankSearchGivesABankCodeForAnAccountNumberAndABicForAnIban)
{
    AnsweringBankSearch search;
    TAccountWizardForm wizard(accounts, search);
    auto* button = Child<QAbstractButton>(wizard, "BlzSearchBtn");
    ASSERT_TRUE(button->isEnabled());
    auto* bankCode = Child<QLineEdit>(wizard, "EdBankCode");

    // Plain digits make the wizard ask for a bank code (returnBIC false); the IBAN typed further
    // down makes it ask for a BIC (true).
    Type(wizard, "EdAccountNo", "532013000");
    button->click();
    EXPECT_EQ(bankCode->text(), "37040044");
    EXPECT_FALSE(Child<QLabel>(wizard, "LaBankName")->text().isEmpty());
    EXPECT_NE(Child<QLabel>(wizard, "LaBankName")->text(), "UNBEKANNTES INSTITUT");

    Type(wizard, "EdAccountNo", "DE89370400440532013000");
    button->click();
    EXPECT_EQ(bankCode->text(), "COBADEFFXXX");

    search.Answer = false;
    button->click();
    EXPECT_EQ(bankCode->text(), "COBADEFFXXX") << "a cancelled search changes nothing";
    // One entry per click: account number, IBAN, and the IBAN again with the search cancelled.
    EXPECT_EQ(search.Asked, (std::vector<bool>{false, true, true}));
}

TEST_F(AccountWizardFormTest, AnAmpersandTypedInTheNameIsWrittenOut)
{
    TAccountWizardForm wizard(accounts, bankSearch);
    wizard.show();
    auto* name = Child<QLineEdit>(wizard, "EdAccountName");
    name->setFocus();
    QTest::keyClicks(name, "Bau & Co");
    EXPECT_EQ(name->text(), "Bau und Co");
    wizard.reject();
}

TEST_F(AccountWizardFormTest, CancellingWritesNothing)
{
    TAccountWizardForm wizard(accounts, bankSearch);

    const int result = Run(wizard, [](TAccountWizardForm& w) {
        Type(w, "EdAccountName", "Girokonto");
        Type(w, "EdOwnerName", "Max");
        w.button(QWizard::CancelButton)->click();
    });

    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_EQ(wizard.Account(), nullptr);
    // The one row left is the fixture's "Konto 1".
    EXPECT_EQ(TDatamod::QuerySingleValue(database.Db(), "SELECT COUNT(*) FROM Kontos").toInt(), 1);
}

} // namespace

namespace {

/// Where Name stands on the SEPA page, relative to the page.
QRect PlaceOnPage(TAccountWizardForm& wizard, const char* name)
{
    // mapTo needs an ancestor of the widget, so the wizard must already stand on the page that
    // holds it.
    QWidget* widget = wizard.findChild<QWidget*>(QString::fromLatin1(name));
    return QRect(widget->mapTo(wizard.currentPage(), QPoint(0, 0)), widget->size());
}

TEST_F(AccountWizardFormTest, TheSepaPageShowsItsAnswersRightBelowItsTextAlreadyOnItsFirstShowing)
{
    options->DebitAsSEPADebit = false;
    TAccountWizardForm wizard(accounts, bankSearch);
    Run(wizard, [](TAccountWizardForm& w) {
        Type(w, "EdAccountName", "Girokonto");
        Type(w, "EdOwnerName", "Max Mustermann");
        w.next();
        Type(w, "EdAccountNo", "DE89370400440532013000");
        Type(w, "EdBankCode", "COBADEFFXXX");
        w.next();
        w.next();
        // Layout work is posted as events; positions read before they are handled could be out of
        // date.
        QApplication::processEvents();
        // A failing ASSERT leaves just this script, not the test, and skips the w.reject() at its
        // end.
        ASSERT_EQ(w.currentPage()->objectName(), "JvWizardPageSEPA");
        const QRect text = PlaceOnPage(w, "JvWizardPageSEPAText");
        const QRect no = PlaceOnPage(w, "rb_SepaNo");
        const QRect yes = PlaceOnPage(w, "rb_SepaYes");
        EXPECT_LT(text.top(), 20) << "the text starts at the page's top";
        // top + height is the first row below a widget, so the difference is the gap: a text
        // ending at 110 with "Nein" at 125 leaves 15, under the limit of 30.
        EXPECT_LT(no.top() - (text.top() + text.height()), 30) << "\"Nein\" follows the text";
        EXPECT_LT(yes.top() - (no.top() + no.height()), 20) << "\"Ja\" follows \"Nein\"";

        Child<QRadioButton>(w, "rb_SepaYes")->click();
        Child<QRadioButton>(w, "rb_SepaNo")->click();
        QApplication::processEvents();
        EXPECT_EQ(PlaceOnPage(w, "rb_SepaNo"), no) << "the same after \"Ja\" and \"Nein\"";
        EXPECT_EQ(PlaceOnPage(w, "JvWizardPageSEPAText"), text);
        w.reject();
    });
}

} // namespace
