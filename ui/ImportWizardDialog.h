#pragma once
// "Import-Assistent": the window of the import wizard. It shows a TQevDataSetImportForm's
// state, hands the user's choices to its handlers and redraws when the form changes.
// Main thread only.

#include "storage/QevDataSetImport.h"

#include <QDialog>

#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class TQEVSpinEdit;
class QWidget;
class TQevPathEdit;

class TImportWizardDialog final : public QDialog, public IQevDataSetImportView
{
    Q_OBJECT

public:
    explicit TImportWizardDialog(QWidget* parent = nullptr);

    int ShowModal(TQevDataSetImportForm& form) override;

protected:
    /// The mandate check box's balloon when the mouse enters it.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Build();
    void BuildColumns();
    void Refresh();
    void TakePath();
    void ChooseSource();
    void Accept();

    TQevDataSetImportForm* m_form = nullptr;
    QRadioButton* m_fileMode = nullptr;
    QRadioButton* m_dbMode = nullptr;
    TQevPathEdit* m_path = nullptr;
    QPushButton* m_open = nullptr;
    QPushButton* m_source = nullptr;
    TQEVSpinEdit* m_ignoreLines = nullptr;
    TQEVSpinEdit* m_linesCount = nullptr;
    QComboBox* m_decimal = nullptr;
    QComboBox* m_delimiter = nullptr;
    QComboBox* m_table = nullptr;
    QCheckBox* m_extra = nullptr;
    QRadioButton* m_templateTypes[3] = {};
    QComboBox* m_kind = nullptr;
    QCheckBox* m_multiMandate = nullptr;
    QScrollArea* m_scroll = nullptr;
    std::vector<QLabel*> m_labels;
    std::vector<QComboBox*> m_columns;
    std::vector<QLineEdit*> m_constants;
};
