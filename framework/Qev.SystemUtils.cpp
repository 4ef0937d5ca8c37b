/*
 * Starts programs, opens documents and URLs, and adds small helpers for system facts, waiting,
 * variant conversion and text drawing. ShellExecute, ShellOpen, ShellExecuteEx and RunAsAdmin pack
 * their arguments into a request and pass it through Open to the installed opener; CreateProcess
 * and CreateProcessEx bypass the opener and go straight to StartProcess. DesktopOpener, the
 * default, chooses between pkexec, a direct start and xdg-open. Failures travel inside as Windows
 * error codes and become a ShellExecute number or a bool only at the public methods. The installed
 * opener is shared by all threads and guarded by a mutex.
 */
#include "framework/Qev.SystemUtils.h"

#include "framework/Qev.CommandLine.h"
#include "framework/Qev.StrUtils.h"
#include "framework/Qev.UI.Dialogs.h"
#include "framework/shell/Brivel.h"
#include "platform/clock/Clock.h"
#include "platform/mainthread/MainThread.h"
#include "platform/rtl/Application.h"
#include "platform/rtl/ErrorCodes.h"
#include "platform/rtl/FormatSettings.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>

#include <cmath>
#include <limits>
#include <mutex>
#include <unistd.h>

namespace {

const QString ProgramFolderPlaceholder = QStringLiteral("<ExtractFilePath(Path)>");
const QString RunAsVerb = QStringLiteral("runas");

// Does nothing on other threads or without an application object, so callers need not check. Event
// handlers run inside this call and may re-enter the code that is waiting.
void ProcessMessagesOnMainThread()
{
    if (QCoreApplication::instance() && IsMainThread())
        QCoreApplication::processEvents();
}

// Empty pieces are removed, so a parameter string can never pass on an empty argument.
QStringList SplitArguments(const QString& parameters)
{
    QStringList arguments = SplitQuotedText(parameters, u' ', u'"');
    arguments.removeAll(QString());
    return arguments;
}

/// The Windows code for a program that would not start.
int StartFailureCode(const QString& program)
{
    // A name with a slash is taken as a path; a bare name is searched in PATH, and an empty result
    // means that it was not found there.
    const QString path = program.contains(u'/') ? program : QStandardPaths::findExecutable(program);
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return ERROR_FILE_NOT_FOUND;
    if (info.isDir() || !info.isExecutable())
        return ERROR_ACCESS_DENIED;
    // The file exists and may be executed, so the reason lies elsewhere, for example in a script
    // whose interpreter is missing.
    return ERROR_GEN_FAILURE;
}

/// Starts Program; with Wait until its end, pumping the main thread's events between polls
/// when asked. Sets the thread's last error and returns whether it worked.
bool StartProcess(const QString& program, const QStringList& arguments, const QString& directory, bool wait,
                  bool pumpEvents, TProcessInformation& processInfo)
{
    // Reset before the checks, so that each early return leaves process id 0 and exit code -1.
    processInfo = {};
    // Only names with a slash can be checked on disk here; a bare name that PATH lacks fails at
    // the start and gets its code from StartFailureCode.
    if (program.isEmpty() || (program.contains(u'/') && !QFileInfo::exists(program))) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    // An empty directory is allowed: the child then inherits the current one.
    if (!directory.isEmpty() && !QFileInfo(directory).isDir()) {
        SetLastError(ERROR_DIRECTORY);
        return false;
    }
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(directory);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    // Detached, because the destructor of a QProcess kills a child that was begun with start() and
    // still runs, and this object ends with the function. The exit code stays -1.
    if (!wait) {
        if (!process.startDetached(&processInfo.ProcessId)) {
            SetLastError(StartFailureCode(program));
            return false;
        }
        SetLastError(ERROR_SUCCESS);
        return true;
    }
    process.start();
    if (!process.waitForStarted(-1)) {
        SetLastError(StartFailureCode(program));
        return false;
    }
    processInfo.ProcessId = process.processId();
    // With pumping, each wait gives up after 50 ms so that events get a turn; without it, one wait
    // lasts until the end. A false result can also mean that the process is already over, for
    // instance when its end was noticed during event processing, so the state is checked to leave
    // the loop.
    while (!process.waitForFinished(pumpEvents ? 50 : -1)) {
        if (process.state() == QProcess::NotRunning)
            break;
        ProcessMessagesOnMainThread();
    }
    // A program killed by a signal has no exit code and reports -1. Whatever the code, the
    // function returns true: only starting and waiting are judged.
    processInfo.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    SetLastError(ERROR_SUCCESS);
    return true;
}

// The isFile test matters because folders usually carry the execute permission too; without it a
// folder would be started instead of handed to xdg-open.
bool IsProgramFile(const QString& fileName)
{
    const QFileInfo info(fileName);
    return info.isFile() && info.isExecutable();
}

// Relies on StartProcess setting the last error on each path that returns false, and must run on
// the same thread before anything else changes that error.
int StartResult(bool started)
{
    return started ? ERROR_SUCCESS : GetLastError();
}

/// xdg-open, watched: its exit status says whether the desktop had a program for the file
/// (3 without one). The process object is left to end with it, also after the window closed.
int OpenWatched(const TShellExecuteRequest& request)
{
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return ERROR_FILE_NOT_FOUND;
    auto* process = new QProcess;
    process->setProgram(opener);
    process->setArguments({request.FileName});
    process->setWorkingDirectory(request.Directory);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    // The callback is copied because the request may be gone when xdg-open ends. It is called
    // without a check, so OnFailed must be set; DesktopOpener makes sure of that.
    const auto ended = [process, failed = request.OnFailed](bool opened) {
        process->deleteLater();
        if (!opened)
            failed();
    };
    QObject::connect(process, &QProcess::finished, process, [ended](int code, QProcess::ExitStatus status) {
        ended(status == QProcess::NormalExit && code == 0);
    });
    // Only a failed start is handled here, as finished is not emitted for it. A crash emits both
    // signals, and reacting to it here as well would report the failure twice.
    QObject::connect(process, &QProcess::errorOccurred, process, [ended](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            ended(false);
    });
    // Started after both connections so that an early failure is not missed. The return value says
    // only that the attempt began; the outcome arrives later through the event loop of the calling
    // thread.
    process->start();
    return ERROR_SUCCESS;
}

/// The desktop's way: pkexec for "runas", a program file started itself, anything else
/// (documents, folders, URLs) handed to xdg-open.
int DesktopOpener(const TShellExecuteRequest& request)
{
    TProcessInformation ignored;
    if (request.Verb.compare(RunAsVerb, Qt::CaseInsensitive) == 0) {
        // Made absolute so that the path does not depend on the folder pkexec runs the program
        // from. A bare name therefore means a file in the current folder, not one in PATH.
        const QStringList arguments =
            QStringList{QFileInfo(request.FileName).absoluteFilePath()} + SplitArguments(request.Parameters);
        // Success means that pkexec started, not that the user granted the rights.
        return StartResult(StartProcess(QStringLiteral("pkexec"), arguments, request.Directory, false, false, ignored));
    }
    if (IsProgramFile(request.FileName))
        return StartResult(StartProcess(request.FileName, SplitArguments(request.Parameters), request.Directory,
                                        request.Wait, true, ignored));
    if (request.OnFailed && !request.Wait)
        return OpenWatched(request);
    return StartResult(StartProcess(QStringLiteral("xdg-open"), {request.FileName}, request.Directory,
                                    request.Wait, true, ignored));
}

struct OpenerSlot
{
    std::mutex mutex;
    TShellOpener opener = DesktopOpener;
};

// Built on first use; C++ guarantees a single initialisation even when two threads arrive
// together.
OpenerSlot& TheOpener()
{
    static OpenerSlot slot;
    return slot;
}

// The opener is copied under the lock but called outside it. A call may last until a program ends
// and may process events that reach Open or SetShellOpener again, which would deadlock on the held
// mutex.
int Open(const TShellExecuteRequest& request)
{
    TShellOpener opener;
    {
        std::lock_guard lock(TheOpener().mutex);
        opener = TheOpener().opener;
    }
    return opener(request);
}

QString FolderOf(const QString& fileName)
{
    return fileName.isEmpty() ? QString() : QFileInfo(fileName).absolutePath();
}

// With the placeholder, "/opt/tool/run" gives "/opt/tool", and an empty file name gives the
// current folder. Other directories pass through unchanged, including an empty one.
QString ResolveDirectory(const QString& directory, const QString& fileName)
{
    if (directory.compare(ProgramFolderPlaceholder, Qt::CaseInsensitive) != 0)
        return directory;
    return fileName.isEmpty() ? QFileInfo(QStringLiteral(".")).absoluteFilePath() : FolderOf(fileName);
}

// A main form that does not exist yet does not block anything as long as it is going to be shown;
// one that exists must be visible.
bool MayShowAnything()
{
    const TApplicationState& application = Application();
    return !FindCmdLineSwitch(QStringLiteral("NOGUI")) && application.ShowMainForm()
        && !(application.MainFormExists() && !application.MainFormVisible());
}

/// ShellExecute's codes up to 32 are failures; ours are mapped onto the ones it knows.
int ShellExecuteResult(int code)
{
    constexpr int success = 42;
    constexpr int noAssociation = 31;
    if (code == ERROR_SUCCESS)
        return success;
    // Code 2 passes through as it is. ERROR_DIRECTORY, 267 on Windows, would read as success
    // because it is above 32, so it becomes 31, as do negative codes.
    return code > 0 && code <= 32 ? code : noAssociation;
}

/// Delphi's Sign, except that 0 counts as positive: a column at the left edge is drawn,
/// not squeezed to an ellipsis.
int SignOf(int value)
{
    return value < 0 ? -1 : 1;
}

// Halves go to the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5 gives 4. On
// failure result is left untouched.
bool RoundToInt(double value, int& result)
{
    if (!std::isfinite(value))
        return false;
    const double rounded = std::nearbyint(value);
    // Checked before the cast, because converting a double outside the range of int is undefined
    // behaviour.
    if (rounded < std::numeric_limits<int>::min() || rounded > std::numeric_limits<int>::max())
        return false;
    result = int(rounded);
    return true;
}

} // namespace

int TExecute::ShellExecute(QWidget* /*handle: no owner window on Linux*/, const QString& operation,
                           const QString& fileName, const QString& parameters, const QString& directory,
                           int showCmd)
{
    if (!MayShowAnything())
        return -1;
    return ShellExecuteResult(Open({operation, fileName, parameters, directory, showCmd == SW_HIDE, false}));
}

// The callback serves only the watched xdg-open. It does not run when the result is -1, when
// xdg-open is not installed (the returned code tells that), or when the file is a program that is
// started directly.
int TExecute::ShellOpen(const QString& fileName, std::function<void()> onFailed)
{
    if (!MayShowAnything())
        return -1;
    return ShellExecuteResult(Open({QStringLiteral("open"), fileName, {}, {}, false, false, std::move(onFailed)}));
}

// Unlike ShellExecute, this does not ask MayShowAnything, so it also acts under NOGUI.
bool TExecute::ShellExecuteEx(const QString& fileName, const QString& parameters, const QString& verb,
                              bool hidden, const QString& directory, bool wait)
{
    return Open({verb, fileName, parameters, directory, hidden, wait}) == ERROR_SUCCESS;
}

bool TExecute::RunAsAdmin(const QString& fileName, const QString& parameters, bool hidden, bool /*async*/)
{
    // NOADMINCHECK skips just this check and its message; the start through the opener is still
    // attempted.
    if (!HasSwitch(QStringLiteral("NOADMINCHECK"), parameters) && !TSystem::IsAdministrator()
        && !TSystem::IsUACEnabled()) {
        const QString title = Application().Title();
        TDialog::ShowMessage(
            Format(QStringLiteral("You launched %s under restricted user account. Please restart %s with "
                                  "Administrator privileges."),
                   {title, title}),
            TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
        return false;
    }
    QString program = fileName;
    QString arguments = parameters;
    // Without a file name the program restarts itself, and its own command line is handed on only
    // when the caller gave no parameters.
    if (program.isEmpty()) {
        program = TSystem::GetModuleFileName();
        if (arguments.isEmpty())
            arguments = GetCommandLineParameters();
    }
    return Open({RunAsVerb, program, arguments, FolderOf(program), hidden, false}) == ERROR_SUCCESS;
}

// The bool result can be ignored because StartProcess leaves the id at 0 on failure.
qint64 TExecute::CreateProcess(const QString& fileName, const QString& parameters)
{
    TProcessInformation processInfo;
    CreateProcessEx(fileName, parameters, false, false, ProgramFolderPlaceholder, processInfo);
    return processInfo.ProcessId;
}

bool TExecute::CreateProcessEx(const QString& fileName, const QString& parameters, bool wait, bool /*hidden*/,
                               const QString& directory, TProcessInformation& processInfo)
{
    QStringList arguments = SplitArguments(parameters);
    // Without a file name the first piece of the parameters is the program: "tool -x" starts tool
    // with the argument -x. If both are empty, StartProcess reports ERROR_FILE_NOT_FOUND.
    const QString program = fileName.isEmpty() && !arguments.isEmpty() ? arguments.takeFirst() : fileName;
    return StartProcess(program, arguments, ResolveDirectory(directory, fileName), wait, false, processInfo);
}

TShellOpener TExecute::SetShellOpener(TShellOpener opener)
{
    std::lock_guard lock(TheOpener().mutex);
    TShellOpener previous = std::move(TheOpener().opener);
    // An empty function is replaced here, so Open never calls an empty std::function, which would
    // throw.
    TheOpener().opener = opener ? std::move(opener) : TShellOpener(DesktopOpener);
    return previous;
}

QString TSystem::GetComputerName()
{
    static const QString name = QSysInfo::machineHostName();
    return name;
}

QString TSystem::GetModuleFileName()
{
    return ParamStr(0);
}

void TSystem::Wait(int milliseconds, bool processMessages)
{
    const quint64 start = Clock::TickCount();
    // A negative time counts as 0; cast directly to unsigned it would become an enormous wait.
    // Time spent in synchronised calls and event handlers counts too, so the wait can overrun by
    // the length of the last one.
    while (Clock::TickCount() - start < quint64(qMax(0, milliseconds))) {
        Clock::Sleep(5);
        if (!IsMainThread())
            continue;
        CheckSynchronize();
        if (processMessages)
            ProcessMessagesOnMainThread();
    }
}

QString TSystem::ExpandPathPlaceholders(const QString& path)
{
    return ::ExpandPathPlaceholders(path);
}

bool TSystem::IsUACEnabled()
{
    return !QStandardPaths::findExecutable(QStringLiteral("pkexec")).isEmpty();
}

bool TSystem::IsAdministrator()
{
    return ::geteuid() == 0;
}

bool TSystem::IsAccessDeniedError(int code)
{
    constexpr int networkAccessDenied = 65;
    constexpr int notAllAssigned = 1300;
    return code == ERROR_ACCESS_DENIED || code == networkAccessDenied || code == notAllAssigned;
}

int TSystem::GetWindowsVersion()
{
    return 0;
}

quint64 TSystem::GetTickCount64()
{
    return Clock::TickCount();
}

// Reads the calling thread's error. A successful StartProcess resets it, which makes this text
// empty again.
QString TSystem::GetLastErrorText()
{
    const int code = GetLastError();
    return code == ERROR_SUCCESS ? QString() : SysErrorMessage(code);
}

int TVariant::ToIntDef(const QVariant& value, int defaultValue)
{
    int result = defaultValue;
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return defaultValue;
    case QMetaType::Bool:
        // True is -1, as in Delphi and COM variants.
        return value.toBool() ? -1 : 0;
    case QMetaType::QString: {
        double number = 0;
        if (TryStrToInt(value.toString(), result))
            return result;
        // Text that is not a whole number gets a second try as a float, rounded by RoundToInt. The
        // default is named explicitly, so it does not matter what a failed TryStrToInt left in
        // result.
        return TryStrToFloat(value.toString(), number) && RoundToInt(number, result) ? result : defaultValue;
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return RoundToInt(value.toDouble(), result) ? result : defaultValue;
    default: {
        bool ok = false;
        const qlonglong number = value.toLongLong(&ok);
        // Compared as 64 bits before narrowing: 3000000000 yields the default instead of wrapping
        // to a negative number.
        if (!ok || number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
            return defaultValue;
        return int(number);
    }
    }
}

// Follows ToIntDef for null and bool values, but does no range check: an infinite or NaN double
// comes back unchanged.
double TVariant::ToFloatDef(const QVariant& value, double defaultValue)
{
    double result = defaultValue;
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return defaultValue;
    case QMetaType::Bool:
        return value.toBool() ? -1 : 0;
    case QMetaType::QString:
        return TryStrToFloat(value.toString(), result) ? result : defaultValue;
    default: {
        bool ok = false;
        result = value.toDouble(&ok);
        return ok ? result : defaultValue;
    }
    }
}

qint64 TConvert::MakeInt64(quint32 low, quint32 high)
{
    // Widened before the shift, since shifting a 32-bit value by 32 is undefined. Low 5 and high 1
    // give 4294967301; a high part with its top bit set gives a negative result.
    return qint64((quint64(high) << 32) | low);
}

// User input stays queued for later, so a click cannot start another action in the middle of the
// caller's work; timers and posted events still run.
void ProcessPaintMessages()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void DrawTextInRect(QPainter& canvas, int x, int y, Qt::Alignment alignment, int width, const QString& text)
{
    constexpr int height = 2000;
    // The box grows away from the origin: with width 100, x 10 gives right 110 and x -10 gives
    // right -110. The second has a negative width, which normalized() turns round before the text
    // is measured.
    const int right = SignOf(x) * (std::abs(x) + width);
    const int bottom = SignOf(y) * (std::abs(y) + height);
    const QRect rect = QRect(x, y, right - x, bottom - y).normalized();
    // Measured with the painter's current font, so the caller must set the font first.
    const QString shown = canvas.fontMetrics().elidedText(text, Qt::ElideRight, rect.width());
    canvas.drawText(rect, int(alignment | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip), shown);
}

QString GetInternetExplorerVersion()
{
    return {};
}

bool IsIEVersionAtLeast(const QString& /*versionText*/)
{
    return true;
}
