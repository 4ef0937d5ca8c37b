/*
 * Reports each named moment to an optional in-process watch, then raises a signal on the process
 * if the environment chose that moment.
 */
#include "platform/rtl/CrashPoint.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

std::function<void(const char*)>& Watch()
{
    static std::function<void(const char*)> watch;
    return watch;
}

} // namespace

std::function<void(const char*)> SetCrashPointWatch(std::function<void(const char*)> watch)
{
    return std::exchange(Watch(), std::move(watch));
}

void CrashPoint(const char* moment)
{
    if (Watch())
        Watch()(moment);
    // Both variables are looked up once, on the first call that gets here; one set later goes
    // unnoticed.
    static const char* const chosen = std::getenv("VELMO_CRASH_AT");
    static const char* const signal = std::getenv("VELMO_CRASH_SIGNAL");
    if (chosen && std::strcmp(chosen, moment) == 0)
        std::raise(signal ? std::atoi(signal) : SIGKILL);
}
