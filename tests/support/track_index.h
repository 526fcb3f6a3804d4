// One track's sample index read back from its trak box, one entry per
// sample, for checking what a writer stored against what it was given.
#pragma once

#include "tests/support/box_reader.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orvelle::test {

struct IndexedSample {
    uint64_t offset = 0; // in the file
    uint32_t size = 0;
    uint32_t duration = 0;
    int64_t renderingOffset = 0; // signed when ctts is version 1
    bool sync = true;
    bool operator==(const IndexedSample&) const = default;
};

struct IndexedEdit {
    uint64_t segmentDuration = 0; // in the movie's time scale
    int64_t mediaTime = 0;        // -1: empty
    int16_t rate = 0;             // media_rate_integer
    bool operator==(const IndexedEdit&) const = default;
};

struct TrackIndex {
    uint32_t trackId = 0;
    std::string handler; // "vide", "soun"
    uint32_t timeScale = 0;
    uint64_t duration = 0;      // from mdhd
    uint64_t movieDuration = 0; // from tkhd, in the movie's time scale
    std::vector<IndexedEdit> edits;
    std::vector<IndexedSample> samples;
};

// From tkhd, elst, mdhd, hdlr, stts, ctts, stss, stsz, stsc and stco or co64.
TrackIndex ReadTrackIndex(const Box& trak);

// Every track of a moov box.
std::vector<TrackIndex> ReadTrackIndexes(const Box& moov);

// The bytes of each of the track's samples, read from the file at `path`.
std::vector<std::vector<uint8_t>> ReadSampleBytes(const std::filesystem::path& path, const TrackIndex& track);

} // namespace orvelle::test
