// What the muxer module built beside this mp4mux can record, where that
// depends on the build: HEVC tracks need the bundled MP4 library's own calls,
// which an installed libmp4v2 does not have (the muxer's pins refuse HEVC
// there).
#pragma once

namespace orvelle {

inline constexpr bool MuxerWritesHevc = ORVELLE_BUNDLED_MP4_LIBRARY != 0;

// Why a build without HEVC tracks refuses an HEVC stream, to follow the
// stream's name and a colon.
inline constexpr const char* HevcNeedsTheBundledLibrary =
    "HEVC needs the MP4 library bundled with the muxer, and this build uses an installed libmp4v2, which has no "
    "HEVC tracks";

} // namespace orvelle
