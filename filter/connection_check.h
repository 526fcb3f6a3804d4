// Whether a media type offered to a pin can make a correct track, and
// whether a type change keeps the stream that a connection carries.
#pragma once

#include "platform/dshow_types.h"

namespace orvelle {

// S_OK for a row of the core's stream types whose format block the core can
// make a track of (see VideoFormatProblem and AudioFormatProblem for what it
// cannot); E_INVALIDARG for anything else, which a connection answers with
// VFW_E_TYPE_NOT_ACCEPTED.
HRESULT CheckConnectionType(const AM_MEDIA_TYPE& type);

// Whether `changed`, announced by a sample on a connection of `connected`,
// leaves the samples as the converter reads them: the same stream type (its
// row may differ by spelling), the same packing of NAL units, the same AAC
// framing and configuration. Anything else would change the track midway.
bool KeepsTheStream(const AM_MEDIA_TYPE& connected, const AM_MEDIA_TYPE& changed);

} // namespace orvelle
