// Threads, events, waits and the thread's last error, plus an RAII owner for
// kernel handles.
#pragma once

#include "platform/win_types.h"

#ifndef _WIN32
using LPTHREAD_START_ROUTINE = DWORD(WINAPI*)(LPVOID parameter);

// Has the same bits as WAIT_FAILED, but this one is a timeout argument and the other a wait
// result.
#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64u
#define CREATE_SUSPENDED 0x00000004u

HANDLE CreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creationFlags, LPDWORD threadId);
// The native build accepts only a null name.
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
BOOL CloseHandle(HANDLE handle);
void Sleep(DWORD milliseconds);
DWORD GetCurrentThreadId();
DWORD GetLastError();
void SetLastError(DWORD error);
#endif

namespace orvelle {

// Owns a kernel handle (thread or event) and closes it once.
class UniqueHandle {
public:
    UniqueHandle() = default;
    // Takes over the handle, so the caller must not close it as well.
    explicit UniqueHandle(HANDLE owned) : handle(owned) {}
    ~UniqueHandle() { Reset(); }
    // Leaves the source empty, so only the new owner closes the handle.
    UniqueHandle(UniqueHandle&& other) noexcept : handle(other.Release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept
    {
        if (this != &other) {
            // The source gives up its handle first, then the handle held here is closed and
            // replaced.
            Reset(other.Release());
        }
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    HANDLE Get() const { return handle; }
    // Null is the one empty value, matching what CreateThread and CreateEventW return on failure.
    explicit operator bool() const { return handle != nullptr; }
    // Gives up ownership without closing; the caller must close the result or pass it to another
    // owner.
    HANDLE Release()
    {
        HANDLE released = handle;
        handle = nullptr;
        return released;
    }
    // The old handle is closed before the new one is stored, so the replacement must not be the
    // handle already held. Without an argument the owner ends up empty, and a further Reset does
    // nothing.
    void Reset(HANDLE replacement = nullptr)
    {
        if (handle != nullptr) {
            CloseHandle(handle);
        }
        handle = replacement;
    }

private:
    HANDLE handle = nullptr;
};

} // namespace orvelle
