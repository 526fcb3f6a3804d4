// ffmpeg's own MP4 files written again through the library: the same
// tracks, parameter sets, samples (in the reference's file order), timing
// and edits, as a muxer would give them.
#pragma once

#include "tests/support/box_reader.h"

#include <mp4v2/mp4v2.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

namespace orvelle::test {

struct AvcRecord {
    std::vector<std::vector<uint8_t>> sequenceSets;
    std::vector<std::vector<uint8_t>> pictureSets;
    std::vector<uint8_t> whole; // the box's payload
};

AvcRecord ReadAvcRecord(const Box& avcC);

// When the edits are given: after the samples, as a muxer that knows the
// timeline only at the end; or before them, so that a recording cut short
// has them too.
enum class EditsGiven {
    AfterTheSamples,
    BeforeTheSamples
};

// What a test does as the copy goes: before each sample (with its decode
// time in seconds), and before the close.
struct CopyHooks {
    std::function<void(double decodeSeconds)> beforeSample;
    std::function<void()> beforeClose;
};

// Writes the reference into `file` (created, time scale not set) and closes
// it; reports failures through GoogleTest.
void WriteCopy(const std::filesystem::path& reference, MP4FileHandle file, EditsGiven edits,
               const CopyHooks& hooks = {});

} // namespace orvelle::test
