// The failures the muxer reports with EC_ERRORABORT (its first parameter),
// which a host reads from the event to tell the user what went wrong.
#pragma once

#include "platform/hresult.h"

namespace orvelle {

// The output file cannot be created...
inline constexpr HRESULT FileCreateError = static_cast<HRESULT>(0x80040301);
// ...or a track or sample cannot be written.
inline constexpr HRESULT FileWriteError = static_cast<HRESULT>(0x80040302);

} // namespace orvelle
