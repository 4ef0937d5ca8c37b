#pragma once
// TMainForm, the program's main window: the booking entry form with the list of open
// bookings beside it, the classic menu bar and tool bar, and the status bar. It is a thin
// view: the entry rules live in TBookingEntry, the data side in the data host. Main thread
// only.

#include "framework/Qev.UI.Form.h"
#include "ui/core/BookingEntry.h"
#include "ui/core/BookingSearch.h"
#include "ui/core/DataHost.h"

#include <QHash>

#include <array>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QSplitter;
class QTableView;
class QToolBar;
class TAccountMenu;
class TBookingListGrid;
class TCardInput;
class TEntryCommands;
class TEntryFieldHelpers;
class TFindDialog;
class TImportActions;
class TMainEntryForm;
class TPaymentActions;
class TPrintActions;
class TReplaceDialog;
class TRibbon;
class TSmartPaste;
class TTemplates;

class TMainForm : public TQEVForm
{
    Q_OBJECT

public:
    TMainForm(IMainDataHost& host, TMainWindowServices& services, QWidget* parent = nullptr);
    ~TMainForm() override;

    /// The create steps after construction, ending with the database connection.
    void DoCreate() override;

    TBookingEntry& Entry() { return *m_entry; }
    QAction* Action(const QString& name) const { return m_actions.value(name); }
    /// Sets the enabling of every action, as the update handlers do on idle.
    void UpdateActions();
    TPaymentActions& Payments() { return *m_payments; }
    TImportActions& Imports() { return *m_imports; }
    TPrintActions& Prints() { return *m_prints; }
    /// The exit status of the command line's run (0 when there was none).
    int CommandLineStatus() const { return m_commandLineStatus; }

    void ShowBookingList();
    void HideBookingList();
    void SetGridActive(bool active);
    void AdjustGridColumns();
    /// Only the name and the state (amount) columns, the state drawn with its pictures.
    void ShowGridColumns();
    /// Fills the account menu (PopupMenuKonten) as opening it does.
    void PopupMenuKontenPopup();
    QMenu* AccountMenu() const;
    double Scale() const { return 1.0; }

    /// The entry form: its controls and the view the entry rules work through.
    TMainEntryForm& Form() { return *m_form; }
    TBookingSearch& Search() { return *m_search; }

protected:
    /// The command line's work at the first show; the program ends after it unless the
    /// line asked for none.
    void HandleCommandLine() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    /// Also hands the keys to the stripe reader's parser.
    void KeyDown(QKeyEvent* event) override;
    /// Status tips become ShowHint's; the first paint is followed by AfterFirstPaint.
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    /// The summary and the purpose-line warning, which read the whole list.
    void AfterFirstPaint();
    QAction* NewAction(const char* name);
    void CreateActions();
    /// The ribbon or the classic menus, as the option UseRibbonMenu says.
    void SetMenuStyle();
    void CreateRibbon();
    /// The width before any placement is restored.
    int FirstStartWidth() const;
    /// The recent imports into the ribbon's application menu, before Before.
    void FillRecentImports(QMenu& menu, QAction* before);
    /// In classic mode the status bar shows the hovered item's hint.
    using TQEVForm::ShowHint;
    void ShowHint(const QString& hint);
    QWidget* CreateSidebar();
    void CreateStatusBar();
    void ConnectActions();
    void ConnectHost();
    /// Shows the find dialog (not modal) with an empty text.
    void ABuchungSuchenExecute();
    /// Shows the replace dialog; a selection in the form is let go first.
    void ActionReplaceExecute();
    /// Stores the booking on the form, then shows the history dialog between two requeries.
    void HistoryExecute();
    void FormShow();
    void ShowAccountName();
    void KontoPopupExecute();
    /// The settings dialog; afterwards the window follows the chosen account and options.
    void EinstellungenExecute();
    void SetSidebar(bool visible);
    /// Pasting is offered while the clipboard holds text.
    void UpdatePasteActions();
    void Run(const std::function<void()>& work);
    /// Closing lets an empty form go, stores a valid booking, and asks about an invalid one
    /// unless a session end or a signal closes the window.
    bool FormCloseQuery();

    IMainDataHost& m_host;
    TMainWindowServices& m_services;
    std::unique_ptr<TPaymentActions> m_payments;
    TImportActions* m_imports = nullptr;
    TPrintActions* m_prints = nullptr;
    int m_commandLineStatus = 0;
    /// A payment run has the list detached; its outcome, not the summary, goes to the status bar.
    bool m_paymentRunning = false;
    bool m_painted = false;
    std::unique_ptr<TBookingEntry> m_entry;
    std::unique_ptr<TBookingSearch> m_search;
    TFindDialog* m_findDialog = nullptr;
    TReplaceDialog* m_replaceDialog = nullptr;
    /// Holds LastClipboardText.
    std::unique_ptr<TSmartPaste> m_smartPaste;
    /// Owned by the services, installed by the window.
    TCardInput* m_cardInput = nullptr;
    std::unique_ptr<TEntryCommands> m_entryCommands;
    /// Owned by the services, installed by the entry commands.
    TEntryFieldHelpers* m_fieldHelpers = nullptr;
    TTemplates* m_templates = nullptr;
    QHash<QString, QAction*> m_actions;

    QSplitter* m_splitter = nullptr;
    QWidget* m_sidebar = nullptr;
    QTableView* m_grid = nullptr;
    TBookingListGrid* m_gridView = nullptr;
    QLabel* m_summary = nullptr;
    QLabel* m_sidebarTitle = nullptr;
    TMainEntryForm* m_form = nullptr;
    QToolBar* m_toolBar = nullptr;
    QMenuBar* m_mainMenu = nullptr;
    TRibbon* m_ribbon = nullptr;
    QList<QAction*> m_recentImportItems;
    TAccountMenu* m_accountMenu = nullptr;
    std::array<QLabel*, 3> m_statusPanels{};
    std::unique_ptr<IMessageBoxes> m_messageBoxes;
};
