// The native stand-ins for Win32 and COM calls are built on the C++ library,
// whose threads, locks, strings and containers report failure by throwing.
// A Win32 call or a COM method never throws: each stand-in that uses such a
// facility answers through one of these, the way the real call fails.
#pragma once

#include "platform/hresult.h"
#include "platform/threads.h"

namespace orvelle::native {

// The Win32 error for the exception being handled: ERROR_NOT_ENOUGH_MEMORY
// for memory, and for threads or locks the system has no resources for;
// ERROR_GEN_FAILURE for anything else.
DWORD CurrentExceptionError() noexcept;

// What `body` returns; when it throws, `failure`, with the thread's last
// error set (NULL or FALSE with GetLastError, as the Win32 calls answer).
template <typename Result, typename Body>
Result WithLastError(Result failure, Body&& body) noexcept
{
    try {
        return body();
    } catch (...) {
        SetLastError(CurrentExceptionError());
        return failure;
    }
}

// What `body` returns; when it throws, the error itself (the registry calls
// answer with it).
template <typename Body>
LONG WithErrorCode(Body&& body) noexcept
{
    try {
        return body();
    } catch (...) {
        return static_cast<LONG>(CurrentExceptionError());
    }
}

// What `body` returns; when it throws, E_OUTOFMEMORY for memory and E_FAIL
// for anything else (the COM methods).
template <typename Body>
HRESULT WithHResult(Body&& body) noexcept
{
    try {
        return body();
    } catch (...) {
        return CurrentExceptionError() == ERROR_NOT_ENOUGH_MEMORY ? E_OUTOFMEMORY : E_FAIL;
    }
}

// Runs `body`, which has no way to answer a failure, and drops what it throws.
template <typename Body>
void WithoutAnswer(Body&& body) noexcept
{
    try {
        body();
    } catch (...) {
    }
}

} // namespace orvelle::native
