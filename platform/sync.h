// Critical sections, condition variables, and the RAII types that own and
// enter them. Critical sections are re-entrant for the thread that holds them;
// a thread sleeps on a condition variable only with the section entered once.
// Counts and flags shared between threads are std::atomic, so the Interlocked
// functions are not among the names this layer provides.
#pragma once

#include "platform/threads.h"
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

struct CONDITION_VARIABLE {
    pthread_cond_t condition;
};
using PCONDITION_VARIABLE = CONDITION_VARIABLE*;

// Nothing to delete afterwards, as on Windows.
void InitializeConditionVariable(PCONDITION_VARIABLE variable);
// FALSE with ERROR_TIMEOUT when `milliseconds` pass first (INFINITE: never).
BOOL SleepConditionVariableCS(PCONDITION_VARIABLE variable, LPCRITICAL_SECTION section, DWORD milliseconds);
void WakeConditionVariable(PCONDITION_VARIABLE variable);
void WakeAllConditionVariable(PCONDITION_VARIABLE variable);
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

// A condition variable for the life of its owner. Wait gives up the critical
// section that guards what the caller waits for (entered once) while it
// sleeps, and holds it again when it returns, woken or not.
class ConditionVariable {
public:
    ConditionVariable() { InitializeConditionVariable(&variable); }
    ConditionVariable(const ConditionVariable&) = delete;
    ConditionVariable& operator=(const ConditionVariable&) = delete;

    void Wait(CRITICAL_SECTION* heldSection) { SleepConditionVariableCS(&variable, heldSection, INFINITE); }
    void WakeAll() { WakeAllConditionVariable(&variable); }

private:
    CONDITION_VARIABLE variable;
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
