#include "framework/Qev.UI.Application.h"

#include "framework/Qev.EurekaLog.h"
#include "platform/mainthread/TerminationSignals.h"
#include "platform/rtl/Application.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>

namespace {

constexpr int kDialogCloseIntervalMs = 100;

/// Closes the modal dialog as its Escape would; one that refuses (a question without a
/// cancel button) is rejected.
void CancelModalDialog()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal->close())
        return;
    if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
}

/// Closes, after a signal, the dialogs opened later on, while the guard lives.
QPointer<QTimer> g_closer;

void EndOnSignal(int)
{
    Application().Terminate();
    CancelModalDialog();
    if (g_closer)
        return;
    g_closer = new QTimer(QCoreApplication::instance());
    QObject::connect(g_closer, &QTimer::timeout, g_closer, &CancelModalDialog);
    g_closer->start(kDialogCloseIntervalMs);
}

} // namespace

TQevApplication::TQevApplication(int& argc, char** argv) : TQtApplication(argc, argv)
{
    TEurekaUtils::SetGuiApplication(true);
}

TQevApplication::~TQevApplication()
{
    TEurekaUtils::SetGuiApplication(false);
}

TDialogsEndOnSignal::TDialogsEndOnSignal()
{
    TTerminationSignals::Install(&EndOnSignal);
}

TDialogsEndOnSignal::~TDialogsEndOnSignal()
{
    TTerminationSignals::Install(nullptr);
    delete g_closer;
}
