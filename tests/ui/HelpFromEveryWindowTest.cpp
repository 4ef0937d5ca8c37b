// F1 on a machine without a browser, in the windows a new user meets first: the page of that
// window shows in Velmo's own help window, captioned with the page's title.

#include "PaymentWindowFixture.h"

#include "framework/Qev.SystemUtils.h"
#include "framework/Qev.UI.HelpWindow.h"

#include <QTextBrowser>

namespace {

struct HelpCase
{
    const char* name;
    /// The main window's action that opens the dialog; none for the main window itself.
    const char* action;
    QString page;
    QString caption;
};

const HelpCase HelpCases[] = {
    {"Hauptfenster", nullptr, "hauptfenster.html", "Velmo-Hilfe: Buchungen erfassen"},
    {"Einstellungen", "Einstellungen", "einstellungen.html", "Velmo-Hilfe: Einstellungen"},
    {"ImportAssistent", "ImportAction", "import.html", "Velmo-Hilfe: Daten importieren"},
    {"KontoAssistent", "ActionAccountWizard", "konto-assistent.html", "Velmo-Hilfe: Konten einrichten"},
};

class HelpFromEveryWindowTest : public PaymentWindowTest, public ::testing::WithParamInterface<HelpCase>
{
protected:
    HelpFromEveryWindowTest()
    {
        // xdg-open as on a desktop without a browser: it starts and says it could not open the page.
        TExecute::SetShellOpener([this](const TShellExecuteRequest& request) {
            ++asked;
            if (request.OnFailed)
                request.OnFailed();
            return 0;
        });
    }
    ~HelpFromEveryWindowTest() override
    {
        delete THelpWindow::Instance();
        TExecute::SetShellOpener(nullptr);
    }

    /// F1 in the control that has the focus in Window; what the help window then shows.
    void PressF1(QWidget& window)
    {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus && window.isAncestorOf(focus) ? focus : &window, Qt::Key_F1);
        for (int wait = 0; wait < 100 && !(THelpWindow::Instance() && THelpWindow::Instance()->isVisible()); ++wait)
            QTest::qWait(10);
        if (THelpWindow* help = THelpWindow::Instance(); help && help->isVisible()) {
            shownPage = QFileInfo(help->Browser().source().toLocalFile()).fileName();
            shownCaption = help->windowTitle();
        }
    }

    int asked = 0;
    QString shownPage;
    QString shownCaption;
};

TEST_P(HelpFromEveryWindowTest, F1ShowsThePageOfTheWindowInVelmosHelpWindow)
{
    Show();
    const HelpCase& place = GetParam();
    if (place.action) {
        modals.Then([this](QWidget& dialog) {
            PressF1(dialog);
            EXPECT_TRUE(dialog.isVisible()) << "the dialog stays open beside the help";
            dialog.close();
        });
        form->Action(place.action)->trigger();
    } else {
        PressF1(*form);
    }
    EXPECT_EQ(asked, 1) << "the desktop is asked first";
    EXPECT_EQ(shownPage, place.page);
    EXPECT_EQ(shownCaption, place.caption);
}

INSTANTIATE_TEST_SUITE_P(HelpFromEveryWindowTest, HelpFromEveryWindowTest, ::testing::ValuesIn(HelpCases),
                         [](const ::testing::TestParamInfo<HelpCase>& info) { return std::string(info.param.name); });

} // namespace
