/*
 * Writes the open bookings of a dataset into one payment file, marks exactly those bookings as
 * processed, and can afterwards pack the file into an archive. A SaveFile run takes the export
 * lock through BeginCommit, opens the dataset, refuses an empty one, walks the rows and finishes
 * the writer, and only then lets DeliverWritten put the file in place and commit the marks. The
 * base manager holds what both formats share: the held, written and invalid IDs, the progress
 * steps and the commit. A way out before delivery drops the commit object, so nothing stays
 * marked. The archive step runs after a run, on the path the run left in PlainFile.
 */
#include "storage/Velmo.Export.h"

#include "framework/Qev.DBUtils.h"
#include "framework/Qev.FileUtils.h"
#include "framework/Qev.GlobalOptions.h"
#include "framework/Qev.PathUtils.h"
#include "framework/Qev.SystemUtils.h"
#include "framework/Qev.UI.Dialogs.h"
#include "framework/Qev.UI.ProgressPanel.h"
#include "framework/Qev.ZipUtils.h"
#include "payments/QevDTA.h"
#include "payments/Transaction.h"
#include "payments/Velmo.Account.h"
#include "payments/VelmoOptions.h"
#include "platform/banking/SepaMessage.h"
#include "platform/clock/Clock.h"
#include "platform/db/DataSet.h"
#include "platform/printing/CurrentPrinter.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/ErrorCodes.h"
#include "platform/rtl/FileName.h"
#include "platform/secrets/SecretStore.h"
#include "storage/Velmo.Export_p.h"
#include "storage/Velmo.Ziputils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <utility>

using namespace VelmoExportParts;

namespace {

const QString kNoOpenBookings = QStringLiteral(
    "Keine offenen Buchungen. Bitte neue Buchungssätze eingeben oder bestehende auswählen.");
// Upper bound for ClearFloppyTarget: a folder on a larger file system never leads to the question
// about deleting.
constexpr qint64 kLargestDisketteBytes = 3520000;
// BookingColumns selects all 14 purpose columns while TWalk looks up at most 14, so each column
// the walk asks for is among those selected.
constexpr int kMaxPurposeLines = 14;
constexpr int kLatestExecutionDays = 15;
/// RPC_S_SERVER_UNAVAILABLE: the print spooler (CUPS) cannot be reached.
constexpr int kSpoolerNotReachable = 1722;

// Returns the pointer by reference so that Current can read the slot and Install can exchange it.
// Null stands for the system's own answers.
const DriveInfo*& InstalledDriveInfo()
{
    static const DriveInfo* installed = nullptr;
    return installed;
}

/// The sysfs entry of the block device holding the path; a partition answers for its disk.
QString BlockDeviceFolder(const QString& path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    // The entry under /sys/dev/block is a link; resolving it gives the device's real folder. A
    // file system without a block device has no such entry, and the empty result then ends the
    // search.
    const QString device = QFileInfo(QStringLiteral("/sys/dev/block/%1:%2").arg(major(info.st_dev)).arg(minor(info.st_dev)))
                               .canonicalFilePath();
    if (device.isEmpty())
        return {};
    // The "removable" attribute belongs to the whole disk, and a partition's folder lies inside
    // its disk's folder. For example ".../sda/sda1" holds a "partition" file, so ".../sda" is
    // returned.
    return QFile::exists(device + QStringLiteral("/partition")) ? ParentFolder(device) : device;
}

/// Removes every entry of the folder; a link is removed, never followed.
void ClearFolder(const QString& folder)
{
    // Hidden and System are needed to list dot files, broken links and special files as well; "."
    // and ".." must stay out, or the removal would reach the folder itself and its parent.
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        // isDir is also true for a link that points to a directory, so the link test has to come
        // with it. Without it the recursive removal would be started on a link.
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
}

void ShowError(const QString& text)
{
    TDialog::ShowMessage(text, TMsgDlgType::mtError, TMsgDlgButtons{TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
}

/// Why a run that must protect its archive with the zip password cannot have it.
QString MissingZipPasswordText()
{
    QString reason;
    // With a window the user was asked for it, also when the keyring lacks it.
    if (TQevGlobalOptions::IsGuiAllowed())
        reason = QStringLiteral("Es wurde nicht eingegeben.");
    else if (SecretStore::Persistent())
        reason = QStringLiteral("Der Schlüsselbund des Desktops enthält es nicht.");
    else
        reason = QStringLiteral("Der Schlüsselbund des Desktops (Secret Service) ist nicht erreichbar, und ohne Fenster "
                                "kann nicht danach gefragt werden.");
    return QStringLiteral("Ein Zip-Passwort ist eingestellt, aber nicht verfügbar: %1 Es wurde keine ungeschützte "
                          "Zip-Datei geschrieben.")
        .arg(reason);
}

// The value 0 means "no date" and becomes an invalid QDate, which is how the DTA writer is told
// that there is no execution date.
QDate OptionalDate(TDateTime value)
{
    return value.Value == 0.0 ? QDate() : value.ToDate();
}

// The way back from OptionalDate: an invalid QDate becomes 0, so ExecutionDate is 0 when the
// writer has none.
TDateTime DayNumberOrNone(const QDate& date)
{
    return date.isValid() ? TDateTime::FromDate(date) : TDateTime();
}

// Reads an account number or bank code; an empty text gives 0, and so does a text that toLongLong
// cannot read.
qint64 NumberOrZero(const QString& text)
{
    // Checked account data is plain digits: read without the general conversion.
    constexpr qsizetype kSafeDigits = 18;
    const auto digit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    // Eighteen digits are at most 999999999999999999, which fits in a qint64, so the loop below
    // cannot overflow. Longer texts, or those with other characters, take the general conversion,
    // which checks the range.
    if (text.size() <= kSafeDigits && std::all_of(text.cbegin(), text.cend(), digit)) {
        qint64 number = 0;
        for (const QChar digit : text)
            number = number * 10 + (digit.unicode() - u'0');
        return number;
    }
    return text.toLongLong();
}

/// Removes the plain payment file when it goes out of scope, also when zipping raised.
class PaymentFileRemover
{
public:
    explicit PaymentFileRemover(QString path) : m_path(std::move(path)) {}
    ~PaymentFileRemover() { TFile::Delete(m_path, true); }
    // Not copyable, because the end of a copy's life would delete the file while the first object
    // still stands for it.
    PaymentFileRemover(const PaymentFileRemover&) = delete;
    PaymentFileRemover& operator=(const PaymentFileRemover&) = delete;

private:
    QString m_path;
};

QString NotCreatedMessage(const QString& fileName, const QString& details)
{
    return QStringLiteral("Die Datei \"%1\" konnte nicht erstellt werden. Fehlerdetails: \r\n%2").arg(fileName, details);
}

} // namespace

// ---- DriveInfo ----

qint64 DriveInfo::TotalSize(const QString& folder) const
{
    struct statvfs info;
    if (::statvfs(QFile::encodeName(folder).constData(), &info) != 0)
        return -1;
    // f_blocks is counted in units of f_frsize, not of f_bsize. Both are widened before
    // multiplying so that the product is formed in 64 bits: 2847 blocks of 512 bytes give 1457664.
    return qint64(info.f_blocks) * qint64(info.f_frsize);
}

bool DriveInfo::IsRemovable(const QString& folder) const
{
    const QString device = BlockDeviceFolder(folder);
    QFile removable(device + QStringLiteral("/removable"));
    // The device is tested before the file is opened, because an empty one would leave the path
    // "/removable" at the root. The attribute ends in a line break, hence the trimming before the
    // comparison.
    return !device.isEmpty() && removable.open(QIODevice::ReadOnly) && removable.readAll().trimmed() == "1";
}

const DriveInfo& DriveInfo::Current()
{
    static const DriveInfo system;
    return InstalledDriveInfo() ? *InstalledDriveInfo() : system;
}

const DriveInfo* DriveInfo::Install(const DriveInfo* info)
{
    // The caller gets the earlier pointer back and can install it again when done. Ownership is
    // not taken, so the installed object must live until it is replaced.
    return std::exchange(InstalledDriveInfo(), info);
}

// ---- TExportFileManager ----

TExportFileManager::TExportFileManager(QObject* pOwner, const QString& pTitle)
{
    if (!pOwner)
        return;
    // A shown window asked for the run; its "visible" property, as storage knows no widgets.
    ShowProgress = pOwner->isWidgetType() && pOwner->property("visible").toBool();
    // Made even when the owner is not visible; ShowProgress alone decides whether it is shown and
    // stepped. Without an owner the pointer stays null, so code that uses the dialog has to test
    // one of the two first.
    ProgressDialog = std::make_unique<TProgressDialog>();
    ProgressDialog->SetCancelCaption(QStringLiteral("Abbrechen"));
    ProgressDialog->Panel()->SetCaptionDone(QStringLiteral("Erledigt:"));
    ProgressDialog->SetCaptionForm(pTitle);
    ProgressDialog->SetCaption(QStringLiteral("Fortschritt"));
    ProgressDialog->Panel()->SetCaptionLeft(QStringLiteral("Zu erledigen:"));
    ProgressDialog->Panel()->SetCaptionTimeLeft(QStringLiteral("Restdauer:"));
    ProgressDialog->Panel()->SetCaptionTimeNeeded(QStringLiteral("Dauer bisher:"));
    ProgressDialog->SetDelay(100);
}

TExportFileManager::~TExportFileManager() = default;

// Records the outcome only. The row loops learn of the user's wish from StepAndCheckCancel, call
// this, and then return without delivering.
void TExportFileManager::Cancel()
{
    Cancelled = true;
}

TDateTime TExportFileManager::GetFileDateTime() const
{
    // A file for an archive is still under its hidden name.
    const QFileInfo file(ForArchive && !PlainFile.isEmpty() ? PlainFile : FilePath);
    return file.isFile() ? TDateTime::FromQDateTime(file.lastModified().toLocalTime()) : TDateTime();
}

void TExportFileManager::ClearFloppyTarget(const QString& pFolder)
{
    const DriveInfo& drive = DriveInfo::Current();
    const qint64 size = drive.TotalSize(pFolder);
    // Each test can end the check without a question: unknown size, too large, not removable, or a
    // folder state other than 1. All four have to pass before anything may be deleted.
    if (size < 0 || size > kLargestDisketteBytes || !drive.IsRemovable(pFolder) || CheckFolderContents(pFolder) != 1)
        return;
    const TModalResult answer = TDialog::ShowMessageDialog(
        QStringLiteral("Datei(en) löschen?"),
        QStringLiteral("Das angegebene Verzeichnis enthält bereits Dateien und/oder Ordner.\r\nSollen diese Dateien "
                       "gelöscht werden?"),
        TMsgDlgType::mtConfirmation, TMsgDlgButtons{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, TMsgDlgBtn::mbNo);
    // No is the preset button, and every answer but Yes leaves the folder as it is.
    if (answer == mrYes)
        ClearFolder(pFolder);
}

// Needs the dataset open, since it asks for the record count and for emptiness; both SaveFile
// methods therefore create their open scope first.
void TExportFileManager::PrepareRun()
{
    if (ShowProgress) {
        ProgressDialog->Show();
        ProgressDialog->SetMax(DataSet->RecordCount());
    }
    if (DataSet->IsEmpty())
        throw EExportPredictableException(kNoOpenBookings);
}

bool TExportFileManager::StepAndCheckCancel()
{
    if (ShowProgress)
        ProgressDialog->StepIt();
    // Asks the dialog whenever there is one, not just when ShowProgress is set. Without a dialog
    // the run cannot be cancelled here.
    return ProgressDialog && ProgressDialog->IsCancelled();
}

// Call this before the rows are walked. A closed dataset is opened by the caller afterwards and so
// is read under the lock anyway; an open one may hold rows from before the lock and is queried
// again here.
std::unique_ptr<TPaymentFileCommit> TExportFileManager::BeginCommit(const QString& target)
{
    // Refusing here also protects the later steps: DeliverWritten uses Datamod() without testing
    // it again.
    if (!Datamod())
        throw EExportException(QStringLiteral("No data module to mark the bookings"));
    auto commit = std::make_unique<TPaymentFileCommit>(*Datamod(), target);
    // What another exporter marked while this one waited must not go out again.
    if (DataSet->Active() && !DataSet->CommandText().isEmpty())
        DataSet->Requery();
    // Nor what an online send may already have handed to the bank.
    const TDatasetIDList held = commit->HeldBySends();
    // Kept as a set because LeaveOutHeld looks up every row of the walk in it.
    m_heldBySends = QSet<int>(held.cbegin(), held.cend());
    // Starts the tally afresh, so that a second run with the same manager does not report the held
    // bookings of the first.
    Held = {};
    return commit;
}

// Looks at the current row and does not move the dataset; the caller has to step on. A held row
// goes into Held alone, neither into WrittenIDs nor into InvalidIDs.
bool TExportFileManager::LeaveOutHeld()
{
    if (m_heldBySends.isEmpty())
        return false;
    const int id = DataSet->FieldByName(QStringLiteral("ID")).AsInteger();
    if (!m_heldBySends.contains(id))
        return false;
    Held.IDs << id;
    // Each amount becomes a Currency before it is added, so the sum shown to the user does not
    // gather the rounding errors of adding doubles.
    Held.Sum += Currency::FromDouble(DataSet->FieldByName(QStringLiteral("Betrag")).AsFloat());
    return true;
}

void TExportFileManager::RefuseWhenOnlyHeld() const
{
    // Raises only when nothing was written and at least one row was held. With one row written and
    // three held the run goes on, and the three stay readable in Held.
    if (!WrittenIDs.isEmpty() || Held.IDs.isEmpty())
        return;
    throw EExportPredictableException(
        QStringLiteral("Es wurde keine Datei geschrieben: %1 %2 zu einer Online-Übertragung, die gerade läuft oder "
                       "unterbrochen wurde, und %3 bereits bei der Bank sein. Sie %4 offen, bis die Übertragung endet "
                       "oder Sie über sie entschieden haben (Velmo fragt danach beim Start mit Fenster und vor jeder "
                       "Datei oder Übertragung).")
            .arg(TPendingSends::Describe(Held))
            .arg(Held.IDs.size() == 1 ? QStringLiteral("gehört") : QStringLiteral("gehören"),
                 Held.IDs.size() == 1 ? QStringLiteral("kann") : QStringLiteral("können"),
                 Held.IDs.size() == 1 ? QStringLiteral("bleibt") : QStringLiteral("bleiben")));
}

// An empty result makes the commit deliver the file without marking any booking.
std::optional<TransactionExecuteType> TExportFileManager::MarkType() const
{
    return MarkProcessed ? std::optional(ExecuteType) : std::nullopt;
}

// Call after the writer has finished. When the commit raises, PlainFile and KeptCopy keep their
// former values and the history is not cleared.
void TExportFileManager::DeliverWritten(TPaymentFileCommit& commit)
{
    // Passed as a function because the error code is known only when the commit tries to bring the
    // file to the disk; the text then comes from the manager for the format.
    const auto unwrittenMessage = [this](int error) { return UnwrittenMessage(error); };
    if (ForArchive) {
        commit.DeliverHidden(WrittenIDs, MarkType(), unwrittenMessage);
        PlainFile = commit.TemporaryPath();
    } else {
        commit.Deliver(WrittenIDs, MarkType(), unwrittenMessage);
        PlainFile = commit.Target();
    }
    KeptCopy = commit.KeptCopy();
    // Cleared only after the delivery succeeded, and not at all when the run marks nothing.
    if (MarkProcessed && ClearHistory)
        Datamod()->ClearHistory();
    if (!KeptCopy.isEmpty())
        TDialog::ShowMessage(QStringLiteral("Die bisherige Datei \"%1\" wurde nicht überschrieben; sie liegt jetzt als \"%2\" daneben.")
                                 .arg(commit.Target(), ExtractFileName(KeptCopy)),
                             TMsgDlgType::mtInformation, TMsgDlgButtons{TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
}

// ---- TExportSEPAManager ----

TExportSEPAManager::TExportSEPAManager(QObject* pOwner, const QString& pTitle)
    : TExportFileManager(pOwner, pTitle)
{
    ExecuteType = TransactionExecuteType::teSEPAFile;
}

// A column that the checks or the writer start to read has to be added here too, or a caller that
// selects just these columns will lack it. ID and Betrag also serve LeaveOutHeld.
QString TExportSEPAManager::BookingColumns()
{
    return QStringLiteral("ID, EmpfaengerName, EmpfaengerKtoNr, EmpfaengerBLZ, Betrag, Vwz1, Vwz2, Vwz3, Vwz4, Vwz5, "
                          "Datum, Zahlungsschluessel, Lastschrift, PrintOptions, SEPAMandateReference, SEPAMandateDate");
}

void TExportSEPAManager::SaveFile()
{
    // Declared before the open scope, so the scope ends first and the lock is given up last, also
    // when an exception leaves the method.
    const auto commit = BeginCommit(TargetPath);
    const TDataSetOpenScope openScope(*DataSet);
    PrepareRun();
    try {
        TSEPAStreamFile writer(*Account, *DataSet);
        writer.InvalidIDs = &InvalidIDs;
        // Emptied before the writer gets the pointer: the list has to hold this run's IDs alone,
        // as it decides which bookings are marked.
        WrittenIDs.clear();
        writer.WrittenIDs = &WrittenIDs;
        writer.TransactionType = Lastschriften ? TTransactionType::ttDirectDebit : TTransactionType::ttTransaction;
        // The writer never touches the target. Until the delivery, an earlier payment file there
        // is unchanged.
        writer.FileName = commit->TemporaryPath();
        // Leaves bringing the file to the disk to the commit, which has to wait for that anyway
        // before it commits the marks.
        writer.CallerSyncs = true;
        writer.B2B = GlobalOptions().LastschriftAlsAAuftrag;
        RunWriter(writer, *commit);
    } catch (const ESEPAPredictableException& error) {
        // The user knows the file by its target name, not by the temporary one.
        throw EExportPredictableException(QString(error.Message()).replace(commit->TemporaryPath(), TargetPath));
    }
}

QString TExportSEPAManager::UnwrittenMessage(int error) const
{
    return SEPAWriteErrorMessage(TargetPath, error);
}

void TExportSEPAManager::RunWriter(TSEPAStreamFile& writer, TPaymentFileCommit& commit)
{
    // The writer is started once, fed row by row, and finished only when no row was cancelled and
    // not all were held back. The order matters: Finish completes the file that DeliverWritten
    // then puts in place.
    writer.Start();
    DataSet->First();
    while (!DataSet->Eof()) {
        // Only the held branch calls Next, as NextOrder moves the dataset on itself. A Next after
        // both branches would skip bookings.
        if (LeaveOutHeld())
            DataSet->Next();
        else
            writer.NextOrder();
        // Gets the whole list each time, not just the new ID; the commit requires that the list
        // passed at delivery starts with those passed here.
        commit.MarkAlongside(WrittenIDs, MarkType());
        // A cancelled run writes no file: the orders so far are not the user's whole choice.
        if (StepAndCheckCancel()) {
            Cancel();
            return;
        }
    }
    RefuseWhenOnlyHeld();
    writer.Finish();
    DeliverWritten(commit);
    // The totals are taken after the delivery, so they describe a file that is in place and not
    // one that failed on the way.
    TotalAmount = writer.ControlSum().ToDouble();
    ExecutionDate = DayNumberOrNone(writer.ExecutionDate());
    TransactionCount = writer.OrderCount();
    if (const auto message = writer.SEPAMessage())
        MessageId = message->msgId();
}

// ---- TExportDTAManager ----

TExportDTAManager::TExportDTAManager(QObject* pOwner, const QString& pTitle)
    : TExportFileManager(pOwner, pTitle)
{
    if (pOwner) {
        DTA = new TQevDTA(pOwner);
    } else {
        m_ownedDTA = std::make_unique<TQevDTA>();
        DTA = m_ownedDTA.get();
    }
    // Looks up DTA when it is called, not now. Capturing this is possible because the manager
    // cannot be copied.
    FinishWriter = [this] { DTA->Finish(); };
    ExecuteType = TransactionExecuteType::teDTAFile;
}

TExportDTAManager::~TExportDTAManager() = default;

QString TExportDTAManager::GetDiscNumber() const
{
    return DTA->VolumeLabelLookup ? DTA->VolumeLabelLookup(FilePath) : QString();
}

QString TExportDTAManager::BookingColumns()
{
    QString columns = QStringLiteral("ID, EmpfaengerName, EmpfaengerKtoNr, EmpfaengerBLZ, Betrag, Zahlungsschluessel");
    for (int line = 1; line <= kMaxPurposeLines; ++line)
        columns += QStringLiteral(", ") + PurposeFieldName(line);
    return columns;
}

// Setting it back to false does not restore the former number of sheets. It has to be set before
// SaveFile, where SetUpWriter hands the number to the writer.
void TExportDTAManager::SetNoBegleitzettel(bool Value)
{
    m_noBegleitzettel = Value;
    if (Value)
        AnzahlBegleitzettel = 0;
}

void TExportDTAManager::SetAusfuehrungsdatum(TDateTime Value)
{
    const QDate today = Clock::Today();
    const QDate latest = today.addDays(kLatestExecutionDays);
    // With today as 1 March, 1 March or earlier gives no date, 10 March is kept, and 20 March
    // becomes 16 March.
    if (Value.Value == 0.0 || Value.ToDate() <= today)
        m_ausfuehrungsdatum = TDateTime();
    else if (Value.ToDate() > latest)
        m_ausfuehrungsdatum = TDateTime::FromDate(latest);
    else
        m_ausfuehrungsdatum = Value;
}

QString TExportDTAManager::UnwrittenMessage(int error) const
{
    return NotCreatedMessage(DTA->FileName, QStringLiteral("%1.").arg(GermanSysErrorMessage(error)));
}

// Turns each kind of failure into one of the two export exceptions: the predictable one where the
// user can do something about it, the general one otherwise. Exception types not caught here pass
// through unchanged.
void TExportDTAManager::FinishDtaFile()
{
    try {
        FinishWriter();
    } catch (const EFCreateError& error) {
        throw EExportPredictableException(NotCreatedMessage(DTA->FileName, error.Message()));
    } catch (const EDTAException& error) {
        throw EExportException(error.Message());
    } catch (const EOSError& error) {
        // The same exception type covers the unreachable print service and other system errors, so
        // the code decides between advice for the user and a general fault.
        if (error.ErrorCode() == kSpoolerNotReachable)
            throw EExportPredictableException(QStringLiteral(
                "Es kann nicht gedruckt werden, da der Dienst 'Druckerwarteschlange' nicht gestartet ist.\r\n\r\nStarten "
                "Sie diesen Dienst oder Wenden Sie sich an den Systemadministrator."));
        throw EExportException(
            QStringLiteral("Es ist ein unbekannter Fehler aufgetreten. Fehlerbeschreibung: \r\n") + error.Message());
    } catch (const EPrinter& error) {
        throw EExportPredictableException(QStringLiteral("Es kann nicht gedruckt werden. Vermutlich ist kein "
                                                         "Standarddrucker im System eingerichtet.\r\n\r\n")
                                          + error.Message());
    }
}

// Has to run before BeginCommit, because the target path is worked out here from the options.
void TExportDTAManager::SetUpWriter()
{
    const TGlobalOptions& options = GlobalOptions();
    DTA->SetShowWarnings(false);
    DTA->SetValidateData(true);
    DTA->SetAbbuchungsauftrag(options.LastschriftAlsAAuftrag);
    DTA->SetLastschriften(Lastschriften);
    DTA->SetAnzahlBegleitzettel(AnzahlBegleitzettel);
    DTA->SetPath(TSystem::ExpandPathPlaceholders(options.DTAPath));
    DTA->FileName = TSystem::ExpandPathPlaceholders(options.GetDTAFilename());
    DTA->SetAuftraggeberName(AccountDataSet->FieldByName(QStringLiteral("Auftraggeber")).AsString());
    DTA->SetZentralbank(AccountDataSet->FieldByName(QStringLiteral("ZentralBank")).AsBoolean());
    // Built from the writer's own path and name, so the commit's target and the writer's settings
    // cannot differ.
    FilePath = IncludeTrailingPathDelimiter(DTA->Path()) + DTA->FileName;
}

// Runs before the writer is started, so an invalid ordering account ends the run before a single
// booking is handed over. The numbers are converted only after the check has passed.
void TExportDTAManager::CheckSenderAccount()
{
    TTransactionAccount sender;
    sender.FillRawData(AccountDataSet->FieldByName(QStringLiteral("KontoNr")).AsString(),
                       AccountDataSet->FieldByName(QStringLiteral("BLZ")).AsString(), QString());
    if (!sender.IsValidNational())
        throw EExportPredictableException(QStringLiteral("Das ausgewählte Konto beinhaltet ungültige Bankdaten."));
    DTA->SetAusfuehrungsdatum(OptionalDate(m_ausfuehrungsdatum));
    DTA->SetAuftraggeberKontoNr(sender.GetKontoNr().toLongLong());
    DTA->SetAuftraggeberBLZ(sender.GetBLZ().toInt());
}

void TExportDTAManager::StartWriter()
{
    try {
        DTA->Start();
    } catch (const EDTAException& error) {
        throw EExportPredictableException(QStringLiteral("Fehler beim Erstellen der DTA-Datei.\r\n") + error.Message());
    }
}

/// The columns a run reads, looked up once for the walk, and what is kept from row to row.
struct TExportDTAManager::TWalk
{
    // Looking the columns up by name once spares a search for every row. The dataset has to be
    // open by now and outlive the walk, since references to its fields are kept.
    explicit TWalk(::DataSet& rows)
        : ID(rows.FieldByName(QStringLiteral("ID"))), Name(rows.FieldByName(QStringLiteral("EmpfaengerName"))),
          AccountData(rows.FieldByName(QStringLiteral("EmpfaengerKtoNr"))),
          BankData(rows.FieldByName(QStringLiteral("EmpfaengerBLZ"))), Amount(rows.FieldByName(QStringLiteral("Betrag"))),
          Key(rows.FieldByName(QStringLiteral("Zahlungsschluessel")))
    {
        // With AnzVwz at 20 the walk reads 14 lines, with 3 it reads three, and with 0 or less
        // none.
        const int lines = std::min(GlobalOptions().AnzVwz, kMaxPurposeLines);
        for (int line = 1; line <= lines; ++line)
            Purposes.push_back(&rows.FieldByName(PurposeFieldName(line)));
    }

    const Field& ID;
    const Field& Name;
    const Field& AccountData;
    const Field& BankData;
    const Field& Amount;
    const Field& Key;
    std::vector<const Field*> Purposes;
    /// The bank data's answers so far: a run asks once per bank.
    QHash<QString, bool> KnownBLZs;
    // Reused from row to row and refilled by WriteBooking each time, so nothing of the row before
    // may be relied on.
    TTransactionAccount Recipient;
    QStringList PurposeTexts;
};

// Checks the row first and hands it to the writer last, so a false result means the row is not
// counted as written. The account check comes first, as it rules a row out before the other
// columns are read.
bool TExportDTAManager::WriteBooking(TWalk& walk)
{
    // Each row's own account: a row without one is left out, never paid to the row before's.
    TTransactionAccount& recipient = walk.Recipient;
    recipient.FillRawData(walk.AccountData.AsString(), walk.BankData.AsString(), QString());
    if (!recipient.IsValidNational(walk.KnownBLZs))
        return false;
    // The writer rounds to cents once, as the validation does.
    const double amount = walk.Amount.AsFloat();
    walk.PurposeTexts.clear();
    for (const Field* purpose : walk.Purposes)
        walk.PurposeTexts << purpose->AsString();
    // Set anew for each row that gets this far, because it is a setting of the writer and not an
    // argument of Buchung.
    DTA->SetCustomZahlungsschluessel(walk.Key.AsString());
    // An amount that rounds to no cent would be a payment of nothing.
    if (AmountToCents(amount) <= 0)
        return false;
    // A booking the writer refuses is left out like an invalid one, and the walk goes on with the
    // next row. Other exception types end the run.
    try {
        DTA->Buchung(walk.Name.AsString(), NumberOrZero(recipient.GetKontoNr()), NumberOrZero(recipient.GetBLZ()), amount,
                     walk.PurposeTexts);
    } catch (const EDTAException&) {
        return false;
    }
    return true;
}

bool TExportDTAManager::WriteBookings(TPaymentFileCommit& commit)
{
    TWalk walk(*DataSet);
    WrittenIDs.clear();
    for (DataSet->First(); !DataSet->Eof(); DataSet->Next()) {
        // One call decides the list: a written row's ID goes to WrittenIDs, a refused one's to
        // InvalidIDs. The order of WrittenIDs is that of the walk, and IDs are only appended, as
        // the commit needs it.
        if (!LeaveOutHeld())
            (WriteBooking(walk) ? WrittenIDs : InvalidIDs).append(walk.ID.AsInteger());
        commit.MarkAlongside(WrittenIDs, MarkType());
        // A cancelled run writes no file: its bookings stay open, and a complete-looking file
        // beside them could be handed in and paid twice.
        if (StepAndCheckCancel()) {
            WrittenIDs.clear();
            Cancel();
            return false;
        }
    }
    return true;
}

// Called after the delivery; a run that is cancelled or fails leaves the earlier totals untouched.
void TExportDTAManager::TakeResults()
{
    TotalAmount = DTA->SumBetrag();
    ExecutionDate = DayNumberOrNone(DTA->Ausfuehrungsdatum());
    TransactionCount = DTA->Count();
    SumKontoNr = DTA->SumKontoNr();
    SumBLZ = DTA->SumBLZ();
}

void TExportDTAManager::PutSheetText() const
{
    // The text is put out only for a run without visible progress that also prints no sheet;
    // otherwise there is nothing to do here.
    if (ShowProgress || AnzahlBegleitzettel != 0)
        return;
    // Comes last in the run, so a failure here cannot undo the delivery. The message therefore
    // says that the file is written and its bookings are marked.
    if (const int error = PutAccompanyingSheetText(DTA->GetBegleitzettelText()); error != ERROR_SUCCESS)
        throw EExportPredictableException(
            QStringLiteral("Der Begleitzettel konnte nicht auf die Standardausgabe geschrieben werden: %1.\r\nDie Datei "
                           "\"%2\" ist geschrieben, ihre Buchungen sind als getätigt markiert.")
                .arg(GermanSysErrorMessage(error), FilePath));
}

void TExportDTAManager::SaveFile()
{
    const QString folder = TSystem::ExpandPathPlaceholders(GlobalOptions().DTAPath);
    QDir().mkpath(folder);
    // Has to come before BeginCommit: the commit's temporary file lies in the same folder and
    // would be deleted with the rest. The folder is created first so that its drive can be
    // examined.
    ClearFloppyTarget(folder);
    SetUpWriter();
    auto commit = BeginCommit(FilePath);
    const TDataSetOpenScope openScope(*DataSet);
    PrepareRun();
    CheckSenderAccount();
    // The bytes go to the temporary path while FileName keeps the target's name, which is the one
    // the error messages show.
    DTA->OutputFile = commit->TemporaryPath();
    DTA->CallerSyncs = true;
    StartWriter();
    // WriteBookings has already recorded the cancellation. The writer gives up its file here, and
    // the commit then goes out of scope without a delivery.
    if (!WriteBookings(*commit)) {
        DTA->Abandon();
        return;
    }
    if (WrittenIDs.isEmpty()) {
        DTA->Abandon();
        // Raises when held rows are the reason that nothing was written; the message below is then
        // left for runs whose rows were all invalid.
        RefuseWhenOnlyHeld();
        Cancelled = true;
        // Other users of the database need not wait while the message is read.
        commit.reset();
        ShowError(QStringLiteral("Der Vorgang wurde abgebrochen, da keine gültigen Buchungen vorliegen."));
        return;
    }
    FinishDtaFile();
    DeliverWritten(*commit);
    TakeResults();
    PutSheetText();
}

// ---- TZIPExport ----

bool TZIPExport::ZipDTAorSEPAFile(const QString& pFilePath, const QString& pPlainFile)
{
    // Reading and naming are separate: the bytes may lie under a hidden name, while the archive
    // and its entry are named after pFilePath.
    const QString plainFile = pPlainFile.isEmpty() ? pFilePath : pPlainFile;
    if (!TFile::Exists(plainFile)) {
        ShowError(QStringLiteral("Die Datei existiert nicht."));
        return false;
    }
    // Only the extension changes, so "sepa.xml" gives "sepa.zip" in the same folder.
    const QString zipPath = ChangeFileExt(pFilePath, QStringLiteral(".zip"));
    // Placed before the checks of the options on purpose: each return from here on, refusals
    // included, deletes the plain payment file. Only the missing-file case above returns without
    // it.
    const PaymentFileRemover remover(plainFile);
    TGlobalOptions& options = GlobalOptions();
    if (options.ZipEncryption != 0 && options.ZipEncryption != 1)
        return false;
    const std::optional<QString> password = options.ZipPasswordForRun();
    // No value means that a password is set but cannot be had. The run stops rather than write an
    // archive without protection.
    if (!password) {
        ShowError(MissingZipPasswordText());
        return false;
    }
    // An earlier archive held an earlier payment file: it is kept, never replaced.
    const QString keptArchive = TPaymentFileCommit::NumberedCopyName(zipPath);
    if (HoldsData(zipPath) && RenameNoReplace(zipPath, keptArchive))
        TDialog::ShowMessage(QStringLiteral("Das bisherige Zip-Archiv \"%1\" wurde nicht überschrieben; es liegt jetzt als "
                                            "\"%2\" daneben.")
                                 .arg(zipPath, ExtractFileName(keptArchive)),
                             TMsgDlgType::mtInformation, TMsgDlgButtons{TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
    else
        TFile::Delete(zipPath, true);
    // The entry gets the name from pFilePath, so whoever unpacks the archive never sees the hidden
    // temporary name.
    return ZipFileAs(plainFile, ExtractFileName(pFilePath), zipPath, *password, options.ZipEncryption);
}
