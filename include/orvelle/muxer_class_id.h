// The class a host creates the muxer filter by: the module serves and
// registers it, and hosts such as mp4mux ask the module for it.
#pragma once

#include "platform/com.h"

namespace orvelle {

inline constexpr CLSID MuxerClassId = {0x6B1E4C20, 0x3A7D, 0x4F58, {0x9C, 0x2E, 0x81, 0xD0, 0x4A, 0x7B, 0x5E, 0x93}};

} // namespace orvelle
