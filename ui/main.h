#pragma once
// TMainForm, the program's main window: the booking entry form with the list of open
// bookings beside it, the classic menu bar and tool bar, and the status bar. It is a thin
// view: the entry rules live in TBookingEntry, the data side in the data host. Main thread
// only.

#include "framework/Qev.UI.Form.h"
#include "ui/core/BookingEntry.h"
#include "ui/core/DataHost.h"

#include <QHash>
#include <QPointer>

#include <array>
#include <memory>

class QAction;
class QActionGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class TRibbon;
class QSplitter;
class QStyledItemDelegate;
class QTableView;
class QToolBar;
class QToolButton;
class DataSetTableModel;
class TEntryFieldHelpers;
class TEntryPanel;
class TTemplateList;
class TTemplates;
class TFieldBinder;
class TImportActions;
class TPaymentActions;
class TPrintActions;
class TSmartPaste;
class TCardInput;
class TNullableDateEdit;

class TMainForm : public TQEVForm, public IEntryView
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
    QMenu* AccountMenu() const { return m_accountMenu; }
    double Scale() const { return 1.0; }

    // IEntryView
    QString Text(TEntryField field) const override;
    void SetText(TEntryField field, const QString& text) override;
    QString PurposeText(int line) const override;
    QVariant ExecutionDate() const override;
    QVariant MandateDate() const override;
    bool MultiMandate() const override;
    void SetMultiMandate(bool checked) override;
    bool KeepPurposeAmountDate() const override;
    bool MandateReferenceVisible() const override;
    bool WindowVisible() const override;
    void Focus(TEntryField field, bool selectAll = false) override;
    void FocusPurpose(int line) override;
    void ShowTransactionType(const TTransactionTypeLook& look) override;
    void ShowPrintActionText(const TPrintActionText& text) override;
    void UpdateRecord() override;
    void ShowBankName(const QString& text, bool unknown) override;
    void SetBankSearchInTabOrder(bool reachable) override;
    int CursorPosition(TEntryField field) const override;
    void SetSelection(TEntryField field, int start, int length) override;
    void SetPurposeText(int line, const QString& text) override;
    void SetPurposeCursor(int line, int position) override;
    void LayOutPurposeLines(int count, int panelHeight, int minimumHeight) override;
    int MenuHeight() const override;
    int ShownTransactionType() const override;
    void SetTemplateNames(const QStringList& names) override;

protected:
    /// The command line's work at the first show; the program ends after it unless the
    /// line asked for none.
    void HandleCommandLine() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    /// Also hands the keys to the stripe reader's parser.
    void KeyDown(QKeyEvent* event) override;
    /// Status tips become ShowHint's.
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QAction* NewAction(const char* name);
    void CreateActions();
    /// The ribbon or the classic menus, as the option UseRibbonMenu says.
    void SetMenuStyle();
    void CreateRibbon();
    /// The recent imports into the ribbon's application menu, before Before.
    void FillRecentImports(QMenu& menu, QAction* before);
    /// In classic mode the status bar shows the hovered item's hint.
    using TQEVForm::ShowHint;
    void ShowHint(const QString& hint);
    QWidget* CreateSidebar();
    QWidget* CreateEntryPanel();
    void CreateStatusBar();
    void ConnectActions();
    void ConnectHost();
    void InstallEntryHelpers();
    QWidget* CreateBankCodeCell();
    /// The entry helpers' key rules; true when the key was used up.
    bool EntryKeyPress(QLineEdit* edit, const QKeyEvent& key);
    void EntryKeyRelease(QLineEdit* edit, const QKeyEvent& key);
    void VorlagenExecute();
    void ASkontoExecute();
    /// Stores the booking on the form, then shows the history dialog between two requeries.
    void HistoryExecute();
    void ABLZExecute();
    void FormShow();
    void ShowAccountName();
    void KontoPopupExecute();
    /// The settings dialog; afterwards the window follows the chosen account and options.
    void EinstellungenExecute();
    void SetSidebar(bool visible);
    /// Pasting is offered while the clipboard holds text.
    void UpdatePasteActions();
    QLineEdit* Edit(TEntryField field) const;
    QLineEdit* NewEdit(const QString& name, QWidget* parent, const QString& validChars);
    /// A text set by the program counts as typed.
    void SetEditText(QLineEdit* edit, const QString& text);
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
    std::unique_ptr<TBookingEntry> m_entry;
    /// Holds LastClipboardText.
    std::unique_ptr<TSmartPaste> m_smartPaste;
    /// Owned by the services, installed by the window.
    TCardInput* m_cardInput = nullptr;
    /// Owned by the services, installed by the window.
    TEntryFieldHelpers* m_fieldHelpers = nullptr;
    TTemplates* m_templates = nullptr;
    TFieldBinder* m_binder = nullptr;
    QHash<QString, QAction*> m_actions;

    QSplitter* m_splitter = nullptr;
    QWidget* m_sidebar = nullptr;
    QTableView* m_grid = nullptr;
    DataSetTableModel* m_gridModel = nullptr;
    QStyledItemDelegate* m_stateDelegate = nullptr;
    QLabel* m_summary = nullptr;
    QLabel* m_sidebarTitle = nullptr;
    TEntryPanel* m_panel = nullptr;
    QComboBox* m_typeList = nullptr;
    QLabel* m_nameLabel = nullptr;
    QLabel* m_accountLabel = nullptr;
    QLabel* m_initiatorLabel = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_account = nullptr;
    QLineEdit* m_bankCode = nullptr;
    QLabel* m_bankName = nullptr;
    QToolButton* m_bankSearch = nullptr;
    TTemplateList* m_templateList = nullptr;
    QLineEdit* m_amount = nullptr;
    QLineEdit* m_mandateReference = nullptr;
    std::array<QLineEdit*, 14> m_vwzEdits{};
    TNullableDateEdit* m_executionDate = nullptr;
    TNullableDateEdit* m_mandateDate = nullptr;
    QCheckBox* m_multiMandate = nullptr;
    QList<QWidget*> m_mandateWidgets;
    QCheckBox* m_keepValues = nullptr;
    QCheckBox* m_saveAsTemplate = nullptr;
    QToolBar* m_toolBar = nullptr;
    QMenuBar* m_mainMenu = nullptr;
    TRibbon* m_ribbon = nullptr;
    QList<QAction*> m_recentImportItems;
    QMenu* m_accountMenu = nullptr;
    QActionGroup* m_accountGroup = nullptr;
    std::array<QLabel*, 3> m_statusPanels{};
    std::unique_ptr<IMessageBoxes> m_messageBoxes;
};
