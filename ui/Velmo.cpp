// The program's entry. The program body is not built yet: velmo prints its version data
// and the command line as it understood it, then ends.

#include "framework/Qev.CommandLine.h"
#include "framework/Qev.Initialization.h"
#include "framework/Qev.Version.h"
#include "platform/rtl/Application.h"
#include "platform/rtl/FormatSettings.h"

#include <QCoreApplication>
#include <QTextStream>

namespace {

// The framework switches on the line, then the start-up switches the walk can act on
// (the last parameter is only ever a value).
QStringList RecognisedSwitches()
{
    QStringList recognised;
    for (const QString& name : TCommandLineParser::FrameworkSwitches()) {
        if (FindCmdLineSwitch(name))
            recognised << name.toUpper();
    }
    for (const QString& name : TCommandLineParser::StartupSwitches()) {
        for (int i = 1; i < ParamCount(); ++i) {
            if (SameText(ParamStr(i), name)) {
                recognised << name.mid(1);
                break;
            }
        }
    }
    return recognised;
}

void PrintCommandLineAsUnderstood(QTextStream& out)
{
    out << TVersion::GetFileInfo(TFileInfoKey::fiProductName) << ' '
        << TVersion::GetFileInfo(TFileInfoKey::fiVersionAll) << '\n';
    out << "Artikelnummer: " << ArticleNumber() << '\n';
    for (int i = 1; i <= ParamCount(); ++i)
        out << "Parameter " << i << ": " << ParamStr(i) << '\n';
    out << "Erkannte Schalter: " << RecognisedSwitches().join(QStringLiteral(", ")) << '\n';
    out << "Heute: " << DateToStr(Date()) << '\n';
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    SetCommandLine(app.arguments());
    InitializeFramework();
    TCommandLineParser::HandleInstallCertificate();
    Application().SetTitle(QStringLiteral("Velmo"));
    TCommandLineParser::HandleStartupSwitches();
    if (!Application().Terminated()) {
        QTextStream out(stdout);
        PrintCommandLineAsUnderstood(out);
    }
    FinalizeFramework();
    return 0;
}
