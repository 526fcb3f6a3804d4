/*
 * Builds critical sections on recursive pthread mutexes and condition variables on pthread
 * conditions. A sleep hands the section's mutex to the pthread wait, which releases it while the
 * thread sleeps and holds it again on return. The condition's clock and the deadline of a timed
 * sleep must both be CLOCK_MONOTONIC, or the wait would end at the wrong time.
 */
#include "platform/sync.h"

#include "platform/hresult.h"

#include <cerrno>
#include <ctime>

void InitializeCriticalSection(LPCRITICAL_SECTION section)
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    // A recursive mutex counts the entries of its holder, so each successful enter needs its own
    // leave before another thread gets in.
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&section->mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

void DeleteCriticalSection(LPCRITICAL_SECTION section)
{
    pthread_mutex_destroy(&section->mutex);
}

void EnterCriticalSection(LPCRITICAL_SECTION section)
{
    pthread_mutex_lock(&section->mutex);
}

void LeaveCriticalSection(LPCRITICAL_SECTION section)
{
    pthread_mutex_unlock(&section->mutex);
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section)
{
    return pthread_mutex_trylock(&section->mutex) == 0 ? TRUE : FALSE;
}

// Timed sleeps count on the monotonic clock, as the system's do.
void InitializeConditionVariable(PCONDITION_VARIABLE variable)
{
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&variable->condition, &attributes);
    pthread_condattr_destroy(&attributes);
}

BOOL SleepConditionVariableCS(PCONDITION_VARIABLE variable, LPCRITICAL_SECTION section, DWORD milliseconds)
{
    // Without this branch INFINITE would be a finite wait of 4294967295 ms.
    if (milliseconds == INFINITE) {
        pthread_cond_wait(&variable->condition, &section->mutex);
        return TRUE;
    }
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(milliseconds / 1000);
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    // tv_nsec must stay below one second: 1500 ms from 10.7 s gives 11 s and 1200000000 ns,
    // carried to 12 s and 200000000 ns.
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    if (pthread_cond_timedwait(&variable->condition, &section->mutex, &deadline) == ETIMEDOUT) {
        SetLastError(ERROR_TIMEOUT);
        return FALSE;
    }
    // A spurious wake also ends here, so the caller has to test its condition again.
    return TRUE;
}

void WakeConditionVariable(PCONDITION_VARIABLE variable)
{
    pthread_cond_signal(&variable->condition);
}

void WakeAllConditionVariable(PCONDITION_VARIABLE variable)
{
    pthread_cond_broadcast(&variable->condition);
}
