/*
 * Recognises command-line switches by their text, acts on the start-up ones, and keeps the
 * process-wide error-report handler and article number. The start-up walk passes a report's file
 * name to the stored handler, so the handler has to be set before the walk runs. Handler and
 * number live in function-local statics, one behind a mutex and the other atomic, so several
 * threads may set and read them.
 */
#include "framework/Qev.CommandLine.h"

#include "framework/Qev.Security.h"
#include "framework/Qev.StrUtils.h"
#include "framework/Qev.Version.h"
#include "platform/rtl/Application.h"
#include "platform/rtl/FormatSettings.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

const QString kSetAdminFlag = QStringLiteral("/SETADMINFLAG");
const QString kErrorReport = QStringLiteral("/ERRORREPORT");
const QString kShortDateFormat = QStringLiteral("/SHORTDATEFORMAT");

struct THandlers
{
    std::mutex mutex;
    TCommandLineParser::TErrorReportHandler errorReport;
};

THandlers& Handlers()
{
    static THandlers handlers;
    return handlers;
}

// -1 marks a number that is not determined yet; ArticleNumber replaces it on first use.
std::atomic<int>& StoredArticleNumber()
{
    static std::atomic<int> number{-1};
    return number;
}

void EndProgram()
{
    Application().SetShowMainForm(false);
    Application().Terminate();
}

void ReportError(const QString& fileName)
{
    // Copied under the lock but called after its release: a handler that itself calls
    // SetErrorReportHandler would otherwise lock the same non-recursive mutex twice.
    TCommandLineParser::TErrorReportHandler handler;
    {
        std::lock_guard lock(Handlers().mutex);
        handler = Handlers().errorReport;
    }
    if (handler)
        handler(fileName);
}

} // namespace

void TCommandLineParser::HandleStartupSwitches()
{
    // The last parameter is only ever a switch's value, never a switch.
    const int count = ParamCount();
    int i = 1;
    // The three tests follow each other in one pass, so a switch right behind /SETADMINFLAG is
    // still seen. With "/SETADMINFLAG /ERRORREPORT a.txt" count is 3: i moves to 2, matches there,
    // moves to 3 for the file name, and the last step ends the loop.
    while (i < count) {
        if (SameText(ParamStr(i), kSetAdminFlag)) {
            // No shortcut carries a run-as flag here: nothing to set, the program still ends.
            ++i;
            EndProgram();
        }
        if (i < count && SameText(ParamStr(i), kErrorReport)) {
            ++i;
            Application().SetShowMainForm(false);
            ReportError(ParamStr(i));
            Application().Terminate();
        }
        if (i < count && SameText(ParamStr(i), kShortDateFormat)) {
            ++i;
            FormatSettings().ShortDateFormat = ParamStr(i);
        }
        ++i;
    }
}

void TCommandLineParser::HandleInstallCertificate()
{
    if (!FindCmdLineSwitch(QStringLiteral("INSTALLCERTIFICATE")))
        return;
    TSecurity::AddCertificateFile(QStringLiteral("Qev-Software.cer"), true);
    EndProgram();
}

void TCommandLineParser::SetErrorReportHandler(TErrorReportHandler handler)
{
    std::lock_guard lock(Handlers().mutex);
    Handlers().errorReport = std::move(handler);
}


QStringList TCommandLineParser::FrameworkSwitches()
{
    return {QStringLiteral("NOGUI"),    QStringLiteral("NOSPLASH"),  QStringLiteral("RESTRICTED"),
            QStringLiteral("EMBEDDING"), QStringLiteral("DEBUGLOG"), QStringLiteral("DEBUGMODE"),
            QStringLiteral("SaveSettings"), QStringLiteral("INSTALLCERTIFICATE")};
}

QStringList TCommandLineParser::StartupSwitches()
{
    return {kSetAdminFlag, kErrorReport, kShortDateFormat};
}

bool NoGui()
{
    return FindCmdLineSwitch(QStringLiteral("NOGUI"));
}

bool HasSwitch(const QString& switchName, const QString& commandLine)
{
    // A part of one character, such as a lone "-", is empty once that character is dropped and
    // would match an empty name.
    if (switchName.isEmpty())
        return false;
    const QStringList parts = SplitQuotedText(commandLine.isEmpty() ? CmdLine() : commandLine, u' ', u'"', true, true);
    return std::any_of(parts.cbegin(), parts.cend(),
                       [&switchName](const QString& part) { return SameText(part.mid(1), switchName); });
}

QString GetCommandLineParameters()
{
    // Linux paths are case-sensitive, so the program path is removed exactly as written.
    const QString program = ParamStr(0);
    QString parameters = CmdLine();
    // The quoted form goes first; removing the bare path first would leave its two quote marks
    // behind.
    parameters.remove(u'"' + program + u'"');
    parameters.remove(program);
    return Trim(parameters);
}

void HideApplicationForNoGui()
{
    Application().SetShowMainForm(false);
}

int ArticleNumber()
{
    std::atomic<int>& number = StoredArticleNumber();
    int expected = -1;
    if (number == expected) {
        // A SetArticleNumber meanwhile wins over the compiled-in number.
        number.compare_exchange_strong(expected, StrToIntDef(TVersion::GetFileInfo(TFileInfoKey::fiInternalName), 0));
    }
    // Read afresh, because expected does not hold the number just stored when the exchange
    // succeeds.
    return number;
}

void SetArticleNumber(int value)
{
    StoredArticleNumber() = value;
}
