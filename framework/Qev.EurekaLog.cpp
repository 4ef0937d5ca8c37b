/*
 * Turns exceptions and crashes into report files and decides how the user learns of them.
 * ConfigureOptions installs the signal and terminate handlers and makes HandleException the
 * application's exception handler. That one sorts out aborts, expected messages, repeats and lack
 * of memory, logs the rest, writes a report with resolved addresses, and shows it or names it on
 * standard error. RunReportWindow does the last part for a report already on disk. The flags below
 * decide whether a window may open, and the crash handler is told when they change.
 */
#include "framework/Qev.EurekaLog.h"

#include "framework/Qev.CommandLine.h"
#include "framework/Qev.Debug.h"
#include "framework/Qev.Deployment.h"
#include "framework/Qev.FileStream.h"
#include "framework/Qev.FileUtils.h"
#include "framework/Qev.LanguageModule.h"
#include "framework/Qev.Net.Mapi.h"
#include "framework/Qev.UI.CrashReportDialog.h"
#include "framework/Qev.UI.Dialogs.h"
#include "framework/Qev.UI.Form.h"
#include "framework/Qev.WindowsEventLog.h"
#include "framework/Qev.Version.h"
#include "platform/crash/CrashHandler.h"
#include "platform/crash/CrashSymbolizer.h"
#include "platform/printing/CurrentPrinter.h"
#include "platform/rtl/Application.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileName.h"
#include "platform/rtl/FormatSettings.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QSysInfo>
#include <QThread>

#include <cxxabi.h>
#include <langinfo.h>
#include <unistd.h>

#include <cstdio>
#include <new>
#include <typeinfo>
#include <utility>

namespace {

const QString kLineBreak = QStringLiteral("\r\n");
const QString kReportPrefix = QStringLiteral("Velmo-");
const QString kLogTitle = QStringLiteral("Velmo Error Log V");

const QString kCrashReportSwitch = QStringLiteral("/CRASHREPORT");
constexpr double kMailingDays = 180;

// Main thread only, like HandleException.
bool g_switchedOff = false;
bool g_guiApplication = false;
bool g_outOfMemory = false;
// Set in a process started with /CRASHREPORT. It gets neither a report window nor a symbolizer for
// crashes of its own, so one failing report window does not lead to the next.
bool g_reportWindowProcess = false;
/// An error inside the message's or the report window's own event loop is only reported
/// on standard error, so a failing paint cannot stack window upon window.
bool g_showing = false;
std::exception_ptr g_lastJudged;
// Empty means the built-in TCrashReportDialog.
TEurekaUtils::TReportPresenter g_presenter;

/// The signal handler reads the same decision.
void UpdateReportWindowAllowance()
{
    // The decision is passed on as a value, so a function that changes one of the flags behind it
    // has to call this again.
    CrashHandler::SetReportWindowAllowed(TEurekaUtils::ReportWindowAllowed());
}

/// "TDebug::Log" of "void TDebug::Log(const QString&, ...)"; a lambda gives its function.
QString QualifiedFunctionName(QString signature)
{
    // Both spellings of an unnamed namespace go first: the blank and the parenthesis in the first
    // one would otherwise be taken for the limits of the name.
    signature.remove(QStringLiteral("(anonymous namespace)::"));
    signature.remove(QStringLiteral("{anonymous}::"));
    // Blanks and parentheses inside template arguments do not count. In "static std::map<int,
    // QString> TFoo::Bar(int)" the start moves behind "static " and then behind the return type,
    // and the scan stops at "(", which leaves "TFoo::Bar". Without a parenthesis the name runs to
    // the end.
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
    // Together with CutStack this gives three cases: 5 adds the first five frames, 0 the whole
    // stack, -1 none.
    if (levels >= 0)
        text += kLineBreak + CutStack(stack, levels).join(kLineBreak);
    return text;
}

QString ProgramFileVersion()
{
    return TVersion::GetFileInfo(TFileInfoKey::fiFileVersion);
}

bool TakesAPin(const QString& parameter)
{
    for (const char* name : {"/WRITEHBCI", "/KONTOSTAND"})
        if (parameter.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

/// The parameters as the report shows them: the PIN after /WRITEHBCI or /KONTOSTAND
/// becomes "***".
QString ReportParameters()
{
    QStringList parameters;
    for (int i = 1; i <= ParamCount(); ++i) {
        // A parameter that starts with "/" counts as the next switch and stays readable:
        // "/KONTOSTAND 1234" is shown as "/KONTOSTAND ***", "/KONTOSTAND /X" unchanged. The test
        // for i > 1 keeps the program path from being taken for a switch.
        const bool pin = i > 1 && TakesAPin(ParamStr(i - 1)) && !ParamStr(i).startsWith(u'/');
        parameters << (pin ? QStringLiteral("***") : ParamStr(i));
    }
    return parameters.join(u' ');
}

/// The first line of /proc/cpuinfo that starts with Key, without the key.
QString CpuInfoValue(const QString& cpuInfo, const QString& key)
{
    // The value is everything behind the first colon, so further colons in it are kept.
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
    // An empty LC_ALL counts as unset and lets LANG through. The character set comes from the
    // locale in effect in the process, not from these variables.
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
    // The title has to stay the first line: DeleteReportsOfOtherVersions compares it to tell which
    // version wrote a report.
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
    // Both callers delete what this returns, so the name pattern is what spares other files in the
    // folder.
    return folder.entryList({kReportPrefix + QStringLiteral("*.txt")}, QDir::Files | QDir::Hidden);
}

/// "Delete the log when the program version changes".
void DeleteReportsOfOtherVersions(const QString& folderPath)
{
    const QDir folder(folderPath);
    const QString ownTitle = kLogTitle + ProgramFileVersion();
    for (const QString& name : ReportFiles(folder)) {
        QFile report(folder.filePath(name));
        // A report that cannot be opened stays. An empty one has no title line, differs from the
        // own title and is removed.
        if (report.open(QIODevice::ReadOnly) && QString::fromUtf8(report.readLine()).trimmed() != ownTitle) {
            report.close();
            report.remove();
        }
    }
}

QString ModuleLines()
{
    return QStringLiteral("Module Name : velmo\nModule Version : ") + ProgramFileVersion() + u'\n';
}

/// Class name, message and frames of the exception in flight; the current stack for
/// anything but the program's own exceptions, which carry the stack of their making.
TExceptionReport DescribeCurrentException()
{
    TExceptionReport report;
    try {
        // Needs an exception in flight, so callers are inside a handler or have asked
        // std::current_exception first; a bare throw without one ends in std::terminate.
        throw;
    } catch (const Exception& e) {
        report.Type = e.ClassName().toStdString();
        report.Message = e.Message().toStdString();
        report.Frames = e.Frames();
        return report;
    } catch (const std::exception& e) {
        report.Message = e.what();
    } catch (...) {
    }
    // The handlers above have ended, but the caller's exception is still the current one, so its
    // real type can be asked for here. This also names exceptions not derived from std::exception.
    const std::type_info* type = abi::__cxa_current_exception_type();
    report.Type = type != nullptr ? DemangledName(type->name()).toStdString() : std::string("unknown");
    report.Frames = CurrentStackFrames();
    return report;
}

/// An exception leaves a thread or a noexcept function: the report is written here, where
/// the exception is still known, and the SIGABRT that follows takes it.
[[noreturn]] void OnTerminate()
{
    TExceptionReport report;
    // There may be no exception, for instance when a joinable std::thread is destroyed.
    // DescribeCurrentException must not be called then, so a fixed text takes its place.
    if (std::current_exception())
        report = DescribeCurrentException();
    else {
        report.Type = "std::terminate";
        report.Message = "terminate called without an active exception";
        report.Frames = CurrentStackFrames();
    }
    // The report has to be recorded before the abort, because the signal handler runs inside that
    // call.
    CrashHandler::RecordReportForSignal(CrashHandler::WriteExceptionReport(report));
    std::abort();
}

void InstallCrashHandler()
{
    const QString folder = TEurekaUtils::ReportFolder();
    CrashHandler::Install({QFile::encodeName(folder).toStdString(), ReportHeader().toStdString(),
                           ModuleLines().toStdString()});
    std::set_terminate(&OnTerminate);
    // Comes last, so that a crash during the clean-up already finds the handlers in place.
    DeleteReportsOfOtherVersions(folder);
}

bool IsPredictable(const Exception& error)
{
    // Goes by the end of the class name and not by inheritance: a class derived from a predictable
    // one is treated as a crash unless its own name ends this way too.
    return error.ClassName().endsWith(QStringLiteral("PredictableException"));
}

void ShowError(const QString& title, const QString& text)
{
    // While this is set, errors raised inside the dialog's event loop go to the event log or
    // standard error. A dialog that fails is caught below, so the flag is cleared after it as
    // well.
    g_showing = true;
    try {
        TDialog::ShowMessageDialog(title, text, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
    } catch (...) {
        TWindowsEventLog::LogError(QStringLiteral("The error message could not be shown: ") + CurrentExceptionText());
    }
    g_showing = false;
}

/// The program's own expected conditions are messages, not crashes.
bool ShownAsMessage(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const EAbort&) {
        // True means that nothing is left to do. EAbort ends an operation on purpose and is
        // dropped without a message or a log entry.
        return true;
    } catch (const Exception& failure) {
        if (!IsPredictable(failure))
            return false;
        // With a window already open the text goes to the event log, so that messages do not pile
        // up.
        if (g_showing)
            TWindowsEventLog::LogError(failure.Message());
        else
            ShowError(QString(), failure.Message());
        return true;
    } catch (...) {
        return false;
    }
}

bool IsOutOfMemory(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return true;
    } catch (...) {
        return false;
    }
}

/// The drop rule. Holding the last exception keeps it alive, so a later one cannot take its
/// address and be judged by its decision. The same exception again is already handled.
bool AlreadyHandledOrDropped(const std::exception_ptr& error)
{
    // Pointers are equal for the same exception object, not for the same content: an equal error
    // thrown again later is a new object and is judged anew.
    if (error == g_lastJudged)
        return true;
    g_lastJudged = error;
    // Without a visible main form, lack of memory gets an ordinary report like any other error.
    if (!IsOutOfMemory(error) || !Application().MainFormExists() || !Application().MainFormVisible())
        return false;
    // Stays set until ConfigureOptions runs again, so from here on no report window opens; later
    // reports are named on standard error.
    g_outOfMemory = true;
    UpdateReportWindowAllowance();
    ShowError(QString(), Format(LoadResString("The application ran out of memory. Please restart %s."),
                                {Application().Title()}));
    return true;
}

/// Mailing is off for a program file changed more than 180 days ago.
bool MailingAllowed()
{
    // A TDateTime counts days, so the limit is a plain sum: a file dated 1 January 2025 allows
    // mailing until 30 June.
    return double(Now()) <= double(TFile::CompilationDate(ParamStr(0))) + kMailingDays;
}

QString WidgetText(const QWidget* widget)
{
    // Any echo mode but Normal hides what was typed, so such text is masked and stays out of the
    // report. A widget of no listed kind gives its window title, which is often empty for an inner
    // control.
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget))
        return edit->echoMode() == QLineEdit::Normal ? edit->text() : QStringLiteral("***");
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text();
    if (const auto* combo = qobject_cast<const QComboBox*>(widget))
        return combo->currentText();
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    return widget->windowTitle();
}

QString WidgetLine(const QString& label, const QWidget* widget, const QString& text)
{
    // Without a widget the label still gets its line, with nothing behind it.
    return label + (widget != nullptr ? QString::fromLatin1(widget->metaObject()->className()) + QStringLiteral(" \"")
                                            + text + u'"'
                                      : QString()) + u'\n';
}

QString Megabytes(qint64 bytes)
{
    // Whole megabytes, rounded down: 1572864 bytes give "1 MB".
    return QString::number(bytes / (1024 * 1024)) + QStringLiteral(" MB");
}

/// The fields only the process itself can give, because they need Qt: active window,
/// focused control, data folder's disk, display and printer.
QString InProcessDetails()
{
    // Widgets may be touched only on the main thread and only with a QApplication; otherwise the
    // report goes without these lines. The first test also proves that instance() is not null
    // before the second one uses it.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr
        || QThread::currentThread() != QCoreApplication::instance()->thread())
        return {};
    const QWidget* window = QApplication::activeWindow();
    const QWidget* focused = QApplication::focusWidget();
    QString details = WidgetLine(QStringLiteral("Active Window : "), window, window ? window->windowTitle() : QString())
                      + WidgetLine(QStringLiteral("Focused Control : "), focused, focused ? WidgetText(focused) : QString());
    const QStorageInfo disk(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    details += QStringLiteral("Disk : total %1, free %2\n").arg(Megabytes(disk.bytesTotal()), Megabytes(disk.bytesAvailable()));
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        details += QStringLiteral("Display : %1x%2, %3 DPI\n")
                       .arg(screen->size().width())
                       .arg(screen->size().height())
                       .arg(qRound(screen->logicalDotsPerInch()));
    return details + QStringLiteral("Printer : ") + CurrentPrinter().SelectedName() + u'\n';
}

/// Writes the exception in flight as a report with its resolved call stack; "" when the
/// file could not be made.
QString WriteInProcessReport(const std::exception_ptr& error)
{
    TExceptionReport report;
    try {
        // Rethrowing makes the error the current exception, which DescribeCurrentException depends
        // on.
        std::rethrow_exception(error);
    } catch (...) {
        report = DescribeCurrentException();
    }
    report.Details = InProcessDetails().toStdString();
    const QString path = QFile::decodeName(QByteArray::fromStdString(CrashHandler::WriteExceptionReport(report)));
    // Resolves the addresses within the file itself, so the path stays the same. The result is not
    // checked: a report with unresolved addresses is still worth returning.
    if (!path.isEmpty())
        CrashSymbolizer::SymbolizeFile(path);
    return path;
}

QString ExceptionLine(const std::exception_ptr& error)
{
    // Gives the same form that ReportExceptionLine reads back from a file, so a presenter gets
    // like text by either way.
    try {
        std::rethrow_exception(error);
    } catch (...) {
        const TExceptionReport report = DescribeCurrentException();
        return QString::fromStdString(report.Type) + QStringLiteral(": ") + QString::fromStdString(report.Message);
    }
}

/// "<type>: <message>" from a written report.
QString ReportExceptionLine(const QString& reportFile)
{
    QFile file(reportFile);
    const QString report = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    const auto value = [&report](const QString& label) {
        // The label is sought right behind a line break, so the same words in the middle of a line
        // do not match. The value starts after the break and the label and ends at the next break,
        // so only the first line of a longer message is kept. A missing label gives "".
        const int start = report.indexOf(u'\n' + label);
        return start < 0 ? QString() : report.mid(start + 1 + label.size()).section(u'\n', 0, 0);
    };
    return value(QStringLiteral("Exception Type : ")) + QStringLiteral(": ") + value(QStringLiteral("Exception Message : "));
}

void TellStandardError(const QString& text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

void Present(const TCrashReport& report)
{
    g_showing = true;
    try {
        if (g_presenter)
            g_presenter(report);
        else
            TCrashReportDialog::Execute(report);
    } catch (...) {
        // The report file is already written and stays on disk; only the failure to show it is
        // logged.
        TWindowsEventLog::LogError(QStringLiteral("The error report could not be shown: ") + CurrentExceptionText());
    }
    g_showing = false;
}

bool OnMainThread()
{
    // Without an application object the answer is false, so no window is tried before it exists or
    // after it is gone.
    return QCoreApplication::instance() != nullptr && QThread::currentThread() == QCoreApplication::instance()->thread();
}

} // namespace

void TEurekaUtils::ConfigureOptions()
{
    // Read first, because the symbolizer setting and the window decision below depend on it.
    g_reportWindowProcess = SameText(ParamStr(1), kCrashReportSwitch);
    InstallCrashHandler();
    CrashHandler::SetSymbolizerAllowed(!g_reportWindowProcess);
    // Start values again, so a repeated call forgets an earlier switch-off or lack of memory.
    // g_guiApplication keeps its value. The allowance has to be passed on after these lines, or
    // the crash handler would hold the old decision.
    g_switchedOff = false;
    g_outOfMemory = false;
    g_lastJudged = nullptr;
    UpdateReportWindowAllowance();
    Application().SetOnException(&TEurekaUtils::HandleException);
    TQEVForm::SetCrashReporterSwitchOff(&TEurekaUtils::SwitchOff);
    TCommandLineParser::SetErrorReportHandler(&TEurekaUtils::SendErrorReport);
}

void TEurekaUtils::SwitchOff()
{
    // Stops only the window: exceptions are still logged and written as reports. ConfigureOptions
    // is what takes it back.
    g_switchedOff = true;
    UpdateReportWindowAllowance();
}

void TEurekaUtils::SetGuiApplication(bool value)
{
    // The flag starts as false, so a crash before this call opens no report window.
    g_guiApplication = value;
    UpdateReportWindowAllowance();
}

bool TEurekaUtils::ReportWindowAllowed()
{
    return g_guiApplication && !NoGui() && !g_switchedOff && !g_outOfMemory && !g_reportWindowProcess;
}

TEurekaUtils::TReportPresenter TEurekaUtils::SetReportPresenter(TReportPresenter presenter)
{
    // Returns the previous presenter, so the caller can put it back; an empty one brings back the
    // built-in dialog.
    return std::exchange(g_presenter, std::move(presenter));
}

void TEurekaUtils::HandleException(std::exception_ptr error)
{
    // The order counts. A null pointer must not be rethrown, so it is tested first; expected
    // conditions leave before the drop rule and so do not replace the exception it remembers.
    if (!error || ShownAsMessage(error) || AlreadyHandledOrDropped(error))
        return;
    TCrashReport report;
    report.MailingAllowed = MailingAllowed();
    try {
        // GetLastExceptionText reads the current exception, hence the rethrow. Logging comes
        // before the report is written, so a trace remains even when that fails.
        std::rethrow_exception(error);
    } catch (...) {
        const QString details = GetLastExceptionText();
        TWindowsEventLog::LogError(details);
        TDebug::Log(details);
    }
    report.ExceptionText = ExceptionLine(error);
    report.Path = WriteInProcessReport(error);
    // Without a file there is nothing to show or mail, so the folder is named on standard error
    // and no window opens.
    if (report.Path.isEmpty()) {
        TellStandardError(QStringLiteral("Der Fehlerbericht konnte nicht geschrieben werden: ") + ReportFolder());
        return;
    }
    // A window needs permission, no other window open and the main thread. In the other cases
    // standard error gets the exception and the path, so the report can still be found.
    if (ReportWindowAllowed() && !g_showing && OnMainThread())
        Present(report);
    else
        TellStandardError(report.ExceptionText + QStringLiteral("\nFehlerbericht: ") + report.Path);
}

int TEurekaUtils::RunReportWindow(const QString& reportFile, bool symbolizeOnly)
{
    // Addresses are resolved in the file before anything else, in both modes. A failure counts as
    // an unreadable report and gives 1; success gives 0.
    if (!CrashSymbolizer::SymbolizeFile(reportFile)) {
        TellStandardError(QStringLiteral("Der Fehlerbericht %1 kann nicht gelesen werden.").arg(reportFile));
        return 1;
    }
    if (symbolizeOnly)
        return 0;
    TCrashReport report;
    report.Path = reportFile;
    report.MailingAllowed = MailingAllowed();
    report.ExceptionText = ReportExceptionLine(reportFile);
    // ReportWindowAllowed is not asked: with /CRASHREPORT it is false, which concerns crashes of
    // this process and not the window it was started for. Errors of the presenter or dialog are
    // not caught here and reach the caller.
    if (g_presenter)
        g_presenter(report);
    else
        TCrashReportDialog::Execute(report);
    return 0;
}

void TEurekaUtils::SendErrorReport(const QString& fileName)
{
    const QString text = ReadTextFile(fileName);
    try {
        SendMail(TDeployment::Value(QStringLiteral("SupportEmail")), MailSubject(), text, true);
    } catch (const EMapiError& error) {
        // Not handed over: the file stays for another try.
        ShowError(QString(), error.Message());
        return;
    }
    // Reached only after the mail was handed over. An exception other than EMapiError goes on to
    // the caller and leaves the file in place too.
    TFile::Delete(fileName, false);
}

QString TEurekaUtils::MailSubject()
{
    return Format(QStringLiteral("%s Error Log V%s"), {Application().Title(), ProgramFileVersion()});
}

QString TEurekaUtils::ReportFolder()
{
    // An unset variable gives an empty text, which is not absolute either and leads to the same
    // fallback below the home folder.
    QString stateHome = qEnvironmentVariable("XDG_STATE_HOME");
    // The base directory rules ignore a relative value.
    if (!QDir::isAbsolutePath(stateHome))
        stateHome = QDir::homePath() + QStringLiteral("/.local/state");
    // The three folders named here match the three levels that DeleteLogFiles climbs; a change to
    // one needs a change to the other.
    return stateHome + QStringLiteral("/Qev Software/Velmo/crash");
}

void TEurekaUtils::DeleteLogFiles()
{
    QDir folder(ReportFolder());
    for (const QString& name : ReportFiles(folder))
        folder.remove(name);
    // Only the program's own folders; rmdir leaves a folder that still holds anything.
    for (int level = 0; level < 3; ++level) {
        // A folder is removed from its parent, so its name is kept before going up. The steps are
        // "crash", "Velmo" and "Qev Software"; the first that cannot be removed ends the loop and
        // leaves those above it.
        const QString name = folder.dirName();
        if (!folder.cdUp() || !folder.rmdir(name))
            return;
    }
}

QString TEurekaUtils::GetLocationText(const void* address, const std::source_location& location)
{
    // Two digits for each byte of a pointer, so 16 on a 64-bit system.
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
    // The address has to be taken in this function: inside GetLocationText it would point back
    // here and not to the caller.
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
        // Such exceptions carry no stack, so with Levels of 0 or more only an empty line follows
        // the message. The class is a fixed text here; the written report names the real type.
        return ExceptionText(QStringLiteral("std::exception"), QString::fromUtf8(e.what()), {}, levels);
    } catch (...) {
        return unknown;
    }
}

QStringList TEurekaUtils::GetLastErrorCallStack(int levels)
{
    // Asked before the bare throw, which would end the program when no exception is in flight.
    if (!std::current_exception())
        return {};
    try {
        throw;
    } catch (const Exception& e) {
        // Only the program's own exceptions carry a stack; others give an empty list.
        return CutStack(e.StackTrace(), levels);
    } catch (...) {
        return {};
    }
}
