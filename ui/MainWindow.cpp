/*
 * Builds the main window and joins its parts: the actions, the entry form, the booking list, the
 * menus, and the objects that work on the host's data. A triggered action mostly passes through
 * Run, which shows a raised Exception and then refreshes the actions' enabling; changes in the
 * data set and the edits refresh it too. The constructor wires everything, DoCreate loads the
 * options and connects to the database, FormShow does the work of the first showing, and
 * AfterFirstPaint the slow reading. The host and the services are handed in from outside, so the
 * destructor takes back the callbacks and objects this window put into them.
 */
#include "ui/MainWindow.h"

#include "framework/Qev.Actions.h"
#include "framework/Qev.Deployment.h"
#include "framework/Qev.UI.About.h"
#include "framework/Qev.UI.Coolbar.h"
#include "framework/Qev.UI.SplashScreen.h"
#include "payments/HBCIBanking.h"
#include "payments/VelmoOptions.h"
#include "platform/db/DataSet.h"
#include "platform/rtl/Application.h"
#include "platform/rtl/Exception.h"
#include "ui/AccountMenu.h"
#include "ui/AutomationWidgets.h"
#include "ui/BookingListGrid.h"
#include "ui/CardInput.h"
#include "ui/EntryCommands.h"
#include "ui/EntryWidgets.h"
#include "ui/FindReplaceDialogs.h"
#include "ui/HelpCommands.h"
#include "ui/ImportActions.h"
#include "ui/MainEntryForm.h"
#include "ui/MainMenus.h"
#include "ui/PaymentActions.h"
#include "ui/PrintActions.h"
#include "ui/Ribbon.h"
#include "ui/AccountWizard.h"
#include "ui/SettingsDialog.h"
#include "ui/core/AboutNotices.h"
#include "ui/core/ActionTable.h"
#include "ui/core/DataSource.h"
#include "ui/core/EntryFieldHelpers.h"
#include "ui/core/ProgramStart.h"
#include "ui/core/SmartPaste.h"
#include "ui/core/Templates.h"
#include "ui/TemplatesDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Widths and heights in pixels before scaling. The wide minimum is the narrow one plus the
// sidebar: 710 + 200 = 910. At a scale of 1.5 the window's minimum with the list becomes 1365.
constexpr int SidebarWidth = 200;
constexpr int WideMinimum = 910;
constexpr int NarrowMinimum = 710;
constexpr int EntryMinimum = 670;
constexpr int DesignWidth = 960;
constexpr int DesignHeight = 580;

/// Smart paste and the paste actions read the desktop's clipboard.
TQtClipboard& DesktopClipboard()
{
    // Made at the first call, which has to come after the application object exists; smart paste
    // and the paste actions then share it.
    static TQtClipboard clipboard;
    return clipboard;
}

/// The question boxes the data side asks before the window shows.
class TWidgetMessageBoxes final : public IMessageBoxes
{
public:
    TModalResult Show(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons) override
    {
        const QMessageBox::Icon icon = type == TMsgDlgType::mtError         ? QMessageBox::Critical
                                     : type == TMsgDlgType::mtWarning       ? QMessageBox::Warning
                                     : type == TMsgDlgType::mtConfirmation ? QMessageBox::Question
                                                                            : QMessageBox::Information;
        // A request with mbYes gets a Yes and a No button, anything else a single OK. Escape
        // counts as No in the first case, since Qt takes the lone No button as the way out.
        const bool yesNo = buttons.Contains(TMsgDlgBtn::mbYes);
        QMessageBox box(icon, Application().Title(), text, yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
        // Return must not overwrite or create anything by itself.
        if (buttons.Contains(TMsgDlgBtn::mbNo))
            box.setDefaultButton(QMessageBox::No);
        const int answer = box.exec();
        // Whatever is neither Yes nor No comes back as mrOk, which is the answer of a box with the
        // OK button.
        return answer == QMessageBox::Yes ? mrYes : answer == QMessageBox::No ? mrNo : mrOk;
    }
};

/// A focused edit would take these for itself (on X11 Ctrl+U deletes the line); every key
/// an action carries goes to the actions, but the edit keeps its clipboard and undo keys.
bool IsHandedToActions(const QKeyEvent& key, const QHash<QString, QAction*>& actions)
{
    // The combination holds the modifiers too, so Ctrl+U and a plain U are different keys here.
    // The kept keys are tested first: Ctrl+C stays with the edit even when a copy action carries
    // it as its shortcut.
    const QKeySequence pressed(key.keyCombination());
    for (const char* kept : {"Ctrl+X", "Ctrl+C", "Ctrl+V", "Ctrl+Z"})
        if (pressed == QKeySequence(QString::fromLatin1(kept)))
            return false;
    return std::any_of(actions.cbegin(), actions.cend(), [&pressed](const QAction* action) {
        return !action->shortcut().isEmpty() && action->shortcut() == pressed;
    });
}

} // namespace

// The order of construction matters. The actions come first because payments, imports, the form,
// printing and the menus look them up; the sidebar and the splitter come before SetMenuStyle,
// which colours them; the form comes before the entry rules, which use it as their view. The
// database is not connected here but in DoCreate, when the host's callbacks are in place.
TMainForm::TMainForm(IMainDataHost& host, TMainWindowServices& services, QWidget* parent)
    : TQEVForm(parent)
    , m_host(host)
    , m_services(services)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(Application().Title().isEmpty() ? ProgramTitle : Application().Title());
    CreateActions();
    m_payments = std::make_unique<TPaymentActions>(*this, host, m_actions);
    m_imports = new TImportActions(*this, host, *m_payments, m_services, m_actions);
    m_form = new TMainEntryForm(*this, host.BuchungenSync(), m_actions, [this](const auto& work) { Run(work); }, Scale());
    m_form->OnEdited = [this] { UpdateActions(); };
    m_prints = new TPrintActions(*this, host, *m_payments, m_services, m_actions,
                                 [this] { return m_form->MultiMandate(); });
    new THelpCommands(*this, m_actions);
    m_splitter = new QSplitter(this);
    m_splitter->setObjectName(QStringLiteral("Splitter"));
    m_splitter->addWidget(CreateSidebar());
    m_splitter->addWidget(m_form->Panel());
    m_splitter->setStretchFactor(1, 1);
    // The entry form keeps its width; a widened list gives way when the window narrows.
    m_form->Panel()->setMinimumWidth(qRound(Scale() * EntryMinimum));
    m_splitter->setChildrenCollapsible(false);
    setCentralWidget(m_splitter);
    SetMenuStyle();
    CreateStatusBar();
    resize(qRound(Scale() * DesignWidth), DesignHeight);

    // The entry rules see the form as their view, and the search works through the same view and
    // through the entry rules, so it has to be made after them.
    m_entry = std::make_unique<TBookingEntry>(*m_form, host, host.BuchungenSync(), services);
    m_search = std::make_unique<TBookingSearch>(*m_form, host, *m_entry, host.BuchungenSync());
    m_search->OnGridActive = [this](bool active) { SetGridActive(active); };
    m_smartPaste = std::make_unique<TSmartPaste>(*m_entry, host, DesktopClipboard());
    m_entryCommands = std::make_unique<TEntryCommands>(*this, host, services, *m_entry, *m_form);
    m_fieldHelpers = &m_entryCommands->Helpers();
    m_templates = &m_entryCommands->Templates();
    m_form->OnBankSearch = [this] { m_entryCommands->ABLZExecute(); };
    Action(QStringLiteral("ACalc"))->setEnabled(!CalculatorProgram().isEmpty());
    TMainDataAutomationHost& automation = m_payments->Host();
    automation.OnPostTransaction = [this](bool silent) { return m_entry->PostTransaction(silent); };
    // A payment run switches the list off at its start and on at its end. The flag kept here stops
    // the summary from overwriting the run's outcome in the first status panel.
    automation.OnGridActive = [this](bool active) {
        m_paymentRunning = !active;
        SetGridActive(active);
    };
    automation.OnStatus = [this](const QString& text) {
        m_statusPanels[0]->setText(text);
        // A path may be longer than the panel.
        m_statusPanels[0]->setToolTip(text);
    };
    automation.OnHideSplash = [] { TSplashScreen::Hide(0); };
    automation.OnOpenSettings = [this] { EinstellungenExecute(); };
    // These two services open dialogs above this window, so they are made here with it as their
    // parent; the destructor puts plain ones back in their place.
    m_services.AccountWizard = std::make_unique<TAccountWizardService>(host, m_services, this);
    m_services.SettingsDialog = std::make_unique<TSettingsDialogService>(host, m_services, this);
    ConnectActions();
    ConnectHost();
    // The services own the card input after the move. The raw pointer is taken beforehand because
    // the window also needs members that the ICardInput interface may not offer, and it must not
    // be used once the destructor has replaced the object.
    auto cardInput = std::make_unique<TCardInput>(*this, *statusBar(), *m_entry, *m_form, host, *m_fieldHelpers);
    m_cardInput = cardInput.get();
    m_services.CardInput = std::move(cardInput);
    m_services.CardInput->StartListening();
    OnShow = [this](QObject*) { FormShow(); };
    OnCloseQuery = [this](QObject*, bool& canClose) { canClose = FormCloseQuery(); };
    OnClose = [this](QObject*) { m_host.DisconnectDatabase(); };
}

TMainForm::~TMainForm()
{
    // Closing the window in QWidget's destructor moves the focus out of an edit after this
    // class's members are gone: nothing may reach them any more.
    m_form->ReleaseBinder();
    TVorlagenForm::FreeInstance();
    // The services live on after the window. Plain base objects take the place of those that refer
    // to the form, the entry rules or this window, so a late call finds an object and not a
    // dangling pointer.
    m_services.CardInput = std::make_unique<ICardInput>();
    m_services.EntryFieldHelpers = std::make_unique<IEntryFieldHelpers>();
    m_services.Templates = std::make_unique<ITemplates>();
    // Qt would cut these connections by itself, but only in QObject's destructor. Until then a
    // signal would still call UpdateActions, which uses members that are already destroyed by that
    // time.
    disconnect(&m_host.Bookings(), nullptr, this, nullptr);
    disconnect(&m_host.BuchungenSync(), nullptr, this, nullptr);
    // These are plain std::function members holding this window's pointer. Qt knows nothing of
    // them, so each has to be emptied by hand; a callback newly set in ConnectHost needs its line
    // here.
    m_host.OnStatusText = nullptr;
    m_host.OnSummary = nullptr;
    m_host.OnAccountName = nullptr;
    m_host.OnConnected = nullptr;
    m_host.OnDisconnecting = nullptr;
    m_host.OnLastschriftAction = nullptr;
    // The message boxes object belongs to this window, so the host has to forget its pointer
    // before the window's members go.
    m_host.SetMessageBoxes(nullptr);
    m_host.SetFileDialogs(nullptr);
    m_services.SettingsDialog = std::make_unique<ISettingsDialog>();
    m_services.AccountWizard = std::make_unique<IAccountWizard>();
    SetGridActive(false);
}

QAction* TMainForm::NewAction(const char* name)
{
    // The about action shows the about box itself and is always enabled; the update check
    // does its own work and is enabled when an update server is configured.
    if (qstrcmp(name, "AAboutAction") == 0)
        return new TAboutAction(this);
    if (qstrcmp(name, "CheckForUpdateAction1") == 0)
        return new TCheckForUpdateAction(this);
    return new QAction(this);
}

void TMainForm::CreateActions()
{
    // The table's row name becomes the action's object name and its key in the hash. The menu
    // layouts, the ribbon and Action() find it by that name.
    for (const TActionRow& row : ActionTable()) {
        QAction* action = NewAction(row.Name);
        action->setIcon(ActionPicture(row.Picture));
        action->setText(QString::fromUtf8(row.Caption));
        action->setObjectName(QString::fromLatin1(row.Name));
        if (*row.Shortcut)
            action->setShortcut(QKeySequence(QString::fromLatin1(row.Shortcut)));
        // The tool tip falls back to the caption when a row has no hint, and loses the mnemonic
        // mark: "&Neu" becomes "Neu". The status tip stays empty in that case.
        action->setToolTip(QString::fromUtf8(*row.Hint ? row.Hint : row.Caption).remove(QLatin1Char('&')));
        action->setStatusTip(QString::fromUtf8(row.Hint));
        // Adding the action to the window makes its shortcut work even where no menu or tool bar
        // shows the action.
        addAction(action);
        m_actions.insert(action->objectName(), action);
    }
    Action(QStringLiteral("OffeneBuchungen"))->setCheckable(true);
    // The cast holds because NewAction makes a TAboutAction for exactly this name; the two places
    // have to change together.
    TQevAboutBox* about = static_cast<TAboutAction*>(Action(QStringLiteral("AAboutAction")))->AboutBox();
    about->SetEMail(TDeployment::Value(QStringLiteral("SupportEmail")));
    about->SetAdditionalNotices(AboutNotices());
}

// Builds one of two menu kinds for the life of the window. With the ribbon this returns before the
// tool bar and the menu bar are set, and ShowHint and KontoPopupExecute choose their way by which
// of the pointers is there. The account menu is made first because both kinds need it.
void TMainForm::SetMenuStyle()
{
    m_accountMenu = new TAccountMenu(m_host, m_actions, [this](const auto& work) { Run(work); }, this);
    if (GlobalOptions().UseRibbonMenu) {
        CreateRibbon();
        return;
    }
    const TClassicMenus menus = CreateClassicMenus(*this, m_actions);
    setMenuWidget(menus.CoolBar);
    m_toolBar = menus.ToolBar;
    m_mainMenu = menus.MainMenu;
    // A widget does not paint its background role unless auto-fill is on, so both are set to give
    // the sidebar and the splitter the button colour.
    for (QWidget* widget : {static_cast<QWidget*>(m_sidebar), static_cast<QWidget*>(m_splitter)}) {
        widget->setBackgroundRole(QPalette::Button);
        widget->setAutoFillBackground(true);
    }
    m_sidebarTitle->setForegroundRole(QPalette::ButtonText);
}

void TMainForm::CreateRibbon()
{
    // Changes the captions of the shared actions before the ribbon is built from them, so what
    // else shows these actions gets the ribbon's wording too.
    for (QAction* action : std::as_const(m_actions))
        action->setText(RibbonCaption(action->text()));
    m_ribbon = new TRibbon(m_actions, this);
    setMenuWidget(m_ribbon);
    // When the ribbon lets go of the keyboard focus, typing goes on in the name field.
    m_ribbon->OnFocusReleased = [this] { m_form->Focus(TEntryField::Name); };
    m_ribbon->OnApplicationMenuShow = [this](QMenu& menu, QAction* before) { FillRecentImports(menu, before); };
    // Alt with a tab's key tip selects that tab from anywhere in the window. The key is copied
    // into the handler, which outlives the loop's reference.
    for (const TRibbonTab& tab : RibbonTabs()) {
        auto* select = new QShortcut(QKeySequence(QStringLiteral("Alt+") + tab.KeyTip), this);
        connect(select, &QShortcut::activated, m_ribbon, [this, key = tab.KeyTip] { m_ribbon->SelectTabByKeyTip(key); });
    }
    auto* applicationMenu = new QShortcut(QKeySequence(QStringLiteral("Alt+") + RibbonApplicationMenu().KeyTip), this);
    connect(applicationMenu, &QShortcut::activated, m_ribbon, &TRibbon::ShowApplicationMenu);
    for (QWidget* label : {static_cast<QWidget*>(m_sidebarTitle), static_cast<QWidget*>(m_summary)})
        label->setForegroundRole(QPalette::WindowText);
}

// The scaled design width is the lower bound, the menus' wish is capped by the screen. At scale 1,
// menus wanting 1200 with 1100 available give 1100; menus wanting 800 leave it at 960.
int TMainForm::FirstStartWidth() const
{
    // Wide enough for every item of the ribbon's tabs or the tool bar, as far as the screen allows.
    const int menus = menuWidget() ? menuWidget()->sizeHint().width() : 0;
    return std::max(qRound(Scale() * DesignWidth), std::min(menus, WorkAreaRightOf(*this)));
}

void TMainForm::FillRecentImports(QMenu& menu, QAction* before)
{
    // Runs at each opening of the application menu. Deleting an action also takes it out of its
    // menu, so the entries of the last opening vanish here; the list is cleared at once because
    // its pointers are dead.
    qDeleteAll(m_recentImportItems);
    m_recentImportItems.clear();
    const std::vector<TRecentImport>& recent = m_imports->RecentImports();
    if (recent.empty())
        return;
    m_recentImportItems << menu.insertSection(before, RecentImportsCaption);
    for (const TRecentImport& entry : recent) {
        // A single ampersand would be read as a mnemonic mark and disappear: "A & B" has to be
        // passed as "A && B".
        auto* item = new QAction(QString(entry.Caption).replace(u'&', QStringLiteral("&&")), &menu);
        item->setStatusTip(entry.Hint);
        item->setToolTip(entry.Hint);
        // The hint is also the source that is imported. It is copied, since the vector of recent
        // imports may change before the entry is clicked.
        connect(item, &QAction::triggered, this, [this, source = entry.Hint] { Run([this, source] { m_imports->Import(source); }); });
        menu.insertAction(before, item);
        m_recentImportItems << item;
    }
    // The heading, the entries and this closing separator go into the list together, so the next
    // opening removes the block as a whole.
    m_recentImportItems << menu.insertSeparator(before);
}

bool TMainForm::event(QEvent* event)
{
    if (event->type() == QEvent::StatusTip) {
        ShowHint(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    }
    // The first paint event starts the slow work once. The zero timer puts it off until control is
    // back in the event loop, after this paint has been handled.
    if (event->type() == QEvent::Paint && !m_painted) {
        m_painted = true;
        QTimer::singleShot(0, this, [this] { AfterFirstPaint(); });
    }
    return TQEVForm::event(event);
}

// The summary callback is set here and not in ConnectHost, so a summary reported earlier, such as
// during connecting, does not reach the labels. ShowSummaryNow then fetches the first one, which
// is why it has to follow the assignment.
void TMainForm::AfterFirstPaint()
{
    if (Application().Terminated())
        return;
    // Each reads every open booking of the account: the window paints first.
    m_host.OnSummary = [this](const QString& text) {
        m_summary->setText(text);
        // The requery at a run's end would hide the run's outcome.
        if (!m_paymentRunning) {
            m_statusPanels[0]->setText(text);
            m_statusPanels[0]->setToolTip({});
        }
    };
    m_host.ShowSummaryNow();
    m_services.EntryFieldHelpers->WarnOfHiddenPurposeLines();
}

void TMainForm::ShowHint(const QString& hint)
{
    // With the ribbon there is no menu bar, and hints are dropped here; event() still reports the
    // tip as handled.
    if (!m_mainMenu || !statusBar())
        return;
    // Between the items of an open menu the tip is empty: the last hint stays.
    if (hint.isEmpty() && qobject_cast<QMenu*>(QApplication::activePopupWidget()))
        return;
    // An empty hint outside an open menu clears the temporary message, and the first status panel
    // shows again.
    statusBar()->showMessage(hint);
}

QWidget* TMainForm::CreateSidebar()
{
    m_sidebar = new QWidget(this);
    m_sidebar->setObjectName(QStringLiteral("pnl_offene"));
    auto* layout = new QVBoxLayout(m_sidebar);
    layout->setContentsMargins(4, 4, 0, 4);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Aktuelle Buchungen"), m_sidebar);
    m_sidebarTitle = title;
    title->setStyleSheet(QStringLiteral("font-weight: bold"));
    auto* close = new QToolButton(m_sidebar);
    close->setObjectName(QStringLiteral("btn_closeSidebar"));
    close->setText(QStringLiteral("×"));
    close->setAutoRaise(true);
    close->setToolTip(QStringLiteral("Blendet die Liste aller offenen Buchungen aus"));
    connect(close, &QToolButton::clicked, this, [this] { HideBookingList(); });
    header->addWidget(title, 1);
    header->addWidget(close);
    layout->addLayout(header);
    m_grid = new QTableView(m_sidebar);
    m_grid->setObjectName(QStringLiteral("dbg_offenenav"));
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->verticalHeader()->hide();
    m_grid->verticalHeader()->setDefaultSectionSize(20);
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    // The list starts disabled. FormShow enables it if the grid view is active by then, which
    // depends on the connection made in DoCreate.
    m_grid->setEnabled(false);
    m_gridView = new TBookingListGrid(*m_grid, m_host.Bookings());
    layout->addWidget(m_grid, 1);
    m_summary = new QLabel(m_sidebar);
    m_summary->setObjectName(QStringLiteral("buchungenSummaryPan"));
    layout->addWidget(m_summary);

    QMenu* popup = CreateGridPopupMenu(*m_grid, m_actions);
    // For a scrolling view the position comes in the viewport's coordinates, so it is the viewport
    // that maps it. Mapping through the table itself would shift the menu by the header's height.
    connect(m_grid, &QWidget::customContextMenuRequested, this,
            [this, popup](const QPoint& at) { popup->popup(m_grid->viewport()->mapToGlobal(at)); });
    return m_sidebar;
}

void TMainForm::CreateStatusBar()
{
    const int widths[] = {550, 125, 140};
    constexpr int RecordPanel = 2;
    for (int panel = 0; panel < 3; ++panel) {
        auto* label = new QLabel(this);
        label->setObjectName(QStringLiteral("StatusPanel%1").arg(panel));
        // "Buchung Nr. 1 von 100000" is wider than the record panel's place: it grows, the count is never cut;
        // the outcome panel takes what the window has left, for the path of a file written.
        if (panel == RecordPanel || panel == 0)
            label->setMinimumWidth(widths[panel]);
        else
            label->setFixedWidth(widths[panel]);
        m_statusPanels[panel] = label;
    }
    statusBar()->setObjectName(QStringLiteral("StatusBar"));
    // The first panel is an ordinary widget, which a temporary hint covers while it is shown. The
    // other two are permanent ones at the right edge and stay readable beside a hint.
    statusBar()->addWidget(m_statusPanels[0], 1);
    statusBar()->addPermanentWidget(m_statusPanels[1]);
    statusBar()->addPermanentWidget(m_statusPanels[2]);
}

// The common frame for work started by the user. An Exception raised by the work ends in a message
// box instead of leaving through Qt's event loop, which does not support that; other exception
// types are not caught here. The enabling is refreshed after a failure too, as part of the work
// may have been done.
void TMainForm::Run(const std::function<void()>& work)
{
    try {
        work();
    } catch (const Exception& error) {
        TDialog::ShowMessage(error.Message(), TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
    }
    UpdateActions();
    // A restart (failed reopen) has ended the program; the loop follows.
    if (Application().Terminated())
        QCoreApplication::quit();
}

void TMainForm::ConnectActions()
{
    auto on = [this](const char* name, std::function<void()> work) {
        // The work is copied into the connection, so the local helper and its arguments may go out
        // of scope. An action wired this way gets Run's error box and refresh without further
        // code.
        connect(Action(QString::fromLatin1(name)), &QAction::triggered, this, [this, work] { Run(work); });
    };
    on("BuchungenNew", [this] { m_entry->BuchungenNew(); });
    on("ABuchungAbschluss", [this] { m_entry->ABuchungAbschluss(); });
    on("BuchungLoeschen", [this] { m_entry->BuchungLoeschen(); });
    on("BuchungenLoeschAlle", [this] { m_entry->BuchungenLoeschAlle(); });
    on("DuplicateBuchungAction", [this] { m_entry->DuplicateBuchung(); });
    on("BuchungenFirst", [this] { m_entry->BuchungenFirst(); });
    on("BuchungenBack", [this] { m_entry->BuchungenBack(); });
    on("BuchungenNext", [this] { m_entry->BuchungenNext(); });
    on("BuchungenLast", [this] { m_entry->BuchungenLast(); });
    on("ActionMarkAsDone", [this] { m_entry->MarkAsDone(); });
    on("LastschriftAction", [this] { m_entry->LastschriftAction(); });
    on("BackupAccessDB", [this] { m_host.BackupAccessDB(); });
    on("RestoreAccessDB", [this] { m_host.RestoreAccessDB(); });
    on("KontoPopup", [this] { KontoPopupExecute(); });
    on("Einstellungen", [this] { EinstellungenExecute(); });
    on("ActionAccountWizard", [this] { m_services.AccountWizard->Execute(); });
    on("InitialAccountWizard", [this] { m_services.AccountWizard->ExecuteInitial(); });
    on("beenden", [this] { close(); });
    on("InstSuchen", [this] { m_fieldHelpers->LookUpBankName(); });
    on("ABLZ", [this] { m_entryCommands->ABLZExecute(); });
    on("ASkonto", [this] { m_entryCommands->ASkontoExecute(); });
    on("History", [this] { HistoryExecute(); });
    on("ActionMandateManager", [this] { m_services.History->ShowMandates(); });
    on("ACalc", [] {
        if (!StartCalculator())
            TDialog::ShowMessage(QStringLiteral("Der Taschenrechner konnte nicht gestartet werden."), TMsgDlgType::mtError,
                                 {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
    });
    on("Vorlagen", [this] { m_entryCommands->VorlagenExecute(); });
    on("ABuchungSuchen", [this] { ABuchungSuchenExecute(); });
    on("ActionReplace", [this] { ActionReplaceExecute(); });
    connect(m_grid, &QAbstractItemView::doubleClicked, this, [this] { Run([this] { m_entry->ValidateBuchung(); }); });
    on("ActionAddTemplate", [this] { m_templates->SaveAsBlankTemplate(); });
    on("ActionSmartPaste", [this] { m_smartPaste->ParseClipboard(); });
    on("AecKarte", [this] { m_cardInput->AecKarteExecute(); });
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] { UpdatePasteActions(); });
    // The clipboard signals changes, not what it already holds at the start, so the first state is
    // read here.
    UpdatePasteActions();
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Not behind a dialog: the settings, say, may still take back what they changed.
        if (state == Qt::ApplicationActive && !QApplication::activeModalWidget())
            Run([this] { m_smartPaste->Activated(); });
    });
    // Connected to triggered, which the user's click raises but setChecked does not. SetSidebar
    // sets the check mark itself and would be called again through toggled.
    connect(Action(QStringLiteral("OffeneBuchungen")), &QAction::triggered, this,
            [this](bool checked) { SetSidebar(checked); });
    const std::pair<const char*, const char*> editActions[] = {
        {"EditCut1", "cut"}, {"EditCopy1", "copy"}, {"EditPaste1", "paste"}, {"EditUndo1", "undo"}};
    for (const auto& [name, slot] : editActions) {
        connect(Action(QString::fromLatin1(name)), &QAction::triggered, this, [slot = slot] {
            // The slot is looked up by name in whatever widget has the focus. One without such a
            // slot, or no focus at all, leaves the command without effect.
            if (QWidget* focused = QApplication::focusWidget())
                QMetaObject::invokeMethod(focused, slot);
        });
    }
    // The activated signal comes from a choice by the user and not from an index set by the
    // program, so showing another booking's type does not count as choosing it.
    connect(m_form->TypeList(), &QComboBox::activated, this,
            [this](int index) { Run([this, index] { m_entry->TransactionTypeChosen(index); }); });
    // The option is shared with the templates dialog, which has to be told when it is open;
    // otherwise it would take up the new value no earlier than its next reading.
    connect(m_form->KeepValues(), &QCheckBox::toggled, this, [](bool on) {
        GlobalOptions().VwzTerminRestore = on;
        if (TVorlagenForm* templates = TVorlagenForm::Instance())
            templates->SetOnlyAccountData(on);
    });
    connect(m_form->SaveAsTemplate(), &QCheckBox::toggled, this, [](bool on) { GlobalOptions().VorlageRestore = on; });
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] { AdjustGridColumns(); });
}

void TMainForm::ConnectHost()
{
    m_host.OnStatusText = [this](const QString& text) { m_statusPanels[2]->setText(text); };
    m_host.OnAccountName = [this] { ShowAccountName(); };
    m_host.OnLastschriftAction = [this] { m_entry->LastschriftAction(); };
    // The scroll handler is attached and the grid switched on before the form shows the current
    // booking. OnDisconnecting undoes the first two in the same order, while the connection is
    // being given up.
    m_host.OnConnected = [this] {
        m_entry->AttachScrollHandler();
        SetGridActive(true);
        m_form->Reload();
        UpdateActions();
    };
    m_host.OnDisconnecting = [this] {
        m_entry->DetachScrollHandler();
        SetGridActive(false);
    };
    m_messageBoxes = std::make_unique<TWidgetMessageBoxes>();
    m_host.SetMessageBoxes(m_messageBoxes.get());
    DataSet& bookings = m_host.Bookings();
    // These signals cover moving to another booking, a change between browsing and editing, and a
    // refilled data set. The move, delete and print actions depend on all three.
    for (auto signal : {&DataSet::scrolled, &DataSet::stateChanged, &DataSet::dataSetChanged})
        connect(&bookings, signal, this, [this] { UpdateActions(); });
    connect(&m_host.BuchungenSync(), &TDataSource::DataChange, this, [this] { UpdateActions(); });
}

// Sets the options before connecting, and connects before laying out the purpose lines. Loading a
// check box raises toggled, whose handler writes the same value back into the option, so the order
// does not change what is stored. The sidebar is set up first because it fixes the minimum width.
void TMainForm::DoCreate()
{
    TQEVForm::DoCreate();
    TGlobalOptions& options = GlobalOptions();
    if (options.ShowSidebar)
        ShowBookingList();
    else
        HideBookingList();
    m_form->KeepValues()->setChecked(options.VwzTerminRestore);
    m_form->SaveAsTemplate()->setChecked(options.VorlageRestore);
    m_form->SaveAsTemplate()->setEnabled(m_services.Templates->Available());
    m_host.ConnectToDatabase();
    m_services.EntryFieldHelpers->LayOutPurposeLines();
    UpdateActions();
    // Now that the account button shows the account's name.
    resize(FirstStartWidth(), height());
}

// The booking being entered is posted first, so the history works on stored data. The requery
// before the dialog picks that up, the one after it picks up what was changed inside.
void TMainForm::HistoryExecute()
{
    m_entry->PostTransaction(true);
    m_host.DoBuchungsRequery();
    m_services.History->Show();
    m_host.DoBuchungsRequery();
}

// Has three outcomes: a change of menu kind restarts the program, a cancelled dialog without a
// database connection ends it, and anything else applies the settings. Posting needs a connection,
// and the dialog may also be opened when connecting has failed, hence the test.
void TMainForm::EinstellungenExecute()
{
    if (m_host.Connected())
        m_entry->PostTransaction(true);
    const TSettingsResult result = m_services.SettingsDialog->Execute();
    if (result.Accepted && result.RibbonChanged) {
        // The window is built for one menu kind: the program starts again with the other.
        close();
        Application().Terminate();
        // Lets events already waiting be handled before the new start, while this window still
        // exists.
        QCoreApplication::processEvents();
        m_host.RestartProgram();
        return;
    }
    // Cancelling leaves no usable database path, so the program cannot go on. An accepted dialog
    // gets past this test even if there is no connection yet.
    if (!result.Accepted && !m_host.Connected()) {
        TDialog::ShowMessage(QStringLiteral("Ein schwerer Datenbankfehler ist aufgetreten. Der Pfad zur Datenbank ist nicht "
                                            "korrekt.\r\nDie Anwendung wird beendet"),
                             TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
        Application().Terminate();
        close();
        return;
    }
    // Runs for a cancelled dialog too, as long as the database is connected, because the dialog
    // may have changed things before it was cancelled.
    m_services.EntryFieldHelpers->AdjustVerwendungszwecke();
    if (m_host.Connected()) {
        m_host.Accounts().Requery();
        m_host.SwitchAccount(GlobalOptions().KontoAktuell);
        // The dialog has already made its account current, or renamed it: the list is read
        // again for that name.
        m_host.BuchungenReopen();
    }
}

void TMainForm::FormShow()
{
    if (Application().Terminated())
        return;
    THBCIBanking::EnsureDDBACFunctional();
    m_services.EntryFieldHelpers->LookUpBankName();
    m_form->Focus(TEntryField::Name);
    m_grid->setEnabled(m_gridView->Active());
    m_services.RecentImports->Rebuild();
    if (isVisible())
        AdjustGridColumns();
    DataSet& accounts = m_host.Accounts();
    // An account row with 99999999 in BLZ starts the first-account wizard. The row count is tested
    // before the field is read, since an empty table has no row to read from.
    if (accounts.Active() && accounts.RowCount() > 0
        && accounts.FieldByName(QStringLiteral("BLZ")).AsString() == QLatin1String("99999999")
        && m_services.AccountWizard->Available())
        // Once the window is drawn, so that the wizard stands in front of it.
        QTimer::singleShot(0, this, [this] {
            // The program may have been ended between setting the timer and its firing, so the
            // test from the top is made again.
            if (!Application().Terminated())
                Action(QStringLiteral("InitialAccountWizard"))->trigger();
        });
}

// Decides whether the window may close and stores the booking on the way. An empty form closes at
// once, a valid booking is posted, and a faulty one is posted after the user confirms; answering
// No keeps the window open and posts nothing.
bool TMainForm::FormCloseQuery()
{
    // Brings the text of the focused edit into the record first. Without it the checks below would
    // judge the booking without the last thing typed.
    m_form->UpdateRecord();
    if (m_entry->IsFormEmpty())
        return true;
    if (m_entry->ValidateBeforePost(true)) {
        m_entry->PostTransaction(true);
        return true;
    }
    // At a session end or a termination signal nobody can answer: the booking is stored as it is.
    if (!SessionEnding()
        && TDialog::Show(QStringLiteral("Die aktuelle Buchung enthält Fehler. Möchten Sie Velmo wirklich beenden?"),
                      TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, TMsgDlgBtn::mbYes)
        == mrNo)
        return false;
    m_entry->PostTransaction(true);
    return true;
}

// Sets the enabling from the present state and keeps nothing between calls, so calling it too
// often costs time but does no harm. The connection is tested first in the conditions, which keeps
// the entry rules and the services from being asked without one.
void TMainForm::UpdateActions()
{
    const bool connected = m_host.Connected();
    auto enable = [this](const char* name, bool on) { Action(QString::fromLatin1(name))->setEnabled(on); };
    enable("BuchungenNew", connected);
    enable("ABuchungAbschluss", connected);
    enable("LastschriftAction", connected);
    enable("BuchungLoeschen", connected && m_entry->CanDelete());
    enable("BuchungenLoeschAlle", connected && m_entry->CanDeleteAll());
    enable("DuplicateBuchungAction", connected && m_entry->CanDuplicate());
    enable("BuchungenFirst", connected && m_entry->CanMoveBack());
    enable("BuchungenBack", connected && m_entry->CanMoveBack());
    enable("BuchungenNext", connected && m_entry->CanMoveForward());
    enable("BuchungenLast", connected && m_entry->CanMoveForward());
    enable("ActionMarkAsDone", connected && m_entry->CanMarkAsDone());
    enable("KontoPopup", connected);
    enable("Vorlagen", connected);
    enable("ActionAddTemplate", connected && !m_entry->IsFormEmpty());
    enable("ASkonto", connected);
    enable("AecKarte", connected);
    enable("InstSuchen", connected);
    enable("ABLZ", connected && m_services.BankCodeSearch->Available());
    enable("History", connected && m_services.History->Available());
    enable("ActionMandateManager", connected && m_services.History->Available());
    // The search button in the form is no presenter of the action, so its enabling is copied by
    // hand, after the action's own has been set.
    m_form->BankSearchButton()->setEnabled(Action(QStringLiteral("ABLZ"))->isEnabled());
    // A booking being entered is the current row too: the commands store it first and then
    // say what they did with it, instead of ignoring their keys.
    DataSet& bookings = m_host.Bookings();
    // An empty table in dsInsert counts as having a booking, an empty table being browsed does
    // not. With one or more rows the state makes no difference.
    const bool hasCurrentBooking = connected && bookings.Active()
                                   && (!bookings.IsEmpty() || bookings.State() == TDataSetState::dsInsert);
    enable("ABuchungSuchen", hasCurrentBooking);
    enable("ActionReplace", hasCurrentBooking);
    m_payments->UpdateActions(hasCurrentBooking);
    m_prints->UpdateActions(hasCurrentBooking);
}

void TMainForm::UpdatePasteActions()
{
    // Read once per clipboard change: on X11 each read asks the program that owns it.
    const bool text = !DesktopClipboard().Text().isEmpty();
    Action(QStringLiteral("EditPaste1"))->setEnabled(text);
    Action(QStringLiteral("ActionSmartPaste"))->setEnabled(text);
}

void TMainForm::HandleCommandLine()
{
    QStringList parameters;
    // Starts at 1, because parameter 0 is the program itself.
    for (int i = 1; i <= ParamCount(); ++i)
        parameters << ParamStr(i);
    bool terminate = false;
    m_commandLineStatus = m_payments->RunCommandLine(parameters, terminate);
    // A call to quit before the event loop runs has no effect. The zero timer delivers it as soon
    // as the loop has started.
    if (terminate)
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

// Shows or hides the list and keeps the toggle action, the minimum width and the stored option in
// step. The entry panel is hidden meanwhile and shown again at the end, so it is not laid out at
// the steps in between.
void TMainForm::SetSidebar(bool visible)
{
    m_form->Panel()->setVisible(false);
    QAction* toggle = Action(QStringLiteral("OffeneBuchungen"));
    toggle->setStatusTip(visible ? QStringLiteral("Blendet die Liste aller offenen Buchungen aus")
                                 : QStringLiteral("Zeigt eine Liste aller offenen Buchungen an"));
    toggle->setToolTip(toggle->statusTip());
    toggle->setChecked(visible);
    setMinimumWidth(qRound(Scale() * (visible ? WideMinimum : NarrowMinimum)));
    m_sidebar->setVisible(visible);
    // The list gets 200 and the form the rest, but at least 670: a width of 1000 gives 200 and
    // 800, a width of 850 gives 200 and 670. The splitter fits sums that are off to the room it
    // has.
    if (visible)
        m_splitter->setSizes({SidebarWidth, std::max(width() - SidebarWidth, EntryMinimum)});
    // DoCreate reads this option, so the list comes up at the next start as it was left, provided
    // the options are saved.
    GlobalOptions().ShowSidebar = visible;
    m_form->Panel()->setVisible(true);
}

void TMainForm::ShowBookingList()
{
    SetSidebar(true);
}

void TMainForm::HideBookingList()
{
    SetSidebar(false);
}

void TMainForm::SetGridActive(bool active)
{
    m_gridView->SetActive(active);
}

void TMainForm::ShowGridColumns()
{
    m_gridView->ShowColumns();
}

void TMainForm::AdjustGridColumns()
{
    m_gridView->AdjustColumns();
}

void TMainForm::resizeEvent(QResizeEvent* event)
{
    TQEVForm::resizeEvent(event);
    AdjustGridColumns();
}

// The caption falls back to "Konto" without an account name, and ampersands are doubled so that
// they show. Setting the text raises the action's changed signal, through which menu items with a
// caption of their own take up the name as well.
void TMainForm::ShowAccountName()
{
    const QString name = m_host.AccountName();
    Action(QStringLiteral("KontoPopup"))->setText(name.isEmpty() ? QStringLiteral("Konto") : QString(name).replace(QLatin1Char('&'), QStringLiteral("&&")));
    DataSet& accounts = m_host.Accounts();
    // With no open account table or no row the hint becomes empty, which also clears the one of
    // the account shown before.
    const QString initiator = accounts.Active() && accounts.RowCount() > 0
        ? accounts.FieldByName(QStringLiteral("Auftraggeber")).AsString()
        : QString();
    m_form->SetInitiatorHint(initiator);
}

void TMainForm::KontoPopupExecute()
{
    PopupMenuKontenPopup();
    QWidget* button = m_ribbon ? m_ribbon->ButtonFor(QStringLiteral("KontoPopup"))
                               : m_toolBar->widgetForAction(Action(QStringLiteral("KontoPopup")));
    // The menu opens at the button's lower left corner. If the action has no button on show, it
    // opens at the mouse pointer.
    const QPoint at = button ? button->mapToGlobal(QPoint(0, button->height())) : QCursor::pos();
    m_accountMenu->popup(at);
}

QMenu* TMainForm::AccountMenu() const
{
    return m_accountMenu;
}

void TMainForm::PopupMenuKontenPopup()
{
    // The entry is stored before the menu offers other accounts, so that a switch does not meet a
    // half-entered booking. Filling comes afterwards and sees the stored state.
    m_entry->PostTransaction(true);
    m_accountMenu->Fill();
}

// Handles the events in a fixed order: the base class's key preview, the shortcut decision, the
// form's own key rules, and at last the base class for everything but key presses. A true result
// ends the event there, and the watched widget does not get it.
bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    // The key preview sees every key before the entry rules may use it up.
    const bool keyPress = event->type() == QEvent::KeyPress;
    if (keyPress && TQEVForm::eventFilter(watched, event))
        return true;
    auto* edit = qobject_cast<QLineEdit*>(watched);
    // Qt sends ShortcutOverride ahead of the key press to ask whether the widget wants the key for
    // itself. Returning true keeps the edit from accepting it.
    if (event->type() == QEvent::ShortcutOverride && edit && IsHandedToActions(*static_cast<QKeyEvent*>(event), m_actions)) {
        // Left unaccepted, the key reaches the actions' shortcuts instead of the edit.
        event->ignore();
        return true;
    }
    // The bank code sits in a cell of its own beside its search button.
    if (edit && m_form && m_form->Panel()->isAncestorOf(edit)) {
        // The form pointer is tested because edits can send events while the window is still being
        // built. A key the entry rules use up does not reach the edit.
        if (event->type() == QEvent::KeyPress && m_form->KeyPress(edit, *static_cast<QKeyEvent*>(event)))
            return true;
        if (event->type() == QEvent::KeyRelease)
            m_form->KeyRelease(edit, *static_cast<QKeyEvent*>(event));
        // Entering the bank code goes through Run, so a failing lookup shows a message instead of
        // raising out of the event filter.
        if (event->type() == QEvent::FocusIn && edit == m_form->Edit(TEntryField::BankCode))
            Run([this] { m_fieldHelpers->BankCodeEntered(); });
    }
    // Key presses have been through the base class at the top and must not be previewed twice.
    return !keyPress && TQEVForm::eventFilter(watched, event);
}

void TMainForm::KeyDown(QKeyEvent* event)
{
    TQEVForm::KeyDown(event);
    // Not through Run: the actions' enabling must not change before the key's shortcut.
    try {
        // The card input sees the key after the base class. Its errors are caught here, since an
        // exception must not escape from an event handler into Qt.
        m_cardInput->KeyPreview(*event);
    } catch (const Exception& error) {
        TDialog::ShowMessage(error.Message(), TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
    }
}

void TMainForm::ABuchungSuchenExecute()
{
    // Each opening starts the search afresh, also when the dialog is still there from before. The
    // dialog is made once and kept, so its contents survive, and its request is read at the click
    // and not at the opening.
    m_search->ResetFindPosition();
    if (!m_findDialog) {
        m_findDialog = new TFindDialog(this);
        m_findDialog->OnFind = [this] { Run([this] { m_search->FindNext(m_findDialog->Request()); }); };
    }
    m_findDialog->Open();
}

void TMainForm::ActionReplaceExecute()
{
    // Positions count from 1, so 0 means that no edit holds a selection. The selection is let go
    // before the find position is reset.
    if (const int selected = m_search->GetSelectedEdit())
        m_form->Deselect(selected);
    m_search->ResetFindPosition();
    if (!m_replaceDialog) {
        m_replaceDialog = new TReplaceDialog(this);
        // The three buttons share the dialog's request but go through Run one by one, so an error
        // during a replacement leaves the dialog open for another try.
        m_replaceDialog->OnFind = [this] { Run([this] { m_search->FindNext(m_replaceDialog->Request()); }); };
        m_replaceDialog->OnReplace = [this] { Run([this] { m_search->Replace(m_replaceDialog->Request()); }); };
        m_replaceDialog->OnReplaceAll = [this] { Run([this] { m_search->ReplaceAll(m_replaceDialog->Request()); }); };
    }
    m_replaceDialog->Open();
}
