// Critical sections and the RAII types that own and enter them. Critical
// sections are re-entrant for the thread that holds them. Counts and flags
// shared between threads are std::atomic, so the Interlocked functions are
// not among the names this layer provides.
#pragma once

#include "platform/win_types.h"

#ifndef _WIN32
#include <pthread.h>

struct CRITICAL_SECTION {
    pthread_mutex_t mutex;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);
void EnterCriticalSection(LPCRITICAL_SECTION section);
void LeaveCriticalSection(LPCRITICAL_SECTION section);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);
#endif

namespace orvelle {

// Owns one critical section for its whole life.
class CriticalSection {
public:
    CriticalSection() { InitializeCriticalSection(&section); }
    ~CriticalSection() { DeleteCriticalSection(&section); }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    CRITICAL_SECTION* Native() { return &section; }

private:
    CRITICAL_SECTION section;
};

// Holds a critical section from construction to the end of the scope.
class ScopedLock {
public:
    explicit ScopedLock(CRITICAL_SECTION* lockedSection) : section(lockedSection) { EnterCriticalSection(section); }
    explicit ScopedLock(CriticalSection& owned) : ScopedLock(owned.Native()) {}
    ~ScopedLock() { LeaveCriticalSection(section); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    CRITICAL_SECTION* section;
};

} // namespace orvelle
