/*
 * Adds IMediaSeeking to a stream's output pin, so that a graph can ask it for the stream's length.
 * Maker binds the durations into a factory that builds one pin per call, and InnerQueryInterface
 * hands out the extra interface. The answers come from constants and the duration given at
 * construction, so they stay the same while the stream is delivered.
 */
#include "tests/wine/seeking_stream_pin.h"

#include <new>

namespace orvelle::wine {

namespace {

constexpr DWORD Capabilities = AM_SEEKING_CanGetDuration | AM_SEEKING_CanGetStopPos;

} // namespace

StreamPinMaker SeekingStreamPin::Maker(std::vector<REFERENCE_TIME> durations)
{
    return [durations](FilterCore& filter, const SourceStream& source, InterleaveGate& gate,
                       int lane) -> StreamOutputPin* {
        // Lane 0 takes the first duration, lane 1 the second; a lane beyond the list throws
        // std::out_of_range. The result is null when memory runs out.
        return new (std::nothrow)
            SeekingStreamPin(filter, source, gate, lane, durations.at(static_cast<std::size_t>(lane)));
    };
}

SeekingStreamPin::SeekingStreamPin(FilterCore& filter, const SourceStream& source, InterleaveGate& gate, int lane,
                                   REFERENCE_TIME duration)
    : StreamOutputPin(filter, source.pinName, *source.stream, gate, lane), ForwardingInterface<IMediaSeeking>(this),
      duration(duration)
{}

HRESULT SeekingStreamPin::InnerQueryInterface(REFIID iid, void** object)
{
    if (IsEqualIID(iid, IID_IMediaSeeking)) {
        return HandOutInterface(static_cast<IMediaSeeking*>(this), object);
    }
    return StreamOutputPin::InnerQueryInterface(iid, object);
}

HRESULT SeekingStreamPin::GetCapabilities(DWORD* capabilities)
{
    *capabilities = Capabilities;
    return S_OK;
}

HRESULT SeekingStreamPin::CheckCapabilities(DWORD* capabilities)
{
    const DWORD asked = *capabilities;
    *capabilities &= Capabilities;
    // Asking for duration and current position leaves only the duration bit, hence S_FALSE; asking
    // for current position alone leaves 0, hence E_FAIL.
    return *capabilities == asked ? S_OK : *capabilities != 0 ? S_FALSE : E_FAIL;
}

HRESULT SeekingStreamPin::IsFormatSupported(const GUID* format)
{
    return IsEqualGUID(*format, TIME_FORMAT_MEDIA_TIME) ? S_OK : S_FALSE;
}

HRESULT SeekingStreamPin::QueryPreferredFormat(GUID* format)
{
    *format = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT SeekingStreamPin::GetTimeFormat(GUID* format)
{
    *format = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT SeekingStreamPin::IsUsingTimeFormat(const GUID* format)
{
    return IsFormatSupported(format);
}

HRESULT SeekingStreamPin::SetTimeFormat(const GUID* format)
{
    // Nothing is stored, as media time is the one format ever in use.
    return IsEqualGUID(*format, TIME_FORMAT_MEDIA_TIME) ? S_OK : E_INVALIDARG;
}

HRESULT SeekingStreamPin::GetDuration(LONGLONG* value)
{
    *value = duration;
    return S_OK;
}

HRESULT SeekingStreamPin::GetStopPosition(LONGLONG* stop)
{
    *stop = duration;
    return S_OK;
}

} // namespace orvelle::wine
