// An output pin of a file source, as a file-to-file graph has it in front of
// the muxer: mp4mux's stream pin, which also answers IMediaSeeking with its
// stream's duration, in media time, as a file source's output pins do. It
// cannot seek.
#pragma once

#include "framework/forwarding_interface.h"
#include "tools/mp4mux/source_filter.h"

#include <vector>

namespace orvelle::wine {

class SeekingStreamPin final : public StreamOutputPin, public ForwardingInterface<IMediaSeeking> {
public:
    // Makes the pins of a SourceFilter whose stream i lasts durations[i].
    static StreamPinMaker Maker(std::vector<REFERENCE_TIME> durations);

    SeekingStreamPin(FilterCore& filter, const SourceStream& source, InterleaveGate& gate, int lane,
                     REFERENCE_TIME duration);

    HRESULT InnerQueryInterface(REFIID iid, void** object) override;

    HRESULT STDMETHODCALLTYPE GetCapabilities(DWORD* capabilities) override;
    HRESULT STDMETHODCALLTYPE CheckCapabilities(DWORD* capabilities) override;
    HRESULT STDMETHODCALLTYPE IsFormatSupported(const GUID* format) override;
    HRESULT STDMETHODCALLTYPE QueryPreferredFormat(GUID* format) override;
    HRESULT STDMETHODCALLTYPE GetTimeFormat(GUID* format) override;
    HRESULT STDMETHODCALLTYPE IsUsingTimeFormat(const GUID* format) override;
    HRESULT STDMETHODCALLTYPE SetTimeFormat(const GUID* format) override;
    HRESULT STDMETHODCALLTYPE GetDuration(LONGLONG* value) override;
    HRESULT STDMETHODCALLTYPE GetStopPosition(LONGLONG* stop) override;
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(LONGLONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetPositions(LONGLONG*, DWORD, LONGLONG*, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPositions(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetAvailable(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetRate(double) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetRate(double*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPreroll(LONGLONG*) override { return E_NOTIMPL; }

private:
    const REFERENCE_TIME duration;
};

} // namespace orvelle::wine
