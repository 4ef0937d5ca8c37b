#pragma once
// The settings dialog's page "Drucken": how the transfer forms are printed (what they show,
// the form kind, the margins) and the print templates, which can be opened for editing,
// reset to the shipped ones, exported and imported.

#include <QWidget>

class QCheckBox;
class QComboBox;
class QListWidget;
class QPushButton;
class TGlobalOptions;
class TQEVSpinEdit;

class TSettingsPrintPage final : public QWidget
{
    Q_OBJECT

public:
    explicit TSettingsPrintPage(QWidget* parent);

    void FillOptions(const TGlobalOptions& options);
    void WriteOptions(TGlobalOptions& options) const;
    /// Reads the template list anew, with "- Bitte auswählen -" first and chosen.
    void FillTemplateList();

private:
    QWidget* CreateFormsGroup();
    QWidget* CreateTemplatesGroup();
    void ShowTemplateButtons();
    void EditTemplate();
    void ResetTemplate();
    void ExportTemplate();
    void ImportTemplate();

    QCheckBox* m_printOwner = nullptr;
    QCheckBox* m_printInstitute = nullptr;
    QCheckBox* m_printBankCode = nullptr;
    QCheckBox* m_printDate = nullptr;
    QComboBox* m_formType = nullptr;
    QCheckBox* m_printEmptyAmounts = nullptr;
    TQEVSpinEdit* m_marginTop = nullptr;
    TQEVSpinEdit* m_marginLeft = nullptr;
    QListWidget* m_templates = nullptr;
    QPushButton* m_editTemplate = nullptr;
    QPushButton* m_resetTemplate = nullptr;
    QPushButton* m_exportTemplate = nullptr;
};
