// The muxer's IMediaSeeking: how far the recording has got, and the upstream
// filters' duration, stop position and positioning, passed through as a
// renderer passes them, so that a graph can show a recording's progress.
#pragma once

#include "core/mp4_writer.h"
#include "framework/filter_core.h"
#include "framework/forwarding_interface.h"
#include "platform/media_seeking.h"

namespace orvelle {

// Media time (100 ns units) is the only time format: any other is refused
// with VFW_E_NO_TIME_FORMAT. The filter can give the duration, the current
// and the stop position:
// - GetCurrentPosition: the presentation time written so far into the file
//   of the current run, from the file's time 0: 0 before its first sample,
//   the recording's length after Stop, until the next run begins.
// - GetDuration, GetStopPosition: asked of the IMediaSeeking of each
//   connected pin's peer that counts in media time; the longest answer of
//   those that give one, E_NOTIMPL when none does.
// - SetPositions and SetRate go to every such peer; GetRate, GetAvailable and
//   GetPreroll give the first peer's answer. E_NOTIMPL without a peer that
//   takes them, the first failure of one that does otherwise. They change
//   nothing in the file being written.
// - GetPositions: the current position, and the stop position as above.
//
// Thread rules: any thread. The peers are collected under the filter lock
// and called without it, since a source that is told to seek flushes its
// output, which reaches the muxer's pins.
class MuxSeeking final : public ForwardingInterface<IMediaSeeking> {
public:
    static constexpr DWORD Capabilities =
        AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;

    // `owner` is the object whose interface this is; `filter` has the pins
    // and `writer` writes its file. Both outlive this object.
    MuxSeeking(ComObject* owner, FilterCore& filter, const Mp4Writer& writer);

    HRESULT STDMETHODCALLTYPE GetCapabilities(DWORD* capabilities) override;
    HRESULT STDMETHODCALLTYPE CheckCapabilities(DWORD* capabilities) override;
    HRESULT STDMETHODCALLTYPE IsFormatSupported(const GUID* format) override;
    HRESULT STDMETHODCALLTYPE QueryPreferredFormat(GUID* format) override;
    HRESULT STDMETHODCALLTYPE GetTimeFormat(GUID* format) override;
    HRESULT STDMETHODCALLTYPE IsUsingTimeFormat(const GUID* format) override;
    HRESULT STDMETHODCALLTYPE SetTimeFormat(const GUID* format) override;
    HRESULT STDMETHODCALLTYPE GetDuration(LONGLONG* duration) override;
    HRESULT STDMETHODCALLTYPE GetStopPosition(LONGLONG* stop) override;
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(LONGLONG* current) override;
    HRESULT STDMETHODCALLTYPE ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                                const GUID* sourceFormat) override;
    HRESULT STDMETHODCALLTYPE SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                                           DWORD stopFlags) override;
    HRESULT STDMETHODCALLTYPE GetPositions(LONGLONG* current, LONGLONG* stop) override;
    HRESULT STDMETHODCALLTYPE GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
    HRESULT STDMETHODCALLTYPE SetRate(double rate) override;
    HRESULT STDMETHODCALLTYPE GetRate(double* rate) override;
    HRESULT STDMETHODCALLTYPE GetPreroll(LONGLONG* preroll) override;

private:
    // Calls `ask` with each upstream IMediaSeeking that counts in media time,
    // in pin order, until it answers true.
    template <typename Ask>
    void AskUpstream(Ask&& ask);
    // The longest of the peers' answers to `question`, or E_NOTIMPL.
    HRESULT LongestUpstream(HRESULT (STDMETHODCALLTYPE IMediaSeeking::*question)(LONGLONG*), LONGLONG* answer);
    // `tell` for every peer: S_OK when one took it, its first failure other
    // than E_NOTIMPL, E_NOTIMPL when none took it.
    template <typename Tell>
    HRESULT TellUpstream(Tell&& tell);
    // The first peer's answer to `ask`, or E_NOTIMPL.
    template <typename Ask>
    HRESULT FirstUpstream(Ask&& ask);

    FilterCore& filter;
    const Mp4Writer& writer;
};

} // namespace orvelle
