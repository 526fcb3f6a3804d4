// One track's sample index read back from its trak box, one entry per
// sample, for checking what a writer stored against what it was given.
#pragma once

#include "tests/support/box_reader.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orvelle::test {

struct IndexedSample {
    uint64_t offset = 0; // in the file
    uint32_t size = 0;
    uint32_t duration = 0;
    uint32_t renderingOffset = 0;
    bool sync = true;
};

struct TrackIndex {
    uint32_t trackId = 0;
    std::string handler; // "vide", "soun"
    uint32_t timeScale = 0;
    uint64_t duration = 0; // from mdhd
    std::vector<IndexedSample> samples;
};

// From tkhd, mdhd, hdlr, stts, ctts, stss, stsz, stsc and stco or co64.
TrackIndex ReadTrackIndex(const Box& trak);

// Every track of a moov box.
std::vector<TrackIndex> ReadTrackIndexes(const Box& moov);

} // namespace orvelle::test
