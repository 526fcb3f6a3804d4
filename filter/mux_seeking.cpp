/*
 * Answers the graph's seeking questions for a filter that writes a stream instead of playing one.
 * The current position comes from the writer and the format and capability answers are fixed here,
 * while the remaining calls go to the peers connected to the filter's pins. AskUpstream walks
 * those peers, and three helpers on top of it settle how several answers become one: the longest
 * value, the outcome of telling every peer, or the first real answer. Times pass through
 * unconverted, so media time is the one format accepted, both from callers and from peers.
 */
#include "filter/mux_seeking.h"

#include "framework/pin_core.h"

#include <algorithm>
#include <optional>

namespace orvelle {

namespace {

bool IsMediaTime(const GUID& format)
{
    return IsEqualGUID(format, TIME_FORMAT_MEDIA_TIME);
}

// A null format in ConvertTimeFormat stands for the one in use.
bool IsMediaTimeOrCurrent(const GUID* format)
{
    return format == nullptr || IsMediaTime(*format);
}

} // namespace

MuxSeeking::MuxSeeking(ComObject* owner, FilterCore& filter, const Mp4Writer& writer)
    : ForwardingInterface<IMediaSeeking>(owner), filter(filter), writer(writer)
{}

// Calls `ask` for each usable peer in pin order until it returns true. Pins that are missing or
// unconnected are passed over, so `ask` may never run and callers need a result ready for that.
template <typename Ask>
void MuxSeeking::AskUpstream(Ask&& ask)
{
    for (LONG index = 0; index < filter.CountPins(); ++index) {
        ComPtr<IPin> peer;
        {
            // Held just for the lookup: the reference in `peer` outlives the lock, and the calls
            // into the other filter are then made without it.
            ScopedLock guard(filter.Lock());
            PinCore* pin = filter.PinAt(index);
            if (pin == nullptr || pin->ConnectedTo(peer.Put()) != S_OK) {
                continue;
            }
        }
        ComPtr<IMediaSeeking> seeking;
        // S_FALSE, the answer for another format, is a success code, hence the comparison with
        // S_OK.
        if (FAILED(peer->QueryInterface(IID_IMediaSeeking, seeking.PutVoid())) || !seeking ||
            seeking->IsUsingTimeFormat(&TIME_FORMAT_MEDIA_TIME) != S_OK) {
            continue;
        }
        if (ask(*seeking.Get())) {
            return;
        }
    }
}

HRESULT MuxSeeking::LongestUpstream(HRESULT (STDMETHODCALLTYPE IMediaSeeking::*question)(LONGLONG*), LONGLONG* answer)
{
    if (answer == nullptr) {
        return E_POINTER;
    }
    std::optional<LONGLONG> longest;
    AskUpstream([&](IMediaSeeking& seeking) {
        LONGLONG value = 0;
        if (SUCCEEDED((seeking.*question)(&value))) {
            // value_or(value) lets the first answer stand as it is; after 50000000, a second
            // peer's 30000000 changes nothing. Peers that fail are left out.
            longest = std::max(value, longest.value_or(value));
        }
        return false;
    });
    if (!longest) {
        return E_NOTIMPL;
    }
    *answer = *longest;
    return S_OK;
}

template <typename Tell>
HRESULT MuxSeeking::TellUpstream(Tell&& tell)
{
    // A failure does not end the walk, so later peers are still told. E_NOTIMPL counts as no
    // answer: with S_OK from the other peer the result is S_OK, whereas E_FAIL beside S_OK gives
    // E_FAIL although one peer has taken the call.
    std::optional<HRESULT> firstFailure;
    bool taken = false;
    AskUpstream([&](IMediaSeeking& seeking) {
        const HRESULT answer = tell(seeking);
        if (FAILED(answer) && answer != E_NOTIMPL && !firstFailure) {
            firstFailure = answer;
        }
        taken = taken || SUCCEEDED(answer);
        return false;
    });
    return firstFailure ? *firstFailure : taken ? S_OK : E_NOTIMPL;
}

template <typename Ask>
HRESULT MuxSeeking::FirstUpstream(Ask&& ask)
{
    HRESULT result = E_NOTIMPL;
    AskUpstream([&](IMediaSeeking& seeking) {
        result = ask(seeking);
        // Any other failure ends the walk too and is returned as the answer.
        return result != E_NOTIMPL;
    });
    return result;
}

HRESULT MuxSeeking::GetCapabilities(DWORD* capabilities)
{
    if (capabilities == nullptr) {
        return E_POINTER;
    }
    *capabilities = Capabilities;
    return S_OK;
}

HRESULT MuxSeeking::CheckCapabilities(DWORD* capabilities)
{
    if (capabilities == nullptr) {
        return E_POINTER;
    }
    const DWORD asked = *capabilities;
    *capabilities = asked & Capabilities;
    // Asking for nothing (0) also ends here with S_OK. Otherwise the caller is left with the
    // supported part of what it asked: S_FALSE for some of it, E_FAIL for none.
    if (*capabilities == asked) {
        return S_OK;
    }
    return *capabilities != 0 ? S_FALSE : E_FAIL;
}

HRESULT MuxSeeking::IsFormatSupported(const GUID* format)
{
    if (format == nullptr) {
        return E_POINTER;
    }
    return IsMediaTime(*format) ? S_OK : S_FALSE;
}

HRESULT MuxSeeking::QueryPreferredFormat(GUID* format)
{
    return GetTimeFormat(format);
}

HRESULT MuxSeeking::GetTimeFormat(GUID* format)
{
    if (format == nullptr) {
        return E_POINTER;
    }
    *format = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT MuxSeeking::IsUsingTimeFormat(const GUID* format)
{
    // With a single format, the supported one is also the one in use.
    return IsFormatSupported(format);
}

HRESULT MuxSeeking::SetTimeFormat(const GUID* format)
{
    if (format == nullptr) {
        return E_POINTER;
    }
    return IsMediaTime(*format) ? S_OK : VFW_E_NO_TIME_FORMAT;
}

HRESULT MuxSeeking::GetDuration(LONGLONG* duration)
{
    return LongestUpstream(&IMediaSeeking::GetDuration, duration);
}

HRESULT MuxSeeking::GetStopPosition(LONGLONG* stop)
{
    return LongestUpstream(&IMediaSeeking::GetStopPosition, stop);
}

HRESULT MuxSeeking::GetCurrentPosition(LONGLONG* current)
{
    if (current == nullptr) {
        return E_POINTER;
    }
    *current = writer.PresentedLength();
    return S_OK;
}

HRESULT MuxSeeking::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                      const GUID* sourceFormat)
{
    if (target == nullptr) {
        return E_POINTER;
    }
    if (!IsMediaTimeOrCurrent(targetFormat) || !IsMediaTimeOrCurrent(sourceFormat)) {
        return VFW_E_NO_TIME_FORMAT;
    }
    *target = source;
    return S_OK;
}

HRESULT MuxSeeking::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags)
{
    // Each peer is given the positions asked for; what the first one that
    // takes them hands back (AM_SEEKING_ReturnTime) is the answer.
    std::optional<LONGLONG> returnedCurrent;
    std::optional<LONGLONG> returnedStop;
    const HRESULT result = TellUpstream([&](IMediaSeeking& seeking) {
        // Fresh copies for each peer, since a peer may write into them; otherwise the second would
        // be sent to the position the first handed back. A null pointer is passed on as null.
        LONGLONG peerCurrent = current != nullptr ? *current : 0;
        LONGLONG peerStop = stop != nullptr ? *stop : 0;
        const HRESULT answer = seeking.SetPositions(current != nullptr ? &peerCurrent : nullptr, currentFlags,
                                                    stop != nullptr ? &peerStop : nullptr, stopFlags);
        // Both values are stored together, so testing one is enough, and the pair comes from a
        // single peer.
        if (SUCCEEDED(answer) && !returnedCurrent) {
            returnedCurrent = peerCurrent;
            returnedStop = peerStop;
        }
        return answer;
    });
    if (returnedCurrent && current != nullptr) {
        *current = *returnedCurrent;
    }
    if (returnedStop && stop != nullptr) {
        *stop = *returnedStop;
    }
    return result;
}

HRESULT MuxSeeking::GetPositions(LONGLONG* current, LONGLONG* stop)
{
    if (current == nullptr || stop == nullptr) {
        return E_POINTER;
    }
    // Its one failure, a null pointer, is ruled out above. `current` stays filled even if no peer
    // can tell the stop position.
    GetCurrentPosition(current);
    return GetStopPosition(stop);
}

HRESULT MuxSeeking::GetAvailable(LONGLONG* earliest, LONGLONG* latest)
{
    if (earliest == nullptr || latest == nullptr) {
        return E_POINTER;
    }
    return FirstUpstream([&](IMediaSeeking& seeking) { return seeking.GetAvailable(earliest, latest); });
}

HRESULT MuxSeeking::SetRate(double rate)
{
    return TellUpstream([rate](IMediaSeeking& seeking) { return seeking.SetRate(rate); });
}

HRESULT MuxSeeking::GetRate(double* rate)
{
    if (rate == nullptr) {
        return E_POINTER;
    }
    return FirstUpstream([rate](IMediaSeeking& seeking) { return seeking.GetRate(rate); });
}

HRESULT MuxSeeking::GetPreroll(LONGLONG* preroll)
{
    if (preroll == nullptr) {
        return E_POINTER;
    }
    return FirstUpstream([preroll](IMediaSeeking& seeking) { return seeking.GetPreroll(preroll); });
}

} // namespace orvelle
