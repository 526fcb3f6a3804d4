// An application's recording with the Orvelle MP4 Muxer: its graph holds the
// encoders; the muxer is added by class id, told the file, joined to the
// encoders' output pins, and the graph runs until the muxer has finished the
// file. Plain Windows SDK, and the class id from the muxer's public headers.
#include "examples/record_graph.h"

#include <orvelle/muxer_class_id.h>

#include <dshow.h>
#include <wrl/client.h>

using Microsoft::WRL::ComPtr;

namespace {

// Takes the graph's events until the muxer says the file is finished:
// S_OK after EC_COMPLETE, the reason given with EC_ERRORABORT (0x80040301:
// the file cannot be created, 0x80040302: a track or sample cannot be
// written), E_ABORT when neither came in time.
HRESULT AwaitRecordingEnd(IMediaEvent* events, DWORD timeoutMs)
{
    OAEVENT ready = 0; // the graph's handle, set while events wait; not ours to close
    HRESULT hr = events->GetEventHandle(&ready);
    if (FAILED(hr)) {
        return hr;
    }
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        const DWORD left = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
        if (WaitForSingleObject(reinterpret_cast<HANDLE>(ready), left) != WAIT_OBJECT_0) {
            return E_ABORT;
        }
        long code = 0;
        LONG_PTR first = 0;
        LONG_PTR second = 0;
        while (events->GetEvent(&code, &first, &second, 0) == S_OK) {
            const HRESULT reason = static_cast<HRESULT>(first);
            events->FreeEventParams(code, first, second);
            if (code == EC_COMPLETE) {
                return S_OK;
            }
            if (code == EC_ERRORABORT) {
                return reason;
            }
        }
    }
}

} // namespace

HRESULT RecordToMp4(IGraphBuilder* graph, IPin* videoOutput, IPin* audioOutput, LPCWSTR path, DWORD timeoutMs)
{
    // By class id: the filter is registered with MERIT_DO_NOT_USE, so graph
    // building never picks it by itself. REGDB_E_CLASSNOTREG means that the
    // DLL of the application's architecture is not registered.
    ComPtr<IBaseFilter> muxer;
    HRESULT hr = CoCreateInstance(orvelle::MuxerClassId, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&muxer));
    if (FAILED(hr)) {
        return hr;
    }
    if (FAILED(hr = graph->AddFilter(muxer.Get(), L"Orvelle MP4 Muxer"))) {
        return hr;
    }
    // The file is named before the graph runs; it is created when it does.
    ComPtr<IFileSinkFilter> sink;
    if (FAILED(hr = muxer.As(&sink)) || FAILED(hr = sink->SetFileName(path, nullptr))) {
        return hr;
    }
    // Either pin takes either stream, one of each kind.
    const struct {
        IPin* output;
        LPCWSTR input;
    } joins[] = {{videoOutput, L"Input Pin 1"}, {audioOutput, L"Input Pin 2"}};
    for (const auto& join : joins) {
        ComPtr<IPin> input;
        if (FAILED(hr = muxer->FindPin(join.input, &input)) ||
            FAILED(hr = graph->ConnectDirect(join.output, input.Get(), nullptr))) {
            return hr;
        }
    }

    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    // By its IID: mingw-w64's headers give IMediaEvent no __uuidof.
    if (FAILED(hr = graph->QueryInterface(IID_PPV_ARGS(&control))) ||
        FAILED(hr = graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(events.GetAddressOf())))) {
        return hr;
    }
    if (FAILED(hr = control->Run())) {
        control->Stop();
        return hr;
    }
    const HRESULT outcome = AwaitRecordingEnd(events.Get(), timeoutMs);
    // Stop finishes the file, with everything the muxer received before it.
    const HRESULT stopped = control->Stop();
    return FAILED(outcome) ? outcome : stopped;
}
