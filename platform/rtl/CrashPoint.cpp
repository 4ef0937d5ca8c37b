#include "platform/rtl/CrashPoint.h"

#include <csignal>
#include <cstdlib>
#include <cstring>

void CrashPoint(const char* moment)
{
    static const char* const chosen = std::getenv("VELMO_CRASH_AT");
    if (chosen && std::strcmp(chosen, moment) == 0)
        std::raise(SIGKILL);
}
