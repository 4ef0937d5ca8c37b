/*
 * Default message boxes and file dialogs, passed on to the dialog framework; both file dialogs
 * turn a cancelled choice into an empty name.
 */
#include "ui/core/DataHost.h"

TModalResult IMessageBoxes::Show(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons)
{
    // A box that offers No preselects it, so confirming a yes/no question without choosing does
    // not agree to it.
    const TMsgDlgBtn defaultButton = buttons.Contains(TMsgDlgBtn::mbNo) ? TMsgDlgBtn::mbNo : TMsgDlgBtn::mbOK;
    return TDialog::ShowMessage(text, type, buttons, defaultButton);
}

QString IFileDialogs::SaveFileName(const QString& title, const QString& vclFilter)
{
    TDialogRequest request;
    request.Kind = TDialogKind::SaveDialog;
    request.Title = title;
    request.Filter = vclFilter;
    request.Options.Include(TOpenOption::ofOverwritePrompt);
    const TDialogAnswer answer = TDialog::Ask(request);
    return answer.ModalResult == mrOk && !answer.Files.isEmpty() ? answer.Files.first() : QString();
}

QString IFileDialogs::OpenFileName(const QString& title, const QString& vclFilter)
{
    TQEVCustomOpenDialog dialog;
    dialog.SetTitle(title);
    dialog.SetFilter(vclFilter);
    return dialog.Execute() ? dialog.FileName() : QString();
}
