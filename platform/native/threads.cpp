// Kernel objects of the native build. Every handle is a KernelObject whose
// signalled state lives under one mutex and one condition variable, which
// keeps waits on several objects simple and correct.
#include "platform/threads.h"

#include "platform/hresult.h"
#include "platform/native/fault_points.h"
#include "platform/native/no_throw.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>

namespace {

using orvelle::native::WithLastError;
using orvelle::test::FaultSite;
using orvelle::test::ShouldFail;

struct KernelObject {
    virtual ~KernelObject() = default;
    virtual bool IsSignalled() const = 0;
    // Called when a wait is satisfied by this object.
    virtual void Consume() {}
    int handleCount = 1; // open handles; guarded by the state mutex
};

struct EventObject final : KernelObject {
    EventObject(bool manual, bool initial) : manualReset(manual), signalled(initial) {}
    bool IsSignalled() const override { return signalled; }
    void Consume() override
    {
        if (!manualReset) {
            signalled = false;
        }
    }
    const bool manualReset;
    bool signalled;
};

struct ThreadObject final : KernelObject {
    bool IsSignalled() const override { return finished; }
    bool finished = false;
};

std::mutex& StateMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::condition_variable& StateChanged()
{
    static std::condition_variable changed;
    return changed;
}

std::unordered_set<KernelObject*>& LiveObjects()
{
    static std::unordered_set<KernelObject*> live;
    return live;
}

thread_local DWORD lastError = 0;
thread_local DWORD currentThreadId = 0;
std::atomic<DWORD> nextThreadId{1};

KernelObject* Lookup(HANDLE handle)
{
    auto* object = static_cast<KernelObject*>(handle);
    return LiveObjects().count(object) != 0 ? object : nullptr;
}

// The table takes the object, or it goes when the table cannot take it.
HANDLE Register(std::unique_ptr<KernelObject> object)
{
    std::lock_guard<std::mutex> lock(StateMutex());
    LiveObjects().insert(object.get());
    return object.release();
}

void Unregister(KernelObject* object)
{
    std::lock_guard<std::mutex> lock(StateMutex());
    LiveObjects().erase(object);
    delete object;
}

// Drops one reference under the state mutex; frees the object at zero.
void DropReference(KernelObject* object)
{
    if (--object->handleCount == 0) {
        LiveObjects().erase(object);
        delete object;
    }
}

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
    if (start == nullptr || creationFlags != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (ShouldFail(FaultSite::ThreadCreation)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return WithLastError<HANDLE>(nullptr, [&]() -> HANDLE {
        auto made = std::make_unique<ThreadObject>();
        made->handleCount = 2; // the caller's handle and the running thread's own
        auto* object = static_cast<ThreadObject*>(Register(std::move(made)));
        const DWORD id = nextThreadId.fetch_add(1);
        try {
            std::thread([object, start, parameter, id] {
                currentThreadId = id;
                start(parameter);
                std::lock_guard<std::mutex> lock(StateMutex());
                object->finished = true;
                StateChanged().notify_all();
                DropReference(object);
            }).detach();
        } catch (...) {
            // No thread runs: no one else holds the object.
            Unregister(object);
            throw;
        }
        if (threadId != nullptr) {
            *threadId = id;
        }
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
    return WithLastError<HANDLE>(
        nullptr, [&] { return Register(std::make_unique<EventObject>(manualReset != FALSE, initialState != FALSE)); });
}

static BOOL ChangeEvent(HANDLE handle, bool signalled)
{
    return WithLastError<BOOL>(FALSE, [&] {
        std::lock_guard<std::mutex> lock(StateMutex());
        auto* event = dynamic_cast<EventObject*>(Lookup(handle));
        if (event == nullptr) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        event->signalled = signalled;
        if (signalled) {
            StateChanged().notify_all();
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
    if (count == 0 || handles == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    return WithLastError<DWORD>(WAIT_FAILED, [&]() -> DWORD {
        std::unique_lock<std::mutex> lock(StateMutex());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        for (;;) {
            DWORD firstSignalled = count;
            DWORD signalledCount = 0;
            for (DWORD i = 0; i < count; ++i) {
                KernelObject* object = Lookup(handles[i]);
                if (object == nullptr) {
                    SetLastError(ERROR_INVALID_HANDLE);
                    return WAIT_FAILED;
                }
                if (object->IsSignalled()) {
                    ++signalledCount;
                    if (firstSignalled == count) {
                        firstSignalled = i;
                    }
                }
            }
            if (waitAll != FALSE && signalledCount == count) {
                for (DWORD i = 0; i < count; ++i) {
                    Lookup(handles[i])->Consume();
                }
                return WAIT_OBJECT_0;
            }
            if (waitAll == FALSE && firstSignalled != count) {
                Lookup(handles[firstSignalled])->Consume();
                return WAIT_OBJECT_0 + firstSignalled;
            }
            if (milliseconds == INFINITE) {
                StateChanged().wait(lock);
            } else if (StateChanged().wait_until(lock, deadline) == std::cv_status::timeout &&
                       std::chrono::steady_clock::now() >= deadline) {
                return WAIT_TIMEOUT;
            }
        }
    });
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

BOOL CloseHandle(HANDLE handle)
{
    return WithLastError<BOOL>(FALSE, [&] {
        std::lock_guard<std::mutex> lock(StateMutex());
        KernelObject* object = Lookup(handle);
        if (object == nullptr) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        DropReference(object);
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
