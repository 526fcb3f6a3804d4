// The streaming thread reads the pin's gate without a lock while the
// application thread changes state and flushes under the filter lock.
#include "tests/framework/fake_peer_pin.h"
#include "tests/framework/test_filter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace orvelle::test {
namespace {

class InputPinThreadsTest : public LiveObjectsBalanced {
protected:
    FakePeerPin peer;
    FakeAllocator allocator;
    OwnedFilter filter{nullptr, 1};
};

TEST_F(InputPinThreadsTest, ReceiveAnswersOnlyGateResultsWhileTheFilterChangesState)
{
    ConnectFromPeer(filter->Pin(0), peer, &allocator);
    IMemInputPin* input = filter->Pin(0).MemInputPin();
    std::atomic<bool> done{false};
    std::atomic<int> unexpected{0};
    std::atomic<int> taken{0};
    std::thread streaming([&] {
        FakeSample sample;
        while (!done.load()) {
            const HRESULT result = input->Receive(&sample);
            if (result == S_OK) {
                ++taken;
            } else if (result != S_FALSE && result != VFW_E_WRONG_STATE) {
                ++unexpected;
            }
            input->ReceiveCanBlock();
        }
    });
    for (int round = 0; round < 300; ++round) {
        filter->Pause();
        filter->Pin(0).BeginFlush();
        filter->Pin(0).EndFlush();
        filter->Run(round);
        filter->Stop();
    }
    // Leave the gate open until the streaming thread got a sample through.
    filter->Pause();
    while (taken.load() == 0) {
        std::this_thread::yield();
    }
    done = true;
    streaming.join();
    filter->Stop();
    EXPECT_EQ(unexpected.load(), 0);
}

} // namespace
} // namespace orvelle::test
