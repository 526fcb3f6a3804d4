/*
 * Reads the monotonic clock in whole milliseconds and keeps the low 32 bits, so 4294967295 is
 * followed by 0.
 */
#include "platform/timing.h"

#include <time.h>

DWORD timeGetTime()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const unsigned long long milliseconds = static_cast<unsigned long long>(now.tv_sec) * 1000ull +
                                            static_cast<unsigned long long>(now.tv_nsec) / 1000000ull;
    return static_cast<DWORD>(milliseconds);
}
