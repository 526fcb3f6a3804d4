// What a reader of fragmented MP4 finds in a file: the samples that the
// moof boxes after a movie box with mvex describe, track by track, in the
// same form as the sample tables of track_index.h.
#pragma once

#include "tests/support/track_index.h"

#include <filesystem>
#include <vector>

namespace orvelle::test {

struct FragmentedMovie {
    std::vector<TrackIndex> tracks; // from the movie box, with the fragments' samples
    size_t fragments = 0;           // moof boxes read
};

// The file may be cut short. Throws std::runtime_error when the first movie
// box has no mvex, or a
// fragment is not what its boxes say (a sample outside an mdat, a decode
// time that does not follow the track's previous samples).
FragmentedMovie ReadFragmentedMovie(const std::filesystem::path& path);

} // namespace orvelle::test
