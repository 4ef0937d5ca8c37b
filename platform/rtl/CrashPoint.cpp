#include "platform/rtl/CrashPoint.h"

#include <csignal>
#include <cstdlib>
#include <cstring>

void CrashPoint(const char* moment)
{
    static const char* const chosen = std::getenv("VELMO_CRASH_AT");
    static const char* const signal = std::getenv("VELMO_CRASH_SIGNAL");
    if (chosen && std::strcmp(chosen, moment) == 0)
        std::raise(signal ? std::atoi(signal) : SIGKILL);
}
