// What readers nobody here wrote must find in a whole recording of the
// encoded streams of encoded_samples.h: ffprobe's streams, counts and
// durations, every video sample the encoder's access unit length-prefixed
// and keyed as it was, a clean ffmpeg decode, mp4box.js's tracks, and every
// picture and audio frame played by GStreamer.
// Reports through GoogleTest.
#pragma once

#include "tests/support/media.h"
#include "tests/support/track_index.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace orvelle::test {

struct RecordedStreams {
    std::optional<H264Options> video; // missing: the file has no video track
    std::optional<AacOptions> audio;  // missing: the file has no audio track
};

void ExpectWholeRecording(const std::filesystem::path& path, const RecordedStreams& streams);

// A recording cut short presents what it holds as the whole one does: each
// stream starts when the whole file's does, and each packet has the whole
// file's decode and presentation times.
void ExpectTimedAsTheWhole(const std::filesystem::path& cut, const std::filesystem::path& whole);

// The samples of `to` (in the file `toBytes`) are those of `from` (in
// `fromBytes`), track by track, each with the same bytes, duration,
// composition offset and sync flag.
void ExpectSameSamples(const std::vector<TrackIndex>& from, const std::vector<uint8_t>& fromBytes,
                       const std::vector<TrackIndex>& to, const std::vector<uint8_t>& toBytes);

} // namespace orvelle::test
