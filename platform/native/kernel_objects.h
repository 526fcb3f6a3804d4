// The kernel objects of the native build (events and threads), their handle
// table and the waits on them.
//
// One mutex guards the table and the state of every object; it is held only
// for that bookkeeping, never while a thread sleeps. A waiting thread sleeps
// on a condition variable of its own, enlisted with each object it waits for.
// A signal satisfies the waits it can, in the order they were enlisted (an
// auto-reset event one of them, as the system does), and wakes those threads
// alone: no thread is woken by an object it does not wait for, nor by a
// signal that another thread's wait has already taken.
#pragma once

#include "platform/threads.h"

#include <memory>
#include <mutex>

namespace orvelle::native {

struct WaitLink;
struct PendingWait;

class KernelObject {
public:
    KernelObject() = default;
    virtual ~KernelObject() = default;
    KernelObject(const KernelObject&) = delete;
    KernelObject& operator=(const KernelObject&) = delete;

    virtual bool IsSignalled() const = 0;
    // A wait satisfied by this object takes its signal (an auto-reset event's).
    virtual void Consume() {}

private:
    friend class KernelObjects;

    int handleCount = 1;
    // The waits enlisted with this object, first come first.
    WaitLink* firstWait = nullptr;
    WaitLink* lastWait = nullptr;
};

// Every call takes the state mutex itself, except those that say they run
// with it held (through the lock they are given).
class KernelObjects {
public:
    // The table takes the object; `handles` open handles refer to it.
    static HANDLE Register(std::unique_ptr<KernelObject> object, int handles = 1);
    // The object is gone when no handle refers to it and no wait holds it.
    static bool CloseHandle(HANDLE handle);
    // Runs `change` on the live object that `handle` names, then satisfies
    // the waits that the object's new state allows; false for a handle that
    // names nothing (or not an object of type T).
    template <typename T, typename Changer>
    static bool Change(HANDLE handle, Changer&& change)
    {
        std::lock_guard<std::mutex> lock(StateMutex());
        auto* object = dynamic_cast<T*>(Lookup(handle));
        if (object == nullptr) {
            return false;
        }
        change(*object);
        ReleaseWaits(*object);
        return true;
    }
    // For an object whose own reference the table holds (a running thread):
    // the change, then that reference dropped.
    template <typename T, typename Changer>
    static void ChangeAndClose(T& object, Changer&& change)
    {
        std::lock_guard<std::mutex> lock(StateMutex());
        change(object);
        ReleaseWaits(object);
        DropHandle(object);
    }

    // WaitForMultipleObjects, for arguments already checked: 1 to
    // MAXIMUM_WAIT_OBJECTS handles. Sets the last error on WAIT_FAILED.
    static DWORD Wait(DWORD count, const HANDLE* handles, bool all, DWORD milliseconds);

private:
    static std::mutex& StateMutex();
    // The live object `handle` names, or null; with the mutex held.
    static KernelObject* Lookup(HANDLE handle);
    // The rest run with the mutex held.
    static void DropHandle(KernelObject& object);
    static void DeleteIfUnused(KernelObject& object);
    static bool TrySatisfy(PendingWait& wait);
    static void Enlist(PendingWait& wait);
    static void Withdraw(PendingWait& wait);
    static void ReleaseWaits(KernelObject& object);
};

} // namespace orvelle::native
