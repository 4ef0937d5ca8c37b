#pragma once
// TVorlagenForm, the dialog "Neue Überweisung aus Vorlage erstellen": the templates of the
// current account, one per payee account, from which the user picks one or several to make
// bookings, filters the list, or deletes templates. One instance per process
// (getInstance), freed by FreeInstance; between showings it keeps its check box, columns
// and sort order. The template rules live in TTemplates.

#include "framework/Qev.UI.Form.h"

#include <QList>

class DataSet;
class DataSetTableModel;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class TTemplates;
class TTemplateFilterModel;

class TVorlagenForm : public TQEVForm
{
    Q_OBJECT

public:
    /// The single instance, created on first use over the templates dataset.
    static TVorlagenForm& getInstance(TTemplates& templates, DataSet& data);
    /// The instance when there is one.
    static TVorlagenForm* Instance();
    static void FreeInstance();

    TVorlagenForm(TTemplates& templates, DataSet& data);
    ~TVorlagenForm() override;

    /// OK (or a double click on a selected row) leaves the chosen IDs in ChosenIDs.
    int ShowModal() override;
    int SelectedCount() const;
    void SetOnlyAccountData(bool value);
    /// The caption names what the new bookings become: direct debits or credit transfers.
    void SetForDebits(bool debits);
    bool OnlyAccountData() const;
    const QList<int>& ChosenIDs() const { return m_chosenIds; }
    /// Makes bookings of the chosen templates, then reloads the list.
    void InsertTemplates();

    QTableView& Grid() const { return *m_grid; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ReloadTemplates();
    void LayOutColumns();
    void RestoreSelection(int recNo);
    void UpdateButtons();
    void DeleteSelected();
    void SelectAll();
    void CollectChosen();
    int IdOfRow(int viewRow) const;
    QList<int> SelectedViewRows() const;

    TTemplates& m_templates;
    DataSet& m_data;
    DataSetTableModel* m_model = nullptr;
    TTemplateFilterModel* m_filter = nullptr;
    QTableView* m_grid = nullptr;
    QLabel* m_accountName = nullptr;
    QLabel* m_count = nullptr;
    QLineEdit* m_filterEdit = nullptr;
    QCheckBox* m_onlyAccountData = nullptr;
    QPushButton* m_create = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_selectAll = nullptr;
    QList<int> m_chosenIds;
};
