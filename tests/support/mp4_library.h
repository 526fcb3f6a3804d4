// Which MP4 library the build links, as the build says: the bundled one, or
// an installed libmp4v2 (ORVELLE_USE_SYSTEM_MP4V2). A few checks need the
// bundled library's own layout or additions and skip, saying why, without
// them: the build option decides, never what a file is seen to hold.
#pragma once

namespace orvelle::test {

inline constexpr bool BundledMp4Library = ORVELLE_BUNDLED_MP4_LIBRARY != 0;

inline constexpr const char* NeedsTheFragmentedLayout =
    "needs the bundled MP4 library's fragmented layout, in which a file cut short plays up to its last "
    "fragment; another libmp4v2 is linked, which writes the index only at the close";

inline constexpr const char* NeedsFileTimesFromSourceDateEpoch =
    "needs the bundled MP4 library, which takes the file's times from SOURCE_DATE_EPOCH; another libmp4v2 "
    "is linked, which stamps each file with the time it was made";

inline constexpr const char* NeedsHevcTracks =
    "needs the bundled MP4 library's HEVC tracks; another libmp4v2 is linked, which has none, so the muxer "
    "takes no HEVC";

} // namespace orvelle::test
