/*
 * Shows a dialog while the global options allow no GUI yet windows are possible: Ask then goes
 * straight to the presenter, and through TDialog::Ask in the other cases.
 */
#include "framework/Qev.UI.EarlyDialog.h"

#include "framework/Qev.CommandLine.h"
#include "framework/Qev.GlobalOptions.h"
#include "framework/Qev.UI.SplashScreen.h"
#include "platform/rtl/Application.h"

#include <QApplication>
#include <QScopeGuard>

bool TEarlyDialog::WindowsPossible()
{
    return !::NoGui() && !FindCmdLineSwitch(QStringLiteral("EMBEDDING")) && Application().ShowMainForm()
           && qobject_cast<QApplication*>(QCoreApplication::instance());
}

TDialogAnswer TEarlyDialog::Ask(const TDialogRequest& request)
{
    if (!WindowsPossible() || TQevGlobalOptions::IsGuiAllowed())
        return TDialog::Ask(request);
    TSplashScreen::Hide(0);
    Application().ModalStarted();
    // Runs on return and on an exception alike, so that ModalStarted gets its counterpart.
    const auto finished = qScopeGuard([] { Application().ModalFinished(); });
    return TDialog::Presenter().Present(request);
}
