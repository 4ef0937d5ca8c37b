// The program's entry. The program body is not built yet: velmo prints its version data
// and the command line as it understood it, then ends.

#include "platform/rtl/Application.h"
#include "platform/rtl/FormatSettings.h"

#include "VelmoVersion.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    SetCommandLine(app.arguments());
    Application().SetTitle(QStringLiteral("Velmo"));

    QTextStream out(stdout);
    out << VELMO_PRODUCT_NAME << ' ' << VELMO_PRODUCT_VERSION << "   (" << VELMO_FILE_VERSION << ")\n";
    for (int i = 1; i <= ParamCount(); ++i)
        out << "Parameter " << i << ": " << ParamStr(i) << '\n';
    out << "Heute: " << DateToStr(Date()) << '\n';
    return 0;
}
