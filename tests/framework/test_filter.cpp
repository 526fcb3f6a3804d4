/*
 * Test doubles that pass framework calls on to the real bases after counting them or swapping in a
 * planned answer. The filter owns its pins and hands them out by index, input pins first, then the
 * optional output pin. Tests set the public result fields beforehand and read the counters
 * afterwards.
 */
#include "tests/framework/test_filter.h"

#include "framework/filter_core.h"

#include <string>

namespace orvelle::test {

TestPin::~TestPin()
{
    // The vector holds plain structs, so their format blocks must be released by hand.
    for (AM_MEDIA_TYPE& type : ownTypes) {
        ReleaseContents(type);
    }
}

HRESULT TestPin::OnActivate()
{
    ++activations;
    // A planned failure skips the base, though the call is already counted.
    return FAILED(activateResult) ? activateResult : InputPinCore::OnActivate();
}

HRESULT TestPin::OnDeactivate()
{
    ++deactivations;
    // The base runs even when a failure is planned, so its own deactivation work still happens.
    const HRESULT result = InputPinCore::OnDeactivate();
    return FAILED(deactivateResult) ? deactivateResult : result;
}

HRESULT TestPin::OnRun(REFERENCE_TIME start)
{
    runs.push_back(start);
    return FAILED(runResult) ? runResult : InputPinCore::OnRun(start);
}

HRESULT TestPin::AcceptType(const AM_MEDIA_TYPE* type)
{
    return accept ? accept(type) : S_OK;
}

HRESULT TestPin::ResetConnection()
{
    ++resets;
    return InputPinCore::ResetConnection();
}

HRESULT TestPin::FinishConnection(IPin* peer)
{
    // Compared with S_OK, not FAILED: a planned S_FALSE also skips the base.
    return finishResult != S_OK ? finishResult : InputPinCore::FinishConnection(peer);
}

HRESULT TestPin::PreferredTypeAt(LONG position, AM_MEDIA_TYPE* type)
{
    if (ownTypes.empty()) {
        return InputPinCore::PreferredTypeAt(position, type);
    }
    if (position < 0 || static_cast<std::size_t>(position) >= ownTypes.size()) {
        return S_FALSE;
    }
    // The caller gets its own copy; the entry stays with the pin for later calls.
    return DeepCopy(*type, ownTypes[static_cast<std::size_t>(position)]);
}

HRESULT TestPin::EndOfStream()
{
    ++endOfStreams;
    return InputPinCore::EndOfStream();
}

TestFilter::TestFilter(IUnknown* outer, int pinCount) : FilterCore(outer, filterLock.Native(), kTestFilterClass)
{
    for (int index = 1; index <= pinCount; ++index) {
        // Names count from 1, indexes from 0: "Pin 1" is Pin(0).
        const std::basic_string<WCHAR> name = Wide(("Pin " + std::to_string(index)).c_str());
        pins.push_back(std::make_unique<TestPin>(*this, name.c_str()));
    }
}

TestFilter::~TestFilter()
{
    if (onDestroy) {
        // Members are still alive here, so the callback can use the pins.
        onDestroy(*this);
    }
}

PinCore* TestFilter::PinAt(LONG index)
{
    if (index == missingPin) {
        return nullptr;
    }
    if (index >= 0 && static_cast<std::size_t>(index) < pins.size()) {
        return pins[static_cast<std::size_t>(index)].get();
    }
    // With two input pins, the output pin answers to index 2.
    if (outputPin && static_cast<std::size_t>(index) == pins.size()) {
        return outputPin.get();
    }
    return nullptr;
}

HRESULT TestFilter::Pause()
{
    ++pauses;
    return FAILED(pauseFailure) ? pauseFailure : FilterCore::Pause();
}

void TestFilter::AddOutputPin(LPCWSTR name)
{
    outputPin = std::make_unique<TestOutputPin>(*this, name);
}

OwnedFilter::OwnedFilter(IUnknown* outer, int pinCount) : filter(new TestFilter(outer, pinCount)) {}

void ConnectFromPeer(TestPin& pin, IPin& peer, IMemAllocator* allocator)
{
    MediaTypeRecord type;
    type.majortype = MEDIATYPE_Video;
    type.subtype = MEDIASUBTYPE_H264;
    type.formattype = FORMAT_VideoInfo;
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(pin.PinInterface()->ReceiveConnection(&peer, &type), S_OK);
    if (allocator != nullptr) {
        ASSERT_EQ(pin.MemInputPin()->NotifyAllocator(allocator, FALSE), S_OK);
    }
}

// Widens char by char without decoding, so `text` should be ASCII.
std::basic_string<WCHAR> Wide(const char* text)
{
    std::basic_string<WCHAR> wide;
    for (; *text != '\0'; ++text) {
        wide.push_back(static_cast<WCHAR>(*text));
    }
    return wide;
}

} // namespace orvelle::test
