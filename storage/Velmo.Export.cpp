#include "storage/Velmo.Export.h"

#include "framework/Qev.DBUtils.h"
#include "framework/Qev.FileUtils.h"
#include "framework/Qev.GlobalOptions.h"
#include "framework/Qev.PathUtils.h"
#include "framework/Qev.SystemUtils.h"
#include "framework/Qev.UI.Dialogs.h"
#include "framework/Qev.UI.ProgressPanel.h"
#include "payments/QevDTA.h"
#include "payments/Transaction.h"
#include "payments/Velmo.Account.h"
#include "payments/VelmoOptions.h"
#include "platform/clock/Clock.h"
#include "platform/db/DataSet.h"
#include "platform/printing/CurrentPrinter.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/FileName.h"
#include "storage/Velmo.Ziputils.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QWidget>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

const QString kNoOpenBookings = QStringLiteral(
    "Keine offenen Buchungen. Bitte neue Buchungssätze eingeben oder bestehende auswählen.");
constexpr qint64 kLargestDisketteBytes = 3520000;
constexpr int kMaxPurposeLines = 14;
constexpr int kLatestExecutionDays = 15;
/// RPC_S_SERVER_UNAVAILABLE: the print spooler (CUPS) cannot be reached.
constexpr int kSpoolerNotReachable = 1722;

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
    const QString device = QFileInfo(QStringLiteral("/sys/dev/block/%1:%2").arg(major(info.st_dev)).arg(minor(info.st_dev)))
                               .canonicalFilePath();
    if (device.isEmpty())
        return {};
    return QFile::exists(device + QStringLiteral("/partition")) ? ParentFolder(device) : device;
}

/// Removes every entry of the folder; a link is removed, never followed.
void ClearFolder(const QString& folder)
{
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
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

QDate OptionalDate(TDateTime value)
{
    return value.Value == 0.0 ? QDate() : value.ToDate();
}

TDateTime DayNumberOrNone(const QDate& date)
{
    return date.isValid() ? TDateTime::FromDate(date) : TDateTime();
}

qint64 NumberOrZero(const QString& text)
{
    return text.isEmpty() ? 0 : text.toLongLong();
}

/// Removes the plain payment file when it goes out of scope, also when zipping raised.
class PaymentFileRemover
{
public:
    explicit PaymentFileRemover(QString path) : m_path(std::move(path)) {}
    ~PaymentFileRemover() { TFile::Delete(m_path, true); }
    PaymentFileRemover(const PaymentFileRemover&) = delete;
    PaymentFileRemover& operator=(const PaymentFileRemover&) = delete;

private:
    QString m_path;
};

} // namespace

// ---- DriveInfo ----

qint64 DriveInfo::TotalSize(const QString& folder) const
{
    struct statvfs info;
    if (::statvfs(QFile::encodeName(folder).constData(), &info) != 0)
        return -1;
    return qint64(info.f_blocks) * qint64(info.f_frsize);
}

bool DriveInfo::IsRemovable(const QString& folder) const
{
    const QString device = BlockDeviceFolder(folder);
    QFile removable(device + QStringLiteral("/removable"));
    return !device.isEmpty() && removable.open(QIODevice::ReadOnly) && removable.readAll().trimmed() == "1";
}

const DriveInfo& DriveInfo::Current()
{
    static const DriveInfo system;
    return InstalledDriveInfo() ? *InstalledDriveInfo() : system;
}

const DriveInfo* DriveInfo::Install(const DriveInfo* info)
{
    return std::exchange(InstalledDriveInfo(), info);
}

// ---- TExportFileManager ----

TExportFileManager::TExportFileManager(QWidget* pOwner, const QString& pTitle)
{
    if (!pOwner)
        return;
    ShowProgress = pOwner->isVisible();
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

void TExportFileManager::Cancel()
{
    Cancelled = true;
    if (TFile::Exists(TargetPath))
        TFile::Delete(TargetPath, true);
}

TDateTime TExportFileManager::GetFileDateTime() const
{
    const QFileInfo file(FilePath);
    return file.isFile() ? TDateTime::FromQDateTime(file.lastModified().toLocalTime()) : TDateTime();
}

void TExportFileManager::ClearFloppyTarget(const QString& pFolder)
{
    const DriveInfo& drive = DriveInfo::Current();
    const qint64 size = drive.TotalSize(pFolder);
    if (size < 0 || size > kLargestDisketteBytes || !drive.IsRemovable(pFolder) || CheckFolderContents(pFolder) != 1)
        return;
    const TModalResult answer = TDialog::ShowMessageDialog(
        QStringLiteral("Datei(en) löschen?"),
        QStringLiteral("Das angegebene Verzeichnis enthält bereits Dateien und/oder Ordner.\r\nSollen diese Dateien "
                       "gelöscht werden?"),
        TMsgDlgType::mtConfirmation, TMsgDlgButtons{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, TMsgDlgBtn::mbNo);
    if (answer == mrYes)
        ClearFolder(pFolder);
}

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
    return ProgressDialog && ProgressDialog->IsCancelled();
}

void TExportFileManager::MarkWrittenBookings()
{
    if (!MarkProcessed)
        return;
    if (!Datamod())
        throw EExportException(QStringLiteral("No data module to mark the bookings"));
    Datamod()->MarkAsProcessed(*DataSet, ExecuteType, InvalidIDs, ClearHistory);
}

// ---- TExportSEPAManager ----

TExportSEPAManager::TExportSEPAManager(QWidget* pOwner, const QString& pTitle)
    : TExportFileManager(pOwner, pTitle)
{
    ExecuteType = TransactionExecuteType::teSEPAFile;
}

void TExportSEPAManager::SaveFile()
{
    const TDataSetOpenScope openScope(*DataSet);
    PrepareRun();
    try {
        TSEPAStreamFile writer(*Account, *DataSet);
        writer.InvalidIDs = &InvalidIDs;
        writer.TransactionType = Lastschriften ? TTransactionType::ttDirectDebit : TTransactionType::ttTransaction;
        writer.FileName = TargetPath;
        writer.B2B = GlobalOptions().LastschriftAlsAAuftrag;
        RunWriter(writer);
    } catch (const ESEPAPredictableException& error) {
        throw EExportPredictableException(error.Message());
    }
}

void TExportSEPAManager::RunWriter(TSEPAStreamFile& writer)
{
    writer.Start();
    DataSet->First();
    while (!DataSet->Eof()) {
        writer.NextOrder();
        // A cancelled run writes no file: the orders so far are not the user's whole choice.
        if (StepAndCheckCancel()) {
            Cancel();
            return;
        }
    }
    writer.Finish();
    MarkWrittenBookings();
    TotalAmount = writer.ControlSum().ToDouble();
    ExecutionDate = DayNumberOrNone(writer.ExecutionDate());
    TransactionCount = writer.OrderCount();
}

// ---- TExportDTAManager ----

TExportDTAManager::TExportDTAManager(QWidget* pOwner, const QString& pTitle)
    : TExportFileManager(pOwner, pTitle)
{
    if (pOwner) {
        DTA = new TQevDTA(pOwner);
    } else {
        m_ownedDTA = std::make_unique<TQevDTA>();
        DTA = m_ownedDTA.get();
    }
    FinishWriter = [this] { DTA->Finish(); };
    ExecuteType = TransactionExecuteType::teDTAFile;
}

TExportDTAManager::~TExportDTAManager() = default;

QString TExportDTAManager::GetDiscNumber() const
{
    return DTA->VolumeLabelLookup ? DTA->VolumeLabelLookup(FilePath) : QString();
}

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
    if (Value.Value == 0.0 || Value.ToDate() <= today)
        m_ausfuehrungsdatum = TDateTime();
    else if (Value.ToDate() > latest)
        m_ausfuehrungsdatum = TDateTime::FromDate(latest);
    else
        m_ausfuehrungsdatum = Value;
}

void TExportDTAManager::FinishDtaFile()
{
    try {
        FinishWriter();
    } catch (const EFCreateError& error) {
        throw EExportPredictableException(
            QStringLiteral("Die Datei \"%1\" konnte nicht erstellt werden. Fehlerdetails: \r\n%2")
                .arg(DTA->FileName, error.Message()));
    } catch (const EDTAException& error) {
        throw EExportException(error.Message());
    } catch (const EOSError& error) {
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
    FilePath = IncludeTrailingPathDelimiter(DTA->Path()) + DTA->FileName;
}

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

bool TExportDTAManager::WriteBooking(TTransaction& transaction)
{
    TTransactionAccount& recipient = *transaction.RecipientAccount;
    if (!recipient.IsValidNational())
        return false;
    // The writer rounds to cents once, as the validation does.
    const double amount = DataSet->FieldByName(QStringLiteral("Betrag")).AsFloat();
    QStringList purposes;
    const int lines = std::min(GlobalOptions().AnzVwz, kMaxPurposeLines);
    for (int line = 1; line <= lines; ++line)
        purposes << DataSet->FieldByName(QStringLiteral("Vwz%1").arg(line)).AsString();
    DTA->SetCustomZahlungsschluessel(DataSet->FieldByName(QStringLiteral("Zahlungsschluessel")).AsString());
    // An amount that rounds to no cent would be a payment of nothing.
    if (AmountToCents(amount) <= 0)
        return false;
    try {
        DTA->Buchung(DataSet->FieldByName(QStringLiteral("EmpfaengerName")).AsString(),
                     NumberOrZero(recipient.GetKontoNr()), NumberOrZero(recipient.GetBLZ()), amount, purposes);
    } catch (const EDTAException&) {
        return false;
    }
    return true;
}

bool TExportDTAManager::WriteBookings()
{
    TTransaction transaction(*DataSet, QStringLiteral("EmpfaengerKtoNr"), QStringLiteral("EmpfaengerBLZ"), QString(),
                             QString());
    for (DataSet->First(); !DataSet->Eof(); DataSet->Next()) {
        if (!WriteBooking(transaction))
            InvalidIDs.append(DataSet->FieldByName(QStringLiteral("ID")).AsInteger());
        // A cancelled run writes no file: its bookings stay open, and a complete-looking file
        // beside them could be handed in and paid twice.
        if (StepAndCheckCancel()) {
            Cancel();
            return false;
        }
    }
    return true;
}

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
    if (!ShowProgress && AnzahlBegleitzettel == 0)
        PutAccompanyingSheetText(DTA->GetBegleitzettelText());
}

void TExportDTAManager::SaveFile()
{
    const TDataSetOpenScope openScope(*DataSet);
    PrepareRun();
    const QString folder = TSystem::ExpandPathPlaceholders(GlobalOptions().DTAPath);
    QDir().mkpath(folder);
    ClearFloppyTarget(folder);
    SetUpWriter();
    CheckSenderAccount();
    StartWriter();
    if (!WriteBookings())
        return;
    if (DataSet->RecordCount() == InvalidIDs.size()) {
        ShowError(QStringLiteral("Der Vorgang wurde abgebrochen, da keine gültigen Buchungen vorliegen."));
        Cancelled = true;
        return;
    }
    FinishDtaFile();
    PutSheetText();
    TakeResults();
    MarkWrittenBookings();
}

// ---- the accompanying sheet's text ----

void PutAccompanyingSheetText(const QString& text)
{
    // A program without a user interface ends right after the run, and its clipboard with it.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && TQevGlobalOptions::IsGuiAllowed()) {
        QGuiApplication::clipboard()->setText(text);
        return;
    }
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// ---- TZIPExport ----

bool TZIPExport::ZipDTAorSEPAFile(const QString& pFilePath)
{
    if (!TFile::Exists(pFilePath)) {
        ShowError(QStringLiteral("Die Datei existiert nicht."));
        return false;
    }
    const QString zipPath = ChangeFileExt(pFilePath, QStringLiteral(".zip"));
    const PaymentFileRemover remover(pFilePath);
    if (TFile::Exists(zipPath))
        TFile::Delete(zipPath, true);
    const TGlobalOptions& options = GlobalOptions();
    if (options.ZipEncryption != 0 && options.ZipEncryption != 1)
        return false;
    return ZipFile(pFilePath, zipPath, options.ZipPassword, options.ZipEncryption);
}
