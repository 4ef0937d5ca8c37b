/*
 * Guards a payment run at both ends: beforehand it checks the account, the export folder, the
 * payment keys and the online-banking setup, and afterwards it turns the bank's answer or the mail
 * result into messages and marked bookings. A check returns false when the run must not go on. The
 * current account comes from the host and is dropped once the settings may have changed, so that
 * the next access sees the new data. A recorded send ends in HandleBankResponse: its record is
 * forgotten after a refusal or a cancel, otherwise it is closed together with the marking of its
 * bookings.
 */
#include "ui/core/PaymentChecks.h"

#include "framework/Qev.Debug.h"
#include "framework/Qev.GlobalOptions.h"
#include "framework/Qev.StrUtils.h"
#include "framework/Qev.SystemUtils.h"
#include "framework/Qev.UI.Dialogs.h"
#include "payments/Transaction.h"
#include "payments/Velmo.Account.h"
#include "payments/Velmo.SEPAXML.h"
#include "payments/VelmoOptions.h"
#include "platform/db/Command.h"
#include "platform/db/DbError.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/FileName.h"
#include "storage/PendingSends.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryFile>

namespace {

// Tells ShowMessageBoxCheck which message is meant when the user suppresses it; the conversion
// warning in ConvertSpecialTransfers is its one use here.
const QString kConvertSuppressKey = QStringLiteral("9D2486F3-FC9B-4D0C-9C31-856BF627A795");
const QString kNoFolderText = QStringLiteral(
    "Es ist noch kein Zielverzeichnis für DTA- und SEPA-Dateien festgelegt worden. Bitte wählen Sie ein "
    "Zielverzeichnis aus, in welchem die Dateien erstellt werden sollen.");
const QString kUnwritableFolderText = QStringLiteral(
    "Das angegebene Verzeichnis '%1' für DTAUS- und SEPA-Dateien ist nicht beschreibbar oder ungültig. Bitte "
    "wählen Sie ein anderes aus.");

void ShowError(const QString& text)
{
    TDialog::ShowMessage(text, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
}

void ShowInformation(const QString& text)
{
    TDialog::ShowMessage(text, TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
}

// No is the default button, and every result other than mrYes counts as No, so a hasty Enter
// starts nothing.
bool AskYes(const QString& text)
{
    return TDialog::ShowMessage(text, TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo},
                                TMsgDlgBtn::mbNo)
           == mrYes;
}

/// Whether a file can be made in Folder: by a probe of a name no file has yet, created
/// exclusively and removed again, so that no file of the user's is ever touched.
bool FolderTakesFiles(const QString& folder)
{
    if (!QFileInfo(folder).isDir())
        return false;
    // QTemporaryFile replaces the six X with a free name on opening and deletes the file in its
    // destructor, that is, when this function returns.
    QTemporaryFile probe(IncludeTrailingPathDelimiter(folder) + QStringLiteral(".velmo-probe-XXXXXX"));
    return probe.open();
}

}

// Compares the whole text without regard to case; an answer that merely contains these words is
// not an abort. QueryBalance needs this because the bool of the banking call does not tell an
// abort from a failure.
bool IsAbortedDialogText(const QString& text)
{
    return text.compare(QStringLiteral("The dialog was aborted"), Qt::CaseInsensitive) == 0;
}

// Host and services are kept as references, so both must outlive this object.
TPaymentChecks::TPaymentChecks(IAutomationHost& host, TAutomationServices& services)
    : m_host(host), m_services(services)
{
}

bool TPaymentChecks::ValidateAccountForExport()
{
    m_host.PostTransaction(true);
    TDatamod& data = m_host.Data();
    // The short circuit spares the search through the bookings while the option is off. With the
    // option on, the debit check is asked for when the bookings contain a direct debit.
    const bool checkSEPADebit = GlobalOptions().DebitAsSEPADebit
                                && data.ContainsTransactionType(data.BetterADODataSetBuchungen(), {TTransactionType::ttDirectDebit});
    // Without an open account dataset there is nothing to validate, and the run may go on.
    if (!data.BetterADODataSetEinst().Active())
        return true;
    QString error;
    if (TVelmoAccount::ValidateAccount(m_host.Account(), error, checkSEPADebit))
        return true;
    // The settings open after a Yes; a No, or settings that return false, ends the check without
    // validating again.
    if (!AskYes(QStringLiteral("Das ausgewählte Konto enthält ungültige oder fehlende Angaben:\r\n%1\r\nMöchten Sie Ihr "
                               "Konto nun konfigurieren?")
                    .arg(error))
        || !m_host.OpenSettings())
        return false;
    // The settings may have changed the account, so the host's object is dropped and fetched anew
    // below; validating the old one would judge the old data.
    m_host.DropAccount();
    if (TVelmoAccount::ValidateAccount(m_host.Account(), error, checkSEPADebit))
        return true;
    // After a second failure the settings are not offered again: the user is told what is wrong
    // and the run stops.
    ShowInformation(error);
    return false;
}

// An existing folder is accepted at once, without a write probe. Without a GUI an unset or missing
// folder ends here with an error, since nobody could answer a chooser. With a GUI both cases reach
// the loop below, the unset one after an explanation.
bool TPaymentChecks::EnsureExportDirectory()
{
    TGlobalOptions& options = GlobalOptions();
    // DTAPath may hold placeholders, so the expanded path is what gets tested. The option keeps
    // its placeholders until the user picks a new folder, which replaces them with a literal path.
    const QString folder = TSystem::ExpandPathPlaceholders(options.DTAPath);
    const bool guiAllowed = TQevGlobalOptions::IsGuiAllowed();
    if (options.DTAPath.isEmpty()) {
        if (!guiAllowed) {
            ShowError(kNoFolderText);
            return false;
        }
        ShowInformation(kNoFolderText);
    } else if (QFileInfo(folder).isDir()) {
        return true;
    } else if (!guiAllowed) {
        ShowError(QString(kUnwritableFolderText).arg(folder));
        return false;
    }
    // Runs until the user cancels, which gives an empty path and leaves DTAPath as it was, or
    // picks a folder that passes the probe.
    for (;;) {
        const QString chosen = m_services.FolderChooser.ChooseFolder(
            QStringLiteral("Pfad auswählen"),
            QStringLiteral("Bitte wählen Sie einen Pfad, an dem Velmo die DTA- und SEPA-Dateien ablegen soll."),
            folder);
        if (chosen.isEmpty())
            return false;
        if (FolderTakesFiles(chosen)) {
            options.DTAPath = IncludeTrailingPathDelimiter(chosen);
            return true;
        }
        ShowError(QString(kUnwritableFolderText).arg(chosen));
    }
}

// Turns an ESEPAException into a message and false, so that a caller has to test nothing but the
// result. A DbError from the update is already handled one level down.
bool TPaymentChecks::ConvertSpecialTransfersForSEPA(DataSet& dataSet)
{
    try {
        return ConvertSpecialTransfers(dataSet);
    } catch (const ESEPAException& error) {
        ShowError(error.Message());
        return false;
    }
}

// True means that the run may go on, not that anything was converted: it is also the result when
// the account's SEPA version can carry these payments or the bookings contain none of them.
bool TPaymentChecks::ConvertSpecialTransfers(DataSet& dataSet)
{
    if (m_host.Account().UsesPAIN00100203())
        return true;
    if (!m_host.Data().ContainsTransactionType(dataSet, {TTransactionType::ttSalary, TTransactionType::ttCBFF}))
        return true;
    const int answer = TDialog::ShowMessageBoxCheck(
        QStringLiteral("Einige Buchungen sind Gehalts-Überweisungen oder Überweisungen für vermögenswirksame Leistungen. "
                       "Solche können nach dem im Konto eingestellten SEPA-Standard \"PAIN.001.001.02\" nicht "
                       "durchgeführt werden und werden automatisch in normale Überweisungen umgewandelt."),
        MB_ICONWARNING, MB_OKCANCEL, IDOK, kConvertSuppressKey);
    // Cancel is the one answer that stops the run; any other goes on to the update.
    if (answer == IDCANCEL)
        return false;
    try {
        // Only salary ("53000") and capital-forming ("5400x") credit transfers; debits and
        // other keys stay as they are.
        Command update(m_host.Data().ADOConnectionAccess(),
                       QStringLiteral("UPDATE Buchungen SET Zahlungsschluessel = :transfer WHERE KontoID = :konto "
                                      "AND Offen = 1 AND IFNULL(Lastschrift, 0) = 0 "
                                      "AND (Zahlungsschluessel = :salary OR Zahlungsschluessel LIKE '5400_')"));
        // The update reaches every open credit transfer of the current account with these keys,
        // not just the rows of dataSet. In LIKE the underscore stands for exactly one character:
        // '54001' matches, '5400' and '540010' do not. IFNULL makes a booking without a
        // Lastschrift value count as a credit transfer.
        update.Bind(QStringLiteral("transfer"), TTransaction::GetDTAKeyValueOf(TTransactionType::ttTransaction));
        update.Bind(QStringLiteral("konto"), GlobalOptions().KontoAktuell);
        update.Bind(QStringLiteral("salary"), TTransaction::GetDTAKeyValueOf(TTransactionType::ttSalary));
        update.Exec();
    } catch (const DbError&) {
        ShowError(QStringLiteral("Konvertierung konnte nicht durchgeführt werden. Vorgang abgebrochen."));
        return false;
    }
    // The update went straight to the table, past the open dataset, so the bookings are opened
    // again; otherwise the export could still read the old keys.
    m_host.BuchungenReopen();
    return true;
}

bool TPaymentChecks::EnsureOnlineBankingAccount()
{
    // An account already set up skips both the question and the settings, but is still
    // synchronised below.
    if (!m_host.Account().IsHBCI()
        && (!AskYes(QStringLiteral("Ihr Konto ist derzeit nicht für die Nutzung von Online-Banking eingerichtet. "
                                   "Möchten Sie Ihr Konto nun dafür einrichten?"))
            || !m_host.OpenSettings()))
        return false;
    m_host.DropAccount();
    TVelmoDatabaseSerializableAccount account(&m_host.Data().BetterADODataSetEinst());
    try {
        account.Reload();
        // IsHBCI is asked again because the settings can be closed without setting up online
        // banking; Synchronize runs when it holds. Update follows in either case, so the account
        // is written back even when the synchronisation returned false.
        const bool ready = account.IsHBCI() && account.Synchronize();
        account.Update();
        return ready;
    } catch (const ESerializeError& error) {
        ShowError(error.Message());
        return false;
    }
}

// Success, information and warning mean that the bank took the orders: the bookings are marked and
// the result is true. For a recorded send this holds even if the marking fails in the database,
// because MarkSent reports the error and returns. Failure and cancel give false and mark nothing;
// a cancel shows no message, since it was the user's own choice.
bool TPaymentChecks::HandleBankResponse(THBCIResult result, const QString& text, bool clearHistory,
                                        const TDatasetIDList& sentIDs, const TPendingSend* send)
{
    // With a record, bookings and record have to change together, which is left to MarkSent;
    // without one, the bookings are simply marked as transmitted online.
    const auto mark = [&] {
        if (send)
            MarkSent(*send, sentIDs, clearHistory);
        else
            m_host.Data().MarkAsProcessed(sentIDs, TransactionExecuteType::teHBCITransmit, clearHistory);
    };
    // The bank holds nothing after a refusal or a cancel, so the record goes at once, before a
    // dialog waits for the user. For the other results it must stay until mark() has closed it.
    if (send && (result == THBCIResult::hrFailure || result == THBCIResult::hrUserCancel))
        ForgetSend(*send);
    // The file sent stays beside the bank's answer until the user has read it.
    const auto removeFile = qScopeGuard([send] {
        if (send)
            QFile::remove(send->File);
    });
    switch (result) {
    case THBCIResult::hrSuccess:
        if (GlobalOptions().ShowHBCISuccessMessage) {
            // Read before mark(), which may also clear the history, so that the summary describes
            // the bookings as they were sent.
            const QString sent = SentSummary(sentIDs);
            // Marked before the dialog opens, so that the bookings do not stay open while the
            // message waits for an answer.
            mark();
            bool dontShowAgain = false;
            TDialog::ShowTaskDialog(sent + QStringLiteral("\r\n\r\n") + text, TTaskDialogIcon::tiInformation, {TTaskDialogCommonButton::cbOK}, 0,
                                    QStringLiteral("Diese Meldung nicht mehr anzeigen"), dontShowAgain, {}, false);
            if (dontShowAgain)
                GlobalOptions().ShowHBCISuccessMessage = false;
        } else {
            mark();
        }
        return true;
    case THBCIResult::hrInformation:
        mark();
        ShowInformation(QStringLiteral("Die Bank hat einen Hinweis zurückgeliefert:\r\n\r\n%1").arg(text));
        return true;
    case THBCIResult::hrWarning:
        TDialog::ShowMessage(
            QStringLiteral("Der Auftrag wurde entgegengenommen, jedoch hat die Bank eine Warnung zurückgeliefert:\r\n\"%1\"").arg(text),
            TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
        mark();
        return true;
    case THBCIResult::hrFailure:
        ShowError(QStringLiteral("Der Vorgang war nicht erfolgreich. Rückmeldung der Bank:\r\n\r\n%1").arg(text));
        return false;
    case THBCIResult::hrUserCancel:
        break;
    }
    return false;
}

// Reads the bookings one by one and sums whole cents, so that rounding errors of the doubles
// cannot build up: 42.25 twice gives 4225 + 4225 = 8450 cents, shown as 84.50 with the user's
// separators.
QString TPaymentChecks::SentSummary(const TDatasetIDList& sentIDs)
{
    // Beyond these the list would outgrow the message.
    constexpr int kNamedPayees = 10;
    Command& booking = m_host.Data().ADOConnectionAccess().Prepared(
        QStringLiteral("SELECT EmpfaengerName, Betrag FROM Buchungen WHERE ID = :id"));
    qint64 cents = 0;
    QStringList payees;
    for (const int id : sentIDs) {
        booking.Bind(QStringLiteral("id"), id);
        if (booking.Step()) {
            if (payees.size() < kNamedPayees)
                payees << booking.ColumnValue(0).toString();
            cents += AmountToCents(booking.ColumnValue(1).toDouble());
        }
        // The connection hands this statement out by reference, so it is reset after every ID, the
        // last included, and is not left in the middle of a result.
        booking.Reset();
    }
    QString names = payees.join(QStringLiteral(", "));
    // Twelve bookings give ten names and " und 2 weitere"; exactly ten give the names alone.
    if (sentIDs.size() > kNamedPayees)
        names += QStringLiteral(" und %1 weitere").arg(sentIDs.size() - kNamedPayees);
    // The three values go in with a single arg call, which replaces all placeholders in one pass;
    // a payee name containing "%1" therefore stays as it is.
    return QStringLiteral("An die Bank übertragen: %1 über %2 € an %3.")
        .arg(CountedNoun(int(sentIDs.size()), QStringLiteral("Buchung"), QStringLiteral("Buchungen")),
             Format(QStringLiteral("%.2n"), {double(cents) / 100.0}), names);
}

// A database error is shown here and goes no further. The early return then leaves the history
// alone, as the bookings are still open.
void TPaymentChecks::MarkSent(const TPendingSend& send, const TDatasetIDList& sentIDs, bool clearHistory)
{
    TDatamod& data = m_host.Data();
    try {
        TPendingSends::MarkSent(data, send, sentIDs);
    } catch (const DbError& error) {
        ShowError(QStringLiteral("Es ist ein Fehler beim Markieren der Buchungen als getätigt aufgetreten.\r\n%1\r\nDie "
                                 "Buchungen sind offen geblieben; vor dem nächsten Senden wird nach ihnen gefragt.")
                      .arg(error.Message()));
        return;
    }
    if (clearHistory)
        data.ClearHistory();
}

void TPaymentChecks::ForgetSend(const TPendingSend& send)
{
    try {
        TPendingSends::Forget(m_host.Data().ADOConnectionAccess(), send);
    } catch (const DbError& error) {
        // The bank has not taken them; at worst the user is asked about them once more.
        TDebug::Log(QStringLiteral("Record of a refused send kept: ") + error.Message());
    }
}

// True means that the mail program took the archive. TPaymentRuns::MarkAfterMail marks the
// bookings on the strength of this result, so every other outcome has to give false.
bool TPaymentChecks::SendZippedFileByMail(const QString& zipFile, bool sepa)
{
    if (!QFileInfo::exists(zipFile)) {
        ShowError(QStringLiteral("Das Zip-Archiv existiert nicht."));
        return false;
    }
    const QString kind = sepa ? QStringLiteral("SEPA-XML") : QStringLiteral("DTA");
    const TMailResult result = m_services.Mailer.Send(
        QStringLiteral("%1-Datei im Anhang").arg(kind),
        QStringLiteral("Im Anhang befindet sich eine gepackte %1-Datei des Programms Velmo.").arg(kind), zipFile);
    if (result == TMailResult::NoMailAccount)
        ShowError(QStringLiteral("Es ist kein Email-Konto für Ihr Standard Mail-Programm eingerichtet. Dies ist jedoch "
                                 "erforderlich, um Dateien automatisch von Velmo als Email mit Anhang versenden zu können."));
    else if (result == TMailResult::Failed)
        // The bookings stay open: the user must learn why.
        ShowError(QStringLiteral("Die E-Mail mit der Datei %1 konnte nicht an Ihr Mail-Programm übergeben werden. "
                                 "Die Buchungen bleiben offen.").arg(zipFile));
    return result == TMailResult::Sent;
}

TBalanceAnswer TPaymentChecks::QueryBalance(const QString& pin)
{
    TVelmoAccount& account = m_host.Account();
    // Binding is tried when the account has no contact yet; if there is still none afterwards, the
    // bank is not called and the answer is NoContact.
    if (!account.GetHBCIContact())
        account.BindHBCIContact();
    TBalanceAnswer answer;
    if (!account.GetHBCIContact()) {
        answer.Outcome = TBalanceOutcome::NoContact;
        answer.Text = QStringLiteral("Es konnte für die angegebene Kontonummer kein Konto oder Girokonto gefunden werden. "
                                     "\r\nBitte überprüfen Sie die Angaben.");
        return answer;
    }
    const bool success = GetHBCIBanking().GetAccountBalance(account.GetHBCIContact(), account.GetHBCIAccount(), answer.Text, pin);
    // The abort text is tested first and wins over the bool, so a dialog the user closed is not
    // reported as a failed query.
    if (IsAbortedDialogText(answer.Text))
        answer.Outcome = TBalanceOutcome::Aborted;
    else
        answer.Outcome = success ? TBalanceOutcome::Success : TBalanceOutcome::Failure;
    return answer;
}

QString TPaymentChecks::BalanceTitle()
{
    return QStringLiteral("Saldo für Konto %1").arg(m_host.Account().GetKontoNr());
}

// Both values are filled in one pass here too, so percent signs in the bank's text survive.
QString TPaymentChecks::BalanceErrorText(const QString& text)
{
    return QStringLiteral("Fehler beim Abrufen des Saldos für Konto %1:\r\n\r\n%2").arg(m_host.Account().GetKontoNr(), text);
}
