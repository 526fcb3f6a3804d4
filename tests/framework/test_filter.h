// A filter and pins built on the framework's bases, with knobs for the tests:
// answers to choose, calls to count, and a pin list that can change.
#pragma once

#include "framework/filter_core.h"
#include "framework/input_pin_core.h"
#include "framework/owned_object.h"
#include "tests/framework/com_checks.h"
#include "tests/framework/com_fakes.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvelle::test {

inline constexpr CLSID kTestFilterClass = {
    0x2A4F6C1E, 0x93B0, 0x4D57, {0x8E, 0x21, 0x5C, 0x7D, 0x90, 0x3B, 0x1F, 0x64}};

// An input pin whose activation answers and accepted types the test chooses.
class TestPin final : public InputPinCore {
public:
    TestPin(FilterCore& filter, LPCWSTR name) : InputPinCore(filter, name) {}
    ~TestPin() override;

    HRESULT OnActivate() override;
    HRESULT OnDeactivate() override;
    HRESULT OnRun(REFERENCE_TIME start) override;
    HRESULT AcceptType(const AM_MEDIA_TYPE* type) override;
    HRESULT ResetConnection() override;
    HRESULT FinishConnection(IPin* peer) override;
    LONG TypeListVersion() override { return typeVersion; }
    HRESULT PreferredTypeAt(LONG position, AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE EndOfStream() override;

    using PinCore::SetCanReconnectWhenActive;
    using PinCore::SetTryOwnTypesFirst;

    // S_OK for every type unless set.
    std::function<HRESULT(const AM_MEDIA_TYPE*)> accept;
    HRESULT activateResult = S_OK;
    HRESULT deactivateResult = S_OK;
    HRESULT runResult = S_OK;
    HRESULT finishResult = S_OK;
    LONG typeVersion = 1;
    // The pin's own proposals (owned by the pin); PinCore's answer (none)
    // when empty.
    std::vector<AM_MEDIA_TYPE> ownTypes;

    int activations = 0;
    int deactivations = 0;
    std::vector<REFERENCE_TIME> runs;
    int resets = 0;
    int endOfStreams = 0;
};

// An output pin, for the walk of ReceiveCanBlock.
class TestOutputPin final : public PinCore {
public:
    TestOutputPin(FilterCore& filter, LPCWSTR name) : PinCore(filter, name, PINDIR_OUTPUT) {}
    ~TestOutputPin() override = default;

    HRESULT OnDeactivate() override { return S_OK; }
    HRESULT OnRun(REFERENCE_TIME) override { return S_OK; }
    HRESULT AcceptType(const AM_MEDIA_TYPE*) override { return S_OK; }
    HRESULT ResetConnection() override { return S_OK; }
    HRESULT StreamingStatus() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EndOfStream() override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE BeginFlush() override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE EndFlush() override { return E_UNEXPECTED; }
};

// The derived filter's lock exists before FilterCore is built with it.
struct FilterLockHolder {
    CriticalSection filterLock;
};

class TestFilter final : private FilterLockHolder, public FilterCore {
public:
    // Pins named "Pin 1", "Pin 2", ... unless names are given.
    explicit TestFilter(IUnknown* outer = nullptr, int pinCount = 2);
    ~TestFilter() override;

    LONG CountPins() override { return static_cast<LONG>(pins.size()) + (outputPin ? 1 : 0); }
    PinCore* PinAt(LONG index) override;
    const FilterSetupRecord* SetupRecord() override { return setup; }
    LONG PinListVersion() override { return pinVersion; }
    HRESULT STDMETHODCALLTYPE Pause() override;

    TestPin& Pin(int index) { return *pins[static_cast<std::size_t>(index)]; }
    void AddOutputPin(LPCWSTR name);

    const FilterSetupRecord* setup = nullptr;
    LONG pinVersion = 1;
    // PinAt answers null for this index (a pin list out of step with CountPins).
    LONG missingPin = -1;
    HRESULT pauseFailure = S_OK;
    int pauses = 0;
    // Runs inside the destructor.
    std::function<void(TestFilter&)> onDestroy;

private:
    std::vector<std::unique_ptr<TestPin>> pins;
    std::unique_ptr<TestOutputPin> outputPin;
};

// The creator's reference on a new test filter, as a class factory holds it.
class OwnedFilter {
public:
    explicit OwnedFilter(IUnknown* outer = nullptr, int pinCount = 2);

    TestFilter* operator->() const { return filter.Get(); }
    TestFilter& operator*() const { return *filter; }
    IBaseFilter* Base() const { return filter->BaseFilter(); }
    // Gives up the creator's reference; the filter may be gone afterwards.
    void Reset() { filter.Reset(); }

private:
    OwnedObject<TestFilter> filter;
};

// Connects `pin` as an upstream filter would: `peer` calls ReceiveConnection
// with H.264 video. With an allocator the pin also gets it through
// NotifyAllocator, so that stopping decommits it.
void ConnectFromPeer(TestPin& pin, IPin& peer, IMemAllocator* allocator = nullptr);

std::basic_string<WCHAR> Wide(const char* text);

} // namespace orvelle::test
