/*
 * Checks that menus, tool bar, ribbon, shortcuts and key tips lead to the main window's actions,
 * and that some of those actions do their work. The fixtures build the window in one of two modes:
 * options and bookings are set first, then the form is created and made active, since key presses
 * reach shortcuts in the active window. Menu and ribbon entries are tied to actions by name, an
 * entry being called after its action plus "Item". Results are read from signal spies, from the
 * host's bookings and from a scripted dialog presenter.
 */
#include "ui/MainWindow.h"

#include "ui/core/ActionTable.h"

#include "WindowFixture.h"
#include "support/ScriptedDialogPresenter.h"

#include "ui/FindReplaceDialogs.h"
#include "ui/Ribbon.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabBar>
#include <QTest>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QStatusTipEvent>
#include <QApplication>
#include <QTableView>

namespace {

/// Reaches QObject's protected isSignalConnected through a pointer to the member.
struct SignalProbe : QObject
{
    using QObject::isSignalConnected;
};

// True if anything at all is connected to triggered; it does not tell what the receiver does.
bool HasReceiver(const QAction& action)
{
    // The using-declaration makes the member accessible, but the pointer's type still belongs to
    // QObject. That is why it can be applied to a QAction, which is no SignalProbe.
    constexpr auto connected = &SignalProbe::isSignalConnected;
    return (action.*connected)(QMetaMethod::fromSignal(&QAction::triggered));
}

class ActionsWindowTest : public WindowTest
{
protected:
    // Adds ANTON after any bookings the test has put in itself, so those must be added before this
    // call. A failed ASSERT returns from this helper alone; the test body goes on.
    void CreateClassicForm()
    {
        options->UseRibbonMenu = false;
        host.AddBooking(ValidTransfer("ANTON"));
        CreateForm();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    // Keeps the order of the action table. A row without an action in the form shows up as null,
    // which the first test checks for.
    QList<QAction*> Actions() const
    {
        QList<QAction*> actions;
        for (const TActionRow& row : ActionTable())
            actions << form->Action(QString::fromLatin1(row.Name));
        return actions;
    }
    // The caption must match exactly, with ampersand and blanks, as in " &Hilfe ". Gives null when
    // no entry has it.
    QMenu* MenuOf(const QString& caption)
    {
        for (QAction* entry : form->findChild<QMenuBar*>("MainMenu")->actions())
            if (entry->text() == caption)
                return entry->menu();
        return nullptr;
    }
    static QStringList Captions(const QMenu& menu)
    {
        QStringList captions;
        for (const QAction* item : menu.actions())
            captions << item->text();
        return captions;
    }
};

TEST_F(ActionsWindowTest, EveryEnabledActionDoesSomethingAndFeaturesMissingHereStayDisabled)
{
    CreateClassicForm();
    for (QAction* action : Actions()) {
        ASSERT_NE(action, nullptr);
        // A disabled action may lack a receiver, since the user cannot set it off.
        if (action->isEnabled())
            EXPECT_TRUE(HasReceiver(*action)) << action->objectName().toStdString();
    }
    for (const char* name : {"ABLZ", "History", "ActionMandateManager"})
        EXPECT_FALSE(form->Action(name)->isEnabled()) << name << " has no feature behind it in this fixture";
}

TEST_F(ActionsWindowTest, EveryMenuAndToolBarItemReachesAnAction)
{
    CreateClassicForm();
    // findChildren also descends into submenus, so an entry that merely opens one is skipped here
    // and its menu is visited on its own. "HistoryItem" loses its last four letters and must name
    // the action "History"; testing the ending first ensures there are four letters to cut.
    for (QMenu* menu : form->findChild<QMenuBar*>("MainMenu")->findChildren<QMenu*>())
        for (QAction* item : menu->actions())
            if (!item->isSeparator() && !item->menu())
                EXPECT_TRUE(item->objectName().endsWith("Item")
                            && form->Action(item->objectName().chopped(4)) != nullptr)
                    << item->text().toStdString();
    // The tool bar holds the actions themselves rather than "Item" entries, so they are looked up
    // in the list directly.
    for (QAction* item : form->findChild<QToolBar*>("ActionToolBar1")->actions())
        EXPECT_TRUE(item->isSeparator() || Actions().contains(item)) << item->text().toStdString();
}

TEST_F(ActionsWindowTest, TheClassicMenusCarryTheSearchHelpAndHistory)
{
    CreateClassicForm();
    ASSERT_NE(MenuOf("B&uchung"), nullptr);
    EXPECT_TRUE(Captions(*MenuOf("B&uchung")).contains("Su&chen..."));
    EXPECT_TRUE(Captions(*MenuOf("B&uchung")).contains("Er&setzen..."));
    ASSERT_NE(MenuOf(" &Hilfe "), nullptr);
    EXPECT_TRUE(Captions(*MenuOf(" &Hilfe ")).contains("Inf&o..."));
    const QList<QAction*> tools = form->findChild<QToolBar*>("ActionToolBar1")->actions();
    const qsizetype list = tools.indexOf(form->Action("OffeneBuchungen"));
    ASSERT_GE(list, 0);
    // History has to follow directly. value() gives null beyond the end, so a missing neighbour
    // fails the comparison instead of reading out of range.
    EXPECT_EQ(tools.value(list + 1), form->Action("History"));
}

TEST_F(ActionsWindowTest, EachShortcutInTheNameFiresItsActionOnceButTheEditKeepsItsOwn)
{
    CreateClassicForm();
    auto* name = Child<QLineEdit>("edt_empname");
    name->setFocus();
    // Only the dispatch is under test here: the actions' work stays out of it.
    for (QAction* action : Actions())
        QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
    // A line edit claims cut, copy, paste and undo for itself before shortcuts are matched, so
    // these four must leave their actions at 0.
    const QStringList keptByTheEdit{"Ctrl+X", "Ctrl+C", "Ctrl+V", "Ctrl+Z"};
    for (QAction* action : Actions()) {
        if (action->shortcut().isEmpty())
            continue;
        // Enabled for the key alone; the window's rules may disable it again afterwards.
        action->setEnabled(true);
        // Set up after the disconnects above, which would have cut off a spy as well. If two
        // enabled actions shared a key, Qt would find it ambiguous and trigger neither, so a clash
        // shows as 0 instead of 1.
        QSignalSpy fired(action, &QAction::triggered);
        QTest::keySequence(name, action->shortcut());
        const bool kept = keptByTheEdit.contains(action->shortcut().toString());
        EXPECT_EQ(fired.count(), kept ? 0 : 1) << action->objectName().toStdString();
    }
    QSignalSpy bankSearch(form->Action("ABLZ"), &QAction::triggered);
    QSignalSpy sending(form->Action("ActionSendSEPA"), &QAction::triggered);
    // Both actions are enabled again because the loop's key presses may have let the window's
    // rules disable them. With both live, Ctrl+B has to pick the bank search.
    form->Action("ABLZ")->setEnabled(true);
    form->Action("ActionSendSEPA")->setEnabled(true);
    QTest::keyClick(name, Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(bankSearch.count(), 1);
    EXPECT_EQ(sending.count(), 0);
    form->Action("ABLZ")->setEnabled(false);
    QTest::keyClick(name, Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(bankSearch.count(), 1) << "a disabled action does not fire";
}

TEST_F(ActionsWindowTest, TheBookingListsPopUpOffersTheSearch)
{
    CreateClassicForm();
    auto* popup = form->findChild<QMenu*>("PopupMenuGrid");
    ASSERT_NE(popup, nullptr);
    QStringList items;
    for (const QAction* item : popup->actions())
        if (!item->isSeparator())
            items << item->objectName();
    // Compares the whole list, so a moved or additional entry fails as well as a missing one.
    EXPECT_EQ(items, QStringList({"ActionMarkAsDoneItem", "BuchungenNewItem", "VorlagenItem", "DuplicateBuchungActionItem",
                                  "BuchungLoeschenItem", "ABuchungAbschlussItem", "ABuchungSuchenItem"}));
}

TEST_F(ActionsWindowTest, ADoubleClickChecksTheBookingAndShowsWhatIsWrong)
{
    QVariantMap wrong = ValidTransfer("BERTA");
    // The valid DE89 IBAN with its check digits set to 00, a value no IBAN can carry, so the check
    // digits are what is wrong with it.
    wrong["EmpfaengerKtoNr"] = "DE00370400440532013000";
    wrong["EmpfaengerBLZ"] = "COBADEFFXXX";
    // Added before ANTON, yet expected in row 1 below: the list does not follow the order of
    // insertion.
    host.AddBooking(wrong);
    CreateClassicForm();
    auto* list = Child<QTableView>("dbg_offenenav");
    ASSERT_EQ(list->model()->rowCount(), 2);
    // The field's index in the dataset serves as the model's column, which holds while the grid's
    // model keeps the dataset's field order.
    const int nameColumn = host.bookings.FieldByName("EmpfaengerName").Index();
    // visualRect answers in viewport coordinates, so the clicks go to the viewport and not to the
    // view itself.
    const auto doubleClick = [list, nameColumn](int row) {
        const QPoint cell = list->visualRect(list->model()->index(row, nameColumn)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, cell);
    };
    ScriptedDialogPresenter dialogs;
    doubleClick(0);
    EXPECT_TRUE(dialogs.Requests().empty()) << "a valid booking passes silently";
    // Announced after the first double-click, so that a message for the valid booking could not
    // use it up. The final count of 1 covers both double-clicks.
    dialogs.Expect(TDialogKind::MessageDialog, "IBAN", mrOk);
    doubleClick(1);
    EXPECT_EQ(host.bookings.FieldByName("EmpfaengerName").AsString(), "BERTA");
    EXPECT_EQ(dialogs.Requests().size(), 1u);
}

TEST_F(ActionsWindowTest, ClassicModeShowsTheHoveredItemsHintInTheStatusBar)
{
    CreateClassicForm();
    auto* item = form->findChild<QAction*>("HistoryItem");
    ASSERT_NE(item, nullptr);
    // Sends the status tip event that hovering over the entry would cause.
    item->showStatusText(form.get());
    EXPECT_EQ(form->statusBar()->currentMessage(), "Buchungshistorie anzeigen");
    // Qt sends an empty tip when the pointer leaves an entry; this one does the same by hand.
    QStatusTipEvent empty{QString()};
    QApplication::sendEvent(form.get(), &empty);
    EXPECT_TRUE(form->statusBar()->currentMessage().isEmpty()) << "the panel's own text returns";
}

// Takes over the helpers of the classic fixture and switches the window to the ribbon.
// CreateRibbonForm adds no booking, so a test that needs rows adds them first. The ribbon pointer
// is null until then and belongs to the form.
class RibbonWindowTest : public ActionsWindowTest
{
protected:
    void CreateRibbonForm()
    {
        options->UseRibbonMenu = true;
        CreateForm();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        ribbon = form->findChild<TRibbon*>("Ribbon1");
        ASSERT_NE(ribbon, nullptr);
    }
    TRibbon* ribbon = nullptr;
};

TEST_F(RibbonWindowTest, ShowsFourTabsShortCaptionsAndNoHints)
{
    CreateRibbonForm();
    QStringList tabs;
    for (int index = 0; index < ribbon->Tabs()->count(); ++index)
        tabs << ribbon->Tabs()->tabText(index);
    EXPECT_EQ(tabs, QStringList({"Buchungen", "Import / Export", "Extras", "Hilfe"}));
    EXPECT_EQ(form->findChild<QMenuBar*>(), nullptr);
    auto* history = qobject_cast<QToolButton*>(ribbon->ButtonFor("History"));
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->text(), "Buchungshistorie");
    for (QAction* action : Actions())
        EXPECT_FALSE(action->text().contains("...")) << action->objectName().toStdString();
    // The same call fills the status bar in classic mode. Here it must stay empty, and the tool
    // tip names the key instead.
    form->Action("History")->showStatusText(form.get());
    EXPECT_TRUE(form->statusBar()->currentMessage().isEmpty());
    EXPECT_TRUE(history->toolTip().contains("(Taste H)")) << history->toolTip().toStdString();
}

/// How much darker than a white ground a picture makes its place: 0 for nothing drawn.
double Ink(const QPixmap& picture)
{
    // ARGB32 keeps colour and alpha apart, so the sum below can weigh one by the other.
    const QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    double ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // An opaque black pixel adds 1, an opaque white one 0, and a black one with alpha 128
            // about 0.5. The sum grows with the picture's size, so compare pictures of equal size.
            ink += qAlpha(pixel) / 255.0 * (255 - qGray(pixel)) / 255.0;
        }
    return ink;
}

TEST_F(RibbonWindowTest, ANavigationArrowThatCannotBeUsedLooksFainterThanOneThatCan)
{
    for (const char* name : {"ANTON", "BERTA", "CARL"})
        host.AddBooking(ValidTransfer(name));
    CreateRibbonForm();
    // On the last of three bookings there is a way back but none forward, which gives one usable
    // and one unusable arrow.
    form->Action("BuchungenLast")->trigger();
    ASSERT_TRUE(form->Action("BuchungenBack")->isEnabled());
    ASSERT_FALSE(form->Action("BuchungenNext")->isEnabled());
    // Fetches the icon in the size and mode the button draws it in, disabled when the button is.
    const auto shown = [this](const char* action) {
        auto* button = qobject_cast<QToolButton*>(ribbon->ButtonFor(QString::fromLatin1(action)));
        return button->icon().pixmap(button->iconSize(), button->isEnabled() ? QIcon::Normal : QIcon::Disabled);
    };
    const double usable = Ink(shown("BuchungenBack"));
    const double unusable = Ink(shown("BuchungenNext"));
    // With 40 for the usable arrow the other must stay below 20; being slightly paler is not
    // enough.
    EXPECT_GT(usable, 2 * unusable) << usable << " against " << unusable;
    const QImage pale = shown("BuchungenNext").toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < pale.height(); ++y)
        for (int x = 0; x < pale.width(); ++x) {
            // Equal red, green and blue mean pure grey. Fully transparent pixels are passed over
            // because their colour is not seen.
            const QRgb pixel = pale.pixel(x, y);
            if (qAlpha(pixel) > 0)
                ASSERT_TRUE(qRed(pixel) == qGreen(pixel) && qGreen(pixel) == qBlue(pixel))
                    << "a tint looks alive: " << x << "," << y;
        }
}

TEST_F(RibbonWindowTest, EveryRibbonItemReachesAnAction)
{
    CreateRibbonForm();
    const auto reaches = [this](const QString& itemName) {
        return itemName.endsWith("Item") && form->Action(itemName.chopped(4)) != nullptr;
    };
    // Looks at the menu's own entries and does not descend into submenus.
    const auto checkMenu = [&](const QMenu& menu) {
        for (QAction* item : menu.actions()) {
            if (!item->isSeparator() && !item->menu()) {
                EXPECT_TRUE(reaches(item->objectName())) << menu.objectName().toStdString() << ": "
                                                         << item->text().toStdString();
            }
        }
    };
    checkMenu(*ribbon->ApplicationMenu());
    int items = 0;
    for (QAbstractButton* button : ribbon->findChildren<QAbstractButton*>()) {
        // Other buttons inside the ribbon are not items and stay out of the count.
        if (!button->objectName().startsWith("Ribbon"))
            continue;
        ++items;
        auto* tool = qobject_cast<QToolButton*>(button);
        if (tool && tool->menu()) {
            checkMenu(*tool->menu());
            // Such a button just opens its menu, which was checked above. One with a separate menu
            // arrow goes on, as its main part has an action too.
            if (tool->popupMode() == QToolButton::InstantPopup)
                continue;
        }
        // A tool button is judged by its default action's name. For another kind of button, mid(7)
        // drops "Ribbon" and one more character, and "Item" is added to suit reaches.
        const QString name = tool ? tool->defaultAction()->objectName() : button->objectName().mid(7) + "Item";
        EXPECT_TRUE(reaches(name)) << button->objectName().toStdString();
    }
    // Guards the loop: if the object names changed, it would pass without having checked anything.
    EXPECT_GT(items, 30);
}

TEST_F(RibbonWindowTest, KeyTipsSelectTheTabAndRunTheItem)
{
    CreateRibbonForm();
    QSignalSpy created(form->Action("BuchungenNew"), &QAction::triggered);
    Child<QLineEdit>("edt_empname")->setFocus();
    // Alt+E leads to the third tab, "Extras", and Alt+B further down back to the first,
    // "Buchungen".
    QTest::keyClick(Child<QLineEdit>("edt_empname"), Qt::Key_E, Qt::AltModifier);
    EXPECT_EQ(ribbon->Tabs()->currentIndex(), 2);
    QTest::keyClick(Child<QLineEdit>("edt_empname"), Qt::Key_B, Qt::AltModifier);
    EXPECT_EQ(ribbon->Tabs()->currentIndex(), 0);
    // With the focus on the ribbon, the next letter needs no Alt, and Escape hands the focus back
    // to the edit.
    ASSERT_TRUE(ribbon->hasFocus());
    QTest::keyClick(ribbon, Qt::Key_N);
    EXPECT_EQ(created.count(), 1);
    QTest::keyClick(ribbon, Qt::Key_Escape);
    EXPECT_TRUE(Child<QLineEdit>("edt_empname")->hasFocus());
}

TEST_F(RibbonWindowTest, AltDOpensTheApplicationMenu)
{
    CreateRibbonForm();
    bool shown = false;
    // Queued before the key press, because an open menu may run an event loop of its own and hold
    // up the lines below. The callback notes the menu's state and closes it.
    QTimer::singleShot(0, [&] {
        shown = ribbon->ApplicationMenu()->isVisible();
        ribbon->ApplicationMenu()->close();
    });
    QTest::keyClick(Child<QLineEdit>("edt_empname"), Qt::Key_D, Qt::AltModifier);
    // Gives the timer a chance to fire if the key press returned at once.
    QTest::qWait(20);
    EXPECT_TRUE(shown);
    QStringList entries;
    for (const QAction* entry : ribbon->ApplicationMenu()->actions())
        if (!entry->isSeparator())
            entries << entry->text();
    EXPECT_TRUE(entries.contains("&Beenden"));
    EXPECT_TRUE(entries.contains("&Einstellungen...")) << "the dialog's name, as the help gives it";
}

TEST_F(ActionsWindowTest, CtrlFFindsAPurposeTextAndCtrlRReplacesTheSelection)
{
    host.AddBooking(ValidTransfer("BERTA"));
    CreateClassicForm();
    auto* name = Child<QLineEdit>("edt_empname");
    name->setFocus();
    // Puts the search at the first of the two bookings.
    host.bookings.SetRecNo(1);
    QTest::keyClick(name, Qt::Key_F, Qt::ControlModifier);
    auto* find = form->findChild<TFindDialog*>("FindDialog");
    ASSERT_NE(find, nullptr);
    EXPECT_TRUE(find->isVisible());
    EXPECT_FALSE(find->isModal());
    // Lower case on purpose: the match below is "RECHNUNG", so the search ignores case.
    find->SearchText()->setText("rechnung");
    find->findChild<QPushButton*>("FindNextButton")->click();
    auto* purpose = Child<QLineEdit>("edt_vwz1");
    EXPECT_EQ(purpose->selectedText(), "RECHNUNG");
    find->close();

    // The focus returns to the main window's edit so that Ctrl+R is sent from there.
    name->setFocus();
    QTest::keyClick(name, Qt::Key_R, Qt::ControlModifier);
    auto* replace = form->findChild<TReplaceDialog*>("ReplaceDialog");
    ASSERT_NE(replace, nullptr);
    replace->SearchText()->setText("rechnung");
    replace->ReplaceText()->setText("Gutschrift");
    // Replace works on the text selected by a search, so the match has to be found first.
    replace->findChild<QPushButton*>("FindNextButton")->click();
    // Replacing may move on to another booking, so the record is noted here and returned to before
    // its text is read. "Gutschrift" is stored in capitals.
    const int recNo = host.bookings.RecNo();
    replace->findChild<QPushButton*>("ReplaceButton")->click();
    host.bookings.SetRecNo(recNo);
    EXPECT_EQ(host.bookings.FieldByName("Vwz1").AsString(), "GUTSCHRIFT");
    EXPECT_EQ(host.bookings.State(), TDataSetState::dsBrowse) << "the replacement is stored";
}

// Returns a fixed answer without opening a window, so triggering the settings action does not
// block the test.
class FakeSettings final : public ISettingsDialog
{
public:
    explicit FakeSettings(TSettingsResult answer) : m_answer(answer) {}
    TSettingsResult Execute() override { return m_answer; }

private:
    TSettingsResult m_answer;
};

TEST_F(ActionsWindowTest, AChangedMenuKindRestartsTheProgramAndOtherChangesDoNot)
{
    CreateClassicForm();
    // The second flag stands for a changed menu kind: {true, false} leaves the window open with 0
    // restarts, {true, true} closes it with 1.
    services.SettingsDialog = std::make_unique<FakeSettings>(TSettingsResult{true, false});
    form->Action("Einstellungen")->trigger();
    EXPECT_EQ(host.Restarts, 0);
    EXPECT_TRUE(form->isVisible());
    // Swapping the service takes effect without a new form, so the window must look it up when the
    // action runs.
    services.SettingsDialog = std::make_unique<FakeSettings>(TSettingsResult{true, true});
    form->Action("Einstellungen")->trigger();
    EXPECT_EQ(host.Restarts, 1);
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(Application().Terminated());
}

} // namespace
