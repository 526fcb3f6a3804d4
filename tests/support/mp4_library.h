// Which MP4 library the build links, as the build says: the bundled one, or
// an installed libmp4v2 (ORVELLE_USE_SYSTEM_MP4V2). A few checks need the
// bundled library's own additions and skip, saying why, without them.
#pragma once

namespace orvelle::test {

inline constexpr bool BundledMp4Library = ORVELLE_BUNDLED_MP4_LIBRARY != 0;

} // namespace orvelle::test
