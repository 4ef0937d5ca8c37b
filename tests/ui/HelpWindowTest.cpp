// Help on a machine whose desktop cannot open the pages (no browser installed): the pages show
// in the program's own help window, and the manual says which file it could not open.

#include "ui/HelpCommands.h"

#include "framework/Qev.SystemUtils.h"
#include "framework/Qev.UI.Form.h"
#include "framework/Qev.UI.HelpWindow.h"
#include "platform/rtl/Application.h"

#include "support/ScriptedDialogPresenter.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

const QByteArray IndexPage = "<html><head><title>Velmo-Hilfe: Inhalt</title></head><body>"
                             "<p>Siehe <a href=\"faq.html\">Häufige Fragen</a>.</p></body></html>";
const QByteArray FaqPage = "<html><head><title>Velmo-Hilfe: Häufige Fragen</title></head><body>"
                           "<p>Antworten.</p></body></html>";

// Null stands for no window as well as for a hidden one, so callers can wait for a page or check
// for its absence with the same call. The folder is dropped, because it's temporary and differs
// from run to run.
QString ShownPage()
{
    THelpWindow* help = THelpWindow::Instance();
    return help && help->isVisible() ? QFileInfo(help->Browser().source().toLocalFile()).fileName() : QString();
}

class HelpWindowTest : public ::testing::Test
{
protected:
    // The map and both pages are in place before THelpCommands is created, so the actions have
    // their targets from the start.
    HelpWindowTest()
    {
        qputenv("VELMO_RESOURCES_DIR", m_resources.path().toUtf8());
        QDir(m_resources.path()).mkdir("help");
        Write("velmo.hlpmap", "0 = index.html\nInhalt = index.html\nfaq = faq.html\n");
        Write("index.html", IndexPage);
        Write("faq.html", FaqPage);
        for (const char* name : {"HelpInhalt", "HelpIndex", "ActionFAQ", "ActionManual"})
            actions.insert(name, new QAction(QString::fromLatin1(name), &window));
        commands = new THelpCommands(window, actions);
        window.show();
    }
    ~HelpWindowTest() override
    {
        // The help window is a single shared instance that would carry its page and history into
        // the next test. Deleting null is harmless when a test opened none.
        delete THelpWindow::Instance();
        TExecute::SetShellOpener(nullptr);
        Application().SetHelpFile({});
        qunsetenv("VELMO_RESOURCES_DIR");
        // Null means that XdgOpenEndsWith didn't run and PATH was left alone.
        if (!m_path.isNull())
            qputenv("PATH", m_path);
    }

    void Write(const QString& name, const QByteArray& text)
    {
        QFile file(m_resources.filePath("help/" + name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    /// The desktop's opener as on a machine without a program for the file: it starts and
    /// then says it could not open it.
    void OpenerFails()
    {
        // OnFailed is called before the opener returns, so the help window is already up when
        // trigger() comes back and the tests using this needn't wait.
        TExecute::SetShellOpener([this](const TShellExecuteRequest& request) {
            opened << request.FileName;
            if (request.OnFailed)
                request.OnFailed();
            return 0;
        });
    }
    /// A stand-in for xdg-open first in PATH, ending with Status.
    void XdgOpenEndsWith(int status)
    {
        const QString script = m_programs.filePath("xdg-open");
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("#!/bin/sh\nexit %1\n").arg(status).toLatin1());
        // Closing writes the buffered script out before it can be started; the permissions then
        // make it executable for the owner.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(m_programs.path()) + ':' + m_path);
        // Takes out a recording opener a test may have set, so the request really starts xdg-open
        // and its exit status counts.
        TExecute::SetShellOpener(nullptr);
    }

    QWidget window;
    QHash<QString, QAction*> actions;
    THelpCommands* commands = nullptr;
    QStringList opened;

private:
    QTemporaryDir m_resources;
    QTemporaryDir m_programs;
    QByteArray m_path;
};

TEST_F(HelpWindowTest, WithoutABrowserThePageShowsInTheHelpWindowWithItsTitleAsCaption)
{
    OpenerFails();
    actions.value("HelpInhalt")->trigger();
    EXPECT_EQ(opened.size(), 1) << "the desktop is asked first";
    ASSERT_EQ(ShownPage(), "index.html");
    EXPECT_EQ(THelpWindow::Instance()->windowTitle(), "Velmo-Hilfe: Inhalt");

    actions.value("ActionFAQ")->trigger();
    EXPECT_EQ(ShownPage(), "faq.html") << "the same window shows the next page";
    EXPECT_EQ(THelpWindow::Instance()->windowTitle(), "Velmo-Hilfe: Häufige Fragen");
}

TEST_F(HelpWindowTest, ALinkClickedIsFollowedAndBackAndForwardGoThroughThePagesSeen)
{
    OpenerFails();
    actions.value("HelpInhalt")->trigger();
    THelpWindow* help = THelpWindow::Instance();
    ASSERT_NE(help, nullptr);
    QTextBrowser& browser = help->Browser();
    const QTextCursor link = browser.document()->find("Häufige Fragen");
    ASSERT_FALSE(link.isNull());
    // cursorRect() gives viewport coordinates, so the click goes to the viewport and not to the
    // browser widget. It passes through the browser's own link handling, as a user's click would.
    QTest::mouseClick(browser.viewport(), Qt::LeftButton, {}, browser.cursorRect(link).center());
    EXPECT_EQ(ShownPage(), "faq.html");
    EXPECT_EQ(help->windowTitle(), "Velmo-Hilfe: Häufige Fragen");

    auto* back = help->findChild<QToolButton*>("HelpBack");
    auto* forward = help->findChild<QToolButton*>("HelpForward");
    ASSERT_TRUE(back && forward);
    // Following a link makes the new page the last one in the history, so there is nothing to go
    // forward to until Back has been used.
    EXPECT_FALSE(forward->isEnabled());
    back->click();
    EXPECT_EQ(ShownPage(), "index.html");
    EXPECT_EQ(help->windowTitle(), "Velmo-Hilfe: Inhalt");
    // The first page seen has nothing before it.
    EXPECT_FALSE(back->isEnabled());
    forward->click();
    EXPECT_EQ(ShownPage(), "faq.html");
}

TEST_F(HelpWindowTest, TheHelpWindowOpensOnlyWhenXdgOpenSaysItCouldNotOpenThePage)
{
    struct Case
    {
        int status;
        bool helpWindow;
        const char* why;
    };
    // Status 0 means the page was taken, and any help window would be one too many. The other two
    // statuses stand for failures after a successful start, which are known only when the process
    // has ended.
    for (const Case& row : {Case{0, false, "the browser took the page"},
                            Case{3, true, "xdg-open: no method available for opening the page"},
                            Case{4, true, "xdg-open: the browser failed"}}) {
        XdgOpenEndsWith(row.status);
        actions.value("HelpInhalt")->trigger();
        // xdg-open answers after it ended; at most 5 s.
        for (int wait = 0; wait < (row.helpWindow ? 500 : 30) && ShownPage().isEmpty(); ++wait)
            QTest::qWait(10);
        // Where no window is expected, the wait gives up after 30 × 10 ms = 300 ms, time for one
        // opened by mistake to appear; the failing rows stop waiting as soon as the page shows.
        EXPECT_EQ(!ShownPage().isEmpty(), row.helpWindow) << row.why;
        // A window left from this row would satisfy the next row's check at once.
        delete THelpWindow::Instance();
        // Removes the entry put in front: "/tmp/x:/usr/bin" becomes "/usr/bin" again. The next row
        // then saves and extends the original PATH instead of stacking entries.
        qputenv("PATH", qgetenv("PATH").mid(qgetenv("PATH").indexOf(':') + 1));
    }
}

TEST_F(HelpWindowTest, TheHelpWindowStandsBesideTheWindowItWasAskedFromNotOverIt)
{
    // The available geometry leaves out panels and docks, so the help has to fit into the part of
    // the screen that windows may use.
    const QRect screen = window.screen()->availableGeometry();
    struct Case
    {
        QRect asking;
        const char* where;
    };
    // Each rectangle leaves one useful gap. The first ends about 260 pixels from the left edge,
    // the second leaves some 10 pixels on the right, and the third leaves 10 on either side, so
    // the free space is below its 200 pixels of height.
    for (const Case& row : {Case{QRect(screen.left() + 10, screen.top() + 10, 250, 200), "room on the right"},
                            Case{QRect(screen.right() - 260, screen.top() + 10, 250, 200), "room on the left"},
                            Case{QRect(screen.left() + 10, screen.top() + 10, screen.width() - 20, 200), "room below"}}) {
        window.setGeometry(row.asking);
        window.activateWindow();
        // The help is placed relative to the window it's asked from, so that window has to be
        // active before the action is triggered.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        OpenerFails();
        actions.value("HelpInhalt")->trigger();
        THelpWindow* help = THelpWindow::Instance();
        ASSERT_TRUE(help && help->isVisible());
        // Frame geometry includes title bar and borders, so decorations may not overlap either.
        EXPECT_FALSE(help->frameGeometry().intersects(window.frameGeometry())) << row.where;
        EXPECT_TRUE(screen.contains(help->frameGeometry())) << row.where;
        // The next row needs a newly placed window; this one would still stand where the previous
        // rectangle put it.
        delete help;
    }
}

TEST_F(HelpWindowTest, TheHelpWindowNeverKeepsTheProgramFromEnding)
{
    OpenerFails();
    actions.value("HelpInhalt")->trigger();
    ASSERT_NE(THelpWindow::Instance(), nullptr);
    // Qt ends the application when the last window with this attribute closes. Without it, a help
    // window still open doesn't count, and closing the main window is enough.
    EXPECT_FALSE(THelpWindow::Instance()->testAttribute(Qt::WA_QuitOnClose));
}

TEST_F(HelpWindowTest, AManualThatCannotBeOpenedGivesAMessageNamingItsFile)
{
    // The temporary folder is private to the fixture, so the path is built from the variable the
    // fixture set. The messages must name exactly this file.
    const QString manual = QDir(qEnvironmentVariable("VELMO_RESOURCES_DIR")).filePath("help/Velmo-Handbuch.pdf");
    ScriptedDialogPresenter dialogs;
    dialogs.Expect(TDialogKind::MessageDialog, "Das Handbuch \"" + manual + "\" wurde nicht gefunden.", mrOk);
    // No manual has been written yet, so this call ends in the first message. The second call
    // finds the file and gets as far as the opener, which fails and leads to the other message.
    commands->OpenManual();

    Write("Velmo-Handbuch.pdf", "%PDF-1.4");
    OpenerFails();
    dialogs.Expect(TDialogKind::MessageDialog, "Das Handbuch \"" + manual + "\" konnte nicht geöffnet werden", mrOk);
    commands->OpenManual();
    EXPECT_EQ(opened, QStringList{manual});
}

} // namespace
