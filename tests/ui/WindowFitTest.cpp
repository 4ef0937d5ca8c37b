// At a first start on a 1280x800 screen the window is wide enough for its menus: every item
// of each ribbon tab and of the classic tool bar shows whole, and the account button shows
// the current account's name. The entry panel's height counts the menus above it.

#include "ui/MainWindow.h"

#include "WindowFixture.h"

#include "ui/MainEntryForm.h"
#include "ui/Ribbon.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>

namespace {

// Serves twice: as the right edge reported to the form and as the limit its width is tested
// against.
constexpr int ScreenWidth = 1280;

// Overrides two settings of the base fixture: the work area shrinks from 1920 to 1280, and the
// current account becomes one whose name is longer than "Konto 1" and has a space in it.
class WindowFitTest : public WindowTest
{
protected:
    // The base constructor has already set 1920 and "Konto 1", so these values win by running
    // later. The option must name an account that exists, hence AddAccount first.
    WindowFitTest()
    {
        m_wideWorkArea = TQEVForm::SetWorkAreaRight([](const QWidget&) { return ScreenWidth; });
        host.AddAccount(2, "Vereinskasse Nord");
        options->KontoAktuell = "Vereinskasse Nord";
    }
    // Runs before the base destructor, so the two replacements are undone in reverse order: first
    // back to 1920, then to what was there before the fixture.
    ~WindowFitTest() override { TQEVForm::SetWorkAreaRight(m_wideWorkArea); }

    // The menu option has to be set before the form is built. Processing the events afterwards
    // lets the pending layout finish, as widths read earlier could be those of an unfinished
    // layout.
    void CreateFirstStartForm(bool ribbon)
    {
        options->UseRibbonMenu = ribbon;
        CreateForm();
        QApplication::processEvents();
    }
    /// A control narrower than it asks to be draws its text cut.
    static void ExpectWhole(const QWidget& control, const std::string& where)
    {
        EXPECT_GE(control.width(), control.sizeHint().width()) << where << ": " << control.objectName().toStdString();
    }

private:
    TQEVForm::TWorkAreaRight m_wideWorkArea;
};

TEST_F(WindowFitTest, EveryRibbonTabShowsItsItemsWholeAndTheAccountName)
{
    CreateFirstStartForm(true);
    EXPECT_LE(form->width(), ScreenWidth);
    auto* ribbon = form->findChild<TRibbon*>("Ribbon1");
    ASSERT_NE(ribbon, nullptr);
    auto* pages = ribbon->findChild<QStackedWidget*>("RibbonPages");
    for (int tab = 0; tab < ribbon->Tabs()->count(); ++tab) {
        // A stacked widget shows one page at a time, so each tab has to be brought to the front
        // and laid out before its controls have widths worth measuring.
        ribbon->Tabs()->setCurrentIndex(tab);
        QApplication::processEvents();
        const std::string where = ribbon->Tabs()->tabText(tab).toStdString();
        int shown = 0;
        for (QWidget* control : pages->currentWidget()->findChildren<QWidget*>()) {
            // Containers and hidden controls are passed over; just buttons and labels carry text
            // that can be cut.
            if (!control->isVisible() || !(qobject_cast<QAbstractButton*>(control) || qobject_cast<QLabel*>(control)))
                continue;
            ++shown;
            ExpectWhole(*control, where);
        }
        // Without a minimum count, a page that shows nothing would pass, because the loop would
        // have checked no control.
        EXPECT_GT(shown, 3) << where;
    }
    auto* account = qobject_cast<QToolButton*>(ribbon->ButtonFor("KontoPopup"));
    ASSERT_NE(account, nullptr);
    // The ribbon may break the caption over two lines, so a line break counts as the space between
    // the words.
    EXPECT_EQ(account->text().replace('\n', ' '), "Vereinskasse Nord");
}

TEST_F(WindowFitTest, TheClassicToolBarShowsEveryActionAndTheAccountName)
{
    CreateFirstStartForm(false);
    EXPECT_LE(form->width(), ScreenWidth);
    auto* toolBar = form->findChild<QToolBar*>("ActionToolBar1");
    ASSERT_NE(toolBar, nullptr);
    int shown = 0;
    for (QAction* action : toolBar->actions()) {
        if (action->isSeparator())
            continue;
        QWidget* button = toolBar->widgetForAction(action);
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->isVisible()) << action->objectName().toStdString();
        ++shown;
    }
    EXPECT_GT(shown, 20);
    // Qt gives this name to the button that opens the actions a tool bar has no room for. It may
    // be absent or hidden; visible, it means that something did not fit.
    auto* overflow = toolBar->findChild<QToolButton*>("qt_toolbar_ext_button");
    EXPECT_TRUE(overflow == nullptr || !overflow->isVisible());
    auto* account = qobject_cast<QToolButton*>(toolBar->widgetForAction(form->Action("KontoPopup")));
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(account->text(), "Vereinskasse Nord");
    ExpectWhole(*account, "tool bar");
}

TEST_F(WindowFitTest, TheMenuHeightIsTheRibbonsOrTheMenuBarsAndToolBarsTogether)
{
    CreateFirstStartForm(true);
    auto* ribbon = form->findChild<TRibbon*>("Ribbon1");
    ASSERT_NE(ribbon, nullptr);
    EXPECT_EQ(form->Form().MenuHeight(), ribbon->sizeHint().height()) << "nothing subtracted";
    // The first form has to go before the option changes, since the second one is built with the
    // other kind of menu.
    form.reset();

    CreateFirstStartForm(false);
    auto* menuBar = form->findChild<QMenuBar*>("MainMenu");
    auto* toolBar = form->findChild<QToolBar*>("ActionToolBar1");
    ASSERT_TRUE(menuBar && toolBar);
    EXPECT_EQ(form->Form().MenuHeight(), menuBar->sizeHint().height() + toolBar->sizeHint().height());
}

} // namespace
