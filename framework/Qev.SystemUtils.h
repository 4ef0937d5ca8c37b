#pragma once
// Starting other programs (TExecute), facts about the system and waiting (TSystem), and
// variant conversions (TVariant, TConvert). Everything here is class functions without
// state, except the computer name read once and the replaceable shell opener.
//
// On Linux: programs start through QProcess; files and URLs open through xdg-open; the
// elevation of RunAsAdmin is pkexec, which drops the user's display, so an elevated program
// shows no window. "Administrator" is effective uid 0; "user-account control on" means
// that pkexec is installed.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <Qt>

#include <functional>

class QPainter;
class QWidget;

/// Show commands of ShellExecute (the Windows numbers).
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;

/// One request to the desktop: open a file or URL, start a program, or, with the verb
/// "runas", start a program with administrator rights.
struct TShellExecuteRequest
{
    QString Verb;
    QString FileName;
    QString Parameters;
    QString Directory;
    bool Hidden = false;
    /// Wait for the started program's end, processing the main thread's events meanwhile.
    bool Wait = false;
    /// When set, the desktop's opener is watched: this runs on the main thread when it ends
    /// saying that it could not open the file (no program for it, as without a browser).
    std::function<void()> OnFailed = {};
};

/// Carries out a request: 0 when it started (and, when asked, ended), else a Windows
/// error code. Tests install one that records the request and opens nothing.
using TShellOpener = std::function<int(const TShellExecuteRequest&)>;

struct TProcessInformation
{
    /// The process id, which is also the handle; 0 when nothing started.
    qint64 ProcessId = 0;
    /// The exit code after a wait; -1 otherwise.
    int ExitCode = -1;
};

class TExecute
{
public:
    TExecute() = delete;

    /// -1 without doing anything under NOGUI, when the main form will not be shown or is
    /// hidden; otherwise above 32 on success, else a code up to 32.
    static int ShellExecute(QWidget* handle, const QString& operation, const QString& fileName,
                            const QString& parameters, const QString& directory, int showCmd);
    static bool ShellExecuteEx(const QString& fileName, const QString& parameters, const QString& verb,
                               bool hidden, const QString& directory, bool wait);
    /// Opens a document in the desktop's program for it, as ShellExecute's "open" does (same
    /// result); OnFailed runs when the desktop reports afterwards that it could not open it.
    static int ShellOpen(const QString& fileName, std::function<void()> onFailed);
    /// Starts FileName (this program when empty) through pkexec unless NOADMINCHECK is among
    /// the parameters, the user is root, or pkexec is missing (then a message and false).
    /// Async has no meaning here: the result always says whether pkexec started.
    static bool RunAsAdmin(const QString& fileName, const QString& parameters, bool hidden, bool async);
    /// Starts without waiting in the program's own folder; the process id, 0 when it failed.
    static qint64 CreateProcess(const QString& fileName, const QString& parameters);
    /// Parameters are split into arguments at blanks, double quotes grouping; Directory
    /// "<ExtractFilePath(Path)>" stands for FileName's folder. With Wait: whether waiting
    /// for the end succeeded; otherwise whether the program started.
    static bool CreateProcessEx(const QString& fileName, const QString& parameters, bool wait, bool hidden,
                                const QString& directory, TProcessInformation& processInfo);

    /// Installs an opener (empty: the desktop's again) and returns the one it replaces.
    static TShellOpener SetShellOpener(TShellOpener opener);
};

class TSystem
{
public:
    TSystem() = delete;

    /// The host name, read once; empty when it cannot be read.
    static QString GetComputerName();
    static QString GetModuleFileName();
    /// Sleeps in 5 ms steps; on the main thread each step runs pending synchronised calls
    /// and, when asked and an application object exists, processes events.
    static void Wait(int milliseconds, bool processMessages);
    static QString ExpandPathPlaceholders(const QString& path);
    static bool IsUACEnabled();
    static bool IsAdministrator();
    static bool IsAccessDeniedError(int code);
    /// 0: no system of the design's table.
    static int GetWindowsVersion();
    static quint64 GetTickCount64();
    static QString GetLastErrorText();
};

class TVariant
{
public:
    TVariant() = delete;

    /// Default for a null value and for one that does not convert or overflows.
    static int ToIntDef(const QVariant& value, int defaultValue);
    static double ToFloatDef(const QVariant& value, double defaultValue);
};

class TConvert
{
public:
    TConvert() = delete;

    static qint64 MakeInt64(quint32 low, quint32 high);
};

/// Processes waiting events except user input, when an application object exists.
void ProcessPaintMessages();
/// Draws Text on one line from (X, Y), Width wide, with an end ellipsis and without
/// clipping; "&" shows as itself. Alignment: Qt::AlignLeft, Qt::AlignRight or Qt::AlignHCenter.
void DrawTextInRect(QPainter& canvas, int x, int y, Qt::Alignment alignment, int width, const QString& text);
/// There is no browser registry on Linux: always "".
QString GetInternetExplorerVersion();
/// Its one caller asks whether the XML file can be indented, which it always can: true.
bool IsIEVersionAtLeast(const QString& versionText);
