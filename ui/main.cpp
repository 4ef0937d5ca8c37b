// The program's entry: the framework and the program start, the installer and bank-data
// switches, then the main window and its message loop, or without a GUI only the database
// connection. Exit status: 0 normal end, 1 a reported start failure (or a run without a
// GUI cut short by SIGTERM, SIGHUP or SIGINT), 2 an exception.

#include "framework/Qev.CommandLine.h"
#include "framework/Qev.EurekaLog.h"
#include "framework/Qev.Initialization.h"
#include "framework/Qev.LanguageModule.h"
#include "framework/Qev.UI.Application.h"
#include "framework/Qev.UI.Dialogs.h"
#include "framework/Qev.UI.SplashScreen.h"
#include "framework/Qev.WindowsEventLog.h"
#include "platform/clock/Clock.h"
#include "platform/mainthread/TerminationSignals.h"
#include "platform/rtl/Application.h"
#include "platform/rtl/CrashPoint.h"
#include "platform/secrets/SecretStore.h"
#include "ui/AutomationWidgets.h"
#include "ui/BankCodeDialog.h"
#include "ui/core/AutomationRunner.h"
#include "ui/core/BankDataUpdate.h"
#include "ui/core/CommandLineItems.h"
#include "ui/core/MainDataAutomationHost.h"
#include "ui/core/MainDataHost.h"
#include "ui/core/PaymentRuns.h"
#include "ui/core/MainWindowServices.h"
#include "ui/core/ProgramStart.h"
#include "ui/core/Templates.h"
#include "ui/HistoryDialog.h"
#include "ui/MainWindow.h"

#include "VelmoVersion.h"

#include <QApplication>
#include <QIcon>
#include <QScopeGuard>

#include <cstdio>
#include <memory>

namespace {

/// The application object: the data side and the main window it owns.
struct TVelmoApplication
{
    TMainWindowServices Services;
    std::unique_ptr<TMainDataHost> Datamod;
    std::unique_ptr<TMainForm> MainForm;
};

void ShowSplash(const TStartupDecision& decision)
{
    if (decision.Mode != TStartupMode::Normal || decision.NoGui || decision.ErrorReport)
        return;
    TSplashScreen::Show();
    SetSplashTitle(ProgramTitle);
    SetSplashStatus(QStringLiteral("wird geladen..."));
}

/// True unless the update named on the command line failed.
bool UpdateBankData(const TStartupDecision& decision)
{
    if (!decision.UpdateBLZ)
        return true;
    if (!decision.NoGui)
        SetSplashStatus(QStringLiteral("Kopiere Bankleitzahlen..."));
    return BankDataUpdate().UpdateBLZDLL(decision.BLZFile);
}

/// Without a GUI: connect, run the command line's work, disconnect (with the automatic
/// backup); the exit status is the run's.
int RunWithoutWindow(TVelmoApplication& application)
{
    application.Datamod->ConnectToDatabase();
    if (!application.Datamod->Connected())
        return ExitStartFailed;
    application.Services.Templates = std::make_unique<TTemplates>(*application.Datamod, application.Datamod->Templates());
    TMainDataAutomationHost host(*application.Datamod);
    TErrorList importErrors;
    TPaymentRuns runs(host, NoGuiAutomationServices(), importErrors);
    runs.Drivers().Services = &application.Services;
    TAutomationRunner runner(host, NoGuiAutomationServices(), runs);
    const int status = runner.Run(ProgramParameters());
    if (application.Datamod->Connected())
        application.Datamod->DisconnectDatabase();
    return status;
}

/// A run without a GUI that a termination signal reached after its last step (while it
/// disconnected or wrote its options) still ends as cut short: status 1, and it says so.
int StatusAfterSignal(const TStartupDecision& decision, int status)
{
    const int signal = TTerminationSignals::Received();
    if (!decision.NoGui || signal == 0 || status != ExitNormal)
        return status;
    std::fprintf(stderr, "velmo: Velmo wurde beendet (Signal %d), als die Schritte der Befehlszeile schon ausgeführt "
                         "waren.\n", signal);
    return ExitStartFailed;
}

int RunWindow(TVelmoApplication& application)
{
    SecretStore::SetPrompt(&AskKeptPassword);
    application.Services.BankCodeSearch = std::make_unique<TBLZSearchService>();
    application.Services.History = std::make_unique<THistoryDialogService>(*application.Datamod);
    application.MainForm = TQEVForm::Create<TMainForm>(*application.Datamod, application.Services);
    int status = ExitNormal;
    if (Application().Terminated())
        status = application.Datamod->Connected() ? ExitNormal : ExitStartFailed;
    else {
        application.MainForm->show();
        QApplication::exec();
    }
    if (status == ExitNormal)
        status = application.MainForm->CommandLineStatus();
    TBLZForm::FreeInstance();
    application.MainForm.reset();
    const TDialogsEndOnSignal signalsAfterWindow;
    if (application.Datamod->Connected())
        application.Datamod->DisconnectDatabase();
    return status;
}

/// A switch the program does not know (a typo) or one out of its place ends the start
/// before anything is done: run on, the line would do less than it says and still report
/// success.
bool RefusedCommandLine()
{
    const QString text = TCommandLineItems(ProgramParameters()).Refusal();
    if (text.isEmpty())
        return false;
    if (!WindowsReachAPerson()) {
        // Nobody could close the box: it would wait for ever.
        TWindowsEventLog::LogError(text);
        std::fprintf(stderr, "Fehler: %s\n", text.toLocal8Bit().constData());
        return true;
    }
    const TDialogsEndOnSignal signalsEndTheQuestion;
    TDialog::ShowMessage(text, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
    return true;
}

int RunProgram(const TStartupDecision& decision)
{
    if (RefusedCommandLine())
        return ExitStartFailed;
    TBankDataUpdate bankDataUpdate;
    SetBankDataUpdate(&bankDataUpdate);
    const auto uninstall = qScopeGuard([] { SetBankDataUpdate(nullptr); });
    ShowSplash(decision);
    const bool bankDataUpdated = UpdateBankData(decision);
    if (decision.UpdateBLZOnly)
        return bankDataUpdated ? ExitNormal : ExitStartFailed;
    WriteLocaleLines();
    if (Application().Terminated())
        return ExitNormal;
    SetArticleNumber(QStringLiteral(VELMO_INTERNAL_NAME).toInt());
    switch (decision.Mode) {
    case TStartupMode::Install: {
        const TDialogsEndOnSignal signalsEndItsMessages;
        return RunInstall();
    }
    case TStartupMode::Uninstall: {
        const TDialogsEndOnSignal signalsEndTheQuestion;
        return RunUninstall();
    }
    case TStartupMode::CrashReport:
    case TStartupMode::Normal: break;
    }
    if (!CheckDatabaseComponents())
        return ExitStartFailed;
    TVelmoApplication application;
    application.Datamod = std::make_unique<TMainDataHost>(application.Services);
    return decision.NoGui ? RunWithoutWindow(application) : RunWindow(application);
}

QStringList Arguments(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

/// "/install" and runs without a GUI never show a window; "/uninstall" asks in a window
/// only where a person can see it, else it takes the question's default answer.
bool NeedsWindows(const TStartupDecision& decision)
{
    if (decision.NoGui || decision.ErrorReport || decision.Mode == TStartupMode::Install)
        return false;
    return decision.Mode == TStartupMode::Normal || WindowsReachAPerson();
}

void PrepareApplication()
{
    // Now also watched on the event loop; the main window answers a signal of the start.
    TTerminationSignals::Install(nullptr);
    LoadQtTranslations();
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QGuiApplication::setWindowIcon(QIcon(ProgramIconResource));
        QGuiApplication::setDesktopFileName(QStringLiteral("velmo"));
        // Qt's default is the program file's name, "velmo".
        QGuiApplication::setApplicationDisplayName(ProgramTitle);
    }
}

/// The report window of a crash (started by the crash handler) or of a saved report: no
/// options object, no database, nothing of the user's settings or data is touched.
int RunCrashReport(int argc, char* argv[], const TStartupDecision& decision)
{
    std::unique_ptr<QCoreApplication> app;
    if (decision.SymbolizeOnly || !DisplayAvailable())
        app = std::make_unique<QCoreApplication>(argc, argv);
    else
        app = std::make_unique<TQevApplication>(argc, argv);
    PrepareApplication();
    // The report window ends on SIGTERM and SIGINT as the main window does.
    TTerminationSignals::Install([](int) { QCoreApplication::exit(ExitNormal); });
    Application().SetTitle(ProgramTitle);
    LoadLanguageModule();
    const bool showWindow = !decision.SymbolizeOnly && qobject_cast<QApplication*>(app.get()) != nullptr;
    const int status = TEurekaUtils::RunReportWindow(decision.CrashReportFile, !showWindow);
    return showWindow ? ExitNormal : status;
}

/// The normal end's steps after an unexpected error, while the application object lives:
/// after main() Qt's plugins and the main thread's queue are gone.
void ShutDownAfterError()
{
    for (void (*step)() : {&FinalizeMain, &FinalizeFramework}) {
        try {
            step();
        } catch (...) {
            TEurekaUtils::HandleException(std::current_exception());
        }
    }
}

} // namespace

int main(int argc, char* argv[])
{
    // First of all: a signal during the start is noted and answered, never the default end.
    TTerminationSignals::Install(nullptr);
    CrashPoint("program-start");
    // Before Qt starts any thread: the zone is read once, not at every conversion.
    Clock::ReadLocalTimeZoneOnce();
    SetCommandLine(Arguments(argc, argv));
    // Before anything can crash: a fatal signal from here on leaves a report.
    TEurekaUtils::ConfigureOptions();
    const TStartupDecision decision = TStartupDecision::FromCommandLine();
    if (decision.Mode == TStartupMode::CrashReport)
        return RunCrashReport(argc, argv, decision);
    if (NeedsWindows(decision) && decision.Mode == TStartupMode::Normal && !DisplayAvailable()
        && !Arguments(argc, argv).contains(QStringLiteral("-platform"))) {
        // Qt would abort; say what is missing instead.
        std::fprintf(stderr, "velmo: Velmo braucht eine grafische Oberfläche, aber es ist keine erreichbar "
                             "(DISPLAY und WAYLAND_DISPLAY sind leer). Ohne Fenster: velmo ... /NOGUI\n");
        return ExitStartFailed;
    }
    std::unique_ptr<QCoreApplication> app = NeedsWindows(decision)
                                                ? std::make_unique<TQevApplication>(argc, argv)
                                                : std::make_unique<QCoreApplication>(argc, argv);
    PrepareApplication();
    int status = ExitNormal;
    try {
        SetCommandLine(app->arguments());
        InitializeFramework();
        TCommandLineParser::HandleInstallCertificate();
        LoadLanguageModule();
        InitializeMain();
        TCommandLineParser::HandleStartupSwitches();
        status = RunProgram(decision);
        if (decision.Mode == TStartupMode::Uninstall && Application().Terminated())
            DiscardMainOptions();
        else
            FinalizeMain();
        FinalizeFramework();
        CrashPoint("program-end");
        status = StatusAfterSignal(decision, status);
    } catch (...) {
        TEurekaUtils::HandleException(std::current_exception());
        ShutDownAfterError();
        return ExitException;
    }
    return status;
}
