/*
 * Checks the path edit and the folder window from the user's side: a button is clicked, a dialog
 * answers, and the path must follow. The path edit tests use scripted dialogs and read the request
 * that would have been shown. The folder window tests open the real modal window, so their steps
 * are queued before Execute and run inside its event loop. The folder browsed last is shared by
 * the whole process and is cleared before each window test.
 */
#include "framework/shell/QEVDialogs.h"
#include "framework/shell/QevControls.h"
#include "support/QtPrinters.h"
#include "support/ScriptedDialogPresenter.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QFileSystemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

using Flag = TQevBrowseFlag;

// An answer of OK with one chosen path, for file and folder dialogs alike.
TDialogAnswer Chosen(const QString& path)
{
    TDialogAnswer answer;
    answer.ModalResult = mrOk;
    answer.Files = QStringList{path};
    return answer;
}

TEST(PathEditTest, FileModeStartsInTheFolderOfTheTextOrTheInitialPath)
{
    TQevPathEdit edit;
    edit.SetInitialDialogPath("/start/");
    edit.SetDialogTitle("Datei wählen");
    edit.SetFileFilter("CSV-Dateien (*.csv)|*.csv");
    edit.SetDefaultExt("csv");
    {
        ScriptedDialogPresenter dialogs;
        dialogs.Expect(TDialogKind::OpenDialog, "Datei wählen", Chosen("/data/file.csv"));
        edit.ClickButton();
        ASSERT_EQ(dialogs.Requests().size(), 1u);
        // The edit is still empty, so the dialog starts in the initial path.
        EXPECT_EQ(dialogs.Requests()[0].InitialDir, "/start/");
        EXPECT_EQ(dialogs.Requests()[0].Filter, "CSV-Dateien (*.csv)|*.csv");
        EXPECT_EQ(dialogs.Requests()[0].DefaultExt, "csv");
    }
    EXPECT_EQ(edit.Path(), "/data/file.csv");
    {
        ScriptedDialogPresenter dialogs;
        dialogs.Expect(TDialogKind::OpenDialog, "Datei wählen", mrCancel);
        edit.ClickButton();
        // Now the text decides: "/data/file.csv" gives its folder "/data/", and the initial path
        // is no longer used.
        EXPECT_EQ(dialogs.Requests()[0].InitialDir, "/data/");
    }
    // Cancel must leave the earlier path in place.
    EXPECT_EQ(edit.Path(), "/data/file.csv");
}

TEST(PathEditTest, FolderModeAsksTheClassicFolderWindow)
{
    TQevPathEdit edit;
    edit.SetFolderMode(true);
    edit.SetDialogTitle("DTA-Pfad auswählen");
    edit.SetPath("/srv");
    ScriptedDialogPresenter dialogs;
    dialogs.Expect(TDialogKind::FolderDialog, "DTA-Pfad auswählen", Chosen("/srv/export"));
    edit.ClickButton();
    ASSERT_EQ(dialogs.Requests().size(), 1u);
    const TDialogRequest request = dialogs.Requests()[0];
    EXPECT_EQ(request.FolderStyle, TFolderDialogStyle::Classic);
    // The request carries the flags as a number, so they are turned back into a set before the
    // comparison.
    EXPECT_EQ(TQevBrowseFlags::FromInt(request.BrowseFlags), TQevBrowseFlags{Flag::bfFileSystemOnly});
    EXPECT_EQ(request.FolderPath, "/srv");
    EXPECT_EQ(edit.Path(), "/srv/export");
}

TEST(PathEditTest, ToolTipEnablingAndValidity)
{
    TQevPathEdit edit;
    // At 120 pixels the long path does not fit and is shown as the tool tip; "/a" fits and clears
    // it again.
    edit.resize(120, edit.height());
    edit.SetPath("/a/very/long/path/that/is/much/wider/than/the/edit/of/one/hundred/and/twenty/pixels.csv");
    EXPECT_EQ(edit.toolTip(), edit.Path());
    edit.SetPath("/a");
    EXPECT_EQ(edit.toolTip(), "");
    EXPECT_EQ(edit.Button()->height(), edit.Edit()->sizeHint().height());
    EXPECT_EQ(edit.Button()->text(), "...");

    // Turns off only the button; the text can still be typed. SetEnabled below turns off both.
    edit.SetOpenDialogButtonEnabled(false);
    EXPECT_FALSE(edit.Button()->isEnabled());
    EXPECT_TRUE(edit.Edit()->isEnabled());
    edit.SetOpenDialogButtonEnabled(true);
    edit.SetEnabled(false);
    EXPECT_FALSE(edit.Button()->isEnabled());
    EXPECT_FALSE(edit.Edit()->isEnabled());

    QTemporaryDir dir;
    edit.SetPath(dir.path());
    // Whether a path is valid depends on the mode: an existing folder is no valid file, but is
    // valid in folder mode.
    EXPECT_FALSE(edit.IsValidPath());
    edit.SetFolderMode(true);
    EXPECT_TRUE(edit.IsValidPath());
    edit.SetPath(dir.path() + "/missing");
    EXPECT_FALSE(edit.IsValidPath());
}

TEST(BrowseForFolderTest, OptionRules)
{
    TQevBrowseForFolder browser;
    EXPECT_EQ(browser.Options(), TQevBrowseFlags{Flag::bfNewDialogStyle});
    browser.SetOptions({Flag::bfEditBox});
    // The edit box exists only in the new dialog style, so that flag is in the result although it
    // was not passed.
    EXPECT_EQ(browser.Options(), (TQevBrowseFlags{Flag::bfNewDialogStyle, Flag::bfEditBox}));
    TQevBrowseForFolder fresh;
    fresh.SetOptions({Flag::bfNewDialogStyle, Flag::bfFileSystemOnly});
    // Together with bfFileSystemOnly the new style is dropped again, and browsing for computers
    // below drops the edit box.
    EXPECT_EQ(fresh.Options(), TQevBrowseFlags{Flag::bfFileSystemOnly});
    fresh.SetOptions({Flag::bfBrowseForComputer, Flag::bfEditBox});
    EXPECT_EQ(fresh.Options(), TQevBrowseFlags{Flag::bfBrowseForComputer});
    EXPECT_FALSE(fresh.Execute());  // no computers to browse: nothing is shown
}

class FolderWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(m_dir.path() + "/a/b"));
        // A new browser starts with the folder browsed last, so one left by another test would
        // change the start.
        SetLastBrowsedFolder({});
    }

    /// Runs Drive on the folder window once it is shown.
    static void WhenShown(std::function<void(TQevFolderBrowserForm&)> drive)
    {
        // Must be called before Execute, which blocks: the timer fires once the modal loop runs.
        // The callback may refer to locals of the test, as those live until Execute returns, but
        // it has to close the window or Execute never does.
        QTimer::singleShot(0, [drive] {
            auto* form = qobject_cast<TQevFolderBrowserForm*>(QApplication::activeModalWidget());
            ASSERT_TRUE(form);
            drive(*form);
        });
    }

    QTemporaryDir m_dir;
};

TEST_F(FolderWindowTest, PlacesItselfAndFollowsTheSelection)
{
    TQevBrowseForFolder browser;
    browser.SetOptions({Flag::bfFileSystemOnly});
    browser.SetPath(m_dir.path() + "/a");
    browser.SetTitle("Bitte wählen Sie einen Pfad.");
    browser.SetDialogLeft(50);
    browser.SetDialogTop(60);
    QStringList changes;
    browser.OnChange = [&browser, &changes](QObject*) { changes << browser.Path(); };
    QPoint position;
    // The form exists only while Execute runs, so its position is copied out for the check
    // afterwards.
    WhenShown([&](TQevFolderBrowserForm& form) {
        position = form.pos();
        EXPECT_EQ(form.Model()->filePath(form.Tree()->currentIndex()), m_dir.path() + "/a");
        form.SelectPath(m_dir.path() + "/a/b");
        form.OkButton()->click();
    });
    ASSERT_TRUE(browser.Execute());
    EXPECT_EQ(position, QPoint(50, 60));
    EXPECT_EQ(browser.Path(), m_dir.path() + "/a/b");
    // Only the last change is compared, because setting the start folder may report changes as
    // well.
    EXPECT_EQ(changes.last(), m_dir.path() + "/a/b");
    EXPECT_EQ(LastBrowsedFolder(), m_dir.path() + "/a/b");
    // A second browser that was given no path takes up the folder chosen here.
    EXPECT_EQ(TQevBrowseForFolder().Path(), m_dir.path() + "/a/b");
}

TEST_F(FolderWindowTest, TheFolderStartedAtIsInViewAmongManyOthers)
{
    // Made in an order other than the sorted one, as a folder grows.
    for (int folder = 79; folder >= 0; --folder)
        ASSERT_TRUE(QDir().mkpath(m_dir.path() + QStringLiteral("/viele/d%1").arg(folder, 2, 10, QLatin1Char('0'))));
    TQevBrowseForFolder browser;
    browser.SetOptions({Flag::bfFileSystemOnly});
    browser.SetRootedAtFileSystemFolder(m_dir.path());
    browser.SetPath(m_dir.path() + "/viele/d70");
    bool inView = false;
    WhenShown([&](TQevFolderBrowserForm& form) {
        QTreeView& tree = *form.Tree();
        // True only when the whole row of the current folder lies inside the visible part of the
        // tree.
        const auto shown = [&] {
            return tree.viewport()->rect().contains(tree.visualRect(tree.currentIndex()));
        };
        // The tree fills in the background: at most 5 s.
        for (int wait = 0; wait < 500 && !(tree.currentIndex().isValid() && shown()); ++wait)
            QTest::qWait(10);
        // Folders that arrive late can push the row out of view again, so the tree gets another
        // moment before the final check.
        QTest::qWait(100);
        inView = form.Model()->filePath(tree.currentIndex()).endsWith("/viele/d70") && shown();
        // Closes the window whether or not the folder came into view, so a failure cannot hang the
        // test.
        form.reject();
    });
    browser.Execute();
    EXPECT_TRUE(inView);
}

TEST_F(FolderWindowTest, CentresWithoutAPosition)
{
    TQevBrowseForFolder browser;
    browser.SetOptions({Flag::bfFileSystemOnly});
    // A left position of 0 counts as not set, so the window is centred.
    browser.SetDialogLeft(0);
    QPoint offset;
    WhenShown([&](TQevFolderBrowserForm& form) {
        const QRect screen = form.screen()->availableGeometry();
        offset = form.frameGeometry().center() - screen.center();
        form.reject();
    });
    EXPECT_FALSE(browser.Execute());
    // Centres are whole pixels, so an odd and an even size can differ by one.
    EXPECT_LE(std::abs(offset.x()), 1);
    EXPECT_LE(std::abs(offset.y()), 1);
    EXPECT_EQ(browser.SpecialFolder(), TQevShellFolder::SF_INVALID);
}

TEST_F(FolderWindowTest, ATypedMissingPathClosesOnlyWhenAllowed)
{
    const QString missing = m_dir.path() + "/nicht/da";
    TQevBrowseForFolder browser;
    browser.SetOptions({Flag::bfEditBox, Flag::bfReturnInvalidPath});
    browser.SetRootedAtFileSystemFolder(m_dir.path());
    WhenShown([&](TQevFolderBrowserForm& form) {
        ASSERT_TRUE(form.EditBox());
        form.EditBox()->setText(missing);
        form.OkButton()->click();
    });
    // The window closes on the missing path, yet Execute returns false. The caller learns of the
    // typed path from ReturnInvalidPathEnteredInDialog and Path.
    EXPECT_FALSE(browser.Execute());
    EXPECT_TRUE(browser.ReturnInvalidPathEnteredInDialog());
    EXPECT_EQ(browser.Path().toStdString(), missing.toStdString());

    browser.SetOptions({Flag::bfEditBox});
    bool stayedOpen = false;
    WhenShown([&](TQevFolderBrowserForm& form) {
        form.EditBox()->setText(missing);
        form.OkButton()->click();
        // Read right after the click: without bfReturnInvalidPath, OK must leave the window open,
        // and reject then ends the run.
        stayedOpen = form.isVisible();
        form.reject();
    });
    EXPECT_FALSE(browser.Execute());
    EXPECT_TRUE(stayedOpen);
    // The mark set by the first run must not survive into the second one on the same object.
    EXPECT_FALSE(browser.ReturnInvalidPathEnteredInDialog());
}

} // namespace
