#pragma once
// The state and handlers of the import wizard "Import-Assistent" without a widget: the
// source (a file or a data source with its connection string), the table or sheet, the
// text-file options, the kind of bookings and per import field a source column or a
// constant. It reads the source's column names, proposes columns from them and keeps the
// user's choice per source and table as a column scheme. A view shows it and calls the
// handlers; Changed tells the view to read the state again. Main thread only.

#include "payments/Velmo.SEPA.h"
#include "storage/ImportColumnScheme.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>
#include <vector>

class Connection;
class TDatamod;
class TImportFields;

/// Asked when the user presses OK; Cancel ends the wizard.
using TFileSelectEvent = std::function<void(const QString& Filename, bool& Cancel)>;

class TQevDataSetImportForm : public QObject
{
    Q_OBJECT

public:
    static const QStringList kDelimiterItems;
    static const QStringList kDecimalSeparatorItems;
    static const QString kNoColumn;

    explicit TQevDataSetImportForm(TDatamod& datamod, QObject* parent = nullptr);

    // Source.
    bool FileMode = true;
    QString Path;
    QString ConnectionString;
    // Options.
    int IgnoreLines = 0;
    bool IgnoreLinesEnabled = true;
    bool CountLines = false;
    int ImportLinesCount = 0;
    int DelimiterIndex = 0;
    bool DelimiterEnabled = true;
    int DecimalSeparatorIndex = 0;
    bool DecimalSeparatorEnabled = true;
    QStringList Tables;
    int TableIndex = -1;
    bool TableEnabled = false;
    bool OpenEnabled = false;
    QString CheckBox2Caption;
    bool CheckBox2Visible = false;
    bool Checked2 = false;
    // Bookings.
    TTransactionType Kind = TTransactionType::ttTransaction;
    int TemplateType = 0;
    /// The template radios work only once templates can be stored.
    bool TemplatesAvailable = false;
    bool MultiMandateVisible = false;
    bool MultiMandateEnabled = false;
    bool MultiMandateChecked = false;
    // Columns: "Nicht importieren" and the source's names; per field the chosen index and constant.
    QStringList ColumnNames;
    std::vector<int> Selections;
    QStringList Constants;
    // Read state and what the registry held.
    bool ReadFailed = false;
    bool Shown = false;
    QString SavedConString;
    QString SavedPath;
    int SavedTable = -1;
    int HelpContext = 0;

    TFileSelectEvent OnFileSelected;
    /// The fields of the run (set by the component before it shows the form).
    void SetImportFields(const TImportFields* fields);
    const TImportFields* ImportFields() const { return m_fields; }
    QTimer& TimerRetryRead() { return m_retry; }

    /// The caption of the first field's label.
    QString FirstLabel() const;

    void FormCreate();
    void FormShow();
    /// Any result but Cancel stores the column scheme.
    void FormClose(int result);
    /// True when the form may close with OK; false with Cancelled set when OnFileSelected
    /// ended the wizard.
    bool btn_okClick(bool& cancelled);
    void btn_openClick();
    void btn_importdbClick(const QString& newConnectionString);
    void rdb_importdateiClick();
    void rdb_importdbClick();
    void edt_filepathChange();
    /// The file filter of the browse dialog.
    QString edt_filepathEnter() const;
    void cmb_tableChange();
    void cmb_delimiterChange();
    void cmb_DecSepChange();
    void lab_h1_cbChange();
    void RBTT1Click();
    void RBTT2Click();
    void RBTT3Click();
    void TimerRetryReadTimer();

    void SetADOConnectionString(const QString& pConString);
    void SetCountLines(bool value);
    void SetImportLinesCount(int value);
    int GetImportLineCount() const;
    /// "Database" in data-source mode, else the file path.
    QString GetPath() const;
    /// The scheme key: the file path, or the connection string.
    QString GetUniqueDataSourceID() const;
    QChar GetDelimiterChar() const;
    QChar GetDecimalSeparatorChar() const;
    QString TableName() const;

signals:
    void Changed();

private:
    bool FillTableList();
    bool FillAccessTables();
    bool FillDataSourceTables();
    void SelectSavedTable(bool savedSource);
    void ReadColumnNames();
    void RefillSelections();
    void ApplySchemeOrAssign();
    void DetectSeparators();

    TDatamod& m_datamod;
    const TImportFields* m_fields = nullptr;
    /// The scheme row read last, used again while the source and table stay.
    std::optional<TColumnScheme> m_scheme;
    QTimer m_retry;
};
