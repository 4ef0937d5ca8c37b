#include "framework/Qev.EurekaLog.h"

#include "framework/Qev.Debug.h"
#include "framework/Qev.UI.Dialogs.h"
#include "framework/Qev.UI.Form.h"
#include "framework/Qev.WindowsEventLog.h"
#include "platform/rtl/Application.h"
#include "platform/rtl/Exception.h"

namespace {

bool g_switchedOff = false;
/// An error inside the message's own event loop is only logged, so a failing paint
/// cannot stack message upon message.
bool g_showing = false;

bool IsPredictable(const Exception& error)
{
    return error.ClassName().endsWith(QStringLiteral("PredictableException"));
}

void ShowError(const QString& title, const QString& text)
{
    g_showing = true;
    try {
        TDialog::ShowMessageDialog(title, text, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
    } catch (...) {
        TWindowsEventLog::LogError(QStringLiteral("The error message could not be shown: ") + CurrentExceptionText());
    }
    g_showing = false;
}

/// Called inside the handler of the unexpected exception.
void ReportUnexpected()
{
    const QString details = GetLastExceptionText();
    TWindowsEventLog::LogError(details);
    TDebug::Log(details);
    if (g_switchedOff || g_showing)
        return;
    ShowError(QStringLiteral("Unerwarteter Fehler"),
              QStringLiteral("Bei der Ausführung ist ein unerwarteter Fehler aufgetreten. Velmo läuft weiter; "
                             "bitte prüfen Sie die zuletzt bearbeiteten Daten.\r\n\r\n")
                  + CurrentExceptionText()
                  + QStringLiteral("\r\n\r\nDie Einzelheiten stehen im Systemprotokoll (journalctl -t %1)")
                        .arg(Application().Title())
                  + (TDebug::Active() ? QStringLiteral(" und im Debug-Protokoll %1.").arg(TDebug::GetLogFileName())
                                      : QStringLiteral(".")));
}

} // namespace

void TEurekaUtils::ConfigureOptions()
{
    g_switchedOff = false;
    Application().SetOnException(&TEurekaUtils::HandleException);
    TQEVForm::SetCrashReporterSwitchOff(&TEurekaUtils::SwitchOff);
}

void TEurekaUtils::SwitchOff()
{
    g_switchedOff = true;
}

void TEurekaUtils::HandleException(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const EAbort&) {
    } catch (const Exception& failure) {
        if (!IsPredictable(failure))
            ReportUnexpected();
        else if (g_showing)
            TWindowsEventLog::LogError(failure.Message());
        else
            ShowError(QString(), failure.Message());
    } catch (...) {
        ReportUnexpected();
    }
}
