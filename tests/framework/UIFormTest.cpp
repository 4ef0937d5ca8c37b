/*
 * Follows a form through its life: restoring and saving its placement, closing, modal display,
 * command line handling, help and balloon hints. The fixture replaces the surroundings a form
 * reaches for, with a registry in a temporary folder, a work area of chosen width and a shell
 * opener that only records requests. Forms pick up options, title and command line from shared
 * state, so a test sets these before it creates or shows a form. The first form created acts as
 * the main form and later ones as dialogs, which makes the order of creation matter in many tests.
 * The last test checks the placement record byte by byte.
 */
#include "framework/Qev.UI.Form.h"

#include "framework/Qev.GlobalOptions.h"
#include "framework/Qev.SystemUtils.h"
#include "framework/Qev.UI.Dialogs.h"
#include "framework/Qev.UI.SplashScreen.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryStore.h"
#include "platform/rtl/Application.h"
#include "platform/rtl/Exception.h"
#include "support/ModalScript.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

class CountingForm : public TQEVForm
{
public:
    explicit CountingForm(QWidget* parent = nullptr)
        : TQEVForm(parent)
    {
        // The object name becomes the start of the stored keys, as in TestFormWindowPlacement, so
        // it must match the names written and read in the tests.
        setObjectName(QStringLiteral("TestForm"));
    }
    void HandleCommandLine() override { ++CommandLineRuns; }
    int CommandLineRuns = 0;
};

class FormTest : public ::testing::Test
{
protected:
    FormTest()
    {
        // The title is the last part of the registry path the placement tests use.
        Application().SetTitle(QStringLiteral("FormTest"));
        RegistryStore::SetRootFolder(m_registryFolder.path());
        // The lambda reads the member each time it is called, so a test can change the width after
        // the fixture is built.
        m_previousWorkArea = TQEVForm::SetWorkAreaRight([this](const QWidget&) { return m_workAreaRight; });
        // Notes verb and file name as one string, such as "edit" and a path, and reports 0 without
        // starting anything.
        m_previousOpener = TExecute::SetShellOpener([this](const TShellExecuteRequest& request) {
            m_opened << request.Verb + u' ' + request.FileName;
            return 0;
        });
    }

    ~FormTest() override
    {
        // Both hooks capture this fixture, so they have to be replaced before it is gone.
        TExecute::SetShellOpener(m_previousOpener);
        TQEVForm::SetWorkAreaRight(m_previousWorkArea);
        RegistryStore::SetRootFolder({});
        SetCommandLine({QStringLiteral("velmo")});
        Application().Reset();
    }

    // Forms are not handed the options but find them themselves, so a test has to keep the
    // returned object for as long as its form should use it.
    auto MakeOptions()
    {
        return TQevGlobalOptions::Create<TQevGlobalOptions>(nullptr, true, m_folder.filePath("Velmo.config"), 0,
                                                            false);
    }

    // Writes the same three entries that closing a form leaves behind: the record length 44, the
    // show command 1 for a normal window, and the rectangle.
    void WritePlacement(TQevGlobalOptions& options, const QRect& normal)
    {
        options.WriteInteger("TestFormWindowPlacement.length", 44);
        options.WriteInteger("TestFormWindowPlacement.showCmd", 1);
        options.WriteRect("TestFormWindowPlacement.rcNormalPosition", normal);
    }

    QTemporaryDir m_folder;
    QTemporaryDir m_registryFolder;
    int m_workAreaRight = 1920;
    QStringList m_opened;
    TQEVForm::TWorkAreaRight m_previousWorkArea;
    TShellOpener m_previousOpener;
};

struct BorderCase
{
    TFormBorderStyle style;
    bool restored;
};

std::string BorderName(TFormBorderStyle style)
{
    // Indexed by the enumerator's value, so the order here has to follow that of TFormBorderStyle.
    const char* names[] = {"None", "Single", "Sizeable", "Dialog", "ToolWindow", "SizeToolWin"};
    return names[int(style)];
}

// The parameter interface is mixed in separately because FormTest already derives from Test;
// TestWithParam would bring in a second Test base.
class FormPlacementByBorder : public FormTest, public ::testing::WithParamInterface<BorderCase>
{
};

TEST_P(FormPlacementByBorder, RestoresOnlyForSingleAndSizeableBorders)
{
    auto options = MakeOptions();
    WritePlacement(*options, QRect(40, 50, 420, 310));
    auto form = TQEVForm::Create<CountingForm>();
    // The border has to be set before show(), since showing is what restores the placement.
    form->SetBorderStyle(GetParam().style);
    // Differs from the stored 420 by 310, so the comparison below can tell whether the restore
    // took place.
    form->resize(200, 100);
    form->show();

    EXPECT_EQ(form->size() == QSize(420, 310), GetParam().restored);
    EXPECT_EQ(form->RestoreWindowPlacement(), GetParam().restored);
}

INSTANTIATE_TEST_SUITE_P(Table, FormPlacementByBorder,
                         ::testing::Values(BorderCase{TFormBorderStyle::bsDialog, false},
                                           BorderCase{TFormBorderStyle::bsNone, false},
                                           BorderCase{TFormBorderStyle::bsSingle, true},
                                           BorderCase{TFormBorderStyle::bsSizeable, true}),
                         [](const auto& info) { return BorderName(info.param.style); });

TEST_F(FormTest, ClosingSavesTheNormalPlacementAndAMinimisedWindowAsNormal)
{
    auto options = MakeOptions();
    auto form = TQEVForm::Create<CountingForm>();
    form->show();
    form->setGeometry(30, 40, 500, 350);
    // Minimised only after the geometry was set. The saved record must keep the normal size of 500
    // by 350 and a show command of 1, so the next start does not open minimised.
    form->setWindowState(Qt::WindowMinimized);
    form->close();

    EXPECT_EQ(options->ReadInteger("TestFormWindowPlacement.length", -1), 44);
    EXPECT_EQ(options->ReadInteger("TestFormWindowPlacement.showCmd", -1), 1);
    EXPECT_EQ(options->ReadRect("TestFormWindowPlacement.rcNormalPosition", QRect()).size(), QSize(500, 350));
}

TEST_F(FormTest, DialogBorderNeitherSavesNorRestores)
{
    auto options = MakeOptions();
    auto form = TQEVForm::Create<CountingForm>();
    form->SetBorderStyle(TFormBorderStyle::bsDialog);
    form->show();
    form->close();
    // The default of -1 comes back, which means that no entry was written.
    EXPECT_EQ(options->ReadInteger("TestFormWindowPlacement.length", -1), -1);
    EXPECT_FALSE(form->SaveWindowPlacement());
}

TEST_F(FormTest, OptionsWithoutAPlacementFallBackToTheRegistryValue)
{
    TWindowPlacement stored;
    stored.SetNormalRect(QRect(60, 70, 430, 280));
    {
        // The block closes the key before the form is created and reads the value.
        TRegistry registry;
        ASSERT_TRUE(registry.OpenKey("Software\\Qev Software\\FormTest", true));
        registry.WriteBinaryData("TestFormWindowPlacement", stored.ToBytes());
    }
    auto options = MakeOptions();
    auto form = TQEVForm::Create<CountingForm>();
    form->show();
    EXPECT_EQ(form->size(), QSize(430, 280));
}

TEST_F(FormTest, WithoutOptionsThePlacementGoesToTheRegistryAs44Bytes)
{
    // A live options object would take the placement instead of the registry, so the case under
    // test could not arise.
    if (TQevGlobalOptions::Instance())
        GTEST_SKIP() << "an options object of another test is still alive";
    auto form = TQEVForm::Create<CountingForm>();
    form->show();
    form->resize(333, 222);
    EXPECT_TRUE(form->SaveWindowPlacement());
    TRegistry registry(KEY_READ);
    ASSERT_TRUE(registry.OpenKeyReadOnly("Software\\Qev Software\\FormTest"));
    const QByteArray bytes = registry.ReadBinaryData("TestFormWindowPlacement");
    ASSERT_EQ(bytes.size(), 44);
    EXPECT_EQ(TWindowPlacement::FromBytes(bytes, {}).NormalRect().size(), QSize(333, 222));
}

TEST_F(FormTest, MainFormOnANarrowWorkAreaOpensMaximised)
{
    // The limit is inclusive: a right edge of 800 opens maximised, 801 does not.
    for (const auto& [right, maximised] : {std::pair{800, true}, std::pair{801, false}}) {
        m_workAreaRight = right;
        // The form ends with each turn of the loop, so the next one is again the first and becomes
        // the main form.
        auto form = TQEVForm::Create<CountingForm>();
        ASSERT_TRUE(form->IsMainForm());
        form->show();
        EXPECT_EQ(form->isMaximized(), maximised) << right;
    }
}

TEST_F(FormTest, DialogOnANarrowWorkAreaKeepsItsSize)
{
    m_workAreaRight = 640;
    // Takes the role of the main form, so the second form counts as a dialog and keeps its size
    // even at 640.
    auto mainForm = TQEVForm::Create<CountingForm>();
    auto dialog = TQEVForm::Create<CountingForm>();
    dialog->show();
    EXPECT_FALSE(dialog->isMaximized());
}

void PressKey(QWidget* form, Qt::KeyboardModifiers modifiers)
{
    // The key goes to the focused control where there is one, so the form has to catch the
    // shortcut although a line edit receives it first.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : form;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_C, modifiers);
    QApplication::sendEvent(target, &press);
}

TEST_F(FormTest, CtrlAltCOpensTheOptionsFileButNotWithShift)
{
    auto options = MakeOptions();
    auto form = TQEVForm::Create<CountingForm>();
    form->setCentralWidget(new QLineEdit);
    form->show();
    form->centralWidget()->setFocus();

    // The refused combination goes first, while the list of opened files is still empty.
    PressKey(form.get(), Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_TRUE(m_opened.isEmpty());
    PressKey(form.get(), Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(m_opened, QStringList{"edit " + options->FileName()});
}

TEST_F(FormTest, SessionEndAsksOnceAndACancelledEndLetsTheNextCloseAsk)
{
    auto form = TQEVForm::Create<CountingForm>();
    int asked = 0;
    form->OnCloseQuery = [&](QObject*, bool& canClose) {
        ++asked;
        canClose = true;
    };
    form->show();

    // The answer given to the session query is kept and used by the following close, so the
    // handler runs once for both.
    EXPECT_TRUE(form->QueryEndSession());
    EXPECT_TRUE(form->close());
    EXPECT_EQ(asked, 1) << "the close after the query uses its answer";

    form->show();
    EXPECT_TRUE(form->QueryEndSession());
    // Cancelling the session end drops the kept answer. The second query makes the count 2 and the
    // close has to ask again, which makes it 3.
    form->EndSession(false);
    EXPECT_TRUE(form->close());
    EXPECT_EQ(asked, 3) << "a cancelled session end forgets the answer";
}

TEST_F(FormTest, RefusedSessionEndKeepsTheFormOpen)
{
    auto form = TQEVForm::Create<CountingForm>();
    form->OnCloseQuery = [](QObject*, bool& canClose) { canClose = false; };
    form->show();
    EXPECT_FALSE(form->QueryEndSession());
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->isVisible());
}

TEST_F(FormTest, NoGuiRunsTheCommandLineDuringTheMainFormsCreationOnly)
{
    SetCommandLine({QStringLiteral("velmo"), QStringLiteral("/NOGUI")});
    auto mainForm = TQEVForm::Create<CountingForm>();
    // Without a GUI the work is done inside Create, before any show(), as the main form is never
    // displayed.
    EXPECT_EQ(mainForm->CommandLineRuns, 1);
    EXPECT_FALSE(mainForm->isVisible());
    EXPECT_FALSE(Application().ShowMainForm());

    auto dialog = TQEVForm::Create<CountingForm>();
    dialog->show();
    EXPECT_EQ(dialog->CommandLineRuns, 0);
}

TEST_F(FormTest, MainFormRunsTheCommandLineWhenShownAndDialogsNever)
{
    auto mainForm = TQEVForm::Create<CountingForm>();
    EXPECT_EQ(mainForm->CommandLineRuns, 0);
    mainForm->show();
    EXPECT_EQ(mainForm->CommandLineRuns, 1);
    EXPECT_TRUE(Application().MainFormVisible());

    auto dialog = TQEVForm::Create<CountingForm>();
    dialog->show();
    EXPECT_EQ(dialog->CommandLineRuns, 0);
    mainForm->hide();
    EXPECT_FALSE(Application().MainFormVisible());
}

TEST_F(FormTest, ShowModalFreesTheSplashAndReturnsTheModalResult)
{
    TSplashScreen::Show();
    auto mainForm = TQEVForm::Create<CountingForm>();
    auto dialog = TQEVForm::Create<CountingForm>();
    // A timer of zero fires once the modal loop inside ShowModal runs, which is the only time the
    // splash and the modal level can be checked from within.
    QTimer::singleShot(0, dialog.get(), [&] {
        EXPECT_EQ(TSplashScreen::Form(), nullptr);
        EXPECT_EQ(Application().ModalLevel(), 1);
        dialog->SetModalResult(mrOk);
    });
    RefuseWhenStillOpen(*dialog);
    EXPECT_EQ(dialog->ShowModal(), mrOk);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(Application().ModalLevel(), 0);

    // Closing without setting a result has to count as a cancel.
    QTimer::singleShot(0, dialog.get(), [&] { dialog->close(); });
    RefuseWhenStillOpen(*dialog);
    EXPECT_EQ(dialog->ShowModal(), mrCancel);
}

TEST_F(FormTest, ModalResultWaitsForCloseQuery)
{
    auto mainForm = TQEVForm::Create<CountingForm>();
    auto dialog = TQEVForm::Create<CountingForm>();
    int refusals = 1;
    // The first query compares 1 with 0 and refuses, and the counter drops to 0; the second query
    // then allows. So mrOk is turned down and the later mrYes ends the dialog.
    dialog->OnCloseQuery = [&](QObject*, bool& canClose) { canClose = refusals-- <= 0; };
    QTimer::singleShot(0, dialog.get(), [&] {
        dialog->SetModalResult(mrOk);
        QTimer::singleShot(0, dialog.get(), [&] { dialog->SetModalResult(mrYes); });
    });
    RefuseWhenStillOpen(*dialog);
    EXPECT_EQ(dialog->ShowModal(), mrYes);
}

// Records contexts and keywords in the order they are asked. It accepts only the one context in
// AnsweredContext and no keyword, which makes the caller go on to its next choice.
class RecordingHelp final : public IHelpBackend
{
public:
    bool ShowContext(int context) override
    {
        Asked << QStringLiteral("context %1").arg(context);
        return context == AnsweredContext;
    }
    bool ShowKeyword(const QString& keyword) override
    {
        Asked << QStringLiteral("keyword ") + keyword;
        return false;
    }
    QStringList Asked;
    int AnsweredContext = 0;
};

TEST_F(FormTest, HelpClimbsToTheParentOfAControlWithoutHelp)
{
    RecordingHelp help;
    IHelpBackend* previous = TQEVForm::SetHelpBackend(&help);
    Application().SetHelpFile(m_folder.filePath("velmo.hlpmap"));
    // The edit sits in a box on the page, and only the page has a context, so the search has to
    // climb two levels to find 42.
    QWidget page;
    page.setProperty("HelpContext", 42);
    auto* box = new QWidget(&page);
    auto* edit = new QLineEdit(box);
    help.AnsweredContext = 42;

    TQEVForm::ShowChmHelp(edit);
    EXPECT_EQ(help.Asked, QStringList{"context 42"});

    help.Asked.clear();
    // Matches no context the test asks for, so the whole chain of attempts is recorded. A control
    // with its own keyword ends the climb: the page's 42 is not asked, only the default topic 0.
    help.AnsweredContext = -1;
    edit->setProperty("HelpKeyword", "Buchung");
    TQEVForm::ShowChmHelp(edit);
    EXPECT_EQ(help.Asked, (QStringList{"keyword Buchung", "context 0"})) << "keyword, then the default topic";
    TQEVForm::SetHelpBackend(previous);
}

TEST_F(FormTest, HelpWithoutAHelpFileSaysSo)
{
    QAction action(nullptr);
    try {
        TQEVForm::ShowChmHelp(&action);
        FAIL() << "no exception";
    } catch (const EInvalidOperation& error) {
        EXPECT_EQ(error.Message(), "There is no help file set for this project");
    }
}

TEST_F(FormTest, HtmlHelpOpensThePageOfAContextOrKeyword)
{
    const QString map = m_folder.filePath("velmo.hlpmap");
    QFile file(map);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Each line maps a context number or a keyword to a page, and a line starting with # is
    // ignored. The page for 43 is deliberately not created below.
    file.write("# Velmo\n0 = index.html\n42 = buchung.html\nSEPA-Lastschrift = sepa.html\n43 = fehlt.html\n");
    file.close();
    for (const char* page : {"index.html", "buchung.html", "sepa.html"}) {
        QFile html(m_folder.filePath(page));
        ASSERT_TRUE(html.open(QIODevice::WriteOnly));
    }
    Application().SetHelpFile(map);
    auto mainForm = TQEVForm::Create<CountingForm>();
    mainForm->show();
    THtmlHelpBackend help;

    EXPECT_TRUE(help.ShowContext(42));
    EXPECT_TRUE(help.ShowKeyword("sepa"));
    EXPECT_FALSE(help.ShowContext(7));
    EXPECT_FALSE(help.ShowContext(43)) << "a page that is missing answers nothing";
    // The start of a keyword is enough and case does not count, so "Sepa-L" finds
    // SEPA-Lastschrift. This call only returns the path; it adds nothing to the opened files.
    EXPECT_EQ(THtmlHelpBackend::KeywordPage("Sepa-L"), m_folder.filePath("sepa.html"));
    EXPECT_EQ(m_opened, (QStringList{"open " + m_folder.filePath("buchung.html"), "open " + m_folder.filePath("sepa.html")}));
}

/// Qt lets a hidden tip fade out for a moment before it is gone.
void WaitUntilTheTipHasGone()
{
    QToolTip::hideText();
    QElapsedTimer waited;
    waited.start();
    // Hiding finishes through timers, so events have to be processed while waiting. The limit of
    // five seconds keeps a tip that never goes from hanging the run.
    while (QToolTip::isVisible() && waited.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_FALSE(QToolTip::isVisible());
}

TEST_F(FormTest, BalloonShowsAgainOnceTheFirstHasGone)
{
    auto form = TQEVForm::Create<CountingForm>();
    auto* edit = new QLineEdit;
    form->setCentralWidget(edit);
    form->show();

    ShowBalloonHint(edit, "IBAN", "Die IBAN ist ungültig.", 300, 2);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_TRUE(QToolTip::text().contains("Die IBAN ist ungültig."));
    WaitUntilTheTipHasGone();
    ShowBalloonHint(edit, "IBAN", "Zweiter Hinweis", 300, 3);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_TRUE(QToolTip::text().contains("Zweiter Hinweis"));
    // The second hint is still up, so this third one must be dropped and not replace it.
    ShowBalloonHint(edit, "IBAN", "Dritter Hinweis", 300, 1);
    EXPECT_FALSE(QToolTip::text().contains("Dritter Hinweis")) << "nothing while the balloon still shows";
    WaitUntilTheTipHasGone();
}

TEST_F(FormTest, FirstFormHoldsASharedLockThatMarksTheProgramAsRunning)
{
    auto form = TQEVForm::Create<CountingForm>();
    const QByteArray path = QFile::encodeName(TQEVForm::RunningLockPath());
    ASSERT_TRUE(QFile::exists(TQEVForm::RunningLockPath()));
    // A separate open() gets a flock of its own, so it competes with the form's lock even inside
    // one process.
    const int fd = ::open(path.constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_SH | LOCK_NB), 0) << "a second instance is not refused";
    // Asking for the exclusive lock fails while the form holds its shared one; LOCK_NB makes the
    // call return at once instead of waiting.
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0) << "the first form's lock is held";
    ::close(fd);
}

TEST(WindowPlacementRecord, Is44LittleEndianBytesAndAShortValueChangesOnlyItsFields)
{
    TWindowPlacement placement;
    placement.showCmd = 3;
    placement.SetNormalRect(QRect(10, 20, 300, 200));
    const QByteArray bytes = placement.ToBytes();
    ASSERT_EQ(bytes.size(), 44);
    // Three little-endian fields: 2c is the length 44, then zero, then the show command 3.
    EXPECT_EQ(bytes.left(12), QByteArray::fromHex("2c000000" "00000000" "03000000"));
    // The rectangle fills the last 16 bytes as edges, not sizes: left 10, top 20, right 0x136 =
    // 310 and bottom 0xdc = 220, that is 10 + 300 and 20 + 200.
    EXPECT_EQ(bytes.mid(28), QByteArray::fromHex("0a000000" "14000000" "36010000" "dc000000"));
    EXPECT_EQ(TWindowPlacement::FromBytes(bytes, {}), placement);

    TWindowPlacement base;
    base.SetNormalRect(QRect(1, 2, 3, 4));
    // Twelve bytes reach only as far as the show command, so that field is replaced while the
    // rectangle stays as in base.
    const TWindowPlacement overlaid = TWindowPlacement::FromBytes(bytes.left(12), base);
    EXPECT_EQ(overlaid.showCmd, 3);
    EXPECT_EQ(overlaid.NormalRect(), QRect(1, 2, 3, 4));
}

} // namespace
