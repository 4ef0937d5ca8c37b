#pragma once
// TOffeneBuchungenForm, the dialog "Buchungen übertragen": the user picks which open
// bookings of the current account go into a payment file, an online submission or a print
// of transfer forms. A view over TOpenBookingsSelection, which holds every rule; the caller
// sets the mode, shows it modally and reads the selection (Data) after OK.

#include "ui/core/OpenBookingsSelection.h"

#include <QDialog>

#include <memory>

class Connection;
class QCheckBox;
class TDateField;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSortFilterProxyModel;
class QTableView;
class DataSetTableModel;
class TQevPathEdit;

class TOffeneBuchungenForm : public QDialog
{
    Q_OBJECT

public:
    explicit TOffeneBuchungenForm(Connection& connection, QWidget* parent = nullptr);
    ~TOffeneBuchungenForm() override;

    TOpenBookingsSelection& Selection() { return *m_selection; }
    DataSet& Data() { return m_selection->Data(); }

    void SetSEPAMode(bool value);
    void DisableDebits();
    void SetPrintFormsMode(bool value);
    /// The first call remembers the file name; every call shows the path.
    void SetDestination(const QString& path);
    QString GetDestination() const;
    bool IsDebit() const;
    bool IsDebitEnabled() const;
    bool IsPrintFormsMode() const;

    /// The choice was all open bookings; the caller copies ShowAllBuchungen in and out.
    bool AllOpen = true;
    QString DestinationFileName;
    QString DestinationFolder;

    /// Whether the current booking of the main window is a direct debit (FormShow).
    bool CurrentBookingIsDebit = false;
    /// The earliest open booking's date and whether the selection's dates differ (DTAUS).
    std::function<QDate()> EarliestDate;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void ApplySelection();
    void LayOutColumns();
    void ShowExecutionDate();
    void DestinationChanged();

    std::unique_ptr<TOpenBookingsSelection> m_selection;
    DataSetTableModel* m_model = nullptr;
    QSortFilterProxyModel* m_sorted = nullptr;
    QTableView* m_grid = nullptr;
    QRadioButton* m_all = nullptr;
    QRadioButton* m_today = nullptr;
    QRadioButton* m_untilDate = nullptr;
    TDateField* m_date = nullptr;
    QGroupBox* m_kind = nullptr;
    QRadioButton* m_transfer = nullptr;
    QRadioButton* m_debit = nullptr;
    QLabel* m_count = nullptr;
    QLabel* m_sum = nullptr;
    QLabel* m_fileDate = nullptr;
    QLabel* m_pathLabel = nullptr;
    TQevPathEdit* m_destination = nullptr;
    /// Off while a key is held in the path edit: typing is taken when the edit is left.
    bool m_takeDestinationChanges = true;
    QCheckBox* m_swap = nullptr;
    QPushButton* m_ok = nullptr;
};
