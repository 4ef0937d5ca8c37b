#pragma once
// TListeDruckAuswahlDlg, "Auswahl des Speichervorgangs": the user picks one save run of the
// current account (or all open bookings) to print its booking list, or an exported run to
// write its file again. A view over TListPrintSelection, which reads the runs and builds the
// chosen set. Main thread only.

#include "framework/Qev.UI.Form.h"

class DataSet;
class QCheckBox;
class QListWidget;
class QPushButton;
class TListPrintSelection;

class TListeDruckAuswahlDlg : public TQEVForm
{
    Q_OBJECT

public:
    /// The selection's HasTransactions must have read the runs.
    explicit TListeDruckAuswahlDlg(TListPrintSelection& selection, QWidget* parent = nullptr);

    /// Shows the runs modally; on OK Target holds the chosen bookings. False when cancelled.
    bool Execute(DataSet& target);

    QListWidget* lsb_listdruck() const { return m_list; }
    QCheckBox* OnlyFirstPurposeCB() const { return m_onlyFirstPurpose; }

private:
    TListPrintSelection& m_selection;
    QListWidget* m_list = nullptr;
    QCheckBox* m_onlyFirstPurpose = nullptr;
    QPushButton* m_ok = nullptr;
};
