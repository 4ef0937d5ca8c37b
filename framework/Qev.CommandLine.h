#pragma once
// The framework's command line: how a switch is recognised, the start-up switches every
// program on the framework understands, running without a window, and the article number.
// Framework switches ("/NOGUI" or "-nogui", any case) are tested with FindCmdLineSwitch.

#include <QString>
#include <QStringList>

#include <functional>

class TCommandLineParser
{
public:
    TCommandLineParser() = delete;

    using TErrorReportHandler = std::function<void(const QString& fileName)>;

    /// Walks "/SETADMINFLAG" (ends the program), "/ERRORREPORT file" (hands the file to the
    /// error-report handler, ends the program) and "/SHORTDATEFORMAT format" (sets the
    /// process's short date format). A switch with no parameter after it is ignored.
    static void HandleStartupSwitches();
    /// With INSTALLCERTIFICATE: installs nothing (no trust store for code-signing
    /// certificates here), reports that to the log handler and ends the program.
    static void HandleInstallCertificate();

    /// Reads, mails and deletes an error report; unset, the report file is left alone.
    static void SetErrorReportHandler(TErrorReportHandler handler);

    /// NOGUI, NOSPLASH, RESTRICTED, EMBEDDING, DEBUGLOG, DEBUGMODE, SaveSettings, INSTALLCERTIFICATE.
    static QStringList FrameworkSwitches();
    /// The three start-up switches with their slash.
    static QStringList StartupSwitches();
};

/// The program runs without any window (switch NOGUI).
bool NoGui();
/// True when a blank-separated part of CommandLine (the process's own when empty), quotes
/// kept, equals Switch after dropping its first character, case ignored.
bool HasSwitch(const QString& switchName, const QString& commandLine = {});
/// The raw command line without the program path (quoted or bare), trimmed.
QString GetCommandLineParameters();
/// The application will not show its main form; the base form hides its windows.
void HideApplicationForNoGui();
/// The product's article number: set by SetArticleNumber, else the program's internal
/// name (0 when that is no number).
int ArticleNumber();
void SetArticleNumber(int value);
