// A pinless sink filter for checking how the graph treats the end of a
// recording: it posts EC_COMPLETE as the muxer does (the filter itself as the
// second parameter) and, when asked to, calls itself a renderer through
// IAMFilterMiscFlags. Stands in for the muxer until the module exists; it has
// no streaming thread, so every method runs on the application's thread.
#pragma once

#include "platform/com.h"
#include "platform/windows_sdk.h"

#include <atomic>

namespace orvelle::wine {

class SinkProbe final : public IBaseFilter, public IAMFilterMiscFlags {
public:
    enum class Renderer {
        Undeclared,
        Declared
    };

    // A new probe with the caller's reference, its only one (null without
    // memory).
    static ComPtr<SinkProbe> Create(Renderer renderer);

    SinkProbe(const SinkProbe&) = delete;
    SinkProbe& operator=(const SinkProbe&) = delete;

    // Posts EC_COMPLETE to the graph the probe has joined.
    HRESULT PostComplete();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* classId) override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Pause() override;
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
    HRESULT STDMETHODCALLTYPE GetState(DWORD timeoutMs, FILTER_STATE* state) override;
    HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* clock) override;
    HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clock) override;
    HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** pins) override;
    HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) override;
    HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) override;
    HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
    HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR* vendorInfo) override;

    ULONG STDMETHODCALLTYPE GetMiscFlags() override;

private:
    explicit SinkProbe(Renderer renderer) : renderer(renderer) {}
    ~SinkProbe() = default;

    std::atomic<LONG> references{0};
    const Renderer renderer;
    FILTER_STATE state = State_Stopped;
    // Not counted: a filter's graph owns the filter, not the other way round.
    IFilterGraph* graph = nullptr;
    WCHAR name[MAX_FILTER_NAME] = {};
    ComPtr<IReferenceClock> clock;
};

} // namespace orvelle::wine
