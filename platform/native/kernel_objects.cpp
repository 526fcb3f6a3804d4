#include "platform/native/kernel_objects.h"

#include "platform/hresult.h"

#include <chrono>
#include <condition_variable>
#include <unordered_set>

namespace orvelle::native {

// An object's entry in the list of one wait.
struct WaitLink {
    PendingWait* wait = nullptr;
    WaitLink* previous = nullptr;
    WaitLink* next = nullptr;
};

// One thread's wait, on its stack for the length of the call.
struct PendingWait {
    KernelObject* objects[MAXIMUM_WAIT_OBJECTS] = {};
    WaitLink links[MAXIMUM_WAIT_OBJECTS];
    DWORD count = 0;
    bool all = false;
    bool satisfied = false;
    DWORD result = WAIT_TIMEOUT;
    std::condition_variable released;
};

namespace {

std::unordered_set<KernelObject*>& LiveObjects()
{
    static std::unordered_set<KernelObject*> live;
    return live;
}

} // namespace

std::mutex& KernelObjects::StateMutex()
{
    static std::mutex mutex;
    return mutex;
}

KernelObject* KernelObjects::Lookup(HANDLE handle)
{
    auto* object = static_cast<KernelObject*>(handle);
    return LiveObjects().count(object) != 0 ? object : nullptr;
}

HANDLE KernelObjects::Register(std::unique_ptr<KernelObject> object, int handles)
{
    object->handleCount = handles;
    std::lock_guard<std::mutex> lock(StateMutex());
    LiveObjects().insert(object.get());
    return object.release();
}

bool KernelObjects::CloseHandle(HANDLE handle)
{
    std::lock_guard<std::mutex> lock(StateMutex());
    KernelObject* object = Lookup(handle);
    if (object == nullptr) {
        return false;
    }
    DropHandle(*object);
    return true;
}

// A closed handle no longer names the object, but a wait under way keeps it
// until the wait ends.
void KernelObjects::DropHandle(KernelObject& object)
{
    if (--object.handleCount == 0) {
        LiveObjects().erase(&object);
        DeleteIfUnused(object);
    }
}

void KernelObjects::DeleteIfUnused(KernelObject& object)
{
    if (object.handleCount == 0 && object.firstWait == nullptr) {
        delete &object;
    }
}

// Any: the first signalled object, by index. All: every object at once. The
// objects that satisfy it take their signals.
bool KernelObjects::TrySatisfy(PendingWait& wait)
{
    if (wait.all) {
        for (DWORD i = 0; i < wait.count; ++i) {
            if (!wait.objects[i]->IsSignalled()) {
                return false;
            }
        }
        for (DWORD i = 0; i < wait.count; ++i) {
            wait.objects[i]->Consume();
        }
        wait.result = WAIT_OBJECT_0;
        wait.satisfied = true;
        return true;
    }
    for (DWORD i = 0; i < wait.count; ++i) {
        if (wait.objects[i]->IsSignalled()) {
            wait.objects[i]->Consume();
            wait.result = WAIT_OBJECT_0 + i;
            wait.satisfied = true;
            return true;
        }
    }
    return false;
}

void KernelObjects::Enlist(PendingWait& wait)
{
    for (DWORD i = 0; i < wait.count; ++i) {
        KernelObject& object = *wait.objects[i];
        WaitLink& link = wait.links[i];
        link.wait = &wait;
        link.previous = object.lastWait;
        link.next = nullptr;
        (object.lastWait != nullptr ? object.lastWait->next : object.firstWait) = &link;
        object.lastWait = &link;
    }
}

void KernelObjects::Withdraw(PendingWait& wait)
{
    for (DWORD i = 0; i < wait.count; ++i) {
        KernelObject& object = *wait.objects[i];
        WaitLink& link = wait.links[i];
        (link.previous != nullptr ? link.previous->next : object.firstWait) = link.next;
        (link.next != nullptr ? link.next->previous : object.lastWait) = link.previous;
    }
    for (DWORD i = 0; i < wait.count; ++i) {
        DeleteIfUnused(*wait.objects[i]);
    }
}

// Looks again from the front after each release: a satisfied wait leaves
// every list it was in, and may have taken other objects' signals.
void KernelObjects::ReleaseWaits(KernelObject& object)
{
    WaitLink* link = object.firstWait;
    while (link != nullptr && object.IsSignalled()) {
        PendingWait& wait = *link->wait;
        if (!TrySatisfy(wait)) {
            link = link->next;
            continue;
        }
        Withdraw(wait);
        wait.released.notify_one();
        link = object.firstWait;
    }
}

DWORD KernelObjects::Wait(DWORD count, const HANDLE* handles, bool all, DWORD milliseconds)
{
    PendingWait wait;
    wait.count = count;
    wait.all = all;
    std::unique_lock<std::mutex> lock(StateMutex());
    for (DWORD i = 0; i < count; ++i) {
        wait.objects[i] = Lookup(handles[i]);
        if (wait.objects[i] == nullptr) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        for (DWORD earlier = 0; all && earlier < i; ++earlier) {
            // One object cannot be taken twice at once.
            if (wait.objects[earlier] == wait.objects[i]) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return WAIT_FAILED;
            }
        }
    }
    if (TrySatisfy(wait)) {
        return wait.result;
    }
    if (milliseconds == 0) {
        return WAIT_TIMEOUT;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    Enlist(wait);
    // The signal that satisfies the wait also withdraws it; only a wait that
    // ends unsatisfied withdraws itself.
    while (!wait.satisfied) {
        if (milliseconds == INFINITE) {
            wait.released.wait(lock);
        } else if (wait.released.wait_until(lock, deadline) == std::cv_status::timeout && !wait.satisfied) {
            Withdraw(wait);
            return WAIT_TIMEOUT;
        }
    }
    return wait.result;
}

} // namespace orvelle::native
