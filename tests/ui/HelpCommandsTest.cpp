// The help actions, F1 and the dialogs' "&Hilfe" buttons over a program folder of the
// test's own, with the help backend and the shell opener recorded.

#include "ui/HelpCommands.h"

#include "framework/Qev.GlobalOptions.h"
#include "framework/Qev.SystemUtils.h"
#include "framework/Qev.UI.Form.h"
#include "payments/VelmoOptions.h"
#include "platform/rtl/Application.h"
#include "ui/DiscountDialog.h"
#include "ui/OpenBookingsDialog.h"

#include "support/FreshDatabase.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

/// Records what it is asked and answers every question.
class AskedHelp final : public IHelpBackend
{
public:
    bool ShowContext(int context) override
    {
        Asked << QStringLiteral("context %1").arg(context);
        return true;
    }
    bool ShowKeyword(const QString& keyword) override
    {
        Asked << QStringLiteral("keyword ") + keyword;
        return true;
    }
    QStringList Asked;
};

// The order counts: Enabled() lists its results in it, and the test of the actions triggers them
// in it.
const char* const HelpActions[] = {"HelpInhalt", "HelpIndex", "ActionFAQ", "ActionManual"};

class HelpCommandsTest : public ::testing::Test
{
protected:
    HelpCommandsTest()
    {
        // Set before THelpCommands is created, so that its lookups from the constructor on go to
        // the temporary folder.
        qputenv("VELMO_RESOURCES_DIR", m_resources.path().toUtf8());
        QDir(m_resources.path()).mkdir("help");
        for (const char* name : HelpActions)
            actions.insert(name, new QAction(QString::fromLatin1(name), &window));
        commands = new THelpCommands(window, actions);
        // The recorder answers 0 without starting a program. The opener it replaces is kept,
        // because the setting is shared by the whole process and has to be put back.
        m_previousOpener = TExecute::SetShellOpener([this](const TShellExecuteRequest& request) {
            opened << request.Verb + u' ' + request.FileName;
            return 0;
        });
    }
    // Undoes the process-wide settings before the members go: the opener's lambda captures this
    // fixture and the backend points to its help member, so both would dangle in the next test.
    ~HelpCommandsTest() override
    {
        TExecute::SetShellOpener(m_previousOpener);
        TQEVForm::SetHelpBackend(nullptr);
        Application().SetHelpFile({});
        qunsetenv("VELMO_RESOURCES_DIR");
    }

    QString HelpFile(const QString& name) const { return m_resources.filePath("help/" + name); }
    void Write(const QString& name, const QByteArray& text = "<html></html>")
    {
        QFile file(HelpFile(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // Gives the state of the four actions in the order of HelpActions. UpdateActions runs first,
    // so files written since the last call are taken into account.
    QList<bool> Enabled()
    {
        commands->UpdateActions();
        QList<bool> enabled;
        for (const char* name : HelpActions)
            enabled << actions.value(name)->isEnabled();
        return enabled;
    }
    /// Answers from here on, and says what it was asked.
    AskedHelp& RecordHelp()
    {
        // The backend is handed over by address and the fixture keeps owning it; the destructor
        // takes it out again.
        TQEVForm::SetHelpBackend(&help);
        return help;
    }

    TOptionsPtr<TGlobalOptions> options = TQevGlobalOptions::Create<TGlobalOptions>();
    QWidget window;
    QHash<QString, QAction*> actions;
    THelpCommands* commands = nullptr;
    QStringList opened;
    AskedHelp help;

private:
    QTemporaryDir m_resources;
    TShellOpener m_previousOpener;
};

TEST_F(HelpCommandsTest, EachHelpActionIsEnabledOnlyWhileItsPageOrTheManualExists)
{
    EXPECT_EQ(Enabled(), (QList<bool>{false, false, false, false})) << "no help shipped";

    // Context 0 and the keyword Inhalt share index.html, so that one page later enables both of
    // the first two actions, while faq waits for its own page.
    Write("velmo.hlpmap", "0 = index.html\nInhalt = index.html\nfaq = faq.html\n");
    EXPECT_EQ(Enabled(), (QList<bool>{false, false, false, false})) << "a map without its pages";

    Write("index.html");
    EXPECT_EQ(Enabled(), (QList<bool>{true, true, false, false}));

    Write("faq.html");
    Write("Velmo-Handbuch.pdf", "%PDF-1.4");
    EXPECT_EQ(Enabled(), (QList<bool>{true, true, true, true}));
}

TEST_F(HelpCommandsTest, HelpActionsAskForTheContentsTheIndexAndTheFaqAndOpenTheManual)
{
    Write("velmo.hlpmap", "0 = index.html\nInhalt = index.html\nfaq = faq.html\n");
    for (const char* file : {"index.html", "faq.html", "Velmo-Handbuch.pdf"})
        Write(file);
    // A disabled QAction ignores trigger(), so the states have to be refreshed after the files are
    // written.
    commands->UpdateActions();
    RecordHelp();
    for (const char* name : HelpActions)
        actions.value(name)->trigger();
    // Four actions give three questions: the manual goes past the help backend to the shell
    // opener, which the next check shows.
    EXPECT_EQ(help.Asked, (QStringList{"context 0", "keyword Inhalt", "keyword faq"}));
    EXPECT_EQ(opened, QStringList{"open " + HelpFile("Velmo-Handbuch.pdf")});
}

TEST_F(HelpCommandsTest, F1AsksForThePageOfTheWindowWithTheFocus)
{
    RecordHelp();
    auto* entry = new QLineEdit(&window);
    QDialog dialog(&window);
    dialog.setProperty("HelpContext", 60);
    // The field sits in a plain widget inside the dialog, and neither carries a HelpContext. The
    // context 60 is found only if the search climbs from the focused control through its parents
    // to the dialog.
    auto* field = new QLineEdit(new QWidget(&dialog));
    (new QVBoxLayout(&dialog))->addWidget(field->parentWidget());

    window.show();
    // Keyboard focus takes effect in the active window, so the test waits for activation before
    // setting it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    entry->setFocus();
    QTest::keyClick(entry, Qt::Key_F1);
    EXPECT_EQ(help.Asked, QStringList{"keyword Hauptfenster"}) << "the main window's page";

    // Drops the main window's question, so the next comparison covers the dialog alone.
    help.Asked.clear();
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    field->setFocus();
    QTest::keyClick(field, Qt::Key_F1);
    // Shift+F1 must add nothing to the list; one entry after two key presses proves it.
    QTest::keyClick(field, Qt::Key_F1, Qt::ShiftModifier);
    EXPECT_EQ(help.Asked, QStringList{"context 60"}) << "once, and only for F1 alone";
}

// Searches by the caption including its mnemonic mark, and gives null when the dialog has no such
// button, which the callers check before use.
QPushButton* HilfeButton(QWidget& dialog)
{
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
        if (button->text() == "&Hilfe")
            return button;
    return nullptr;
}

TEST_F(HelpCommandsTest, TheHilfeButtonOfADialogAsksForItsPageOnlyWhenThereIsOne)
{
    FreshDatabase database;
    {
        // Made while the help folder is still empty. The inner scope destroys this form before the
        // map is written, so the forms below are created with their pages in place.
        TOffeneBuchungenForm withoutPages(database.Db());
        ASSERT_NE(HilfeButton(withoutPages), nullptr);
        EXPECT_FALSE(HilfeButton(withoutPages)->isEnabled());
    }
    // Context 60 belongs to the transfer dialog and 40 to the discount dialog; the questions
    // recorded at the end follow the order in which their buttons are clicked.
    Write("velmo.hlpmap", "0 = index.html\n40 = skonto.html\n60 = buchungen-uebertragen.html\n");
    for (const char* page : {"index.html", "skonto.html", "buchungen-uebertragen.html"})
        Write(page);
    RecordHelp();

    TOffeneBuchungenForm transfer(database.Db());
    auto discount = TQEVForm::Create<TDiscountForm>();
    discount->SavePlacement = false;
    for (QWidget* dialog : std::initializer_list<QWidget*>{&transfer, discount.get()}) {
        QPushButton* button = HilfeButton(*dialog);
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->isEnabled());
        button->click();
    }
    EXPECT_EQ(help.Asked, (QStringList{"context 60", "context 40"}));
}

} // namespace
