#include "ui/core/InterruptedSends.h"

#include "framework/Qev.UI.Dialogs.h"
#include "platform/db/DbError.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "storage/PendingSends.h"

#include <QFile>

namespace {

enum class TChoice { MarkSent, SendAgain, KeepOpen };

const QStringList kChoices = {QStringLiteral("Als gesendet markieren"), QStringLiteral("Erneut senden"),
                              QStringLiteral("Offen lassen, nicht senden")};

QString QuestionText(const TPendingSend& send, const TPendingSendOpen& open)
{
    const QString kind = send.Kind == QStringLiteral("SEPA") ? QStringLiteral("im SEPA-Format") : QStringLiteral("im DTA-Format");
    const QString message = send.MessageId.isEmpty() ? QString() : QStringLiteral(" (Nachrichten-ID %1)").arg(send.MessageId);
    return QStringLiteral("Die Online-Übertragung %1 vom %2%3 für das Konto \"%4\" wurde unterbrochen, nachdem die Datei "
                          "an die Bank gegeben wurde. Ob die Bank den Auftrag erhalten hat, ist nicht bekannt.\r\n\r\n"
                          "%5 Buchung(en) über zusammen %6 EUR sind noch offen, können aber bereits bei der Bank "
                          "eingegangen sein. Bitte prüfen Sie Ihre Kontoumsätze oder fragen Sie Ihre Bank, bevor Sie sie "
                          "erneut senden.\r\n\r\n"
                          "Als gesendet markieren: die Bank hat den Auftrag erhalten.\r\n"
                          "Erneut senden: die Bank hat ihn nicht erhalten; die Buchungen dürfen wieder gesendet werden.\r\n"
                          "Offen lassen, nicht senden: später entscheiden; bis dahin wird nichts davon gesendet.")
        .arg(kind, FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn"), TDateTime::FromQDateTime(send.Time)), message,
             send.Account)
        .arg(open.IDs.size())
        .arg(FormatFloat(QStringLiteral("#,##0.00"), open.Sum.ToDouble()));
}

TChoice Ask(const TPendingSend& send, const TPendingSendOpen& open)
{
    constexpr int keepOpen = TaskDialogFirstCustomButton + int(TChoice::KeepOpen);
    bool unused = false;
    const int answer = TDialog::ShowTaskDialog(QuestionText(send, open), TTaskDialogIcon::tiWarning, {}, keepOpen, QString(),
                                               unused, kChoices, true);
    const int choice = answer - TaskDialogFirstCustomButton;
    return choice >= 0 && choice < kChoices.size() ? TChoice(choice) : TChoice::KeepOpen;
}

void ShowError(const QString& text)
{
    TDialog::ShowMessage(text, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
}

/// Carries out the choice about Send; true when it is settled.
bool Settle(TDatamod& data, const TPendingSend& send, bool* marked)
{
    const TPendingSendOpen open = TPendingSends::StillOpen(data.ADOConnectionAccess(), send);
    if (open.IDs.isEmpty()) {
        TPendingSends::Forget(data.ADOConnectionAccess(), send);
        return true;
    }
    switch (Ask(send, open)) {
    case TChoice::MarkSent:
        TPendingSends::MarkSent(data, send, open.IDs);
        if (marked)
            *marked = true;
        return true;
    case TChoice::SendAgain:
        TPendingSends::Forget(data.ADOConnectionAccess(), send);
        return true;
    case TChoice::KeepOpen:
        break;
    }
    return false;
}

} // namespace

bool TInterruptedSends::Resolve(TDatamod& data, bool* marked)
{
    try {
        bool settled = true;
        for (const TPendingSend& send : TPendingSends::Unfinished(data.ADOConnectionAccess())) {
            // The copy of the payments in the temporary folder serves nobody now.
            QFile::remove(send.File);
            settled = Settle(data, send, marked) && settled;
        }
        return settled;
    } catch (const DbError& error) {
        ShowError(QStringLiteral("Die unterbrochenen Online-Übertragungen konnten nicht gelesen oder geändert werden:\r\n%1\r\n"
                                 "Bis das gelingt, wird nichts online gesendet.").arg(error.Message()));
        return false;
    }
}
