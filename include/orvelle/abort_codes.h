// The failures the muxer reports with EC_ERRORABORT (its first parameter),
// which a host reads from the event to tell the user what went wrong.
#pragma once

#include "platform/hresult.h"

namespace orvelle {

// The output file cannot be created...
inline constexpr HRESULT FileCreateError = static_cast<HRESULT>(0x80040301);
// ...or a track or sample cannot be written.
inline constexpr HRESULT FileWriteError = static_cast<HRESULT>(0x80040302);
// A stream received samples but made no track by its end: the video brought
// no SPS and PPS, for HEVC no VPS, SPS and PPS (in its samples or its format
// block)...
inline constexpr HRESULT VideoStreamWithoutTrack = static_cast<HRESULT>(0x80040303);
// ...or the audio no configuration that a track can be made of.
inline constexpr HRESULT AudioStreamWithoutTrack = static_cast<HRESULT>(0x80040304);

} // namespace orvelle
