#pragma once
// The import drivers: DTAUS and SEPA XML files through their importers, CSV, spreadsheet
// and Access files with their separators detected, the column header read, and the stored
// column scheme or else the automatic assignment of columns to booking fields. Every row
// becomes an open booking of the current account, one database transaction per source;
// problems of single rows go to an error list. The command line and the window's import
// actions call them. Main thread only.

#include "payments/Velmo.SEPA.h"
#include "platform/clock/Clock.h"
#include "storage/ErrorList.h"
#include "ui/core/AutomationServices.h"

#include <QChar>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

class TTransactionFileImporter;
class DataSet;
class IQevDataSetImportView;
class ITemplates;
class TImportFields;
class TQevDataSetImport;
class TSEPAMandateManager;
class TTransaction;
class TTransactionAccount;
struct TBookingWidths;
struct TMainWindowServices;

/// Without a window: each entry of the list as a warning through the dialog service, then
/// the list is emptied.
void ShowImportErrorsAsWarnings(TErrorList& errors);

/// The amount of an imported row in cents, or why the row is refused.
struct TImportAmount
{
    qint64 Cents = 0;
    /// A German sentence; empty when the amount is taken.
    QString Refusal;
};

/// An amount text of an import: a number with the run's decimal separator, or a number with
/// "EUR" or "€" before or after it, with or without thousands groups; an empty text is 0.
/// Refused: no number, below zero, above 999.999.999,99, more than two decimals that are not
/// zeros (never rounded).
TImportAmount ImportAmount(const QString& text, QChar decimalSeparator);

/// An account number, IBAN, bank code or BIC without blanks, "-" and "_".
QString WithoutAccountSeparators(const QString& text);

/// The number part of an amount text, as one capture group: thousands groups allowed.
const QString& AmountNumberPattern();
/// A number text whose last "." or "," is the decimal separator when both occur; a single
/// kind of separator occurring more than once groups thousands. Blanks are ignored.
double AmountNumberValue(QString text);
/// The digits after the decimal separator of such a number text, by the same rule; "" when
/// it has none.
QString AmountNumberDecimals(QString text);

class TImportDrivers
{
public:
    TImportDrivers(IAutomationHost& host, TErrorList& errors);
    ~TImportDrivers();

    /// DTAUS and SEPA files go to their importers (Handled true); others are left alone.
    void ImportPaymentFile(const QString& path, bool& handled);
    void ImportDTA(const QString& folder, const QStringList& files);
    void ImportXML(const QStringList& files);
    /// A payment file directly; any other source through the import wizard, shown in View
    /// unless pAutoClose. PPath preselects the source.
    void Import(const QString& pPath, bool pAutoClose, TTransactionType pTransactionType);

    /// A SEPA file's ordering party becomes the current account, created when missing.
    void UseFileAccount(TTransactionAccount& account);
    /// One payment of a DTAUS or SEPA file as an open booking of the current account.
    void ImportTransactionOutput(TTransaction& transaction);
    /// One row of a CSV, spreadsheet or database source (values in import-field order).
    void ImportFileRowOutput(std::vector<QVariant>& values, TTransactionType type);

    TErrorList& Errors() { return m_errors; }

    /// Shows the error list after a table import that left entries in it; without a window
    /// each entry as a warning.
    std::function<void()> OnShowErrors;
    /// Direct debits of a table import get recurring mandates.
    bool MultiMandate = false;
    /// A SEPA file's ordering party becomes the current account.
    bool ImportIntoFileAccount = false;
    /// The wizard's choice for the run's rows: 0 bookings, 1 bookings and templates, 2
    /// templates only.
    int TemplateType = 0;
    /// The window's services: the templates service writes template rows. None, or templates
    /// not available yet: rows become bookings only, and a templates-only import stops.
    TMainWindowServices* Services = nullptr;
    /// Shows the wizard; the command line runs it unseen and needs none.
    IQevDataSetImportView* View = nullptr;

private:
    /// The wizard's rows in one database transaction with the source's history entry; a
    /// refused row takes back the source's error entries.
    void WriteWizardRows(TQevDataSetImport& wizard, const std::function<void()>& import);
    /// Writes one source's rows in one database transaction: a row the database refuses,
    /// or any other failure, leaves none of the source's rows behind.
    void WriteRows(const QString& source, const std::function<void()>& rows);
    /// Makes Account current again after a refused file took back the file's account.
    void ReturnToAccount(const QString& account);
    void Reopen();
    /// Imports each payment file whole, one after the other; false when one was refused
    /// (its message shown, the files after it left alone).
    bool ImportTransactionFiles(const QStringList& files, bool useFileAccount,
                                const std::function<std::unique_ptr<TTransactionFileImporter>(const QString&)>& makeImporter);
    /// The mandate of a SEPA direct debit without reference: the IBAN's recurring one, or
    /// NewReference dated today; stored in the mandate store either way.
    void CompleteMandate(const QString& iban, bool multi, const std::function<QString()>& newReference,
                         QString& reference, QDate& grantDate);
    TSEPAMandateManager& Mandates();
    /// The widths of the bookings table's text columns, as the database has them.
    std::unique_ptr<TBookingWidths> ReadBookingWidths();

    /// The templates service when templates can be stored, else null.
    ITemplates* Templates() const;
    /// Step of the template rows; false when the row is not to become a booking.
    bool WriteTemplate(std::vector<QVariant>& values, const TImportAmount& amount);

    /// Why a run of the wizard over a file took no row (an empty one included); "" when it
    /// took one or did not get to its rows.
    QString NothingTakenReason(TQevDataSetImport& wizard) const;
    /// What a wizard run over File did: the rows taken, those of them kept with errors, the
    /// rows refused; one sentence each.
    QStringList WizardOutcome(const QString& file) const;
    /// The caption of an import field, for the error entries.
    QString FieldCaption(int field, TTransactionType type);

    IAutomationHost& m_host;
    TErrorList& m_errors;
    bool m_cancelled = false;
    /// The source's decimal separator, and the number of the row being written (1-based).
    QChar m_decimalSeparator;
    int m_rowNumber = 0;
    int m_refusedRows = 0;
    /// The wizard's run got to its rows, and how many of them became bookings or templates.
    bool m_wizardRowsRead = false;
    int m_takenRows = 0;
    /// Rows taken whose booking has an entry in the error list.
    int m_takenWithErrors = 0;
    LocalMidnight m_midnight;
    /// The moment of the run being written; invalid outside one.
    QDateTime m_runNow;
    /// The run's day as stored text: most rows carry it.
    QString m_runTodayText;
    std::unique_ptr<TSEPAMandateManager> m_mandates;
    std::unique_ptr<TImportFields> m_fields;
    // The rows of the source being written go through one prepared INSERT; the widths
    // they are cut to are read once for the run.
    std::unique_ptr<TBookingWidths> m_widths;
};
