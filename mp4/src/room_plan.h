// How large a fragment's room for its moof is made: enough for a whole
// fragment's time of every track, each entry with the fields its track's
// samples have needed so far, and a little to spare. Too small a room only
// ends its fragment early, and the next one is made larger.
#pragma once

#include "mp4/src/fragment.h"
#include "mp4/src/movie.h"

#include <cstdint>

namespace orvelle::mp4 {

// The room for the first fragment of `movie`.
uint32_t FirstRoom(const Movie& movie, uint64_t fragmentSeconds);

// The room for the fragment after `ended`, which ends for `why`.
uint32_t NextRoom(const Movie& movie, const Fragment& ended, FragmentEnd why, uint64_t fragmentSeconds);

} // namespace orvelle::mp4
