// What readers nobody here wrote must find in a whole recording of the
// encoded streams of encoded_samples.h: ffprobe's streams, counts and
// durations, every video sample the encoder's access unit length-prefixed
// and keyed as it was, a clean ffmpeg decode, mp4box.js's tracks, and every
// picture and audio frame played by GStreamer.
// Reports through GoogleTest.
#pragma once

#include "tests/support/media.h"

#include <filesystem>
#include <optional>

namespace orvelle::test {

struct RecordedStreams {
    std::optional<H264Options> video; // missing: the file has no video track
    std::optional<AacOptions> audio;  // missing: the file has no audio track
};

void ExpectWholeRecording(const std::filesystem::path& path, const RecordedStreams& streams);

} // namespace orvelle::test
