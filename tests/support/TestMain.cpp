// The one main of every test program: HOME, TMPDIR and every XDG folder point into a
// fresh temporary folder, so no test touches the user's files; it is removed at the end.

#include "support/TestEnvironment.h"

#include "platform/rtl/QtApplication.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <ctime>

int main(int argc, char* argv[])
{
    // Test discovery runs the program outside CTest's environment: never need a display,
    // and no result may depend on the machine's time zone or locale.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("TZ", "Europe/Berlin", 1);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ::tzset();
    TestEnvironment environment;
    ::testing::InitGoogleMock(&argc, argv);
    // The program's own application object, so that exceptions reach the last resort as there.
    TQtApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
