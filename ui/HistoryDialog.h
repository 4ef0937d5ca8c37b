#pragma once
// THistoryForm, "Buchungshistorie": the processed bookings of one or several accounts,
// searched by text, date and kind, copied as a text table, exported as CSV or XLSX,
// deleted or reopened in an account; a second tab lists, filters, exports and deletes the
// SEPA mandates. A view over TBookingHistory, created for one modal run.
// THistoryDialogService opens it for the main window. Main thread only.

#include "framework/Qev.UI.Form.h"
#include "ui/core/MainWindowServices.h"

#include <memory>
#include <vector>

class Connection;
class DataSet;
class IClipboard;
class IMainDataHost;
class QAction;
class QCheckBox;
class TDateField;
class QLineEdit;
class QListWidget;
class QMenu;
class QSortFilterProxyModel;
class QTabWidget;
class QTableView;
class TBookingHistory;
class TSEPAMandateManager;
struct THistoryFilter;

class THistoryForm : public TQEVForm
{
    Q_OBJECT

public:
    /// Requery: the data module's bookings, read again after a deletion.
    THistoryForm(Connection& connection, TSEPAMandateManager& mandateManager, std::function<void()> requery,
                 IClipboard& clipboard, QWidget* parent = nullptr);
    ~THistoryForm() override;

    /// Opens on the tab "SEPA Mandate" instead of "Buchungen".
    void ShowMandatesTab();
    TBookingHistory& History() { return *m_history; }
    QTableView* dbg_history() const { return m_bookingGrid; }
    QTableView* dbg_mandates() const { return m_mandateGrid; }

    void ApplyHistoryFilter();
    void ShowAll();
    void CopySelection();
    void ExportBookings();
    void DeleteBookings();
    void ReopenSelected(const QString& account);
    void ExportMandates();
    void DeleteMandates();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    /// Whether the date filter is on with a date field whose text is no date (it is marked
    /// and focused); nothing is searched then.
    bool DatesRefused();
    QWidget* BuildBookingTab();
    QWidget* BuildBookingFilters(QWidget& parent);
    QWidget* BuildMandateTab();
    QAction* NewAction(QWidget& owner, const QString& caption, const QKeySequence& shortcut, const QString& name);
    QTableView* NewGrid(QWidget& parent, const QString& name, const QStringList& captions, DataSet& data,
                        QSortFilterProxyModel*& sorted);
    void FormShow();
    void FillReopenMenu();
    void FillAccountView();
    void InitDateRange();
    void BuildColumnMenu(const QPoint& position);
    THistoryFilter Filter() const;
    void UpdateBookingActions();
    void UpdateMandateActions();
    void LoadMandates();
    void ApplyMandateFilter();
    QList<qint64> SelectedIds(QTableView& grid, const QString& field) const;
    std::vector<int> SelectedRows(QTableView& grid) const;
    /// Asks for the file and writes the rows with the columns the grid shows, under its captions.
    void Export(QTableView& grid);

    std::unique_ptr<TBookingHistory> m_history;
    IClipboard& m_clipboard;
    QTabWidget* m_tabs = nullptr;
    QTableView* m_bookingGrid = nullptr;
    QTableView* m_mandateGrid = nullptr;
    QSortFilterProxyModel* m_bookingsSorted = nullptr;
    QSortFilterProxyModel* m_mandatesSorted = nullptr;
    /// The booking fields whose columns the grid hides, as the column menu left them.
    QStringList m_hiddenBookingFields;
    QLineEdit* m_searchText = nullptr;
    QCheckBox* m_useDateFilter = nullptr;
    TDateField* m_dateFrom = nullptr;
    TDateField* m_dateTo = nullptr;
    QListWidget* m_kinds = nullptr;
    QCheckBox* m_otherAccount = nullptr;
    QListWidget* m_accounts = nullptr;
    QMenu* m_reopenMenu = nullptr;
    QAction* m_selectAll = nullptr;
    QAction* m_export = nullptr;
    QAction* m_copy = nullptr;
    QAction* m_delete = nullptr;
    QAction* m_reopen = nullptr;
    QLineEdit* m_mandateFilter = nullptr;
    QCheckBox* m_ignoreSingle = nullptr;
    QCheckBox* m_thisAccount = nullptr;
    QAction* m_selectAllMandates = nullptr;
    QAction* m_exportMandates = nullptr;
    QAction* m_deleteMandates = nullptr;
    bool m_mandatesLoaded = false;
    bool m_openOnMandates = false;
};

/// Opens the history dialog over the data host's connection and mandate store; the
/// clipboard is the desktop's.
class THistoryDialogService final : public IHistoryDialog
{
public:
    explicit THistoryDialogService(IMainDataHost& host, QWidget* parent = nullptr) : m_host(host), m_parent(parent) {}
    bool Available() const override { return true; }
    void Show() override;
    void ShowMandates() override;

private:
    void Run(bool mandates);

    IMainDataHost& m_host;
    QWidget* m_parent;
};
