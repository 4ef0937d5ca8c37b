/*
 * Settles online transfers that have a record but no known end. Resolve goes through the
 * unfinished records: a running send is only announced, any other loses its temporary file and
 * goes to Settle, which closes it silently or asks the user. The records in the database are the
 * only state, so the bookings still held are read from them again after the choices. The remaining
 * functions build the German texts and show the dialogs.
 */
#include "ui/core/InterruptedSends.h"

#include "framework/Qev.StrUtils.h"
#include "framework/Qev.UI.EarlyDialog.h"
#include "platform/db/DbError.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"

#include <QFile>

namespace {

// The values are positions in kChoices and offsets from TaskDialogFirstCustomButton, so both lists
// must keep the same order; otherwise a button would carry out another button's choice.
enum class TChoice { MarkSent, SendAgain, KeepOpen };

const QStringList kChoices = {QStringLiteral("Als gesendet markieren"), QStringLiteral("Erneut senden"),
                              QStringLiteral("Offen lassen, nicht senden")};

QString SendName(const TPendingSend& send)
{
    // Any kind other than "SEPA" is described as DTA.
    const QString kind = send.Kind == QStringLiteral("SEPA") ? QStringLiteral("im SEPA-Format") : QStringLiteral("im DTA-Format");
    const QString message = send.MessageId.isEmpty() ? QString() : QStringLiteral(" (Nachrichten-ID %1)").arg(send.MessageId);
    return QStringLiteral("Die Online-Übertragung %1 vom %2%3 für das Konto \"%4\"")
        .arg(kind, FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn"), TDateTime::FromQDateTime(send.Time)), message,
             send.Account);
}

QString QuestionText(const TPendingSend& send, const TPendingSendOpen& open)
{
    // All five places are filled in one call. The noun and both verbs follow the number of
    // bookings: one gives "ist" and "kann", several give "sind" and "können".
    return QStringLiteral("%1 wurde unterbrochen, nachdem die Datei an die Bank gegeben wurde. Ob die Bank den Auftrag "
                          "erhalten hat, ist nicht bekannt.\r\n\r\n"
                          "%2 über zusammen %3 EUR %4 noch offen, %5 aber bereits bei der Bank "
                          "eingegangen sein. Bitte prüfen Sie Ihre Kontoumsätze oder fragen Sie Ihre Bank, bevor Sie sie "
                          "erneut senden.\r\n\r\n"
                          "Als gesendet markieren: die Bank hat den Auftrag erhalten.\r\n"
                          "Erneut senden: die Bank hat ihn nicht erhalten; die Buchungen dürfen wieder gesendet werden.\r\n"
                          "Offen lassen, nicht senden: später entscheiden; bis dahin wird nichts davon gesendet oder in "
                          "eine Datei geschrieben.")
        .arg(SendName(send), CountedNoun(int(open.IDs.size()), QStringLiteral("Buchung"), QStringLiteral("Buchungen")),
             FormatFloat(QStringLiteral("#,##0.00"), open.Sum.ToDouble()),
             open.IDs.size() == 1 ? QStringLiteral("ist") : QStringLiteral("sind"),
             open.IDs.size() == 1 ? QStringLiteral("kann") : QStringLiteral("können"));
}

QString RunningText(const TPendingSend& send, const TPendingSendOpen& open)
{
    const QString started = send.ProcessStart.isValid()
                                ? QStringLiteral(", gestartet am %1")
                                      .arg(FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn"),
                                                          TDateTime::FromQDateTime(send.ProcessStart)))
                                : QString();
    // Each arg call fills the lowest places left: the first takes %1 and %2, the process number
    // %3, the last %4 and %5. The start time therefore lands inside the brackets and is empty when
    // unknown.
    return QStringLiteral("%1 wird gerade von Velmo auf dem Rechner \"%2\" (Prozess %3%4) gesendet.\r\n\r\n"
                          "Bis sie endet, werden ihre %5 weder in eine Datei geschrieben noch ein zweites Mal gesendet.")
        .arg(SendName(send), send.Host.isEmpty() ? QStringLiteral("unbekannt") : send.Host)
        .arg(send.ProcessId)
        .arg(started, TPendingSends::Describe(open));
}

TChoice Ask(const TPendingSend& send, const TPendingSendOpen& open)
{
    TDialogRequest request;
    request.Kind = TDialogKind::TaskDialog;
    request.Text = QuestionText(send, open);
    request.Icon = TTaskDialogIcon::tiWarning;
    // Keeping the bookings open is preselected, as it is the one choice that changes no record.
    request.DefaultTaskButton = TaskDialogFirstCustomButton + int(TChoice::KeepOpen);
    request.CustomButtons = kChoices;
    request.AllowCancel = true;
    const int choice = TEarlyDialog::Ask(request).ModalResult - TaskDialogFirstCustomButton;
    // Button results become positions: the first custom button plus 1 gives 1, SendAgain. A result
    // outside the list, such as a cancelled dialog, counts as KeepOpen.
    return choice >= 0 && choice < kChoices.size() ? TChoice(choice) : TChoice::KeepOpen;
}

void Tell(const QString& text, TMsgDlgType type)
{
    TDialogRequest request;
    request.Kind = TDialogKind::MessageDialog;
    request.Text = text;
    request.DlgType = type;
    request.Buttons = {TMsgDlgBtn::mbOK};
    request.DefaultButton = TMsgDlgBtn::mbOK;
    TEarlyDialog::Ask(request);
}

/// Carries out the user's choice about an interrupted Send.
void Settle(TDatamod& data, const TPendingSend& send)
{
    Connection& connection = data.ADOConnectionAccess();
    const TPendingSendOpen open = TPendingSends::StillOpen(connection, send);
    // Nothing is left to decide when no booking is open and the send itself marked them. If they
    // are no longer open for another reason, the user is still asked.
    if (open.IDs.isEmpty() && TPendingSends::MarkedBySend(connection, send)) {
        TPendingSends::Forget(connection, send);
        return;
    }
    // MarkSent passes on just the bookings still open. SendAgain drops the record, and with it the
    // hold on its bookings. KeepOpen leaves the record in place, so its bookings stay held and a
    // later Resolve asks again.
    switch (Ask(send, open)) {
    case TChoice::MarkSent: TPendingSends::MarkSent(data, send, open.IDs); break;
    case TChoice::SendAgain: TPendingSends::Forget(connection, send); break;
    case TChoice::KeepOpen: break;
    }
}

} // namespace

TPendingSendOpen TInterruptedSends::Resolve(TDatamod& data)
{
    Connection& connection = data.ADOConnectionAccess();
    try {
        // Without windows no record is changed and no temporary file removed; the held bookings
        // are just reported.
        if (!TEarlyDialog::WindowsPossible())
            return TPendingSends::Held(connection);
        TDatasetIDList kept;
        for (const TPendingSend& send : TPendingSends::Unfinished(connection)) {
            // This test has to come before the file is removed and the user is asked: a running
            // send may still need its file, and its outcome is not the user's to decide yet.
            if (TPendingSends::IsRunning(connection, send)) {
                // Its file is being sent: it stays, and so do its bookings.
                Tell(RunningText(send, TPendingSends::StillOpen(connection, send)), TMsgDlgType::mtInformation);
                continue;
            }
            // The copy of the payments in the temporary folder serves nobody now.
            QFile::remove(send.File);
            Settle(data, send);
        }
        // Read after the loop, so bookings released or marked by the choices above no longer
        // count, while those of running sends do.
        return TPendingSends::Held(connection);
    } catch (const DbError& error) {
        // A database error ends the whole pass, so records after the failing one are not asked
        // about in this call.
        Tell(QStringLiteral("Die unterbrochenen Online-Übertragungen konnten nicht gelesen oder geändert werden:\r\n%1\r\n"
                            "Ihre Buchungen werden bis dahin weder gesendet noch in eine Datei geschrieben.").arg(error.Message()),
             TMsgDlgType::mtError);
        return {};
    }
}

QString TInterruptedSends::HeldNote(const TPendingSendOpen& held)
{
    if (held.IDs.isEmpty())
        return {};
    // Both verbs agree with the number of bookings: "bleibt" and "wird" for one, "bleiben" and
    // "werden" for more.
    const bool one = held.IDs.size() == 1;
    return QStringLiteral("%1 einer unterbrochenen oder laufenden Online-Übertragung %2 offen und %3 weder gesendet noch "
                          "in eine Datei geschrieben.")
        .arg(TPendingSends::Describe(held), one ? QStringLiteral("bleibt") : QStringLiteral("bleiben"),
             one ? QStringLiteral("wird") : QStringLiteral("werden"));
}
