/*
 * Starts delivering as soon as it is constructed and goes on until End raises a flag and joins the
 * thread. Accepted samples are counted, expected refusals only yield, and other answers are
 * collected under a lock.
 */
#include "tests/filter/streaming_thread.h"

namespace orvelle::test {

// The thread starts in the initialiser list and uses the other members, so it has to stay the last
// one declared.
StreamingThread::StreamingThread(UpstreamPin& pin, const std::vector<Bytes>& samples, REFERENCE_TIME sampleDuration,
                                 StreamingPace pace)
    : pin(pin), samples(samples), sampleDuration(sampleDuration), pace(pace), thread([this] { Stream(); })
{}

void StreamingThread::End()
{
    ending = true;
    if (thread.joinable()) {
        thread.join();
    }
}

std::vector<HRESULT> StreamingThread::Unexpected() const
{
    std::lock_guard guard(lock);
    return unexpected;
}

void StreamingThread::Stream()
{
    REFERENCE_TIME start = 0;
    auto due = std::chrono::steady_clock::now();
    // `samples` must not be empty, as its size is the divisor.
    for (std::size_t index = 0; !ending; index = (index + 1) % samples.size()) {
        if (pace.perSample.count() > 0) {
            std::this_thread::sleep_until(due);
            due += pace.perSample;
        }
        const HRESULT answer = pin.Deliver(samples[index], start, start + sampleDuration);
        start += sampleDuration;
        if (answer == S_OK) {
            ++taken;
        } else if (pace.stoppedFilterExpected && (answer == VFW_E_WRONG_STATE || answer == VFW_E_NOT_COMMITTED)) {
            std::this_thread::yield();
        } else {
            std::lock_guard guard(lock);
            unexpected.push_back(answer);
        }
    }
}

} // namespace orvelle::test
