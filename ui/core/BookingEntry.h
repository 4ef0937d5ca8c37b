#pragma once
// The rules of the main window's entry form, without a widget: when a booking counts as
// empty, how it is checked and stored, how new, duplicated, deleted and done bookings come
// about, how the form moves between bookings and how it looks for each payment type. The
// window shows the form through IEntryView; the data module's side comes through
// IBookingStore. Main thread only.

#include "payments/validation.h"
#include "ui/core/DataSource.h"
#include "ui/core/MainWindowServices.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

class Connection;
class DataSet;
class TSEPAMandateManager;
enum class TTransactionType;

enum class TEntryField { Name, Account, BankCode, Amount, MandateReference };

/// How the form looks for a payment type. Colours are 0xRRGGBB.
struct TTransactionTypeLook
{
    int Type = 0;
    bool MandateFieldsVisible = false;
    QString NameLabel;
    QString AccountLabel;
    QString InitiatorLabel;
    quint32 BrushColor = 0;
    quint32 PenColor = 0;
    /// Only meaningful while the mandate fields are visible.
    bool MultiMandateChecked = false;
};

struct TPrintActionText
{
    QString Caption;
    QString Hint;
};

/// The caption and hint of the form-printing action for a payment type and the options.
TPrintActionText PrintActionTextFor(int type, bool debitAsSEPADebit, bool lastschriftAlsAAuftrag);

/// The entry form as the rules see it.
class IEntryView
{
public:
    virtual ~IEntryView() = default;
    virtual QString Text(TEntryField field) const = 0;
    virtual void SetText(TEntryField field, const QString& text) = 0;
    /// Line 1 to 14.
    virtual QString PurposeText(int line) const = 0;
    /// The pickers' dates; null while empty.
    virtual QVariant ExecutionDate() const = 0;
    virtual QVariant MandateDate() const = 0;
    /// Why the execution date on the form is none or missing; empty while it is in order.
    virtual QString ExecutionDateIssue() const { return {}; }
    /// Why the text of a shown mandate date is no date; empty while it is one or empty.
    virtual QString MandateDateIssue() const { return {}; }
    virtual bool MultiMandate() const = 0;
    virtual void SetMultiMandate(bool checked) = 0;
    /// "Verwendungszweck, Betrag und  Termin beibehalten".
    virtual bool KeepPurposeAmountDate() const = 0;
    virtual bool MandateReferenceVisible() const = 0;
    virtual bool WindowVisible() const = 0;
    virtual void Focus(TEntryField field, bool selectAll = false) = 0;
    virtual void FocusPurpose(int line) = 0;
    virtual void ShowTransactionType(const TTransactionTypeLook& look) = 0;
    virtual void ShowPrintActionText(const TPrintActionText& text) = 0;
    /// Writes what the focused control holds into the row buffer, as leaving it would.
    virtual void UpdateRecord() = 0;

    // What the entry helpers need. Positions are 0-based; texts set here count as typed.
    /// The bank name under the bank code; Unknown shows it red.
    virtual void ShowBankName(const QString& text, bool unknown) = 0;
    /// Whether Tab reaches the bank-code search button.
    virtual void SetBankSearchInTabOrder(bool reachable) = 0;
    /// Marks the amount as no amount, saying why; an empty Issue takes the mark away.
    virtual void ShowAmountIssue(const QString& issue) { (void)issue; }
    virtual int CursorPosition(TEntryField field) const = 0;
    /// Selects Length characters from Start and leaves the caret at the selection's end.
    virtual void SetSelection(TEntryField field, int start, int length) = 0;
    virtual void SetPurposeText(int line, const QString& text) = 0;
    virtual void SetPurposeCursor(int line, int position) = 0;
    /// Shows purpose lines 1 to Count, the entry panel PanelHeight pixels high and the window
    /// at least MinimumHeight (a maximised window keeps its size).
    virtual void LayOutPurposeLines(int count, int panelHeight, int minimumHeight) = 0;
    /// The height of the menus above the entry form.
    virtual int MenuHeight() const = 0;
    /// The payment type the type list shows (0-3).
    virtual int ShownTransactionType() const = 0;
    /// The payee names of the template list.
    virtual void SetTemplateNames(const QStringList& names) = 0;

    // The data edits in form order, 1-based (TBookingSearch::DataEditCount).
    virtual QString DataEditText(int position) const
    {
        (void)position;
        return {};
    }
    virtual bool DataEditVisible(int position) const
    {
        (void)position;
        return false;
    }
    /// Focuses the edit and selects Length characters from Start (0-based).
    virtual void SelectInDataEdit(int position, int start, int length)
    {
        (void)position;
        (void)start;
        (void)length;
    }
    /// The edit's selection; Length 0 when there is none.
    virtual void DataEditSelection(int position, int& start, int& length) const
    {
        (void)position;
        start = length = 0;
    }
    /// Sets the edit's text as if typed.
    virtual void SetDataEditText(int position, const QString& text)
    {
        (void)position;
        (void)text;
    }
};

/// The data module's side of the entry form.
class IBookingStore
{
public:
    virtual ~IBookingStore() = default;
    virtual DataSet& Bookings() = 0;
    virtual Connection& Database() = 0;
    /// Raise EMultiUserDatabaseException on a conflict (already reported).
    virtual void DoEdit() = 0;
    virtual void DoPost() = 0;
    virtual void DoDelete() = 0;
    virtual void DoBuchungsRequery() = 0;
    virtual void BuchungenReopen() = 0;
    /// The current account's payment type (0-3).
    virtual int AccountDefaultType() = 0;
    virtual void SetAccountDefaultType(int type) = 0;
    virtual TSEPAMandateManager& MandateManager() = 0;
    /// Frees the mandate store; the next use collects it again for the current account.
    virtual void ResetMandateManager() {}
};

class TBookingEntry : public QObject
{
    Q_OBJECT

public:
    TBookingEntry(IEntryView& view, IBookingStore& store, TDataSource& sync, TMainWindowServices& services,
                  QObject* parent = nullptr);
    ~TBookingEntry() override;

    bool IsTransactionEmpty();
    bool IsFormEmpty() const;
    TTransactionState ValidateCurrentTransaction(QString& pMessage);
    bool ValidateBeforePost(bool pSilentMode);
    bool ValidateBuchung();
    bool PostTransaction(bool pSilentMode);
    void DeleteTransaction();
    void UpdateMandateFields();
    void ConvertToIBAN();
    void SetTransactionTypeUI(int type);
    void SetPrintActionCaption(int type);
    void FocusFirstEmptyField();

    void AttachScrollHandler();
    void DetachScrollHandler();
    bool ScrollHandlerAttached() const { return m_scrollHandlerAttached; }

    // Actions and their enabling.
    void BuchungenNew();
    void ABuchungAbschluss();
    void BuchungLoeschen();
    bool CanDelete() const;
    void BuchungenLoeschAlle();
    bool CanDeleteAll() const;
    void DuplicateBuchung();
    bool CanDuplicate() const;
    void BuchungenFirst();
    void BuchungenBack();
    void BuchungenNext();
    void BuchungenLast();
    bool CanMoveBack() const;
    bool CanMoveForward() const;
    void MarkAsDone();
    bool CanMarkAsDone() const;
    void LastschriftAction();
    /// The user picked a payment type in the type list.
    void TransactionTypeChosen(int index);

    bool Modified() const { return m_modified; }
    void SetModified(bool value) { m_modified = value; }
    bool TemplateLoading() const { return m_templateLoading; }
    void SetTemplateLoading(bool value) { m_templateLoading = value; }

private:
    class ScrollHandlerPause;

    DataSet& Bookings() const;
    bool HasCurrentRow() const;
    /// 1-based place of the current row in the list, also for a new row.
    int Position() const;
    bool Editing() const;
    void DataChanged();
    void StateChanged();
    void BookingsBeforeScroll();
    double AmountOnForm() const;
    int CurrentRowType();
    /// Gives the new row the previous booking's type, and its key where it fits the type.
    void TakeOverTransactionType(TTransactionType type, const QString& key);
    bool MultiMandateStored();

    IEntryView& m_view;
    IBookingStore& m_store;
    TDataSource& m_sync;
    TMainWindowServices& m_services;
    bool m_scrollHandlerAttached = false;
    bool m_modified = false;
    bool m_templateLoading = false;
};
