#include "framework/Qev.EurekaLog.h"

#include "framework/Qev.Debug.h"
#include "framework/Qev.FileUtils.h"
#include "framework/Qev.UI.Dialogs.h"
#include "framework/Qev.UI.Form.h"
#include "framework/Qev.WindowsEventLog.h"
#include "framework/Qev.Version.h"
#include "platform/crash/CrashHandler.h"
#include "platform/rtl/Application.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileName.h"
#include "platform/rtl/FormatSettings.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QThread>

#include <langinfo.h>
#include <unistd.h>

namespace {

const QString kLineBreak = QStringLiteral("\r\n");
const QString kReportPrefix = QStringLiteral("Velmo-");
const QString kLogTitle = QStringLiteral("Velmo Error Log V");

bool g_switchedOff = false;
/// An error inside the message's own event loop is only logged, so a failing paint
/// cannot stack message upon message.
bool g_showing = false;

/// "TDebug::Log" of "void TDebug::Log(const QString&, ...)"; a lambda gives its function.
QString QualifiedFunctionName(QString signature)
{
    signature.remove(QStringLiteral("(anonymous namespace)::"));
    signature.remove(QStringLiteral("{anonymous}::"));
    int depth = 0;
    int nameStart = 0;
    int nameEnd = int(signature.size());
    for (int i = 0; i < signature.size(); ++i) {
        const QChar c = signature[i];
        if (c == u'<')
            ++depth;
        else if (c == u'>')
            --depth;
        else if (c == u' ' && depth == 0)
            nameStart = i + 1;
        else if (c == u'(' && depth == 0) {
            nameEnd = i;
            break;
        }
    }
    return signature.mid(nameStart, nameEnd - nameStart);
}

QStringList CutStack(const QStringList& stack, int levels)
{
    return levels > 0 ? stack.mid(0, levels) : stack;
}

/// The stack follows on its own lines unless Levels < 0.
QString ExceptionText(const QString& className, const QString& message, const QStringList& stack, int levels)
{
    QString text = QStringLiteral("Exception Class : ") + className + kLineBreak
                   + QStringLiteral("Exception Message : ") + message;
    if (levels >= 0)
        text += kLineBreak + CutStack(stack, levels).join(kLineBreak);
    return text;
}

QString ProgramFileVersion()
{
    return TVersion::GetFileInfo(TFileInfoKey::fiFileVersion);
}

/// The parameters as the report shows them: the PIN after /WRITEHBCI becomes "***".
QString ReportParameters()
{
    QStringList parameters;
    for (int i = 1; i <= ParamCount(); ++i) {
        const bool afterPinSwitch = i > 1 && ParamStr(i - 1).compare(QStringLiteral("/WRITEHBCI"), Qt::CaseInsensitive) == 0;
        parameters << (afterPinSwitch ? QStringLiteral("***") : ParamStr(i));
    }
    return parameters.join(u' ');
}

/// The first line of /proc/cpuinfo that starts with Key, without the key.
QString CpuInfoValue(const QString& cpuInfo, const QString& key)
{
    for (const QString& line : cpuInfo.split(u'\n'))
        if (line.startsWith(key))
            return line.section(u':', 1).trimmed();
    return QString();
}

QString OperatingSystem()
{
    return QSysInfo::kernelType() + u' ' + QSysInfo::kernelVersion() + QStringLiteral(", ")
           + QSysInfo::prettyProductName();
}

QString Language()
{
    const QString all = qEnvironmentVariable("LC_ALL");
    return (all.isEmpty() ? qEnvironmentVariable("LANG") : all) + QStringLiteral(", ")
           + QString::fromLatin1(nl_langinfo(CODESET));
}

/// The report's fixed lines, written at installation; the signal handler cannot gather them.
QString ReportHeader()
{
    QFile cpuFile(QStringLiteral("/proc/cpuinfo"));
    const QString cpuInfo = cpuFile.open(QIODevice::ReadOnly) ? QString::fromUtf8(cpuFile.readAll()) : QString();
    const QString version = ProgramFileVersion();
    const QStringList lines = {
        kLogTitle + version,
        QStringLiteral("Application Start Date : ") + DateTimeToStr(Now()),
        QStringLiteral("Application Name : Velmo"),
        QStringLiteral("Application Version : ") + version,
        QStringLiteral("Application Parameters : ") + ReportParameters(),
        QStringLiteral("Compilation Date : ") + DateTimeToStr(TFile::CompilationDate(ParamStr(0))),
        QStringLiteral("User Privileges : ") + (::geteuid() == 0 ? QStringLiteral("root") : QStringLiteral("normal user")),
        QStringLiteral("Processor : ") + CpuInfoValue(cpuInfo, QStringLiteral("model name"))
            + QStringLiteral(" (%1)").arg(QThread::idealThreadCount()),
        QStringLiteral("Operating System : ") + OperatingSystem(),
        QStringLiteral("Language : ") + Language(),
    };
    return lines.join(u'\n') + u'\n';
}

QStringList ReportFiles(const QDir& folder)
{
    return folder.entryList({kReportPrefix + QStringLiteral("*.txt")}, QDir::Files | QDir::Hidden);
}

/// "Delete the log when the program version changes".
void DeleteReportsOfOtherVersions(const QString& folderPath)
{
    const QDir folder(folderPath);
    const QString ownTitle = kLogTitle + ProgramFileVersion();
    for (const QString& name : ReportFiles(folder)) {
        QFile report(folder.filePath(name));
        if (report.open(QIODevice::ReadOnly) && QString::fromUtf8(report.readLine()).trimmed() != ownTitle) {
            report.close();
            report.remove();
        }
    }
}

void InstallCrashHandler()
{
    const QString folder = TEurekaUtils::ReportFolder();
    CrashHandler::Install({QFile::encodeName(folder).toStdString(), ReportHeader().toStdString()});
    DeleteReportsOfOtherVersions(folder);
}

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
    const QString details = TEurekaUtils::GetLastExceptionText();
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
    InstallCrashHandler();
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

QString TEurekaUtils::ReportFolder()
{
    QString stateHome = qEnvironmentVariable("XDG_STATE_HOME");
    // The base directory rules ignore a relative value.
    if (!QDir::isAbsolutePath(stateHome))
        stateHome = QDir::homePath() + QStringLiteral("/.local/state");
    return stateHome + QStringLiteral("/Qev Software/Velmo/crash");
}

void TEurekaUtils::DeleteLogFiles()
{
    QDir folder(ReportFolder());
    for (const QString& name : ReportFiles(folder))
        folder.remove(name);
    // Only the program's own folders; rmdir leaves a folder that still holds anything.
    for (int level = 0; level < 3; ++level) {
        const QString name = folder.dirName();
        if (!folder.cdUp() || !folder.rmdir(name))
            return;
    }
}

QString TEurekaUtils::GetLocationText(const void* address, const std::source_location& location)
{
    const QString code = u'$' + IntToHex(quintptr(address), int(sizeof(void*) * 2));
    if (location.line() == 0)
        return code + QStringLiteral(" error retrieving source info");
    // The offset of the line within its routine is not known here.
    return code
           + QStringLiteral(" in %1 %2 line: %3 [0]")
                 .arg(ChangeFileExt(ExtractFileName(QString::fromUtf8(location.file_name())), QString()),
                      QualifiedFunctionName(QString::fromUtf8(location.function_name()))
                          .replace(QStringLiteral("::"), QStringLiteral(".")))
                 .arg(location.line());
}

QString TEurekaUtils::GetCallerLocation(std::source_location location)
{
    return GetLocationText(__builtin_return_address(0), location);
}

QString TEurekaUtils::GetLastExceptionText(int levels)
{
    const QString unknown = QStringLiteral("Unknown last exception class name!");
    const std::exception_ptr current = std::current_exception();
    if (!current)
        return unknown;
    try {
        std::rethrow_exception(current);
    } catch (const Exception& e) {
        return ExceptionText(e.ClassName(), e.Message(), e.StackTrace(), levels);
    } catch (const std::exception& e) {
        return ExceptionText(QStringLiteral("std::exception"), QString::fromUtf8(e.what()), {}, levels);
    } catch (...) {
        return unknown;
    }
}

QStringList TEurekaUtils::GetLastErrorCallStack(int levels)
{
    if (!std::current_exception())
        return {};
    try {
        throw;
    } catch (const Exception& e) {
        return CutStack(e.StackTrace(), levels);
    } catch (...) {
        return {};
    }
}
