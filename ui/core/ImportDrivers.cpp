/*
 * Turns payment files and table rows into open bookings in Buchungen. Both kinds of source run
 * through WriteRows, which puts one transaction, one clock reading and the column widths around a
 * callback that delivers the rows; they arrive one by one in ImportTransactionOutput or
 * ImportFileRowOutput and are inserted there. An exception takes back all rows of the file, while
 * an amount that cannot be read costs just its own row. The row callbacks keep m_rowNumber current
 * for the messages, and Import resets the counters before the wizard runs and reads them for the
 * closing report.
 */
#include "ui/core/ImportDrivers.h"

#include "framework/Qev.PathUtils.h"
#include "framework/Qev.StrUtils.h"
#include "framework/Qev.UI.Dialogs.h"
#include "payments/HBCIBanking.h"
#include "payments/Transaction.h"
#include "payments/Velmo.Account.h"
#include "payments/Velmo.SEPA.MandateStorage.h"
#include "payments/VelmoOptions.h"
#include "payments/validation.h"
#include "platform/clock/Clock.h"
#include "platform/db/Command.h"
#include "platform/db/DataSet.h"
#include "platform/db/DbError.h"
#include "platform/db/StorageFailure.h"
#include "platform/db/SqlValue.h"
#include "platform/db/Transaction.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/FileName.h"
#include "platform/rtl/FormatSettings.h"
#include "storage/DataModule.h"
#include "storage/ImportColumnScheme.h"
#include "storage/QevDataSetImport.h"
#include "storage/Velmo.Import.h"
#include "storage/Velmo.Import.TransactionFiles.h"
#include "ui/core/MainWindowServices.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>

#include <algorithm>
#include <limits>
#include <memory>

// A failure that belongs to one row. It is itself an EImportException, so a handler for it has to
// stand before the one for the base, as in WriteWizardRows, which adds the hint about column
// assignment to this kind alone.
VELMO_DECLARE_EXCEPTION(ERowRefused, EImportException)
/// The database could not keep the rows (a full disk, a read-only or locked file): no row's
/// fault, so the message names the database's trouble first.
VELMO_DECLARE_EXCEPTION(EImportNotStored, EImportException)

namespace {

using namespace DefaultImportField;
// BookingParameters, both INSERT statements and the binding loops follow this number, but
// kBookingColumns spells out Vwz1 to Vwz14. A smaller number does not compile there, and a larger
// one leaves empty column names in the statement.
constexpr int kPurposeLines = 14;
// Characters kept of a payee name from a payment file; the rest is dropped without a message.
// Table rows are cut to the width of the database column instead.
constexpr int kNameWidth = 27;
// Ten years: the furthest a plain day number may lie ahead where future dates are allowed.
constexpr int kFutureMonths = 120;
const QString kRowFailedText = QStringLiteral(
    "Fehler beim Import eines Datensatzes. Bitte überprüfen Sie, ob die zu importierende Datei keine fehlerhaften Werte "
    "beinhaltet und ob alle Spalten und Zeilen-Optionen im Import-Dialog korrekt zugewiesen wurden. %1");

void ShowError(const QString& text)
{
    TDialog::ShowMessage(text, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
}

// Source and reason are filled in by a single arg call, so a "%3" that happens to stand in a file
// name is not taken for the place of the reason.
ERowRefused RowRefusal(int row, const QString& source, const QString& reason)
{
    return ERowRefused(QStringLiteral("Datensatz %1 der Datei '%2' konnte nicht gespeichert werden: %3\n"
                                      "Es wurde keine Buchung aus dieser Datei importiert.")
                           .arg(row)
                           .arg(source, reason));
}

EImportNotStored StorageRefusal(const QString& source, const DbError& error)
{
    return EImportNotStored(QStringLiteral("%1\nDie Buchungen der Datei '%2' wurden nicht gespeichert; es wurde keine "
                                           "Buchung aus dieser Datei importiert.")
                                .arg(TDatamod::ErrorText(error), source));
}

// A row may hold fewer values than there are fields, so an index past its end reads like a null or
// blank value, and callers need no test but isEmpty. The index must not be negative.
QString ValueText(const std::vector<QVariant>& values, int index)
{
    if (index >= int(values.size()) || values[size_t(index)].isNull())
        return {};
    const QString text = values[size_t(index)].toString().trimmed();
    return text.isEmpty() ? QString() : text;
}

/// An account number, IBAN, bank code or BIC of a row without blanks, "-" and "_".
QString AccountText(const std::vector<QVariant>& values, int index)
{
    return WithoutAccountSeparators(ValueText(values, index));
}

/// The INSERT of a payment file's payment as an open booking, with a parameter per column.
const QString& PaymentInsertSql()
{
    // Built once, on the first call. The colon before %2 serves the first column and the separator
    // brings those of the others, which gives "VALUES (:EmpfaengerName, :EmpfaengerKtoNr, ...)":
    // each parameter is named like its column.
    static const QString sql = [] {
        QStringList columns{QStringLiteral("EmpfaengerName"), QStringLiteral("EmpfaengerKtoNr"),
                            QStringLiteral("EmpfaengerBLZ"), QStringLiteral("Lastschrift"), QStringLiteral("Betrag"),
                            QStringLiteral("Datum"), QStringLiteral("SEPAMandateReference"),
                            QStringLiteral("SEPAMandateDate"), QStringLiteral("Offen"), QStringLiteral("Vorlage"),
                            QStringLiteral("Abbuchungsauftrag"), QStringLiteral("KontoID"), QStringLiteral("BLZUnknown"),
                            QStringLiteral("Zahlungsschluessel"), QStringLiteral("PrintOptions")};
        for (int line = 1; line <= kPurposeLines; ++line)
            columns << TDatamod::PurposeFieldName(line);
        return QStringLiteral("INSERT INTO Buchungen (%1) VALUES (:%2)")
            .arg(columns.join(QStringLiteral(", ")), columns.join(QStringLiteral(", :")));
    }();
    return sql;
}

/// The columns a table row writes, in the order of the parameters of its INSERT.
enum BookingParameter {
    // These values count from 0 but the parameters of the statement from 1, hence the "+ 1" in the
    // binding calls. The order must match kBookingColumns entry by entry: binding goes by
    // position, so a swapped pair would put values into the wrong columns.
    ParameterAccountId,
    ParameterDebit,
    ParameterKey,
    ParameterTemplate,
    ParameterOpen,
    ParameterName,
    ParameterAccount,
    ParameterBank,
    ParameterAmount,
    ParameterDate,
    ParameterMandate,
    ParameterMandateDate,
    ParameterFirstPurpose,
    BookingParameters = ParameterFirstPurpose + kPurposeLines
};

// ReadBookingWidths compares these names with those the database reports. One that does not match
// exactly keeps the width 0, and its texts are then not cut.
const QString kBookingColumns[BookingParameters] = {
    QStringLiteral("KontoID"), QStringLiteral("Lastschrift"), QStringLiteral("Zahlungsschluessel"),
    QStringLiteral("Vorlage"), QStringLiteral("Offen"), QStringLiteral("EmpfaengerName"),
    QStringLiteral("EmpfaengerKtoNr"), QStringLiteral("EmpfaengerBLZ"), QStringLiteral("Betrag"),
    QStringLiteral("Datum"), QStringLiteral("SEPAMandateReference"), QStringLiteral("SEPAMandateDate"),
    QStringLiteral("Vwz1"), QStringLiteral("Vwz2"), QStringLiteral("Vwz3"), QStringLiteral("Vwz4"),
    QStringLiteral("Vwz5"), QStringLiteral("Vwz6"), QStringLiteral("Vwz7"), QStringLiteral("Vwz8"),
    QStringLiteral("Vwz9"), QStringLiteral("Vwz10"), QStringLiteral("Vwz11"), QStringLiteral("Vwz12"),
    QStringLiteral("Vwz13"), QStringLiteral("Vwz14")};

/// The INSERT of a table row as an open booking; purpose lines it does not have stay NULL.
const QString& BookingInsertSql()
{
    static const QString sql = [] {
        const QStringList columns(std::begin(kBookingColumns), std::end(kBookingColumns));
        return QStringLiteral("INSERT INTO Buchungen (%1) VALUES (:%2)")
            .arg(columns.join(QStringLiteral(", ")), columns.join(QStringLiteral(", :")));
    }();
    return sql;
}

/// A table row as it goes into Buchungen, its texts cut to their columns: what the check and
/// the error list read of it.
class TImportedBooking final : public IBookingValues
{
public:
    QString Recipient;
    QString RecipientAccount;
    QString RecipientBank;
    // Whole currency units, not cents: 123456 cents stand here as 1234.56.
    double AmountValue = 0.0;
    QString Key;
    QString Reference;
    QDateTime Date;
    QDateTime GrantDate;

    QString Name() const override { return Recipient; }
    QString Account() const override { return RecipientAccount; }
    QString Bank() const override { return RecipientBank; }
    // A row without an amount is written with 0, so for the check there is an amount, and it is
    // zero.
    bool AmountIsEmpty() const override { return false; }
    double Amount() const override { return AmountValue; }
    QString PaymentKey() const override { return Key; }
    QString MandateReference() const override { return Reference; }
    QDateTime MandateDate() const override { return GrantDate; }
    QDateTime ExecutionDate() const override { return Date; }
    qint64 PrintOptions() const override { return 0; }
};

} // namespace

/// The width of each column a table row writes; 0 for a column without one.
struct TBookingWidths
{
    int Of[BookingParameters] = {};
};

namespace {

/// The time a row is written, read once for both its dates, and its day as stored text.
struct TRowTime
{
    QDateTime Now;
    QDateTime Today;
    QString TodayText;
};

/// A date of a row and its stored text.
struct TImportedDate
{
    QDateTime Value;
    QString Text;
};

/// Blank: today; digits only: a day number (far future: now); else the user's format. A
/// text that is no date, or no day of the years 1 to 9999, fails and gives today.
QDateTime ImportDate(const QString& text, bool futureAllowed, const TRowTime& time, bool& failed)
{
    const QDateTime& now = time.Now;
    const QDateTime& today = time.Today;
    failed = false;
    if (text.isEmpty())
        return today;
    bool digitsOnly = false;
    // Digits alone are a day number even if they look like a date: "18012027" is not the 18th of
    // January 2027 but a day far beyond the year 9999, so it fails below and gives today. Digits
    // too many for an int leave digitsOnly false and are tried as a date.
    const int dayNumber = text.toInt(&digitsOnly);
    TDateTime value(dayNumber);
    // A failed toInt returns 0, which is a day number too. NaN replaces it, so that a text neither
    // conversion accepts comes out as an invalid date below.
    if (!digitsOnly && !TryStrToDateTime(text, value))
        value = TDateTime(std::numeric_limits<double>::quiet_NaN());
    const QDateTime date = value.ToQDateTime();
    if (!date.isValid() || date.date().year() < 1 || date.date().year() > 9999) {
        failed = true;
        return today;
    }
    // A date written out is kept however far ahead it lies; the limit below is for day numbers.
    if (!digitsOnly)
        return date;
    // A day number past the limit becomes the present moment, not the limit, and does not count as
    // failed. On the 18th of January 2027 the limit is the 18th of January 2037 if the future is
    // allowed, so a day in 2040 turns into now; if it is not allowed, tomorrow does so already.
    const QDateTime limit = futureAllowed ? now.addMonths(kFutureMonths) : now;
    return date > limit ? now : date;
}

/// The date as above with its stored text; the run's moment and day, which most rows carry,
/// are not formatted again.
TImportedDate ImportedDate(const QString& text, bool futureAllowed, const TRowTime& time, bool& failed)
{
    const QDateTime date = ImportDate(text, futureAllowed, time, failed);
    // In both cases ImportDate returned time.Today, so the text made from that day fits.
    if (text.isEmpty() || failed)
        return {date, time.TodayText};
    return {date, SqlDateTimeText(date)};
}

/// A number in the user's format with that decimal separator; the settings are copied only
/// when the separator differs from the user's.
bool TryStrToNumber(const QString& text, QChar decimalSeparator, double& value)
{
    const TFormatSettings& user = FormatSettings();
    if (user.DecimalSeparator == decimalSeparator)
        return TryStrToFloat(text, value, user);
    TFormatSettings numbers = user;
    // The other settings, the thousands separator among them, stay the user's.
    numbers.DecimalSeparator = decimalSeparator;
    return TryStrToFloat(text, value, numbers);
}

}

// The constructor makes this the default for OnShowErrors. The list is empty afterwards, and an
// entry without a row number shows its text alone.
void ShowImportErrorsAsWarnings(TErrorList& errors)
{
    for (const TErrorList::TLine& line : errors.Lines()) {
        const QString message = line.Row > 0 ? QStringLiteral("Zeile %1: %2").arg(line.Row).arg(line.Text) : line.Text;
        TDialog::ShowMessage(message, TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
    }
    errors.DeleteAllImportErrors();
}

// First the whole text is tried as a number with the given separator, then a number with EUR or €
// after it, then one with the currency in front. Whichever way it was read, the amount must pass
// the same two checks at the end. A blank text is no refusal and gives an amount of zero.
TImportAmount ImportAmount(const QString& text, QChar decimalSeparator)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    double value = 0.0;
    bool number = TryStrToNumber(trimmed, decimalSeparator, value);
    // The part after the last separator, which DecimalsRefusal checks later: with "," the text
    // "12,50" gives "50", and "1250" gives an empty text.
    QString decimals = trimmed.contains(decimalSeparator) ? trimmed.section(decimalSeparator, -1) : QString();
    const QString& digits = AmountNumberPattern();
    // The number must be the first capture group of AmountNumberPattern, since captured(1) is read
    // for both patterns; the currency groups are therefore non-capturing.
    static const QRegularExpression before(digits + QStringLiteral("[\\t ]*(?:EUR|€)"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression after(QStringLiteral("(?:EUR|€)[\\t ]*") + digits, QRegularExpression::CaseInsensitiveOption);
    for (const QRegularExpression* pattern : {&before, &after}) {
        if (number)
            break;
        const QRegularExpressionMatch match = pattern->match(trimmed);
        if (match.hasMatch()) {
            // This way does not use decimalSeparator: the helpers work out the separator from the
            // number itself. Value and decimals must come from the same capture, because the
            // decimals set above belong to the whole text.
            value = AmountNumberValue(match.captured(1));
            decimals = AmountNumberDecimals(match.captured(1));
            number = true;
        }
    }
    if (!number)
        return {0, QStringLiteral("Der Betrag \"%1\" ist keine Zahl.").arg(trimmed)};
    // One reason is enough for the user: the decimals are looked at if the amount itself was not
    // refused.
    QString refusal = AmountRefusal(value, trimmed);
    if (refusal.isEmpty())
        refusal = DecimalsRefusal(decimals, trimmed);
    if (!refusal.isEmpty())
        return {0, refusal};
    return {AmountToCents(value), QString()};
}

// The default handler keeps a reference to the error list, and so does m_errors, so the list has
// to outlive this object.
TImportDrivers::TImportDrivers(IAutomationHost& host, TErrorList& errors)
    : OnShowErrors([&errors] { ShowImportErrorsAsWarnings(errors); }), m_host(host), m_errors(errors),
      m_decimalSeparator(FormatSettings().DecimalSeparator)
{
}

void TImportDrivers::Reopen()
{
    m_host.BuchungenReopen();
    m_host.DropAccount();
}

// Defined here because TBookingWidths becomes complete in this file, and the unique_ptr that holds
// it needs the complete type to delete it.
TImportDrivers::~TImportDrivers() = default;

// Made on first use, with the mandates collected for the creditor ID the account has at that
// moment, and then kept for later rows and runs. WriteRows drops it when a run is rolled back, so
// the next use collects again.
TSEPAMandateManager& TImportDrivers::Mandates()
{
    if (!m_mandates) {
        m_mandates = std::make_unique<TSEPAMandateManager>(m_host.Data().ADOConnectionAccess());
        m_mandates->Collect(m_host.Account().GetSEPACreditorID());
    }
    return *m_mandates;
}

// Takes the mandate stored for the IBAN or, if there is none, a new reference granted today, and
// writes the result back to the store. The reference must come in empty, since the handler below
// tells by it how far the work got. newReference is a function so that one is made just when it is
// needed.
void TImportDrivers::CompleteMandate(const QString& iban, bool multi, const std::function<QString()>& newReference,
                                        QString& reference, QDate& grantDate)
{
    try {
        if (!Mandates().FindMandate(iban, reference, grantDate)) {
            reference = newReference();
            grantDate = Clock::Now().date();
        }
        Mandates().InsertOrUpdateMandate(iban, reference, grantDate, multi);
    } catch (const EMandatePredictableException&) {
        // The store refuses (no creditor id): the booking still gets its own reference.
        if (reference.isEmpty()) {
            // An empty reference means that the store refused before one was found or made. If
            // merely the saving was refused, the reference and date already settled stay.
            reference = newReference();
            grantDate = Clock::Now().date();
        }
    }
}

// Handled says that the file is of a payment type, not that its payments came in: a refused file
// sets it as well, after its error was shown. Import then ends without the wizard, and
// OnFileSelected hands the same flag to the wizard as its cancel.
void TImportDrivers::ImportPaymentFile(const QString& path, bool& handled)
{
    handled = false;
    if (path.isEmpty())
        return;
    switch (TImportFile::GetFileType(path)) {
    case TFileFilters::ffText:
        ImportDTA(ExtractFilePath(path), {path});
        handled = true;
        break;
    case TFileFilters::ffXml:
        ImportXML({path});
        handled = true;
        break;
    default:
        break;
    }
}

void TImportDrivers::ImportDTA(const QString& folder, const QStringList& files)
{
    const auto makeImporter = [](const QString& file) {
        return std::make_unique<TDTAFileImporter>(nullptr, TTransactionType::ttTransaction, file);
    };
    // The folder is remembered when all files came in; after a refused one the old folder stays.
    if (ImportTransactionFiles(files, false, makeImporter))
        GlobalOptions().DTAImportFolder = folder;
}

void TImportDrivers::ImportXML(const QStringList& files)
{
    const auto makeImporter = [](const QString& file) {
        return std::make_unique<TSEPAXMLImporter>(nullptr, TTransactionType::ttTransaction, file);
    };
    // An empty list counts as success, so it has to be ruled out before first() is called.
    if (ImportTransactionFiles(files, ImportIntoFileAccount, makeImporter) && !files.isEmpty())
        GlobalOptions().DTAImportFolder = ExtractFilePath(files.first());
}

// Each file has a transaction of its own. When one is refused, the files before it stay imported
// and those after it are not tried.
bool TImportDrivers::ImportTransactionFiles(
    const QStringList& files, bool useFileAccount,
    const std::function<std::unique_ptr<TTransactionFileImporter>(const QString&)>& makeImporter)
{
    // Reopens on success and on refusal alike, since files before a refused one may already have
    // added bookings.
    const auto reopen = qScopeGuard([this] { Reopen(); });
    const auto fields = TImportFields::CreateDefaultImportFields(nullptr, TTransactionType::ttTransaction);
    for (const QString& file : files) {
        const auto importer = makeImporter(file);
        importer->SetImportFields(*fields);
        importer->OnNewRow = [this](int row) { m_rowNumber = row + 1; };
        importer->OnTransaction = [this](TTransaction& transaction) { ImportTransactionOutput(transaction); };
        // Read anew for each file, so a refused one leads back to the account that was current
        // just before it, not to the one at the start of the list.
        const QString previousAccount = GlobalOptions().KontoAktuell;
        try {
            importer->Prepare();
            // The file's account is made inside the import's transaction: a refused file
            // leaves no account behind either.
            WriteRows(file, [&] {
                if (useFileAccount && importer->InitiatorAccount())
                    UseFileAccount(*importer->InitiatorAccount());
                importer->Import();
            });
        } catch (const EImportException& error) {
            ReturnToAccount(previousAccount);
            // Of several files the user must learn which one was refused.
            ShowError(error.Message().contains(ExtractFileName(file))
                          ? error.Message()
                          : QStringLiteral("Die Datei '%1' wurde nicht importiert:\n%2").arg(file, error.Message()));
            return false;
        }
        m_host.Data().AddTransactionFileToRecentFiles(LocalPathToAdminShare(file));
    }
    return true;
}

void TImportDrivers::Import(const QString& pPath, bool pAutoClose, TTransactionType pTransactionType)
{
    bool handled = false;
    ImportPaymentFile(pPath, handled);
    if (handled)
        return;
    if (GlobalOptions().ImportAsTemplateType == 2 && !Templates()) {
        // Templates cannot be stored yet; never write bookings in their place.
        ShowError(QStringLiteral("Vorlagen können in dieser Version noch nicht importiert werden."));
        return;
    }
    m_errors.DeleteAllImportErrors();
    TQevDataSetImport wizard(m_host.Data());
    wizard.OnFileSelected = [this](const QString& file, bool& cancel) { ImportPaymentFile(file, cancel); };
    wizard.CheckBox2Caption = QStringLiteral("Unvollständige Datensätze ignorieren");
    wizard.CheckBox2Visible = true;
    wizard.HelpContext = 70;
    wizard.RegKey = GlobalOptions().RegPath();
    wizard.DefaultPath = pPath;
    wizard.TemplateType = GlobalOptions().ImportAsTemplateType;
    wizard.TemplatesAvailable = Templates() != nullptr;
    wizard.Checked2 = GlobalOptions().ImportIgnoreErrors;
    wizard.AutoClose = pAutoClose;
    wizard.TransactionType = pTransactionType;
    wizard.SaveSettings = true;
    wizard.OnNewRow = [this, &wizard](int row) { m_rowNumber = wizard.IgnoredLines() + row + 1; };
    wizard.OnRowOutput = [this, &wizard](QObject*, std::vector<QVariant>& values, TTransactionType& type) {
        ImportFileRowOutput(values, type);
        // The flag makes the row handler pass over further rows; the wizard, which delivers them,
        // has to be stopped separately.
        if (m_cancelled)
            wizard.Cancel();
    };
    // The wizard hands over its whole reading loop here, so the two row callbacks above run inside
    // the transaction of WriteRows.
    wizard.RunImport = [this, &wizard](const std::function<void()>& import) { WriteWizardRows(wizard, import); };
    m_cancelled = false;
    m_refusedRows = 0;
    m_wizardRowsRead = false;
    m_takenRows = 0;
    m_takenWithErrors = 0;
    try {
        wizard.Execute(View);
        const QString reason = NothingTakenReason(wizard);
        if (!reason.isEmpty())
            ShowError(QStringLiteral("Aus der Datei '%1' wurde keine Buchung importiert: %2").arg(wizard.Path(), reason));
    } catch (const EImportException& error) {
        ShowError(error.Message());
    }
    // WriteWizardRows set the separator chosen in the wizard; after the run the user's own applies
    // again.
    m_decimalSeparator = FormatSettings().DecimalSeparator;
    GlobalOptions().ImportAsTemplateType = wizard.TemplateType;
    GlobalOptions().ImportIgnoreErrors = wizard.Checked2;
    const QStringList outcome = m_wizardRowsRead && !m_cancelled ? WizardOutcome(wizard.Path()) : QStringList();
    // The rows taken stay, but the file did not come in whole: an error, which a run
    // without a window ends with status 1.
    if (m_refusedRows > 0)
        ShowError(outcome.join(QStringLiteral("\r\n")));
    Reopen();
    // After the reopened list's figures, which take the same place.
    if (!outcome.isEmpty())
        m_host.ShowStatus(outcome.join(u' '));
    if (!m_errors.IsEmpty() && OnShowErrors) {
        m_errors.FileName = ExtractFileName(wizard.Path());
        OnShowErrors();
    }
}

// The first sentence is there even for 0 bookings, the other two if there is something to count.
// Import shows them as lines in the error dialog and as one line in the status.
QStringList TImportDrivers::WizardOutcome(const QString& file) const
{
    QStringList outcome{CountedNoun(m_takenRows, QStringLiteral("Buchung wurde"), QStringLiteral("Buchungen wurden"))
                        + QStringLiteral(" aus der Datei „%1“ importiert.").arg(file)};
    if (m_takenWithErrors > 0)
        outcome << CountedNoun(m_takenWithErrors, QStringLiteral("davon enthält"), QStringLiteral("davon enthalten"))
                       + QStringLiteral(" Fehler (siehe Fehlerliste).");
    if (m_refusedRows > 0)
        outcome << CountedNoun(m_refusedRows, QStringLiteral("Zeile wurde"), QStringLiteral("Zeilen wurden"))
                       + QStringLiteral(" wegen eines ungültigen Betrags nicht importiert.");
    return outcome;
}

// Empty when nothing needs explaining: the rows were not reached, the run was cancelled, a booking
// was taken, or the source is no file. Refused rows are left out too, because Import reports them
// in a message of its own. The reasons go from the simplest to the last one left over.
QString TImportDrivers::NothingTakenReason(TQevDataSetImport& wizard) const
{
    const TQevDataSetImportForm& form = wizard.Form();
    if (!m_wizardRowsRead || m_cancelled || m_takenRows > 0 || m_refusedRows > 0 || !form.FileMode)
        return {};
    if (QFileInfo(form.Path).size() == 0)
        return QStringLiteral("Sie ist leer.");
    // A choice below 1 means no column for that field; a constant typed in for a field counts as
    // an assignment too.
    const bool assigned = std::any_of(form.Selections.begin(), form.Selections.end(), [](int choice) { return choice >= 1; })
                          || std::any_of(form.Constants.begin(), form.Constants.end(),
                                         [](const QString& constant) { return !constant.isEmpty(); });
    if (!assigned)
        return QStringLiteral("Keiner ihrer Spalten konnte ein Buchungsfeld zugeordnet werden (die Kopfzeile nennt "
                              "weder Empfänger noch Kontonummer, Bankleitzahl oder Betrag).");
    return QStringLiteral("Sie enthält keine Zeile mit Empfänger, Kontonummer, Bankleitzahl oder Betrag in den "
                          "zugeordneten Spalten.");
}

void TImportDrivers::WriteWizardRows(TQevDataSetImport& wizard, const std::function<void()>& import)
{
    m_wizardRowsRead = true;
    // The wizard's choices are copied when its import starts, before the first row, because the
    // row handlers read them from these members and not from the wizard.
    m_decimalSeparator = wizard.DecimalSeparator();
    MultiMandate = wizard.MultiMandate();
    TemplateType = wizard.TemplateType;
    GlobalOptions().ImportIgnoreErrors = wizard.Checked2;
    const QString source = wizard.Form().FileMode ? wizard.Form().Path : wizard.Form().ConnectionString;
    // Marks where the entries of this run begin. If the run is rolled back, they go with it, since
    // the bookings they refer to no longer exist; older entries stay.
    const int firstError = m_errors.NextNumber();
    try {
        WriteRows(source, [&] {
            import();
            m_host.Data().AddTransactionFileToRecentFiles(wizard.Form().FileMode ? LocalPathToAdminShare(source) : source);
        });
    } catch (const ERowRefused& error) {
        m_errors.RemoveErrorsFrom(firstError);
        throw EImportException(kRowFailedText.arg(error.Message()));
    } catch (const EImportException&) {
        m_errors.RemoveErrorsFrom(firstError);
        throw;
    }
}

// Callers need to catch just EImportException. One thrown by the rows passes through, a DbError
// becomes a storage refusal or, if it is no storage failure, a refusal of the current row, and
// another Exception becomes a refusal of that row too.
void TImportDrivers::WriteRows(const QString& source, const std::function<void()>& rows)
{
    m_rowNumber = 0;
    Transaction transaction(m_host.Data().ADOConnectionAccess(), TransactionWork::Appends);
    // One reading of the clock for the run: all its rows are written at one moment.
    m_runNow = Clock::Now();
    m_runTodayText = SqlDateTimeText(m_midnight.Of(m_runNow.date()));
    ITemplates* templates = Templates();
    // Templates written in this run get the same moment as its bookings; the invalid QDateTime in
    // the guard below ends that.
    if (templates)
        templates->SetRunMoment(m_runNow);
    // Widths and moment hold for this run alone. ImportFileRowOutput tells by their absence that
    // it is called outside a run, and then reads the columns and the clock itself.
    const auto releaseWriter = qScopeGuard([this, templates] {
        m_widths.reset();
        m_runNow = QDateTime();
        if (templates)
            templates->SetRunMoment(QDateTime());
    });
    // Whatever ends the run unfinished takes its rows back: none of them counts as taken,
    // and the mandate store may have cached what the rollback takes back.
    auto rolledBack = qScopeGuard([this] {
        m_takenRows = 0;
        m_takenWithErrors = 0;
        m_mandates.reset();
    });
    try {
        // Inside the try, so that a database error here is reported like one of the rows;
        // m_rowNumber is still 0 then.
        m_widths = ReadBookingWidths();
        rows();
    } catch (const EImportException&) {
        // The message is complete already; the handlers below could wrap it in a second refusal.
        throw;
    } catch (const DbError& error) {
        if (IsStorageFailure(error))
            throw StorageRefusal(source, error);
        throw RowRefusal(m_rowNumber, source, TDatamod::ErrorText(error));
    } catch (const Exception& error) {
        throw RowRefusal(m_rowNumber, source, error.Message());
    }
    try {
        transaction.Commit();
    } catch (const DbError& error) {
        // Every row was taken by then: the database could not keep them.
        throw StorageRefusal(source, error);
    }
    // Must follow the commit: dismissed earlier, a failed commit would leave the counts and the
    // cached mandates of rows that were taken back.
    rolledBack.dismiss();
}

std::unique_ptr<TBookingWidths> TImportDrivers::ReadBookingWidths()
{
    auto widths = std::make_unique<TBookingWidths>();
    for (const ColumnInfo& column : Command::Columns(m_host.Data().ADOConnectionAccess(), QStringLiteral("Buchungen"))) {
        const auto parameter = std::find(std::begin(kBookingColumns), std::end(kBookingColumns), column.Name);
        // The place of a name in kBookingColumns is its BookingParameter, so the widths can be
        // looked up by parameter. Columns that a table row does not write are passed over.
        if (parameter != std::end(kBookingColumns))
            widths->Of[size_t(parameter - std::begin(kBookingColumns))] = column.Size;
    }
    return widths;
}

void TImportDrivers::ImportTransactionOutput(TTransaction& transaction)
{
    TTransactionAccount& recipient = *transaction.RecipientAccount;
    const bool sepa = recipient.HasSEPAData;
    QString account = sepa ? recipient.GetIBAN() : recipient.GetKontoNr();
    QString bank = sepa ? recipient.GetBIC() : recipient.GetBLZ();
    // Just the old account numbers and bank codes lose their padding zeros; an IBAN and a BIC are
    // stored as they came, because a zero in them is significant.
    if (!sepa) {
        account = TrimChars(account, QStringLiteral("0"), true, false);
        bank = TrimChars(bank, QStringLiteral("0"), true, false);
    }
    // All columns of the statement are bound below for each payment, so no value of the payment
    // before can carry over.
    Command& insert = m_host.Data().ADOConnectionAccess().Prepared(PaymentInsertSql());
    insert.Bind(QStringLiteral("EmpfaengerName"), recipient.OwnerName.left(kNameWidth));
    insert.Bind(QStringLiteral("EmpfaengerKtoNr"), account);
    insert.Bind(QStringLiteral("EmpfaengerBLZ"), bank);
    insert.Bind(QStringLiteral("Lastschrift"), transaction.TransactionType == TTransactionType::ttDirectDebit ? 1 : 0);
    insert.Bind(QStringLiteral("Betrag"), transaction.Amount);
    insert.Bind(QStringLiteral("Datum"), transaction.Date.ToQDateTime());
    // A reference from the file has precedence, and the store is not asked then. This must run
    // before the two mandate columns are bound, because it fills in the reference and the date
    // they take.
    if (GlobalOptions().DebitAsSEPADebit && transaction.TransactionType == TTransactionType::ttDirectDebit
        && transaction.MandateReference.isEmpty()) {
        QDate grantDate;
        CompleteMandate(recipient.GetIBAN(), transaction.RecurringMandate,
                        [&recipient] { return TDirectDebit::CreateSEPAMandateReference(recipient); },
                        transaction.MandateReference, grantDate);
        transaction.MandateDate = TDateTime::FromDate(grantDate);
    }
    insert.Bind(QStringLiteral("SEPAMandateReference"), transaction.MandateReference);
    insert.Bind(QStringLiteral("SEPAMandateDate"),
                transaction.MandateReference.isEmpty() ? QVariant() : QVariant(transaction.MandateDate.ToQDateTime()));
    insert.Bind(QStringLiteral("Offen"), 1);
    insert.Bind(QStringLiteral("Vorlage"), 0);
    insert.Bind(QStringLiteral("Abbuchungsauftrag"), transaction.Abbuchungsauftrag ? 1 : 0);
    insert.Bind(QStringLiteral("KontoID"), GlobalOptions().KontoAktuell);
    // A SEPA payment is not marked, whatever its bank. The lookup takes the bank code as the file
    // gives it, not the trimmed one in bank.
    insert.Bind(QStringLiteral("BLZUnknown"), !sepa && !GetHBCIBanking().IsKnownBLZ(recipient.GetBLZ()) ? 1 : 0);
    insert.Bind(QStringLiteral("Zahlungsschluessel"), TTransaction::GetDTAKeyValueOf(transaction));
    insert.Bind(QStringLiteral("PrintOptions"), 0);
    for (int line = 1; line <= kPurposeLines; ++line)
        insert.Bind(TDatamod::PurposeFieldName(line), transaction.Purposes.value(line - 1));
    insert.Exec();
}

void TImportDrivers::ImportFileRowOutput(std::vector<QVariant>& values, TTransactionType type)
{
    const QString name = ValueText(values, kName);
    const QString accountText = ValueText(values, kAccount);
    const QString bankText = ValueText(values, kBank);
    const QString amountText = ValueText(values, kAmount);
    const QString required[] = {name, accountText, bankText, amountText};
    // A row blank in all four fields is passed over without a message. With ImportIgnoreErrors one
    // blank field is enough: a row with name and amount but no account and bank (blank is 2) is
    // skipped then and otherwise goes on. Skipped rows count neither as taken nor as refused.
    const int blank = int(std::count_if(std::begin(required), std::end(required), [](const QString& text) { return text.isEmpty(); }));
    if (m_cancelled || blank == int(std::size(required)) || (GlobalOptions().ImportIgnoreErrors && blank > 0))
        return;
    const TImportAmount amount = ImportAmount(amountText, m_decimalSeparator);
    // No exception here, so the file goes on with its next row. The test stands before
    // WriteTemplate, so a refused row leaves no template either.
    if (!amount.Refusal.isEmpty()) {
        ++m_refusedRows;
        // No booking: the entry gets ID 0, which no booking has.
        m_errors.AddError(amount.Refusal + QStringLiteral(" Die Zeile wurde nicht importiert."), accountText, bankText,
                          name, m_rowNumber);
        m_errors.SetIDAfterPost(0);
        return;
    }
    // False means a templates-only run: the row is done and counts as taken, though no booking is
    // written.
    if (!WriteTemplate(values, amount)) {
        ++m_takenRows;
        return;
    }
    // Outside a run the widths are read for this row alone, and ownWidths keeps them alive as long
    // as the reference below is used.
    const std::unique_ptr<TBookingWidths> ownWidths = m_widths ? nullptr : ReadBookingWidths();
    const TBookingWidths& widths = m_widths ? *m_widths : *ownWidths;
    QStringList problems;
    QStringList cuts;
    // Notes each cut for the error list: with a width of 27, a text of 30 characters keeps its
    // first 27 and adds a line to cuts, while one of exactly 27 is left alone. A width of 0 means
    // no limit.
    const auto cut = [&](int parameter, int fieldIndex, const QString& text) {
        const int width = widths.Of[parameter];
        if (width > 0 && text.size() > width) {
            cuts << QStringLiteral("Der Wert für '%1' ist zu lang und wurde gekürzt.").arg(FieldCaption(fieldIndex, type));
            return text.left(width);
        }
        return text;
    };
    // For the payment key and the account ID, which do not come from the row: a message about them
    // would point to nothing the user could correct in the file.
    const auto silentlyCut = [&widths](int parameter, const QString& text) {
        const int width = widths.Of[parameter];
        return width > 0 && text.size() > width ? text.left(width) : text;
    };
    TImportedBooking booking;
    const QString second = ValueText(values, kSecondName);
    // Name "A" and second name "B" give "A, B"; if one of them is missing, the other stands alone
    // without a comma.
    booking.Recipient = cut(ParameterName, kName,
                            second.isEmpty() ? name : (name.isEmpty() ? second : name + QStringLiteral(", ") + second));
    booking.RecipientAccount = cut(ParameterAccount, kAccount, WithoutAccountSeparators(accountText));
    booking.RecipientBank = cut(ParameterBank, kBank, WithoutAccountSeparators(bankText));
    booking.AmountValue = double(amount.Cents) / 100.0;
    booking.Key = silentlyCut(ParameterKey, TTransaction::GetDTAKeyValueOf(type));

    TRowTime time;
    time.Now = m_runNow.isValid() ? m_runNow : Clock::Now();
    time.Today = m_midnight.Of(time.Now.date());
    time.TodayText = m_runNow.isValid() ? m_runTodayText : SqlDateTimeText(time.Today);
    bool failed = false;
    const TImportedDate date = ImportedDate(ValueText(values, kDate), true, time, failed);
    booking.Date = date.Value;
    // Must be tested before the mandate date is read, because that call sets failed anew.
    if (failed)
        problems << QStringLiteral("Bitte Überprüfen Sie das Datum ");
    QString reference = ValueText(values, kMandateReference);
    // No future here: a day number later than now becomes now.
    TImportedDate grantDate = ImportedDate(ValueText(values, kMandateDate), false, time, failed);
    if (GlobalOptions().DebitAsSEPADebit && type == TTransactionType::ttDirectDebit && reference.isEmpty()) {
        QDate storedDate;
        CompleteMandate(booking.RecipientAccount, MultiMandate,
                        [&booking] {
                            TTransactionAccount recipient(booking.RecipientAccount, booking.RecipientBank, QString(),
                                                          QString());
                            return TDirectDebit::CreateSEPAMandateReference(recipient);
                        },
                        reference, storedDate);
        // Value and text are replaced together: the check reads the one, the INSERT writes the
        // other, and both must name the same day.
        grantDate.Value = QDateTime(storedDate, QTime(0, 0));
        grantDate.Text = SqlDateTimeText(grantDate.Value);
    }
    booking.Reference = cut(ParameterMandate, kMandateReference, reference);
    booking.GrantDate = grantDate.Value;
    // The same words as for the execution date, so removeDuplicates leaves one entry when both
    // dates fail.
    if (failed)
        problems << QStringLiteral("Bitte Überprüfen Sie das Datum ");

    QStringList purposes;
    // From kFirstPurpose on, all values to the end of the row are purpose texts, however many
    // there are. Blank ones are left out, so the later ones move up.
    for (int index = kFirstPurpose; index < int(values.size()); ++index)
        if (QString purpose = ValueText(values, index); !purpose.isEmpty())
            purposes << std::move(purpose);
    // The setting may ask for fewer lines than the table has, but not for more, since there are no
    // columns beyond kPurposeLines.
    const int lines = qMin(GlobalOptions().AnzVwz, kPurposeLines);
    // Only what the lines can hold is split: a field of megabytes ends after one line more.
    TTransaction::ReArrangePurposes(purposes, lines);
    // One line more than allowed is the sign that text is left over: with 4 lines, a fifth one
    // reports the problem, and the first 4 are kept.
    if (purposes.size() > lines)
        problems << QStringLiteral("Verwendungszweck ist zu lang und wurde gekürzt ");
    purposes = purposes.mid(0, lines);
    for (int line = 1; line <= purposes.size(); ++line)
        purposes[line - 1] = cut(ParameterFirstPurpose + line - 1, kFirstPurpose + line - 1, purposes[line - 1]);

    // The last point at which a cancel keeps the row out of Buchungen.
    if (m_cancelled)
        return;
    Command& insert = m_host.Data().ADOConnectionAccess().Prepared(BookingInsertSql());
    insert.BindTextAt(ParameterAccountId + 1, silentlyCut(ParameterAccountId, GlobalOptions().KontoAktuell));
    insert.BindIntegerAt(ParameterDebit + 1, type == TTransactionType::ttDirectDebit ? 1 : 0);
    insert.BindTextAt(ParameterKey + 1, booking.Key);
    insert.BindIntegerAt(ParameterTemplate + 1, 0);
    insert.BindIntegerAt(ParameterOpen + 1, 1);
    insert.BindTextAt(ParameterName + 1, booking.Recipient);
    insert.BindTextAt(ParameterAccount + 1, booking.RecipientAccount);
    insert.BindTextAt(ParameterBank + 1, booking.RecipientBank);
    insert.BindDoubleAt(ParameterAmount + 1, booking.AmountValue);
    insert.BindTextAt(ParameterDate + 1, date.Text);
    insert.BindTextAt(ParameterMandate + 1, booking.Reference);
    insert.BindTextAt(ParameterMandateDate + 1, grantDate.Text);
    for (int line = 0; line < kPurposeLines; ++line) {
        // Unused lines are bound to NULL explicitly; otherwise the statement could still hold the
        // text that a longer row bound there.
        if (line < purposes.size())
            insert.BindTextAt(ParameterFirstPurpose + line + 1, purposes[line]);
        else
            insert.BindNullAt(ParameterFirstPurpose + line + 1);
    }
    insert.Exec();
    ++m_takenRows;
    // A column "Datum" is proposed for both dates; a row names each problem once.
    problems.removeDuplicates();
    // Every entry of the row, the validation's included, carries the row's own booking.
    for (const QString& problem : problems)
        m_errors.AddError(problem, booking.RecipientAccount, booking.RecipientBank, booking.Recipient, m_rowNumber);
    for (const QString& cutText : cuts)
        m_errors.AddError(cutText, booking.RecipientAccount, booking.RecipientBank,
                          QStringLiteral("%1 %2").arg(second, name).trimmed(), m_rowNumber);
    QString issue;
    // The check comes after the INSERT and does not undo it: an invalid booking stays, and the
    // error list says what is wrong with it. It sees the texts as cut, just as they were stored.
    const bool invalid = TValidate::ContainsErrors(booking, issue, false, false, false) == TTransactionState::tsError;
    if (invalid)
        m_errors.AddError(issue, booking.RecipientAccount, booking.RecipientBank, booking.Recipient, m_rowNumber);
    // Adds one for the row, however many entries it caused.
    m_takenWithErrors += invalid || !problems.isEmpty() || !cuts.isEmpty();
    // Has to follow the last AddError of the row, since the ID is given to entries that already
    // exist.
    m_errors.SetIDAfterPost(int(insert.LastInsertId()));
}

// Null when there are no services or the template service is not available; callers test for that
// and then go on without templates or refuse the run.
ITemplates* TImportDrivers::Templates() const
{
    return Services && Services->Templates->Available() ? Services->Templates.get() : nullptr;
}

// Returns whether the row is to be written as a booking too. Type 1 writes a template and returns
// true, type 2 writes just the template and returns false, and other types write no template and
// return true. Without the service, type 2 writes nothing and still returns false.
bool TImportDrivers::WriteTemplate(std::vector<QVariant>& values, const TImportAmount& amount)
{
    ITemplates* templates = Templates();
    // A templates-only run never writes bookings, not even without the service.
    const bool bookings = TemplateType != 2;
    if (!templates || (TemplateType != 1 && TemplateType != 2))
        return bookings;
    if (!bookings)
        templates->HandleTemplateIsAlreadyAvail(AccountText(values, kAccount), AccountText(values, kBank), false);
    // The template takes the amount as this run reads it (its decimal separator), not the
    // text: that stands in the row while the template is written.
    const bool hasAmount = kAmount < int(values.size());
    // A blank amount goes into the template as null, not as 0, although ImportAmount gives zero
    // cents for it.
    QVariant templateAmount =
        hasAmount && !ValueText(values, kAmount).isEmpty() ? QVariant(double(amount.Cents) / 100.0) : QVariant();
    // Called twice, it restores the row: the first call puts the number in place of the text, and
    // the guard's call puts the text back even if InsertTemplateIntoDB throws, so the caller's
    // values are unchanged.
    const auto swapAmount = [&] {
        if (hasAmount)
            std::swap(values[size_t(kAmount)], templateAmount);
    };
    swapAmount();
    const auto putBack = qScopeGuard(swapAmount);
    templates->InsertTemplateIntoDB(values);
    return bookings;
}

QString TImportDrivers::FieldCaption(int field, TTransactionType type)
{
    // The list of fields is kept between calls and made again for the given type when the index
    // lies beyond its end. If the new list is too short as well, the caption is empty.
    if (!m_fields || field >= m_fields->Count())
        m_fields = TImportFields::CreateDefaultImportFields(nullptr, type);
    return field < m_fields->Count() ? m_fields->GetItem(field).Caption : QString();
}
