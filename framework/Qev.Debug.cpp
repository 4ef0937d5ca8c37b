/*
 * Appends timed lines to a text file whose name is composed at first use and kept until Finalize.
 * An active Log passes through LogActive, which adds the code location, to Write, which applies
 * the indentation and lets AppendLine write under the file's lock. The indentation is an atomic of
 * its own and needs no lock.
 */
#include "framework/Qev.Debug.h"

#include "framework/Qev.EurekaLog.h"
#include "framework/Qev.FileStream.h"
#include "framework/Qev.PathUtils.h"
#include "framework/Qev.Version.h"
#include "framework/shell/Brivel.h"
#include "platform/rtl/Application.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileName.h"
#include "platform/rtl/FormatSettings.h"

#include <mutex>

namespace {

constexpr int kMaxIndentation = 20;
const QString kLineBreak = QStringLiteral("\r\n");

std::atomic<int> g_indentation{0};

struct LogFile
{
    std::mutex mutex;
    QString name;
};

LogFile& TheLogFile()
{
    // Built at the first call and destroyed at exit in reverse order of construction, so an early
    // first call gives it a longer life.
    static LogFile file;
    return file;
}

/// Changes the indentation by Delta within 0..20 in one step; returns the new level.
int AddIndentation(int delta)
{
    // A failed exchange reloads the level another thread has stored, and the bound is computed
    // anew. The clamp is not remembered: 19 plus 3 gives 20, and 3 less gives 17.
    int level = g_indentation.load();
    int wanted = 0;
    do
        wanted = qBound(0, level + delta, kMaxIndentation);
    while (!g_indentation.compare_exchange_weak(level, wanted));
    return wanted;
}

QString TitleOrProgramName()
{
    const QString title = Application().Title();
    return title.isEmpty() ? ExtractFileName(ParamStr(0)) : title;
}

QString ProgramFileVersion()
{
    return TVersion::GetFileInfo(TFileInfoKey::fiFileVersion);
}

QString ComposeLogFileName()
{
    return MakeValidPath(GetSpecialFolderPath(TQevShellFolder::SF_DESKTOP) + u'/' + TitleOrProgramName()
                         + QStringLiteral("-V") + ProgramFileVersion() + QStringLiteral("-DebugLog.txt"));
}

/// The caller holds the file's lock.
const QString& FixedLogFileName(LogFile& file)
{
    // Composed once, so a title that changes later does not split the log over two files.
    if (file.name.isEmpty())
        file.name = ComposeLogFileName();
    return file.name;
}

void AppendLine(const QString& line)
{
    LogFile& file = TheLogFile();
    std::lock_guard lock(file.mutex);
    // A failed write is not worth more than the log line itself.
    WriteTextFileUTF8(FixedLogFileName(file), line + kLineBreak, true);
}

} // namespace

void TDebug::LogActive(const QString& text, bool withException, int indentDelta,
                       const std::source_location& location)
{
    // Log is inlined and this function is not, so the return address lies in the code that called
    // Log.
    QString line = TEurekaUtils::GetLocationText(__builtin_return_address(0), location) + u' ' + text;
    if (withException)
        line += kLineBreak + TEurekaUtils::GetLastExceptionText();
    Write(line, indentDelta);
}

void TDebug::Write(const QString& text, int indentDelta)
{
    // The level moves even while the log is off, since the flag is tested only before the append.
    // From level 4, a delta of 2 writes this line with 6 blanks; a following -2 still writes with
    // 6 and then returns to 4.
    const int level = indentDelta > 0 ? AddIndentation(indentDelta) : g_indentation.load();
    const QString line = TimeToStr(Now()) + u' ' + QString(level, u' ') + text;
    if (indentDelta < 0)
        AddIndentation(indentDelta);
    if (Active())
        AppendLine(line);
}

void TDebug::SetActive(bool value)
{
    s_active.store(value);
}

QString TDebug::GetLogFileName()
{
    LogFile& file = TheLogFile();
    std::lock_guard lock(file.mutex);
    return FixedLogFileName(file);
}

void TDebug::Initialize()
{
    // Also makes the file's lock outlive the event log's shared writer, which may log at exit.
    Finalize();
    SetActive(FindCmdLineSwitch(QStringLiteral("DEBUGLOG")) || FindCmdLineSwitch(QStringLiteral("DEBUGMODE")));
    // These lines go through Write, so without either switch they are dropped and the file name is
    // not fixed yet.
    Write(QStringLiteral("QEV.Debug.TDebug.Create: ACTIVE via CmdLineSwitch"));
    Write(QStringLiteral("Application title: ") + Application().Title());
    Write(QStringLiteral("Application version: ") + ProgramFileVersion());
    Write(QStringLiteral("Command line: ") + CmdLine());
}

void TDebug::Finalize()
{
    SetActive(false);
    g_indentation.store(0);
    LogFile& file = TheLogFile();
    std::lock_guard lock(file.mutex);
    file.name.clear();
}
