#include "ui/main.h"

#include "framework/Qev.Actions.h"
#include "framework/Qev.Deployment.h"
#include "framework/Qev.UI.About.h"
#include "framework/Qev.UI.DBFilterEdit.h"
#include "framework/Qev.UI.SplashScreen.h"
#include "payments/HBCIBanking.h"
#include "payments/Transaction.h"
#include "payments/Velmo.SEPA.MandateStorage.h"
#include "payments/VelmoOptions.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSetTableModel.h"
#include "platform/rtl/Application.h"
#include "platform/rtl/Exception.h"
#include "storage/DataModule.h"
#include "ui/AutomationWidgets.h"
#include "ui/CardInput.h"
#include "ui/DiscountDialog.h"
#include "ui/EntryWidgets.h"
#include "ui/ImportActions.h"
#include "ui/PaymentActions.h"
#include "ui/MainMenus.h"
#include "ui/PrintActions.h"
#include "ui/Ribbon.h"
#include "ui/Velmo.UI.AccountWizard.h"
#include "ui/Velmo.XDBGridHelper.h"
#include "ui/einstellungen.h"
#include "framework/Qev.UI.Coolbar.h"
#include "ui/core/AboutNotices.h"
#include "ui/core/ActionTable.h"
#include "ui/core/DataSource.h"
#include "ui/core/EntryFieldHelpers.h"
#include "ui/core/ProgramStart.h"
#include "ui/core/SmartPaste.h"
#include "ui/core/Templates.h"
#include "ui/vorlagen.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QScopeGuard>
#include <QScreen>
#include <QShortcut>
#include <QStatusTipEvent>
#include <QVBoxLayout>

namespace {

// Their features are not built yet: present, but disabled, so that no enabled control does nothing.
const char* const MissingFeatureActions[] = {"HelpInhalt",
                                             "HelpIndex",  "ActionFAQ",        "ActionManual",
                                             "ABuchungSuchen", "ActionReplace"};

const char* const TransactionTypeItems[] = {"Überweisungsauftrag an", "Lastschriftauftrag an",
                                            "Lohn-/Gehaltszahlung an", "Vermögenswirksame Leistungen an"};

constexpr int SidebarWidth = 200;
constexpr int WideMinimum = 910;
constexpr int NarrowMinimum = 710;
constexpr int EntryMinimum = 670;
constexpr int MaxAccountItems = 20;

QColor FromRgb(quint32 rgb)
{
    return QColor::fromRgb(static_cast<QRgb>(rgb));
}

/// Smart paste and the paste actions read the desktop's clipboard.
TQtClipboard& DesktopClipboard()
{
    static TQtClipboard clipboard;
    return clipboard;
}

/// The small picture and its large one for the ribbon.
QIcon Picture(const char* name)
{
    if (!*name)
        return {};
    QIcon icon(QStringLiteral(":/icons/%1.png").arg(QString::fromLatin1(name)));
    icon.addFile(QStringLiteral(":/icons/large/%1.png").arg(QString::fromLatin1(name)));
    return icon;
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
        const bool yesNo = buttons.Contains(TMsgDlgBtn::mbYes);
        QMessageBox box(icon, Application().Title(), text, yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
        // Return must not overwrite or create anything by itself.
        if (buttons.Contains(TMsgDlgBtn::mbNo))
            box.setDefaultButton(QMessageBox::No);
        const int answer = box.exec();
        return answer == QMessageBox::Yes ? mrYes : answer == QMessageBox::No ? mrNo : mrOk;
    }
};

/// Column titles of the booking list.
class TBookingListModel final : public DataSetTableModel
{
public:
    using DataSetTableModel::DataSetTableModel;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
            const QString name = DataSetTableModel::headerData(section, orientation, role).toString();
            if (name == QLatin1String("EmpfaengerName"))
                return QStringLiteral("Name");
        }
        return DataSetTableModel::headerData(section, orientation, role);
    }
};

/// The state column: red when the booking's check fails, with the state pictures.
class TStateColumnDelegate final : public QStyledItemDelegate
{
public:
    TStateColumnDelegate(QAbstractItemView& grid, DataSet& data)
        : QStyledItemDelegate(&grid)
        , m_grid(grid)
        , m_data(data)
        , m_pictures{QIcon(), Picture("dialog-warning"), Picture("dialog-error")}
    {
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem prepared = option;
        initStyleOption(&prepared, index);
        prepared.displayAlignment = Qt::AlignRight | Qt::AlignVCenter;
        TXDBGridHelper::CellColoredHighlighting(m_grid, m_data, *painter, prepared, index, &m_pictures,
                                                GlobalOptions().DruckLeereBetraege, true);
    }

private:
    QAbstractItemView& m_grid;
    DataSet& m_data;
    QList<QIcon> m_pictures;
};

/// A focused edit would take these for itself (on X11 Ctrl+U deletes the line); every key
/// an action carries goes to the actions, but the edit keeps its clipboard and undo keys.
bool IsHandedToActions(const QKeyEvent& key, const QHash<QString, QAction*>& actions)
{
    const QKeySequence pressed(key.keyCombination());
    for (const char* kept : {"Ctrl+X", "Ctrl+C", "Ctrl+V", "Ctrl+Z"})
        if (pressed == QKeySequence(QString::fromLatin1(kept)))
            return false;
    return std::any_of(actions.cbegin(), actions.cend(), [&pressed](const QAction* action) {
        return !action->shortcut().isEmpty() && action->shortcut() == pressed;
    });
}

} // namespace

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
    m_prints = new TPrintActions(*this, host, *m_payments, m_services, m_actions,
                                 [this] { return m_multiMandate->isChecked(); });
    m_splitter = new QSplitter(this);
    m_splitter->setObjectName(QStringLiteral("Splitter"));
    m_splitter->addWidget(CreateSidebar());
    m_splitter->addWidget(CreateEntryPanel());
    m_splitter->setStretchFactor(1, 1);
    // The entry form keeps its width; a widened list gives way when the window narrows.
    m_panel->setMinimumWidth(qRound(Scale() * EntryMinimum));
    m_splitter->setChildrenCollapsible(false);
    setCentralWidget(m_splitter);
    SetMenuStyle();
    CreateStatusBar();
    resize(960, 580);

    m_binder = new TFieldBinder(host.BuchungenSync(), this);
    m_binder->Bind(m_name, QStringLiteral("EmpfaengerName"));
    m_binder->Bind(m_account, QStringLiteral("EmpfaengerKtoNr"));
    m_binder->Bind(m_bankCode, QStringLiteral("EmpfaengerBLZ"));
    m_binder->Bind(m_amount, QStringLiteral("Betrag"));
    m_binder->Bind(m_mandateReference, QStringLiteral("SEPAMandateReference"));
    for (int line = 1; line <= 14; ++line)
        m_binder->Bind(m_vwzEdits[line - 1], QStringLiteral("Vwz%1").arg(line));
    m_binder->Bind(m_executionDate, QStringLiteral("Datum"));
    m_binder->Bind(m_mandateDate, QStringLiteral("SEPAMandateDate"));

    m_entry = std::make_unique<TBookingEntry>(*this, host, host.BuchungenSync(), services);
    m_smartPaste = std::make_unique<TSmartPaste>(*m_entry, host, DesktopClipboard());
    InstallEntryHelpers();
    TMainDataAutomationHost& automation = m_payments->Host();
    automation.OnPostTransaction = [this](bool silent) { return m_entry->PostTransaction(silent); };
    automation.OnGridActive = [this](bool active) {
        m_paymentRunning = !active;
        SetGridActive(active);
    };
    automation.OnStatus = [this](const QString& text) { m_statusPanels[0]->setText(text); };
    automation.OnHideSplash = [] { TSplashScreen::Hide(0); };
    automation.OnOpenSettings = [this] { EinstellungenExecute(); };
    m_services.AccountWizard = std::make_unique<TAccountWizardService>(host, m_services, this);
    m_services.SettingsDialog = std::make_unique<TSettingsDialogService>(host, m_services, this);
    ConnectActions();
    ConnectHost();
    auto cardInput = std::make_unique<TCardInput>(*this, *statusBar(), *m_entry, *this, host, *m_fieldHelpers);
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
    delete m_binder;
    m_binder = nullptr;
    TVorlagenForm::FreeInstance();
    m_services.CardInput = std::make_unique<ICardInput>();
    m_services.EntryFieldHelpers = std::make_unique<IEntryFieldHelpers>();
    m_services.Templates = std::make_unique<ITemplates>();
    disconnect(&m_host.Bookings(), nullptr, this, nullptr);
    disconnect(&m_host.BuchungenSync(), nullptr, this, nullptr);
    m_host.OnStatusText = nullptr;
    m_host.OnSummary = nullptr;
    m_host.OnAccountName = nullptr;
    m_host.OnConnected = nullptr;
    m_host.OnDisconnecting = nullptr;
    m_host.OnLastschriftAction = nullptr;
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
    for (const TActionRow& row : ActionTable()) {
        QAction* action = NewAction(row.Name);
        action->setIcon(Picture(row.Picture));
        action->setText(QString::fromUtf8(row.Caption));
        action->setObjectName(QString::fromLatin1(row.Name));
        if (*row.Shortcut)
            action->setShortcut(QKeySequence(QString::fromLatin1(row.Shortcut)));
        action->setToolTip(QString::fromUtf8(*row.Hint ? row.Hint : row.Caption).remove(QLatin1Char('&')));
        action->setStatusTip(QString::fromUtf8(row.Hint));
        addAction(action);
        m_actions.insert(action->objectName(), action);
    }
    Action(QStringLiteral("OffeneBuchungen"))->setCheckable(true);
    TQevAboutBox* about = static_cast<TAboutAction*>(Action(QStringLiteral("AAboutAction")))->AboutBox();
    about->SetEMail(TDeployment::Value(QStringLiteral("SupportEmail")));
    about->SetAdditionalNotices(AboutNotices());
}

void TMainForm::SetMenuStyle()
{
    m_accountMenu = new QMenu(this);
    m_accountMenu->setObjectName(QStringLiteral("PopupMenuKonten"));
    if (GlobalOptions().UseRibbonMenu) {
        CreateRibbon();
        return;
    }
    const TClassicMenus menus = CreateClassicMenus(*this, m_actions);
    setMenuWidget(menus.CoolBar);
    m_toolBar = menus.ToolBar;
    m_mainMenu = menus.MainMenu;
    m_imports->SetCommandBar(menus.CoolBar);
    for (QWidget* widget : {static_cast<QWidget*>(m_sidebar), static_cast<QWidget*>(m_splitter)}) {
        widget->setBackgroundRole(QPalette::Button);
        widget->setAutoFillBackground(true);
    }
    m_sidebarTitle->setForegroundRole(QPalette::ButtonText);
}

void TMainForm::CreateRibbon()
{
    for (QAction* action : std::as_const(m_actions))
        action->setText(RibbonCaption(action->text()));
    m_ribbon = new TRibbon(m_actions, this);
    setMenuWidget(m_ribbon);
    m_imports->SetCommandBar(m_ribbon);
    m_ribbon->OnFocusReleased = [this] { m_name->setFocus(); };
    m_ribbon->OnApplicationMenuShow = [this](QMenu& menu, QAction* before) { FillRecentImports(menu, before); };
    for (const TRibbonTab& tab : RibbonTabs()) {
        auto* select = new QShortcut(QKeySequence(QStringLiteral("Alt+") + tab.KeyTip), this);
        connect(select, &QShortcut::activated, m_ribbon, [this, key = tab.KeyTip] { m_ribbon->SelectTabByKeyTip(key); });
    }
    auto* applicationMenu = new QShortcut(QKeySequence(QStringLiteral("Alt+") + RibbonApplicationMenu().KeyTip), this);
    connect(applicationMenu, &QShortcut::activated, m_ribbon, &TRibbon::ShowApplicationMenu);
    for (QWidget* label : {static_cast<QWidget*>(m_sidebarTitle), static_cast<QWidget*>(m_summary)})
        label->setForegroundRole(QPalette::WindowText);
}

void TMainForm::FillRecentImports(QMenu& menu, QAction* before)
{
    qDeleteAll(m_recentImportItems);
    m_recentImportItems.clear();
    const std::vector<TRecentImport>& recent = m_imports->RecentImports();
    if (recent.empty())
        return;
    m_recentImportItems << menu.insertSection(before, RecentImportsCaption);
    for (const TRecentImport& entry : recent) {
        auto* item = new QAction(QString(entry.Caption).replace(u'&', QStringLiteral("&&")), &menu);
        item->setStatusTip(entry.Hint);
        item->setToolTip(entry.Hint);
        connect(item, &QAction::triggered, this, [this, source = entry.Hint] { Run([this, source] { m_imports->Import(source); }); });
        menu.insertAction(before, item);
        m_recentImportItems << item;
    }
    m_recentImportItems << menu.insertSeparator(before);
}

bool TMainForm::event(QEvent* event)
{
    if (event->type() == QEvent::StatusTip) {
        ShowHint(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    }
    return TQEVForm::event(event);
}

void TMainForm::ShowHint(const QString& hint)
{
    if (!m_mainMenu || !statusBar())
        return;
    // Between the items of an open menu the tip is empty: the last hint stays.
    if (hint.isEmpty() && qobject_cast<QMenu*>(QApplication::activePopupWidget()))
        return;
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
    m_grid->setEnabled(false);
    layout->addWidget(m_grid, 1);
    m_summary = new QLabel(m_sidebar);
    m_summary->setObjectName(QStringLiteral("buchungenSummaryPan"));
    layout->addWidget(m_summary);

    QMenu* popup = CreateGridPopupMenu(*m_grid, m_actions);
    connect(m_grid, &QWidget::customContextMenuRequested, this,
            [this, popup](const QPoint& at) { popup->popup(m_grid->viewport()->mapToGlobal(at)); });
    return m_sidebar;
}

void TMainForm::SetEditText(QLineEdit* edit, const QString& text)
{
    // Marked first: a handler of the text change may write another field, and the reload
    // that follows must not put the field's old value back into this edit.
    m_binder->MarkEdited(edit);
    edit->setText(text);
}

QLineEdit* TMainForm::NewEdit(const QString& name, QWidget* parent, const QString& validChars)
{
    auto* edit = new TQevDBFilterEdit(parent);
    edit->setObjectName(name);
    edit->SetValidChars(validChars);
    connect(edit, &QLineEdit::textChanged, this, [this] { UpdateActions(); });
    return edit;
}

QWidget* TMainForm::CreateEntryPanel()
{
    m_panel = new TEntryPanel(this);
    auto* grid = new QGridLayout(m_panel);
    grid->setContentsMargins(18, 14, 18, 14);
    grid->setVerticalSpacing(3);
    int row = 0;
    auto label = [this](const QString& text) { return new QLabel(text, m_panel); };

    m_typeList = new QComboBox(m_panel);
    m_typeList->setObjectName(QStringLiteral("lab_h1_cb"));
    for (const char* item : TransactionTypeItems)
        m_typeList->addItem(QString::fromUtf8(item));
    QFont bold = m_typeList->font();
    bold.setBold(true);
    m_typeList->setFont(bold);
    grid->addWidget(m_typeList, row++, 0, 1, 2, Qt::AlignLeft);

    m_nameLabel = label({});
    grid->addWidget(m_nameLabel, row++, 0, 1, 2);
    m_name = NewEdit(QStringLiteral("edt_empname"), m_panel, TQevDBFilterEdit::DefaultValidChars);
    m_name->setValidator(new TUpperCaseValidator(m_name));
    m_name->setMaxLength(27);
    m_templateList = new TTemplateList(m_panel);
    m_templateList->setObjectName(QStringLiteral("cmb_TemplateByName"));
    m_templateList->setPlaceholderText(QStringLiteral("Vorlage wählen"));
    m_templateList->setToolTip(QStringLiteral("Eine Buchung aus einer Vorlage erstellen"));
    m_templateList->setFocusPolicy(Qt::ClickFocus);
    grid->addWidget(m_name, row, 0);
    grid->addWidget(m_templateList, row++, 1);

    m_accountLabel = label({});
    grid->addWidget(m_accountLabel, row, 0);
    grid->addWidget(label(QStringLiteral("BLZ / BIC")), row++, 1);
    // Blanks are taken, so that an IBAN pasted in groups of four arrives; the field drops them.
    m_account = NewEdit(QStringLiteral("edt_empkto"), m_panel, EntryCharacters::Account() + u' ');
    m_account->setValidator(new TUpperCaseValidator(m_account));
    m_account->setMaxLength(34);
    grid->addWidget(m_account, row, 0);
    grid->addWidget(CreateBankCodeCell(), row++, 1);
    m_bankName = label(QStringLiteral("UNBEKANNTES INSTITUT"));
    m_bankName->setObjectName(QStringLiteral("lab_inst"));
    grid->addWidget(m_bankName, row++, 1);

    grid->addWidget(label(QStringLiteral("Betrag: Euro, Cent")), row, 0);
    grid->addWidget(label(QStringLiteral("Ausführungstermin")), row++, 1);
    // "." and "," both become the decimal separator (the amount check).
    m_amount = NewEdit(QStringLiteral("edt_betrag"), m_panel, EntryCharacters::Amount() + QStringLiteral(".,"));
    m_amount->setMaxLength(12);
    m_amount->setAlignment(Qt::AlignRight);
    m_executionDate = new TNullableDateEdit(m_panel);
    m_executionDate->setObjectName(QStringLiteral("dtp_termin"));
    grid->addWidget(m_amount, row, 0);
    grid->addWidget(m_executionDate, row++, 1, Qt::AlignLeft);

    grid->addWidget(label(QStringLiteral("Verwendungszweck")), row, 0);
    auto* clearPurposes = new QPushButton(QStringLiteral("Alle Verwendungszwecke löschen"), m_panel);
    clearPurposes->setObjectName(QStringLiteral("Button1"));
    clearPurposes->setFocusPolicy(Qt::ClickFocus);
    connect(clearPurposes, &QPushButton::clicked, this, [this] { Run([this] { m_fieldHelpers->SetPurposeLines({}); }); });
    grid->addWidget(clearPurposes, row++, 1, Qt::AlignRight);
    for (int line = 1; line <= 14; ++line) {
        QLineEdit* edit = NewEdit(QStringLiteral("edt_vwz%1").arg(line), m_panel, TQevDBFilterEdit::DefaultValidChars);
        edit->setValidator(new TUpperCaseValidator(edit));
        edit->setMaxLength(27);
        m_vwzEdits[line - 1] = edit;
        grid->addWidget(edit, row++, 0, 1, 2);
    }

    auto* referenceLabel = label(QStringLiteral("Mandatsreferenz"));
    auto* dateLabel = label(QStringLiteral("Datum der Mandatserteilung"));
    grid->addWidget(referenceLabel, row, 0);
    grid->addWidget(dateLabel, row++, 1);
    auto* mandateReference = static_cast<TQevDBFilterEdit*>(
        NewEdit(QStringLiteral("edt_debtorMandateRef"), m_panel, EntryCharacters::MandateReference()));
    mandateReference->setMaxLength(35);
    mandateReference->SetWaterMark(QStringLiteral("wird automatisch erstellt"));
    m_mandateReference = mandateReference;
    m_mandateDate = new TNullableDateEdit(m_panel);
    m_mandateDate->setObjectName(QStringLiteral("dtp_debtorMandateRef"));
    grid->addWidget(m_mandateReference, row, 0);
    grid->addWidget(m_mandateDate, row++, 1, Qt::AlignLeft);
    m_multiMandate = new QCheckBox(QStringLiteral("Wiederkehrendes Mandat"), m_panel);
    m_multiMandate->setObjectName(QStringLiteral("cb_multi_mandate"));
    auto* mandateManager = new QToolButton(m_panel);
    mandateManager->setDefaultAction(Action(QStringLiteral("ActionMandateManager")));
    grid->addWidget(m_multiMandate, row, 0);
    grid->addWidget(mandateManager, row++, 1, Qt::AlignLeft);
    m_mandateWidgets = {referenceLabel, dateLabel, m_mandateReference, m_mandateDate, m_multiMandate, mandateManager};

    m_initiatorLabel = label({});
    grid->addWidget(m_initiatorLabel, row++, 0, 1, 2);

    m_keepValues = new QCheckBox(QStringLiteral("Verwendungszweck, Betrag und  Termin beibehalten"), m_panel);
    m_keepValues->setObjectName(QStringLiteral("chk_vwzbeh"));
    m_saveAsTemplate = new QCheckBox(QStringLiteral("Als Vorlage-Buchung speichern"), m_panel);
    m_saveAsTemplate->setObjectName(QStringLiteral("chk_vorlage"));
    auto* close = new QPushButton(QStringLiteral("Buchung abschließen"), m_panel);
    close->setObjectName(QStringLiteral("btn_abschluss"));
    connect(close, &QPushButton::clicked, Action(QStringLiteral("ABuchungAbschluss")), &QAction::trigger);
    grid->addWidget(m_keepValues, row++, 0, 1, 2);
    grid->addWidget(m_saveAsTemplate, row, 0);
    grid->addWidget(close, row++, 1, Qt::AlignRight);
    grid->setRowStretch(row, 1);
    return m_panel;
}

void TMainForm::CreateStatusBar()
{
    const int widths[] = {550, 125, 140};
    for (int panel = 0; panel < 3; ++panel) {
        auto* label = new QLabel(this);
        label->setObjectName(QStringLiteral("StatusPanel%1").arg(panel));
        label->setFixedWidth(widths[panel]);
        m_statusPanels[panel] = label;
    }
    statusBar()->setObjectName(QStringLiteral("StatusBar"));
    statusBar()->addWidget(m_statusPanels[0]);
    statusBar()->addPermanentWidget(m_statusPanels[1]);
    statusBar()->addPermanentWidget(m_statusPanels[2]);
}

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
    on("ABLZ", [this] { ABLZExecute(); });
    on("ASkonto", [this] { ASkontoExecute(); });
    on("History", [this] { HistoryExecute(); });
    on("ActionMandateManager", [this] { m_services.History->ShowMandates(); });
    on("ACalc", [] {
        if (!StartCalculator())
            TDialog::ShowMessage(QStringLiteral("Der Taschenrechner konnte nicht gestartet werden."), TMsgDlgType::mtError,
                                 {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
    });
    on("Vorlagen", [this] { VorlagenExecute(); });
    on("ActionAddTemplate", [this] { m_templates->SaveAsBlankTemplate(); });
    on("ActionSmartPaste", [this] { m_smartPaste->ParseClipboard(); });
    on("AecKarte", [this] { m_cardInput->AecKarteExecute(); });
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] { UpdatePasteActions(); });
    UpdatePasteActions();
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            Run([this] { m_smartPaste->Activated(); });
    });
    connect(Action(QStringLiteral("OffeneBuchungen")), &QAction::triggered, this,
            [this](bool checked) { SetSidebar(checked); });
    const std::pair<const char*, const char*> editActions[] = {
        {"EditCut1", "cut"}, {"EditCopy1", "copy"}, {"EditPaste1", "paste"}, {"EditUndo1", "undo"}};
    for (const auto& [name, slot] : editActions) {
        connect(Action(QString::fromLatin1(name)), &QAction::triggered, this, [slot = slot] {
            if (QWidget* focused = QApplication::focusWidget())
                QMetaObject::invokeMethod(focused, slot);
        });
    }
    connect(m_typeList, &QComboBox::activated, this,
            [this](int index) { Run([this, index] { m_entry->TransactionTypeChosen(index); }); });
    connect(m_keepValues, &QCheckBox::toggled, this, [](bool on) {
        GlobalOptions().VwzTerminRestore = on;
        if (TVorlagenForm* templates = TVorlagenForm::Instance())
            templates->SetOnlyAccountData(on);
    });
    connect(m_saveAsTemplate, &QCheckBox::toggled, this, [](bool on) { GlobalOptions().VorlageRestore = on; });
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] { AdjustGridColumns(); });
}

void TMainForm::ConnectHost()
{
    m_host.OnStatusText = [this](const QString& text) { m_statusPanels[2]->setText(text); };
    m_host.OnSummary = [this](const QString& text) {
        m_summary->setText(text);
        // The requery at a run's end would hide the run's outcome.
        if (!m_paymentRunning)
            m_statusPanels[0]->setText(text);
    };
    m_host.OnAccountName = [this] { ShowAccountName(); };
    m_host.OnLastschriftAction = [this] { m_entry->LastschriftAction(); };
    m_host.OnConnected = [this] {
        m_entry->AttachScrollHandler();
        SetGridActive(true);
        m_binder->Reload();
        UpdateActions();
    };
    m_host.OnDisconnecting = [this] {
        m_entry->DetachScrollHandler();
        SetGridActive(false);
    };
    m_messageBoxes = std::make_unique<TWidgetMessageBoxes>();
    m_host.SetMessageBoxes(m_messageBoxes.get());
    DataSet& bookings = m_host.Bookings();
    for (auto signal : {&DataSet::scrolled, &DataSet::stateChanged, &DataSet::dataSetChanged})
        connect(&bookings, signal, this, [this] { UpdateActions(); });
    connect(&m_host.BuchungenSync(), &TDataSource::DataChange, this, [this] { UpdateActions(); });
}

void TMainForm::DoCreate()
{
    TQEVForm::DoCreate();
    TGlobalOptions& options = GlobalOptions();
    if (options.ShowSidebar)
        ShowBookingList();
    else
        HideBookingList();
    m_keepValues->setChecked(options.VwzTerminRestore);
    m_saveAsTemplate->setChecked(options.VorlageRestore);
    m_saveAsTemplate->setEnabled(m_services.Templates->Available());
    m_host.ConnectToDatabase();
    m_services.EntryFieldHelpers->AdjustVerwendungszwecke();
    UpdateActions();
}

void TMainForm::HistoryExecute()
{
    m_entry->PostTransaction(true);
    m_host.DoBuchungsRequery();
    m_services.History->Show();
    m_host.DoBuchungsRequery();
}

void TMainForm::EinstellungenExecute()
{
    if (m_host.Connected())
        m_entry->PostTransaction(true);
    const TSettingsResult result = m_services.SettingsDialog->Execute();
    if (result.Accepted && result.RibbonChanged) {
        // The window is built for one menu kind: the program starts again with the other.
        close();
        Application().Terminate();
        QCoreApplication::processEvents();
        m_host.RestartProgram();
        return;
    }
    if (!result.Accepted && !m_host.Connected()) {
        TDialog::ShowMessage(QStringLiteral("Ein schwerer Datenbankfehler ist aufgetreten. Der Pfad zur Datenbank ist nicht "
                                            "korrekt.\r\nDie Anwendung wird beendet"),
                             TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
        Application().Terminate();
        close();
        return;
    }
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
    EnsureDDBACFunctional();
    m_services.EntryFieldHelpers->LookUpBankName();
    m_name->setFocus();
    m_grid->setEnabled(m_gridModel != nullptr);
    m_services.RecentImports->Rebuild();
    if (isVisible())
        AdjustGridColumns();
    DataSet& accounts = m_host.Accounts();
    if (accounts.Active() && accounts.RowCount() > 0
        && accounts.FieldByName(QStringLiteral("BLZ")).AsString() == QLatin1String("99999999")
        && m_services.AccountWizard->Available())
        // Once the window is drawn, so that the wizard stands in front of it.
        QTimer::singleShot(0, this, [this] {
            if (!Application().Terminated())
                Action(QStringLiteral("InitialAccountWizard"))->trigger();
        });
}

bool TMainForm::FormCloseQuery()
{
    m_binder->UpdateRecord();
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
    for (const char* name : MissingFeatureActions)
        enable(name, false);
    m_bankSearch->setEnabled(Action(QStringLiteral("ABLZ"))->isEnabled());
    const bool hasCurrentBooking = connected && m_host.Bookings().Active() && !m_host.Bookings().IsEmpty();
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
    for (int i = 1; i <= ParamCount(); ++i)
        parameters << ParamStr(i);
    bool terminate = false;
    m_commandLineStatus = m_payments->RunCommandLine(parameters, terminate);
    if (terminate)
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

void TMainForm::SetSidebar(bool visible)
{
    m_panel->setVisible(false);
    QAction* toggle = Action(QStringLiteral("OffeneBuchungen"));
    toggle->setStatusTip(visible ? QStringLiteral("Blendet die Liste aller offenen Buchungen aus")
                                 : QStringLiteral("Zeigt eine Liste aller offenen Buchungen an"));
    toggle->setToolTip(toggle->statusTip());
    toggle->setChecked(visible);
    setMinimumWidth(qRound(Scale() * (visible ? WideMinimum : NarrowMinimum)));
    m_sidebar->setVisible(visible);
    if (visible)
        m_splitter->setSizes({SidebarWidth, std::max(width() - SidebarWidth, EntryMinimum)});
    GlobalOptions().ShowSidebar = visible;
    m_panel->setVisible(true);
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
    if (!active) {
        m_grid->setEnabled(false);
        m_grid->setModel(nullptr);
        delete m_gridModel;
        m_gridModel = nullptr;
        delete m_stateDelegate;
        m_stateDelegate = nullptr;
        return;
    }
    if (m_gridModel)
        return;
    m_gridModel = new TBookingListModel(m_host.Bookings(), m_grid);
    m_grid->setModel(m_gridModel);
    m_gridModel->SetSelectionModel(m_grid->selectionModel());
    // Marks the current row without moving the cursor again.
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, m_grid, [this](const QModelIndex& current) {
        m_grid->selectionModel()->select(current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    });
    // Reopening the dataset makes its fields anew, and the model with them.
    connect(m_gridModel, &QAbstractItemModel::modelReset, this, [this] { ShowGridColumns(); });
    ShowGridColumns();
    m_grid->setEnabled(true);
}

void TMainForm::ShowGridColumns()
{
    DataSet& bookings = m_host.Bookings();
    if (!bookings.Active())
        return;
    const int nameColumn = bookings.FieldByName(QStringLiteral("EmpfaengerName")).Index();
    const int amountColumn = bookings.FieldByName(QStringLiteral("Betrag")).Index();
    bookings.FieldByName(QStringLiteral("Betrag")).SetDisplayFormat(QStringLiteral("0.00"));
    for (int column = 0; column < m_gridModel->columnCount(); ++column) {
        m_grid->setColumnHidden(column, column != nameColumn && column != amountColumn);
        m_grid->setItemDelegateForColumn(column, nullptr);
    }
    QHeaderView* header = m_grid->horizontalHeader();
    header->moveSection(header->visualIndex(amountColumn), header->count() - 1);
    if (!m_stateDelegate)
        m_stateDelegate = new TStateColumnDelegate(*m_grid, bookings);
    m_grid->setItemDelegateForColumn(amountColumn, m_stateDelegate);
    m_grid->setColumnWidth(amountColumn, 80);
    if (bookings.CurrentRow() >= 0)
        m_grid->selectionModel()->select(m_gridModel->index(bookings.CurrentRow(), 0),
                                         QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    AdjustGridColumns();
}

void TMainForm::AdjustGridColumns()
{
    if (!m_gridModel || !m_grid->isVisible() || !m_grid->isEnabled())
        return;
    DataSet& bookings = m_host.Bookings();
    const int nameColumn = bookings.FieldByName(QStringLiteral("EmpfaengerName")).Index();
    const int amountColumn = bookings.FieldByName(QStringLiteral("Betrag")).Index();
    const int width = m_grid->viewport()->width() - m_grid->columnWidth(amountColumn);
    if (width > 0 && width != m_grid->columnWidth(nameColumn))
        m_grid->setColumnWidth(nameColumn, width);
}

void TMainForm::resizeEvent(QResizeEvent* event)
{
    TQEVForm::resizeEvent(event);
    AdjustGridColumns();
}

void TMainForm::ShowAccountName()
{
    const QString name = m_host.AccountName();
    Action(QStringLiteral("KontoPopup"))->setText(name.isEmpty() ? QStringLiteral("Konto") : QString(name).replace(QLatin1Char('&'), QStringLiteral("&&")));
    DataSet& accounts = m_host.Accounts();
    const QString initiator = accounts.Active() && accounts.RowCount() > 0
        ? accounts.FieldByName(QStringLiteral("Auftraggeber")).AsString()
        : QString();
    m_initiatorLabel->setToolTip(initiator);
}

void TMainForm::KontoPopupExecute()
{
    PopupMenuKontenPopup();
    QWidget* button = m_ribbon ? m_ribbon->ButtonFor(QStringLiteral("KontoPopup"))
                               : m_toolBar->widgetForAction(Action(QStringLiteral("KontoPopup")));
    const QPoint at = button ? button->mapToGlobal(QPoint(0, button->height())) : QCursor::pos();
    m_accountMenu->popup(at);
}

void TMainForm::PopupMenuKontenPopup()
{
    m_entry->PostTransaction(true);
    m_accountMenu->clear();
    delete m_accountGroup;
    m_accountGroup = new QActionGroup(m_accountMenu);
    DataSet& accounts = m_host.Accounts();
    if (accounts.Active()) {
        accounts.DisableControls();
        const QVariant number = accounts.RowCount() > 0 ? accounts.FieldByName(QStringLiteral("Nr")).Value() : QVariant();
        const int count = std::min(accounts.RecordCount(), MaxAccountItems);
        for (int tag = 0; tag < count; ++tag) {
            accounts.SetRecNo(tag + 1);
            const QString name = accounts.FieldByName(QStringLiteral("Konto")).AsString();
            QAction* item = m_accountMenu->addAction(QString(name).replace(QLatin1Char('&'), QStringLiteral("&&")));
            item->setObjectName(QStringLiteral("KontenPopupKonto_%1").arg(tag));
            item->setData(tag);
            item->setCheckable(true);
            item->setActionGroup(m_accountGroup);
            item->setChecked(name == GlobalOptions().KontoAktuell);
            connect(item, &QAction::triggered, this, [this, tag] {
                Run([this, tag] {
                    DataSet& rows = m_host.Accounts();
                    rows.SetRecNo(tag + 1);
                    m_host.SwitchAccount(rows.FieldByName(QStringLiteral("Konto")).AsString());
                });
            });
        }
        if (!number.isNull())
            accounts.Locate(QStringLiteral("Nr"), number);
        accounts.EnableControls();
    }
    m_accountMenu->addSeparator()->setObjectName(QStringLiteral("KontenPopupSeparator2"));
    for (const auto& [itemName, actionName] : {std::pair{"AccountWizzard", "ActionAccountWizard"},
                                               std::pair{"Settings", "Einstellungen"}}) {
        QAction* action = Action(QString::fromLatin1(actionName));
        QString caption = action->text();
        if (!caption.endsWith(QStringLiteral("...")))
            caption += QStringLiteral("...");
        AddItem(m_accountMenu, action, caption)->setObjectName(QString::fromLatin1(itemName));
    }
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    // The key preview sees every key before the entry rules may use it up.
    const bool keyPress = event->type() == QEvent::KeyPress;
    if (keyPress && TQEVForm::eventFilter(watched, event))
        return true;
    auto* edit = qobject_cast<QLineEdit*>(watched);
    if (event->type() == QEvent::ShortcutOverride && edit && IsHandedToActions(*static_cast<QKeyEvent*>(event), m_actions)) {
        // Left unaccepted, the key reaches the actions' shortcuts instead of the edit.
        event->ignore();
        return true;
    }
    if (edit && edit->parentWidget() == m_panel) {
        if (event->type() == QEvent::KeyPress && EntryKeyPress(edit, *static_cast<QKeyEvent*>(event)))
            return true;
        if (event->type() == QEvent::KeyRelease)
            EntryKeyRelease(edit, *static_cast<QKeyEvent*>(event));
        if (event->type() == QEvent::FocusIn && edit == m_bankCode)
            Run([this] { m_fieldHelpers->BankCodeEntered(); });
    }
    return !keyPress && TQEVForm::eventFilter(watched, event);
}

void TMainForm::KeyDown(QKeyEvent* event)
{
    TQEVForm::KeyDown(event);
    // Not through Run: the actions' enabling must not change before the key's shortcut.
    try {
        m_cardInput->KeyPreview(*event);
    } catch (const Exception& error) {
        TDialog::ShowMessage(error.Message(), TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
    }
}

void TMainForm::InstallEntryHelpers()
{
    // The data module adds the hand-entered bank codes; window tests run without one.
    auto findBank = [](const QString& code, QString& name) {
        if (TDatamod* data = Datamod())
            return data->FindBank(code, name);
        name = GetHBCIBanking().GetBankName(code);
        return !name.isEmpty();
    };
    auto helpers = std::make_unique<TEntryFieldHelpers>(*this, m_host, m_host.Templates(), findBank);
    m_fieldHelpers = helpers.get();
    m_services.EntryFieldHelpers = std::move(helpers);
    auto templates = std::make_unique<TTemplates>(m_host, m_host.Templates());
    templates->AttachEntry(m_entry.get(), this);
    m_templates = templates.get();
    m_services.Templates = std::move(templates);

    connect(m_bankCode, &QLineEdit::textChanged, this, [this] { m_fieldHelpers->LookUpBankName(); });
    connect(m_amount, &QLineEdit::textChanged, this, [this] { m_fieldHelpers->AmountChanged(); });
    connect(m_account, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.contains(u' '))
            SetEditText(m_account, QString(text).remove(u' '));
    });
    m_templateList->OnDropDown = [this] { Run([this] { m_templates->VorlagenLaden(); }); };
    connect(m_templateList, &QComboBox::activated, this, [this](int index) {
        const QString name = m_templateList->itemText(index);
        m_templateList->setCurrentIndex(-1);
        Run([this, name] { m_templates->TemplateChosen(name); });
    });
    connect(m_bankSearch, &QToolButton::clicked, this, [this] { Run([this] { ABLZExecute(); }); });
    Action(QStringLiteral("ACalc"))->setEnabled(!CalculatorProgram().isEmpty());
}

QWidget* TMainForm::CreateBankCodeCell()
{
    auto* cell = new QWidget(m_panel);
    auto* layout = new QHBoxLayout(cell);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    m_bankCode = NewEdit(QStringLiteral("edt_empblz"), m_panel, EntryCharacters::Account());
    m_bankCode->setValidator(new TUpperCaseValidator(m_bankCode));
    m_bankCode->setMaxLength(11);
    m_bankSearch = new QToolButton(m_panel);
    m_bankSearch->setObjectName(QStringLiteral("BlzSearchBtn"));
    m_bankSearch->setText(QStringLiteral("..."));
    m_bankSearch->setToolTip(QStringLiteral("Bankleitzahl suchen ..."));
    m_bankSearch->setFocusPolicy(Qt::NoFocus);
    m_bankSearch->setEnabled(false);
    layout->addWidget(m_bankCode, 1);
    layout->addWidget(m_bankSearch);
    return cell;
}

bool TMainForm::EntryKeyPress(QLineEdit* edit, const QKeyEvent& key)
{
    if (edit == m_name) {
        if ((key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) && key.modifiers() == Qt::NoModifier) {
            bool taken = false;
            Run([&] { taken = m_templates->TakeTemplateForName(m_name->text()); });
            return taken;
        }
        if ((key.key() == Qt::Key_Down || key.key() == Qt::Key_Up) && key.modifiers() == Qt::AltModifier
            && m_templateList->isVisible()) {
            m_templateList->setFocus();
            m_templateList->showPopup();
            return true;
        }
        return false;
    }
    if (edit == m_amount) {
        const QString text = key.text();
        if (text.size() != 1)
            return false;
        QString kept = m_amount->text();
        if (m_amount->hasSelectedText())
            kept.remove(m_amount->selectionStart(), m_amount->selectedText().size());
        return DropsAmountKey(kept, text.at(0));
    }
    const auto line = std::find(m_vwzEdits.cbegin(), m_vwzEdits.cend(), edit);
    if (line == m_vwzEdits.cend() || (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        return false;
    QChar typed;
    if (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter)
        typed = u'\r';
    else if (key.key() == Qt::Key_Backspace)
        typed = u'\b';
    else if (key.text().size() == 1)
        typed = key.text().at(0);
    else
        return false;
    return m_fieldHelpers->PurposeKey(int(line - m_vwzEdits.cbegin()) + 1, typed);
}

void TMainForm::EntryKeyRelease(QLineEdit* edit, const QKeyEvent& key)
{
    // Only keys that type something complete the name; Backspace and Delete must not.
    if (edit != m_name || key.text().isEmpty() || !key.text().at(0).isPrint())
        return;
    Run([this] { m_fieldHelpers->NameTyped(); });
}

void TMainForm::VorlagenExecute()
{
    const bool attached = m_entry->ScrollHandlerAttached();
    m_entry->DetachScrollHandler();
    const auto reattach = qScopeGuard([this, attached] {
        if (attached)
            m_entry->AttachScrollHandler();
    });
    TVorlagenForm& dialog = TVorlagenForm::getInstance(*m_templates, m_host.Templates());
    if (dialog.ShowModal() != mrOk || dialog.ChosenIDs().isEmpty())
        return;
    if (dialog.ChosenIDs().size() > 1) {
        m_entry->BuchungenNew();
    } else {
        bool cancelled = false;
        m_templates->AskNewBookingForTemplate(cancelled);
        if (cancelled)
            return;
    }
    m_entry->SetTemplateLoading(true);
    dialog.InsertTemplates();
    m_entry->SetModified(true);
    if (GlobalOptions().VwzTerminRestore)
        Focus(TEntryField::Amount);
    else
        m_entry->FocusFirstEmptyField();
}

void TMainForm::ASkontoExecute()
{
    auto dialog = TQEVForm::Create<TDiscountForm>(this);
    dialog->SetBrutto(ReadGross(m_amount->text()));
    dialog->SetSkontoPercent(GlobalOptions().Skonto);
    dialog->SetSmallDiscount(GlobalOptions().SmallDiscount);
    dialog->SetPurposeLineCount(GlobalOptions().AnzVwz);
    const Currency remembered = dialog->GetBrutto();
    if (dialog->ShowModal() != mrOk)
        return;
    TDiscountOutcome outcome;
    outcome.Gross = dialog->GetBrutto();
    outcome.Net = dialog->GetNetto();
    outcome.Percent = dialog->GetSkontoPercent();
    outcome.SmallDiscount = dialog->IsSmallDiscount();
    outcome.PurposeText = dialog->BuildPurposeLines();
    m_fieldHelpers->ApplyDiscount(remembered, outcome);
}

void TMainForm::ABLZExecute()
{
    if (!m_services.BankCodeSearch->Available())
        return;
    const QString found = m_services.BankCodeSearch->SearchForBankDialog(TTransaction::MatchesIBAN(m_account->text()));
    if (found.isEmpty())
        return;
    try {
        if (m_host.Bookings().State() == TDataSetState::dsBrowse)
            m_host.DoEdit();
    } catch (const EMultiUserDatabaseException&) {
        return;
    }
    SetEditText(m_bankCode, found);
    m_fieldHelpers->LookUpBankName();
}

QLineEdit* TMainForm::Edit(TEntryField field) const
{
    switch (field) {
    case TEntryField::Name: return m_name;
    case TEntryField::Account: return m_account;
    case TEntryField::BankCode: return m_bankCode;
    case TEntryField::Amount: return m_amount;
    case TEntryField::MandateReference: return m_mandateReference;
    }
    return m_name;
}

QString TMainForm::Text(TEntryField field) const
{
    return Edit(field)->text();
}

void TMainForm::SetText(TEntryField field, const QString& text)
{
    SetEditText(Edit(field), text);
}

QString TMainForm::PurposeText(int line) const
{
    return m_vwzEdits[static_cast<size_t>(line - 1)]->text();
}

QVariant TMainForm::ExecutionDate() const
{
    return m_executionDate->Value();
}

QVariant TMainForm::MandateDate() const
{
    return m_mandateDate->Value();
}

bool TMainForm::MultiMandate() const
{
    return m_multiMandate->isChecked();
}

void TMainForm::SetMultiMandate(bool checked)
{
    m_multiMandate->setChecked(checked);
}

bool TMainForm::KeepPurposeAmountDate() const
{
    return m_keepValues->isChecked();
}

bool TMainForm::MandateReferenceVisible() const
{
    return m_mandateReference->isVisibleTo(m_panel);
}

bool TMainForm::WindowVisible() const
{
    return isVisible();
}

void TMainForm::Focus(TEntryField field, bool selectAll)
{
    QLineEdit* edit = Edit(field);
    edit->setFocus();
    if (selectAll)
        edit->selectAll();
}

void TMainForm::FocusPurpose(int line)
{
    m_vwzEdits[static_cast<size_t>(line - 1)]->setFocus();
}

void TMainForm::ShowTransactionType(const TTransactionTypeLook& look)
{
    m_nameLabel->setText(look.NameLabel);
    m_accountLabel->setText(look.AccountLabel);
    m_initiatorLabel->setText(look.InitiatorLabel);
    m_panel->SetColors(FromRgb(look.BrushColor), FromRgb(look.PenColor));
    for (QWidget* widget : m_mandateWidgets)
        widget->setVisible(look.MandateFieldsVisible);
    if (look.MandateFieldsVisible)
        m_multiMandate->setChecked(look.MultiMandateChecked);
    const QSignalBlocker blocker(m_typeList);
    m_typeList->setCurrentIndex(look.Type);
}

void TMainForm::ShowPrintActionText(const TPrintActionText& text)
{
    QAction* printing = Action(QStringLiteral("ActionPrinting"));
    printing->setText(m_ribbon ? RibbonCaption(text.Caption) : text.Caption);
    printing->setStatusTip(text.Hint);
    printing->setToolTip(text.Hint.isEmpty() ? QString(text.Caption).remove(QLatin1Char('&')) : text.Hint);
}

void TMainForm::UpdateRecord()
{
    m_binder->UpdateRecord();
}

void TMainForm::ShowBankName(const QString& text, bool unknown)
{
    m_bankName->setText(text);
    QPalette colours = m_bankName->palette();
    colours.setColor(QPalette::WindowText, unknown ? QColor(Qt::red) : palette().color(QPalette::WindowText));
    m_bankName->setPalette(colours);
}

void TMainForm::SetBankSearchInTabOrder(bool reachable)
{
    m_bankSearch->setFocusPolicy(reachable ? Qt::TabFocus : Qt::NoFocus);
}

int TMainForm::CursorPosition(TEntryField field) const
{
    return Edit(field)->cursorPosition();
}

void TMainForm::SetSelection(TEntryField field, int start, int length)
{
    QLineEdit* edit = Edit(field);
    if (length > 0)
        edit->setSelection(start, length);
    else
        edit->setCursorPosition(start);
}

void TMainForm::SetPurposeText(int line, const QString& text)
{
    SetEditText(m_vwzEdits[static_cast<size_t>(line - 1)], text);
}

void TMainForm::SetPurposeCursor(int line, int position)
{
    m_vwzEdits[static_cast<size_t>(line - 1)]->setCursorPosition(position);
}

void TMainForm::LayOutPurposeLines(int count, int panelHeight, int minimumHeight)
{
    for (int line = 1; line <= 14; ++line)
        m_vwzEdits[line - 1]->setVisible(line <= count);
    m_panel->setMinimumHeight(panelHeight);
    const QScreen* shownOn = screen();
    const int available = shownOn ? shownOn->availableGeometry().height() : minimumHeight;
    setMinimumHeight(qRound(std::min(minimumHeight, available) * Scale()));
    if (!isMaximized() && height() < QWidget::minimumHeight())
        resize(width(), QWidget::minimumHeight());
}

int TMainForm::MenuHeight() const
{
    return menuWidget() ? menuWidget()->sizeHint().height() : 0;
}

int TMainForm::ShownTransactionType() const
{
    return m_typeList->currentIndex();
}

void TMainForm::SetTemplateNames(const QStringList& names)
{
    const QSignalBlocker blocker(m_templateList);
    m_templateList->clear();
    m_templateList->addItems(names);
    m_templateList->setCurrentIndex(-1);
}
