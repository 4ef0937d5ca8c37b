// velmo_tryout_home [HOME]: writes a home to try the main window in by hand (see
// TryoutHome.h) into HOME, else into $HOME. Exit status 3: the home holds Velmo data
// already and is left alone; 1: the home could not be written.

#include "tryout/TryoutHome.h"

#include "platform/rtl/Exception.h"
#include "ui/core/MainDataHost.h"

#include <QApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc > 2) {
        std::fprintf(stderr, "usage: velmo_tryout_home [HOME]\n");
        return 2;
    }
    if (argc == 2)
        TryoutHome::Use(QString::fromLocal8Bit(argv[1]));
    // Nothing is shown; the data module's services only need the application object.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int status = 0;
    if (const QString refusal = TryoutHome::Start(app.arguments().constFirst()); !refusal.isEmpty()) {
        std::fprintf(stderr, "velmo_tryout_home: %s; give a fresh home\n", qPrintable(refusal));
        status = 3;
    } else {
        try {
            TMainWindowServices services;
            TMainDataHost host(services);
            TryoutHome::Write(host);
            host.DisconnectDatabase();
            std::printf("wrote the tryout home %s (payment files go to %s)\n", qPrintable(QDir::homePath()),
                        qPrintable(TryoutHome::PaymentFolder()));
        } catch (const Exception& error) {
            std::fprintf(stderr, "velmo_tryout_home: %s\n", qPrintable(error.Message()));
            status = 1;
        }
    }
    TryoutHome::Finish();
    return status;
}
