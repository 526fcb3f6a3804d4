// A streaming thread for the load suites: delivers `samples` through an
// upstream pin round and round, stamped one after another, until ended.
#pragma once

#include "tests/filter/filter_fixtures.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace orvelle::test {

struct StreamingPace {
    // Time between deliveries (in bursts, when the pin keeps the thread
    // waiting); zero delivers as fast as the pin takes the samples.
    std::chrono::nanoseconds perSample{0};
    // Whether the refusals of a stopped filter or a decommitted allocator
    // (VFW_E_WRONG_STATE, VFW_E_NOT_COMMITTED) are expected; every other
    // answer but S_OK is kept for the test to report.
    bool stoppedFilterExpected = false;
};

class StreamingThread {
public:
    // `samples` must outlive the thread.
    StreamingThread(UpstreamPin& pin, const std::vector<Bytes>& samples, REFERENCE_TIME sampleDuration,
                    StreamingPace pace);
    ~StreamingThread() { End(); }
    StreamingThread(const StreamingThread&) = delete;
    StreamingThread& operator=(const StreamingThread&) = delete;

    // Returns once the last sample it was delivering has been answered.
    void End();
    std::size_t Taken() const { return taken; }
    std::vector<HRESULT> Unexpected() const;

private:
    void Stream();

    UpstreamPin& pin;
    const std::vector<Bytes>& samples;
    const REFERENCE_TIME sampleDuration;
    const StreamingPace pace;
    std::atomic<bool> ending{false};
    std::atomic<std::size_t> taken{0};
    mutable std::mutex lock;
    std::vector<HRESULT> unexpected;
    std::thread thread;
};

} // namespace orvelle::test
