/*
 * Shows the booking history and the SEPA mandates on two tabs of a modal form, and filters,
 * exports, copies, deletes and reopens what they list. TBookingHistory holds both datasets and
 * does the data work; the form collects the filter and the selection and passes them on. Each grid
 * shows its dataset through a sorting proxy, so a selected grid row is mapped to its source row
 * before the data is touched. Every model reset hides columns again and updates the actions. The
 * constructor builds the widgets, and the data is loaded when the form is shown.
 */
#include "ui/HistoryDialog.h"

#include "framework/Qev.UI.Dialogs.h"
#include "framework/Qev.UI.FileFilters.h"
#include "payments/Velmo.SEPA.MandateStorage.h"
#include "payments/VelmoOptions.h"
#include "platform/clock/Clock.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSetTableModel.h"
#include "platform/db/DbError.h"
#include "platform/rtl/FileName.h"
#include "ui/AutomationWidgets.h"
#include "ui/DateField.h"
#include "ui/GridExport.h"
#include "ui/HelpCommands.h"
#include "ui/core/BookingHistory.h"
#include "ui/core/DataHost.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QShortcut>
#include <QSortFilterProxyModel>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Above 0, so HelpPageOf looks for the page by context first.
constexpr int kHelpContext = 30;
constexpr int kFilterPanelWidth = 250;
const QString kExportFailed = QStringLiteral(
    "Der Export der Datei \"%1\" ist fehlgeschlagen. Möglicherweise ist die Datei in einer anderen Anwendung "
    "geöffnet oder Sie besitzen in dem Verzeichnis keine Schreibrechte.");

/// Titles the columns from a list by field position.
class TCaptionedModel final : public DataSetTableModel
{
public:
    // The captions must stand in the order of the dataset's fields. Columns beyond the end of the
    // list keep the title the base model gives them.
    TCaptionedModel(DataSet& data, QStringList captions, QObject* parent)
        : DataSetTableModel(data, parent), m_captions(std::move(captions))
    {
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < m_captions.size())
            return m_captions[section];
        return DataSetTableModel::headerData(section, orientation, role);
    }

private:
    QStringList m_captions;
};

/// "&" shows as itself in a menu caption.
QString MenuCaption(const QString& name)
{
    return QString(name).replace(u'&', QStringLiteral("&&"));
}

// Picks the writer in Export: these two extensions go to the Excel export, anything else to the
// CSV export.
bool IsExcelName(const QString& fileName)
{
    const QString extension = ExtractFileExt(fileName).toLower();
    return extension == QLatin1String(".xls") || extension == QLatin1String(".xlsx");
}

/// XLS cannot be written and the dialog offers none: a name typed with ".xls", or one
/// without extension, becomes ".xlsx", and the message after the export names that file.
QString ExportFileName(const QString& chosen)
{
    const QString extension = ExtractFileExt(chosen);
    if (extension.isEmpty())
        return chosen + QStringLiteral(".xlsx");
    if (extension.compare(QStringLiteral(".xls"), Qt::CaseInsensitive) == 0)
        return chosen.left(chosen.size() - extension.size()) + QStringLiteral(".xlsx");
    return chosen;
}

void ShowInformation(const QString& text)
{
    TDialog::Show(text, TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
}

void ShowError(const QString& text)
{
    TDialog::Show(text, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
}

/// Hides the grid's columns of the fields named, shows the others. A reload resets the
/// grid's header, which forgets what it hid, so this follows every reload.
void HideColumns(QTableView& grid, const DataSet& data, const QStringList& fields)
{
    // The smaller count keeps Fields() within its range, should the model and the dataset differ
    // in their number of columns.
    const int columns = std::min(grid.model()->columnCount(), data.FieldCount());
    for (int column = 0; column < columns; ++column)
        grid.setColumnHidden(column, fields.contains(data.Fields(column).FieldName(), Qt::CaseInsensitive));
}

} // namespace

// Builds both tabs from the datasets of m_history, which therefore has to exist before the body
// runs. The clipboard is held by reference and must outlive the form.
THistoryForm::THistoryForm(Connection& connection, TSEPAMandateManager& mandateManager, std::function<void()> requery,
                           IClipboard& clipboard, QWidget* parent)
    : TQEVForm(parent),
      m_history(std::make_unique<TBookingHistory>(connection, mandateManager, std::move(requery))),
      m_clipboard(clipboard)
{
    setObjectName(QStringLiteral("HistoryForm"));
    setWindowTitle(QStringLiteral("Buchungshistorie"));
    // Set before ConnectHelpButton below, which reads the property to decide whether the help
    // button is enabled.
    setProperty("HelpContext", kHelpContext);
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    m_tabs = new QTabWidget(body);
    m_tabs->setObjectName(QStringLiteral("PageControl"));
    // The order of the tabs matters: index 1 stands for the mandates both in the currentChanged
    // handler and in ShowMandatesTab.
    m_tabs->addTab(BuildBookingTab(), QStringLiteral("Buchungen"));
    m_tabs->addTab(BuildMandateTab(), QStringLiteral("SEPA Mandate"));
    layout->addWidget(m_tabs, 1);

    auto* buttons = new QDialogButtonBox(body);
    ConnectHelpButton(*buttons->addButton(QStringLiteral("&Hilfe"), QDialogButtonBox::HelpRole), *this);
    QPushButton* close = buttons->addButton(QStringLiteral("&Schließen"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("btn_close"));
    connect(close, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
    layout->addWidget(buttons);
    setCentralWidget(body);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] { SetModalResult(mrCancel); });
    // Mandates are read each time their tab is entered, so opening the form on the bookings does
    // not load them.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == 1)
            LoadMandates();
    });
    resize(1000, 620);
    // Loading waits for the form to be shown, when the caller has finished setting it up, for
    // instance through ShowMandatesTab.
    OnShow = [this](QObject*) { FormShow(); };
}

// Defined where BookingHistory.h is included, because std::unique_ptr needs the complete
// TBookingHistory to delete it.
THistoryForm::~THistoryForm() = default;

// Adds the action to its owner, since a shortcut works only through a widget that holds the
// action. With the narrow context Ctrl+A acts on the tab that has the focus; with a window-wide
// one the two tabs' equal keys would be ambiguous.
QAction* THistoryForm::NewAction(QWidget& owner, const QString& caption, const QKeySequence& shortcut,
                                 const QString& name)
{
    auto* action = new QAction(caption, &owner);
    action->setObjectName(name);
    action->setShortcut(shortcut);
    // Both tabs have their own "&Alle selektieren" and "&Löschen".
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    owner.addAction(action);
    return action;
}

// Stacks the view on a QSortFilterProxyModel and that on a TCaptionedModel. SelectedRows and
// SelectedIds cast to exactly these two levels without a check, so another proxy in between would
// break them. The proxy is also returned through sorted, for the callers' reset handlers and row
// counts.
QTableView* THistoryForm::NewGrid(QWidget& parent, const QString& name, const QStringList& captions, DataSet& data,
                                  QSortFilterProxyModel*& sorted)
{
    auto* grid = new QTableView(&parent);
    grid->setObjectName(name);
    // Tab leaves the list: through its cells it would wrap round for good.
    grid->setTabKeyNavigation(false);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->hide();
    grid->setAlternatingRowColors(true);
    sorted = new QSortFilterProxyModel(grid);
    // Sorting compares the model's edit values and not the texts it displays, which would put "10"
    // before "9".
    sorted->setSortRole(Qt::EditRole);
    sorted->setSourceModel(new TCaptionedModel(data, captions, grid));
    grid->setModel(sorted);
    grid->setSortingEnabled(true);
    // Enabling sorting orders the grid at once by the header's current column. Column -1 undoes
    // this and shows the dataset's own order until the user clicks a title.
    grid->sortByColumn(-1, Qt::AscendingOrder);
    // The context menu consists of the actions added to the grid itself, so each tab adds its
    // actions to the grid as well as to the tool bar.
    grid->setContextMenuPolicy(Qt::ActionsContextMenu);
    return grid;
}

QWidget* THistoryForm::BuildBookingTab()
{
    auto* tab = new QWidget(this);
    tab->setObjectName(QStringLiteral("TabBuchungen"));
    auto* layout = new QVBoxLayout(tab);
    auto* toolBar = new QToolBar(tab);
    toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_selectAll = NewAction(*tab, QStringLiteral("&Alle selektieren"), QKeySequence(Qt::CTRL | Qt::Key_A), QStringLiteral("ASelectAll"));
    m_export = NewAction(*tab, QStringLiteral("&Exportieren"), QKeySequence(Qt::CTRL | Qt::Key_E), QStringLiteral("AExport"));
    m_copy = NewAction(*tab, QStringLiteral("&Kopieren"), QKeySequence(Qt::CTRL | Qt::Key_C), QStringLiteral("ACopy"));
    m_delete = NewAction(*tab, QStringLiteral("&Löschen"), QKeySequence(Qt::Key_Delete), QStringLiteral("ADelete"));
    m_reopen = NewAction(*tab, QStringLiteral("&Wieder öffnen in..."), QKeySequence(Qt::CTRL | Qt::Key_O), QStringLiteral("AReopen"));
    // Stays empty until FormShow fills it with the accounts.
    m_reopenMenu = new QMenu(tab);
    m_reopenMenu->setObjectName(QStringLiteral("ReopenMenu"));
    m_reopen->setMenu(m_reopenMenu);
    for (QAction* action : {m_selectAll, m_export, m_copy, m_delete, m_reopen})
        toolBar->addAction(action);
    // A click on the button opens the menu straight away, as reopening needs an account to go to.
    if (auto* button = qobject_cast<QToolButton*>(toolBar->widgetForAction(m_reopen)))
        button->setPopupMode(QToolButton::InstantPopup);
    layout->addWidget(toolBar);

    auto* row = new QHBoxLayout;
    row->addWidget(BuildBookingFilters(*tab));
    m_bookingGrid = NewGrid(*tab, QStringLiteral("dbg_history"), TBookingHistory::BookingCaptions(),
                            m_history->Bookings(), m_bookingsSorted);
    // The same action objects serve the tool bar, the context menu and the shortcuts, so one
    // setEnabled covers all three.
    m_bookingGrid->addActions({m_selectAll, m_export, m_copy, m_delete, m_reopen});
    m_bookingGrid->horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_bookingGrid->horizontalHeader(), &QHeaderView::customContextMenuRequested, this,
            [this](const QPoint& position) { BuildColumnMenu(position); });
    row->addWidget(m_bookingGrid, 1);
    layout->addLayout(row, 1);

    connect(m_selectAll, &QAction::triggered, m_bookingGrid, &QTableView::selectAll);
    connect(m_export, &QAction::triggered, this, [this] { ExportBookings(); });
    connect(m_copy, &QAction::triggered, this, [this] { CopySelection(); });
    connect(m_delete, &QAction::triggered, this, [this] { DeleteBookings(); });
    connect(m_reopen, &QAction::triggered, this, [this] {
        if (auto* button = qobject_cast<QToolButton*>(sender()))
            button->showMenu();
        else
            m_reopenMenu->popup(QCursor::pos());
    });
    // A view gets a new selection model with setModel, so this connection has to follow NewGrid
    // and would be lost if the model were replaced later.
    connect(m_bookingGrid->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { UpdateBookingActions(); });
    m_hiddenBookingFields = TBookingHistory::HiddenFields();
    // Connected after the grid took the proxy, so the view's own reset runs first and the columns
    // are hidden on the fresh header. The actions are updated here as well because a reset drops
    // the selection without sending selectionChanged.
    connect(m_bookingsSorted, &QAbstractItemModel::modelReset, this, [this] {
        HideColumns(*m_bookingGrid, m_history->Bookings(), m_hiddenBookingFields);
        UpdateBookingActions();
    });
    // No signal has arrived yet, so the starting state is set by hand.
    UpdateBookingActions();
    return tab;
}

// Builds the panel whose widgets Filter() reads. Return in the search field and "Filtern" apply
// the filter; ticking the date box or a booking kind changes nothing in the list until then. The
// account list is the exception and filters as soon as its selection changes.
QWidget* THistoryForm::BuildBookingFilters(QWidget& parent)
{
    auto* panel = new QWidget(&parent);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* search = new QGroupBox(QStringLiteral("Suchtext (Namen und Verwendungszwecke)"), panel);
    auto* searchLayout = new QVBoxLayout(search);
    m_searchText = new QLineEdit(search);
    m_searchText->setObjectName(QStringLiteral("edt_historysuch"));
    m_searchText->setClearButtonEnabled(true);
    searchLayout->addWidget(m_searchText);
    layout->addWidget(search);

    auto* dates = new QGridLayout;
    m_useDateFilter = new QCheckBox(QStringLiteral("Datum von:"), panel);
    m_useDateFilter->setObjectName(QStringLiteral("UseDateFilterPart"));
    m_dateFrom = new TDateField(panel);
    m_dateFrom->setObjectName(QStringLiteral("DateVon"));
    m_dateTo = new TDateField(panel);
    m_dateTo->setObjectName(QStringLiteral("DateBis"));
    for (TDateField* edit : {m_dateFrom, m_dateTo}) {
        // Today is a starting value; InitDateRange sets the range when the form is shown. The
        // fields open for input once the date box is ticked.
        edit->SetDate(Clock::Today());
        edit->setEnabled(false);
    }
    dates->addWidget(m_useDateFilter, 0, 0);
    dates->addWidget(m_dateFrom, 0, 1);
    dates->addWidget(new QLabel(QStringLiteral("bis:"), panel), 1, 0, Qt::AlignRight);
    dates->addWidget(m_dateTo, 1, 1);
    layout->addLayout(dates);

    m_kinds = new QListWidget(panel);
    m_kinds->setObjectName(QStringLiteral("CLB_Kind"));
    const THistoryFilter defaults;
    // The items are added in the order of THistoryKind, so row and kind are the same number;
    // Filter() reads them back by that rule. They can be ticked but not selected.
    for (int kind = 0; kind < kHistoryKindCount; ++kind) {
        auto* item = new QListWidgetItem(TBookingHistory::KindCaption(THistoryKind(kind)), m_kinds);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(defaults.Kinds[size_t(kind)] ? Qt::Checked : Qt::Unchecked);
    }
    // Sized to show all kinds without scrolling, so the items must be in the list before the row
    // height is asked for. Five rows of 18 pixels with a frame of 1 would give 90 + 2 + 4 = 96.
    m_kinds->setFixedHeight(m_kinds->sizeHintForRow(0) * kHistoryKindCount + 2 * m_kinds->frameWidth() + 4);
    layout->addWidget(m_kinds);

    m_otherAccount = new QCheckBox(QStringLiteral("&anderes Konto"), panel);
    m_otherAccount->setObjectName(QStringLiteral("CBAccount"));
    m_accounts = new QListWidget(panel);
    m_accounts->setObjectName(QStringLiteral("LBAccounts"));
    m_accounts->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_accounts->setEnabled(false);
    layout->addWidget(m_otherAccount);
    layout->addWidget(m_accounts, 1);

    auto* buttons = new QHBoxLayout;
    auto* filter = new QPushButton(QStringLiteral("&Filtern"), panel);
    filter->setObjectName(QStringLiteral("btn_filter"));
    filter->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    filter->setToolTip(QStringLiteral("Filtern (Strg+F)"));
    auto* all = new QPushButton(QStringLiteral("Alle an&zeigen"), panel);
    all->setObjectName(QStringLiteral("btn_all"));
    buttons->addWidget(filter);
    buttons->addWidget(all);
    layout->addLayout(buttons);

    connect(m_searchText, &QLineEdit::returnPressed, this, [this] { ApplyHistoryFilter(); });
    connect(filter, &QPushButton::clicked, this, [this] { ApplyHistoryFilter(); });
    connect(all, &QPushButton::clicked, this, [this] { ShowAll(); });
    connect(m_useDateFilter, &QCheckBox::toggled, this, [this](bool on) {
        m_dateFrom->setEnabled(on);
        m_dateTo->setEnabled(on);
    });
    // Unticking filters at once, so the account choice stops counting. Ticking just opens the
    // list; the filter follows with the next change of selection or with "Filtern".
    connect(m_otherAccount, &QCheckBox::toggled, this, [this](bool on) {
        m_accounts->setEnabled(on);
        if (!on)
            ApplyHistoryFilter();
    });
    // The test keeps a selection made while the box is off from starting a query.
    connect(m_accounts, &QListWidget::itemSelectionChanged, this, [this] {
        if (m_otherAccount->isChecked())
            ApplyHistoryFilter();
    });
    // Wide enough for the search box's caption in the font in use.
    panel->setFixedWidth(qMax(kFilterPanelWidth, panel->minimumSizeHint().width()));
    return panel;
}

// Lays out the mandate tab like the booking tab, but with its filter above the grid. The two check
// boxes work at different points: one is passed to the loading of the mandates, the other to the
// filter on what is loaded.
QWidget* THistoryForm::BuildMandateTab()
{
    auto* tab = new QWidget(this);
    tab->setObjectName(QStringLiteral("TabMandate"));
    auto* layout = new QVBoxLayout(tab);
    auto* toolBar = new QToolBar(tab);
    toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_selectAllMandates = NewAction(*tab, QStringLiteral("&Alle selektieren"), QKeySequence(Qt::CTRL | Qt::Key_A),
                                    QStringLiteral("ASelectAllMandates"));
    m_exportMandates = NewAction(*tab, QStringLiteral("&Exportieren"), QKeySequence(Qt::CTRL | Qt::Key_E),
                                 QStringLiteral("AExportMandates"));
    m_deleteMandates = NewAction(*tab, QStringLiteral("&Löschen"), QKeySequence(Qt::Key_Delete),
                                 QStringLiteral("ADeleteMandates"));
    for (QAction* action : {m_selectAllMandates, m_exportMandates, m_deleteMandates})
        toolBar->addAction(action);
    layout->addWidget(toolBar);

    auto* filters = new QHBoxLayout;
    auto* caption = new QLabel(QStringLiteral("Name:"), tab);
    m_mandateFilter = new QLineEdit(tab);
    m_mandateFilter->setObjectName(QStringLiteral("EdFilter2"));
    m_mandateFilter->setClearButtonEnabled(true);
    caption->setBuddy(m_mandateFilter);
    m_ignoreSingle = new QCheckBox(QStringLiteral("&Einzelmandate ausblenden"), tab);
    m_ignoreSingle->setObjectName(QStringLiteral("cb_IgnoreSingle"));
    m_thisAccount = new QCheckBox(QStringLiteral("&Nur Mandate zu offenen Buchungen dieses Kontos anzeigen"), tab);
    m_thisAccount->setObjectName(QStringLiteral("cb_ThisAccount"));
    filters->addWidget(caption);
    filters->addWidget(m_mandateFilter, 1);
    filters->addWidget(m_ignoreSingle);
    filters->addWidget(m_thisAccount);
    layout->addLayout(filters);

    m_mandateGrid = NewGrid(*tab, QStringLiteral("dbg_mandates"), TBookingHistory::MandateCaptions(),
                            m_history->Mandates(), m_mandatesSorted);
    m_mandateGrid->addActions({m_selectAllMandates, m_exportMandates, m_deleteMandates});
    layout->addWidget(m_mandateGrid, 1);

    connect(m_selectAllMandates, &QAction::triggered, m_mandateGrid, &QTableView::selectAll);
    connect(m_exportMandates, &QAction::triggered, this, [this] { ExportMandates(); });
    connect(m_deleteMandates, &QAction::triggered, this, [this] { DeleteMandates(); });
    // Typing narrows the loaded mandates with each letter. An emptied field loads them afresh, and
    // LoadMandates then applies the filter again, so the choice about single mandates still holds.
    connect(m_mandateFilter, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.isEmpty())
            LoadMandates();
        else
            ApplyMandateFilter();
    });
    connect(m_ignoreSingle, &QCheckBox::clicked, this, [this] { ApplyMandateFilter(); });
    connect(m_thisAccount, &QCheckBox::clicked, this, [this] { LoadMandates(); });
    connect(m_mandateGrid->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { UpdateMandateActions(); });
    // The hidden fields are a fixed list here, as this grid has no column menu that could change
    // them.
    connect(m_mandatesSorted, &QAbstractItemModel::modelReset, this, [this] {
        HideColumns(*m_mandateGrid, m_history->Mandates(), TBookingHistory::MandateHiddenFields());
        UpdateMandateActions();
    });
    UpdateMandateActions();
    return tab;
}

// Call it before the form is shown. The flag makes FormShow load the mandates in place of putting
// the focus into the booking search.
void THistoryForm::ShowMandatesTab()
{
    m_openOnMandates = true;
    m_tabs->setCurrentIndex(1);
}

// Runs on showing and fills everything that depends on data. The accounts come before ShowAll,
// because Filter() reads the account selection. The columns are measured last, when the grid has
// its rows.
void THistoryForm::FormShow()
{
    FillReopenMenu();
    FillAccountView();
    ShowAll();
    InitDateRange();
    m_bookingGrid->resizeColumnsToContents();
    if (m_openOnMandates)
        LoadMandates();
    else
        m_searchText->setFocus();
}

void THistoryForm::FillReopenMenu()
{
    // Clearing removes the previous items, so a second showing does not double the accounts.
    m_reopenMenu->clear();
    for (const QString& account : m_history->ReopenAccounts()) {
        QAction* item = m_reopenMenu->addAction(MenuCaption(account));
        item->setData(account);
        // Captures the plain account name by value. The item's caption cannot serve for this,
        // since MenuCaption doubles each "&" in it.
        connect(item, &QAction::triggered, this, [this, account] { ReopenSelected(account); });
    }
}

// Refills the account list and preselects one entry: the first account still in use whose name
// equals the current account's, regardless of case. A removed account of that name is passed over.
// If none fits, the first entry is selected, and an empty list stays without a selection.
void THistoryForm::FillAccountView()
{
    // Filling and selecting would otherwise send itemSelectionChanged and, with the account box
    // ticked, run the filter on a half-filled list.
    const QSignalBlocker quiet(m_accounts);
    m_accounts->clear();
    const QIcon removedIcon = style()->standardIcon(QStyle::SP_TrashIcon);
    QListWidgetItem* current = nullptr;
    for (const THistoryAccount& account : m_history->Accounts()) {
        auto* item = new QListWidgetItem(account.Name, m_accounts);
        // Filter() takes the name from here, not from the visible text.
        item->setData(Qt::UserRole, account.Name);
        if (account.Removed) {
            item->setIcon(removedIcon);
            item->setToolTip(QStringLiteral("Dieses Konto gibt es nicht mehr."));
        } else if (!current && account.Name.compare(GlobalOptions().KontoAktuell, Qt::CaseInsensitive) == 0) {
            current = item;
        }
    }
    if (!current && m_accounts->count() > 0)
        current = m_accounts->item(0);
    if (current)
        current->setSelected(true);
}

// A snapshot of the filter panel. Dates and accounts are copied even while their boxes are off;
// UseDateFilter and OtherAccount carry the state of the boxes along with them.
THistoryFilter THistoryForm::Filter() const
{
    THistoryFilter filter;
    filter.SearchText = m_searchText->text();
    filter.UseDateFilter = m_useDateFilter->isChecked();
    filter.From = m_dateFrom->Date();
    filter.To = m_dateTo->Date();
    for (int kind = 0; kind < kHistoryKindCount; ++kind)
        filter.Kinds[size_t(kind)] = m_kinds->item(kind)->checkState() == Qt::Checked;
    filter.OtherAccount = m_otherAccount->isChecked();
    for (const QListWidgetItem* item : m_accounts->selectedItems())
        filter.SelectedAccounts << item->data(Qt::UserRole).toString();
    return filter;
}

// True means that the filter must not run. Both dates are checked only while the date box is
// ticked, and the first invalid one gets the focus; if both are invalid, that is the start date.
bool THistoryForm::DatesRefused()
{
    if (!m_useDateFilter->isChecked())
        return false;
    for (TDateField* edit : {m_dateFrom, m_dateTo}) {
        // Finishes the user's entry before the date is read and judged.
        edit->Finish();
        if (!edit->Date().isValid()) {
            edit->setFocus();
            return true;
        }
    }
    return false;
}

void THistoryForm::ApplyHistoryFilter()
{
    if (!DatesRefused())
        m_history->ApplyHistoryFilter(Filter());
}

// Passes the panel's state along without checking the dates, unlike ApplyHistoryFilter.
void THistoryForm::ShowAll()
{
    m_history->ShowAll(Filter());
}

// Sets the range from the day of the newest processing to today. The date box stays as it is, so
// the range has no effect on the list by itself.
void THistoryForm::InitDateRange()
{
    m_dateFrom->SetDate(m_history->NewestProcessingDate().date());
    m_dateTo->SetDate(Clock::Today());
}

// Offers a tick for each column of the booking grid except the last: five columns give four items.
// The menu is built anew on each call and so shows the current state of the columns.
void THistoryForm::BuildColumnMenu(const QPoint& position)
{
    QMenu menu(this);
    const QAbstractItemModel* model = m_bookingGrid->model();
    for (int column = 0; column + 1 < model->columnCount(); ++column) {
        QAction* item = menu.addAction(MenuCaption(model->headerData(column, Qt::Horizontal).toString()));
        item->setCheckable(true);
        // Set before the connection below, so that the starting tick does not count as a change by
        // the user.
        item->setChecked(!m_bookingGrid->isColumnHidden(column));
        connect(item, &QAction::toggled, this, [this, column](bool visible) {
            const QString field = m_history->Bookings().Fields(column).FieldName();
            // The choice is kept as field names in m_hiddenBookingFields, from which the reset
            // handler restores it after a reload. Removing the name first keeps it from being
            // listed twice.
            m_hiddenBookingFields.removeIf([&field](const QString& name) { return name.compare(field, Qt::CaseInsensitive) == 0; });
            if (!visible)
                m_hiddenBookingFields << field;
            m_bookingGrid->setColumnHidden(column, !visible);
            // A column shown with no width would remain invisible, so it is fitted to its
            // contents.
            if (visible && m_bookingGrid->columnWidth(column) == 0)
                m_bookingGrid->resizeColumnToContents(column);
        });
    }
    menu.exec(m_bookingGrid->horizontalHeader()->mapToGlobal(position));
}

// Selecting all and exporting need rows; copying, deleting and reopening need a selection. Called
// after each change of selection and each model reset.
void THistoryForm::UpdateBookingActions()
{
    const bool rows = m_bookingsSorted->rowCount() > 0;
    const bool selected = m_bookingGrid->selectionModel()->hasSelection();
    m_selectAll->setEnabled(rows);
    m_export->setEnabled(rows);
    m_copy->setEnabled(selected);
    m_delete->setEnabled(selected);
    m_reopen->setEnabled(selected);
}

void THistoryForm::UpdateMandateActions()
{
    const bool rows = m_mandatesSorted->rowCount() > 0;
    const bool selected = m_mandateGrid->selectionModel()->hasSelection();
    m_selectAllMandates->setEnabled(rows);
    m_exportMandates->setEnabled(rows);
    m_deleteMandates->setEnabled(rows && selected);
}

// Returns rows of the dataset in the order the grid shows them. If grid row 3 was picked before
// row 1, they are sorted to 1, 3 and only then mapped. Mapping first would order them by dataset
// position and lose the sorting on screen.
std::vector<int> THistoryForm::SelectedRows(QTableView& grid) const
{
    QModelIndexList selected = grid.selectionModel()->selectedRows();
    std::sort(selected.begin(), selected.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    auto* sorted = static_cast<QSortFilterProxyModel*>(grid.model());
    std::vector<int> rows;
    for (const QModelIndex& index : selected)
        rows.push_back(sorted->mapToSource(index).row());
    return rows;
}

// Turns the selection into record IDs, which still name the same records when a reload moves the
// rows. The order is that of SelectedRows.
QList<qint64> THistoryForm::SelectedIds(QTableView& grid, const QString& field) const
{
    auto* sorted = static_cast<QSortFilterProxyModel*>(grid.model());
    DataSet& data = static_cast<DataSetTableModel*>(sorted->sourceModel())->Data();
    const int column = data.FieldByName(field).Index();
    QList<qint64> ids;
    for (const int row : SelectedRows(grid))
        ids << data.RowValue(row, column).toLongLong();
    return ids;
}

void THistoryForm::CopySelection()
{
    const std::vector<int> rows = SelectedRows(*m_bookingGrid);
    if (!rows.empty())
        m_clipboard.SetText(m_history->FormatSelectionAsText(rows));
}

// Asks for a file, writes the grid and reports the result; both tabs use it. An empty answer from
// the file dialog ends it without a message.
void THistoryForm::Export(QTableView& grid)
{
    const QString chosen = TFileFilter::PromptForFileName({TFileFilters::ffXlsx, TFileFilters::ffText, TFileFilters::ffCsv},
                                                          TFileFilters::ffXlsx, QStringLiteral("Exportieren als"), {}, true);
    if (chosen.isEmpty())
        return;
    const QString fileName = ExportFileName(chosen);
    // A single selected row counts as no choice: with one row selected the whole list is written,
    // with three just those three.
    const bool selectedOnly = grid.selectionModel()->selectedRows().size() > 1;
    bool written = false;
    {
        // The inner block ends before the message is shown, so the wait cursor is gone by then;
        // the guard also restores it when the export throws.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        // The two functions take their last arguments in different order: header kind then
        // selection for Excel, selection then header kind for CSV. Since bool and int convert into
        // each other, a mix-up would compile. Kind 1 writes the column captions.
        written = IsExcelName(fileName)
                      ? ExportGridToExcel(grid, fileName, {}, 1, selectedOnly)
                      : ExportGridToCsv(grid, fileName, {}, u';', selectedOnly, 1);
    }
    if (written)
        ShowInformation(QStringLiteral("Export der Datei %1 erfolgreich.").arg(fileName));
    else
        ShowError(kExportFailed.arg(fileName));
}

void THistoryForm::ExportBookings()
{
    // The columns the user sees: purpose lines shown through the column menu too.
    Export(*m_bookingGrid);
}

void THistoryForm::DeleteBookings()
{
    const QList<qint64> ids = SelectedIds(*m_bookingGrid, QStringLiteral("ID"));
    if (ids.isEmpty())
        return;
    // Clears the selection however the deletion ends, even by an exception. The IDs were read
    // before.
    const auto clear = qScopeGuard([this] { m_bookingGrid->clearSelection(); });
    m_history->DeleteSelected(ids);
}

// Moves the selected bookings back to the open bookings of the account. The message follows the
// work, so it does not appear if ReopenSelected throws.
void THistoryForm::ReopenSelected(const QString& account)
{
    const QList<qint64> ids = SelectedIds(*m_bookingGrid, QStringLiteral("ID"));
    if (ids.isEmpty())
        return;
    m_history->ReopenSelected(ids, account);
    m_bookingGrid->clearSelection();
    // Three bookings give "Die 3 Buchungen ...". Both values go into one arg() call, so a "%1"
    // inside an account name is not taken for a placeholder.
    ShowInformation(ids.size() == 1
                        ? QStringLiteral("Die Buchung ist wieder eine offene Buchung des Kontos \"%1\".").arg(account)
                        : QStringLiteral("Die %1 Buchungen sind wieder offene Buchungen des Kontos \"%2\".")
                              .arg(QString::number(ids.size()), account));
}

// Reads the mandates, all or those for this account's open bookings, and applies the name filter
// again to the new rows. Runs on entering the tab, on showing the form there, when the name is
// emptied and when the account box is clicked.
void THistoryForm::LoadMandates()
{
    m_history->LoadMandates(m_thisAccount->isChecked());
    ApplyMandateFilter();
    // Widths are set on the first load only, first to the contents and then in proportion to the
    // grid, so later loads leave alone what the user has adjusted.
    if (!m_mandatesLoaded) {
        m_mandatesLoaded = true;
        m_mandateGrid->resizeColumnsToContents();
        ScaleGridColumns(*m_mandateGrid);
    }
}

// Works on the mandates already loaded. A DbError from the filter is caught here and shown as a
// message, so callers such as LoadMandates and DeleteMandates carry on after it.
void THistoryForm::ApplyMandateFilter()
{
    try {
        m_history->ApplyMandateFilter(m_mandateFilter->text(), m_ignoreSingle->isChecked());
    } catch (const DbError&) {
        ShowError(QStringLiteral("Nach Name kann nicht gefiltert werden, da alle Mandate ohne Bezug angezeigt werden."));
    }
}

void THistoryForm::ExportMandates()
{
    // The columns the grid shows, under its captions, as the booking export writes them.
    Export(*m_mandateGrid);
}

// Deletes the selected mandates, filters again and then selects the row at which the dataset
// stands, so the user can go on from there.
void THistoryForm::DeleteMandates()
{
    const QList<qint64> ids = SelectedIds(*m_mandateGrid, QStringLiteral("id"));
    if (ids.isEmpty())
        return;
    // Counted from 1 and read before the deletion changes the grid. Grid row 4 gives 5; without a
    // current row -1 + 1 gives 0, which is raised to 1 below.
    const int recNo = m_mandateGrid->currentIndex().row() + 1;
    m_history->DeleteMandates(ids, std::max(recNo, 1));
    ApplyMandateFilter();
    m_mandateGrid->clearSelection();
    // A row of the dataset, which has to be mapped through the proxy to find its place in the
    // sorted grid. A negative value means there is no current row, and nothing is selected.
    const int current = m_history->Mandates().CurrentRow();
    if (current >= 0)
        m_mandateGrid->selectRow(m_mandatesSorted->mapFromSource(m_mandatesSorted->sourceModel()->index(current, 0)).row());
}

// Columns 900 pixels wide in total are stretched when the grid's viewport grows to 1200, a column
// of 150 to 200. At a total of 1400 they stay as they are.
void THistoryForm::resizeEvent(QResizeEvent* event)
{
    TQEVForm::resizeEvent(event);
    // The columns fill a wider grid; a narrower one scrolls rather than squeezing 20
    // columns below their texts.
    if (m_bookingGrid && m_bookingGrid->horizontalHeader()->length() < m_bookingGrid->viewport()->width())
        ScaleGridColumns(*m_bookingGrid);
}

void THistoryDialogService::Show()
{
    Run(false);
}

void THistoryDialogService::ShowMandates()
{
    Run(true);
}

// Runs the form until it is closed. The clipboard is declared before the form, which keeps a
// reference to it. The tab is chosen before ShowModal, because FormShow reads the flag set there.
void THistoryDialogService::Run(bool mandates)
{
    TQtClipboard clipboard;
    auto form = TQEVForm::Create<THistoryForm>(m_host.Database(), m_host.MandateManager(),
                                               [this] { m_host.DoBuchungsRequery(); }, clipboard, m_parent);
    if (mandates)
        form->ShowMandatesTab();
    form->ShowModal();
}
