// Test doubles for the periodic worker: a recorder that serves as its
// callback, and clocks that let a test steer or watch its schedule.
#pragma once

#include "core/periodic_worker.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <vector>

namespace orvelle {

inline void PrintTo(TickCode code, std::ostream* out)
{
    *out << "code " << code.Value();
}

} // namespace orvelle

namespace orvelle::test {

// Long enough for any loaded machine; only a broken worker ever reaches it.
inline constexpr std::chrono::seconds PatienceLimit{60};

struct TickCall {
    TickCode code;
    DWORD time; // the recorder's clock at the call; 0 without one
    DWORD threadId;
};

// Records every call, then answers it with `answer` (true unless a test sets
// it before Start; it runs on the worker's thread).
class TickRecorder {
public:
    explicit TickRecorder(WorkerClock* timeSource = nullptr) : clock(timeSource) {}

    // This recorder as a worker's callback.
    TickCallback Callback() { return TickCallback::Bind<&TickRecorder::Record>(*this); }

    bool WaitForCalls(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return recorded.wait_for(lock, PatienceLimit, [&] { return calls.size() >= count; });
    }

    bool WaitForCode(TickCode code)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return recorded.wait_for(lock, PatienceLimit, [&] {
            for (const TickCall& call : calls) {
                if (call.code == code) {
                    return true;
                }
            }
            return false;
        });
    }

    std::vector<TickCall> Calls() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }

    std::vector<TickCode> Codes() const
    {
        std::vector<TickCode> codes;
        for (const TickCall& call : Calls()) {
            codes.push_back(call.code);
        }
        return codes;
    }

    std::function<bool(TickCode code)> answer = [](TickCode) { return true; };

private:
    bool Record(TickCode code)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            calls.push_back({code, clock != nullptr ? clock->Now() : 0, GetCurrentThreadId()});
        }
        recorded.notify_all();
        return answer(code);
    }

    WorkerClock* clock;
    mutable std::mutex mutex;
    std::condition_variable recorded;
    std::vector<TickCall> calls;
};

// Virtual time: a wait that the stop event does not end moves the time on by
// its whole length at once, and a callback moves it on to stand for slow work.
class VirtualClock final : public WorkerClock {
public:
    explicit VirtualClock(DWORD start, int waitsToFail = 0) : now(start), failingWaits(waitsToFail) {}

    DWORD Now() override { return now.load(); }

    DWORD WaitForStop(HANDLE stopEvent, DWORD milliseconds) override
    {
        if (WaitForSingleObject(stopEvent, 0) == WAIT_OBJECT_0) {
            return WAIT_OBJECT_0;
        }
        if (failingWaits > 0) {
            --failingWaits;
            return WAIT_FAILED;
        }
        now += milliseconds;
        return WAIT_TIMEOUT;
    }

    // An early wake takes no time.
    DWORD WaitForStopOrWake(HANDLE stopEvent, HANDLE wakeEvent, DWORD milliseconds) override
    {
        if (WaitForSingleObject(stopEvent, 0) == WAIT_OBJECT_0) {
            return WAIT_OBJECT_0;
        }
        if (WaitForSingleObject(wakeEvent, 0) == WAIT_OBJECT_0) {
            return WAIT_OBJECT_0 + 1;
        }
        return WaitForStop(stopEvent, milliseconds);
    }

    void Advance(DWORD milliseconds) { now += milliseconds; }

private:
    std::atomic<DWORD> now;
    std::atomic<int> failingWaits;
};

// The system clock, telling when the worker begins a wait and how each ended.
class WatchedSystemClock final : public WorkerClock {
public:
    DWORD Now() override { return SystemWorkerClock().Now(); }

    DWORD WaitForStop(HANDLE stopEvent, DWORD milliseconds) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++waitsBegun;
        }
        changed.notify_all();
        const DWORD result = SystemWorkerClock().WaitForStop(stopEvent, milliseconds);
        std::lock_guard<std::mutex> lock(mutex);
        results.push_back(result);
        return result;
    }

    bool WaitForWaitBegun()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, PatienceLimit, [&] { return waitsBegun > 0; });
    }

    std::vector<DWORD> Results() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return results;
    }

private:
    mutable std::mutex mutex;
    std::condition_variable changed;
    int waitsBegun = 0;
    std::vector<DWORD> results;
};

} // namespace orvelle::test
