/*
 * Drives the modal bank-code search through mouse and keyboard and checks what it filters, shows
 * and returns. Showing the dialog blocks the caller, so a test hands Run a script that is queued
 * first, executes inside the open dialog and has to close it by a double click, a button or
 * Escape. Message boxes and the file dialog go to a scripted presenter, whose answers are
 * registered before the action that raises them. One form serves a whole test, so it can be shown
 * repeatedly.
 */
#include "ui/BankCodeDialog.h"

#include "core/FixtureBanking.h"
#include "platform/db/DataSet.h"
#include "ui/core/BankCodeSearch.h"

#include "support/FreshDatabase.h"
#include "support/ModalScript.h"
#include "support/TestEnvironment.h"
#include "support/ScriptedDialogPresenter.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

/// The search over the small bank-code file, driven by a script once it shows.
class BLZFormTest : public ::testing::Test
{
protected:
    BLZFormTest()
    {
        list.SetFieldDefs({{"BLZ", FieldKind::String, 8},
                           {"BIC", FieldKind::String, 11},
                           {"Name", FieldKind::String, 60},
                           {"PAN", FieldKind::String, 5}});
        list.CreateDataSet();
        form = TQEVForm::Create<TBLZForm>(list, database.Db());
        form->SavePlacement = false;
    }

    QString Run(bool returnBIC, const std::function<void()>& script)
    {
        // The zero timer fires only when the dialog's own event loop runs, so it has to be queued
        // before the blocking call below. With the form as context, the script is dropped if the
        // form is destroyed first.
        QTimer::singleShot(0, form.get(), script);
        RefuseWhenStillOpen(*form);
        return form->SearchForBankDialog(returnBIC);
    }

    void TypeAndFilter(const QString& text)
    {
        form->edt_blzsuch()->setText(text);
        QTest::keyClick(form->edt_blzsuch(), Qt::Key_Return);
    }

    void DoubleClickRow(int row)
    {
        QTableView* grid = form->dbg_blz();
        const QRect cell = grid->visualRect(grid->model()->index(row, 0));
        // visualRect gives viewport coordinates, so the clicks go to the viewport and not to the
        // table itself.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    }

    // Members are destroyed in reverse order: the form goes first, while the list and database it
    // was created over still exist, and the guard goes before its presenter.
    FixtureBanking banking;
    FreshDatabase database;
    DataSet list;
    ScriptedDialogPresenter dialogs;
    TDialogPresenterGuard presenterGuard{dialogs};
    std::unique_ptr<TBLZForm> form;
};

TEST_F(BLZFormTest, ADoubleClickTakesTheRowsBankCodeOrBic)
{
    for (const bool returnBIC : {false, true}) {
        const QString chosen = Run(returnBIC, [this] {
            TypeAndFilter("bank");
            // ASSERT_EQ leaves only the lambda, so with a wrong row count the double click is not
            // made. "bank" matches 7 of the 8 rows.
            ASSERT_EQ(form->dbg_blz()->model()->rowCount(), 7);
            DoubleClickRow(1);
        });
        EXPECT_EQ(chosen, returnBIC ? QStringLiteral("ABCDDEFFXXX") : QStringLiteral("12345678"));
    }
}

TEST_F(BLZFormTest, EachShowingStartsUnfilteredAndEscapeGivesNothing)
{
    // The first showing ends with a filter set, so the second one proves that text and rows are
    // reset.
    Run(false, [this] { TypeAndFilter("spark"); form->findChild<QPushButton*>("btn_ok")->click(); });
    const QString chosen = Run(false, [this] {
        EXPECT_EQ(form->edt_blzsuch()->text(), QString());
        EXPECT_EQ(form->dbg_blz()->model()->rowCount(), 8);
        EXPECT_TRUE(form->dbg_blz()->isEnabled());
        QTest::keyClick(form->edt_blzsuch(), Qt::Key_Escape);
    });
    EXPECT_EQ(chosen, QString());
}

TEST_F(BLZFormTest, AnEmptyFilterTextIsRefused)
{
    dialogs.Expect(TDialogKind::MessageDialog, "Bitte geben Sie eine Bank/BLZ ein!", mrOk);
    Run(false, [this] {
        TypeAndFilter("");
        EXPECT_EQ(form->dbg_blz()->model()->rowCount(), 8);
        form->findChild<QPushButton*>("btn_abbrechen")->click();
    });
}

TEST_F(BLZFormTest, TitlesTheColumnsAndKeepsHelpOff)
{
    // The form is not shown here, so the titles must be in place from its creation.
    QTableView* grid = form->dbg_blz();
    EXPECT_EQ(grid->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Bezeichnung"));
    EXPECT_TRUE(grid->isColumnHidden(3)) << "the card prefix is not shown";
    EXPECT_FALSE(form->findChild<QPushButton*>("btn_hilfe")->isEnabled());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Bankleitzahlen"));
}

TEST_F(BLZFormTest, AFileUpdateShowsTheNewBanksAtOnce)
{
    QTemporaryDir sources;
    const QString file = sources.filePath("blz_20991231.txt");
    ASSERT_TRUE(QFile::copy(FixturePath("platform/banking/bankdata/search168.txt"), file));
    TDialogAnswer chosen;
    chosen.ModalResult = mrOk;
    chosen.Files = {file};
    // The click on the update button raises these three dialogs one after another.
    dialogs.Expect(TDialogKind::MessageDialog, "Aktualisierung der Bankleitzahlen", mrOk);
    dialogs.Expect(TDialogKind::OpenDialog, "Bitte wählen Sie die Update-Datei", chosen);
    dialogs.Expect(TDialogKind::MessageDialog, "Es wurden neue Bankinformationen heruntergeladen und installiert.", mrOk);
    auto* fileUpdate = form->findChild<QPushButton*>("btn_dateiupdate");
    ASSERT_TRUE(fileUpdate->isEnabled());
    EXPECT_EQ(fileUpdate->text(), "&Datei Update");
    EXPECT_TRUE(form->findChild<QPushButton*>("btn_onlineupdate")->isEnabled());

    const QString chosenCode = Run(false, [this, fileUpdate] {
        fileUpdate->click();
        // Counted while the search is still open: the 8 rows have become 9 without a new showing.
        EXPECT_EQ(form->dbg_blz()->model()->rowCount(), 9);
        TypeAndFilter("bäcker");
        form->findChild<QPushButton*>("btn_ok")->click();
    });
    EXPECT_EQ(chosenCode, "66000000");
}

} // namespace
