/*
 * Carries payment runs from the open bookings to a DTA or SEPA file that stays in a folder, goes
 * out by mail as a zip archive, or is sent to the bank from a temporary file. Each run sets up an
 * export manager and hands it to Save, which reports expected errors and keeps the held bookings
 * for later notes. Who marks the bookings depends on the way: the manager for a plain file,
 * MarkAfterMail once the mail is out, HandleBankResponse once the bank has answered. A bank send
 * is recorded before it starts, so that a break between sending and marking leaves a trace.
 */
#include "ui/core/PaymentRuns.h"

#include "framework/Qev.FileUtils.h"
#include "framework/Qev.PathUtils.h"
#include "framework/Qev.StrUtils.h"
#include "framework/Qev.SystemUtils.h"
#include "framework/Qev.UI.Dialogs.h"
#include "payments/QevDTA.h"
#include "payments/Velmo.Account.h"
#include "payments/VelmoOptions.h"
#include "platform/clock/Clock.h"
#include "platform/db/Command.h"
#include "platform/db/DbError.h"
#include "platform/rtl/CrashPoint.h"
#include "platform/rtl/FileName.h"
#include "storage/Velmo.Export.h"
#include "storage/PendingSends.h"
#include "storage/SendLock.h"
#include "storage/TemporaryDataSetAdaptor.h"
#include "ui/core/InterruptedSends.h"
#include "ui/core/OpenBookingsSelection.h"

#include <QFileInfo>

#include <memory>

namespace {

void ShowError(const QString& text)
{
    TDialog::ShowMessage(text, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
}

/// Deletes a temporary file when the scope ends, also after an exception.
class TemporaryFile
{
public:
    explicit TemporaryFile(QString path) : m_path(std::move(path)) {}
    ~TemporaryFile() { TFile::Delete(m_path, true); }
    // Not copyable, because the first copy to go would delete the file under the other.
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const QString& Path() const { return m_path; }

private:
    QString m_path;
};

/// Puts DTAFilename and DTAPath back when the scope ends.
class DTAOptionsRestore
{
public:
    // Takes the values found at construction, so it must be created before the options are
    // overwritten.
    DTAOptionsRestore() : m_fileName(GlobalOptions().DTAFilename), m_path(GlobalOptions().DTAPath) {}
    ~DTAOptionsRestore()
    {
        GlobalOptions().DTAFilename = m_fileName;
        GlobalOptions().DTAPath = m_path;
    }
    DTAOptionsRestore(const DTAOptionsRestore&) = delete;
    DTAOptionsRestore& operator=(const DTAOptionsRestore&) = delete;

private:
    QString m_fileName;
    QString m_path;
};

/// The open bookings of the current account of one kind, as the dialog hands them on.
std::unique_ptr<TOpenBookingsSelection> OpenBookingsOfKind(TDatamod& data, bool debits, bool sepa)
{
    // The caller owns the selection and must keep it until the run is over, because the export
    // manager works on the DataSet inside it.
    auto selection = std::make_unique<TOpenBookingsSelection>(data.ADOConnectionAccess());
    // Mode and kind come before the finishing call, which settles the rows to be read.
    selection->SetSEPAMode(sepa);
    selection->SetDebit(debits);
    // Nothing is shown or printed from them: only the rows to write are read, without the
    // dialog's count and sum, and only the columns the run reads.
    selection->FinishSelectionWith(sepa ? TExportSEPAManager::BookingColumns() : TExportDTAManager::BookingColumns());
    // A run walks its rows once, under the export's lock: none need be kept.
    selection->Data().SetForwardOnly(true);
    // The rows are read while the file is written: the run changes none before they are read.
    selection->Data().SetReadAhead(true);
    return selection;
}

/// The current account's open bookings of one kind; with ZeroAmountsOnly those without an
/// amount, which a file run leaves out.
int OpenBookingsOfAccount(TDatamod& data, bool debits, bool zeroAmountsOnly)
{
    // NOT applies to the whole comparison, so null, zero and negative amounts all count as
    // bookings without an amount. A null Lastschrift counts as a credit transfer.
    Command count(data.ADOConnectionAccess(),
                  QStringLiteral("SELECT count(*) FROM Buchungen WHERE Offen = 1 AND KontoID = :konto "
                                 "AND IFNULL(Lastschrift, 0) = :debit%1")
                      .arg(zeroAmountsOnly ? QStringLiteral(" AND NOT IFNULL(Betrag, 0) > 0") : QString()));
    count.Bind(QStringLiteral("konto"), GlobalOptions().KontoAktuell);
    count.Bind(QStringLiteral("debit"), debits ? 1 : 0);
    return count.QuerySingleValue().toInt();
}

// Gives the count with its noun, singular for 1 and plural for 3, for instance.
QString Bookings(int count, bool debits)
{
    return debits ? CountedNoun(count, QStringLiteral("Lastschrift"), QStringLiteral("Lastschriften"))
                  : CountedNoun(count, QStringLiteral("Überweisung"), QStringLiteral("Überweisungen"));
}

/// Says which open bookings a file run of the command line left out, and why: the other
/// kind goes into a file of its own, an incomplete booking is not written.
void ReportLeftOpen(TDatamod& data, const TExportFileManager& manager, bool sepa)
{
    const bool debits = manager.Lastschriften;
    QStringList notes;
    // The other kind is counted whole, including bookings without an amount, because none of it
    // was meant for this file.
    if (const int others = OpenBookingsOfAccount(data, !debits, false); others > 0) {
        const QString rule = sepa ? QStringLiteral("eine SEPA-Datei nimmt nur Überweisungen oder nur Lastschriften auf, "
                                                   "die übrigen schreibt der nächste Aufruf von /WRITESEPA")
                                  : QStringLiteral("/WRITE schreibt nur die %1 des Kontos, %2 schreibt /WRITESEPA")
                                        .arg(debits ? QStringLiteral("Lastschriften") : QStringLiteral("Überweisungen"),
                                             debits ? QStringLiteral("Überweisungen") : QStringLiteral("Lastschriften"));
        notes << QStringLiteral("%1 %2 offen: %3.").arg(Bookings(others, !debits), others == 1 ? u"bleibt" : u"bleiben", rule);
    }
    // With DruckLeereBetraege off, the selection leaves zero amounts out, so the manager never saw
    // them and they are added to its invalid ones: 2 invalid and 1 without an amount are reported
    // as 3. With the option on they were part of the run, and counting them here could count a
    // booking twice.
    const int zeroAmounts = GlobalOptions().DruckLeereBetraege ? 0 : OpenBookingsOfAccount(data, debits, true);
    if (const int incomplete = int(manager.InvalidIDs.size()) + zeroAmounts; incomplete > 0)
        notes << QStringLiteral("%1 %2 nicht geschrieben und %3 offen: Angaben fehlen oder sind ungültig (etwa der Betrag).")
                     .arg(Bookings(incomplete, debits), incomplete == 1 ? u"wurde" : u"wurden",
                          incomplete == 1 ? u"bleibt" : u"bleiben");
    if (!notes.isEmpty())
        TDialog::ShowMessage(notes.join(QStringLiteral("\r\n")), TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK},
                             TMsgDlgBtn::mbOK);
}

TDateTime EarliestBookingDate(TDatamod& data)
{
    // Drops the time of day: a booking dated 14:30 counts from midnight of the same day.
    return TDateTime::FromQDateTime(QDateTime(data.GetEarliestTransactionDate().date(), QTime(0, 0)));
}

}

TPaymentRuns::TPaymentRuns(IAutomationHost& host, TAutomationServices& services, TErrorList& importErrors)
    : m_host(host), m_services(services), m_checks(host, services), m_import(host, importErrors)
{
}

bool TPaymentRuns::Save(TExportFileManager& manager)
{
    // Emptied first, so that a run that fails or is cancelled does not show the held bookings of
    // the run before it.
    m_held = {};
    try {
        // Expected failures end here as a message and false. Other exceptions pass on to the
        // caller, whose TemporaryFile and DTAOptionsRestore still clean up on the way.
        manager.SaveFile();
    } catch (const EExportPredictableException& error) {
        ShowError(error.Message());
        return false;
    }
    // A cancel arrives as a flag, not as an exception, and gets no message here. A caller that has
    // to tell it from a failure reads manager.Cancelled, as SendSEPAViaHBCI does.
    if (manager.Cancelled)
        return false;
    m_held = manager.Held;
    const QString note = HeldNote();
    if (!note.isEmpty()) {
        m_host.ShowStatus(note);
        // Without a window the caller reads it on standard error.
        if (!m_host.OwnerForm())
            TDialog::ShowMessage(note + QStringLiteral(" Velmo fragt beim nächsten Start mit Fenster, was mit ihnen "
                                                      "geschehen soll."),
                                 TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
    }
    return true;
}

QString TPaymentRuns::HeldNote() const
{
    return TInterruptedSends::HeldNote(m_held);
}

// Without held bookings the outcome comes back unchanged; otherwise the note follows it after a
// space.
QString TPaymentRuns::WithHeldNote(const QString& outcome) const
{
    const QString note = HeldNote();
    return note.isEmpty() ? outcome : outcome + u' ' + note;
}

// A closed or empty account dataset gives false, so the default is then credit transfers.
bool TPaymentRuns::DefaultTypeIsDebit()
{
    DataSet& accounts = m_host.Data().BetterADODataSetEinst();
    return accounts.Active() && !accounts.IsEmpty()
           && accounts.FieldByName(QStringLiteral("DefaultType")).AsInteger() == int(TTransactionType::ttDirectDebit);
}

// A null or absent value converts to 0 and so counts as a credit transfer.
bool TPaymentRuns::CurrentBookingIsDebit()
{
    return m_host.Data().CurrentBookingValue(QStringLiteral("Lastschrift")).toInt() == 1;
}

// Binds the contact on first need, so the senders can ask the returned account for its contact and
// bank account directly.
TVelmoAccount& TPaymentRuns::OnlineAccount()
{
    TVelmoAccount& account = m_host.Account();
    if (!account.GetHBCIContact())
        account.BindHBCIContact();
    return account;
}

// Without a printer service the text of the sheet goes to the clipboard, once, whatever the number
// of copies; a manager without DTA data then yields nothing. Zero or negative copies skip both
// ways.
void TPaymentRuns::PrintAccompanyingSheet(const TExportDTAManager& manager, int copies)
{
    if (copies <= 0)
        return;
    if (m_services.SheetPrinter)
        m_services.SheetPrinter->PrintAccompanyingSheet(manager, copies);
    else if (manager.DTA)
        m_services.Clipboard.SetText(manager.DTA->GetBegleitzettelText());
}

bool TPaymentRuns::MarkAfterMail(const TExportFileManager& manager, bool sepa)
{
    // Without mail the run has marked its bookings together with the file.
    if (!GlobalOptions().ZipDTA)
        return true;
    // The two managers keep the path of the finished file in different fields. The archive lies
    // beside that file under the same name: "x.xml" gives "x.zip".
    const QString file = sepa ? manager.TargetPath : manager.FilePath;
    m_archive = ChangeFileExt(file, QStringLiteral(".zip"));
    // The order protects the bookings: a failed archive is not mailed, and without a mail nothing
    // is marked, so they stay open for another run.
    if (!TZIPExport::ZipDTAorSEPAFile(file, manager.PlainFile) || !m_checks.SendZippedFileByMail(m_archive, sepa))
        return false;
    return m_host.Data().MarkAsProcessed(manager.WrittenIDs, manager.ExecuteType, false);
}

// Must run after Save, which fills the written IDs and the message ID, and before the call to the
// bank. Without a result the caller must not send, since an interrupted send would then leave no
// trace.
std::optional<TPaymentRuns::TRecordedSend> TPaymentRuns::RecordSend(const QString& kind,
                                                                   const TExportFileManager& manager, const QString& file)
{
    TRecordedSend recorded;
    TPendingSend& send = recorded.Send;
    send.Time = Clock::Now();
    send.Account = GlobalOptions().KontoAktuell;
    send.Kind = kind;
    send.MessageId = manager.MessageId;
    send.File = file;
    send.IDs = manager.WrittenIDs;
    try {
        // The lock travels in the result and is held as long as the caller keeps it, which covers
        // the bank's answer and the marking.
        recorded.Lock = TPendingSends::Record(m_host.Data().ADOConnectionAccess(), send);
    } catch (const DbError& error) {
        ShowError(QStringLiteral("Die Übertragung konnte nicht in der Datenbank vermerkt werden:\r\n%1\r\nEs wurde nichts an "
                                 "die Bank gesendet.").arg(error.Message()));
        return std::nullopt;
    }
    return recorded;
}

// TargetPath is taken from DTAPath at this moment, so SendDTAViaHBCI has to redirect the options
// before it calls this. The manager keeps a plain pointer to dataSet, which must outlive it.
std::unique_ptr<TExportDTAManager> TPaymentRuns::NewDTAManager(const QString& title, DataSet& dataSet, bool debits)
{
    auto manager = std::make_unique<TExportDTAManager>(m_host.OwnerForm(), title);
    manager->AccountDataSet = &m_host.Data().BetterADODataSetEinst();
    manager->DataSet = &dataSet;
    manager->Lastschriften = debits;
    manager->TargetPath = GlobalOptions().DTAPath;
    return manager;
}

bool TPaymentRuns::WriteDTAFile(DataSet& dataSet, bool debits)
{
    TDatamod& data = m_host.Data();
    const auto manager = NewDTAManager(QStringLiteral("DTA-Datei erstellen..."), dataSet, debits);
    // The two flags are opposites: with ZipDTA on, the file is written for the archive and marking
    // waits for the mail; with it off, the manager marks the bookings itself.
    manager->MarkProcessed = !GlobalOptions().ZipDTA;
    manager->ForArchive = GlobalOptions().ZipDTA;
    manager->SetAusfuehrungsdatum(EarliestBookingDate(data));
    manager->SetNoBegleitzettel(true);
    if (!Save(*manager))
        return false;
    // Comes after the save, so a failed or cancelled run produces no sheet.
    PrintAccompanyingSheet(*manager, GlobalOptions().AnzZettel);
    return MarkAfterMail(*manager, false);
}

bool TPaymentRuns::WriteSEPAFile(DataSet& dataSet, bool debits, const QString& target)
{
    TExportSEPAManager manager(m_host.OwnerForm(), QStringLiteral("SEPA-Datei erstellen..."));
    manager.Account = &m_host.Account();
    manager.DataSet = &dataSet;
    manager.Lastschriften = debits;
    manager.TargetPath = target;
    manager.MarkProcessed = !GlobalOptions().ZipDTA;
    manager.ForArchive = GlobalOptions().ZipDTA;
    // The short circuit keeps a failed or cancelled save from being mailed or marked.
    return Save(manager) && MarkAfterMail(manager, true);
}

bool TPaymentRuns::SendDTAViaHBCI(DataSet& dataSet, bool debits, const QString& pin, bool clearHistory)
{
    TDatamod& data = m_host.Data();
    // Declared first and therefore destroyed last: the manager is gone and the options are back
    // before the file is deleted, on the early returns too.
    const TemporaryFile temp(MakeTempFileName(QStringLiteral(".TXT")));
    const DTAOptionsRestore restore;
    // The DTA run takes its file name and folder from the global options, so they point at the
    // temporary file until restore puts the user's values back.
    GlobalOptions().DTAFilename = ExtractFileName(temp.Path());
    GlobalOptions().DTAPath = ExtractFilePath(temp.Path());
    const auto manager = NewDTAManager(QStringLiteral("DTA-Buchungen zwischenspeichern..."), dataSet, debits);
    // A written file does not mean that the bank has it; HandleBankResponse marks the bookings
    // once it does.
    manager->MarkProcessed = false;
    manager->SetAusfuehrungsdatum(EarliestBookingDate(data));
    manager->AnzahlBegleitzettel = 0;
    // A save that reports success without leaving a file stops here as well, before anything is
    // recorded or sent.
    if (!Save(*manager) || !QFileInfo::exists(temp.Path()))
        return false;
    TVelmoAccount& account = OnlineAccount();
    const std::optional<TRecordedSend> recorded = RecordSend(QStringLiteral("DTA"), *manager, temp.Path());
    if (!recorded)
        return false;
    QString text;
    const THBCIResult result = GetHBCIBanking().SendDTA(account.GetHBCIContact(), account.GetHBCIAccount(), temp.Path(), text, pin);
    // Lies between the bank's answer and the marking. Should the program end here, the bookings
    // are still open and the record made above is what tells of the send.
    CrashPoint("bank-answered");
    return m_checks.HandleBankResponse(result, text, clearHistory, manager->WrittenIDs, &recorded->Send);
}

bool TPaymentRuns::SendSEPAViaHBCI(DataSet& dataSet)
{
    const TemporaryFile temp(MakeTempFileName(QStringLiteral(".xml")));
    // The export reads the converted data and not dataSet itself. It is declared before the
    // manager, which holds a plain pointer to it, and so is destroyed after it.
    const auto converted = TTemporaryDataSetAdaptor::GetConvertedBankData(dataSet, true);
    TExportSEPAManager manager(m_host.OwnerForm(), QStringLiteral("SEPA-Buchungen zwischenspeichern..."));
    manager.MarkProcessed = false;
    manager.Account = &m_host.Account();
    manager.DataSet = converted.get();
    manager.Lastschriften = false;
    manager.TargetPath = temp.Path();
    // Every end says so: the last sending's outcome must not stand for this one.
    const auto ended = [this](bool sent, bool cancelled) {
        // Success comes first, then a cancel; whatever is neither counts as a failure. Held
        // bookings are added to the status in all three cases.
        const QString outcome = sent        ? QStringLiteral("HBCI-Übertragung erfolgreich ausgeführt.")
                                : cancelled ? QStringLiteral("HBCI-Übertragung abgebrochen.")
                                            : QStringLiteral("Fehler bei HBCI-Übertragung");
        m_host.ShowStatus(WithHeldNote(outcome));
        return sent;
    };
    if (!Save(manager))
        return ended(false, manager.Cancelled);
    TVelmoAccount& account = OnlineAccount();
    const std::optional<TRecordedSend> recorded = RecordSend(QStringLiteral("SEPA"), manager, temp.Path());
    // RecordSend has already shown the error; the status then reports a failure, not a cancel.
    if (!recorded)
        return ended(false, false);
    QString text;
    const THBCIResult result = GetHBCIBanking().SendSepaFile(account.GetHBCIContact(), account.GetHBCIAccount(), temp.Path(), text, {});
    CrashPoint("bank-answered");
    // HandleBankResponse returns false for a refusal and a cancel alike, so the bank's result is
    // looked at again to choose the right status.
    return ended(m_checks.HandleBankResponse(result, text, false, manager.WrittenIDs, &recorded->Send),
                 result == THBCIResult::hrUserCancel);
}

void TPaymentRuns::WriteDTAFileUnattended(bool clearHistory, DataSet* selection, std::optional<bool> debits)
{
    if (!m_checks.EnsureExportDirectory())
        return;
    // The caller's choice of kind wins; without one, the default type of the account decides.
    const bool debit = debits.value_or(DefaultTypeIsDebit());
    std::unique_ptr<TOpenBookingsSelection> ownSelection;
    if (!selection) {
        // Without a selection from the caller the run picks the bookings itself. ownSelection
        // lives in the outer scope because the pointer into it is used until the file is written.
        ownSelection = OpenBookingsOfKind(m_host.Data(), debit, false);
        selection = &ownSelection->Data();
    }
    const auto manager = NewDTAManager(QStringLiteral("DTA-Datei erstellen..."), *selection, debit);
    manager->ClearHistory = clearHistory;
    manager->ExecuteType = TransactionExecuteType::teDTAFile;
    // Marks the bookings together with the file whatever ZipDTA says, since this run has no mail
    // step that could do it later.
    manager->MarkProcessed = true;
    manager->SetNoBegleitzettel(true);
    if (!Save(*manager))
        return;
    PrintAccompanyingSheet(*manager, GlobalOptions().AnzZettel);
    // A caller who passed a selection chose the bookings; the report is for runs that chose them
    // on their own.
    if (ownSelection)
        ReportLeftOpen(m_host.Data(), *manager, false);
}

void TPaymentRuns::ShowWriteSEPA(bool clearHistory, DataSet* selection, std::optional<bool> debits)
{
    // Without a folder the file would land at the file-system root.
    if (!m_checks.EnsureExportDirectory())
        return;
    // Comes before the run's own selection is made, so that its rows are read with the converted
    // keys. A cancel or an error here ends the run before any file is written.
    if (!m_checks.ConvertSpecialTransfersForSEPA(m_host.Data().BetterADODataSetBuchungen()))
        return;
    // Unlike the unattended DTA run, which falls back on the account's default type, this one
    // takes the kind of the current booking when none is given.
    const bool debit = debits.value_or(CurrentBookingIsDebit());
    std::unique_ptr<TOpenBookingsSelection> ownSelection;
    if (!selection) {
        ownSelection = OpenBookingsOfKind(m_host.Data(), debit, true);
        selection = &ownSelection->Data();
    }
    const TGlobalOptions& options = GlobalOptions();
    TExportSEPAManager manager(m_host.OwnerForm(), QStringLiteral("SEPA-Datei erstellen..."));
    manager.Account = &m_host.Account();
    manager.DataSet = selection;
    manager.Lastschriften = debit;
    // Expanded after joining, so placeholders work in the folder as well as in the file name.
    manager.TargetPath = TSystem::ExpandPathPlaceholders(IncludeTrailingPathDelimiter(options.DTAPath) + options.SEPAFileName);
    manager.ClearHistory = clearHistory;
    manager.MarkProcessed = true;
    manager.ExecuteType = TransactionExecuteType::teSEPAFile;
    // As in the DTA run, the report is made for a saved file with bookings the run chose itself.
    if (Save(manager) && ownSelection)
        ReportLeftOpen(m_host.Data(), manager, true);
}

void TPaymentRuns::ImportDTA(const QString& folder, const QStringList& files)
{
    m_import.ImportDTA(folder, files);
}

void TPaymentRuns::Import(const QString& file, TTransactionType type, bool intoFileAccount)
{
    // Set on every call, so that the choice made for an earlier import does not carry over to this
    // one.
    m_import.ImportIntoFileAccount = intoFileAccount;
    m_import.Import(file, true, type);
}
