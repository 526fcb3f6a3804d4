// Threads, events and the waits on them, over the kernel objects of the
// native build.
#include "platform/threads.h"

#include "platform/hresult.h"
#include "platform/native/fault_points.h"
#include "platform/native/kernel_objects.h"
#include "platform/native/no_throw.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

using orvelle::native::KernelObject;
using orvelle::native::KernelObjects;
using orvelle::native::WithLastError;
using orvelle::test::FaultSite;
using orvelle::test::ShouldFail;

// An event whose reset mode is fixed at creation. Set changes the state from SetEvent and
// ResetEvent; Consume is where the two modes differ.
class EventObject final : public KernelObject {
public:
    EventObject(bool manual, bool initial) : manualReset(manual), signalled(initial) {}
    bool IsSignalled() const override { return signalled; }
    // An auto-reset event loses its signal when consumed, so one SetEvent serves one wait; a
    // manual-reset event stays signalled until ResetEvent.
    void Consume() override
    {
        if (!manualReset) {
            signalled = false;
        }
    }
    void Set(bool state) { signalled = state; }

private:
    const bool manualReset;
    bool signalled;
};

// Signalled for good once its routine has returned.
class ThreadObject final : public KernelObject {
public:
    bool IsSignalled() const override { return finished; }
    void Finish() { finished = true; }

private:
    bool finished = false;
};

// Each thread has its own value, so a failure on one thread does not overwrite the error another
// is about to read.
thread_local DWORD lastError = 0;
// 0 means that no id is assigned yet, which is why nextThreadId starts at 1.
thread_local DWORD currentThreadId = 0;
std::atomic<DWORD> nextThreadId{1};

// Gives a thread that CreateThread did not start, such as the main thread, an id on its first
// request. Threads from CreateThread have theirs set before their routine runs.
DWORD AssignedThreadId()
{
    if (currentThreadId == 0) {
        currentThreadId = nextThreadId.fetch_add(1);
    }
    return currentThreadId;
}

} // namespace

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD creationFlags,
                    LPDWORD threadId)
{
    // Creation flags are refused, CREATE_SUSPENDED included, so a new thread starts at once. The
    // security attributes and the stack size are ignored.
    if (start == nullptr || creationFlags != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (ShouldFail(FaultSite::ThreadCreation)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return WithLastError<HANDLE>(nullptr, [&]() -> HANDLE {
        // Two handles: the caller's, and the running thread's own, dropped
        // when its routine has returned.
        auto* object = static_cast<ThreadObject*>(KernelObjects::Register(std::make_unique<ThreadObject>(), 2));
        // Taken before the thread starts, so that the caller and the new thread see the same id
        // from the one counter.
        const DWORD id = nextThreadId.fetch_add(1);
        try {
            std::thread([object, start, parameter, id] {
                currentThreadId = id;
                start(parameter);
                // Finishing and dropping the thread's own handle go together as its last use of
                // the object, which may be gone afterwards if the caller has closed its handle.
                // The routine's return value is not kept.
                KernelObjects::ChangeAndClose(*object, [](ThreadObject& thread) { thread.Finish(); });
            }).detach();
        } catch (...) {
            // No thread runs: neither handle is held by anyone.
            KernelObjects::CloseHandle(object);
            // The second close matches the count of 2 given to Register; with one close the object
            // would stay registered.
            KernelObjects::CloseHandle(object);
            // Passed on to the surrounding WithLastError, so the exception is not lost here.
            throw;
        }
        if (threadId != nullptr) {
            *threadId = id;
        }
        // The caller's handle keeps the object valid even when the routine has already finished by
        // now.
        return object;
    });
}

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name)
{
    if (name != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER); // named events are not needed here
        return nullptr;
    }
    if (ShouldFail(FaultSite::EventCreation)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return WithLastError<HANDLE>(nullptr, [&] {
        // BOOL is an integer, so any nonzero value counts as TRUE.
        return KernelObjects::Register(std::make_unique<EventObject>(manualReset != FALSE, initialState != FALSE));
    });
}

// Shared by SetEvent and ResetEvent, which differ only in the state they pass. A handle that
// KernelObjects::Change does not accept gives FALSE with ERROR_INVALID_HANDLE.
static BOOL ChangeEvent(HANDLE handle, bool signalled)
{
    return WithLastError<BOOL>(FALSE, [&] {
        if (!KernelObjects::Change<EventObject>(handle, [&](EventObject& event) { event.Set(signalled); })) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        return TRUE;
    });
}

BOOL SetEvent(HANDLE event)
{
    return ChangeEvent(event, true);
}

BOOL ResetEvent(HANDLE event)
{
    return ChangeEvent(event, false);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds)
{
    // From 1 to 64 handles are accepted; 0 or 65 fails at once, before any handle is read.
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    return WithLastError<DWORD>(WAIT_FAILED,
                                [&] { return KernelObjects::Wait(count, handles, waitAll != FALSE, milliseconds); });
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    // The parameter's own address serves as an array of one handle, so both waits share the same
    // checks and result codes.
    return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

BOOL CloseHandle(HANDLE handle)
{
    return WithLastError<BOOL>(FALSE, [&] {
        if (!KernelObjects::CloseHandle(handle)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        return TRUE;
    });
}

void Sleep(DWORD milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

DWORD GetCurrentThreadId()
{
    return AssignedThreadId();
}

DWORD GetLastError()
{
    return lastError;
}

void SetLastError(DWORD error)
{
    lastError = error;
}
