#pragma once
// The import wizard component: builds the import fields for the payment type, shows the
// wizard form through a view (or, with AutoClose, runs it unseen), and after OK runs the
// importer that fits the chosen source; every row reaches OnRowOutput. Its last settings
// live in section "Import" of RegKey. Main thread only.

#include "storage/QevDataSetImportForm.h"
#include "storage/Velmo.Import.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class TDatamod;

VELMO_DECLARE_EXCEPTION(EDatasetImportError, EImportException)

class TQevDataSetImport;

/// Shows the wizard form modally and returns its modal result; the view calls the form's
/// FormShow when it shows and FormClose with the result when it closes.
class IQevDataSetImportView
{
public:
    virtual ~IQevDataSetImportView() = default;
    virtual int ShowModal(TQevDataSetImportForm& form) = 0;
};

class TQevDataSetImport : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Path READ Path)
    Q_PROPERTY(int HelpContext MEMBER HelpContext)
    Q_PROPERTY(QString RegKey MEMBER RegKey)
    Q_PROPERTY(bool SaveSettings MEMBER SaveSettings)
    Q_PROPERTY(QString DefaultPath MEMBER DefaultPath)
    Q_PROPERTY(bool AutoClose MEMBER AutoClose)
    Q_PROPERTY(int TemplateType MEMBER TemplateType)
    Q_PROPERTY(QString CheckBox2Caption MEMBER CheckBox2Caption)
    Q_PROPERTY(bool CheckBox2Visible MEMBER CheckBox2Visible)
    Q_PROPERTY(bool Checked2 MEMBER Checked2)
    Q_PROPERTY(bool MultiMandate READ MultiMandate)

public:
    TQevDataSetImport(TDatamod& datamod, QObject* owner = nullptr);
    ~TQevDataSetImport() override;

    int HelpContext = 0;
    QString RegKey;
    bool SaveSettings = true;
    QString DefaultPath;
    bool AutoClose = false;
    int TemplateType = 0;
    QString CheckBox2Caption;
    bool CheckBox2Visible = false;
    bool Checked2 = false;
    TTransactionType TransactionType = TTransactionType::ttTransaction;
    /// Whether the form lets the user choose templates.
    bool TemplatesAvailable = false;

    TDataSetEvent OnRowOutput;
    TFileSelectEvent OnFileSelected;
    /// The row number (0-based, after the ignored lines) before each row is handed on.
    TNewRowEvent OnNewRow;
    /// Runs the import it is given, for instance inside one database transaction; without
    /// it the import runs as it is.
    std::function<void(const std::function<void()>& import)> RunImport;

    QString Path() const { return m_path; }
    const TImportFields* ImportFields() const { return m_fields.get(); }
    bool MultiMandate() const;
    /// The decimal separator of the run's amounts (the form's choice for a text file).
    QChar DecimalSeparator() const { return m_decimalSeparator; }
    /// Lines the importer skipped at the start of the source.
    int IgnoredLines() const { return m_form.IgnoreLines; }
    bool Cancelled() const { return m_cancelled; }
    bool Importing() const { return m_importing; }
    TQevDataSetImportForm& Form() { return m_form; }

    /// Without AutoClose a view is needed (EInvalidOperation otherwise).
    void Execute(IQevDataSetImportView* view = nullptr);
    void Cancel() { m_cancelled = true; }

private:
    void PrepareForm();
    void LoadSettings();
    void StoreSettings();
    void WriteSettings();
    void RunImporter();

    TDatamod& m_datamod;
    TQevDataSetImportForm m_form;
    std::unique_ptr<TImportFields> m_fields;
    QString m_path;
    QChar m_decimalSeparator;
    bool m_cancelled = false;
    bool m_importing = false;
};
