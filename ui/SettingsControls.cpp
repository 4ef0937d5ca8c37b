/*
 * Makes range-limited number fields and puts the settings dialog's yes/no questions and error
 * messages on screen through TDialog.
 */
#include "ui/SettingsControls.h"

#include "framework/Qev.UI.Dialogs.h"
#include "framework/Qev.UI.SpinEdit.h"

TQEVSpinEdit* NewSpin(const QString& name, QWidget* parent, int minimum, int maximum)
{
    auto* spin = new TQEVSpinEdit(parent);
    spin->setObjectName(name);
    spin->SetMaxValue(maximum);
    spin->SetMinValue(minimum);
    return spin;
}

bool AskYes(const QString& text)
{
    // Only mrYes counts as consent; whatever else ShowMessage returns is taken as No.
    return TDialog::ShowMessage(text, TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo},
                                TMsgDlgBtn::mbNo)
           == mrYes;
}

void ShowError(const QString& text)
{
    TDialog::ShowMessage(text, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
}
