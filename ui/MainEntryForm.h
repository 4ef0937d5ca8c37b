#pragma once
// The main window's booking entry form: its controls in the coloured panel, bound to the
// current booking, and the view that the entry rules, the entry helpers and the search work
// through. It also applies the helpers' key rules to its edits. Main thread only.

#include "ui/core/BookingEntry.h"

#include <QHash>
#include <QObject>

#include <array>
#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMainWindow;
class QPushButton;
class QToolButton;
class TDataSource;
class TEntryFieldHelpers;
class TDateField;
class TEntryPanel;
class TFieldBinder;
class TTemplateList;
class TTemplates;

class TMainEntryForm final : public QObject, public IEntryView
{
    Q_OBJECT

public:
    /// Runs a piece of the form's work, showing what it raises.
    using TRunner = std::function<void(const std::function<void()>&)>;

    /// Builds the panel as a child of Window, its edits bound to the rows of Bookings.
    TMainEntryForm(QMainWindow& window, TDataSource& bookings, const QHash<QString, QAction*>& actions,
                   TRunner run, double scale);

    TEntryPanel* Panel() const { return m_panel; }
    QLineEdit* Edit(TEntryField field) const;
    QComboBox* TypeList() const { return m_typeList; }
    QCheckBox* KeepValues() const { return m_keepValues; }
    QCheckBox* SaveAsTemplate() const { return m_saveAsTemplate; }
    QToolButton* BankSearchButton() const { return m_bankSearch; }
    /// The account's initiator, under the initiator caption and as its tool tip.
    void SetInitiatorHint(const QString& initiator);
    /// Called whenever an edit's text changes.
    std::function<void()> OnEdited;
    /// The bank-code search button was clicked.
    std::function<void()> OnBankSearch;

    /// The helpers' field and key rules; the form gives them its changes from now on.
    void AttachHelpers(TEntryFieldHelpers& helpers, TTemplates& templates);
    /// The entry helpers' key rules for an edit of the form; true when the key was used up.
    bool KeyPress(QLineEdit* edit, const QKeyEvent& key);
    void KeyRelease(QLineEdit* edit, const QKeyEvent& key);
    /// Shows the current booking in the controls the user has not changed.
    void Reload();
    /// Unbinds the controls: from now on nothing reaches the booking.
    void ReleaseBinder();

    // IEntryView
    QString Text(TEntryField field) const override;
    void SetText(TEntryField field, const QString& text) override;
    QString PurposeText(int line) const override;
    QVariant ExecutionDate() const override;
    QVariant MandateDate() const override;
    /// Also when it is empty.
    QString ExecutionDateIssue() const override;
    QString MandateDateIssue() const override;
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
    /// Light red with the reason as tool tip and in the status bar.
    void ShowAmountIssue(const QString& issue) override;
    int CursorPosition(TEntryField field) const override;
    void SetSelection(TEntryField field, int start, int length) override;
    void SetPurposeText(int line, const QString& text) override;
    void SetPurposeCursor(int line, int position) override;
    void LayOutPurposeLines(int count, int panelHeight, int minimumHeight) override;
    /// The ribbon's height with the ribbon, else the cool bar's (menu bar and tool bar).
    int MenuHeight() const override;
    int ShownTransactionType() const override;
    void SetTemplateNames(const QStringList& names) override;
    QString DataEditText(int position) const override;
    bool DataEditVisible(int position) const override;
    void SelectInDataEdit(int position, int start, int length) override;
    void DataEditSelection(int position, int& start, int& length) const override;
    void SetDataEditText(int position, const QString& text) override;
    /// Lets a selection in the data edit at that place (1-based, form order) go.
    void Deselect(int position);

protected:
    /// A key typed while the bank-code search button has the focus goes on into the amount,
    /// where Tab would have brought it.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreatePanel();
    QWidget* CreateBankCodeCell();
    void CreateInitiatorName(int& row);
    void CreatePurposeLines(int& row);
    void CreateMandateFields(int& row);
    void SetTabOrder(QWidget* closeButton);
    void Bind(TDataSource& bookings);
    QLineEdit* NewEdit(const QString& name, const QString& validChars, bool upperCase = false);
    TDateField* NewDateField(const QString& name);
    /// Puts a field's reason for refusing its text into the status bar, in place of the
    /// reason it showed before (Shown); an empty Issue takes that away.
    void ShowIssueInStatusBar(QString& shown, const QString& issue);
    /// A text set by the program counts as typed.
    void SetEditText(QLineEdit* edit, const QString& text);
    QLineEdit* DataEdit(int position) const;
    bool NameKeyPress(const QKeyEvent& key);
    bool PurposeKeyPress(QLineEdit* edit, const QKeyEvent& key);
    QAction* Action(const char* name) const;

    QMainWindow& m_window;
    const QHash<QString, QAction*>& m_actions;
    TRunner m_run;
    double m_scale;
    TFieldBinder* m_binder = nullptr;
    TEntryFieldHelpers* m_helpers = nullptr;
    TTemplates* m_templates = nullptr;

    TEntryPanel* m_panel = nullptr;
    QComboBox* m_typeList = nullptr;
    QLabel* m_nameLabel = nullptr;
    QLabel* m_accountLabel = nullptr;
    QLabel* m_initiatorLabel = nullptr;
    QLineEdit* m_initiatorName = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_account = nullptr;
    QLineEdit* m_bankCode = nullptr;
    QLabel* m_bankName = nullptr;
    QToolButton* m_bankSearch = nullptr;
    TTemplateList* m_templateList = nullptr;
    QLineEdit* m_amount = nullptr;
    QString m_amountIssue;
    QPushButton* m_clearPurposes = nullptr;
    QLineEdit* m_mandateReference = nullptr;
    std::array<QLineEdit*, 14> m_vwzEdits{};
    TDateField* m_executionDate = nullptr;
    QString m_executionDateIssue;
    TDateField* m_mandateDate = nullptr;
    QString m_mandateDateIssue;
    QCheckBox* m_multiMandate = nullptr;
    QList<QWidget*> m_mandateWidgets;
    QCheckBox* m_keepValues = nullptr;
    QCheckBox* m_saveAsTemplate = nullptr;
};
